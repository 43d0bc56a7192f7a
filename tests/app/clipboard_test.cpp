// The clipboard's pure parts: counting other programs' text, the identity token, the
// formulas-into-values pass, the clipboard file and the TSV text for other programs.
#include "app/clipboard.h"
#include "engine/cell_text_of.h"

#include "engine/cell.h"
#include "engine/sheet.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <set>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace {

std::string fresh_dir() {
    std::string tmpl = std::string(getenv("HOME")) + "/clip-XXXXXX";
    EXPECT_NE(mkdtemp(tmpl.data()), nullptr);
    return tmpl;
}

std::set<std::string> entries(const std::string &dir) {
    std::set<std::string> names;
    DIR *d = opendir(dir.c_str());
    for (dirent *e = d != nullptr ? readdir(d) : nullptr; e != nullptr; e = readdir(d)) {
        if (std::strcmp(e->d_name, ".") != 0 && std::strcmp(e->d_name, "..") != 0) {
            names.insert(e->d_name);
        }
    }
    if (d != nullptr) {
        closedir(d);
    }
    return names;
}

std::string text_at(const Sheet *sheet, int row, int col) {
    const Cell *cell = sheet_get_cell(sheet, row, col);
    return TextOf(cell).or_else("");
}

TEST(ClipboardCountText, RowsAndColumns) {
    struct Case {
        const char *text;
        int rows, cols;
    } cases[] = {
        {"a\tb\nc\n", 2, 2},   // the final line end starts no row
        {"a\tb\nc", 2, 2},     // no final line end
        {"a\r\nb\r\n", 2, 1},  // CR LF is one line end
        {"a\rb\r", 2, 1},      // a lone CR ends a line
        {"a\n\nb\n", 3, 1},    // an empty line is a row
        {"\t\t\n", 1, 3},      // empty fields count
        {"", 0, 0},            // nothing at all
        {"x\ty\tz\n\n", 2, 3}, // a trailing empty line is a row of its own
    };
    for (const Case &c : cases) {
        int rows = -1;
        int cols = -1;
        EXPECT_EQ(clipboard_count_text(c.text, std::strlen(c.text), &rows, &cols), 0);
        EXPECT_EQ(rows, c.rows) << c.text;
        EXPECT_EQ(cols, c.cols) << c.text;
    }
    EXPECT_EQ(clipboard_count_text(nullptr, 0, nullptr, nullptr), 1);
    // Only length bytes are read: a text that is not terminated is fine.
    int rows = 0;
    int cols = 0;
    clipboard_count_text("a\tb\nXXXX", 4, &rows, &cols);
    EXPECT_EQ(rows, 1);
    EXPECT_EQ(cols, 2);
}

TEST(ClipboardToken, TellsBlocksOfOneSecondApart) {
    char a[CLIPBOARD_TOKEN_SIZE];
    char b[CLIPBOARD_TOKEN_SIZE];
    char c[CLIPBOARD_TOKEN_SIZE];
    clipboard_make_token(a, 1700000000LL, 4242, 1);
    clipboard_make_token(b, 1700000000LL, 4242, 2); // same instance, same second
    clipboard_make_token(c, 1700000000LL, 4243, 1); // another instance, same second
    EXPECT_NE(std::memcmp(a, b, CLIPBOARD_TOKEN_SIZE), 0);
    EXPECT_NE(std::memcmp(a, c, CLIPBOARD_TOKEN_SIZE), 0);
    EXPECT_EQ(std::strncmp(a, "1700000000", 10), 0) << "starts with the seconds";
    // Zero padding after the text, and the largest values still fit with a terminator.
    size_t used = std::strlen(a);
    for (size_t i = used; i < CLIPBOARD_TOKEN_SIZE; i++) {
        EXPECT_EQ(a[i], '\0');
    }
    clipboard_make_token(a, 99999999999LL, 4194304, 4294967295UL);
    EXPECT_LT(std::strlen(a), static_cast<size_t>(CLIPBOARD_TOKEN_SIZE));
}

TEST(ClipboardFormulasToValues, OnlyNumericFormulasChange) {
    SheetPtr sheet(sheet_new());
    sheet_set_cell(sheet.get(), 1, 1, "=1/3");
    sheet_set_cell(sheet.get(), 1, 2, "=r1c1*3"); // reads a cell: the live formula type
    sheet_set_cell(sheet.get(), 2, 1, "=1/0");    // error result stays a formula
    sheet_set_cell(sheet.get(), 2, 2, "'=1+1");   // text that looks like a formula
    sheet_set_cell(sheet.get(), 3, 1, "007");
    ASSERT_EQ(sheet_get_cell(sheet.get(), 1, 2)->type, CELL_TYPE_FORMULA_LIVE);
    int before_error = sheet_get_cell(sheet.get(), 2, 1)->type;

    EXPECT_EQ(clipboard_formulas_to_values(sheet.get()), 2);
    EXPECT_EQ(text_at(sheet.get(), 1, 1), "0.33333333333333");
    EXPECT_EQ(sheet_get_cell(sheet.get(), 1, 1)->type, CELL_TYPE_NUMBER);
    EXPECT_EQ(text_at(sheet.get(), 1, 2), "1");
    EXPECT_EQ(sheet_get_cell(sheet.get(), 1, 2)->type, CELL_TYPE_NUMBER);
    EXPECT_EQ(text_at(sheet.get(), 2, 1), "=1/0");
    EXPECT_EQ(sheet_get_cell(sheet.get(), 2, 1)->type, before_error);
    EXPECT_EQ(text_at(sheet.get(), 2, 2), "=1+1");
    EXPECT_EQ(sheet_get_cell(sheet.get(), 2, 2)->type, CELL_TYPE_TEXT);
    EXPECT_EQ(text_at(sheet.get(), 3, 1), "007");
}

TEST(ClipboardFile, RoundTripKeepsCellsPrefsAndSize) {
    std::string dir = fresh_dir();
    std::string path = dir + "/" CLIPBOARD_FILE;
    SheetPtr block(sheet_new());
    sheet_set_cell(block.get(), 1, 1, "=1+2");
    sheet_set_cell(block.get(), 3, 2, "'a b");
    cell_prefs_change(sheet_make_cell(block.get(), 2, 2), [](CellPrefs &p) { p.bold_text = 1; });
    ASSERT_EQ(clipboard_write_file(block.get(), 4, 3, path.c_str()), 0);
    EXPECT_EQ(block->book, nullptr) << "the clipboard keeps its sheet";
    EXPECT_EQ(entries(dir), std::set<std::string>{CLIPBOARD_FILE}) << "no temporary left";

    // Writing again replaces the file in one step: a reader holding the old one still
    // reads the old block.
    struct stat first;
    ASSERT_EQ(stat(path.c_str(), &first), 0);
    sheet_set_cell(block.get(), 1, 1, "new");
    ASSERT_EQ(clipboard_write_file(block.get(), 4, 3, path.c_str()), 0);
    struct stat second;
    ASSERT_EQ(stat(path.c_str(), &second), 0);
    EXPECT_NE(first.st_ino, second.st_ino);

    int height = 0;
    int width = 0;
    SheetPtr back(clipboard_read_file(path.c_str(), &height, &width));
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(back->book, nullptr);
    EXPECT_EQ(height, 4);
    EXPECT_EQ(width, 3);
    EXPECT_EQ(text_at(back.get(), 1, 1), "new");
    EXPECT_EQ(text_at(back.get(), 3, 2), "a b");
    ASSERT_NE(sheet_get_cell(back.get(), 2, 2), nullptr);
    EXPECT_EQ(cell_prefs(sheet_get_cell(back.get(), 2, 2))->bold_text, 1);
}

TEST(ClipboardFile, UnusableFilesGiveNothing) {
    std::string dir = fresh_dir();
    int height = 0;
    int width = 0;
    EXPECT_EQ(clipboard_read_file((dir + "/missing").c_str(), &height, &width), nullptr);
    std::string junk = dir + "/junk";
    FILE *f = fopen(junk.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    fputs("PK\003\004 not really a zip", f);
    fclose(f);
    EXPECT_EQ(clipboard_read_file(junk.c_str(), &height, &width), nullptr);
    // No block, nothing written.
    EXPECT_NE(clipboard_write_file(nullptr, 1, 1, junk.c_str()), 0);
    // Unwritable place: nothing left behind, failure reported.
    SheetPtr block(sheet_new());
    EXPECT_NE(clipboard_write_file(block.get(), 1, 1, (dir + "/no/such/dir/f").c_str()), 0);
}

TEST(ClipboardText, TsvForOtherProgramsIsBuiltInMemory) {
    std::string dir = fresh_dir();
    SheetPtr block(sheet_new());
    sheet_set_cell(block.get(), 1, 1, "1");
    sheet_set_cell(block.get(), 1, 2, "=r1c1*2");
    sheet_set_cell(block.get(), 2, 1, "x");
    // Without a usable home the text is still made.
    const std::string home = getenv("HOME");
    setenv("HOME", (dir + "/missing").c_str(), 1);
    char *text = clipboard_sheet_text(block.get());
    setenv("HOME", home.c_str(), 1);
    ASSERT_NE(text, nullptr);
    EXPECT_STREQ(text, "1\t=r1c1*2\n'x\n");
    std::free(text);
    EXPECT_TRUE(entries(dir).empty());
}

TEST(ClipboardFile, LivesInAPrivateDirectoryNeverReachedThroughALink) {
    std::string dir = fresh_dir();
    const char *old = getenv("XDG_RUNTIME_DIR");
    const std::string saved = old != nullptr ? old : "";
    setenv("XDG_RUNTIME_DIR", dir.c_str(), 1);
    const std::string mine = dir + "/tabrix";
    EXPECT_EQ(clipboard_directory(), mine);
    struct stat st;
    ASSERT_EQ(lstat(mine.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    // A directory open to others, or a planted link, is refused.
    chmod(mine.c_str(), 0755);
    EXPECT_EQ(clipboard_directory(), "");
    rmdir(mine.c_str());
    std::string elsewhere = dir + "/elsewhere";
    mkdir(elsewhere.c_str(), 0700);
    ASSERT_EQ(symlink(elsewhere.c_str(), mine.c_str()), 0);
    EXPECT_EQ(clipboard_directory(), "");
    if (old != nullptr) {
        setenv("XDG_RUNTIME_DIR", saved.c_str(), 1);
    } else {
        unsetenv("XDG_RUNTIME_DIR");
    }
}

TEST(ClipboardText, ParsedBlocksTakeTheTextsSize) {
    struct Case {
        std::string text;
        int height, width;
        const char *r1c1;
    } cases[] = {
        {"a\tb\nc\n", 2, 2, "a"},
        {"", 1, 1, ""}, // zero counts raised to 1
        {"one\r\ntwo\r\n", 2, 1, "one"},
        {"caf\xe9\n", 1, 1, "caf\xc3\xa9"}, // not UTF-8: taken as ISO-8859-1
        // Ledger text places its cells itself: its lines and fields are no block size.
        {"ledger\t==!\"$TBX\tTSV\n4\t5\tfar\n1\t1\tnear\n", 4, 5, "near"},
    };
    for (const Case &c : cases) {
        int height = 0;
        int width = 0;
        SheetPtr sheet(clipboard_parse_text(c.text.data(), c.text.size(), &height, &width));
        ASSERT_NE(sheet, nullptr) << c.text;
        EXPECT_EQ(height, c.height) << c.text;
        EXPECT_EQ(width, c.width) << c.text;
        EXPECT_EQ(text_at(sheet.get(), 1, 1), c.r1c1) << c.text;
    }
}

TEST(ClipboardText, MegabytesAndVeryLongLines) {
    std::string text = "head\t" + std::string(3000000, 'y') + "\n";
    text += std::string(100000, '\t') + "end\n";
    for (int i = 0; i < 50000; i++) {
        text += "1\t2\n";
    }
    int height = 0;
    int width = 0;
    SheetPtr sheet(clipboard_parse_text(text.data(), text.size(), &height, &width));
    ASSERT_NE(sheet, nullptr);
    EXPECT_EQ(height, 50002);
    EXPECT_EQ(width, 100001);
    EXPECT_EQ(text_at(sheet.get(), 1, 2).size(), 3000000u);
    EXPECT_EQ(text_at(sheet.get(), 2, 100001), "end");
    EXPECT_EQ(text_at(sheet.get(), 50002, 2), "2");
}

} // namespace

// The shared open and save road: types by number and name, the reasons a path cannot be
// opened, and saves that must refuse rather than write a partial or wrong file.
#include "engine/book.h"
#include "engine/sheet.h"
#include "engine/sheet_file.h"
#include "interop/file_io.h"
#include "kit/safe_save.h"
#include "kit/scratch.h"

#include <gtest/gtest.h>

#include <string>
#include <sys/stat.h>

namespace {

TEST(FileIoTest, TypesParseByNumberOrNameAndOnlyWhenSavable) {
    struct Case {
        const char *text;
        int type;
    } cases[] = {
        {"1", 1},
        {"14", 14},
        {"TSV Book (+value)", 12},
        {"Ledger.gz", 8},
        {"0", 0},
        {"99", 0},
        {"tsv book", 0},
        {"", 0},
        {"12abc", 0},
        {"PDF", FILE_TYPE_PDF},
        {"18", FILE_TYPE_PDF},
        {"XLSX", 16},
        {"17", 17},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(io_type_parse(c.text), c.type) << c.text;
    }
    EXPECT_EQ(io_type_parse(nullptr), 0);
    for (int t = 1; t <= IO_TYPE_LAST; t++) {
        bool book = (t >= 11 && t <= 14) || t == FILE_TYPE_XLSX || t == FILE_TYPE_ODS;
        EXPECT_EQ(io_type_is_book(t), book ? 1 : 0) << t;
    }
}

TEST(FileIoTest, OpenNamesWhyAPathCannotBeRead) {
    std::string dir = scratch::make_dir();
    std::string fifo = dir + "/fifo";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    struct Case {
        std::string path;
        const char *reason;
    } cases[] = {
        {dir + "/missing", "No such file or directory"},
        {dir, "Is a directory"},
        {fifo, "not a regular file"},
        {"/dev/zero", "not a regular file"},
        {"", "no file name"},
    };
    for (const Case &c : cases) {
        IoOpenResult result;
        EXPECT_EQ(io_open(c.path.c_str(), IoOpenOptions(), &result), nullptr) << c.path;
        EXPECT_EQ(result.reason, c.reason) << c.path;
    }
}

TEST(FileIoTest, OpenPutsASheetTextIntoANamedSheetAndABookKeepsItsType) {
    std::string dir = scratch::make_dir();
    scratch::write_new(dir + "/a.tsv", "1\t2\n=r1c1+r1c2\n");
    IoOpenOptions options;
    options.sheet_name = "Data";
    IoOpenResult result;
    BookPtr book(io_open((dir + "/a.tsv").c_str(), options, &result));
    ASSERT_NE(book, nullptr) << result.reason;
    EXPECT_EQ(result.type, FILE_TYPE_TSV_CONTENT);
    Sheet *sheet = book_get_sheet(book.get(), "Data");
    ASSERT_NE(sheet, nullptr);
    EXPECT_EQ(sheet->prefs.cursor_r1, 1);

    IoSaveResult saved;
    ASSERT_EQ(io_save(book.get(), sheet, (dir + "/a.tbx").c_str(), 12, &saved), 0) << saved.reason;
    BookPtr back(io_open((dir + "/a.tbx").c_str(), IoOpenOptions(), &result));
    ASSERT_NE(back, nullptr) << result.reason;
    EXPECT_EQ(result.type, FILE_TYPE_TSV_BOOK_VALUE);
    EXPECT_NE(book_get_sheet(back.get(), "Data"), nullptr);
}

TEST(FileIoTest, SaveRefusesWhatTheTypeCannotHoldAndLeavesTheOldFile) {
    std::string dir = scratch::make_dir();
    std::string path = dir + "/old.tsv";
    scratch::write_new(path, "keep\n");
    BookPtr book(book_new());
    Sheet *sheet = sheet_new();
    ASSERT_EQ(book_add_sheet(book.get(), sheet, "S"), 0);
    ASSERT_NE(sheet_set_cell(sheet, 2000000, 1, "far"), nullptr);

    IoSaveResult result;
    EXPECT_EQ(io_save(book.get(), sheet, path.c_str(), FILE_TYPE_TSV_CONTENT, &result), 1);
    EXPECT_EQ(result.reason, "The sheet geometry is too large to save in this file format.");
    EXPECT_EQ(io_save(book.get(), nullptr, path.c_str(), FILE_TYPE_TSV_CONTENT, &result), 1);
    EXPECT_EQ(result.safe_save, SAFE_SAVE_ERR_ARGUMENT);
    EXPECT_EQ(io_save(nullptr, sheet, path.c_str(), FILE_TYPE_TSV_BOOK, &result), 1);
    EXPECT_EQ(scratch::read_all(path), "keep\n");

    EXPECT_EQ(io_save(book.get(), sheet, (dir + "/no/such/dir.tbx").c_str(), 11, &result), 1);
    EXPECT_FALSE(result.reason.empty());
}

} // namespace

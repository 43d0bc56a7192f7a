// The shared open and save road: types by number and name, the reasons a path cannot be
// opened, and saves that must refuse rather than write a partial or wrong file.
#include "engine/book.h"
#include "engine/book_file.h"
#include "engine/cell_text_of.h"
#include "engine/sheet.h"
#include "engine/sheet_file.h"
#include "interop/file_io.h"
#include "kit/safe_save.h"
#include "kit/scratch.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>
#include <sys/stat.h>

namespace {

// Parsing takes a whole string: either a complete decimal number or an exact, case-sensitive type
// name. Zero is the "no such type" answer, so "12abc", "csv" and null give 0, just as an
// out-of-range "99" does.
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
        {"15", 15},
        {"CSV", 15},
        {"csv", 0},
        {"XLSX", 16},
        {"17", 17},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(io_type_parse(c.text), c.type) << c.text;
    }
    EXPECT_EQ(io_type_parse(nullptr), 0);
    // Walks the numbers from 1 to IO_TYPE_LAST, so a type added at the end is checked here too:
    // unless it is a book type named in this condition, io_type_is_book must return 0 for it.
    for (int t = 1; t <= IO_TYPE_LAST; t++) {
        bool book = (t >= 11 && t <= 14) || t == FILE_TYPE_XLSX || t == FILE_TYPE_ODS;
        EXPECT_EQ(io_type_is_book(t), book ? 1 : 0) << t;
    }
}

TEST(FileIoTest, OpenNamesWhyAPathCannotBeRead) {
    std::string dir = scratch::make_dir();
    // A FIFO with no writer blocks a plain open for reading, and /dev/zero never reaches its end.
    // If io_open read before checking the kind of file, these cases would hang rather than fail.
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
        // A failed open returns null and puts its explanation in the result, which is fresh for
        // each case so that no reason carries over from the one before.
        EXPECT_EQ(io_open(c.path.c_str(), IoOpenOptions(), &result), nullptr) << c.path;
        EXPECT_EQ(result.reason, c.reason) << c.path;
    }
}

TEST(FileIoTest, OpenPutsASheetTextIntoANamedSheetAndABookKeepsItsType) {
    std::string dir = scratch::make_dir();
    // Two rows: the numbers 1 and 2 separated by a tab, then a formula adding them. The name
    // carries no CSV extension, so the text is read as tab-separated.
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
    // Type 12 is the one the parsing test calls "TSV Book (+value)". The sheet pointer was looked
    // up in book, so book has to stay alive across this call.
    ASSERT_EQ(io_save(book.get(), sheet, (dir + "/a.tbx").c_str(), 12, &saved), 0) << saved.reason;
    BookPtr back(io_open((dir + "/a.tbx").c_str(), IoOpenOptions(), &result));
    ASSERT_NE(back, nullptr) << result.reason;
    // The same result object served the first open, where its type was FILE_TYPE_TSV_CONTENT.
    // Seeing the book type now shows that the second open overwrote it, with no from_type given to
    // help.
    EXPECT_EQ(result.type, FILE_TYPE_TSV_BOOK_VALUE);
    EXPECT_NE(book_get_sheet(back.get(), "Data"), nullptr);
}

TEST(FileIoTest, CsvReadsByNameOrWhenAskedAndSavesAsTypeFifteen) {
    std::string dir = scratch::make_dir();
    // Each trap of the format in one row: a comma inside quotes, semicolons as separators, a comma
    // as the decimal mark and doubled quotes standing for one quote.
    const std::string text = "\"Smith, John\";12,5;\"said \"\"hi\"\"\"\nx;2;3\n";
    scratch::write_new(dir + "/people.CSV", text);
    scratch::write_new(dir + "/people.txt", text);
    // A from_type of 0 leaves the choice to io_open, and another value overrides the file name.
    // The extension matches in upper case too. The text has no tabs, so read as TSV its whole
    // first line lands in r1c1 with the quotes kept. A null r1c1 skips the cell check.
    struct Case {
        const char *name;
        int from_type;
        int type;
        const char *r1c1;
    } cases[] = {
        {"people.CSV", 0, FILE_TYPE_CSV, "Smith, John"},
        {"people.txt", FILE_TYPE_CSV, FILE_TYPE_CSV, "Smith, John"},
        {"people.txt", 0, FILE_TYPE_TSV_CONTENT, "\"Smith, John\";12,5;\"said \"\"hi\"\"\""},
        {"people.CSV", FILE_TYPE_TSV_CONTENT, FILE_TYPE_TSV_CONTENT, nullptr},
    };
    for (const Case &c : cases) {
        IoOpenOptions options;
        options.from_type = c.from_type;
        options.csv_decimal_comma = true;
        IoOpenResult result;
        BookPtr book(io_open((dir + "/" + c.name).c_str(), options, &result));
        ASSERT_NE(book, nullptr) << c.name << " " << result.reason;
        EXPECT_EQ(result.type, c.type) << c.name;
        Sheet *sheet = book_get_sheet(book.get(), "Sheet 1");
        ASSERT_NE(sheet, nullptr);
        if (c.r1c1 != nullptr) {
            EXPECT_STREQ(TextOf(sheet_get_cell(sheet, 1, 1)), c.r1c1) << c.name;
        }
        // No separator is set in the options, yet the semicolons must split the row: "12,5" has to
        // arrive as its own second cell and, with the decimal comma on, become the number 12.5.
        if (c.type == FILE_TYPE_CSV) {
            EXPECT_EQ(result.settled, 1);
            EXPECT_EQ(sheet_get_cell(sheet, 1, 2)->value, 12.5) << c.name;
        }
    }

    // The separator is now stated but the decimal comma is left off, so "12,5" stays text. The
    // save below depends on that, since it must write the cell back in quotes.
    IoOpenOptions semicolon;
    semicolon.csv_separator = ';';
    BookPtr book(io_open((dir + "/people.CSV").c_str(), semicolon, nullptr));
    ASSERT_NE(book, nullptr);
    Sheet *sheet = book_get_sheet(book.get(), "Sheet 1");
    EXPECT_STREQ(TextOf(sheet_get_cell(sheet, 1, 2)), "12,5"); // no decimal comma asked for
    EXPECT_EQ(io_too_large(book.get(), sheet, FILE_TYPE_CSV), 0);
    IoSaveResult saved;
    // Saving uses commas whatever separator the file was read with. Fields holding a comma or a
    // quote are quoted and inner quotes doubled, while plain ones such as x and 2 are written
    // bare.
    ASSERT_EQ(io_save(book.get(), sheet, (dir + "/out.csv").c_str(), FILE_TYPE_CSV, &saved), 0)
        << saved.reason;
    EXPECT_EQ(scratch::read_all(dir + "/out.csv"),
              "\"Smith, John\",\"12,5\",\"said \"\"hi\"\"\"\nx,2,3\n");
    // This has to come after the save above, because the far cell makes the sheet too large for
    // CSV.
    ASSERT_NE(sheet_set_cell(sheet, 2000000, 1, "far"), nullptr);
    EXPECT_EQ(io_too_large(book.get(), sheet, FILE_TYPE_CSV), 1);

    // UTF-16 (known by its mark) and the load limit hold for CSV as for any text.
    std::string utf16 = "\xff\xfe";
    // Widens each byte to a little-endian UTF-16 unit by adding a zero high byte, which works
    // because code points below 256 equal their Latin-1 bytes. So e9 becomes e9 00, and must come
    // back as the UTF-8 pair c3 a9.
    for (char c : std::string("\"caf\xe9, au lait\",2\n")) {
        utf16 += c;
        utf16 += '\0';
    }
    scratch::write_new(dir + "/wide.csv", utf16);
    BookPtr wide(io_open((dir + "/wide.csv").c_str(), IoOpenOptions(), nullptr));
    ASSERT_NE(wide, nullptr);
    Sheet *wide_sheet = book_get_sheet(wide.get(), "Sheet 1");
    EXPECT_STREQ(TextOf(sheet_get_cell(wide_sheet, 1, 1)), "caf\xc3\xa9, au lait");
    EXPECT_EQ(sheet_get_cell(wide_sheet, 1, 2)->value, 2);
    IoOpenOptions small;
    // The first row alone is longer than 10 bytes, so the file is refused.
    small.max_load_size = 10;
    IoOpenResult refused;
    EXPECT_EQ(io_open((dir + "/people.CSV").c_str(), small, &refused), nullptr);
    EXPECT_EQ(refused.failure, IO_OPEN_ERR_TOO_LARGE);
}

TEST(FileIoTest, SaveRefusesWhatTheTypeCannotHoldAndLeavesTheOldFile) {
    std::string dir = scratch::make_dir();
    std::string path = dir + "/old.tsv";
    scratch::write_new(path, "keep\n");
    BookPtr book(book_new());
    Sheet *sheet = sheet_new();
    ASSERT_EQ(book_add_sheet(book.get(), sheet, "S"), 0);
    // A single cell in row 2000000 is enough to exceed what the type can hold; the limit concerns
    // the sheet's geometry, not the amount of data.
    ASSERT_NE(sheet_set_cell(sheet, 2000000, 1, "far"), nullptr);

    IoSaveResult result;
    EXPECT_EQ(io_save(book.get(), sheet, path.c_str(), FILE_TYPE_TSV_CONTENT, &result), 1);
    EXPECT_EQ(result.reason, "The sheet geometry is too large to save in this file format.");
    // A type that saves one sheet needs the sheet, and a book type needs the book, so each of
    // these two calls leaves out the argument its type depends on.
    EXPECT_EQ(io_save(book.get(), nullptr, path.c_str(), FILE_TYPE_TSV_CONTENT, &result), 1);
    EXPECT_EQ(result.safe_save, SAFE_SAVE_ERR_ARGUMENT);
    EXPECT_EQ(io_save(nullptr, sheet, path.c_str(), FILE_TYPE_TSV_BOOK, &result), 1);
    // One read covers the three refusals above, as any of them touching the file would change
    // these bytes.
    EXPECT_EQ(scratch::read_all(path), "keep\n");

    EXPECT_EQ(io_save(book.get(), sheet, (dir + "/no/such/dir.tbx").c_str(), 11, &result), 1);
    EXPECT_FALSE(result.reason.empty());
}

TEST(FileIoTest, SaveFailingWhileASheetIsWrittenLeavesTheOldFileAndSaysWhy) {
    // Numbers that deflate to about half: several pieces of the archive's stream, the first
    // of which already passes the size limit below.
    std::string text;
    // A fixed seed and wrapping unsigned arithmetic give the same text on every run. About one
    // number in eight ends its row, the others being followed by a tab.
    unsigned seed = 1;
    while (text.size() < 6000000) {
        seed = seed * 1103515245u + 12345u;
        text += std::to_string(seed % 10000000) + ((seed >> 8) % 8 == 0 ? "\n" : "\t");
    }
    BookPtr book(book_new());
    Sheet *sheet = sheet_parse(text.data(), text.size(), nullptr, nullptr);
    ASSERT_NE(sheet, nullptr);
    ASSERT_EQ(book_add_sheet(book.get(), sheet, "S"), 0);
    for (int type : {FILE_TYPE_LEDGER_BOOK_VALUE, FILE_TYPE_TSV_BOOK, FILE_TYPE_ODS}) {
        SCOPED_TRACE(type);
        // A new directory for each type keeps the listing below limited to what this one save left
        // behind.
        std::string dir = scratch::make_dir();
        std::string path = dir + "/old.tbx";
        scratch::write_new(path, "keep\n");
        IoSaveResult result;
        {
            // The limit is 1048576 bytes, well under the roughly 3 MB the numbers deflate to, so
            // writing fails midway. The inner braces end the guard's lifetime before the checks
            // run.
            scratch::FileSizeLimit limit(1 << 20);
            EXPECT_EQ(io_save(book.get(), sheet, path.c_str(), type, &result), 1);
        }
        EXPECT_EQ(result.error_number, EFBIG);
        EXPECT_EQ(result.reason, std::strerror(EFBIG));
        EXPECT_EQ(scratch::read_all(path), "keep\n");
        std::string listing;
        // The -A flag lists dot files as well, so a hidden temporary file would also show up.
        EXPECT_EQ(scratch::run("ls -A " + scratch::quote(dir), &listing), 0);
        EXPECT_EQ(listing, "old.tbx\n") << "a temporary file was left";
    }
}

} // namespace

namespace {

// A book file of the sheets A and B at path; its bytes.
std::string two_sheet_book(const std::string &path) {
    BookPtr book(book_new());
    for (const char *name : {"A", "B"}) {
        Sheet *s = sheet_new();
        sheet_set_cell(s, 1, 1, name);
        book_add_sheet(book.get(), s, name);
    }
    // EXPECT is used because the ASSERT macros return without a value and so cannot appear in a
    // function returning a string.
    EXPECT_EQ(book_save(book.get(), path.c_str(), 11), 0);
    return scratch::read_all(path);
}

} // namespace

TEST(FileIoTest, OpenTellsDamageBinaryDataForeignArchivesAndTheLimitApart) {
    std::string dir = scratch::make_dir();
    std::string book = two_sheet_book(dir + "/book.tbx");
    std::string bad_crc = book;
    // In a ZIP local header the name follows 30 fixed bytes and the CRC sits at offset 14. A name
    // found at 200 thus puts the header at 170 and the CRC at 184. Flipping one bit there makes
    // the check fail while the sheet's data stays intact. The first match is the local header,
    // since the central directory comes at the end.
    bad_crc[book.find("book/sheet/B") - 30 + 14] ^= 1;
    std::string binary;
    // The cast wraps, giving all 256 byte values four times over, zero bytes included.
    for (int i = 0; i < 1024; i++) {
        binary += static_cast<char>(i);
    }
    // A sound archive holding no book entries, made by the ZIP writer of another tool.
    ASSERT_EQ(std::system(("cd '" + dir +
                           "' && printf x > note.txt && /usr/bin/python3 -c \"import"
                           " zipfile; zipfile.ZipFile('foreign.zip','w').write('note.txt')\"")
                              .c_str()),
              0);
    // The failure code separates damage, foreign content and size, whatever the extension. Cutting
    // the book in half loses the directory at its end; only the code is checked there, as its null
    // reason skips the text. The "text.tsv" case is 5 bytes against a limit of 4, one byte over.
    struct Case {
        const char *name;
        std::string bytes; // empty: the file is already there
        int64_t limit;
        int failure;
        const char *reason;
    } cases[] = {
        {"crc.tbx", bad_crc, IO_DEFAULT_MAX_LOAD, IO_OPEN_ERR_DAMAGED,
         "entry \"book/sheet/B\" fails its CRC check"},
        {"cut.tbx", book.substr(0, book.size() / 2), IO_DEFAULT_MAX_LOAD, IO_OPEN_ERR_DAMAGED,
         nullptr},
        {"binary.dat", binary, IO_DEFAULT_MAX_LOAD, IO_OPEN_ERR_NOT_SHEET, "not a sheet or book"},
        {"short.gz", "\x1f\x8b\x08 not gzip", IO_DEFAULT_MAX_LOAD, IO_OPEN_ERR_DAMAGED,
         "the gzip stream is truncated"},
        {"foreign.zip", "", IO_DEFAULT_MAX_LOAD, IO_OPEN_ERR_NOT_SHEET, "not a sheet or book"},
        {"book.tbx", "", 3, IO_OPEN_ERR_TOO_LARGE, "larger than the load limit"},
        {"text.tsv", "abcd\n", 4, IO_OPEN_ERR_TOO_LARGE, "larger than the load limit"},
    };
    for (const Case &c : cases) {
        std::string path = dir + "/" + c.name;
        if (!c.bytes.empty()) {
            scratch::write_new(path, c.bytes);
        }
        IoOpenOptions options;
        options.max_load_size = c.limit;
        IoOpenResult result;
        EXPECT_EQ(io_open(path.c_str(), options, &result), nullptr) << c.name;
        EXPECT_EQ(result.failure, c.failure) << c.name;
        if (c.reason != nullptr) {
            EXPECT_EQ(result.reason, c.reason) << c.name;
        }
    }
    IoOpenOptions options;
    // 5 << 20 is 5242880 bytes, which the message must show as 5 MB. No file is opened here: the
    // result is filled in by hand to test the wording alone.
    options.max_load_size = 5 << 20;
    IoOpenResult over;
    over.failure = IO_OPEN_ERR_TOO_LARGE;
    EXPECT_EQ(io_open_message("f.tbx", options, over, "--max-load-size"),
              "f.tbx is larger than the load limit of 5 MB (--max-load-size)");
    over.failure = IO_OPEN_ERR_MEMORY;
    EXPECT_EQ(io_open_message("f.tbx", options, over, ""), "f.tbx: not enough memory to load it");
}

TEST(FileIoTest, RecoveryOpensTheIntactSheetsAndNamesTheLostOnes) {
    std::string dir = scratch::make_dir();
    std::string book = two_sheet_book(dir + "/book.tbx");
    // Only the copy in memory is altered, by the same CRC offset as in the damage test. The file
    // book.tbx stays sound on disk and is opened at the end for comparison.
    book[book.find("book/sheet/A") - 30 + 14] ^= 1;
    scratch::write_new(dir + "/crc.tbx", book);
    IoOpenOptions options;
    options.recover = true;
    IoOpenResult result;
    BookPtr back(io_open((dir + "/crc.tbx").c_str(), options, &result));
    // With recover set, damage no longer means a null book. The caller has to look at recovered
    // and warning to learn that something was lost.
    ASSERT_NE(back, nullptr);
    EXPECT_TRUE(result.recovered);
    EXPECT_EQ(
        result.warning,
        "The file is damaged (entry \"book/sheet/A\" fails its CRC check). Lost: sheet \"A\".");
    EXPECT_EQ(book_get_sheet(back.get(), "A"), nullptr);
    ASSERT_NE(book_get_sheet(back.get(), "B"), nullptr);
    // A sound book opens the same with or without recovery, and says nothing.
    IoOpenResult sound;
    // The options still ask for recovery, so this shows that the flag alone neither marks a sound
    // book as recovered nor produces a warning.
    BookPtr whole(io_open((dir + "/book.tbx").c_str(), options, &sound));
    ASSERT_NE(whole, nullptr);
    EXPECT_FALSE(sound.recovered);
    EXPECT_EQ(sound.warning, "");
}

/*
 * Builds books in memory, saves them in each book file type, loads them back and compares the
 * result cell by cell, down to preferences and saved values. One shared sample book feeds most of
 * the round trips. The comparison goes from book to sheet to cell, pairing cells by their order in
 * a sheet scan. Other tests write archives with Python's zipfile, some of them damaged, or read
 * saved ones with unzip and Python, so python3 and unzip must be on the path. Each test works in a
 * scratch directory of its own fixture and shares no state with the others.
 */
#include "engine/book_file.h"
#include "engine/cell_text_of.h"

#include "engine/book.h"
#include "engine/cell.h"
#include "engine/sheet.h"
#include "engine/sheet_file.h"
#include "kit/scratch.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>
#include <sys/stat.h>
#include <vector>

namespace {

// Contains the same "/sheet/" that separates base name and sheet name in an archive entry. The
// entry becomes "My.Book/sheet/a/sheet/b", so a loader that split at the last separator would call
// the sheet "b".
const char *const kSlashName = "a/sheet/b";
// UTF-8 bytes starting with 0xC3, which sort after every ASCII name when entries are ordered by
// byte.
const char *const kUnicodeName = "\xc3\x9cml\xc3\xa4ut \xe8\xa1\xa8";

struct Place {
    int row, col;
};

// Every cell type, every preference field, row-0 widths, a column-0 setting and a formula
// whose saved value cannot be recomputed while the sheet is being read (it looks ahead).
BookPtr MakeBook() {
    BookPtr book(book_new());
    Sheet *s = sheet_new();
    // EXPECT rather than ASSERT, because a fatal assertion returns without a value and so does not
    // compile in a function that returns a BookPtr.
    EXPECT_EQ(book_add_sheet(book.get(), s, "Alpha"), 0);
    sheet_set_cell(s, 1, 1, "hello world");
    // The apostrophe forces text and is not part of it: the cell holds the text "42", and the
    // comparisons below look for exactly that string.
    sheet_set_cell(s, 1, 2, "'42");
    sheet_set_cell(s, 1, 3, "2.5");
    sheet_set_cell(s, 2, 1, "=1+2");
    sheet_set_cell(s, 2, 2, "=r1c3*4");
    sheet_set_cell(s, 2, 3, "=nosuchname(1)");
    sheet_set_cell(s, 2, 4, "1/2/2004");
    // Set before r4c1 has its 7, so the cell holds 7+1=8 only after a recalculation. The
    // comparisons recognise this cell by its exact text, so change the formula there as well.
    sheet_set_cell(s, 3, 1, "=r4c1+1");
    sheet_set_cell(s, 4, 1, "7");
    // Widths are kept as preferences of cells in row 0: PreferencesText sets 9 on column 2 and
    // finds it saved as r0c2.
    EXPECT_EQ(sheet_set_column_width(s, 2, 3, 12), 0);
    EXPECT_EQ(sheet_set_column_width(s, 6, 1, -1), 0);
    // This cell and the one at r5c0 have no text, so only the preferences entry of a book can
    // bring them back. Text files of a single sheet lose them.
    Cell *prefs_only = sheet_make_cell(s, 9, 9);
    cell_prefs_change(prefs_only, [](CellPrefs &p) { p.color_background = 0x112233; });
    Cell *row_setting = sheet_make_cell(s, 5, 0);
    cell_prefs_change(row_setting, [](CellPrefs &p) { p.bold_text = 1; });
    Cell *full = sheet_get_cell(s, 1, 1);
    CellPrefs p = *cell_prefs_default();
    p.align_horizontal = 3;
    p.color_background = 0;
    p.color_foreground = 0xFF0000;
    p.format = 2;
    p.width = 5;
    p.num_decimal_places = 3;
    p.num_zeros = 4;
    p.bold_text = 1;
    p.locked = 1;
    // The const_casts only satisfy the char * fields. String literals live for the whole run, so
    // these pointers stay valid after p is gone.
    p.format_datetime = const_cast<char *>("%Y-%m-%d");
    p.num_thousands = const_cast<char *>(",");
    // The quote, ampersand and brace also occur in the syntax or escaping of the preferences text,
    // so they come back right only if writer and reader agree on how to escape them. The suffix
    // adds a multi-byte UTF-8 character.
    p.text_prefix = const_cast<char *>("\"&{q}");
    p.text_suffix = const_cast<char *>("\xe2\x82\xac");
    EXPECT_EQ(cell_prefs_set(full, &p), 0);
    // Filled by position: a field inserted in the middle of SheetPrefs shifts every value after
    // it.
    s->prefs =
        SheetPrefs{2, 3, 4, 5, 1, 2, 1, 3, 6, 7, 1, 1, 1, 2, 3, 1, 2, 100, 110, 120, 130, 80, 2};

    Sheet *t = sheet_new();
    EXPECT_EQ(book_add_sheet(book.get(), t, kSlashName), 0);
    sheet_set_cell(t, 1, 1, "slash");
    sheet_set_cell(t, 3, 2, "=r1c1");
    Sheet *u = sheet_new();
    EXPECT_EQ(book_add_sheet(book.get(), u, kUnicodeName), 0);
    sheet_set_cell(u, 2, 2, "gr\xc3\xbc\xc3\x9f");
    // Has no cells at all, yet it must come back as a sheet: ExpectBooksEqual looks it up by name
    // and counts it among the four.
    Sheet *empty = sheet_new();
    EXPECT_EQ(book_add_sheet(book.get(), empty, "Empty"), 0);

    book->prefs.author = strdup("A. \"Author\" & co");
    book->prefs.comment = strdup("two\nlines {braced}");
    book->prefs.active_sheet = strdup(kUnicodeName);
    book->prefs.disable_locks = 1;
    book->prefs.auto_recalc = 2;
    return book;
}

// Keeps a null string apart from an empty one in comparisons, and avoids building a std::string
// from a null pointer, which is undefined.
std::string Str(const char *s) {
    return s == nullptr ? "<none>" : s;
}

void ExpectPrefsEqual(const CellPrefs &a, const CellPrefs &b, const std::string &where) {
    EXPECT_EQ(a.align_horizontal, b.align_horizontal) << where;
    EXPECT_EQ(a.color_background, b.color_background) << where;
    EXPECT_EQ(a.color_foreground, b.color_foreground) << where;
    EXPECT_EQ(a.format, b.format) << where;
    EXPECT_EQ(a.width, b.width) << where;
    EXPECT_EQ(a.num_decimal_places, b.num_decimal_places) << where;
    EXPECT_EQ(a.num_zeros, b.num_zeros) << where;
    EXPECT_EQ(a.bold_text, b.bold_text) << where;
    EXPECT_EQ(a.locked, b.locked) << where;
    EXPECT_EQ(Str(a.format_datetime), Str(b.format_datetime)) << where;
    EXPECT_EQ(Str(a.num_thousands), Str(b.num_thousands)) << where;
    EXPECT_EQ(Str(a.text_prefix), Str(b.text_prefix)) << where;
    EXPECT_EQ(Str(a.text_suffix), Str(b.text_suffix)) << where;
}

// Only the position is copied. The cell pointer is borrowed from the scanned sheet, so the sheet
// must outlive the list and must not be changed while it is in use.
struct CellCopy {
    int row, col;
    const Cell *cell;
};

// Collects the cells in scan order, including the settings cells of row 0 and column 0. The lambda
// captures nothing so that it converts to the plain callback pointer, and the vector travels
// through the user-data argument instead. The const_cast is needed because sheet_scan takes a
// non-const sheet; the callback only records.
std::vector<CellCopy> Cells(const Sheet *s) {
    std::vector<CellCopy> out;
    sheet_scan(
        const_cast<Sheet *>(s), 0, 0, 0, 0,
        [](Sheet *, Cell *c, int r, int col, void *ud) {
            static_cast<std::vector<CellCopy> *>(ud)->push_back({r, col, c});
            return 0;
        },
        &out);
    return out;
}

// Field by field: positions, texts, types and preferences always; values where the file
// keeps them (every cell but a look-ahead formula of a book without saved values).
void ExpectSheetsEqual(const Sheet *a, const Sheet *b, bool values_saved, bool ledger,
                       const std::string &ctx) {
    // A fatal failure leaves only this function, so ExpectBooksEqual still goes on to the
    // remaining sheets.
    ASSERT_NE(b, nullptr) << ctx;
    // Compares the whole struct bytewise, so a field added to SheetPrefs is covered without a
    // change here, but a failure does not say which field differs.
    EXPECT_EQ(std::memcmp(&a->prefs, &b->prefs, sizeof a->prefs), 0) << ctx;
    std::vector<CellCopy> ca = Cells(a), cb = Cells(b);
    // Must be fatal: the loop below indexes both lists with the same i.
    ASSERT_EQ(ca.size(), cb.size()) << ctx;
    for (size_t i = 0; i < ca.size(); i++) {
        std::string where =
            ctx + " r" + std::to_string(ca[i].row) + "c" + std::to_string(ca[i].col);
        EXPECT_EQ(ca[i].row, cb[i].row) << where;
        EXPECT_EQ(ca[i].col, cb[i].col) << where;
        const Cell *x = ca[i].cell;
        const Cell *y = cb[i].cell;
        EXPECT_EQ(Str(TextOf(x)), Str(TextOf(y))) << where;
        bool look_ahead = cell_has_text(x) && std::strcmp(TextOf(x), "=r4c1+1") == 0;
        // Ledger lines carry no apostrophe: a text that looks like a number reads as one.
        if (ledger && x->type == CELL_TYPE_TEXT && std::strcmp(TextOf(x), "42") == 0) {
            EXPECT_EQ(y->type, CELL_TYPE_NUMBER) << where;
        } else if (values_saved || !look_ahead) {
            EXPECT_EQ(x->type, y->type) << where;
            EXPECT_DOUBLE_EQ(x->value, y->value) << where;
        }
        // Checked for every cell in every book type, ledger included, since preferences are stored
        // apart from the sheet lines.
        ExpectPrefsEqual(*cell_prefs(x), *cell_prefs(y), where);
    }
}

void ExpectBooksEqual(Book *a, Book *b, bool values_saved, bool ledger, const std::string &ctx) {
    for (const char *name : {"Alpha", kSlashName, kUnicodeName, "Empty"}) {
        ExpectSheetsEqual(book_get_sheet(a, name), book_get_sheet(b, name), values_saved, ledger,
                          ctx + " sheet " + name);
    }
    int count = 0;
    // The lookups by name above cannot notice a surplus sheet, so this counts them: a fifth sheet
    // would pass the loop and fail here. The comma expression adds one and returns 0, which lets
    // the walk go on to the next sheet.
    book_for_each_sheet(
        b, [](Sheet *, const char *, void *ud) { return ++*static_cast<int *>(ud), 0; }, &count);
    EXPECT_EQ(count, 4) << ctx;
    EXPECT_EQ(Str(a->prefs.author), Str(b->prefs.author)) << ctx;
    EXPECT_EQ(Str(a->prefs.comment), Str(b->prefs.comment)) << ctx;
    EXPECT_EQ(Str(a->prefs.active_sheet), Str(b->prefs.active_sheet)) << ctx;
    EXPECT_EQ(a->prefs.disable_locks, b->prefs.disable_locks) << ctx;
    EXPECT_EQ(a->prefs.auto_recalc, b->prefs.auto_recalc) << ctx;
}

// GoogleTest constructs a new fixture for every test, so dir is made anew each time and tests can
// reuse file names.
class BookFile : public ::testing::Test {
protected:
    std::string dir = scratch::make_dir();
    std::string Path(const std::string &name) { return dir + "/" + name; }
};

TEST_F(BookFile, RoundTripsEveryBookType) {
    BookPtr book = MakeBook();
    // The look-ahead formula gets its real value only from a recalculation.
    book_recalc(book.get(), 0);
    // Recalculated before saving so that the value types have the real result of the look-ahead
    // formula to store. The assertion below proves it is in place: r4c1 is 7, so r3c1 must be 8.
    book_recalc(book.get(), 1);
    ASSERT_DOUBLE_EQ(sheet_get_cell(book_get_sheet(book.get(), "Alpha"), 3, 1)->value, 8.0);
    // Counts through the book types, which therefore have to be consecutive constants with the two
    // ledger types last; the test type >= FILE_TYPE_LEDGER_BOOK further down relies on the same
    // order.
    for (int type = FILE_TYPE_TSV_BOOK; type <= FILE_TYPE_LEDGER_BOOK_VALUE; type++) {
        std::string path = Path("book" + std::to_string(type) + ".tbx");
        ASSERT_EQ(book_save(book.get(), path.c_str(), type), 0) << type;
        int detected = 0;
        BookPtr loaded(book_load(path.c_str(), &detected));
        ASSERT_NE(loaded, nullptr) << type;
        EXPECT_EQ(detected, type);
        // Only the two value types store results. For the others the look-ahead formula's type and
        // value are left out of the comparison, because it is read before the cell it refers to.
        bool values = type == FILE_TYPE_TSV_BOOK_VALUE || type == FILE_TYPE_LEDGER_BOOK_VALUE;
        ExpectBooksEqual(book.get(), loaded.get(), values, type >= FILE_TYPE_LEDGER_BOOK,
                         file_type_name(type));
    }
}

TEST_F(BookFile, SavedValuesStandForFormulasThatFailWhenRead) {
    BookPtr book(book_new());
    Sheet *a = sheet_new();
    Sheet *b = sheet_new();
    book_add_sheet(book.get(), a, "A");
    book_add_sheet(book.get(), b, "B");
    sheet_set_cell(b, 1, 1, "5");
    sheet_set_cell(a, 1, 1, "='B'r1c1*2"); // sheet B does not exist yet when A is read
    // In memory both sheets exist, so the formula works: 5*2=10. The loaded book has to match this
    // 10 or show the error, depending on the file type.
    ASSERT_EQ(sheet_get_cell(a, 1, 1)->value, 10.0);
    for (int type : {FILE_TYPE_TSV_BOOK, FILE_TYPE_TSV_BOOK_VALUE}) {
        std::string path = Path("fail.tbx");
        ASSERT_EQ(book_save(book.get(), path.c_str(), type), 0);
        BookPtr loaded(book_load(path.c_str(), nullptr));
        ASSERT_NE(loaded, nullptr);
        const Cell *c = sheet_get_cell(book_get_sheet(loaded.get(), "A"), 1, 1);
        // Without saved values the failure met while reading stays visible in the cell. With them
        // the stored 10 replaces it and the cell counts as a live formula again.
        if (type == FILE_TYPE_TSV_BOOK) {
            EXPECT_EQ(c->type, CELL_TYPE_FORMULA_ERROR);
        } else {
            EXPECT_EQ(c->type, CELL_TYPE_FORMULA_LIVE);
            EXPECT_EQ(c->value, 10.0);
        }
    }
}

TEST_F(BookFile, SavedValuesReachOnlyFormulaCells) {
    // A value entry that disagrees with its sheet (a damaged or forged file) must not give
    // a number, date or text cell a value its own text does not have.
    std::string zip = Path("forged.tbx");
    std::string script = Path("forge.py");
    scratch::write_new(script, "import sys, zipfile\n"
                               "z = zipfile.ZipFile(sys.argv[1], 'w')\n"
                               "z.writestr('b/sheet/S', '1\\tabc\\t1/2/2000\\t=r1c1*2\\t=1/0\\n')\n"
                               "z.writestr('b/values/S', '7\\t8\\t9\\t10\\t11\\n')\n");
    ASSERT_EQ(scratch::run("python3 " + script + " " + scratch::quote(zip)), 0);
    BookPtr book(book_load(zip.c_str(), nullptr));
    ASSERT_NE(book, nullptr);
    Sheet *sheet = book_get_sheet(book.get(), "S");
    ASSERT_NE(sheet, nullptr);
    // The forged values are 7 to 11 for columns 1 to 5. The number, text and date keep what their
    // own text gives, so 7, 8 and 9 are dropped. The formulas take theirs: =r1c1*2 shows 10
    // although 1*2 is 2, and =1/0 shows 11 and is no longer an error.
    const struct {
        int col, type;
        double value;
    } want[] = {{1, CELL_TYPE_NUMBER, 1},
                {2, CELL_TYPE_TEXT, 0},
                {3, CELL_TYPE_DATETIME, 730516},
                {4, CELL_TYPE_FORMULA_LIVE, 10},
                {5, CELL_TYPE_FORMULA_LIVE, 11}};
    for (const auto &w : want) {
        const Cell *cell = sheet_get_cell(sheet, 1, w.col);
        ASSERT_NE(cell, nullptr) << w.col;
        EXPECT_EQ(cell->type, w.type) << w.col;
        EXPECT_EQ(cell->value, w.value) << w.col;
    }
}

TEST_F(BookFile, CheckedLoadNamesTheDamageAndRecoveryKeepsWhatIsIntact) {
    // Three sheets and their values, then: a second entry named like the first sheet (no
    // book can hold it), and a changed byte in the value entry of B.
    std::string zip = Path("mixed.tbx");
    std::string script = Path("mixed.py");
    scratch::write_new(script,
                       "import sys, zipfile\n"
                       "z = zipfile.ZipFile(sys.argv[1], 'w')\n"
                       "z.writestr('b/sheet/A', '=1+1\\n')\n"
                       "z.writestr('b/sheet/A', 'again\\n')\n"
                       "z.writestr('b/sheet/B', '=2+2\\n')\n"
                       "z.writestr('b/values/A', '2\\n')\n"
                       "z.writestr('b/values/B', '4\\n')\n"
                       "z.writestr('b/prefs/book.txt', '{ book_prefs author=\"me\" }\\n')\n");
    ASSERT_EQ(scratch::run("python3 " + script + " " + scratch::quote(zip)), 0);
    std::string bytes = scratch::read_all(zip);
    // The first match is the entry's local header, because the central directory, which repeats
    // the name, stands at the end of the archive.
    size_t values_b = bytes.find("b/values/B");
    ASSERT_NE(values_b, std::string::npos);
    // "b/values/B" is 10 characters long, and zipfile stores entries uncompressed by default, so
    // the data follows the name directly. Flipping the lowest bit turns the "4" into "5": still a
    // readable number, which only the CRC gives away.
    bytes[values_b + 10] ^= 1; // the entry's first byte of data
    zip = Path("damaged.tbx");
    scratch::write_new(zip, bytes);

    BookLoadResult strict;
    // A strict load gives no book at all, and its reason is the repeated sheet entry; the
    // recovering load below reports the CRC failure as its reason instead.
    EXPECT_EQ(book_load_checked(zip.c_str(), BookLoadOptions(), &strict), nullptr);
    EXPECT_EQ(strict.status, BOOK_LOAD_ERR_DAMAGED);
    EXPECT_EQ(strict.reason, "entry \"b/sheet/A\" cannot be read");

    BookLoadOptions options;
    options.recover = true;
    BookLoadResult result;
    BookPtr book(book_load_checked(zip.c_str(), options, &result));
    ASSERT_NE(book, nullptr);
    EXPECT_EQ(result.status, BOOK_LOAD_RECOVERED);
    EXPECT_EQ(result.reason, "entry \"b/values/B\" fails its CRC check");
    // The vectors are compared in order. The lost sheet "A" is the repeated entry; a sheet of that
    // name is still in the book, as the lookup below shows.
    EXPECT_EQ(result.lost,
              (std::vector<std::string>{"the saved values of sheet \"B\"", "sheet \"A\""}));
    // The type stays the value type although the values of B were lost.
    EXPECT_EQ(result.type, FILE_TYPE_TSV_BOOK_VALUE);
    ASSERT_NE(book_get_sheet(book.get(), "A"), nullptr);
    ASSERT_NE(book_get_sheet(book.get(), "B"), nullptr);
    EXPECT_STREQ(book->prefs.author, "me");

    // The declared total bounds the load before any entry is read.
    BookLoadOptions small;
    // The entries hold 47 bytes in all, 5+6+5 for the sheet entries, 2+2 for the values and 27 for
    // the preferences, so a limit of 8 is exceeded. This is the same damaged archive, yet the size
    // is what gets reported.
    small.max_total = 8;
    BookLoadResult over;
    EXPECT_EQ(book_load_checked(zip.c_str(), small, &over), nullptr);
    EXPECT_EQ(over.status, BOOK_LOAD_ERR_TOO_LARGE);
    EXPECT_GT(over.total, 8u);
}

TEST_F(BookFile, SingleSheetThroughEveryTextType) {
    BookPtr book = MakeBook();
    const Sheet *s = book_get_sheet(book.get(), "Alpha");
    // Types 1 to 4 are TSV and 7 to 10 are ledger. In each group the last two write values instead
    // of formulas, and the even numbers are gzipped.
    for (int type : {1, 2, 3, 4, 7, 8, 9, 10}) {
        std::string path = Path("sheet" + std::to_string(type));
        ASSERT_EQ(sheet_save(s, path.c_str(), type), 0) << type;
        int detected = 0;
        SheetPtr back(sheet_load(path.c_str(), nullptr, &detected));
        ASSERT_NE(back, nullptr) << type;
        bool ledger = type >= 7;
        bool gz = type == 2 || type == 4 || type == 8 || type == 10;
        // A value file looks like any other text file once written, so only the line format and
        // the compression can be detected: type 4 comes back as 2, and type 9 as 7.
        EXPECT_EQ(detected, (ledger ? 7 : 1) + (gz ? 1 : 0)) << type;
        bool values = type == 3 || type == 4 || type == 9 || type == 10;
        // Text files keep texts only: compare every cell of rows and columns from 1.
        std::vector<CellCopy> a = Cells(s), b = Cells(back.get());
        // j counts only the cells a text file can hold, while the loop runs over all of them.
        // Alpha has nine such cells, r1c1 to r1c3, r2c1 to r2c4, r3c1 and r4c1; the widths, r5c0
        // and r9c9 are skipped without moving j.
        size_t j = 0;
        for (const CellCopy &x : a) {
            if (x.row == 0 || x.col == 0 || !cell_has_text(x.cell)) {
                continue;
            }
            std::string where = std::string(file_type_name(type)) + " r" + std::to_string(x.row) +
                                "c" + std::to_string(x.col);
            ASSERT_LT(j, b.size()) << where;
            const CellCopy &y = b[j++];
            EXPECT_EQ(x.row, y.row) << where;
            EXPECT_EQ(x.col, y.col) << where;
            // A formula in error has a type of its own, CELL_TYPE_FORMULA_ERROR, so it falls
            // through to the last branch and must keep its text even in a value file.
            bool formula_value = values && (x.cell->type == CELL_TYPE_FORMULA ||
                                            x.cell->type == CELL_TYPE_FORMULA_LIVE);
            if (formula_value) {
                EXPECT_EQ(y.cell->type, CELL_TYPE_NUMBER) << where;
                EXPECT_DOUBLE_EQ(y.cell->value, x.cell->value) << where;
            } else if (std::strcmp(TextOf(x.cell), "42") == 0 && ledger) {
                EXPECT_EQ(y.cell->type, CELL_TYPE_NUMBER) << where; // ledger keeps no '
            } else {
                EXPECT_EQ(Str(TextOf(y.cell)), Str(TextOf(x.cell))) << where;
                EXPECT_EQ(y.cell->type, x.cell->type) << where;
            }
            // Holds even for r1c1, which has nearly every preference set in the original.
            EXPECT_TRUE(cell_has_default_prefs(y.cell)) << where;
        }
        // Catches cells that exist only in the loaded sheet, which the loop never reaches.
        EXPECT_EQ(j, b.size()) << type;
    }
}

TEST_F(BookFile, ArchiveReadsWithStandardTools) {
    BookPtr book = MakeBook();
    // Only the last extension is dropped, so the entries below have to start with "My.Book/".
    std::string path = Path("My.Book.tbx");
    ASSERT_EQ(book_save(book.get(), path.c_str(), FILE_TYPE_TSV_BOOK_VALUE), 0);
    std::string out;
    EXPECT_EQ(scratch::run("unzip -t " + scratch::quote(path) + " 2>&1", &out), 0) << out;
    EXPECT_NE(out.find("No errors detected"), std::string::npos) << out;
    // Prints one line per entry: name, compression method and size. zipfile decodes names as UTF-8
    // when flag bit 0x800 is set and as cp437 otherwise, so encoding them back the same way
    // recovers the raw bytes for the comparison. The fixed 1980 date, the earliest a ZIP can hold,
    // keeps the time of saving out of the file.
    std::string script =
        "import sys, zipfile\n"
        "z = zipfile.ZipFile(sys.argv[1])\n"
        "assert z.testzip() is None\n"
        "for i in z.infolist():\n"
        "    assert i.date_time == (1980, 1, 1, 0, 0, 0), i.date_time\n"
        "    raw = i.filename.encode('utf-8' if i.flag_bits & 0x800 else 'cp437')\n"
        "    sys.stdout.buffer.write(raw + b'|%d|%d\\n' % (i.compress_type, len(z.read(i))))\n";
    std::string py = Path("check.py");
    scratch::write_new(py, script);
    out.clear();
    ASSERT_EQ(scratch::run("python3 " + py + " " + scratch::quote(path), &out), 0) << out;
    std::vector<std::string> names;
    for (size_t p = 0, q; (q = out.find('\n', p)) != std::string::npos; p = q + 1) {
        std::string line = out.substr(p, q - p);
        names.push_back(line.substr(0, line.find('|')));
    }
    // Sheets in byte order of their names, then the values, then the preferences.
    std::vector<std::string> want;
    for (const char *folder : {"/sheet/", "/values/"}) {
        // MakeBook adds "Empty" last, but capitals sort before lower-case letters and those before
        // the 0xC3 byte, so this order shows that entries are sorted and not written as added.
        for (const char *n : {"Alpha", "Empty", kSlashName, kUnicodeName}) {
            want.push_back(std::string("My.Book") + folder + n);
        }
    }
    want.push_back("My.Book/prefs/book.txt");
    EXPECT_EQ(names, want) << out;
    // The sheet entry is exactly what a TSV content file of the sheet holds.
    std::string tsv = Path("alpha.tsv");
    ASSERT_EQ(sheet_save(book_get_sheet(book.get(), "Alpha"), tsv.c_str(), 1), 0);
    out.clear();
    ASSERT_EQ(scratch::run("unzip -p " + scratch::quote(path) + " My.Book/sheet/Alpha", &out), 0);
    EXPECT_EQ(out, scratch::read_all(tsv));
    // Value entries are the TSV value texts, for sheets with formulas and without.
    Sheet *plain = sheet_new();
    ASSERT_EQ(book_add_sheet(book.get(), plain, "Plain"), 0);
    sheet_set_cell(plain, 1, 1, "words");
    sheet_set_cell(plain, 2, 3, "3.5");
    // An unfinished formula, so the value entry is also compared for a cell that has no result.
    sheet_set_cell(plain, 3, 1, "=1+");
    ASSERT_EQ(book_save(book.get(), path.c_str(), FILE_TYPE_TSV_BOOK_VALUE), 0);
    for (const char *name : {"Alpha", "Plain"}) {
        SCOPED_TRACE(name);
        ASSERT_EQ(sheet_save(book_get_sheet(book.get(), name), tsv.c_str(), 3), 0);
        out.clear();
        ASSERT_EQ(
            scratch::run("unzip -p " + scratch::quote(path) + " My.Book/values/" + name, &out), 0);
        EXPECT_EQ(out, scratch::read_all(tsv));
    }
}

TEST_F(BookFile, PreferencesText) {
    BookPtr book(book_new());
    Sheet *s = sheet_new();
    book_add_sheet(book.get(), s, "S");
    sheet_set_cell(s, 1, 1, "x");
    sheet_set_column_width(s, 2, 1, 9);
    Cell *c = sheet_make_cell(s, 1, 3);
    cell_prefs_change(c, [](CellPrefs &p) {
        p.locked = 1;
        p.text_prefix = const_cast<char *>("<");
    });
    s->prefs.split_r1 = 2;
    book_add_sheet(book.get(), sheet_new(), "T");
    book->prefs.comment = strdup("c");
    // A leading dot does not start an extension, so the base name is the whole ".clip" and the
    // entry is ".clip/prefs/book.txt".
    std::string path = Path(".clip");
    ASSERT_EQ(book_save(book.get(), path.c_str(), FILE_TYPE_LEDGER_BOOK), 0);
    std::string out;
    ASSERT_EQ(scratch::run("unzip -p " + scratch::quote(path) + " .clip/prefs/book.txt", &out), 0);
    // Pins what is written and what is left out. The cursor and start fields appear even on the
    // untouched sheet T, but split_r1 only where it was set, and the unset author not at all. The
    // text cell r1c1 has default preferences and gets no line. A sheet without cell lines closes
    // its brace on the same line.
    EXPECT_EQ(out, "{ book_prefs disable_locks=\"0\" auto_recalc=\"1\" comment=\"c\"\n"
                   "\t{ sheet_prefs name=\"S\" cursor_r1=\"1\" cursor_c1=\"1\" cursor_r2=\"1\""
                   " cursor_c2=\"1\" split_r1=\"2\" start_row=\"1\" start_col=\"1\"\n"
                   "\t\t{ cell ref=\"r0c2\" width=\"9\" }\n"
                   "\t\t{ cell ref=\"r1c3\" locked=\"1\" text_prefix=\"<\" }\n"
                   "\t}\n"
                   "\t{ sheet_prefs name=\"T\" cursor_r1=\"1\" cursor_c1=\"1\" cursor_r2=\"1\""
                   " cursor_c2=\"1\" start_row=\"1\" start_col=\"1\" }\n"
                   "}\n");
    // A cell with only preferences comes back from its "ref" alone.
    BookPtr loaded(book_load(path.c_str(), nullptr));
    ASSERT_NE(loaded, nullptr);
    const Cell *back = sheet_get_cell(book_get_sheet(loaded.get(), "S"), 1, 3);
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(back->type, CELL_TYPE_NONE);
    EXPECT_STREQ(cell_prefs(back)->text_prefix, "<");
}

TEST_F(BookFile, SavesAreByteIdentical) {
    BookPtr book = MakeBook();
    for (int type = FILE_TYPE_TSV_BOOK; type <= FILE_TYPE_LEDGER_BOOK_VALUE; type++) {
        std::string a = Path("a.tbx"), b = Path("b.tbx"), c = Path("c.tbx");
        ASSERT_EQ(book_save(book.get(), a.c_str(), type), 0);
        // The third argument supplies the base name for the entries. Saved under its own name,
        // b.tbx would have entries starting with "b/" and could not equal a.tbx.
        ASSERT_EQ(book_save_named(book.get(), b.c_str(), a.c_str(), type), 0);
        EXPECT_EQ(scratch::read_all(a), scratch::read_all(b)) << type;
        BookPtr loaded(book_load(a.c_str(), nullptr));
        ASSERT_NE(loaded, nullptr);
        // Saving what was loaded must give the same bytes again. This holds for ledger files too:
        // the text "42" comes back as a number, but its text is unchanged and is written the same
        // way.
        ASSERT_EQ(book_save_named(loaded.get(), c.c_str(), a.c_str(), type), 0);
        EXPECT_EQ(scratch::read_all(a), scratch::read_all(c)) << type;
    }
}

TEST_F(BookFile, EdgeShapes) {
    // A book without sheets is only its preferences and loads back empty.
    BookPtr empty(book_new());
    std::string path = Path("empty.tbx");
    ASSERT_EQ(book_save(empty.get(), path.c_str(), FILE_TYPE_TSV_BOOK_VALUE), 0);
    int type = 0;
    BookPtr back(book_load(path.c_str(), &type));
    ASSERT_NE(back, nullptr);
    // Saved as a value type but detected as the plain one: the type is inferred from the entries,
    // and a book without sheets has no value entries.
    EXPECT_EQ(type, FILE_TYPE_TSV_BOOK);
    EXPECT_EQ(back->sheets->root, nullptr);

    // Entries under another base name, and a name with "/sheet/" inside the sheet name.
    std::string zip = Path("other.zip");
    std::string script = Path("mk.py");
    // The base names "elsewhere" and "q" match neither each other nor the file name, and the entry
    // with an empty sheet name is to be skipped. The values entry also contains "/sheet/", so it
    // must be recognised by its first folder; it is what makes the detected type a value type.
    scratch::write_new(script, "import sys, zipfile\n"
                               "z = zipfile.ZipFile(sys.argv[1], 'w')\n"
                               "z.writestr('elsewhere/sheet/x/sheet/y', 'a\\tb\\n')\n"
                               "z.writestr('elsewhere/sheet/', 'skipped\\n')\n"
                               "z.writestr('elsewhere/notes.txt', 'ignored')\n"
                               "z.writestr('q/values/x/sheet/y', '1\\n')\n");
    ASSERT_EQ(scratch::run("python3 " + script + " " + scratch::quote(zip)), 0);
    back.reset(book_load(zip.c_str(), &type));
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(type, FILE_TYPE_TSV_BOOK_VALUE);
    Sheet *xy = book_get_sheet(back.get(), "x/sheet/y");
    ASSERT_NE(xy, nullptr);
    EXPECT_STREQ(TextOf(sheet_get_cell(xy, 1, 2)), "b");

    char base[64];
    // The base name is the last path component without its last extension. A dot in a directory
    // name does not count, a leading dot is kept as part of the name, and a path ending in a slash
    // gives an empty string.
    const struct {
        const char *path, *base;
    } bases[] = {{"/d/.tabrix_clip0", ".tabrix_clip0"},
                 {"a.b.c", "a.b"},
                 {"/d.x/plain", "plain"},
                 {"dir/", ""},
                 {".x.y", ".x"}};
    for (const auto &b : bases) {
        book_file_base(b.path, base, sizeof base);
        EXPECT_STREQ(base, b.base) << b.path;
    }
}

TEST_F(BookFile, BadInputAndFailedSaves) {
    BookPtr book = MakeBook();
    std::string good = Path("good.tbx");
    ASSERT_EQ(book_save(book.get(), good.c_str(), FILE_TYPE_LEDGER_BOOK_VALUE), 0);
    std::string bytes = scratch::read_all(good);

    // Truncated archives (cut inside an entry, and before the central directory) and a
    // changed byte inside a deflated entry all fail to load.
    size_t central = bytes.find(std::string("PK\x01\x02", 4));
    ASSERT_NE(central, std::string::npos);
    const struct {
        const char *name;
        std::string data;
    } bad[] = {
        {"cut-entry", bytes.substr(0, 40)},
        {"cut-central", bytes.substr(0, central)},
        {"corrupt",
         [&] {
             std::string b = bytes;
             // A local header is 30 bytes and the name good/sheet/Alpha 16, so without an extra
             // field the data starts at byte 46 and byte 60 lies inside it. The 40-byte cut above
             // ends within the name. XOR with a nonzero value is certain to change the byte.
             b[60] = static_cast<char>(b[60] ^ 0x5A);
             return b;
         }()},
        {"text", "a\tb\n"},
        {"empty", ""},
        {"no-book",
         [&] {
             // An archive without sheets or preferences is no book file.
             std::string p = Path("nobook.py");
             scratch::write_new(p, "import sys, zipfile\n"
                                   "zipfile.ZipFile(sys.argv[1], 'w').writestr('x/a', 'b')\n");
             std::string z = Path("nobook.zip");
             scratch::run("python3 " + p + " " + z);
             return scratch::read_all(z);
         }()},
    };
    for (const auto &b : bad) {
        std::string path = Path(b.name);
        scratch::write_new(path, b.data);
        EXPECT_EQ(book_load(path.c_str(), nullptr), nullptr) << b.name;
    }
    EXPECT_EQ(book_load(Path("missing").c_str(), nullptr), nullptr);
    EXPECT_EQ(book_load(dir.c_str(), nullptr), nullptr);

    // Argument errors are 1 and never touch an existing file; an unwritable path is the
    // ZIP writer's 12.
    EXPECT_EQ(book_save(nullptr, good.c_str(), 12), BOOK_FILE_ERR_ARGUMENT);
    EXPECT_EQ(book_save(book.get(), nullptr, 12), BOOK_FILE_ERR_ARGUMENT);
    // 1 and 10 are valid for a single sheet, as SingleSheetThroughEveryTextType shows, but not for
    // a book; 0 and 15 lie outside both ranges.
    for (int type : {0, 1, 10, 15}) {
        EXPECT_EQ(book_save(book.get(), good.c_str(), type), BOOK_FILE_ERR_ARGUMENT) << type;
    }
    EXPECT_EQ(scratch::read_all(good), bytes);
    // The two 12s are unrelated: the argument is a book file type, the expected result is the
    // writer's error code. The first path lacks its parent directory, the second is itself a
    // directory.
    EXPECT_EQ(book_save(book.get(), (dir + "/no/such/dir/x").c_str(), 12), 12);
    EXPECT_EQ(book_save(book.get(), dir.c_str(), 12), 12);
}

} // namespace

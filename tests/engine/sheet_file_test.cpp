/*
 * Checks how sheets are written to and read from TSV, CSV and ledger text, plain or gzipped, from
 * files and from memory. Many tests compare against literal bytes or against the string that dump
 * makes of a sheet, so one comparison covers position, type and text of its cells. Others use a
 * second route as the oracle: a plain byte loop for the TSV parser, the row splitter for the field
 * counter, a whole load for loads in parts, and the file writer for the in-memory one. Files go
 * under HOME, and tests that save repeatedly to one path count on each save replacing the last.
 */
#include "engine/book.h"
#include "engine/cell.h"
#include "engine/cell_text_of.h"
#include "engine/sheet.h"
#include "engine/sheet_file.h"
#include "engine/sheet_memory.h"
#include "kit/file_util.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <malloc.h>
#include <random>
#include <string>
#include <vector>

namespace {

// Has to stay above the ledger constants below: they append to it during static initialisation,
// which runs in order of definition within a source file.
const std::string HEADER = SHEET_LEDGER_HEADER;

std::string temp_path(const std::string &name) {
    // HOME must be set, since getenv otherwise returns null, which a std::string cannot be built
    // from.
    return std::string(std::getenv("HOME")) + "/" + name;
}

std::string read_raw(const std::string &path) {
    // Takes the bytes undecoded, so the gzip signature stays visible. A file that cannot be opened
    // reads as an empty string.
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Contents of a file, decompressed when it is gzip.
std::string read_text(const std::string &path, int *kind) {
    int64_t length = 0;
    char *data = file_load(path.c_str(), &length, FILE_LOAD_GZIP, kind);
    // A failed load and an empty file both give an empty text here. The loaded buffer belongs to
    // the caller, and free accepts null, so no branch is needed.
    std::string text = data != nullptr ? std::string(data, static_cast<size_t>(length)) : "";
    std::free(data);
    return text;
}

int visit_dump(Sheet *, Cell *cell, int row, int col, void *user_data) {
    std::string &out = *static_cast<std::string *>(user_data);
    // Gives one digit per type, which works for types 0 to 9.
    char type = static_cast<char>('0' + cell->type);
    // Formula cells are identified by their text; their evaluation is not this module's.
    if (cell->type == CELL_TYPE_FORMULA || cell->type == CELL_TYPE_FORMULA_LIVE ||
        cell->type == CELL_TYPE_FORMULA_ERROR) {
        type = 'F';
    }
    // A cell without text shows as (none), while one holding an empty text shows nothing after the
    // last comma, as in "4,1,1,|".
    out += std::to_string(row) + "," + std::to_string(col) + "," + type + "," +
           (TextOf(cell).or_else("(none)")) + "|";
    return 0;
}

// Every cell (row 0 and column 0 included) as "row,col,type,text|".
std::string dump(Sheet *sheet) {
    std::string out;
    sheet_scan(sheet, 0, 0, 0, 0, visit_dump, &out);
    return out;
}

SheetPtr parse(const std::string &text, const char *charset = nullptr, int *type = nullptr) {
    // Exactly length bytes with no terminator, so a read past the end is caught by ASan.
    std::vector<char> buffer(text.begin(), text.end());
    // The buffer is gone once this returns, so the sheet cannot lean on it for its texts. The
    // result is null when the text cannot be converted from charset.
    return SheetPtr(sheet_parse(buffer.data(), buffer.size(), charset, type));
}

// One sheet with each kind of cell, a prefs-only cell and a text with double quotes.
SheetPtr sample_sheet() {
    SheetPtr sheet(sheet_new());
    sheet_set_cell(sheet.get(), 1, 1, "hello");
    // Stays a number (type 2) yet keeps its leading zeros as text, while the apostrophe on the
    // next line makes 42 a text cell (type 1) whose text is without the apostrophe.
    sheet_set_cell(sheet.get(), 1, 3, "007");
    sheet_set_cell(sheet.get(), 2, 2, "'42");
    // Has preferences but no text. It still stretches row 3 to four columns in TSV and CSV (three
    // separators), gives no line in a ledger, and is gone after reading back.
    Cell *styled = sheet_make_cell(sheet.get(), 3, 4);
    cell_prefs_change(styled, [](CellPrefs &p) { p.color_background = 0xFF0000; });
    // The formula's result is fixed here so the test does not depend on the evaluator.
    Cell *formula = sheet_set_cell(sheet.get(), 4, 1, "=1+2");
    formula->type = CELL_TYPE_FORMULA;
    // This 3 is what the value layouts write in place of =1+2.
    formula->value = 3;
    sheet_set_cell(sheet.get(), 4, 2, "1/2/2004");
    sheet_set_cell(sheet.get(), 5, 1, "say \"hi\"");
    // Outside the exported area.
    sheet_set_column_width(sheet.get(), 2, 1, 12);
    return sheet;
}

// Only text cells get the apostrophe; numbers, formulas and dates go out bare, and double quotes
// are left as they are. Column 2 of row 1 is empty, hence the two tabs before 007.
const std::string TSV_CONTENT = "'hello\t\t007\n\t'42\n\t\t\t\n=1+2\t1/2/2004\n'say \"hi\"\n";
const std::string TSV_VALUE = "'hello\t\t007\n\t'42\n\t\t\t\n3\t1/2/2004\n'say \"hi\"\n";
// Each filled field is quoted and starts with an apostrophe, numbers and formulas included, and
// inner double quotes are doubled: say "hi" ends up as "'say ""hi""". Empty fields have no quotes.
const std::string CSV_CONTENT = "\"'hello\",,\"'007\"\n,\"'42\"\n,,,\n\"'=1+2\",\"'1/2/2004\"\n"
                                "\"'say \"\"hi\"\"\"\n";
const std::string CSV_VALUE = "\"'hello\",,\"'007\"\n,\"'42\"\n,,,\n\"'3\",\"'1/2/2004\"\n"
                              "\"'say \"\"hi\"\"\"\n";
// Each line is row, column and text, so gaps take no space. No apostrophe is written, which is why
// 42 comes back as a number.
const std::string LEDGER_CONTENT = HEADER + "1\t1\thello\n1\t3\t007\n2\t2\t42\n4\t1\t=1+2\n"
                                            "4\t2\t1/2/2004\n5\t1\tsay \"hi\"\n";
const std::string LEDGER_VALUE = HEADER + "1\t1\thello\n1\t3\t007\n2\t2\t42\n4\t1\t3\n"
                                          "4\t2\t1/2/2004\n5\t1\tsay \"hi\"\n";

// What reading each layout back keeps: TSV keeps text as text through the apostrophe, the
// ledger turns the number-like text into a number, values turn the formula into its number.
const std::string KEPT_TSV_CONTENT =
    "1,1,1,hello|1,3,2,007|2,2,1,42|4,1,F,=1+2|4,2,6,1/2/2004|5,1,1,say \"hi\"|";
// The formula cell differs from the content case: 4,1 is now a type 2 cell with the text 3 instead
// of F with =1+2.
const std::string KEPT_TSV_VALUE =
    "1,1,1,hello|1,3,2,007|2,2,1,42|4,1,2,3|4,2,6,1/2/2004|5,1,1,say \"hi\"|";
const std::string KEPT_LEDGER_CONTENT =
    "1,1,1,hello|1,3,2,007|2,2,2,42|4,1,F,=1+2|4,2,6,1/2/2004|5,1,1,say \"hi\"|";
const std::string KEPT_LEDGER_VALUE =
    "1,1,1,hello|1,3,2,007|2,2,2,42|4,1,2,3|4,2,6,1/2/2004|5,1,1,say \"hi\"|";

TEST(SheetFileTest, RoundTripThroughEveryTextType) {
    struct Case {
        int type;
        const std::string *written;
        bool gzip;
        int loaded_type; // what sheet_load reports; 0: not read back
        const std::string *kept;
    };
    // A value file carries no sign that it holds values, so the loader reports the content type
    // for it: 1 or 2 for TSV, 7 or 8 for a ledger.
    const Case cases[] = {
        {FILE_TYPE_TSV_CONTENT, &TSV_CONTENT, false, 1, &KEPT_TSV_CONTENT},
        {FILE_TYPE_TSV_GZ_CONTENT, &TSV_CONTENT, true, 2, &KEPT_TSV_CONTENT},
        {FILE_TYPE_TSV_VALUE, &TSV_VALUE, false, 1, &KEPT_TSV_VALUE},
        {FILE_TYPE_TSV_GZ_VALUE, &TSV_VALUE, true, 2, &KEPT_TSV_VALUE},
        {FILE_TYPE_CSV_CONTENT, &CSV_CONTENT, false, 0, nullptr},
        {FILE_TYPE_CSV_VALUE, &CSV_VALUE, false, 0, nullptr},
        {FILE_TYPE_LEDGER, &LEDGER_CONTENT, false, 7, &KEPT_LEDGER_CONTENT},
        {FILE_TYPE_LEDGER_GZ, &LEDGER_CONTENT, true, 8, &KEPT_LEDGER_CONTENT},
        {FILE_TYPE_LEDGER_VALUE, &LEDGER_VALUE, false, 7, &KEPT_LEDGER_VALUE},
        {FILE_TYPE_LEDGER_GZ_VALUE, &LEDGER_VALUE, true, 8, &KEPT_LEDGER_VALUE},
    };
    SheetPtr sheet = sample_sheet();
    for (const Case &c : cases) {
        SCOPED_TRACE(file_type_name(c.type));
        std::string path = temp_path("round_trip_" + std::to_string(c.type));
        ASSERT_EQ(sheet_save(sheet.get(), path.c_str(), c.type), 0);
        std::string raw = read_raw(path);
        // Guards the two index reads on the next line.
        ASSERT_GE(raw.size(), 2u);
        // The bytes 1f 8b open a gzip stream. Comparing with the flag also proves that the plain
        // types were not compressed.
        EXPECT_EQ(raw[0] == '\x1f' && raw[1] == '\x8b', c.gzip);
        // Starts at -1 so that a kind left unset cannot pass for the 0 of a plain file.
        int kind = -1;
        EXPECT_EQ(read_text(path, &kind), *c.written);
        EXPECT_EQ(kind, c.gzip ? FILE_KIND_GZIP : 0);
        // The CSV cases end here; their kept pointer is null and must not be reached below.
        if (c.loaded_type == 0) {
            continue;
        }
        int type = 0;
        SheetPtr loaded(sheet_load(path.c_str(), nullptr, &type));
        ASSERT_NE(loaded, nullptr);
        EXPECT_EQ(type, c.loaded_type);
        EXPECT_EQ(dump(loaded.get()), *c.kept);
    }
}

TEST(SheetFileTest, WritesGapsAndEmptySheets) {
    SheetPtr empty(sheet_new());
    std::string path = temp_path("gaps");
    ASSERT_EQ(sheet_save(empty.get(), path.c_str(), FILE_TYPE_TSV_CONTENT), 0);
    // Even without cells a TSV file has one line feed, while the ledger is just its header.
    EXPECT_EQ(read_raw(path), "\n");
    ASSERT_EQ(sheet_save(empty.get(), path.c_str(), FILE_TYPE_LEDGER), 0);
    EXPECT_EQ(read_raw(path), HEADER);

    SheetPtr sparse(sheet_new());
    sheet_set_cell(sparse.get(), 1, 1, "a");
    sheet_set_cell(sparse.get(), 3, 2, "b");
    ASSERT_EQ(sheet_save(sparse.get(), path.c_str(), FILE_TYPE_TSV_CONTENT), 0);
    // Rows end at their own last cell and are not padded to the sheet's width: empty row 2 is a
    // bare line feed, and row 3 has a single tab before b.
    EXPECT_EQ(read_raw(path), "'a\n\n\t'b\n");
    ASSERT_EQ(sheet_save(sparse.get(), path.c_str(), FILE_TYPE_CSV_CONTENT), 0);
    EXPECT_EQ(read_raw(path), "\"'a\"\n\n,\"'b\"\n");

    // Gaps longer than the writer's buffers.
    sheet_set_cell(sparse.get(), 100000, 70000, "far");
    ASSERT_EQ(sheet_save(sparse.get(), path.c_str(), FILE_TYPE_TSV_VALUE), 0);
    EXPECT_EQ(read_raw(path), "'a\n\n\t'b" + std::string(100000 - 3, '\n') +
                                  std::string(70000 - 1, '\t') + "'far\n");

    // An empty file reads as an empty TSV sheet.
    std::ofstream(temp_path("empty")).close();
    int type = 0;
    SheetPtr loaded(sheet_load(temp_path("empty").c_str(), nullptr, &type));
    ASSERT_NE(loaded, nullptr);
    // An empty text has no ledger header, so it falls to the TSV type.
    EXPECT_EQ(type, FILE_TYPE_TSV_CONTENT);
    EXPECT_EQ(dump(loaded.get()), "");
}

TEST(SheetFileTest, SaveAndLoadFailures) {
    SheetPtr sheet = sample_sheet();
    std::string path = temp_path("fail");
    EXPECT_NE(sheet_save(nullptr, path.c_str(), FILE_TYPE_TSV_CONTENT), 0);
    EXPECT_NE(sheet_save(sheet.get(), "", FILE_TYPE_TSV_CONTENT), 0);
    EXPECT_NE(sheet_save(sheet.get(), nullptr, FILE_TYPE_TSV_CONTENT), 0);
    EXPECT_NE(sheet_save(sheet.get(), path.c_str(), 0), 0);
    // A book type is refused here although it is a known type, because this call writes a single
    // sheet.
    EXPECT_NE(sheet_save(sheet.get(), path.c_str(), FILE_TYPE_TSV_BOOK), 0);
    EXPECT_NE(sheet_save(sheet.get(), temp_path("no/such/dir/x").c_str(), FILE_TYPE_LEDGER), 0);
    // The device accepts the open and refuses the writes.
    EXPECT_NE(sheet_save(sheet.get(), "/dev/full", FILE_TYPE_TSV_CONTENT), 0);
    EXPECT_NE(sheet_save(sheet.get(), "/dev/full", FILE_TYPE_LEDGER_VALUE), 0);

    // The two null arguments show that neither the character set nor the type output is required.
    EXPECT_EQ(sheet_load("", nullptr, nullptr), nullptr);
    EXPECT_EQ(sheet_load(nullptr, nullptr, nullptr), nullptr);
    EXPECT_EQ(sheet_load(temp_path("missing").c_str(), nullptr, nullptr), nullptr);
}

TEST(SheetFileTest, FileTypeNames) {
    // The index is the type number. Entries 0 and 19 lie just outside the known range, and the
    // loop bound below must follow the length of this array.
    const char *names[] = {"?",
                           "TSV content",
                           "TSV.gz content",
                           "TSV value",
                           "TSV.gz value",
                           "CSV content",
                           "CSV value",
                           "Ledger",
                           "Ledger.gz",
                           "Ledger value",
                           "Ledger.gz value",
                           "TSV Book",
                           "TSV Book (+value)",
                           "Ledger Book",
                           "Ledger Book (+value)",
                           "CSV",
                           "XLSX",
                           "ODS",
                           "PDF",
                           "?"};
    for (int type = 0; type <= 19; type++) {
        EXPECT_STREQ(file_type_name(type), names[type]) << type;
    }
    EXPECT_STREQ(file_type_name(-1), "?");
    // The text layouts hold one sheet; book files hold all of them.
    for (int type = -1; type <= 15; type++) {
        // Types 11 to 14 are the book files and -1 and 0 are no types at all, so these must give
        // 0.
        bool single = (type >= 1 && type <= 10) || type == FILE_TYPE_CSV;
        EXPECT_EQ(file_type_single_sheet(type), single ? 1 : 0) << type;
    }
}

// The text is a std::string rather than a char pointer so that it can hold zero bytes; cells is
// the expected dump.
struct ParseCase {
    const char *name;
    std::string text;
    int type;
    std::string cells;
};

// A malformed ledger line stops the reading but keeps the type and the cells before it: with x as
// the row on the third line, a and b stay and the valid fourth line is not read. A well-formed
// position above 1000000000 instead sends the whole text to the TSV reader, where the header
// becomes row 1 and the ledger's first line row 2.
TEST(SheetFileTest, ParseTsvAndLedger) {
    // In "a\r\r\nb" the first CR ends row 1 and the CR LF pair ends row 2, so b is in row 3. Texts
    // with a zero byte need an explicit length, or the string would stop at that byte.
    const ParseCase cases[] = {
        {"tsv rows and columns", "a\tb\n\tc", 1, "1,1,1,a|1,2,1,b|2,2,1,c|"},
        {"two tabs leave the middle empty", "a\t\tc\n", 1, "1,1,1,a|1,3,1,c|"},
        {"crlf counts once", "a\r\nb\r\n", 1, "1,1,1,a|2,1,1,b|"},
        {"lone cr ends a row", "a\rb", 1, "1,1,1,a|2,1,1,b|"},
        {"cr then crlf", "a\r\r\nb", 1, "1,1,1,a|3,1,1,b|"},
        {"zero byte moves a column", std::string("a\0b", 3), 1, "1,1,1,a|1,2,1,b|"},
        {"set from text", "'12\t12\t=1\t1/2/2004\n", 1,
         "1,1,1,12|1,2,2,12|1,3,F,=1|1,4,6,1/2/2004|"},
        {"empty text", "", 1, ""},
        {"ledger", HEADER + "1\t1\ta\n2\t3\t=x\r\n4\t1\t\n", 7, "1,1,1,a|2,3,F,=x|4,1,1,|"},
        {"ledger last line without line feed", HEADER + "1\t2\tend", 7, "1,2,1,end|"},
        {"ledger header only", HEADER, 7, ""},
        {"ledger white space around numbers", HEADER + " 3 \t 4\tx\n", 7, "3,4,1,x|"},
        {"ledger content keeps tabs", HEADER + "1\t1\ta\tb\n", 7, "1,1,1,a\tb|"},
        {"ledger bad row on third line", HEADER + "1\t1\ta\n2\t2\tb\nx\t3\tc\n4\t4\td\n", 7,
         "1,1,1,a|2,2,1,b|"},
        {"ledger row zero", HEADER + "1\t1\ta\n0\t2\tb\n", 7, "1,1,1,a|"},
        {"ledger negative column", HEADER + "1\t-2\tb\n", 7, ""},
        {"ledger line without content tab", HEADER + "1\t1\n2\t2\tb\n", 7, ""},
        {"ledger fields stay in their line", HEADER + "1\n\t2\tb\n", 7, ""},
        {"ledger row overflows int", HEADER + "99999999999999999999\t1\tx\n", 7, ""},
        {"ledger far corner", HEADER + "1000000000\t1000000000\tfar\n", 7,
         "1000000000,1000000000,1,far|"},
        // A cell beyond the sheet's limit cannot be held: the text is shown as TSV instead,
        // exactly as it was before the ledger reading.
        {"ledger beyond limit read as tsv", HEADER + "1\t1\ta\n1000000001\t1\tx\n", 1,
         "1,1,1,ledger|1,2,F,==!\"$TBX|1,3,1,TSV|2,1,2,1|2,2,2,1|2,3,1,a|3,1,2,1000000001|"
         "3,2,2,1|3,3,1,x|"},
        {"short header is tsv", HEADER.substr(0, 19), 1, "1,1,1,ledger|1,2,F,==!\"$TBX|1,3,1,TSV|"},
    };
    for (const ParseCase &c : cases) {
        int type = 0;
        SheetPtr sheet = parse(c.text, nullptr, &type);
        ASSERT_NE(sheet, nullptr) << c.name;
        EXPECT_EQ(type, c.type) << c.name;
        EXPECT_EQ(dump(sheet.get()), c.cells) << c.name;
    }
}

// Fields end only at tab, CR, LF and zero, wherever they fall among the bytes around them
// (other control bytes, multi-byte characters, long and short fields): random texts split
// by a plain byte loop give the same cells.
TEST(SheetFileTest, ParseTsvSplitsLikeAPlainByteLoop) {
    // The long unit makes fields that run past the 64-byte blocks the reader scans in.
    const std::string long_unit(70, 'y');
    // These are C strings, so none can hold a zero byte, and the loop below needs to know only
    // tab, CR and LF.
    const char *const units[] = {"a",  "\xc3\xa9", "\x01", "\x0b", "\x0c",      "\x7f",
                                 "\t", "\n",       "\r",   "\r\n", "word1234x", long_unit.c_str()};
    // A fixed seed makes a failing round come back on the next run with the same C library.
    std::srand(7);
    for (int round = 0; round < 3000; round++) {
        std::string text;
        int n = std::rand() % 40;
        for (int i = 0; i < n; i++) {
            text += units[static_cast<size_t>(std::rand()) % (sizeof units / sizeof units[0])];
        }
        std::string expected;
        int row = 1;
        int col = 1;
        std::string field;
        // Runs one step past the end with a made-up line feed, which flushes a last field that has
        // no ender. If the text already ended a line, the field is empty and nothing is added.
        for (size_t i = 0; i <= text.size(); i++) {
            char c = i < text.size() ? text[i] : '\n';
            if (c != '\t' && c != '\n' && c != '\r') {
                field += c;
                continue;
            }
            // Empty fields move the position but make no cell.
            if (!field.empty()) {
                expected += std::to_string(row) + "," + std::to_string(col) + "," + field + "|";
            }
            field.clear();
            if (c == '\t') {
                col++;
            } else {
                // CR LF counts as one line end. The pair also arises when a lone CR unit happens
                // to be followed by a line feed unit.
                if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') {
                    i++;
                }
                row++;
                col = 1;
            }
        }
        SheetPtr sheet = parse(text);
        ASSERT_NE(sheet, nullptr);
        std::string got;
        sheet_scan(
            sheet.get(), 0, 0, 0, 0,
            [](Sheet *, Cell *cell, int r, int c, void *ud) {
                *static_cast<std::string *>(ud) +=
                    std::to_string(r) + "," + std::to_string(c) + "," + TextOf(cell).get() + "|";
                return 0;
            },
            &got);
        ASSERT_EQ(got, expected) << "round " << round;
    }
}

TEST(SheetFileTest, TsvRowsHandLongRowsOnInPartsAndStopWhenAsked) {
    // 2,500 fields in row 1 (every third one empty), one in row 3.
    std::string text;
    // Each filled field holds its own column number, which lets the visitor check text against
    // position. Column 2500 is followed by two line feeds, leaving row 2 empty and putting the
    // last field in row 3.
    for (int c = 1; c <= 2500; c++) {
        text += (c % 3 == 0 ? "" : std::to_string(c)) + (c < 2500 ? "\t" : "\n\n");
    }
    text += "last";
    struct Seen {
        std::vector<std::pair<int64_t, int64_t>> cells; // (row, col) in order
        std::string bad;
        int calls = 0;
        int stop_at = 0;
    } seen;
    auto visit = [](int64_t row, const SheetTextField *fields, size_t count, void *ud) {
        auto *s = static_cast<Seen *>(ud);
        s->calls++;
        for (size_t i = 0; i < count; i++) {
            // The field is a pointer and a length, so the string is built from both rather than up
            // to a terminator.
            std::string t(fields[i].text, fields[i].length);
            if (t != (row == 1 ? std::to_string(fields[i].col) : "last")) {
                s->bad += t + "|";
            }
            s->cells.emplace_back(row, fields[i].col);
        }
        // Calls count from 1, so a stop_at of 0 never matches and the split runs to its end.
        return s->calls == s->stop_at ? 7 : 0;
    };
    ASSERT_EQ(sheet_tsv_rows(text.data(), text.size(), visit, &seen), 0);
    EXPECT_EQ(seen.bad, "");
    // Multiples of 3 up to 2500 number 833, and those empty fields are not handed over: 1,667
    // remain in row 1, plus one in row 3.
    ASSERT_EQ(seen.cells.size(), 2500u - 833u + 1u);
    EXPECT_GT(seen.calls, 2); // the long row came in parts
    // Sorted (row, column) pairs show that the parts arrive in order.
    EXPECT_TRUE(std::is_sorted(seen.cells.begin(), seen.cells.end()));
    EXPECT_EQ(seen.cells.back(), std::make_pair(int64_t{3}, int64_t{1}));
    Seen stopped;
    stopped.stop_at = 1;
    // The visitor's nonzero result comes back unchanged, and no further call follows it.
    EXPECT_EQ(sheet_tsv_rows(text.data(), text.size(), visit, &stopped), 7);
    EXPECT_EQ(stopped.calls, 1);
}

TEST(SheetFileTest, TsvFieldCountIsTheCellsTheRowsHold) {
    // The split itself is the oracle. Random texts of enders and content bytes, short and
    // long against the counter's 64-byte blocks, and one where every other byte starts a
    // field across many blocks.
    auto fields_of = [](const std::string &text) {
        size_t count = 0;
        // Adds up over calls, since a long row may arrive in several parts.
        auto visit = [](int64_t, const SheetTextField *, size_t n, void *ud) {
            *static_cast<size_t *>(ud) += n;
            return 0;
        };
        sheet_tsv_rows(text.data(), text.size(), visit, &count);
        return count;
    };
    std::vector<std::string> texts = {
        "", "a", "\t", "a\tb", "\t\ta\r\n\r\nb\n", std::string("x\0y\0\0z", 6)};
    // The output of mt19937 for a given seed is fixed by the C++ standard, so the texts are the
    // same on each platform.
    std::mt19937 random(7);
    const char bytes[] = {'a', 'b', '\t', '\n', '\r', '\0', ' ', '\xc3'};
    // Lengths on both sides of 16, 32 and 4096 leave tails of different sizes behind the full
    // blocks.
    for (size_t length : {15u, 16u, 17u, 31u, 33u, 4079u, 4097u, 9000u}) {
        std::string text;
        for (size_t i = 0; i < length; i++) {
            text += bytes[random() % sizeof bytes];
        }
        texts.push_back(text);
    }
    std::string alternate;
    for (int i = 0; i < 6000; i++) {
        alternate += "a\t";
    }
    texts.push_back(alternate);
    for (const std::string &text : texts) {
        EXPECT_EQ(sheet_tsv_count_fields(text.data(), text.size()), fields_of(text))
            << text.size() << " bytes";
    }
    // A fixed number guards against both functions being wrong in the same way. The empty field
    // after the last tab is not counted.
    EXPECT_EQ(sheet_tsv_count_fields(alternate.data(), alternate.size()), 6000u);
}

TEST(SheetFileTest, LoadingInPartsGivesWhatTheWholeTextGives) {
    // Units that straddle part ends in every way: line ends of one and two bytes, zero
    // bytes, fields longer than a part, UTF-8 and (in some texts) a Latin-1 byte, formulas.
    static const char *const units[] = {"a",    "12.5",    "\xc3\xa9", "\t", "\n",      "\r",
                                        "\r\n", "=r[-1]c", "'7",       "x",  "1/2/2004"};
    const std::string long_field(150, 'w');
    const std::string path = temp_path("parts.tsv");
    std::srand(11);
    for (int round = 0; round < 60; round++) {
        // Rounds 3, 10, 17 and so on begin with the ledger header, so the ledger reader gets
        // random lines too.
        std::string text = round % 7 == 3 ? HEADER : "";
        int n = 50 + std::rand() % 400;
        for (int i = 0; i < n; i++) {
            // 0 to 10 pick a unit, 11 the long field, and both 12 and 13 a zero byte. Adding a
            // unit means moving these bounds.
            int u = std::rand() % 14;
            text += u < 11 ? std::string(units[u]) : u == 11 ? long_field : std::string(1, '\0');
        }
        // Some rounds are both cases at once: 24 leaves 3 when divided by 7 and 4 when divided by
        // 5, so it has the ledger header and the Latin-1 ending.
        if (round % 5 == 4) {
            text += "caf\xe9"; // not UTF-8: the whole text is read as Latin-1
        }
        FILE *f = std::fopen(path.c_str(), "wb");
        ASSERT_NE(f, nullptr);
        std::fwrite(text.data(), 1, text.size(), f);
        std::fclose(f);
        SheetLoadOptions whole;
        whole.charset = "ISO-8859-1";
        whole.part_size = 0;
        SheetLoadResult want_result;
        SheetPtr want(sheet_load_checked(path.c_str(), whole, &want_result));
        ASSERT_NE(want, nullptr);
        // Parts of one byte cut between the two bytes of each CR LF and of each \xc3\xa9. The
        // 150-byte field outgrows even the 64-byte parts.
        for (size_t part : {size_t{1}, size_t{7}, size_t{64}}) {
            SCOPED_TRACE("round " + std::to_string(round) + ", parts of " + std::to_string(part));
            // Copied from the whole-text options so that the part size is the only difference
            // between the two loads.
            SheetLoadOptions parts = whole;
            parts.part_size = part;
            SheetLoadResult got_result;
            SheetPtr got(sheet_load_checked(path.c_str(), parts, &got_result));
            ASSERT_NE(got, nullptr);
            EXPECT_EQ(dump(got.get()), dump(want.get()));
            EXPECT_EQ(got_result.type, want_result.type);
            EXPECT_EQ(got_result.settled, want_result.settled);
            EXPECT_EQ(got_result.file.length, want_result.file.length);
        }
    }
    // A failed ASSERT returns before this, leaving the text of that round on disk.
    std::remove(path.c_str());
}

TEST(SheetFileTest, ParseNeverReadsPastLength) {
    std::string text = "abc\tdef\nxyz";
    // Five bytes are "abc", the tab and "d". A reader going by the line end instead of the length
    // would give def as the second field.
    std::vector<char> buffer(text.begin(), text.begin() + 5);
    SheetPtr sheet(sheet_parse(buffer.data(), buffer.size(), nullptr, nullptr));
    ASSERT_NE(sheet, nullptr);
    EXPECT_EQ(dump(sheet.get()), "1,1,1,abc|1,2,1,d|");
}

TEST(SheetFileTest, HugeLedgerRowsCostNoMemoryForTheGap) {
    std::string text = HEADER;
    for (int i = 0; i < 50; i++) {
        // Rows climb by 17 from 999999000 and columns fall from 999999999, so all 50 cells lie far
        // out but within the limit.
        text += std::to_string(999999000 + i * 17) + "\t" + std::to_string(999999999 - i) + "\tv\n";
    }
    text += "1000000001\t1000000001\tbeyond\n";
    text += "4294967297\t1\twraps\n";
    // uordblks is the number of heap bytes in use according to glibc. It is read after the text is
    // built, so the text itself does not count.
    long long before = static_cast<long long>(mallinfo2().uordblks);
    int type = 0;
    // Cut before the first line beyond the limit, leaving the 50 valid ones.
    SheetPtr ledger = parse(text.substr(0, text.find("1000000001")), nullptr, &type);
    ASSERT_NE(ledger, nullptr);
    EXPECT_EQ(type, FILE_TYPE_LEDGER);
    int last_row = 0;
    int last_col = 0;
    sheet_extent(ledger.get(), &last_row, &last_col);
    EXPECT_EQ(last_row, 999999000 + 49 * 17);
    EXPECT_EQ(last_col, 999999999);
    // Less than 1 MiB for cells near row and column one billion: memory has to follow the number
    // of cells, not the extent.
    EXPECT_LT(static_cast<long long>(mallinfo2().uordblks) - before, 1LL << 20);

    SheetPtr fallback = parse(text, nullptr, &type);
    ASSERT_NE(fallback, nullptr);
    EXPECT_EQ(type, FILE_TYPE_TSV_CONTENT);
    // As TSV the header is row 1 and the 50 valid lines are rows 2 to 51, so the first line beyond
    // the limit is row 52 with its text in column 3.
    Cell *beyond = sheet_get_cell(fallback.get(), 52, 3);
    ASSERT_NE(beyond, nullptr);
    EXPECT_STREQ(TextOf(beyond), "beyond");

    // An overflowing row number ends the ledger reading like any malformed line.
    SheetPtr wraps = parse(HEADER + "4294967297\t1\twraps\n", nullptr, &type);
    ASSERT_NE(wraps, nullptr);
    EXPECT_EQ(type, FILE_TYPE_LEDGER);
    // 4294967297 is 2^32 + 1. Cut to 32 bits it would be 1, and the cell would wrongly show up in
    // row 1.
    EXPECT_EQ(dump(wraps.get()), "");
}

TEST(SheetFileTest, CharacterSetConversion) {
    const std::string path = std::string(TABRIX_TEST_DATA) + "/latin1.tsv";
    // Each accented Latin-1 byte becomes two UTF-8 bytes, such as e9 to c3 a9. When editing, mind
    // that a hex escape swallows any hex digits that follow it.
    const std::string converted =
        "1,1,1,caf\xc3\xa9|1,2,1,na\xc3\xafve|2,1,1,\xc3\x85ngstr\xc3\xb6m|2,2,1,\xc2\xbd|";
    int type = 0;
    SheetPtr sheet(sheet_load(path.c_str(), "ISO-8859-1", &type));
    ASSERT_NE(sheet, nullptr);
    EXPECT_EQ(type, FILE_TYPE_TSV_CONTENT);
    EXPECT_EQ(dump(sheet.get()), converted);

    // Without a character set the bytes are taken as they are.
    SheetPtr raw(sheet_load(path.c_str(), nullptr, nullptr));
    ASSERT_NE(raw, nullptr);
    EXPECT_STREQ(TextOf(sheet_get_cell(raw.get(), 1, 1)), "caf\xe9");

    // Valid UTF-8 is never converted, and a converter that cannot be opened fails the read.
    SheetPtr utf8 = parse("caf\xc3\xa9\n", "ISO-8859-1");
    ASSERT_NE(utf8, nullptr);
    EXPECT_EQ(dump(utf8.get()), "1,1,1,caf\xc3\xa9|");
    // The lone e9 is not valid UTF-8, so here the converter is really needed and its failure
    // shows.
    EXPECT_EQ(parse("caf\xe9\n", "NO-SUCH-CHARSET"), nullptr);

    // A ledger text in the same character set is converted before its header is checked.
    SheetPtr ledger = parse(HEADER + "2\t2\t\xe9t\xe9\n", "ISO-8859-1", &type);
    ASSERT_NE(ledger, nullptr);
    EXPECT_EQ(type, FILE_TYPE_LEDGER);
    EXPECT_EQ(dump(ledger.get()), "2,2,1,\xc3\xa9t\xc3\xa9|");
}

} // namespace

namespace {

// Every cell's type and value.
std::vector<std::pair<int, double>> snapshot(Sheet *sheet) {
    // Holds no positions: two snapshots are comparable because both scans visit the same cells in
    // the same order.
    std::vector<std::pair<int, double>> out;
    sheet_scan(
        sheet, 0, 0, 0, 0,
        [](Sheet *, Cell *cell, int, int, void *ud) {
            static_cast<std::vector<std::pair<int, double>> *>(ud)->emplace_back(cell->type,
                                                                                 cell->value);
            return 0;
        },
        &out);
    return out;
}

} // namespace

// A loaded sheet called settled must keep every value and type through recalculation;
// the other texts here do change, or cannot be vouched for.
TEST(SheetFileTest, SettledLoadsNeedNoRecalculation) {
    // In the first text each formula reads only cells before it: r1c2 is 1, r2c2 is 1 + 2 = 3 and
    // the sum in r3c2 is 4, so a single pass in reading order already gives the final values.
    const struct {
        std::string text;
        int settled;
    } cases[] = {
        {"1\t=rc[-1]\n2\t=r[-1]c+rc[-1]\n\t=sum(r1c2:r2c2)\n", 1},
        {"plain\t3\n", 1},
        {"=r2c1\n5\n", 0},  // reads a later cell
        {"=r1c2\t=5\n", 0}, // same row, later column
        {"=rand()\n", 0},
        {"=1/0\n", 0},
        {HEADER + "1\t1\t4\n1\t2\t=r1c1\n", 1},
        {HEADER + "2\t1\t=r1c1\n1\t1\t4\n", 0},          // ledger out of order
        {HEADER + "1\t1\t4\n1\t2\t=r1c1\n1\t1\t9\n", 0}, // a read cell changes
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.text);
        const std::string path = temp_path("settled");
        std::ofstream(path, std::ios::binary) << c.text;
        int settled = -1;
        SheetPtr sheet(sheet_load_settled(path.c_str(), nullptr, nullptr, &settled));
        ASSERT_NE(sheet, nullptr);
        EXPECT_EQ(settled, c.settled);
        // Only a claim of 1 is put to the test by recalculating. A 0 promises nothing, so values
        // may change or stay.
        if (settled == 1) {
            const auto before = snapshot(sheet.get());
            sheet_recalc(sheet.get(), nullptr, 0);
            sheet_recalc(sheet.get(), nullptr, 1);
            EXPECT_EQ(snapshot(sheet.get()), before);
        }
    }
    int settled = -1;
    EXPECT_EQ(sheet_load_settled(temp_path("missing").c_str(), nullptr, nullptr, &settled),
              nullptr);
    // A failed load also writes the output, replacing the -1 with 0.
    EXPECT_EQ(settled, 0);
}

// Written values read as "%.14g" would print them, whole numbers included.
TEST(SheetFileTest, ValuesWrittenAsFourteenDigits) {
    // The two long whole numbers straddle the limit of 14 digits: 99999999999999 prints in full,
    // while 100000000000000 has 15 digits and prints as 1e+14.
    const char *formulas[] = {"=-0",
                              "=0-0",
                              "=99999999999999",
                              "=100000000000000",
                              "=-99999999999999",
                              "=-12345",
                              "=2.5",
                              "=1/3",
                              "=2^53",
                              "=-2^62"};
    SheetPtr sheet(sheet_new());
    std::string expected;
    int row = 1;
    for (const char *f : formulas) {
        Cell *cell = sheet_set_cell(sheet.get(), row++, 1, f);
        ASSERT_NE(cell, nullptr);
        char number[64];
        std::snprintf(number, sizeof number, "%.14g\n", cell->value);
        // One cell per row from row 1 on, without gaps, makes each line of the file one number and
        // its line feed.
        expected += number;
    }
    const std::string path = temp_path("values14");
    ASSERT_EQ(sheet_save(sheet.get(), path.c_str(), FILE_TYPE_TSV_VALUE), 0);
    EXPECT_EQ(read_raw(path), expected);
}

// The in-memory texts are byte for byte what the file writer writes, past the size of its
// buffer and for every type.
TEST(SheetFileTest, MemoryTextsMatchFiles) {
    SheetPtr sheet(sheet_new());
    // The step is 2 after rows like 1 and 4 and 1 after rows like 3 and 6, so rows 2, 5, 8 and so
    // on stay empty and the writers meet gaps.
    for (int r = 1; r <= 3000; r += 1 + r % 3) {
        ASSERT_NE(sheet_set_cell(sheet.get(), r, 1, "12.5"), nullptr);
        // The column moves between 2 and 6 for gaps of varying width, and the quotes and comma
        // exercise the CSV quoting.
        ASSERT_NE(sheet_set_cell(sheet.get(), r, 2 + r % 5, "say \"hi\", then"), nullptr);
        ASSERT_NE(sheet_set_cell(sheet.get(), r, 9, "=r[-1]c+rc1/3"), nullptr);
    }
    for (int type = 1; type <= 10; type++) {
        SCOPED_TRACE(type);
        const std::string path = temp_path("memory_text");
        ASSERT_EQ(sheet_save(sheet.get(), path.c_str(), type), 0);
        size_t length = 0;
        char *text = sheet_save_memory(sheet.get(), type, &length);
        ASSERT_NE(text, nullptr);
        const std::string file = read_raw(path);
        // Makes sure that the sheet stays big enough, over 65,536 bytes, to take the writer past
        // its buffer.
        if (type == FILE_TYPE_TSV_CONTENT) {
            EXPECT_GT(file.size(), 1u << 16);
        }
        // Built with the length because gzip data can contain zero bytes. The equality holds for
        // the gzip types too, so their compressed streams must not vary between two saves.
        EXPECT_EQ(std::string(text, length), file);
        std::free(text);
    }
    size_t length = 0;
    // The text variant refuses a gzip type that sheet_save_memory accepted in the loop above.
    EXPECT_EQ(sheet_save_text(sheet.get(), FILE_TYPE_TSV_GZ_CONTENT, &length), nullptr);
    // 11 is the first type after the single-sheet layouts.
    EXPECT_EQ(sheet_save_memory(sheet.get(), 11, &length), nullptr);
}

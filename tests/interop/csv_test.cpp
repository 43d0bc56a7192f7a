// The CSV reader and writer: Python's csv module is the oracle of how text splits into
// fields (random tables in every dialect, malformed text, and Tabrix's own output read back
// by csv.reader); small fixtures pin the typing of fields, the separator detection, the
// character sets and the texts the writer chooses.
#include "engine/cell.h"
#include "engine/cell_text_of.h"
#include "engine/sheet.h"
#include "interop/csv.h"
#include "kit/date_util.h"
#include "kit/scratch.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <random>
#include <sstream>
#include <string>
#include <vector>

namespace {

using Records = std::vector<std::vector<std::string>>;

// One file the oracle wrote or read, with csv.reader's records of it.
struct OracleFile {
    std::string path;
    char separator = ',';
    std::string encoding;
    Records records;
};

std::string unhex(const std::string &hex) {
    std::string out;
    for (size_t i = 0; i + 1 < hex.size(); i += 2) {
        out += static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16));
    }
    return out;
}

// Runs csv_oracle.py with args and parses what it prints.
std::vector<OracleFile> oracle(const std::string &args) {
    std::string output;
    int status = scratch::run(
        "/usr/bin/python3 " TABRIX_SOURCE_DIR "/tests/interop/csv_oracle.py " + args, &output);
    EXPECT_EQ(status, 0) << args;
    std::vector<OracleFile> files;
    std::istringstream lines(output);
    std::string line;
    while (std::getline(lines, line)) {
        if (line.compare(0, 5, "FILE ") == 0) {
            std::istringstream words(line.substr(5));
            OracleFile f;
            int code = 0;
            words >> f.path >> code >> f.encoding;
            f.separator = static_cast<char>(code);
            files.push_back(f);
            continue;
        }
        EXPECT_FALSE(files.empty() || line.empty() || line[0] != 'R') << line;
        if (files.empty() || line.empty()) {
            continue;
        }
        std::vector<std::string> fields;
        size_t at = 1;
        while (at < line.size()) { // line[at] is the space before a field
            size_t next = line.find(' ', at + 1);
            size_t end = next == std::string::npos ? line.size() : next;
            fields.push_back(unhex(line.substr(at + 1, end - at - 1)));
            at = end;
        }
        files.back().records.push_back(fields);
    }
    return files;
}

// The cell a field becomes: typed text, except that "=" and an apostrophe lead a text.
struct Want {
    int type;
    double value;
    std::string text;
};

Want typed(const std::string &field) {
    if (field[0] == '=' || field[0] == '\'') {
        return {CELL_TYPE_TEXT, 0, field};
    }
    SheetPtr scratch_sheet(sheet_new());
    const Cell *c = sheet_set_cell(scratch_sheet.get(), 1, 1, field.c_str());
    return {c->type, c->value, TextOf(c).get()};
}

int count_cells(Sheet *sheet) {
    int n = 0;
    sheet_scan(
        sheet, 0, 0, 0, 0,
        [](Sheet *, Cell *, int, int, void *count) {
            ++*static_cast<int *>(count);
            return 0;
        },
        &n);
    return n;
}

// Every non-empty field of records is the typed cell at its place, and nothing else is there.
void expect_sheet_holds(Sheet *sheet, const Records &records, const std::string &what) {
    ASSERT_NE(sheet, nullptr) << what;
    int fields = 0;
    for (size_t r = 0; r < records.size(); r++) {
        for (size_t c = 0; c < records[r].size(); c++) {
            const std::string &field = records[r][c];
            if (field.empty()) {
                continue;
            }
            fields++;
            const Cell *cell =
                sheet_get_cell(sheet, static_cast<int>(r + 1), static_cast<int>(c + 1));
            ASSERT_NE(cell, nullptr) << what << " r" << r + 1 << "c" << c + 1;
            Want want = typed(field);
            EXPECT_EQ(TextOf(cell).get(), want.text) << what << " r" << r + 1 << "c" << c + 1;
            EXPECT_EQ(cell->type, want.type) << what << " r" << r + 1 << "c" << c + 1;
            EXPECT_EQ(cell->value, want.value) << what << " r" << r + 1 << "c" << c + 1;
        }
    }
    EXPECT_EQ(count_cells(sheet), fields) << what;
}

TEST(CsvOracle, RandomTablesInEveryDialectReadCellByCell) {
    std::string dir = scratch::make_dir();
    // 72 tables: every separator, encoding (UTF-8, with BOM, ISO-8859-1), quoting (as
    // needed, always) and line end (CRLF, LF, CR).
    std::vector<OracleFile> files = oracle("table 72 " + dir);
    ASSERT_EQ(files.size(), 72u);
    int detected = 0;
    for (const OracleFile &f : files) {
        CsvReadOptions given;
        given.separator = f.separator;
        SheetPtr sheet(csv_load(f.path.c_str(), given, nullptr));
        expect_sheet_holds(sheet.get(), f.records, f.path + " " + f.encoding);
        // A table that reads back with one width everywhere is what the detection looks
        // for. (Python quotes a lone CR or LF only when it is part of its line end, so some
        // tables read back ragged.)
        bool even = true;
        for (const auto &record : f.records) {
            even = even && record.size() == f.records[0].size();
        }
        std::string bytes = scratch::read_all(f.path);
        if (even) {
            detected++;
            EXPECT_EQ(csv_detect_separator(bytes.data(), bytes.size(), false), f.separator)
                << f.path;
        }
    }
    EXPECT_GT(detected, 36);
}

TEST(CsvOracle, MalformedTextReadsAsPythonReadsIt) {
    std::string dir = scratch::make_dir();
    std::vector<OracleFile> files = oracle("soup 400 " + dir);
    ASSERT_EQ(files.size(), 400u);
    for (const OracleFile &f : files) {
        CsvReadOptions given;
        given.separator = f.separator;
        SheetPtr sheet(csv_load(f.path.c_str(), given, nullptr));
        expect_sheet_holds(sheet.get(), f.records, f.path);
    }
}

// A random sheet of texts with every awkward byte, numbers across the whole range, dates,
// times, formulas (values and errors), gaps of empty rows and columns, and the exact field
// each cell must come back as.
struct WrittenSheet {
    SheetPtr sheet{sheet_new()};
    std::vector<std::vector<std::string>> fields; // by row and column from 1, "" for none
};

std::string iso(int y, int mo, int d) {
    char text[32];
    std::snprintf(text, sizeof text, "%04d-%02d-%02d", y, mo, d);
    return text;
}

WrittenSheet random_sheet(unsigned seed) {
    std::mt19937 rng(seed);
    auto pick = [&](int n) { return static_cast<int>(rng() % static_cast<unsigned>(n)); };
    static const char *const pieces[] = {"a",
                                         "Zed",
                                         ",",
                                         "\"",
                                         "\"\"",
                                         "\n",
                                         "\r\n",
                                         "\r",
                                         " ",
                                         "\t",
                                         ";",
                                         "\xc3\xa9t\xc3\xa9",
                                         "\xe2\x82\xac",
                                         "'",
                                         "=",
                                         "x1"};
    WrittenSheet w;
    int rows = 1 + pick(12);
    int cols = 1 + pick(6);
    w.fields.assign(static_cast<size_t>(rows + 1),
                    std::vector<std::string>(static_cast<size_t>(cols + 1)));
    for (int r = 1; r <= rows; r++) {
        if (pick(6) == 0) {
            continue; // an empty row
        }
        for (int c = 1; c <= cols; c++) {
            Sheet *s = w.sheet.get();
            std::string &field = w.fields[static_cast<size_t>(r)][static_cast<size_t>(c)];
            switch (pick(8)) {
            case 0:
                break; // an empty cell
            case 1: {
                std::string text = pick(2) ? "q" : "";
                for (int n = pick(6); n > 0; n--) {
                    text += pieces[pick(sizeof pieces / sizeof *pieces)];
                }
                if (text.empty() || std::strchr("0123456789+-. =", text[0]) != nullptr) {
                    text = "t" + text; // stays a text when typed
                }
                sheet_set_cell_text(s, r, c, text.c_str());
                field = text;
                break;
            }
            case 2:
            case 3: {
                // Doubles of every magnitude, from their bits.
                double v = 0;
                do {
                    const uint64_t high = rng();
                    uint64_t bits = (high << 32) | rng();
                    std::memcpy(&v, &bits, sizeof v);
                } while (!std::isnormal(v)); // subnormals do not read as numbers
                char text[40];
                std::snprintf(text, sizeof text, "%.17g", v);
                sheet_set_cell(s, r, c, text);
                field = "number";
                break;
            }
            case 4: {
                // From year 32: "0031-01-02" would read as a day-month-year date.
                int y = 32 + pick(9967);
                int mo = 1 + pick(12);
                int d = 1 + pick(28);
                int h = pick(24);
                int mi = pick(60);
                int se = pick(60);
                char text[64];
                std::snprintf(text, sizeof text, "%d-%d-%d %d:%d:%d", y, mo, d, h, mi, se);
                char want[64];
                std::snprintf(want, sizeof want, "%s %02d:%02d:%02d", iso(y, mo, d).c_str(), h, mi,
                              se);
                if (pick(3) == 0) {
                    std::snprintf(text, sizeof text, "%d/%d/%d", d, mo, y);
                    std::snprintf(want, sizeof want, "%s", iso(y, mo, d).c_str());
                } else if (pick(3) == 0) {
                    std::snprintf(text, sizeof text, "%d:%d:%d", h, mi, se);
                    std::snprintf(want, sizeof want, "%02d:%02d:%02d", h, mi, se);
                }
                EXPECT_EQ(sheet_set_cell(s, r, c, text)->type, CELL_TYPE_DATETIME) << text;
                field = want;
                break;
            }
            case 5:
                sheet_set_cell(s, r, c, pick(2) ? "=1/3" : "=2^70*-3");
                field = "number";
                break;
            case 6:
                sheet_set_cell(s, r, c, "=1/0");
                field = "error";
                break;
            default: {
                std::string text = pick(2) ? " spaced" : "trailing ";
                sheet_set_cell_text(s, r, c, text.c_str());
                field = text;
                break;
            }
            }
        }
    }
    return w;
}

TEST(CsvOracle, WrittenCsvReadsBackInPythonAndInTabrix) {
    std::string dir = scratch::make_dir();
    std::vector<WrittenSheet> sheets;
    std::string paths;
    for (unsigned seed = 0; seed < 60; seed++) {
        sheets.push_back(random_sheet(seed));
        std::string path = dir + "/out_" + std::to_string(seed) + ".csv";
        ASSERT_EQ(csv_save(sheets.back().sheet.get(), path.c_str()), 0);
        paths += " " + path;
    }
    std::vector<OracleFile> files = oracle("read" + paths);
    ASSERT_EQ(files.size(), sheets.size());
    for (size_t i = 0; i < sheets.size(); i++) {
        const WrittenSheet &w = sheets[i];
        const Records &records = files[i].records;
        std::string bytes = scratch::read_all(files[i].path);
        EXPECT_NE(bytes.rfind("\xef\xbb\xbf", 0), 0u) << i; // no byte order mark
        // Rows and columns after the last written cell are not there at all.
        ASSERT_LE(records.size() + 1, w.fields.size()) << i;
        for (size_t r = 1; r < w.fields.size(); r++) {
            for (size_t c = 1; c < w.fields[r].size(); c++) {
                const std::string &want = w.fields[r][c];
                bool there = r <= records.size() && c <= records[r - 1].size();
                std::string got = there ? records[r - 1][c - 1] : "";
                std::string where =
                    files[i].path + " r" + std::to_string(r) + "c" + std::to_string(c);
                const Cell *cell =
                    sheet_get_cell(w.sheet.get(), static_cast<int>(r), static_cast<int>(c));
                if (want == "number") {
                    char *end = nullptr;
                    EXPECT_EQ(std::strtod(got.c_str(), &end), cell->value) << where << " " << got;
                    EXPECT_EQ(*end, '\0') << where << " " << got;
                } else if (want == "error") {
                    EXPECT_EQ(got.compare(0, 4, "Err:"), 0) << where << " " << got;
                } else {
                    EXPECT_EQ(got, want) << where;
                }
            }
        }
        // Tabrix reads its own CSV back to the same values, all but the texts that look
        // like numbers (the random texts never do).
        CsvReadOptions comma;
        comma.separator = ','; // a column of texts with tabs would be detected as TSV
        SheetPtr back(csv_load(files[i].path.c_str(), comma, nullptr));
        ASSERT_NE(back, nullptr);
        for (size_t r = 1; r < w.fields.size(); r++) {
            for (size_t c = 1; c < w.fields[r].size(); c++) {
                const Cell *a =
                    sheet_get_cell(w.sheet.get(), static_cast<int>(r), static_cast<int>(c));
                const Cell *b =
                    sheet_get_cell(back.get(), static_cast<int>(r), static_cast<int>(c));
                std::string where =
                    files[i].path + " r" + std::to_string(r) + "c" + std::to_string(c);
                if (a == nullptr || w.fields[r][c] == "error") {
                    continue;
                }
                ASSERT_NE(b, nullptr) << where;
                bool formula = a->type == CELL_TYPE_FORMULA || a->type == CELL_TYPE_FORMULA_LIVE;
                EXPECT_EQ(b->type, formula ? CELL_TYPE_NUMBER : a->type) << where;
                if (a->type == CELL_TYPE_TEXT) {
                    EXPECT_STREQ(TextOf(b), TextOf(a)) << where;
                } else {
                    EXPECT_EQ(b->value, a->value) << where;
                }
            }
        }
    }
}

// --- Fixtures ---

Sheet *parse(std::string text, CsvReadOptions options = CsvReadOptions()) {
    return csv_parse(text.data(), text.size(), options, nullptr);
}

std::string text_at(Sheet *sheet, int row, int col) {
    const Cell *c = sheet_get_cell(sheet, row, col);
    return TextOf(c).or_else("<none>");
}

TEST(CsvRead, FieldsTypedAsTypedTextButFormulasAndApostrophesStayText) {
    SheetPtr s(parse("12.5,2026-12-25,12:30,=1+2,'007, 42 ,x\n"));
    ASSERT_NE(s, nullptr);
    struct Case {
        int col;
        int type;
        const char *text;
    } cases[] = {
        {1, CELL_TYPE_NUMBER, "12.5"},    {2, CELL_TYPE_DATETIME, "2026-12-25"},
        {3, CELL_TYPE_DATETIME, "12:30"}, {4, CELL_TYPE_TEXT, "=1+2"},
        {5, CELL_TYPE_TEXT, "'007"},      {6, CELL_TYPE_NUMBER, " 42 "},
        {7, CELL_TYPE_TEXT, "x"},
    };
    for (const Case &c : cases) {
        const Cell *cell = sheet_get_cell(s.get(), 1, c.col);
        ASSERT_NE(cell, nullptr) << c.col;
        EXPECT_EQ(cell->type, c.type) << c.col;
        EXPECT_STREQ(TextOf(cell), c.text) << c.col;
    }
    EXPECT_EQ(sheet_get_cell(s.get(), 1, 1)->value, 12.5);
}

TEST(CsvRead, ByteOrderMarkLineEndsAndCharacterSets) {
    struct Case {
        std::string text;
        int row;
        int col;
        const char *want;
    } cases[] = {
        {"\xef\xbb\xbf"
         "a,b\n",
         1, 1, "a"},                                  // the mark is skipped
        {"a\r\nb\rc\nd", 4, 1, "d"},                  // CRLF, CR and LF each end a row
        {"a\n\n\nb\n", 4, 1, "b"},                    // blank lines are empty rows
        {"caf\xe9,\"x\xe9\"\n", 1, 1, "caf\xc3\xa9"}, // not UTF-8: ISO-8859-1
        {"caf\xe9,\"x\xe9\"\n", 1, 2, "x\xc3\xa9"},
        {"\"a\r\nb\",c\n", 1, 1, "a\r\nb"},                // line ends kept inside quotes
        {"\"say \"\"hi\"\"\",\"\"\n", 1, 1, "say \"hi\""}, // doubled quotes
        {"\"\",x\n", 1, 1, "<none>"},                      // an empty field stores nothing
        {"\"open,x\nnext", 1, 1, "open,x\nnext"},          // a quote that never closes
        {"ab\"c\"d,e", 1, 1, "ab\"c\"d"},                  // a quote inside a field is kept
        {"\"ab\"cd\"e\",f", 1, 1, "abcd\"e\""},            // text after a closing quote
        // A cell's text ends at a zero byte; the bytes after it still count as ISO-8859-1.
        {std::string("ab\0cd,x\xe9\n", 9), 1, 1, "ab"},
        {std::string("ab\0cd,x\xe9\n", 9), 1, 2, "x\xc3\xa9"},
    };
    for (const Case &c : cases) {
        SheetPtr s(parse(c.text));
        ASSERT_NE(s, nullptr) << c.text;
        EXPECT_EQ(text_at(s.get(), c.row, c.col), c.want) << c.text;
    }
    SheetPtr empty(parse(""));
    ASSERT_NE(empty, nullptr);
    EXPECT_EQ(count_cells(empty.get()), 0);
}

TEST(CsvRead, SeparatorDetectedFromTheFirstRecordsOrGiven) {
    struct Case {
        const char *text;
        bool decimal_comma;
        char want;
    } cases[] = {
        {"a;b;c\n1;2;3\n", false, ';'},
        {"a\tb\n1\t2\n", false, '\t'},
        {"a|b|c\n1|2|3\n", false, '|'},
        {"\"x,y\";z\n\"1,2\";3\n", false, ';'},      // separators inside quotes do not count
        {"name;value\nA;1,5\nB;2,25\n", false, ';'}, // comma splits one line evenly, ";" three
        {"1,5;2,5\n3,5;4,5\n", false, ','},          // an even tie goes to the comma...
        {"1,5;2,5\n3,5;4,5\n", true, ';'},           // ...unless commas are decimal marks
        {"one\ntwo\n", false, ','},                  // nothing splits: comma
        {"", false, ','},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(csv_detect_separator(c.text, std::strlen(c.text), c.decimal_comma), c.want)
            << c.text;
    }
    // Only the first 100 records count: 100 lines split by ";" outweigh 150 split by ",".
    std::string text;
    for (int i = 0; i < 100; i++) {
        text += "a;b\n";
    }
    for (int i = 0; i < 150; i++) {
        text += "a,b\n";
    }
    EXPECT_EQ(csv_detect_separator(text.data(), text.size(), false), ';');

    CsvReadOptions pipe;
    pipe.separator = '|';
    SheetPtr s(parse("a,b|c\n", pipe));
    EXPECT_EQ(text_at(s.get(), 1, 1), "a,b");
    EXPECT_EQ(text_at(s.get(), 1, 2), "c");

    struct Named {
        const char *text;
        int rc;
        char separator;
    } names[] = {{"auto", 0, 0}, {"", 0, 0},     {"tab", 0, '\t'}, {";", 0, ';'},
                 {"\"", 1, 'x'}, {"\n", 1, 'x'}, {";;", 1, 'x'}};
    for (const Named &n : names) {
        char separator = 'x';
        EXPECT_EQ(csv_separator_parse(n.text, &separator), n.rc) << n.text;
        EXPECT_EQ(separator, n.separator) << n.text;
    }
}

TEST(CsvRead, DecimalCommaReadsCommaNumbersOnly) {
    struct Case {
        const char *field;
        int type;
        double value;
    } cases[] = {
        {"1,5", CELL_TYPE_NUMBER, 1.5},
        {"-2,25e3", CELL_TYPE_NUMBER, -2250},
        {" 0,5 ", CELL_TYPE_NUMBER, 0.5},
        {",5", CELL_TYPE_NUMBER, 0.5},
        {"1.234,5", CELL_TYPE_NUMBER, 1234.5}, // full stops between groups of three
        {"12.345.678", CELL_TYPE_NUMBER, 12345678},
        {"1.5", CELL_TYPE_NUMBER, 1.5}, // not grouped: read as typed
        {"1234.567", CELL_TYPE_NUMBER, 1234.567},
        {"7", CELL_TYPE_NUMBER, 7},
        {"1,2,3", CELL_TYPE_TEXT, 0},
        {"a,5", CELL_TYPE_TEXT, 0},
        {"1.23,4", CELL_TYPE_TEXT, 0},
        {"1234.567,8", CELL_TYPE_TEXT, 0},
        {"1,5e", CELL_TYPE_TEXT, 0},
        {",", CELL_TYPE_TEXT, 0},
    };
    CsvReadOptions comma;
    comma.separator = ';';
    comma.decimal_comma = true;
    for (const Case &c : cases) {
        SheetPtr s(parse(std::string(c.field) + ";x\n", comma));
        ASSERT_NE(s, nullptr) << c.field;
        const Cell *cell = sheet_get_cell(s.get(), 1, 1);
        ASSERT_NE(cell, nullptr) << c.field;
        EXPECT_EQ(cell->type, c.type) << c.field;
        EXPECT_EQ(cell->value, c.value) << c.field;
    }
    comma.decimal_comma = false;
    SheetPtr plain(parse("1,5;1.234,5\n", comma));
    EXPECT_EQ(sheet_get_cell(plain.get(), 1, 1)->type, CELL_TYPE_TEXT);
    EXPECT_EQ(sheet_get_cell(plain.get(), 1, 2)->type, CELL_TYPE_TEXT);
}

std::string written(Sheet *sheet) {
    std::string out;
    EXPECT_EQ(csv_write_text(sheet, &out), 0);
    return out;
}

TEST(CsvWrite, NumbersInTheirShortestTextDatesInIso) {
    struct Case {
        const char *typed;
        const char *want;
    } cases[] = {
        {"12.50", "12.5"},
        {"007", "7"},
        {"452.00", "452"},
        {"+5", "5"},
        {"+.5", "0.5"},
        {".50", "0.5"},
        {"5.", "5"},
        {"-0.0", "-0"},
        {"-.0", "-0"},
        {"+0", "0"},
        {"000.00", "0"},
        {"0012.3400", "12.34"},
        {"-0.10", "-0.1"},
        {"1200.0", "1200"},
        {"0.00010", "0.0001"},
        {"0.000010", "1e-05"},
        {"123456789012345.0", "123456789012345"},
        {"1234567890123456.0", "1234567890123456"},
        {"9007199254740993.0", "9007199254740992"}, // 16 digits: the double decides
        {"12345678901234567", "1.2345678901234568e+16"},
        {"1e3", "1000"},
        {"100000", "100000"},
        {"0.1", "0.1"},
        {"=0.1+0.2", "0.30000000000000004"},
        {"0.0001", "0.0001"},
        {"0.00001", "1e-05"},
        {"123456789012345", "123456789012345"},
        {"1e16", "1e+16"},
        {"-1.5e-300", "-1.5e-300"},
        {"=2^70", "1.1805916207174113e+21"},
        {"25/12/2026", "2026-12-25"},
        {"2026-12-25 12:30", "2026-12-25 12:30:00"},
        {"12:30:15", "12:30:15"},
        {"1/1/2000 0:0:1", "2000-01-01 00:00:01"},
        {"=1/0", "\"Err:8,5\""}, // the error text it shows, quoted for its comma
    };
    for (const Case &c : cases) {
        SheetPtr s(sheet_new());
        sheet_set_cell(s.get(), 1, 1, c.typed);
        EXPECT_EQ(written(s.get()), std::string(c.want) + "\n") << c.typed;
    }
}

// A number typed in its shortest form is written as typed, one typed with needless zeros or
// signs from its text; the same number as a formula's value is formatted from the double.
// Both must give the same text.
TEST(CsvWrite, TypedShortestNumbersMatchTheirFormattedValues) {
    std::mt19937 rng(15);
    for (int i = 0; i < 3000; i++) {
        std::string digits = std::to_string(rng() % 1000000000u) + std::to_string(rng() % 1000000u);
        digits = digits.substr(0, 1 + rng() % 17);
        size_t point = rng() % (digits.size() + 3);
        std::string text = digits;
        if (point < digits.size()) {
            text.insert(point, point == 0 ? "0." : ".");
        } else if (point == digits.size() + 1) {
            text = "0.000" + digits;
        }
        // Needless zeros and signs, which the typed text keeps and the writing drops.
        if (rng() % 4 == 0) {
            text = "00" + text;
        }
        if (rng() % 4 == 0 && text.find('.') != std::string::npos) {
            text += "000";
        }
        if (rng() % 2) {
            text = (rng() % 3 == 0 ? "+" : "-") + text;
        }
        SheetPtr typed_sheet(sheet_new());
        SheetPtr formula_sheet(sheet_new());
        ASSERT_EQ(sheet_set_cell(typed_sheet.get(), 1, 1, text.c_str())->type, CELL_TYPE_NUMBER)
            << text;
        // Formulas know no plus sign before a number.
        sheet_set_cell(formula_sheet.get(), 1, 1,
                       ("=" + text.substr(text[0] == '+' ? 1 : 0)).c_str());
        ASSERT_EQ(sheet_get_cell(formula_sheet.get(), 1, 1)->value,
                  sheet_get_cell(typed_sheet.get(), 1, 1)->value)
            << text;
        EXPECT_EQ(written(typed_sheet.get()), written(formula_sheet.get())) << text;
    }
}

TEST(CsvWrite, QuotesOnlyWhereNeededAndKeepsThePlaces) {
    struct Case {
        const char *text;
        const char *want;
    } cases[] = {
        {"plain", "plain"},
        {"=not a formula", "=not a formula"},
        {"'apostrophe", "'apostrophe"},
        {"a,b", "\"a,b\""},
        {"say \"hi\"", "\"say \"\"hi\"\"\""},
        {"two\nlines", "\"two\nlines\""},
        {"cr\rhere", "\"cr\rhere\""},
        {" lead", "\" lead\""},
        {"trail ", "\"trail \""},
        {"in side", "in side"},
        {"tab\tand;semi|pipe", "tab\tand;semi|pipe"},
        {"", "\"\""}, // an empty text alone on its line is not a blank line
        {"\xef\xbb\xbfmark", "\"\xef\xbb\xbfmark\""}, // not a byte order mark
    };
    for (const Case &c : cases) {
        SheetPtr s(sheet_new());
        sheet_set_cell_text(s.get(), 1, 1, c.text);
        EXPECT_EQ(written(s.get()), std::string(c.want) + "\n") << c.text;
    }

    SheetPtr s(sheet_new());
    sheet_set_cell(s.get(), 0, 0, "hidden"); // row 0 and column 0 are never written
    cell_prefs_change(sheet_make_cell(s.get(), 0, 3), [](CellPrefs &p) { p.width = 20; });
    sheet_set_cell(s.get(), 2, 2, "b");
    sheet_set_cell_text(s.get(), 2, 4, "");
    cell_prefs_change(sheet_make_cell(s.get(), 3, 5),
                      [](CellPrefs &p) { p.bold_text = 1; }); // formatting alone writes nothing
    sheet_set_cell(s.get(), 4, 1, "=r2c2+2");
    EXPECT_EQ(written(s.get()), "\n,b,,\n\n2\n");
    SheetPtr empty(sheet_new());
    EXPECT_EQ(written(empty.get()), "");
    EXPECT_EQ(csv_save(nullptr, "/tmp/x.csv"), 1);
    EXPECT_EQ(csv_save(s.get(), "/no/such/dir/x.csv"), 1);
}

// Whatever the size of a piece against the blocks the writer hands on: texts around and far
// past what it copies ahead, quoted or not, runs of short cells and numbers over many block
// ends, and gaps of rows and columns longer than a block. The file gets the string's bytes.
TEST(CsvWrite, PiecesOfEverySizeCrossBlocksWhole) {
    SheetPtr s(sheet_new());
    std::string want;
    int row = 1;
    for (size_t length : {255u, 256u, 257u, 1000u, 70000u, 200000u}) {
        std::string text(length, 'x');
        text[length / 2] = 'y';
        std::string quoted = text;
        quoted[length / 3] = '"';
        sheet_set_cell_text(s.get(), row, 1, text.c_str());
        sheet_set_cell_text(s.get(), row, 2, quoted.c_str());
        quoted.insert(length / 3, "\"");
        want += text + ",\"" + quoted + "\"\n";
        row++;
    }
    for (int i = 0; i < 20000; i++, row++) {
        const std::string number = (i % 3 == 0 ? "-" : "") + std::to_string(i * 7919 % 100000) +
                                   "." + std::to_string(i % 10) + std::to_string(1 + i % 9);
        const std::string word = "w" + std::to_string(i);
        sheet_set_cell(s.get(), row, 1, number.c_str());
        sheet_set_cell(s.get(), row, 2, word.c_str());
        want += number + "," + word + "\n";
    }
    sheet_set_cell(s.get(), row + 100000, 70001, "1.5");
    want += std::string(100000, '\n') + std::string(70000, ',') + "1.5\n";
    EXPECT_TRUE(written(s.get()) == want);
    const std::string path = scratch::make_dir() + "/blocks.csv";
    ASSERT_EQ(csv_save(s.get(), path.c_str()), 0);
    EXPECT_TRUE(scratch::read_all(path) == want);
}

TEST(CsvPath, NamesEndingInCsvInAnyCase) {
    struct Case {
        const char *path;
        int csv;
    } cases[] = {{"a.csv", 1},    {"/d/B.CSV", 1}, {"x.Csv", 1}, {".csv", 1},
                 {"a.csv.gz", 0}, {"acsv", 0},     {"a.tsv", 0}, {"", 0}};
    for (const Case &c : cases) {
        EXPECT_EQ(csv_path_is_csv(c.path), c.csv) << c.path;
    }
    EXPECT_EQ(csv_path_is_csv(nullptr), 0);
}

} // namespace

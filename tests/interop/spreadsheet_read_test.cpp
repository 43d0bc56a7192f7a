// Reading XLSX and ODS archives built here entry by entry, each small enough to show one
// rule: detection by content, dates in both serial systems, number formats, formulas kept or
// turned into values, counted leftovers, and hostile archives.
#include "engine/cell_text_of.h"
#include "interop/spreadsheet_read.h"

#include "engine/book.h"
#include "engine/cell.h"
#include "engine/cell_format.h"
#include "engine/sheet.h"
#include "engine/sheet_file.h"
#include "interop/file_io.h"
#include "interop/serial_date.h"
#include "kit/date_util.h"
#include "kit/scratch.h"
#include "kit/zip.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace {

using Entries = std::vector<std::pair<std::string, std::string>>;

// The start of an ODS content document with the namespaces the tests' tables use (the
// element's further attributes and its end follow).
const std::string ODS_CONTENT_START =
    "<office:document-content "
    "xmlns:office=\"urn:oasis:names:tc:opendocument:xmlns:office:1.0\" "
    "xmlns:table=\"urn:oasis:names:tc:opendocument:xmlns:table:1.0\" "
    "xmlns:text=\"urn:oasis:names:tc:opendocument:xmlns:text:1.0\" "
    "xmlns:style=\"urn:oasis:names:tc:opendocument:xmlns:style:1.0\" ";

// Writes entries as a ZIP archive at path (deflated where that is smaller).
void write_zip(const std::string &path, Entries entries) {
    // The callback below has no captures, so that it can be passed as a plain function; the list
    // and the position in it travel through the user pointer instead.
    struct State {
        Entries *entries;
        size_t next;
    } state{&entries, 0};
    // The assertion returns from this helper alone, so a test goes on after a failed write and
    // then fails on what it reads.
    ASSERT_EQ(zip_write(
                  path.c_str(),
                  [](ZipEntry *e, void *ud) {
                      State &s = *static_cast<State *>(ud);
                      // Checked before the entry is taken, so an empty list ends at once and the
                      // index never passes the end.
                      if (s.next == s.entries->size()) {
                          return ZIP_STOP;
                      }
                      auto &entry = (*s.entries)[s.next++];
                      // The pointers lead into the by-value copy of the entries, which lives until
                      // zip_write has returned. Taking the address of the first character gives
                      // the non-const pointer the entry wants.
                      e->name = &entry.first[0];
                      e->data = &entry.second[0];
                      e->size = entry.second.size();
                      e->compress = 1;
                      return 0;
                  },
                  &state),
              0);
}

// The attributes shared by the root elements of the workbook, sheets, styles and string table. The
// r prefix is needed for the r:id that ties a sheet to its relationship.
const char *const NS = "xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\" "
                       "xmlns:r=\"http://schemas.openxmlformats.org/officeDocument/2006/"
                       "relationships\"";

// An XLSX archive: sheets as (name, sheetData inner XML), with styles.xml and more entries.
Entries xlsx(const std::vector<std::pair<std::string, std::string>> &sheets,
             const std::string &styles = "", const std::string &workbook_pr = "",
             const Entries &more = {}) {
    // The content types, the workbook and its relationships grow side by side in the loop below
    // and get their closing tags only when they are added to the entries.
    std::string types = "<?xml version=\"1.0\"?><Types xmlns=\"http://schemas.openxmlformats.org/"
                        "package/2006/content-types\"><Default Extension=\"rels\" "
                        "ContentType=\"application/vnd.openxmlformats-package.relationships+"
                        "xml\"/><Default Extension=\"xml\" ContentType=\"application/xml\"/>"
                        "<Override PartName=\"/xl/workbook.xml\" ContentType=\"application/"
                        "vnd.openxmlformats-officedocument.spreadsheetml.sheet.main+xml\"/>";
    std::string book =
        std::string("<?xml version=\"1.0\"?><workbook ") + NS + ">" + workbook_pr + "<sheets>";
    std::string rels = "<?xml version=\"1.0\"?><Relationships xmlns=\"http://schemas."
                       "openxmlformats.org/package/2006/relationships\">";
    Entries out;
    // The number n ties the parts together: the workbook names rIdn, the relationship of that id
    // points to sheetn.xml, and the entry has that name. Because parts go by number and not by
    // sheet name, two sheets of one name still get an entry each. Names and XML are pasted in as
    // they are, so callers must pass them already escaped.
    for (size_t i = 0; i < sheets.size(); i++) {
        const std::string n = std::to_string(i + 1);
        types += "<Override PartName=\"/xl/worksheets/sheet" + n +
                 ".xml\" ContentType=\"application/vnd.openxmlformats-officedocument."
                 "spreadsheetml.worksheet+xml\"/>";
        book +=
            "<sheet name=\"" + sheets[i].first + "\" sheetId=\"" + n + "\" r:id=\"rId" + n + "\"/>";
        rels += "<Relationship Id=\"rId" + n +
                "\" Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/"
                "worksheet\" Target=\"worksheets/sheet" +
                n + ".xml\"/>";
        // The text goes straight inside the worksheet element, so a caller can put views, columns
        // or merged ranges around its sheetData.
        out.push_back(
            {"xl/worksheets/sheet" + n + ".xml", std::string("<?xml version=\"1.0\"?><worksheet ") +
                                                     NS + ">" + sheets[i].second + "</worksheet>"});
    }
    // Without styles there is neither a part nor an Override nor a relationship, so a sheet whose
    // cells carry an s attribute should come with styles.
    if (!styles.empty()) {
        types += "<Override PartName=\"/xl/styles.xml\" ContentType=\"application/vnd."
                 "openxmlformats-officedocument.spreadsheetml.styles+xml\"/>";
        // The id rIdS cannot clash with the numbered ids of the sheets, and with_shared_strings
        // uses rIdT for the same reason.
        rels += "<Relationship Id=\"rIdS\" Type=\"http://schemas.openxmlformats.org/"
                "officeDocument/2006/relationships/styles\" Target=\"styles.xml\"/>";
        out.push_back({"xl/styles.xml", std::string("<?xml version=\"1.0\"?><styleSheet ") + NS +
                                            ">" + styles + "</styleSheet>"});
    }
    // Goes to the front of the archive although its text is complete only now, after the sheets
    // and styles have added their Overrides.
    out.insert(out.begin(), {"[Content_Types].xml", types + "</Types>"});
    out.push_back({"_rels/.rels",
                   "<?xml version=\"1.0\"?><Relationships xmlns=\"http://schemas.openxmlformats."
                   "org/package/2006/relationships\"><Relationship Id=\"rId1\" Type=\"http://"
                   "schemas.openxmlformats.org/officeDocument/2006/relationships/"
                   "officeDocument\" Target=\"xl/workbook.xml\"/></Relationships>"});
    out.push_back({"xl/workbook.xml", book + "</sheets></workbook>"});
    out.push_back({"xl/_rels/workbook.xml.rels", rels + "</Relationships>"});
    // The extra entries get no Override and no relationship of their own, so a reader can know of
    // them only by their names in the archive.
    out.insert(out.end(), more.begin(), more.end());
    return out;
}

// entries with a shared string table holding strings, in order.
Entries with_shared_strings(Entries entries, const std::vector<std::string> &strings) {
    // A string's place in the list is the index a cell of type s holds as its value: 0 is the
    // first string.
    std::string table = std::string("<?xml version=\"1.0\"?><sst ") + NS + ">";
    for (const std::string &s : strings) {
        table += "<si><t>" + s + "</t></si>";
    }
    // The table has to be announced in two parts that are already written, so both are patched
    // just before their closing tag. This needs entries made by xlsx: if the closing tag were not
    // found, the insert would throw.
    for (auto &e : entries) {
        if (e.first == "xl/_rels/workbook.xml.rels") {
            e.second.insert(e.second.find("</Relationships>"),
                            "<Relationship Id=\"rIdT\" Type=\"http://schemas.openxmlformats."
                            "org/officeDocument/2006/relationships/sharedStrings\" "
                            "Target=\"sharedStrings.xml\"/>");
        } else if (e.first == "[Content_Types].xml") {
            e.second.insert(e.second.find("</Types>"),
                            "<Override PartName=\"/xl/sharedStrings.xml\" ContentType=\""
                            "application/vnd.openxmlformats-officedocument.spreadsheetml."
                            "sharedStrings+xml\"/>");
        }
    }
    // Added after the loop, since growing the vector while it is walked would invalidate the
    // loop's iterators.
    entries.push_back({"xl/sharedStrings.xml", table + "</sst>"});
    return entries;
}

// Styles whose cell formats 1 ... n use the number format codes given, in order.
std::string styles_with_formats(const std::vector<std::string> &codes) {
    // Cell format 0 is plain General, which is why the count of formats is one more than the count
    // of codes and why code i is reached with s equal to i + 1.
    std::string fmts = "<numFmts count=\"" + std::to_string(codes.size()) + "\">";
    std::string xfs = "<cellXfs count=\"" + std::to_string(codes.size() + 1) +
                      "\"><xf numFmtId=\"0\" fontId=\"0\" fillId=\"0\" borderId=\"0\"/>";
    for (size_t i = 0; i < codes.size(); i++) {
        std::string code;
        // A double quote would end the formatCode attribute, so it is written as an entity.
        // Nothing else is escaped, so the codes must not hold an ampersand or a less-than sign.
        for (char c : codes[i]) {
            code += c == '"' ? std::string("&quot;") : std::string(1, c);
        }
        fmts +=
            "<numFmt numFmtId=\"" + std::to_string(164 + i) + "\" formatCode=\"" + code + "\"/>";
        // Custom number formats take ids from 164 up, as the ids below belong to the built-in
        // ones. The first code gets 164, the second 165, and so on, the same sum as for the numFmt
        // above.
        xfs += "<xf numFmtId=\"" + std::to_string(164 + i) +
               "\" fontId=\"0\" fillId=\"0\" borderId=\"0\" applyNumberFormat=\"1\"/>";
    }
    // The schema fixes this order of the elements. One font, one fill and one border must exist
    // because the cell formats all refer to index 0 of each.
    return fmts +
           "</numFmts><fonts count=\"1\"><font><sz val=\"11\"/></font></fonts>"
           "<fills count=\"1\"><fill><patternFill patternType=\"none\"/></fill></fills>"
           "<borders count=\"1\"><border/></borders>" +
           xfs + "</cellXfs>";
}

// Gives each test a scratch directory and a way to write an archive and read it back. The path and
// the report of the latest read stay in members, so a test must look at the report before it reads
// the next file.
class SpreadsheetReadTest : public ::testing::Test {
protected:
    void SetUp() override { dir = scratch::make_dir(); }

    // Writes entries at name in the scratch directory and reads it back.
    BookPtr read(const std::string &name, const Entries &entries, int type = FILE_TYPE_XLSX,
                 int64_t limit = int64_t{1} << 30) {
        path = dir + "/" + name;
        write_zip(path, entries);
        // The result is null when the file is refused, and report.reason then tells why; the tests
        // print it when a read fails that should not.
        return BookPtr(spreadsheet_read(path.c_str(), type, limit, &report));
    }

    // These two are members so that they can use read, report and the static helpers. Each is run
    // twice by its test, without and with comments that hold rows.
    void large_sheet(bool decoys);
    void large_ods(bool decoys);

    // Gives null where the sheet holds no cell at that place, which the check of the column
    // settings in row 0 relies on.
    static const Cell *at(const Book *book, const char *sheet, int row, int col) {
        return sheet_get_cell(book_get_sheet(book, sheet), row, col);
    }
    // The text a cell displays, as opposed to its content. It is copied into a string before the
    // buffer goes out of scope, and a null cell or a null text gives a fixed word, so that a
    // comparison fails with a readable message.
    static std::string shown(const Cell *cell) {
        CellFormatBuffer buffer;
        const char *text = cell != nullptr ? cell_format_text(cell, nullptr, &buffer) : nullptr;
        return text != nullptr ? text : "(none)";
    }

    std::string dir;
    std::string path;
    SpreadsheetReadReport report;
};

// Midnight of a date; tests add a fraction for the time, so 0.5 more is noon and 0.75 more is
// 18:00.
double day(int d, int m, int y) {
    double v = 0;
    EXPECT_EQ(date_to_day_number(d, m, y, 0, 0, 0, &v), 0);
    return v;
}

TEST(SerialDate, BothSystemsBothWays) {
    // The two systems differ by 1462 for the same date: 31 January 2024 is 45322 in one and 43860
    // in the other. Values below 1 hold no date and pass through unchanged.
    struct Case {
        double serial;
        SerialDateSystem system;
        double day;
    } cases[] = {
        {1, SERIAL_DATE_1900, day(1, 1, 1900)},
        {59, SERIAL_DATE_1900, day(28, 2, 1900)},
        {61, SERIAL_DATE_1900, day(1, 3, 1900)}, // after the phantom 29 February
        {45322, SERIAL_DATE_1900, day(31, 1, 2024)},
        {45322.75, SERIAL_DATE_1900, day(31, 1, 2024) + 0.75},
        {0, SERIAL_DATE_1904, 0}, // below 1: a time of day, in either system
        {0.5, SERIAL_DATE_1900, 0.5},
        {1, SERIAL_DATE_1904, day(2, 1, 1904)},
        {43860, SERIAL_DATE_1904, day(31, 1, 2024)},
    };
    // Each row is checked in both directions, which is why serial 60 is not in the table: it reads
    // as 1 March 1900, and that day is written as 61.
    for (const Case &c : cases) {
        EXPECT_DOUBLE_EQ(serial_date_to_day(c.serial, c.system), c.day) << c.serial;
        EXPECT_DOUBLE_EQ(serial_date_from_day(c.day, c.system), c.serial) << c.serial;
    }
    // the phantom day reads as the day after 28 February
    EXPECT_DOUBLE_EQ(serial_date_to_day(60, SERIAL_DATE_1900), day(1, 3, 1900));
}

TEST_F(SpreadsheetReadTest, DetectedByEntriesNotByName) {
    const Entries book = xlsx({{"S", "<sheetData><row r=\"1\"><c r=\"A1\"><v>7</v></c></row>"
                                     "</sheetData>"}});
    path = dir + "/book.txt";
    write_zip(path, book);
    EXPECT_EQ(spreadsheet_detect(path.c_str()), FILE_TYPE_XLSX);
    IoOpenResult opened;
    // Opened through the general entry point with default options, so the .txt name must not lead
    // it to a text reader; the type it settled on comes back in the result.
    BookPtr b(io_open(path.c_str(), IoOpenOptions(), &opened));
    ASSERT_NE(b, nullptr) << opened.reason;
    EXPECT_EQ(opened.type, FILE_TYPE_XLSX);
    EXPECT_EQ(at(b.get(), "S", 1, 1)->value, 7);

    // An ODS archive under an XLSX name: the mimetype entry decides, not the ending.
    const std::string ods = dir + "/sheet.xlsx";
    write_zip(ods, {{"mimetype", "application/vnd.oasis.opendocument.spreadsheet"},
                    {"content.xml", "<office:document-content/>"}});
    EXPECT_EQ(spreadsheet_detect(ods.c_str()), FILE_TYPE_ODS);

    // The mimetype of a text document is close to that of a spreadsheet but must give 0, which
    // stands for neither type.
    const std::string other = dir + "/other.ods";
    write_zip(other, {{"mimetype", "application/vnd.oasis.opendocument.text"}});
    EXPECT_EQ(spreadsheet_detect(other.c_str()), 0);
    // The content types entry alone is not enough, since other office files have one too; this
    // archive holds no workbook.
    const std::string half = dir + "/half.xlsx";
    write_zip(half, {{"[Content_Types].xml", "<Types/>"}, {"word/document.xml", "<w/>"}});
    EXPECT_EQ(spreadsheet_detect(half.c_str()), 0);
    // Not an archive at all, just tab-separated text under an XLSX name.
    const std::string text = dir + "/plain.xlsx";
    scratch::write_new(text, "1\t2\n");
    EXPECT_EQ(spreadsheet_detect(text.c_str()), 0);
}

TEST_F(SpreadsheetReadTest, CellsDatesAndNumberFormats) {
    const std::vector<std::string> codes = {"#,##0.00",
                                            "0.0%",
                                            "0.00E+00",
                                            "yyyy-mm-dd hh:mm",
                                            "[$-409]d mmm yyyy;@",
                                            "\"$\"#,##0",
                                            "@",
                                            "h:mm:ss AM/PM",
                                            "0.000",
                                            "dd/mm/yy"};
    std::string row1;
    // The codes, these values and the expected texts below are parallel lists: entry i sits in
    // column A + i with style i + 1. A new case needs an entry at the same place in all three.
    const char *values[] = {"1234.5", "0.256", "1234.5", "45322.5", "45322",
                            "1234",   "7",     "0.75",   "3.14159", "61"};
    for (size_t i = 0; i < codes.size(); i++) {
        // One letter is enough for up to 26 codes; beyond column Z the references would no longer
        // be valid.
        const char col = static_cast<char>('A' + i);
        row1 += std::string("<c r=\"") + col + "1\" s=\"" + std::to_string(i + 1) + "\"><v>" +
                values[i] + "</v></c>";
    }
    BookPtr b = read(
        "formats.xlsx",
        // a shared string beside the error and the text in place, which liborcus drops
        with_shared_strings(xlsx({{"F", "<sheetData><row r=\"1\">" + row1 +
                                            "</row><row r=\"2\"><c r=\"A2\" t=\"b\"><v>1</v></c>"
                                            "<c r=\"B2\" t=\"e\"><v>#DIV/0!</v></c>"
                                            "<c r=\"C2\" t=\"inlineStr\"><is><t>007</t></is></c>"
                                            "<c r=\"D2\" t=\"s\"><v>0</v></c></row></sheetData>"}},
                                 styles_with_formats(codes)),
                            {"shared"}));
    ASSERT_NE(b, nullptr) << report.reason;
    const char *expect[] = {"1,234.50",    "25.6%",   "1.23e+03", "2024-01-31 12:00",
                            "31 Jan 2024", "$1,234",  "7",        "18:00:00",
                            "3.142",       "01/03/00"};
    // Some results by hand: 45322.5 is noon on 31 January 2024, and 61 is 1 March 1900, past the
    // phantom day. The locale mark and the text section of the fifth code leave no trace, and 0.75
    // shows as 18:00:00 although its code asks for AM/PM.
    for (size_t i = 0; i < codes.size(); i++) {
        EXPECT_EQ(shown(at(b.get(), "F", 1, static_cast<int>(i) + 1)), expect[i]) << codes[i];
    }
    const Cell *date = at(b.get(), "F", 1, 4);
    EXPECT_EQ(date->type, CELL_TYPE_DATETIME);
    EXPECT_DOUBLE_EQ(date->value, day(31, 1, 2024) + 0.5);
    EXPECT_EQ(at(b.get(), "F", 1, 8)->type, CELL_TYPE_DATETIME); // a time alone
    EXPECT_DOUBLE_EQ(at(b.get(), "F", 1, 8)->value, 0.75);
    EXPECT_EQ(at(b.get(), "F", 1, 7)->type, CELL_TYPE_NUMBER); // "@" shows, keeps the number
    EXPECT_EQ(at(b.get(), "F", 2, 1)->value, 1);               // a boolean is 1
    EXPECT_EQ(shown(at(b.get(), "F", 2, 2)), "#DIV/0!");       // an error is its text
    EXPECT_EQ(at(b.get(), "F", 2, 3)->type, CELL_TYPE_TEXT);   // a text stays text
    EXPECT_EQ(shown(at(b.get(), "F", 2, 3)), "007");
    EXPECT_EQ(shown(at(b.get(), "F", 2, 4)), "shared");
    // Errors and texts in place are recovered and nothing else is left out, so there is nothing to
    // warn of.
    EXPECT_EQ(report.warning, "");
}

// A sheet of some megabytes is read in pieces on several threads: every piece must come back
// in place, with shared strings, formats and shared formulas whose first cell is in an
// earlier piece, and the cells liborcus does not report (errors, texts in place). Comments
// that hold rows may be where a piece would start: the sheet then reads as it does uncut.
TEST_F(SpreadsheetReadTest, LargeSheetsReadInPiecesComeBackWhole) {
    // The trace names the kind of rows in each failure message, as both rounds run the same
    // checks.
    for (const bool decoys : {false, true}) {
        SCOPED_TRACE(decoys ? "rows in comments" : "plain rows");
        large_sheet(decoys);
    }
}

// Builds a sheet whose cells can all be worked out from their row number, reads it, and compares
// each cell found with that rule. A failed assertion leaves just this function, so the other round
// still runs.
void SpreadsheetReadTest::large_sheet(bool decoys) {
    const int rows = 60000;
    // The selected tab is what makes Large the active sheet of the book, though Small comes first.
    std::string data = "<sheetViews><sheetView tabSelected=\"1\" workbookViewId=\"0\"/>"
                       "</sheetViews><cols><col min=\"1\" max=\"1\" width=\"20\" "
                       "customWidth=\"1\"/></cols><sheetData>";
    for (int r = 1; r <= rows; r++) {
        const std::string n = std::to_string(r);
        // The row in the comment names the last row of the grid. Were it taken for a real one, a
        // cell would turn up at row 1048576, where the check further down expects none.
        if (decoys) {
            data += "<!-- <row r=\"1048576\"><c r=\"A1048576\"><v>1</v></c></row> -->";
        }
        data += "<row r=\"" + n + "\"><c r=\"A" + n + "\"><v>" + n + "</v></c><c r=\"B" + n +
                "\" t=\"s\"><v>" + std::to_string(r % 3) + "</v></c>";
        // Only row 1 holds the formula and its range; the others refer to it by index and carry
        // just their own cached value. A piece that starts further down therefore depends on a
        // definition in the first piece.
        data += r == 1 ? "<c r=\"C1\"><f t=\"shared\" ref=\"C1:C" + std::to_string(rows) +
                             "\" si=\"0\">A1*2</f><v>2</v></c>"
                       : "<c r=\"C" + n + "\"><f t=\"shared\" si=\"0\"/><v>" +
                             std::to_string(2 * r) + "</v></c>";
        // Every thousandth row also gets a date, an error and a text in place, 60 of each over the
        // 60000 rows.
        if (r % 1000 == 0) {
            data += "<c r=\"D" + n + "\" s=\"1\"><v>45322</v></c><c r=\"E" + n +
                    "\" t=\"e\"><v>#N/A</v></c><c r=\"F" + n + "\" t=\"inlineStr\"><is><t>in " + n +
                    "</t></is></c>";
        }
        data += "</row>";
    }
    data += "</sheetData><mergeCells count=\"1\"><mergeCell ref=\"H1:I1\"/></mergeCells>";
    // Guards the purpose of the test: the data must stay at some megabytes, or the sheet might be
    // read in one go and the pieces would go unchecked.
    ASSERT_GT(data.size(), size_t{5} << 20);
    BookPtr b = read("large.xlsx",
                     with_shared_strings(xlsx({{"Small", "<sheetData><row r=\"1\"><c r=\"A1\">"
                                                         "<v>1</v></c></row></sheetData>"},
                                               {"Large", data}},
                                              styles_with_formats({"yyyy-mm-dd"})),
                                         {"zero", "one", "two"}));
    ASSERT_NE(b, nullptr) << report.reason;
    Sheet *large = book_get_sheet(b.get(), "Large");
    ASSERT_NE(large, nullptr);
    // Both kinds of count are needed: wrong catches cells with a false content or at a false
    // place, while the counts by kind catch cells that never arrived.
    struct Tally {
        int numbers = 0, texts = 0, formulas = 0, dates = 0, errors = 0, inline_texts = 0;
        int wrong = 0;
    } tally;
    // Starts at row 1, which leaves out the column settings kept in row 0. The zeros leave the end
    // open, as the tallies over all rows show.
    sheet_scan(
        large, 1, 1, 0, 0,
        [](Sheet *, Cell *cell, int row, int col, void *ud) {
            Tally &t = *static_cast<Tally *>(ud);
            const std::string text = TextOf(cell).or_else("");
            static const char *const words[] = {"zero", "one", "two"};
            // Stays false for a column that has no case below, so a cell outside columns 1 to 6
            // counts as wrong.
            bool right = false;
            switch (col) {
            case 1:
                right = cell->type == CELL_TYPE_NUMBER && cell->value == row;
                t.numbers += right;
                break;
            case 2:
                // The index written for row r was r % 3, so row 1 holds "one" and row 3 holds
                // "zero".
                right = cell->type == CELL_TYPE_TEXT && text == words[row % 3];
                t.texts += right;
                break;
            case 3:
                // Seen from column C, column A of the same row is rc[-2], so the one shared
                // formula reads alike in all rows, while its value must be twice the row number.
                right = text == "=rc[-2]*2" && cell->value == 2 * row;
                t.formulas += right;
                break;
            case 4:
                right = cell->type == CELL_TYPE_DATETIME && row % 1000 == 0;
                t.dates += right;
                break;
            case 5:
                right = text == "#N/A" && row % 1000 == 0;
                t.errors += right;
                break;
            case 6:
                right = text == "in " + std::to_string(row);
                t.inline_texts += right;
                break;
            }
            t.wrong += right ? 0 : 1;
            return 0;
        },
        &tally);
    EXPECT_EQ(sheet_get_cell(large, 1048576, 1), nullptr);
    EXPECT_EQ(tally.wrong, 0);
    EXPECT_EQ(tally.numbers, rows);
    EXPECT_EQ(tally.texts, rows);
    EXPECT_EQ(tally.formulas, rows);
    EXPECT_EQ(tally.dates, rows / 1000);
    EXPECT_EQ(tally.errors, rows / 1000);
    EXPECT_EQ(tally.inline_texts, rows / 1000);
    EXPECT_EQ(at(b.get(), "Small", 1, 1)->value, 1);
    EXPECT_STREQ(b->prefs.active_sheet, "Large");
    // Each cell that shares the formula counts, not just the one that defines it.
    EXPECT_EQ(report.formulas, rows);
    EXPECT_EQ(report.formulas_kept, rows);
    EXPECT_EQ(report.merged_ranges, 1);
}

// A large ODS table is read in pieces of rows, each piece's first row counted from the rows
// before it (repeated ones and those in a group too): every cell must come back in place,
// with its string, its style (bold, a date format), the values and formula texts liborcus
// drops, its repeated rows and what the warning counts, and the tables around it as they
// are. Comments holding row tags throw the count off: the file then reads as it does uncut.
TEST_F(SpreadsheetReadTest, LargeOdsTablesReadInPiecesComeBackWhole) {
    for (const bool decoys : {false, true}) {
        SCOPED_TRACE(decoys ? "rows in comments" : "plain rows");
        large_ods(decoys);
    }
}

// Builds a table of 24000 row elements that stand for more sheet rows, keeps a list of what each
// sheet row must hold, and checks the cells read against that list. The small tables around it
// show whether cutting the large one disturbs its neighbours.
void SpreadsheetReadTest::large_ods(bool decoys) {
    static const char *const words[] = {"zero", "one", "two"};
    // Attributes and text are pasted in unescaped, which lets the rows below put an XML comment
    // inside a text.
    auto ods_cell = [](const std::string &attributes, const std::string &text) {
        return "<table:table-cell " + attributes + "><text:p>" + text +
               "</text:p></table:table-cell>";
    };
    auto number = [&](int v) {
        const std::string n = std::to_string(v);
        return ods_cell("office:value-type=\"float\" office:value=\"" + n + "\"", n);
    };
    auto small_table = [&](const char *name, int value) {
        return std::string("<table:table table:name=\"") + name +
               "\"><table:table-column/><table:table-row>" + number(value) +
               "</table:table-row></table:table>";
    };
    std::string rows;
    // Index 0 is a filler, so the size of the list is also the number of the next sheet row. The
    // formula below relies on this.
    std::vector<int> expect(1, 0); // by 1-based row: the number in column A, 0 for none
    int specials = 0;
    for (int i = 1; i <= 24000; i++) {
        // From here on the sheet rows run well ahead of i. The 5999 elements before gave 6121
        // rows, as 61 of them stand for three rows each; the empty ones take 6122 to 7121, and
        // element 6000 lands in row 7122.
        if (i == 6000) { // a thousand empty rows
            rows += "<table:table-row table:number-rows-repeated=\"1000\"><table:table-cell "
                    "table:number-columns-repeated=\"3\"/></table:table-row>";
            expect.resize(expect.size() + 1000, 0);
        }
        // The group holds the eleven elements 12000 to 12010. Its rows lie one level deeper in the
        // XML but count like the others.
        rows += i == 12000 ? "<table:table-row-group>" : "";
        // Every 97th element stands for three equal rows. None of these is also a thousandth one,
        // since 97 and 1000 first meet at 97000, so the special cells below are never repeated.
        const size_t repeat = i % 97 == 0 ? 3 : 1;
        rows +=
            repeat > 1 ? "<table:table-row table:number-rows-repeated=\"3\">" : "<table:table-row>";
        rows += number(i);
        // The decoy closes a row and opens one repeated nine times, but inside a comment: a count
        // by tags goes wrong there, while the text of the cell is still just the word.
        rows += ods_cell("office:value-type=\"string\"",
                         std::string(words[i % 3]) +
                             (decoys ? "<!-- </table:table-row><table:table-row "
                                       "table:number-rows-repeated=\"9\"> -->"
                                     : ""));
        if (i % 1000 == 0) {
            const std::string twice = std::to_string(2 * i);
            rows += ods_cell("office:value-type=\"percentage\" office:value=\"0.5\"", "50%");
            // The formula refers to column A of its own row. It has to be built before expect
            // grows at the end of the loop, while the size still is this row's number.
            rows += ods_cell("table:formula=\"of:=[.A" + std::to_string(expect.size()) +
                                 "]*2\" office:value-type=\"float\" office:value=\"" + twice + "\"",
                             twice);
            rows += ods_cell("table:style-name=\"ce2\" office:value-type=\"string\"", "bold");
            // One cell that brings a date style, a comment and a span of two columns. The covered
            // cell after it fills the second column, and each special row thus adds one comment
            // and one merged range to the warning.
            rows += "<table:table-cell table:style-name=\"ce1\" office:value-type=\"date\" "
                    "office:date-value=\"2024-01-31\" table:number-columns-spanned=\"2\">"
                    "<office:annotation><text:p>note</text:p></office:annotation><text:p>31.01.24"
                    "</text:p></table:table-cell><table:covered-table-cell/>";
            specials++;
        }
        rows += "</table:table-row>";
        rows += i == 12010 ? "</table:table-row-group>" : "";
        // Adds one entry for each sheet row the element stands for, all with the number written in
        // column A.
        expect.resize(expect.size() + repeat, i);
    }
    const std::string content =
        ODS_CONTENT_START +
        "xmlns:fo=\"urn:oasis:names:tc:opendocument:xmlns:xsl-fo-compatible:1.0\" "
        "xmlns:number=\"urn:oasis:names:tc:opendocument:xmlns:datastyle:1.0\">"
        "<office:automatic-styles><number:date-style style:name=\"N1\"><number:year "
        "number:style=\"long\"/><number:text>-</number:text><number:month "
        "number:style=\"long\"/><number:text>-</number:text><number:day "
        "number:style=\"long\"/></number:date-style><style:style style:name=\"ce1\" "
        "style:family=\"table-cell\" style:data-style-name=\"N1\"/><style:style "
        "style:name=\"ce2\" style:family=\"table-cell\"><style:table-cell-properties/>"
        "<style:text-properties fo:font-weight=\"bold\"/></style:style>"
        "</office:automatic-styles><office:body>"
        "<office:spreadsheet>" +
        small_table("Before", 1) +
        "<table:table table:name=\"Large\"><table:table-column "
        "table:number-columns-repeated=\"7\"/>" +
        rows +
        "</table:table><table:table table:name=\"Empty\"><table:table-column/></table:table>" +
        small_table("After", 2) + "</office:spreadsheet></office:body></office:document-content>";
    // As for the XLSX sheet, keeps the content large enough that a reading in pieces is what gets
    // tested.
    ASSERT_GT(content.size(), size_t{5} << 20);
    BookPtr b = read(
        "large.ods",
        {{"mimetype", "application/vnd.oasis.opendocument.spreadsheet"}, {"content.xml", content}},
        FILE_TYPE_ODS);
    ASSERT_NE(b, nullptr) << report.reason;
    EXPECT_EQ(at(b.get(), "Before", 1, 1)->value, 1);
    EXPECT_EQ(at(b.get(), "After", 1, 1)->value, 2);
    // A table without rows must still become a sheet.
    EXPECT_NE(book_get_sheet(b.get(), "Empty"), nullptr);
    // The expected numbers travel with the counters, as the callback has no captures.
    struct Tally {
        const std::vector<int> *expect;
        int numbers = 0, texts = 0, percentages = 0, formulas = 0, dates = 0, bold = 0;
        int wrong = 0;
    } tally;
    tally.expect = &expect;
    sheet_scan(
        book_get_sheet(b.get(), "Large"), 1, 1, 0, 0,
        [](Sheet *, Cell *cell, int row, int col, void *ud) {
            Tally &t = *static_cast<Tally *>(ud);
            const size_t r = static_cast<size_t>(row);
            // A row past the end of the list gives 0, like an empty row, so a cell found there
            // counts as wrong and the list is not read out of bounds.
            const int n = r < t.expect->size() ? (*t.expect)[r] : 0;
            // The test for n > 0 is needed because 0 % 1000 is 0 too, which would make the empty
            // rows special.
            const bool special = n > 0 && n % 1000 == 0;
            const std::string text = TextOf(cell).or_else("");
            bool right = false;
            switch (col) {
            case 1:
                right = n > 0 && cell->type == CELL_TYPE_NUMBER && cell->value == n;
                t.numbers += right;
                break;
            case 2:
                right = n > 0 && cell->type == CELL_TYPE_TEXT && text == words[n % 3];
                t.texts += right;
                break;
            case 3:
                right = special && cell->value == 0.5;
                t.percentages += right;
                break;
            case 4:
                // The value follows the number in column A and not the row number, as the two
                // differ after the first repeated row.
                right = special && text == "=rc[-3]*2" && cell->value == 2 * n;
                t.formulas += right;
                break;
            case 5:
                right = special && text == "bold" && cell_prefs(cell)->bold_text == 1;
                t.bold += right;
                break;
            case 6:
                // The expected text comes from the date style. The file's own display text is
                // 31.01.24, so this also shows that the value and the format were read rather than
                // the text.
                right = special && cell->type == CELL_TYPE_DATETIME && shown(cell) == "2024-01-31";
                t.dates += right;
                break;
            }
            t.wrong += right ? 0 : 1;
            return 0;
        },
        &tally);
    EXPECT_EQ(tally.wrong, 0);
    // Of the 24000 elements, 247 stand for three rows and so add two more each: 24000 + 494 =
    // 24494 cells in column A, and as many texts in column B.
    EXPECT_EQ(tally.numbers, 24000 + 2 * (24000 / 97));
    EXPECT_EQ(tally.texts, tally.numbers);
    // The four kinds occur once in each special row, 24 times in all.
    for (int found : {tally.percentages, tally.formulas, tally.dates, tally.bold}) {
        EXPECT_EQ(found, specials);
    }
    EXPECT_EQ(report.formulas_kept, specials);
    EXPECT_EQ(report.warning, "the file holds 24 comments, 24 merged cell ranges that saving "
                              "will leave out");
}

TEST_F(SpreadsheetReadTest, The1904SystemShiftsDates) {
    BookPtr b = read("1904.xlsx",
                     xlsx({{"D", "<sheetData><row r=\"1\"><c r=\"A1\" s=\"1\"><v>43860</v></c>"
                                 "</row></sheetData>"}},
                          styles_with_formats({"yyyy-mm-dd"}), "<workbookPr date1904=\"1\"/>"));
    ASSERT_NE(b, nullptr) << report.reason;
    // Taken as a serial of the 1900 system, 43860 would be 1462 days earlier, on 30 January 2020.
    EXPECT_DOUBLE_EQ(at(b.get(), "D", 1, 1)->value, day(31, 1, 2024));
}

TEST_F(SpreadsheetReadTest, FormulasKeptOnlyWhereTheyGiveTheCachedValue) {
    const std::string data =
        "<sheetData>"
        "<row r=\"1\"><c r=\"A1\"><v>2</v></c><c r=\"B1\"><f>A1*3</f><v>6</v></c>"
        "<c r=\"C1\" t=\"str\"><f>CONCATENATE(\"a\",\"b\")</f><v>ab</v></c></row>"
        // the cached 999 disagrees with SUM(A1:A2): the file's value wins
        "<row r=\"2\"><c r=\"A2\"><v>3</v></c><c r=\"B2\"><f>SUM(A1:A2)</f><v>999</v></c>"
        "<c r=\"C2\" t=\"e\"><f>1/0</f><v>#DIV/0!</v></c></row>"
        // a shared formula: the others name only its index
        "<row r=\"3\"><c r=\"A3\"><f t=\"shared\" ref=\"A3:A5\" si=\"0\">B1+1</f><v>7</v></c>"
        "</row><row r=\"4\"><c r=\"A4\"><f t=\"shared\" si=\"0\"/><v>5</v></c></row>"
        "<row r=\"5\"><c r=\"A5\"><f t=\"shared\" si=\"0\"/><v>1</v></c></row>"
        "<row r=\"6\"><c r=\"A6\"><f>Other!A1+1</f><v>42</v></c></row>"
        "</sheetData>";
    BookPtr b = read("formulas.xlsx",
                     xlsx({{"F", data},
                           {"Other", "<sheetData><row r=\"1\"><c r=\"A1\"><v>41</v></c></row>"
                                     "</sheetData>"}}));
    ASSERT_NE(b, nullptr) << report.reason;
    // A formula comes back with references relative to its cell. B1 seen from A3 is two rows up
    // and one column right, hence r[-2]c[1], and A5 shows the same text because it shares the
    // formula.
    struct Expect {
        int row, col;
        const char *text; // the cell's text: the R1C1 formula, or the value kept
        double value;
    } cells[] = {
        {1, 2, "=rc[-1]*3", 6},
        {1, 3, "ab", 0},
        {2, 2, "999", 999},
        {3, 1, "=r[-2]c[1]+1", 7},
        {4, 1, "5", 5}, // B2 holds 999: B2+1 does not give the stale cached 5
        {5, 1, "=r[-2]c[1]+1", 1},
        {6, 1, "='Other'r[-5]c+1", 42}, // a later sheet is read before formulas are placed
    };
    // The shared formula in numbers: A3 is B1 + 1 = 7 and matches. A4 is B2 + 1 = 1000 against a
    // cached 5, so the 5 stays as a plain value. A5 is B3 + 1 with B3 empty, which gives the
    // cached 1.
    for (const Expect &e : cells) {
        const Cell *c = at(b.get(), "F", e.row, e.col);
        // Asserted, not just expected, because the next lines read through the pointer.
        ASSERT_NE(c, nullptr);
        EXPECT_STREQ(TextOf(c), e.text) << e.row << "," << e.col;
        EXPECT_DOUBLE_EQ(c->value, e.value) << e.row << "," << e.col;
    }
    const Cell *error = at(b.get(), "F", 2, 3);
    EXPECT_STREQ(TextOf(error), "=1/0"); // both sides fail: the formula stays
    EXPECT_EQ(error->type, CELL_TYPE_FORMULA_ERROR);
    EXPECT_EQ(report.formulas, 8);
    // Kept are B1, C2, A3, A5 and A6. CONCATENATE in C1, the sum in B2 and the stale A4 fall back
    // to their values, the 3 named in the warning.
    EXPECT_EQ(report.formulas_kept, 5);
    EXPECT_EQ(report.warning, "3 of 8 formulas cannot be expressed here and were kept as their "
                              "values");
}

TEST_F(SpreadsheetReadTest, LeftoversAreNamedInTheWarning) {
    const std::string data = "<sheetData><row r=\"1\"><c r=\"A1\"><v>1</v></c></row></sheetData>"
                             "<mergeCells count=\"2\"><mergeCell ref=\"A1:B1\"/>"
                             "<mergeCell ref=\"A3:B4\"/></mergeCells>";
    // The extra entries hold no real chart, comment or picture. They are counted by their names in
    // the archive, and the comments part counts as one though it is empty.
    BookPtr b = read("leftovers.xlsx", xlsx({{"L", data}}, "", "",
                                            {{"xl/charts/chart1.xml", "<c/>"},
                                             {"xl/comments1.xml", "<comments/>"},
                                             {"xl/media/image1.png", "png"}}));
    ASSERT_NE(b, nullptr) << report.reason;
    // The wording follows the counts: the singular for one, the plural for two.
    EXPECT_EQ(report.warning, "the file holds 1 chart, 1 image, 1 comment, 2 merged cell ranges "
                              "that saving will leave out");
}

TEST_F(SpreadsheetReadTest, OdsLeftoversRepeatedRowsAndView) {
    const std::string content =
        ODS_CONTENT_START +
        "xmlns:number=\"urn:oasis:names:tc:opendocument:xmlns:datastyle:1.0\">"
        // the Text format, by way of a cell style
        "<office:automatic-styles><number:text-style style:name=\"N1\"><number:text-content/>"
        "</number:text-style><style:style style:name=\"ce1\" style:family=\"table-cell\" "
        "style:data-style-name=\"N1\"/></office:automatic-styles><office:body>"
        "<office:spreadsheet><table:table table:name=\"S\">"
        // column C hidden, after a description repeated for A and B
        "<table:table-column table:number-columns-repeated=\"2\"/><table:table-column "
        "table:visibility=\"collapse\"/><table:table-column/>"
        "<table:table-row table:number-rows-repeated=\"3\"><table:table-cell "
        "office:value-type=\"float\" office:value=\"4\"/><table:table-cell "
        "office:value-type=\"string\"><text:p>x</text:p></table:table-cell></table:table-row>"
        "<table:table-row><table:table-cell table:number-columns-spanned=\"2\" "
        "office:value-type=\"percentage\" office:value=\"0.5\"><office:annotation><text:p>"
        "note</text:p></office:annotation></table:table-cell></table:table-row>"
        "<table:table-row><table:table-cell table:style-name=\"ce1\" office:value-type=\"float\" "
        "office:value=\"7\"/></table:table-row>"
        "</table:table><table:table table:name=\"T\"/><table:named-expressions><table:named-range "
        "table:name=\"N\" "
        "table:base-cell-address=\"$S.$A$1\" table:cell-range-address=\"$S.$A$1\"/>"
        "</table:named-expressions></office:spreadsheet></office:body></office:document-content>";
    // Writes one setting of the view; the names and values used here need no escaping.
    auto item = [](const char *name, const char *value) {
        return std::string("<config:config-item config:name=\"") + name + "\">" + value +
               "</config:config-item>";
    };
    // T has both split modes at 2, which is a frozen block, with one column and two rows. S has
    // mode 0 with a position of 3 left over, which must not freeze anything.
    const std::string settings =
        "<office:document-settings xmlns:office=\"urn:oasis:names:tc:opendocument:xmlns:office:"
        "1.0\" xmlns:config=\"urn:oasis:names:tc:opendocument:xmlns:config:1.0\"><office:settings>"
        "<config:config-item-set config:name=\"ooo:view-settings\"><config:config-item-map-indexed "
        "config:name=\"Views\"><config:config-item-map-entry>" +
        item("ActiveTable", "T") +
        "<config:config-item-map-named config:name=\"Tables\"><config:config-item-map-entry "
        "config:name=\"T\">" +
        item("HorizontalSplitMode", "2") + item("HorizontalSplitPosition", "1") +
        item("VerticalSplitMode", "2") + item("VerticalSplitPosition", "2") +
        "</config:config-item-map-entry><config:config-item-map-entry config:name=\"S\">" +
        item("HorizontalSplitMode", "0") + item("HorizontalSplitPosition", "3") +
        "</config:config-item-map-entry></config:config-item-map-named>"
        "</config:config-item-map-entry></config:config-item-map-indexed></config:config-item-set>"
        "</office:settings></office:document-settings>";
    BookPtr b = read("leftovers.ods",
                     {{"mimetype", "application/vnd.oasis.opendocument.spreadsheet"},
                      {"content.xml", content},
                      {"settings.xml", settings}},
                     FILE_TYPE_ODS);
    ASSERT_NE(b, nullptr) << report.reason;
    for (int row = 1; row <= 3; row++) { // a row written once for three
        EXPECT_EQ(at(b.get(), "S", row, 1)->value, 4) << row;
        EXPECT_STREQ(TextOf(at(b.get(), "S", row, 2)), "x") << row;
    }
    EXPECT_EQ(at(b.get(), "S", 4, 1)->value, 0.5); // a percentage liborcus drops
    // The Text format changes just the look: the cell is still checked for the number 7.
    EXPECT_EQ(cell_prefs(at(b.get(), "S", 5, 1))->format, CELL_FORMAT_TEXT);
    EXPECT_EQ(at(b.get(), "S", 5, 1)->value, 7);
    // The first column element covers A and B, so the collapsed one is column 3, and a hidden
    // column has the width -1. Columns without settings may have no cell in row 0, hence the test
    // for null.
    for (int col = 1; col <= 4; col++) {
        const Cell *head = at(b.get(), "S", 0, col);
        EXPECT_EQ(head != nullptr ? cell_prefs(head)->width : 0, col == 3 ? -1 : 0) << col;
    }
    // the view settings: the active sheet and its frozen block
    EXPECT_STREQ(b->prefs.active_sheet, "T");
    const SheetPrefs &t = book_get_sheet(b.get(), "T")->prefs;
    // Two frozen rows give the block from row 1 to row 2, and one frozen column gives a block from
    // 1 to 1.
    EXPECT_EQ(t.split_r1, 1);
    EXPECT_EQ(t.split_r2, 2);
    EXPECT_EQ(t.split_c1, 1);
    EXPECT_EQ(t.split_c2, 1);
    // The position left in the settings of S is ignored, as its split mode is 0.
    EXPECT_EQ(book_get_sheet(b.get(), "S")->prefs.split_r1, 0);
    EXPECT_EQ(report.warning, "the file holds 1 comment, 1 merged cell range, 1 defined name "
                              "that saving will leave out");
}

TEST_F(SpreadsheetReadTest, HostileArchivesAreRefused) {
    // entries declaring more than the limit are refused before anything is inflated
    const Entries big =
        xlsx({{"S", "<sheetData/>"}}, "", "", {{"xl/padding.bin", std::string(200000, 'x')}});
    // The padding is one letter 200000 times over and deflates to very little. What exceeds the
    // limit of 100000 is therefore the size the entry declares, not the size of the file.
    EXPECT_EQ(read("big.xlsx", big, FILE_TYPE_XLSX, 100000), nullptr);
    EXPECT_NE(report.reason.find("load limit"), std::string::npos) << report.reason;

    // a small ODS file repeating one value over the whole sheet stops at the cell limit
    const std::string repeated =
        "<office:document-content "
        "xmlns:office=\"urn:oasis:names:tc:opendocument:xmlns:office:1.0\" "
        "xmlns:table=\"urn:oasis:names:tc:opendocument:xmlns:table:1.0\"><office:body>"
        "<office:spreadsheet><table:table table:name=\"S\"><table:table-row "
        "table:number-rows-repeated=\"1048576\"><table:table-cell office:value-type=\"float\" "
        "office:value=\"1\" table:number-columns-repeated=\"16384\"/></table:table-row>"
        "</table:table></office:spreadsheet></office:body></office:document-content>";
    // and so does one whose table is large enough to be read in pieces, each within the limit
    std::string rows;
    // 12000 rows of 200 cells make 2.4 million cells from about 1.6 million bytes of XML.
    for (int r = 0; r < 12000; r++) {
        rows += "<table:table-row><table:table-cell office:value-type=\"float\" office:value=\"1\" "
                "table:number-columns-repeated=\"200\"/></table:table-row>";
    }
    // Swaps the one repeated row for the many rows and keeps the document around it. The search
    // text ends in a space, which finds the row by its attribute, and the cut runs up to the end
    // of the table.
    std::string pieces = repeated;
    pieces.replace(pieces.find("<table:table-row "),
                   pieces.find("</table:table>") - pieces.find("<table:table-row "), rows);
    // The first file asks for 1048576 x 16384 cells, some 17 billion. The limit of the second, 4
    // << 20, is above the size of its XML, so it has to be refused for its cells and not for its
    // bytes.
    const struct {
        const char *name;
        const std::string &content;
        int64_t limit;
    } over[] = {{"repeat.ods", repeated, 1 << 20}, {"pieces.ods", pieces, 4 << 20}};
    for (const auto &o : over) {
        EXPECT_EQ(read(o.name,
                       {{"mimetype", "application/vnd.oasis.opendocument.spreadsheet"},
                        {"content.xml", o.content}},
                       FILE_TYPE_ODS, o.limit),
                  nullptr)
            << o.name;
        // The wording is checked so that a refusal for some other reason does not pass for the
        // cell limit.
        EXPECT_NE(report.reason.find("more cells"), std::string::npos) << report.reason;
    }

    // two sheets of one name (which no writer should make) both arrive under distinct names
    BookPtr twins =
        read("twins.xlsx", xlsx({{"S", "<sheetData><row r=\"1\"><c r=\"A1\"><v>1</v></c></row>"
                                       "</sheetData>"},
                                 {"S", "<sheetData><row r=\"1\"><c r=\"A1\"><v>2</v></c></row>"
                                       "</sheetData>"}}));
    ASSERT_NE(twins, nullptr) << report.reason;
    EXPECT_NE(book_get_sheet(twins.get(), "S"), nullptr);
    // The first sheet keeps its name and the second gets a number added.
    EXPECT_NE(book_get_sheet(twins.get(), "S (2)"), nullptr);

    // a directory claiming more stored bytes than the file holds: refused before anything of
    // that size is read
    write_zip(dir + "/honest.xlsx",
              xlsx({{"S", "<sheetData><row r=\"1\"><c r=\"A1\"><v>7</v></c></row>"
                          "</sheetData>"}}));
    std::string bytes = scratch::read_all(dir + "/honest.xlsx");
    // Walks the headers of the central directory by their signature. The stored size lies 20 bytes
    // into each header as four little-endian bytes, so the new value is 0x7FFFFFFF. Four bytes
    // replace four, which leaves all offsets in the archive as they were.
    for (size_t at = bytes.find("PK\x01\x02"); at != std::string::npos;
         at = bytes.find("PK\x01\x02", at + 4)) {
        bytes.replace(at + 20, 4, "\xff\xff\xff\x7f");
    }
    path = dir + "/claims.xlsx";
    scratch::write_new(path, bytes);
    EXPECT_EQ(spreadsheet_read(path.c_str(), FILE_TYPE_XLSX, 1 << 20, &report), nullptr);
    // The reason must be the false size itself and not the load limit, though the claimed size is
    // above that as well.
    EXPECT_NE(report.reason.find("runs past the end"), std::string::npos) << report.reason;

    // not an archive at all, and an archive cut short
    path = dir + "/cut.xlsx";
    // Starts with the signature of a ZIP entry, so a look at the first bytes alone would take it
    // for an archive, but no directory follows.
    scratch::write_new(path, "PK\x03\x04 not really");
    EXPECT_EQ(spreadsheet_read(path.c_str(), FILE_TYPE_XLSX, 1 << 20, &report), nullptr);
    // Only asks that some reason is given, without fixing its wording.
    EXPECT_FALSE(report.reason.empty());
}

} // namespace

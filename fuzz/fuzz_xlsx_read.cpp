// XLSX workbooks: any bytes as an archive, or entries replacing those of a small workbook
// (its sheet, styles, shared strings, workbook and relationships).
#include "engine/sheet_file.h"
#include "fuzz/spreadsheet_fuzz.h"

namespace {

// The default namespace, shared by the workbook, sheet, styles and shared strings roots. Being a
// plain pointer, it can be joined to a literal only after one side is made a std::string.
const char *const MAIN = "xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\"";

const fuzz::Parts &skeleton() {
    static const fuzz::Parts parts = {
        {"[Content_Types].xml",
         "<Types xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\">"
         "<Default Extension=\"xml\" ContentType=\"application/xml\"/></Types>"},
        {"_rels/.rels",
         "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
         "<Relationship Id=\"r1\" Type=\"http://schemas.openxmlformats.org/officeDocument/2006/"
         "relationships/officeDocument\" Target=\"xl/workbook.xml\"/></Relationships>"},
        {"xl/workbook.xml",
         std::string("<workbook ") + MAIN +
             " xmlns:r=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships\">"
             "<sheets><sheet name=\"S\" sheetId=\"1\" r:id=\"r1\"/></sheets></workbook>"},
        {"xl/_rels/workbook.xml.rels",
         "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
         "<Relationship Id=\"r1\" Type=\"http://schemas.openxmlformats.org/officeDocument/2006/"
         "relationships/worksheet\" Target=\"worksheets/sheet1.xml\"/><Relationship Id=\"r2\" "
         "Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/styles\" "
         "Target=\"styles.xml\"/><Relationship Id=\"r3\" Type=\"http://schemas.openxmlformats."
         "org/officeDocument/2006/relationships/sharedStrings\" Target=\"sharedStrings.xml\"/>"
         "</Relationships>"},
        {"xl/worksheets/sheet1.xml",
         std::string("<worksheet ") + MAIN +
             "><sheetData><row r=\"1\"><c r=\"A1\"><v>1</v></c><c r=\"B1\"><f>A1*2</f><v>2</v>"
             "</c></row></sheetData></worksheet>"},
        {"xl/styles.xml", std::string("<styleSheet ") + MAIN + "/>"},
        {"xl/sharedStrings.xml", std::string("<sst ") + MAIN + "/>"},
    };
    return parts;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    // The archive is made from the input and the skeleton before anything is read, and the type is
    // set here, not detected.
    fuzz::read_and_check(fuzz::workbook_archive(data, size, skeleton()), FILE_TYPE_XLSX);
    return 0;
}

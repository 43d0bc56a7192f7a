// ODS workbooks: any bytes as an archive, or entries replacing those of a small workbook
// (its content and styles).
#include "engine/sheet_file.h"
#include "fuzz/spreadsheet_fuzz.h"

namespace {

// Built on the first call and kept for the life of the process, so later runs share one const
// workbook that no input can alter. Its single sheet has a number and a formula whose stored
// result agrees with it: A1 is 1, and [.A1]*2 gives the 2 written beside it.
const fuzz::Parts &skeleton() {
    static const fuzz::Parts parts = {
        {"mimetype", "application/vnd.oasis.opendocument.spreadsheet"},
        {"content.xml",
         "<office:document-content xmlns:office=\"urn:oasis:names:tc:opendocument:xmlns:office:"
         "1.0\" xmlns:table=\"urn:oasis:names:tc:opendocument:xmlns:table:1.0\" xmlns:text=\"urn:"
         "oasis:names:tc:opendocument:xmlns:text:1.0\"><office:body><office:spreadsheet>"
         "<table:table table:name=\"S\"><table:table-row><table:table-cell office:value-type="
         "\"float\" office:value=\"1\"/><table:table-cell table:formula=\"of:=[.A1]*2\" "
         "office:value-type=\"float\" office:value=\"2\"/></table:table-row></table:table>"
         "</office:spreadsheet></office:body></office:document-content>"},
        {"styles.xml", "<office:document-styles xmlns:office=\"urn:oasis:names:tc:opendocument:"
                       "xmlns:office:1.0\"/>"},
    };
    return parts;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    // The type is fixed here and not taken from the input. Size is not tested first, so an empty
    // input goes through too.
    fuzz::read_and_check(fuzz::workbook_archive(data, size, skeleton()), FILE_TYPE_ODS);
    return 0;
}

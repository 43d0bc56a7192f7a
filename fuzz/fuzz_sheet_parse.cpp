// Sheet text reader: TSV and ledger text, with and without a character set. The first
// input byte picks the character set; the rest is the text. A parsed sheet written as
// ledger and parsed again must hold the same cells.
#include "engine/sheet.h"
#include "engine/sheet_file.h"
#include "fuzz/fuzz_common.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

const char *const kCharsets[] = {nullptr,     "ISO-8859-1", "WINDOWS-1252", "UTF-16",
                                 "SHIFT_JIS", nullptr,      nullptr,        nullptr};

// What a ledger round trip keeps of a cell text: the line end eats one carriage return
// before the line feed, and a leading apostrophe is read as the text marker.
std::string ledger_kept(const std::string &text) {
    std::string out = text;
    if (!out.empty() && out.back() == '\r') {
        out.pop_back();
    }
    return out;
}

std::string reread_text(const std::string &text) {
    std::string out = ledger_kept(text);
    if (!out.empty() && out[0] == '\'') {
        out.erase(0, 1);
    }
    return out;
}

// Writes sheet as ledger and parses it back (no character set).
Sheet *ledger_round_trip(Sheet *sheet) {
    std::string path = fuzz::scratch_path("sheet.ledger");
    unlink(path.c_str());
    FUZZ_CHECK(sheet_save(sheet, path.c_str(), FILE_TYPE_LEDGER) == 0);
    std::string written = fuzz::read_whole(path);
    FUZZ_CHECK(written.compare(0, SHEET_LEDGER_HEADER_LENGTH, SHEET_LEDGER_HEADER) == 0);
    char *buffer = static_cast<char *>(std::malloc(written.size()));
    FUZZ_CHECK(buffer != nullptr);
    std::memcpy(buffer, written.data(), written.size());
    int type = 0;
    Sheet *again = sheet_parse(buffer, written.size(), nullptr, &type);
    std::free(buffer);
    FUZZ_CHECK(again != nullptr);
    FUZZ_CHECK(type == FILE_TYPE_LEDGER);
    return again;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size < 1) {
        return 0;
    }
    const char *charset = kCharsets[data[0] & 7];
    size_t length = size - 1;
    // An exact-size copy, so that any read past length is caught.
    char *text = static_cast<char *>(std::malloc(length ? length : 1));
    std::memcpy(text, data + 1, length);
    int type = 0;
    SheetPtr sheet(sheet_parse(text, length, charset, &type));
    std::free(text);
    if (!sheet) {
        // Without a conversion only memory can fail a parse.
        FUZZ_CHECK(charset != nullptr);
        return 0;
    }
    FUZZ_CHECK(type == FILE_TYPE_TSV_CONTENT || type == FILE_TYPE_LEDGER);
    std::vector<fuzz::CellCopy> first = fuzz::collect_cells(sheet.get(), 0);
    for (const fuzz::CellCopy &c : first) {
        FUZZ_CHECK(c.row >= 1 && c.col >= 1 && c.has_text);
    }

    // First trip: the same positions and texts; the types of text cells may change (an
    // apostrophe-marked number reads back as a number) and formulas may see other cells,
    // because a ledger can list its lines in any order.
    SheetPtr second_sheet(ledger_round_trip(sheet.get()));
    std::vector<fuzz::CellCopy> second = fuzz::collect_cells(second_sheet.get(), 0);
    FUZZ_CHECK(first.size() == second.size());
    for (size_t i = 0; i < second.size(); i++) {
        const fuzz::CellCopy &a = first[i];
        const fuzz::CellCopy &b = second[i];
        FUZZ_CHECK(a.row == b.row && a.col == b.col);
        if (b.text != reread_text(a.text)) {
            fuzz::print_cell("parsed ", a);
            fuzz::print_cell("reread ", b);
            FUZZ_CHECK(false);
        }
        bool a_formula = a.type >= CELL_TYPE_FORMULA && a.type <= CELL_TYPE_FORMULA_ERROR;
        bool b_formula = b.type >= CELL_TYPE_FORMULA && b.type <= CELL_TYPE_FORMULA_ERROR;
        if (a.type != CELL_TYPE_TEXT && b.text == a.text) {
            FUZZ_CHECK(a_formula ? b_formula : a.type == b.type);
            if (!a_formula) {
                FUZZ_CHECK(fuzz::same_value(a.value, b.value));
            }
        }
    }

    // Second trip from a sheet read in cell order: unless a text loses its final carriage
    // return or its leading apostrophe, or changes type, everything comes back identical.
    SheetPtr third_sheet(ledger_round_trip(second_sheet.get()));
    std::vector<fuzz::CellCopy> third = fuzz::collect_cells(third_sheet.get(), 0);
    FUZZ_CHECK(third.size() == second.size());
    bool changed = false;
    for (size_t i = 0; i < second.size(); i++) {
        FUZZ_CHECK(third[i].row == second[i].row && third[i].col == second[i].col);
        std::string want = reread_text(second[i].text);
        if (third[i].text != want) {
            fuzz::print_cell("second", second[i]);
            fuzz::print_cell("third ", third[i]);
            FUZZ_CHECK(third[i].text == want);
        }
        // A ledger carries no text marker: a text that reads as a number, a date or a
        // formula comes back as one.
        bool retyped = second[i].type == CELL_TYPE_TEXT && third[i].type != CELL_TYPE_TEXT;
        changed = changed || want != second[i].text || retyped;
    }
    if (!changed) {
        fuzz::check_same_cells(second, third);
    }
    return 0;
}

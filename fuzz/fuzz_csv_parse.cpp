// CSV reader: the first input byte picks the separator (or its detection) and the decimal
// comma; the rest is the text. A parsed sheet written as CSV and read back with a comma
// must hold the same cells at the same places: texts the same texts, numbers the same
// values (dates are left out: years below 32 do not survive a day-month-year reading).
#include "engine/cell.h"
#include "engine/sheet.h"
#include "fuzz/fuzz_common.h"
#include "interop/csv.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size < 1) {
        return 0;
    }
    static const char kSeparators[] = {0, ',', ';', '\t', '|', ' ', 'a', '\''};
    CsvReadOptions options;
    options.separator = kSeparators[data[0] & 7];
    options.decimal_comma = (data[0] & 8) != 0;
    size_t length = size - 1;
    // An exact-size copy, so that any read past length is caught.
    char *text = static_cast<char *>(std::malloc(length ? length : 1));
    std::memcpy(text, data + 1, length);
    int settled = 0;
    SheetPtr sheet(csv_parse(text, length, options, &settled));
    std::free(text);
    FUZZ_CHECK(sheet != nullptr); // only memory can fail a parse of a few KiB
    FUZZ_CHECK(settled == 1);
    std::vector<fuzz::CellCopy> first = fuzz::collect_cells(sheet.get(), 0);
    for (const fuzz::CellCopy &c : first) {
        FUZZ_CHECK(c.row >= 1 && c.col >= 1 && c.has_text);
        FUZZ_CHECK(c.type == CELL_TYPE_TEXT || c.type == CELL_TYPE_NUMBER ||
                   c.type == CELL_TYPE_DATETIME);
    }

    std::string written;
    FUZZ_CHECK(csv_write_text(sheet.get(), &written) == 0);
    CsvReadOptions comma;
    comma.separator = ',';
    SheetPtr again(csv_parse(written.data(), written.size(), comma, nullptr));
    FUZZ_CHECK(again != nullptr);
    std::vector<fuzz::CellCopy> second = fuzz::collect_cells(again.get(), 0);
    FUZZ_CHECK(second.size() == first.size());
    for (size_t i = 0; i < first.size(); i++) {
        const fuzz::CellCopy &a = first[i];
        const fuzz::CellCopy &b = second[i];
        FUZZ_CHECK(a.row == b.row && a.col == b.col);
        if (a.type == CELL_TYPE_DATETIME) {
            continue;
        }
        bool same = a.type == CELL_TYPE_TEXT
                        ? b.type == CELL_TYPE_TEXT && b.text == a.text
                        : b.type == CELL_TYPE_NUMBER && fuzz::same_value(a.value, b.value);
        if (!same) {
            fuzz::print_cell("parsed ", a);
            fuzz::print_cell("reread ", b);
            FUZZ_CHECK(false);
        }
    }
    return 0;
}

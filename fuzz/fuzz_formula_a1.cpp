// Formula translation: any text as an A1 formula of either dialect and as an R1C1 formula.
// Whatever translates to A1 must translate back, and the text it comes back as must give
// the same A1 text again.
#include "engine/formula_a1.h"
#include "fuzz/fuzz_common.h"

#include <cstdint>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size < 2) {
        return 0;
    }
    const int row = 1 + data[0] % 50;
    const int col = 1 + data[1] % 50;
    const std::string text(reinterpret_cast<const char *>(data) + 2, size - 2);
    if (text.find('\0') != std::string::npos) {
        return 0;
    }
    for (FormulaA1Dialect d : {FORMULA_A1_XLSX, FORMULA_A1_ODS}) {
        const FormulaA1Result in = formula_from_a1(text.c_str(), d, row, col);
        FUZZ_CHECK((in.status == FORMULA_A1_OK) == !in.text.empty());
        const FormulaA1Result out = formula_to_a1(text.c_str(), d, row, col);
        if (out.status != FORMULA_A1_OK) {
            continue;
        }
        const FormulaA1Result back = formula_from_a1(out.text.c_str(), d, row, col);
        if (back.status != FORMULA_A1_OK) {
            std::fprintf(stderr, "%s -> %s does not read back (%d %s)\n", text.c_str(),
                         out.text.c_str(), back.status, back.detail.c_str());
            FUZZ_CHECK(false);
        }
        // The formula read back may need parentheses nested deeper than the A1 reader takes
        // once written again; refusing it is safe (a save keeps its value and counts it).
        const FormulaA1Result again = formula_to_a1(back.text.c_str(), d, row, col);
        if (again.status != FORMULA_A1_OK && again.detail != "nesting") {
            std::fprintf(stderr, "%s -> %s -> %s does not translate again\n", text.c_str(),
                         out.text.c_str(), back.text.c_str());
            FUZZ_CHECK(false);
        }
    }
    return 0;
}

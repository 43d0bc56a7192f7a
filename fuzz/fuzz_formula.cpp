// Formula text: evaluated for a cell of a small two-sheet book, once for the cell and once
// without it. Failures must be stored as the cell's error value, and a formula stored in a
// cell never holds an infinite or undefined number.
#include "engine/book.h"
#include "engine/formula.h"
#include "engine/sheet.h"
#include "fuzz/fuzz_common.h"

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

const int kFailureCodes[] = {
    FORMULA_ERR_SYNTAX,       FORMULA_ERR_MEMORY,    FORMULA_ERR_UNKNOWN_NAME,
    FORMULA_ERR_NOT_FUNCTION, FORMULA_ERR_ARGUMENTS, FORMULA_ERR_FUNCTION,
    FORMULA_ERR_SHEET,        FORMULA_ERR_INFINITE,  FORMULA_ERR_NAN,
    FORMULA_ERR_REFERENCE,    FORMULA_ERR_CIRCULAR};

bool known_code(int code) {
    for (int c : kFailureCodes) {
        if (c == code) {
            return true;
        }
    }
    return false;
}

Book *small_book() {
    Book *book = book_new();
    FUZZ_CHECK(book != nullptr);
    Sheet *first = sheet_new();
    Sheet *data = sheet_new();
    FUZZ_CHECK(book_add_sheet(book, first, "Sheet 1") == 0);
    FUZZ_CHECK(book_add_sheet(book, data, "Data") == 0);
    const char *const cells[][3] = {
        {"1", "1", "3"},       {"2", "1", "-2.5"},     {"3", "1", "text"},
        {"1", "2", "=r1c1*2"}, {"2", "2", "1/2/2000"}, {"4", "1", "1e308"},
        {"5", "5", "=1/0"},    {"1", "3", "'quoted"},  {"2", "3", "=sum(r1c1:r2c1)"},
    };
    for (const auto &c : cells) {
        sheet_set_cell(first, std::atoi(c[0]), std::atoi(c[1]), c[2]);
        sheet_set_cell(data, std::atoi(c[1]), std::atoi(c[0]), c[2]);
    }
    return book;
}

void check_result(const FormulaResult &result, size_t length) {
    if (result.flags & FORMULA_FLAG_FAILED) {
        FUZZ_CHECK(known_code(result.error));
        FUZZ_CHECK(result.position >= 0 && static_cast<size_t>(result.position) <= length + 1);
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    std::string text(reinterpret_cast<const char *>(data), size);
    text.resize(std::strlen(text.c_str()));
    BookPtr book(small_book());
    Sheet *sheet = book_get_sheet(book.get(), "Sheet 1");
    const int row = 3, col = 3;
    Cell *cell = sheet_make_cell(sheet, row, col);
    FUZZ_CHECK(cell != nullptr);
    cell->type = CELL_TYPE_FORMULA;

    // An exact-size copy, so that any read past the terminator is caught.
    char *copy = static_cast<char *>(std::malloc(text.size() + 1));
    std::memcpy(copy, text.c_str(), text.size() + 1);
    // First without the cell, which the second evaluation changes (a formula may read its
    // own cell). A bare expression has no final check: its value may be infinite.
    FormulaResult bare = formula_evaluate(sheet, row, col, copy, nullptr);
    check_result(bare, text.size());
    FormulaResult result = formula_evaluate(sheet, row, col, copy, cell);
    check_result(result, text.size());
    FUZZ_CHECK((bare.flags & FORMULA_FLAG_FAILED) == (result.flags & FORMULA_FLAG_FAILED));
    if (result.flags & FORMULA_FLAG_FAILED) {
        FUZZ_CHECK(bare.error == result.error && bare.position == result.position);
    }
    if (text.empty()) {
        FUZZ_CHECK(cell->type == CELL_TYPE_FORMULA && cell->value == 0);
    } else if (result.flags & FORMULA_FLAG_FAILED) {
        FUZZ_CHECK(cell->type == CELL_TYPE_FORMULA_ERROR);
        FUZZ_CHECK(cell->value == result.position * 1000.0 + result.error);
    } else {
        if (result.flags & FORMULA_FLAG_LIVE) {
            FUZZ_CHECK(cell->type == CELL_TYPE_FORMULA_LIVE);
        }
        if (text[0] == '=') {
            FUZZ_CHECK(std::isfinite(cell->value));
        }
    }

    std::free(copy);

    // The same text through the typed-text entry of the data sheet.
    sheet_set_cell(book_get_sheet(book.get(), "Data"), 7, 7, text.c_str());
    return 0;
}

// Cell text ownership through cell_text_set / cell_text_release and the exact
// conversion that typed plain decimals take.
#include "engine/cell.h"
#include "engine/cell_text_of.h"
#include "engine/sheet.h"
#include "kit/date_util.h"
#include "kit/text_util.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

namespace {

TEST(CellText, SetCopiesExactlyAndReplacesAcrossSizes) {
    CellPtr cell(cell_new());
    ASSERT_NE(cell, nullptr);
    // Lengths around the pooled sizes and past them, each replacing the one before.
    for (size_t n : {0u, 1u, 6u, 7u, 8u, 9u, 15u, 16u, 55u, 63u, 64u, 65u, 200u}) {
        std::string text(n, 'a');
        for (size_t i = 0; i < n; i++) {
            text[i] = static_cast<char>('a' + i % 26);
        }
        std::string source = text + "TAIL"; // only length bytes are taken
        ASSERT_EQ(cell_text_set(cell.get(), source.c_str(), n), 0) << n;
        ASSERT_NE(TextOf(cell), nullptr);
        EXPECT_EQ(std::string(TextOf(cell)), text) << n;
    }
    EXPECT_EQ(cell_text_set(cell.get(), nullptr, 5), 0);
    EXPECT_EQ(TextOf(cell), nullptr);
    EXPECT_EQ(cell_text_set(nullptr, "x", 1), 1);
    cell_text_release(nullptr);
    cell_text_release(cell.get()); // no text: nothing happens
    EXPECT_EQ(TextOf(cell), nullptr);
}

TEST(CellText, SetFromItsOwnTextAndReleasedSlotsAreReused) {
    CellPtr cell(cell_new());
    ASSERT_EQ(cell_text_set(cell.get(), "12345.67", 8), 0);
    ASSERT_EQ(cell_text_set(cell.get(), TextOf(cell) + 2, 4), 0);
    EXPECT_STREQ(TextOf(cell), "345.");
    // Many cells made, released in part and remade keep their own texts.
    std::vector<CellPtr> cells;
    for (int i = 0; i < 3000; i++) {
        cells.emplace_back(cell_new());
        std::string t = std::to_string(i * 7919);
        ASSERT_EQ(cell_text_set(cells.back().get(), t.c_str(), t.size()), 0);
    }
    for (size_t i = 0; i < 3000; i += 2) {
        cell_text_release(cells[i].get());
    }
    for (size_t i = 0; i < 3000; i += 2) {
        std::string t = "r" + std::to_string(i);
        ASSERT_EQ(cell_text_set(cells[i].get(), t.c_str(), t.size()), 0);
    }
    for (size_t i = 0; i < 3000; i++) {
        std::string t = i % 2 == 0 ? "r" + std::to_string(i) : std::to_string(i * 7919);
        ASSERT_STREQ(TextOf(cells[i]), t.c_str()) << i;
    }
}

TEST(CellText, CopyAndMallocTextsOfOlderCallers) {
    CellPtr cell(cell_new());
    std::string long_text(100, 'z');
    ASSERT_EQ(cell_text_set(cell.get(), long_text.c_str(), long_text.size()), 0);
    CellPtr copy(cell_copy(cell.get()));
    ASSERT_NE(copy, nullptr);
    EXPECT_NE(TextOf(copy), TextOf(cell));
    EXPECT_EQ(std::string(TextOf(copy)), long_text);
    // A string from malloc stored directly is released by the cell like its own.
    CellPtr old(cell_new());
    old->stored_text = strdup("kept as malloc'd");
    ASSERT_EQ(cell_text_set(old.get(), "short", 5), 0);
    EXPECT_STREQ(TextOf(old), "short");
    cell_text_release(old.get());
    old->stored_text = strdup("released with the cell");
}

// What the general conversions give, for comparison with the shortcut.
void reference(const char *text, int *type, double *value) {
    double v = 0;
    bool number = text_to_double(text, &v, nullptr, 1) == 0;
    // Words the conversion reads as not-a-number or infinity stay text.
    if (number && std::isfinite(v)) {
        *type = CELL_TYPE_NUMBER;
        *value = v;
    } else if (!number && text_to_datetime(text, &v) == 0) {
        *type = CELL_TYPE_DATETIME;
        *value = v;
    } else {
        *type = CELL_TYPE_TEXT;
        *value = 0;
    }
}

void expect_as_reference(Sheet *sheet, const std::string &text) {
    int type = 0;
    double value = 0;
    reference(text.c_str(), &type, &value);
    Cell *cell = sheet_set_cell(sheet, 1, 1, text.c_str());
    ASSERT_NE(cell, nullptr) << text;
    EXPECT_EQ(cell->type, type) << text;
    // Bit-exact, so that -0 and the last rounding bit are checked too.
    EXPECT_EQ(std::memcmp(&cell->value, &value, sizeof value), 0)
        << text << ": " << cell->value << " vs " << value;
}

TEST(CellText, TypedNumbersAndWordsClassifyAsTheGeneralConversions) {
    SheetPtr sheet(sheet_new());
    for (const char *text : {"0",
                             "-0",
                             "+0",
                             "-0.0",
                             "12345.67",
                             "10000.01",
                             "99999.99",
                             "1.",
                             ".5",
                             "-.5",
                             "+.5",
                             ".",
                             "-",
                             "+",
                             "-.",
                             "007",
                             "0.1",
                             "0.3",
                             "123456789012345",
                             "1234567890123456",
                             "12345678901234567890",
                             "0.000000000000001",
                             "0.0000000000000001",
                             "1.5e3",
                             "1e400",
                             "1e-400",
                             "12 ",
                             " 12",
                             "12abc",
                             "1,5",
                             "1..2",
                             "1.2.3",
                             "--1",
                             "alpha",
                             "x",
                             "kilo",
                             "inf",
                             "INF",
                             "nan",
                             "NaN",
                             "infinity",
                             "0x1A",
                             "1/2/2004",
                             "12:30",
                             "Jan",
                             "zeta"}) {
        expect_as_reference(sheet.get(), text);
    }
    std::mt19937 rng(12345);
    char buffer[32];
    for (int i = 0; i < 20000; i++) {
        int whole_digits = static_cast<int>(rng() % 9);
        int fraction_digits = static_cast<int>(rng() % 9);
        std::string t = rng() % 4 == 0 ? "-" : "";
        for (int d = 0; d < whole_digits; d++) {
            t += static_cast<char>('0' + rng() % 10);
        }
        if (fraction_digits > 0 || rng() % 2 == 0) {
            t += '.';
        }
        for (int d = 0; d < fraction_digits; d++) {
            t += static_cast<char>('0' + rng() % 10);
        }
        expect_as_reference(sheet.get(), t);
        std::snprintf(buffer, sizeof buffer, "%.17g", std::ldexp(static_cast<double>(rng()), -20));
        expect_as_reference(sheet.get(), buffer);
    }
}

} // namespace

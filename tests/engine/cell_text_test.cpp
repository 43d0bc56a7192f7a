// Cell text ownership through cell_text_set / cell_text_release and the exact
// conversion that typed plain decimals take.
#include "engine/cell.h"
#include "engine/cell_text_of.h"
#include "engine/sheet.h"
#include "engine/sheet_file.h"
#include "kit/date_util.h"
#include "kit/text_util.h"

#include <gtest/gtest.h>

#include <charconv>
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
    for (size_t n : {0u, 1u, 2u, 3u, 4u, 5u, 6u, 7u, 8u, 9u, 15u, 16u, 55u, 63u, 64u, 65u, 200u}) {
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

// True when the cell keeps no text of its own, its text being the writing of its number.
bool keeps_no_copy(const Cell *cell) {
    return cell_number_marker_places(cell->stored_text) <= CELL_NUMBER_ANY;
}

std::string shortest_writing(double value) {
    char text[64];
    const std::to_chars_result r = std::to_chars(text, text + sizeof text, value);
    return std::string(text, r.ptr);
}

// Numbers typed as the writing of their value keep no copy of it; every other number text
// stays as typed. Both come back byte for byte from the cell, its copies and the saves.
TEST(CellText, NumberTextsComeBackAsTypedWithOrWithoutACopy) {
    const struct {
        const char *typed;
        bool copy;
    } cases[] = {
        {"12345.05", false},
        {"-12.5", false},
        {"0", false},
        {"-0", false},
        {"7", false},
        {"1200000", false}, // a tie with "1.2e+06" goes to fixed notation
        {"0.001", false},
        {"123456789012345", false},
        {"1e+05", false},               // exponent form
        {"0.30000000000000004", false}, // 17 digits
        {"1234567890123456", false},    // 16 digits: only the writing tells
        {"1.50", true},
        {"007", true},
        {"1e3", true},
        {" 12", true},
        {"+5", true},
        {".5", true},
        {"5.", true},
        {"100000", true}, // "1e+05"
        {"0.0001", true},
        {"0x1A", true},
        {"1E+05", true},
        {"-0.0", true},
    };
    SheetPtr sheet(sheet_new());
    std::string tsv;
    std::string ledger;
    int row = 0;
    for (const auto &c : cases) {
        row++;
        Cell *cell = sheet_set_cell(sheet.get(), row, 1, c.typed);
        ASSERT_NE(cell, nullptr) << c.typed;
        ASSERT_EQ(cell->type, CELL_TYPE_NUMBER) << c.typed;
        EXPECT_STREQ(TextOf(cell), c.typed);
        EXPECT_EQ(keeps_no_copy(cell), !c.copy) << c.typed;
        EXPECT_EQ(!c.copy, shortest_writing(cell->value) == c.typed) << c.typed;
        CellPtr copy(cell_copy(cell));
        EXPECT_STREQ(TextOf(copy), c.typed);
        // A copy into a cell that held another number takes the text with the value.
        Cell *other = sheet_set_cell(sheet.get(), row, 2, "2.5");
        ASSERT_EQ(cell_content_copy(other, cell), 0);
        EXPECT_STREQ(TextOf(other), c.typed);
        EXPECT_EQ(other->value, cell->value);
        tsv += std::string(c.typed) + "\t" + c.typed + "\n";
        ledger += std::to_string(row) + "\t1\t" + c.typed + "\n" + std::to_string(row) + "\t2\t" +
                  c.typed + "\n";
    }
    size_t length = 0;
    char *saved = sheet_save_text(sheet.get(), FILE_TYPE_TSV_CONTENT, &length);
    ASSERT_NE(saved, nullptr);
    EXPECT_EQ(std::string(saved, length), tsv);
    std::free(saved);
    saved = sheet_save_text(sheet.get(), FILE_TYPE_LEDGER, &length);
    ASSERT_NE(saved, nullptr);
    EXPECT_EQ(std::string(saved, length).substr(SHEET_LEDGER_HEADER_LENGTH), ledger);
    std::free(saved);
    // Read back, the texts are the same and again keep no copy where they need none.
    std::string bytes = tsv;
    int type = 0;
    SheetPtr back(sheet_parse(bytes.data(), bytes.size(), nullptr, &type));
    ASSERT_NE(back, nullptr);
    row = 0;
    for (const auto &c : cases) {
        const Cell *cell = sheet_get_cell(back.get(), ++row, 2);
        ASSERT_NE(cell, nullptr) << c.typed;
        EXPECT_STREQ(TextOf(cell), c.typed);
        EXPECT_EQ(keeps_no_copy(cell), !c.copy) << c.typed;
    }
}

// Plain decimals of every length and place count, written plainly, come back byte for byte,
// and keep no copy exactly when they are the shortest writing of their value.
TEST(CellText, PlainDecimalsOfEveryShapeComeBackAsTyped) {
    std::mt19937_64 rng(7);
    SheetPtr sheet(sheet_new());
    for (int i = 0; i < 20000; i++) {
        const int digits = 1 + static_cast<int>(rng() % 15);
        const int places = static_cast<int>(rng() % static_cast<uint64_t>(digits + 1));
        std::string m;
        for (int d = 0; d < digits; d++) {
            m += static_cast<char>('0' + rng() % 10);
        }
        std::string text = m.substr(0, static_cast<size_t>(digits - places));
        if (text.empty()) {
            text = "0";
        }
        if (places > 0) {
            text += "." + m.substr(static_cast<size_t>(digits - places));
        }
        if (rng() % 2 == 0) {
            text = "-" + text;
        }
        Cell *cell = sheet_set_cell(sheet.get(), 1, 1, text.c_str());
        ASSERT_NE(cell, nullptr);
        ASSERT_EQ(cell->type, CELL_TYPE_NUMBER) << text;
        ASSERT_STREQ(TextOf(cell), text.c_str());
        ASSERT_EQ(keeps_no_copy(cell), shortest_writing(cell->value) == text) << text;
    }
}

} // namespace

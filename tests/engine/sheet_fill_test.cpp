// The filler used by sheet readers stores exactly what sheet_set_cell stores, in any
// order of positions.
#include "engine/cell_text_of.h"
#include "engine/sheet_fill.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <tuple>
#include <vector>

namespace {

using Entry = std::tuple<int, int, int, std::string, std::string>; // row, col, type, text, value

std::vector<Entry> dump(Sheet *sheet) {
    std::vector<Entry> out;
    sheet_scan(
        sheet, 0, 0, 0, 0,
        [](Sheet *, Cell *cell, int row, int col, void *ud) {
            static_cast<std::vector<Entry> *>(ud)->emplace_back(
                row, col, cell->type, TextOf(cell).or_else("(none)"), std::to_string(cell->value));
            return 0;
        },
        &out);
    return out;
}

struct Put {
    int row;
    int col;
    const char *text;
};

TEST(SheetFill, MatchesSetCellInAnyOrder) {
    const std::vector<Put> puts = {
        {1, 1, "1.5"},
        {1, 2, "alpha"},
        {1, 4, "=r1c1*2"},
        {1, 3, "'007"}, // gap filled later
        {1, 2, "beta"},
        {2, 5, "x"},
        {2, 1, "1/2/2004"},
        {2, 9, "=r1c2"}, // back in a row
        {1, 10, "late"},
        {1, 10, "later"},
        {1, 1, "2"},
        {5, 3, "12:30"},
        {3, 1, "-0"}, // rows revisited
        {3, 1000000000, "far"},
        {1000000000, 1, "last"},
        {3, 2, "=r3c1+1"},
        {0, 1, "row zero"},
        {1, 0, "column zero"},
        {1000000001, 1, "no"},
        {4, 1, ""},
        {7, 1, "12"}, // still held when the fill finishes
        {7, 3, "'=held"},
    };
    SheetPtr expected(sheet_new());
    SheetPtr filled(sheet_new());
    SheetFill fill = sheet_fill_start(filled.get());
    for (const Put &p : puts) {
        Cell *a = sheet_set_cell(expected.get(), p.row, p.col, p.text);
        // The filler takes the text by its length: the bytes after it would change the
        // cell if they were read.
        std::string followed = std::string(p.text) + "9'=";
        Cell *b = sheet_fill_cell(&fill, p.row, p.col, followed.data(), std::strlen(p.text));
        EXPECT_EQ(a == nullptr, b == nullptr) << p.row << "," << p.col;
    }
    EXPECT_EQ(sheet_fill_finish(&fill), 0);
    EXPECT_EQ(dump(filled.get()), dump(expected.get()));
    EXPECT_EQ(sheet_get_cell(filled.get(), 1, 4)->value, 3); // the formula read the 1.5
}

TEST(SheetFill, MissingArguments) {
    SheetFill none = sheet_fill_start(nullptr);
    EXPECT_EQ(sheet_fill_cell(&none, 1, 1, "x", 1), nullptr);
    EXPECT_EQ(sheet_fill_cell(nullptr, 1, 1, "x", 1), nullptr);
    SheetPtr sheet(sheet_new());
    SheetFill fill = sheet_fill_start(sheet.get());
    EXPECT_EQ(sheet_fill_cell(&fill, 1, 1, nullptr, 0), nullptr);
    EXPECT_EQ(sheet_get_cell(sheet.get(), 1, 1), nullptr);
}

} // namespace

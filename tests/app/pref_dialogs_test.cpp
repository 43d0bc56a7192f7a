// Cell preference fields by change code, and the preference tables.
#include "app/pref_dialogs.h"

#include "engine/cell.h"
#include "kit/prefs.h"

#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <string>

namespace {

// Sends each change code from 0 to 11 through `cell_prefs_set_field`, then checks the field it
// reached, and builds preference stores from the cell and book tables to check their codes,
// defaults and text limits. The palette test stands apart and reads only a constant array. Setters
// and getters return 0 when they succeed, so each call is asserted before its result is used. No
// state passes between tests: each one makes its own cell or store.
TEST(CellPrefFields, EachCodeSetsItsField) {
    CellPtr cell(cell_new());
    const int numbers[] = {3, 0x123456, 0xABCDEF, 7, 10, 32, 0, 0, 0, 0, 1, 1};
    for (int code = 0; code < 12; code++) {
        // Each call passes both a number and the text "x", and the code decides which one counts:
        // text fields ignore the number, number fields ignore the text.
        ASSERT_EQ(cell_prefs_set_field(cell.get(), code, numbers[code], "x"), 0) << code;
    }
    const CellPrefs &p = *cell_prefs(cell.get());
    EXPECT_EQ(p.align_horizontal, 3);
    EXPECT_EQ(p.color_background, 0x123456);
    EXPECT_EQ(p.color_foreground, 0xABCDEF);
    EXPECT_EQ(p.format, 7);
    EXPECT_EQ(p.num_decimal_places, 10);
    EXPECT_EQ(p.num_zeros, 32);
    EXPECT_EQ(p.bold_text, 1);
    EXPECT_EQ(p.locked, 1);
    for (char *s : {p.format_datetime, p.num_thousands, p.text_prefix, p.text_suffix}) {
        ASSERT_NE(s, nullptr);
        EXPECT_STREQ(s, "x");
    }
    EXPECT_EQ(p.width, 0) << "no code reaches the width";
    // An empty text is stored as none.
    ASSERT_EQ(cell_prefs_set_field(cell.get(), 8, 0, ""), 0);
    EXPECT_EQ(cell_prefs(cell.get())->text_prefix, nullptr);
    ASSERT_EQ(cell_prefs_set_field(cell.get(), 9, 0, nullptr), 0);
    EXPECT_EQ(cell_prefs(cell.get())->text_suffix, nullptr);
    // Codes run from 0 to 11. The numbers just outside that range, and a null cell, give 1 instead
    // of 0.
    EXPECT_EQ(cell_prefs_set_field(cell.get(), 12, 1, nullptr), 1);
    EXPECT_EQ(cell_prefs_set_field(cell.get(), -1, 1, nullptr), 1);
    EXPECT_EQ(cell_prefs_set_field(nullptr, 0, 1, nullptr), 1);
}

TEST(PrefTables, CellTableCodesAndDefaultsMatchTheDefaultCell) {
    PrefStorePtr store(pref_store_new(CELL_PREF_TABLE));
    ASSERT_NE(store, nullptr);
    std::set<int> codes;
    int rows = 0;
    // The table has no length; a row with a null key ends it. With as many distinct codes as rows,
    // no two rows share a code.
    for (const PrefTable *row = CELL_PREF_TABLE; row->key != nullptr; row++, rows++) {
        codes.insert(row->user_data);
    }
    EXPECT_EQ(rows, 12);
    EXPECT_EQ(codes.size(), 12u);
    const CellPrefs *d = cell_prefs_default();
    int v = -1;
    ASSERT_EQ(pref_get_int(store.get(), "color_background", &v), 0);
    EXPECT_EQ(v, d->color_background);
    ASSERT_EQ(pref_get_int(store.get(), "format", &v), 0);
    EXPECT_EQ(v, d->format);
    // Text limits: a datetime format of at most 32 bytes, one thousands character.
    std::string long_text(50, 'd');
    // Text over the limit is cut, not refused: the call still returns 0 and 32 of the 50 bytes
    // remain.
    ASSERT_EQ(pref_set_string(store.get(), "format_datetime", long_text.c_str()), 0);
    const char *got = nullptr;
    ASSERT_EQ(pref_get_string(store.get(), "format_datetime", &got), 0);
    EXPECT_EQ(strlen(got), 32u);
    ASSERT_EQ(pref_set_string(store.get(), "num_thousands", ",,"), 0);
    ASSERT_EQ(pref_get_string(store.get(), "num_thousands", &got), 0);
    EXPECT_STREQ(got, ",");
}

TEST(PrefTables, BookTableDefaults) {
    PrefStorePtr store(pref_store_new(BOOK_PREF_TABLE));
    ASSERT_NE(store, nullptr);
    // -1 is neither expected default, so a getter that wrote nothing would show.
    int v = -1;
    ASSERT_EQ(pref_get_int(store.get(), "auto_recalc", &v), 0);
    EXPECT_EQ(v, 1);
    ASSERT_EQ(pref_get_int(store.get(), "disable_locks", &v), 0);
    EXPECT_EQ(v, 0);
}

TEST(Palette, FortyDistinctColoursFromBlackToMagenta) {
    std::set<int> colours(COLOUR_PALETTE, COLOUR_PALETTE + PALETTE_ROWS * PALETTE_COLUMNS);
    EXPECT_EQ(colours.size(), 40u);
    EXPECT_EQ(COLOUR_PALETTE[0], 0x000000);
    EXPECT_EQ(COLOUR_PALETTE[32], 0xFFFFFF);
    EXPECT_EQ(COLOUR_PALETTE[39], 0xFF00FF);
    EXPECT_EQ(COLOUR_PALETTE[14], 0x0064B4);
}

} // namespace

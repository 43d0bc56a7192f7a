// Shared cell preferences: equal ones are one record, each cell's reference is given
// back on every path that drops it, and changing one cell never reaches another.
#include "engine/cell.h"
#include "engine/sheet.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace {

// Lets a literal go into the char * fields of CellPrefs. The cast only drops const, so nothing may
// write through the result: changing a literal is undefined.
char *text(const char *s) {
    return const_cast<char *>(s);
}

// One change from the defaults per field.
const std::vector<std::function<void(CellPrefs &)>> FIELD_CHANGES = {
    [](CellPrefs &p) { p.align_horizontal = 2; },
    [](CellPrefs &p) { p.color_background = 0x123456; },
    [](CellPrefs &p) { p.color_foreground = 0x654321; },
    [](CellPrefs &p) { p.format = CELL_FORMAT_FIXED; },
    [](CellPrefs &p) { p.width = -3; },
    [](CellPrefs &p) { p.num_decimal_places = 2; },
    [](CellPrefs &p) { p.num_zeros = 4; },
    [](CellPrefs &p) { p.bold_text = 1; },
    [](CellPrefs &p) { p.locked = 1; },
    [](CellPrefs &p) { p.format_datetime = text("yyyy"); },
    [](CellPrefs &p) { p.num_thousands = text(","); },
    [](CellPrefs &p) { p.text_prefix = text("$"); },
    [](CellPrefs &p) { p.text_suffix = text(" kg"); },
};

// For each change, one cell goes into each vector: the pair must share a record, and its handle
// must differ from those of all earlier changes. Record counts are taken relative to start, so
// records already alive before the test do not disturb them.
TEST(CellPrefs, EqualPreferencesShareOneRecordAndEachFieldTellsThemApart) {
    const size_t start = cell_prefs_records();
    std::vector<CellPtr> first, second;
    for (size_t i = 0; i < FIELD_CHANGES.size(); i++) {
        for (auto *cells : {&first, &second}) {
            cells->emplace_back(cell_new());
            // Each cell's strings are its own buffers, so only contents can match.
            CellPrefs p = *cell_prefs_default();
            FIELD_CHANGES[i](p);
            // These buffers must outlive the cell_prefs_set call below, since p points into them.
            // They are gone after this pass, so the later reads of the strings need a record that
            // holds its own bytes.
            std::string copies[4];
            char **strings[] = {&p.format_datetime, &p.num_thousands, &p.text_prefix,
                                &p.text_suffix};
            for (int k = 0; k < 4; k++) {
                // Null stays null, so only the string that this change set gets a buffer and the
                // other fields keep their defaults.
                if (*strings[k] != nullptr) {
                    copies[k] = *strings[k];
                    *strings[k] = &copies[k][0];
                }
            }
            ASSERT_EQ(cell_prefs_set(cells->back().get(), &p), 0) << i;
            EXPECT_FALSE(cell_has_default_prefs(cells->back().get())) << i;
        }
        EXPECT_EQ(cell_prefs(first[i].get()), cell_prefs(second[i].get())) << i;
        EXPECT_EQ(first[i]->prefs_id, second[i]->prefs_id) << i;
        for (size_t j = 0; j < i; j++) {
            EXPECT_NE(first[i]->prefs_id, first[j]->prefs_id) << i << " " << j;
        }
    }
    // 13 changes put into 26 cells give 13 records, one for each pair.
    EXPECT_EQ(cell_prefs_records(), start + FIELD_CHANGES.size());
    // Index 12 is the " kg" change, whose first byte is the space. It is read long after the
    // buffer it was set from has gone.
    EXPECT_EQ(cell_prefs(first[12].get())->text_suffix[0], ' ');

    // Empty strings count as none, so these are the defaults: handle 0, no record.
    CellPrefs empty = *cell_prefs_default();
    empty.text_prefix = text("");
    empty.num_thousands = text("");
    // This takes first[0] off the alignment record of change 0, which second[0] still holds, so
    // the record count does not fall.
    ASSERT_EQ(cell_prefs_set(first[0].get(), &empty), 0);
    EXPECT_EQ(first[0]->prefs_id, 0u);
    EXPECT_EQ(cell_prefs(first[0].get()), cell_prefs_default());
    // An empty string beside a set field matches the record without it.
    CellPrefs bold = *cell_prefs_default();
    bold.bold_text = 1;
    bold.text_suffix = text("");
    ASSERT_EQ(cell_prefs_set(first[0].get(), &bold), 0);
    // Index 7 is the bold_text change, so first[0] joins a record that already exists instead of
    // making a new one.
    EXPECT_EQ(first[0]->prefs_id, first[7]->prefs_id);
    EXPECT_EQ(cell_prefs(first[0].get())->text_suffix, nullptr);

    first.clear();
    EXPECT_EQ(cell_prefs_records(), start + FIELD_CHANGES.size()) << "the second cells hold all";
    second.clear();
    EXPECT_EQ(cell_prefs_records(), start);
}

// Four cells come to hold one record by different routes: a change, a cell copy, a share and a
// set. Each then drops it by a different route, and the count shows when the last reference has
// gone.
TEST(CellPrefs, EveryWayOfDroppingAReferenceGivesTheRecordBack) {
    const size_t start = cell_prefs_records();
    CellPtr a(cell_new());
    ASSERT_EQ(cell_prefs_change(a.get(), [](CellPrefs &p) { p.text_prefix = text("#"); }), 0);
    // Borrowed from the record, not owned. It is compared by address only, and only while some
    // cell still holds the record.
    const CellPrefs *shared = cell_prefs(a.get());
    CellPtr copy(cell_copy(a.get()));
    CellPtr b(cell_new());
    ASSERT_EQ(cell_prefs_share(b.get(), a.get()), 0);
    CellPtr c(cell_new());
    ASSERT_EQ(cell_prefs_set(c.get(), cell_prefs(a.get())), 0);
    for (const Cell *cell : {copy.get(), b.get(), c.get()}) {
        EXPECT_EQ(cell_prefs(cell), shared);
    }
    EXPECT_EQ(cell_prefs_records(), start + 1);

    // Each holder lets go in its own way; the record lives until the last one does.
    a.reset();
    EXPECT_STREQ(cell_prefs(copy.get())->text_prefix, "#");
    // Releasing the preferences leaves the cell itself alive and back on the defaults.
    cell_prefs_release(copy.get());
    EXPECT_TRUE(cell_has_default_prefs(copy.get()));
    // Null preferences mean the defaults, so b gives up its reference here and c is left as the
    // only holder.
    ASSERT_EQ(cell_prefs_set(b.get(), nullptr), 0);
    // The argument points into the very record being replaced, and c holds its last reference.
    // Dropping the old reference before taking the new one would free the data still being read.
    ASSERT_EQ(cell_prefs_set(c.get(), cell_prefs(c.get())), 0) << "its own record";
    EXPECT_EQ(cell_prefs(c.get()), shared);
    EXPECT_EQ(cell_prefs_records(), start + 1);
    // By now b has the defaults, so sharing from it takes the last reference off the record and
    // the count returns to start.
    ASSERT_EQ(cell_prefs_share(c.get(), b.get()), 0);
    EXPECT_EQ(cell_prefs_records(), start);

    // The record comes back when wanted again, and missing cells are refused or ignored.
    ASSERT_EQ(cell_prefs_change(c.get(), [](CellPrefs &p) { p.text_prefix = text("#"); }), 0);
    EXPECT_EQ(cell_prefs_records(), start + 1);
    // A missing target is refused with 1, while a missing source, further down, is accepted and
    // gives the target the defaults.
    EXPECT_EQ(cell_prefs_share(nullptr, c.get()), 1);
    EXPECT_EQ(cell_prefs_change(nullptr, [](CellPrefs &) {}), 1);
    cell_prefs_release(nullptr);
    EXPECT_EQ(cell_prefs(nullptr), cell_prefs_default());
    EXPECT_TRUE(cell_has_default_prefs(nullptr));
    ASSERT_EQ(cell_prefs_share(c.get(), nullptr), 0);
    EXPECT_EQ(cell_prefs_records(), start);
}

TEST(CellPrefs, SheetsShareRecordsAndChangesStayInTheirCell) {
    const size_t start = cell_prefs_records();
    SheetPtr s(sheet_new());
    for (int r = 1; r <= 50; r++) {
        // All 50 cells get the same change, so together they add one record.
        Cell *cell = sheet_set_cell(s.get(), r, 1, "1");
        ASSERT_EQ(cell_prefs_change(cell, [](CellPrefs &p) { p.bold_text = 1; }), 0);
    }
    ASSERT_EQ(sheet_set_column_width(s.get(), 1, 3, 12), 0);
    EXPECT_EQ(cell_prefs_records(), start + 2) << "bold cells, width cells";
    SheetPtr dup(sheet_duplicate(s.get()));
    ASSERT_NE(dup, nullptr);
    // The duplicate has its own cells but refers to the same two records, so the count stays put.
    EXPECT_EQ(cell_prefs_records(), start + 2);

    Cell *changed = sheet_get_cell(dup.get(), 7, 1);
    ASSERT_EQ(cell_prefs_change(changed, [](CellPrefs &p) { p.color_foreground = 0xFF; }), 0);
    // A change starts from the cell's present preferences, so bold survives the new colour. The
    // combination is a third record, and the plain bold one stays in use by the other rows.
    EXPECT_EQ(cell_prefs(changed)->bold_text, 1);
    EXPECT_EQ(cell_prefs(sheet_get_cell(dup.get(), 8, 1))->color_foreground, 0);
    EXPECT_EQ(cell_prefs(sheet_get_cell(s.get(), 7, 1))->color_foreground, 0);
    EXPECT_EQ(cell_prefs_records(), start + 3);

    s.reset();
    // The duplicate alone keeps all three records alive: bold, width, and bold with colour.
    EXPECT_EQ(cell_prefs_records(), start + 3);
    // The column width is read from the cell in row 0 of that column.
    EXPECT_EQ(cell_prefs(sheet_get_cell(dup.get(), 0, 2))->width, 12);
    dup.reset();
    EXPECT_EQ(cell_prefs_records(), start);
}

} // namespace

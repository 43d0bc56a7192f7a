/*
 * Tests charts at each stage of their life: the text they are stored as, the cell blocks they
 * point at, the numbers read from those blocks, and saving them inside books. A chart's block is
 * held as a first row, first column and two counts, and most checks compare it in its written
 * form, such as "r5c2:r10c3", where an empty string means the block was deleted. The charts of a
 * sheet form a linked list, so many tests walk it through the next pointer or look charts up by
 * id. The two fixture classes near the end build real sheets, because reading data and saving need
 * cells and a book.
 */
#include "engine/chart.h"

#include "book_fixture.h"
#include "engine/book_file.h"
#include "engine/cell.h"
#include "engine/cell_format.h"
#include "engine/range_ops.h"
#include "engine/sheet_file.h"
#include "engine/sort.h"
#include "engine/undo.h"
#include "kit/scratch.h"
#include "kit/zip.h"

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

// Frees the whole list behind the pointer, so a ChartPtr must hold the head only. Wrapping a chart
// reached through next in its own ChartPtr would free it twice.
struct ChartFree {
    void operator()(Chart *c) const { chart_list_free(c); }
};
using ChartPtr = std::unique_ptr<Chart, ChartFree>;

// The longest text, with four numbers of ten digits such as r1000000000c1000000000 on both sides
// of the colon, takes 45 characters and a terminator, so 64 bytes are enough. A deleted block
// gives an empty string.
std::string Range(const Chart *c) {
    char text[64];
    chart_range_text(c, text, sizeof text);
    return text;
}

// The writer allocates the text and the caller releases it with free, so it is copied into a
// string first. EXPECT is used instead of ASSERT because a fatal assertion can't return from a
// function that has a result.
std::string ListText(const Chart *c) {
    char *text = nullptr;
    size_t length = 0;
    EXPECT_EQ(chart_list_write(c, &text, &length), 0);
    std::string out = text != nullptr ? std::string(text, length) : "";
    std::free(text);
    return out;
}

// Takes its text by value so that data() gives the parser a writable pointer. Text without usable
// charts still counts as success and yields an empty ChartPtr, which compares equal to nullptr.
ChartPtr Parse(std::string text) {
    Chart *list = nullptr;
    EXPECT_EQ(chart_list_parse(text.data(), text.size(), &list), 0);
    return ChartPtr(list);
}

// Names of every entry of a ZIP archive, in order.
std::vector<std::string> EntryNames(const std::string &path) {
    std::vector<std::string> names;
    // A lambda without captures converts to a plain function pointer, so the vector has to travel
    // through the user pointer. Returning 0 lets the reading go on to the next entry. The result
    // of zip_read is dropped here, so callers check the number of names before indexing.
    zip_read(
        path.c_str(),
        [](ZipEntry *e, void *ud) {
            static_cast<std::vector<std::string> *>(ud)->push_back(e->name);
            return 0;
        },
        &names);
    return names;
}

// The first chart has its fields set away from the defaults and the second keeps them, so the
// expected text shows both. A title that was never set, here x_title, is left out of the text and
// reads back as null.
TEST(ChartText, WritesEveryFieldAndReadsItBack) {
    // The arguments after the kind are first row, first column, row count and column count: 10
    // rows from row 2 end at row 11 and 4 columns from column 3 end at column 6, hence r2c3:r11c6.
    ChartPtr a(chart_new(CHART_KIND_SCATTER, 2, 3, 10, 4));
    ASSERT_NE(a, nullptr);
    a->by_rows = 1;
    a->legend = 0;
    a->width = 812;
    a->height = 333;
    ASSERT_EQ(chart_set_text(&a->title, "Costs \"2026\" & {more}"), 0);
    ASSERT_EQ(chart_set_text(&a->y_title, "EUR"), 0);
    // Linked by hand behind the first chart, so the ChartPtr of the head frees this one too.
    a->next = chart_new(CHART_KIND_PIE, 1, 1, 5, 2);
    std::string text = ListText(a.get());
    // Quotes, ampersands and braces in a title have to be escaped, since the format itself uses
    // quotes around values and braces around elements.
    EXPECT_EQ(text, "{ chart kind=\"scatter\" range=\"r2c3:r11c6\" by_rows=\"1\" headers=\"1\" "
                    "legend=\"0\" width=\"812\" height=\"333\" "
                    "title=\"Costs &quot;2026&quot; &amp; &ocb;more&ccb;\" y_title=\"EUR\" }\n"
                    "{ chart kind=\"pie\" range=\"r1c1:r5c2\" by_rows=\"0\" headers=\"1\" "
                    "legend=\"1\" width=\"640\" height=\"400\" }\n");
    ChartPtr b = Parse(text);
    ASSERT_NE(b, nullptr);
    ASSERT_NE(b->next, nullptr);
    EXPECT_EQ(b->next->next, nullptr);
    EXPECT_EQ(b->kind, CHART_KIND_SCATTER);
    EXPECT_EQ(Range(b.get()), "r2c3:r11c6");
    EXPECT_EQ(b->by_rows, 1);
    EXPECT_EQ(b->legend, 0);
    EXPECT_EQ(b->width, 812);
    EXPECT_EQ(b->height, 333);
    EXPECT_STREQ(b->title, "Costs \"2026\" & {more}");
    EXPECT_EQ(b->x_title, nullptr);
    EXPECT_STREQ(b->y_title, "EUR");
    EXPECT_EQ(b->next->kind, CHART_KIND_PIE);
    // Writing the parsed list again catches a field that was lost in reading but has no check of
    // its own above, such as headers.
    EXPECT_EQ(ListText(b.get()), text);
}

TEST(ChartText, SkipsWhatItCannotUse) {
    // Unknown kinds and unreadable ranges are dropped; a chart without a range is one whose
    // cells were deleted; unknown elements are ignored.
    ChartPtr c = Parse("{ chart kind=\"radar\" range=\"r1c1:r2c2\" }\n"
                       "{ chart kind=\"line\" range=\"r0c1:r2c2\" }\n"
                       "{ note }\n"
                       "{ chart kind=\"column\" }\n"
                       "{ chart kind=\"bar\" range=\"r4c4\" width=\"-5\" }\n");
    // Of the five elements only the column and the bar chart survive, in their order in the text.
    // The radar kind, the range starting at row 0 and the note each drop out without failing the
    // parse.
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(c->kind, CHART_KIND_COLUMN);
    EXPECT_EQ(Range(c.get()), "");
    ASSERT_NE(c->next, nullptr);
    EXPECT_EQ(c->next->kind, CHART_KIND_BAR);
    // A range of one cell is a block of one row and one column, and is written back with both
    // corners.
    EXPECT_EQ(Range(c->next), "r4c4:r4c4");
    // A width below 1 is raised to 1 instead of costing the chart its place in the list.
    EXPECT_EQ(c->next->width, 1);
    EXPECT_EQ(Parse("no charts here\n"), nullptr);
}

// Two corners may come in either order and in either letter case: R5C3:r1c1 is sorted to first row
// 1 and first column 1, and 5 - 1 + 1 gives five rows. Relative marks, a missing corner, trailing
// characters, row 0 and a row past 1000000000 are refused.
TEST(ChartRange, Parses) {
    struct Case {
        const char *text;
        int ok, row, col, rows, cols;
    } cases[] = {
        {"r1c1:r5c3", 1, 1, 1, 5, 3}, {"R5C3:r1c1", 1, 1, 1, 5, 3},
        {"r2c2", 1, 2, 2, 1, 1},      {"r1c1 : r2c2", 1, 1, 1, 2, 2},
        {"r1c1:", 0, 0, 0, 0, 0},     {"r[1]c1:r2c2", 0, 0, 0, 0, 0},
        {"r0c1:r2c2", 0, 0, 0, 0, 0}, {"r1c1:r2c2x", 0, 0, 0, 0, 0},
        {"a1:b2", 0, 0, 0, 0, 0},     {"r1c1:r1000000001c1", 0, 0, 0, 0, 0},
    };
    for (const Case &c : cases) {
        int row = 0, col = 0, rows = 0, cols = 0;
        int r = chart_range_parse(c.text, &row, &col, &rows, &cols);
        EXPECT_EQ(r == 0, c.ok == 1) << c.text;
        // The zeros in the refused cases only fill the struct; the numbers are compared after a
        // successful parse alone.
        if (c.ok) {
            EXPECT_EQ(row, c.row) << c.text;
            EXPECT_EQ(col, c.col) << c.text;
            EXPECT_EQ(rows, c.rows) << c.text;
            EXPECT_EQ(cols, c.cols) << c.text;
        }
    }
}

// An insert at or above the block's first row moves it, one inside makes it longer, and one below
// leaves it. A delete takes out the rows it shares with the block and closes the gap: removing
// rows 4 to 6 costs rows 5 and 6, and the four that remain start at row 4.
TEST(ChartBlocks, FollowRowAndColumnInsertsAndDeletes) {
    // The block r5c2:r10c3 against each operation; "" is a block deleted whole.
    struct Case {
        // The two flags choose among the four sheet operations; at and count are passed on
        // unchanged.
        bool rows, insert;
        int at, count;
        const char *after;
    } cases[] = {
        {true, true, 1, 2, "r7c2:r12c3"},                 // above: moves down
        {true, true, 5, 2, "r7c2:r12c3"},                 // at its first row: moves down
        {true, true, 7, 3, "r5c2:r13c3"},                 // inside: grows
        {true, true, 11, 3, "r5c2:r10c3"},                // below: stays
        {true, false, 1, 2, "r3c2:r8c3"},                 // above: moves up
        {true, false, 4, 3, "r4c2:r7c3"},                 // across its top: loses two rows
        {true, false, 6, 2, "r5c2:r8c3"},                 // inside: shrinks
        {true, false, 9, 5, "r5c2:r8c3"},                 // across its bottom
        {true, false, 5, 6, ""},                          // exactly its rows
        {true, false, 2, 20, ""},                         // around it
        {false, true, 2, 1, "r5c3:r10c4"},                // columns the same way
        {false, true, 3, 4, "r5c2:r10c7"},                // inside: grows
        {false, false, 1, 1, "r5c1:r10c2"},               // left: moves left
        {false, false, 3, 5, "r5c2:r10c2"},               // across its right side
        {false, false, 2, 2, ""},                         // all of it
        {true, true, 1, 999999996, ""},                   // pushed off the sheet's end
        {true, true, 8, 999999995, "r5c2:r1000000000c3"}, // grown to the sheet's end
    };
    for (const Case &c : cases) {
        // Each case starts from a new sheet, so a block moved by one operation can't influence the
        // next.
        SheetPtr sheet(sheet_new());
        // Six rows from row 5 and two columns from column 2 make the block r5c2:r10c3 that the
        // table assumes.
        sheet_add_chart(sheet.get(), chart_new(CHART_KIND_LINE, 5, 2, 6, 2));
        int r = c.rows ? (c.insert ? sheet_insert_rows(sheet.get(), c.at, c.count)
                                   : sheet_delete_rows(sheet.get(), c.at, c.count))
                       : (c.insert ? sheet_insert_columns(sheet.get(), c.at, c.count)
                                   : sheet_delete_columns(sheet.get(), c.at, c.count));
        // The operation succeeds even when it pushes the block off the sheet. Inserting 999999996
        // rows at row 1 would put the first row at 1000000001, one past the end, so the block is
        // gone; 999999995 rows at row 8 only cut its bottom off at 1000000000.
        ASSERT_EQ(r, 0);
        EXPECT_EQ(Range(sheet->charts), c.after)
            << (c.rows ? "rows " : "columns ") << (c.insert ? "insert " : "delete ") << c.at << " "
            << c.count;
    }
}

// Two deletes are recorded and undone, and the blocks must return exactly. The undo therefore has
// to restore the blocks themselves, not just repeat the opposite operation on the rows.
TEST(ChartBlocks, UndoOfADeleteBringsTheBlockBack) {
    UndoHistoryPtr h(undo_history_new());
    h->book = book_new();
    Sheet *sheet = sheet_new();
    ASSERT_EQ(book_add_sheet(h->book, sheet, "S"), 0);
    sheet_add_chart(sheet, chart_new(CHART_KIND_COLUMN, 5, 1, 4, 2));
    sheet_add_chart(sheet, chart_new(CHART_KIND_LINE, 20, 1, 2, 2));
    // Deleting the block's first rows is not reversed by inserting them again (that moves
    // the block down), nor is deleting a block whole.
    ASSERT_EQ(undoable_delete_rows(h.get(), sheet, 5, 2), UNDO_OK);
    // The first delete moved the second block up from rows 20 and 21 to rows 18 and 19, so this
    // one removes it whole.
    ASSERT_EQ(undoable_delete_rows(h.get(), sheet, 18, 2), UNDO_OK);
    // Rows 5 to 8 lose 5 and 6, and the old rows 7 and 8 close up to become 5 and 6.
    EXPECT_EQ(Range(sheet->charts), "r5c1:r6c2");
    // The chart stays in the list with an empty block, which is what lets undo find it again.
    EXPECT_EQ(Range(sheet->charts->next), "");
    // The newest step goes first: this undo brings the second block back at row 18, and the next
    // one moves it to row 20 and restores the first block.
    ASSERT_EQ(history_undo(h.get()), 0);
    ASSERT_EQ(history_undo(h.get()), 0);
    EXPECT_EQ(Range(sheet->charts), "r5c1:r8c2");
    EXPECT_EQ(Range(sheet->charts->next), "r20c1:r21c2");
    ASSERT_EQ(history_redo(h.get()), 0);
    EXPECT_EQ(Range(sheet->charts), "r5c1:r6c2");
    // Columns too.
    ASSERT_EQ(undoable_delete_columns(h.get(), sheet, 1, 1), UNDO_OK);
    // The block spans columns 1 and 2; without column 1 the old column 2 is all that is left and
    // takes its number.
    EXPECT_EQ(Range(sheet->charts), "r5c1:r6c1");
    ASSERT_EQ(history_undo(h.get()), 0);
    EXPECT_EQ(Range(sheet->charts), "r5c1:r6c2");
}

// Drives add, remove and replace through the history and checks the list after each undo and redo.
// Order in the list matters as much as presence, so the checks use the index of an id.
TEST(ChartUndo, AddingAndRemovingChartsAreSteps) {
    UndoHistoryPtr h(undo_history_new());
    h->book = book_new();
    Sheet *sheet = sheet_new();
    ASSERT_EQ(book_add_sheet(h->book, sheet, "S"), 0);
    Chart *a = chart_new(CHART_KIND_PIE, 1, 1, 3, 2);
    chart_set_text(&a->title, "first");
    Chart *b = chart_new(CHART_KIND_LINE, 1, 1, 3, 2);
    // The ids are kept apart from the pointers because a chart that was removed and restored is
    // looked up by id, and its old pointer is no longer relied on.
    const int ida = a->id, idb = b->id;
    ASSERT_EQ(undoable_add_chart(h.get(), sheet, a), UNDO_OK);
    ASSERT_EQ(undoable_add_chart(h.get(), sheet, b), UNDO_OK);
    ASSERT_EQ(undoable_remove_chart(h.get(), sheet, ida), UNDO_OK);
    // A second removal finds no such id and is refused. It must not leave a step behind, or the
    // next undo would not bring the chart back.
    EXPECT_EQ(undoable_remove_chart(h.get(), sheet, ida), UNDO_BAD_ARGS);
    ASSERT_EQ(sheet_chart_index(sheet, idb), 0);
    EXPECT_EQ(sheet_chart_index(sheet, ida), -1);
    // Undoing the removal puts the chart back in its place, with its id and texts.
    ASSERT_EQ(history_undo(h.get()), 0);
    EXPECT_EQ(sheet_chart_index(sheet, ida), 0);
    EXPECT_EQ(sheet_chart_index(sheet, idb), 1);
    EXPECT_STREQ(sheet_find_chart(sheet, ida)->title, "first");
    // These two undos take back the additions, the line chart first and then the pie chart.
    ASSERT_EQ(history_undo(h.get()), 0);
    ASSERT_EQ(history_undo(h.get()), 0);
    EXPECT_EQ(sheet->charts, nullptr);
    // Two redos add both charts again in their old order, and the third repeats the removal.
    ASSERT_EQ(history_redo(h.get()), 0);
    ASSERT_EQ(history_redo(h.get()), 0);
    EXPECT_EQ(sheet_chart_index(sheet, idb), 1);
    ASSERT_EQ(history_redo(h.get()), 0);
    EXPECT_EQ(sheet_chart_index(sheet, ida), -1);
    // Replacing a chart keeps its place; undo brings the old options back.
    ASSERT_EQ(history_undo(h.get()), 0);
    // The copy keeps the id of its source, and that id tells the replacement which chart in the
    // list it stands for.
    Chart *changed = chart_copy(sheet_find_chart(sheet, ida));
    changed->kind = CHART_KIND_BAR;
    chart_set_text(&changed->title, "changed");
    ASSERT_EQ(undoable_replace_chart(h.get(), sheet, changed), UNDO_OK);
    // The object passed in is itself linked into the list, not a copy of it, so after a success
    // the caller must no longer free it.
    EXPECT_EQ(sheet->charts, changed);
    EXPECT_EQ(sheet_chart_index(sheet, idb), 1);
    ASSERT_EQ(history_undo(h.get()), 0);
    EXPECT_EQ(sheet->charts->kind, CHART_KIND_PIE);
    EXPECT_STREQ(sheet->charts->title, "first");
    EXPECT_EQ(sheet_chart_index(sheet, idb), 1);
    ASSERT_EQ(history_redo(h.get()), 0);
    EXPECT_STREQ(sheet->charts->title, "changed");
    ASSERT_EQ(undoable_remove_chart(h.get(), sheet, ida), UNDO_OK);
    // Its id is not on the sheet, so the replacement is refused and the chart stays with the
    // caller; the ChartPtr frees it.
    ChartPtr stray(chart_new(CHART_KIND_LINE, 1, 1, 1, 1));
    EXPECT_EQ(undoable_replace_chart(h.get(), sheet, stray.get()), UNDO_BAD_ARGS);
    // Without a history to record in, the operations still act.
    undo_history_set_limit(h.get(), 0);
    ASSERT_EQ(undoable_remove_chart(h.get(), sheet, idb), UNDO_OK);
    EXPECT_EQ(sheet->charts, nullptr);
}

// Gives the tests a sheet of their own and a short way to read one block of it as chart data. A
// test has to set the sheet before its first Read.
class ChartRead : public BookFixture {
protected:
    // Builds a temporary chart that belongs to no sheet, since reading needs only its block and
    // options. The data returned outlives the chart, which is freed on return.
    ChartData Read(int kind, int row, int col, int rows, int cols, int by_rows = 0,
                   int headers = 1) {
        ChartPtr c(chart_new(kind, row, col, rows, cols));
        c->by_rows = by_rows;
        c->headers = headers;
        ChartData data;
        EXPECT_EQ(chart_data_read(c.get(), sheet, &data), 0);
        return data;
    }
    // A wrong size ends this helper before the loop could index past the values, but the calling
    // test goes on, because a fatal assertion leaves only the function it stands in.
    static void ExpectValues(const ChartSeries &s, const std::vector<double> &want) {
        ASSERT_EQ(s.values.size(), want.size()) << s.name;
        for (size_t i = 0; i < want.size(); i++) {
            // A gap is stored as NaN, which is unequal even to itself, so it needs a test of its
            // own.
            if (std::isnan(want[i])) {
                EXPECT_TRUE(std::isnan(s.values[i])) << s.name << " " << i;
            } else {
                EXPECT_DOUBLE_EQ(s.values[i], want[i]) << s.name << " " << i;
            }
        }
    }
    Sheet *sheet = nullptr;
    const double gap = std::nan("");
};

TEST_F(ChartRead, NamesCategoriesGapsAndFormulas) {
    sheet = add_sheet("S");
    // Month | Sales | Costs, one empty cell, one text among the numbers, one formula.
    const char *rows[][3] = {{"Month", "Sales", "Costs"},
                             {"Jan", "10", "-2"},
                             {"Feb", nullptr, "n/a"},
                             {"Mar", "=r2c2*3", "4"}};
    for (int r = 0; r < 4; r++) {
        for (int c = 0; c < 3; c++) {
            // A null entry leaves the cell absent, which is a different case from a cell holding
            // text; both must come out as gaps.
            if (rows[r][c] != nullptr) {
                set(sheet, r + 1, c + 1, rows[r][c]);
            }
        }
    }
    // With headers on, row 1 names the series and column 1 the categories, so a block of 4 by 3
    // gives two series of three points.
    ChartData d = Read(CHART_KIND_LINE, 1, 1, 4, 3);
    EXPECT_EQ(d.categories, (std::vector<std::string>{"Jan", "Feb", "Mar"}));
    ASSERT_EQ(d.series.size(), 2u);
    EXPECT_EQ(d.series[0].name, "Sales");
    EXPECT_EQ(d.series[1].name, "Costs");
    // The February cell is absent and gives the gap; the March formula multiplies r2c2, which is
    // 10, by 3.
    ExpectValues(d.series[0], {10, gap, 30});
    ExpectValues(d.series[1], {-2, gap, 4});

    // Without headers every cell is data and every text a gap.
    d = Read(CHART_KIND_LINE, 1, 1, 4, 3, 0, 0);
    // Points without names are numbered from 1, and series without names become "Series" and their
    // number.
    EXPECT_EQ(d.categories, (std::vector<std::string>{"1", "2", "3", "4"}));
    ASSERT_EQ(d.series.size(), 3u);
    EXPECT_EQ(d.series[2].name, "Series 3");
    // This series is now column 2 from its first row: the text "Sales", 10, the absent cell and
    // 30.
    ExpectValues(d.series[1], {gap, 10, gap, 30});

    // Series in rows: each row after the first is a series named by its first cell.
    d = Read(CHART_KIND_COLUMN, 1, 1, 4, 3, 1);
    EXPECT_EQ(d.categories, (std::vector<std::string>{"Sales", "Costs"}));
    ASSERT_EQ(d.series.size(), 3u);
    EXPECT_EQ(d.series[0].name, "Jan");
    ExpectValues(d.series[0], {10, -2});
    // February has an absent cell and the text n/a, so its whole series consists of gaps.
    ExpectValues(d.series[1], {gap, gap});
}

// The headers option is on, yet both rows count as points, as row 1 holds a number in the value
// column and not a name.
TEST_F(ChartRead, DatesAndFormatsComeFromTheCells) {
    sheet = add_sheet("S");
    set(sheet, 1, 1, "1/2/2026");
    set(sheet, 2, 1, "1/3/2026");
    set(sheet, 1, 2, "0.25");
    set(sheet, 2, 2, "0.5");
    Cell *percent = sheet_get_cell(sheet, 1, 2);
    cell_prefs_change(percent, [](CellPrefs &p) {
        p.format = 6; // percentage
        p.num_decimal_places = 1;
    });
    ChartData d = Read(CHART_KIND_LINE, 1, 1, 2, 2);
    ASSERT_EQ(d.categories.size(), 2u);
    // The category labels are the dates as the cells show them.
    CellFormatBuffer shown;
    // The text may lie in the buffer, so it is copied into a string before it is compared.
    const std::string first_date = cell_format_text(sheet_get_cell(sheet, 1, 1), nullptr, &shown);
    EXPECT_EQ(d.categories[0], first_date);
    EXPECT_NE(d.categories[0], d.categories[1]);
    ASSERT_NE(d.value_format, nullptr);
    // The format taken over from the value cells has one decimal place, which turns 0.125 into
    // 12.5%.
    EXPECT_EQ(chart_format_value(d.value_format.get(), 0.125), "12.5%");
    // Without a format the number is rounded for display: the sum is slightly above 0.3 in binary
    // floating point, and those last digits must not show.
    EXPECT_EQ(chart_format_value(nullptr, 0.1 + 0.2), "0.3");

    // A scatter chart reads the dates as x values and formats its x ticks like them.
    d = Read(CHART_KIND_SCATTER, 1, 1, 2, 2);
    ASSERT_EQ(d.xs.size(), 2u);
    EXPECT_DOUBLE_EQ(d.xs[1] - d.xs[0], 28); // 1 February to 1 March
    ASSERT_NE(d.x_format, nullptr);
    // A scatter chart places its points by x value, so the first column fills xs and leaves the
    // categories empty.
    EXPECT_TRUE(d.categories.empty());
    EXPECT_EQ(chart_format_value(d.x_format.get(), d.xs[0]), first_date);
}

TEST_F(ChartRead, ScatterWithoutNumbersInItsFirstColumnCountsPoints) {
    sheet = add_sheet("S");
    set(sheet, 1, 1, "a");
    set(sheet, 2, 1, "b");
    set(sheet, 1, 2, "5");
    set(sheet, 2, 2, "7");
    ChartData d = Read(CHART_KIND_SCATTER, 1, 1, 2, 2);
    // The first column holds only texts, so the points are placed at 1, 2 and so on. That column
    // does not become a series either, which leaves column 2 as the only one.
    EXPECT_EQ(d.xs, (std::vector<double>{1, 2}));
    ASSERT_EQ(d.series.size(), 1u);
    ExpectValues(d.series[0], {5, 7});
}

TEST_F(ChartRead, AWholeColumnCostsOnlyItsCells) {
    sheet = add_sheet("S");
    set(sheet, 3, 1, "1");
    set(sheet, 9, 1, "4");
    // A billion-row block: the points end at the last cell present.
    ChartData d = Read(CHART_KIND_LINE, 1, 1, SHEET_MAX_ROW, 1);
    ASSERT_EQ(d.series.size(), 1u);
    // Cells exist in rows 3 and 9 only. The points run from the block's first row to row 9, which
    // gives nine values including the rows between without cells.
    EXPECT_EQ(d.series[0].values.size(), 9u);
    // A block deleted away reads as no data.
    ChartPtr gone(chart_new(CHART_KIND_LINE, 1, 1, 0, 0));
    // The same ChartData still holds the nine points of the previous read, so an empty result also
    // shows that reading clears what was there.
    EXPECT_EQ(chart_data_read(gone.get(), sheet, &d), 0);
    EXPECT_TRUE(d.series.empty());
}

class ChartBook : public BookFixture {
protected:
    // The test framework builds a new fixture object for each test, so the tests don't share their
    // files.
    std::string dir = scratch::make_dir();
};

TEST_F(ChartBook, SavedChartsLoadBackAndResavesAreByteIdentical) {
    Sheet *a = add_sheet("Alpha");
    Sheet *b = add_sheet("Be/ta");
    // A sheet without charts takes part so that the entry names below also show that it gets no
    // chart entry.
    add_sheet("Plain");
    set(a, 1, 1, "1");
    set(b, 1, 1, "2");
    Chart *c1 = chart_new(CHART_KIND_PIE, 1, 1, 3, 2);
    chart_set_text(&c1->title, "Shares");
    sheet_add_chart(a, c1);
    sheet_add_chart(a, chart_new(CHART_KIND_BAR, 2, 2, 5, 5));
    sheet_add_chart(b, chart_new(CHART_KIND_LINE, 1, 1, 9, 1));
    // Steps through the file types by number, so the book types must stay numbered without a hole
    // between the first and the last.
    for (int type = FILE_TYPE_TSV_BOOK; type <= FILE_TYPE_LEDGER_BOOK_VALUE; type++) {
        std::string p1 = dir + "/one.tbx", p2 = dir + "/two.tbx";
        ASSERT_EQ(book_save(book.get(), p1.c_str(), type), 0);
        std::vector<std::string> names = EntryNames(p1);
        ASSERT_GE(names.size(), 2u);
        // The chart entries come last in the archive, one for each sheet with charts, under the
        // file's name without its extension. The size check above keeps this subtraction from
        // wrapping around. The slash in "Be/ta" goes into the entry name unchanged.
        EXPECT_EQ(names[names.size() - 2], "one/chart/Alpha");
        EXPECT_EQ(names.back(), "one/chart/Be/ta");
        BookPtr loaded(book_load(p1.c_str(), nullptr));
        ASSERT_NE(loaded, nullptr);
        for (const char *name : {"Alpha", "Be/ta", "Plain"}) {
            Sheet *before = book_get_sheet(book.get(), name);
            Sheet *after = book_get_sheet(loaded.get(), name);
            ASSERT_NE(after, nullptr);
            // Compares the written lists and not the structs, as ids and pointers may differ
            // between the two books.
            EXPECT_EQ(ListText(before->charts), ListText(after->charts)) << name;
        }
        // The entry names carry the name of the book's file. Saving to two.tbx under the name of
        // one.tbx keeps the "one/" prefix, without which the bytes could not match.
        ASSERT_EQ(book_save_named(loaded.get(), p2.c_str(), p1.c_str(), type), 0);
        EXPECT_EQ(scratch::read_all(p1), scratch::read_all(p2)) << type;
    }
}

TEST_F(ChartBook, BooksWithoutChartsHaveNoChartEntry) {
    Sheet *a = add_sheet("Alpha");
    set(a, 1, 1, "1");
    std::string before = dir + "/before.tbx", after = dir + "/after.tbx";
    ASSERT_EQ(book_save(book.get(), before.c_str(), FILE_TYPE_TSV_BOOK_VALUE), 0);
    for (const std::string &n : EntryNames(before)) {
        EXPECT_EQ(n.find("/chart/"), std::string::npos) << n;
    }
    // A chart added and deleted again leaves the file as it was.
    Chart *c = chart_new(CHART_KIND_LINE, 1, 1, 2, 1);
    sheet_add_chart(a, c);
    // The id is read before the call removes the chart, and the pointer is not used again
    // afterwards.
    EXPECT_EQ(sheet_remove_chart(a, c->id), 0);
    // An id that is not on the sheet is reported with 1 and changes nothing.
    EXPECT_EQ(sheet_remove_chart(a, 424242), 1);
    ASSERT_EQ(book_save_named(book.get(), after.c_str(), before.c_str(), FILE_TYPE_TSV_BOOK_VALUE),
              0);
    EXPECT_EQ(scratch::read_all(before), scratch::read_all(after));
}

TEST_F(ChartBook, ChartsTravelWithCopiesAndSurviveSorting) {
    Sheet *a = add_sheet("A");
    // Writes 3, 2, 1 downwards, so an ascending sort has to reverse the column.
    for (int r = 1; r <= 3; r++) {
        set(a, r, 1, std::to_string(4 - r).c_str());
    }
    Chart *c = chart_new(CHART_KIND_LINE, 1, 1, 3, 1);
    sheet_add_chart(a, c);
    SheetPtr copy(sheet_duplicate(a));
    ASSERT_NE(copy->charts, nullptr);
    // A duplicate keeps the ids of its source, so two sheets can hold the same id until the copy's
    // list is renumbered.
    EXPECT_EQ(copy->charts->id, c->id);
    EXPECT_EQ(ListText(copy->charts), ListText(a->charts));
    chart_list_renumber(copy->charts);
    EXPECT_NE(copy->charts->id, c->id);
    // Sorting moves the cells under a block that stays put; the chart reads them anew.
    int keys[] = {1, 0};
    int flags[] = {0, 0};
    ASSERT_EQ(sheet_sort_rows(a, 1, 3, keys, 0, flags), 0);
    EXPECT_EQ(Range(c), "r1c1:r3c1");
    ChartData d;
    ASSERT_EQ(chart_data_read(c, a, &d), 0);
    ASSERT_EQ(d.series.size(), 1u);
    // The block is still rows 1 to 3, but the cells under it changed places, so the values read
    // now are 1, 2, 3.
    EXPECT_EQ(d.series[0].values, (std::vector<double>{1, 2, 3}));
}

} // namespace

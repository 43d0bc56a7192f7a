// The sheet's storage when memory runs out: each operation runs again and again with its
// first, second, third ... allocation failing, and must either succeed as it does with
// memory to spare or fail leaving the sheet as it was, with nothing leaked. The sheet has
// rows of many chunks, so chunk growth, splits, new chunks and directories all allocate.
#include "alloc/failing_malloc.h"
#include "engine/range_ops.h"
#include "engine/sheet_compare.h"
#include "engine/sheet_fill.h"
#include "engine/sort.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

namespace {

using failing_malloc::counted;
using failing_malloc::fail_at;
using failing_malloc::failed;
using failing_malloc::live;
using sheet_compare::Put;
using sheet_compare::sheets_equal;

// Row 1: even columns 2 ... 1600 set in order (four full chunks, a full directory); row 2:
// 16 cells (a full chunk); row 3: 256 cells (one chunk as full as chunks get); rows 4 ...
// 40: one cell each.
SheetPtr Fixture() {
    SheetPtr s(sheet_new());
    for (int c = 2; c <= 1600; c += 2) {
        Put(s.get(), 1, c, std::to_string(1600 - c).c_str());
    }
    for (int c = 1; c <= 16; c++) {
        Put(s.get(), 2, c, "'w");
    }
    for (int c = 2; c <= 512; c += 2) {
        Put(s.get(), 3, c, "'v");
    }
    for (int r = 4; r <= 40; r++) {
        Put(s.get(), r, 1 + r % 5, std::to_string(r).c_str());
    }
    return s;
}

struct Op {
    const char *what;
    // Changes the sheet, or makes a new one in *made; false when it reports a failure.
    std::function<bool(Sheet *, SheetPtr *made)> run;
    int scratch_row = 0; // a row the operation may leave partly written when it fails
};

bool Made(Sheet *s, int row, int col) {
    return sheet_make_cell(s, row, col) != nullptr;
}

const int key_row1[] = {1, 0};
const int key_col1[] = {1, 0};

const Op ops[] = {
    {"a cell splitting a full chunk", [](Sheet *s, SheetPtr *) { return Made(s, 1, 101); }},
    {"a cell before a full first chunk", [](Sheet *s, SheetPtr *) { return Made(s, 1, 1); }},
    {"a cell between two full chunks", [](Sheet *s, SheetPtr *) { return Made(s, 1, 513); }},
    {"a cell splitting a row's only chunk", [](Sheet *s, SheetPtr *) { return Made(s, 3, 101); }},
    {"a cell growing a full row", [](Sheet *s, SheetPtr *) { return Made(s, 2, 40); }},
    {"new rows growing the rows map",
     [](Sheet *s, SheetPtr *) { return Made(s, 41, 1) && Made(s, 42, 1) && Made(s, 43, 3); }},
    {"typed text in a new row",
     [](Sheet *s, SheetPtr *) { return sheet_set_cell(s, 50, 7, "'t") != nullptr; }},
    {"a duplicate",
     [](Sheet *s, SheetPtr *made) {
         made->reset(sheet_duplicate(s));
         return *made != nullptr;
     }},
    {"a region copy",
     [](Sheet *s, SheetPtr *made) {
         made->reset(range_copy(s, 0, 300, 0, 700));
         return *made != nullptr;
     }},
    {"a sorted row of many chunks",
     [](Sheet *s, SheetPtr *) { return sheet_sort_columns(s, 1, 0, key_row1, 0, nullptr) == 0; }},
    {"sorted rows",
     [](Sheet *s, SheetPtr *) { return sheet_sort_rows(s, 4, 0, key_col1, 0, nullptr) == 0; }},
    {"a filled wide row",
     [](Sheet *s, SheetPtr *) {
         SheetFill fill = sheet_fill_start(s);
         for (int c = 1; c <= 700; c++) {
             if (sheet_fill_cell(&fill, 60, c, "5", 1) == nullptr) {
                 return false;
             }
         }
         return sheet_fill_finish(&fill) == 0;
     },
     60},
};

TEST(SheetWithoutMemory, EveryFailedAllocationLeavesTheSheetWhole) {
    for (const Op &op : ops) {
        SheetPtr before = Fixture();
        SheetPtr after = Fixture();
        SheetPtr made_after;
        ASSERT_TRUE(op.run(after.get(), &made_after)) << op.what;
        bool reached = true;
        for (long n = 1; reached; n++) {
            const long live_at_start = live;
            {
                SheetPtr s = Fixture();
                SheetPtr made;
                counted = 0;
                failed = false;
                fail_at = n;
                bool ok = op.run(s.get(), &made);
                fail_at = 0;
                reached = failed;
                if (ok) {
                    EXPECT_TRUE(sheets_equal(s.get(), after.get())) << op.what << " #" << n;
                    EXPECT_TRUE(sheets_equal(made.get(), made_after.get())) << op.what << " #" << n;
                } else {
                    EXPECT_EQ(made, nullptr);
                    // A fill keeps the cells it stored before the failure; the rest of
                    // the sheet must be as it was.
                    if (op.scratch_row != 0) {
                        range_clear(s.get(), op.scratch_row, 0, 1, 0, RANGE_MODE_ALL);
                    }
                    EXPECT_TRUE(sheets_equal(s.get(), before.get())) << op.what << " #" << n;
                }
                EXPECT_TRUE(ok || reached) << op.what << " failed with no allocation failing";
            }
            EXPECT_EQ(live, live_at_start) << op.what << " #" << n << ": blocks leaked";
        }
    }
}

} // namespace

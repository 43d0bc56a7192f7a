// Cutting a block of cells into pages: how many bands across and down each page setup
// gives (worked out by hand from the paper, the margins and the cell sizes), that bands
// never cut a column, and that a page setup survives the sheet's preferences.
#include "engine/sheet.h"
#include "interop/sheet_print.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

struct PlanCase {
    const char *what;
    int rows, cols;
    void (*setup)(PrintSetup &, Sheet *);
    int across, down;
};

// A4 portrait with 15 mm margins leaves 510.24 x 738.85 points (a footer line off the
// height); a default column is 60 points and a row 13.5 at 100 %.
const PlanCase PLAN_CASES[] = {
    {"one page", 10, 5, [](PrintSetup &, Sheet *) {}, 1, 1},
    {"a full page of rows", 54, 8, [](PrintSetup &, Sheet *) {}, 1, 1},
    {"one row more", 55, 8, [](PrintSetup &, Sheet *) {}, 1, 2},
    {"a ninth column", 10, 9, [](PrintSetup &, Sheet *) {}, 2, 1},
    {"twenty columns", 10, 20, [](PrintSetup &, Sheet *) {}, 3, 1},
    {"landscape", 37, 13, [](PrintSetup &s, Sheet *) { s.landscape = true; }, 2, 2},
    {"headers take a column and a row", 54, 8, [](PrintSetup &s, Sheet *) { s.headers = true; }, 2,
     2},
    {"half scale", 109, 17, [](PrintSetup &s, Sheet *) { s.scale = 50; }, 1, 1},
    {"fit to one page wide", 10, 20, [](PrintSetup &s, Sheet *) { s.fit_wide = 1; }, 1, 1},
    {"fit to two pages wide", 10, 40, [](PrintSetup &s, Sheet *) { s.fit_wide = 2; }, 2, 1},
    {"title rows shorten later pages", 320, 3,
     [](PrintSetup &s, Sheet *) {
         s.title_r1 = 1;
         s.title_r2 = 2;
     },
     1, 7},
    {"without titles", 320, 3, [](PrintSetup &, Sheet *) {}, 1, 6},
    {"a wide first column", 5, 6,
     [](PrintSetup &, Sheet *sheet) { sheet_set_column_width(sheet, 1, 1, 40); }, 2, 1},
    {"hidden columns take no room", 5, 12,
     [](PrintSetup &, Sheet *sheet) { sheet_set_column_width(sheet, 2, 4, -1); }, 1, 1},
    {"a column wider than the page stands alone", 5, 3,
     [](PrintSetup &, Sheet *sheet) { sheet_set_column_width(sheet, 2, 1, 200); }, 3, 1},
};

TEST(SheetPrintTest, PlansCutBlocksIntoTheExpectedPages) {
    for (const PlanCase &c : PLAN_CASES) {
        SheetPtr sheet(sheet_new());
        PrintSetup setup;
        c.setup(setup, sheet.get());
        PrintPlan plan;
        PrintBlock block{1, 1, c.rows, c.cols};
        ASSERT_TRUE(print_plan(sheet.get(), block, setup, 0, 0, &plan)) << c.what;
        EXPECT_EQ(plan.col_starts.size() - 1, static_cast<size_t>(c.across)) << c.what;
        EXPECT_EQ(plan.row_starts.size() - 1, static_cast<size_t>(c.down)) << c.what;
        EXPECT_EQ(plan.pages(), c.across * c.down) << c.what;
        EXPECT_EQ(plan.col_starts.front(), 1) << c.what;
        EXPECT_EQ(plan.col_starts.back(), c.cols + 1) << c.what;
        EXPECT_EQ(plan.row_starts.back(), c.rows + 1) << c.what;
        // Every band of more than one column fits across the printable width.
        const double avail = plan.page_width - setup.margin[1] - setup.margin[3];
        for (size_t b = 0; b + 1 < plan.col_starts.size(); b++) {
            double width = plan.header_width;
            for (int col = plan.col_starts[b]; col < plan.col_starts[b + 1]; col++) {
                width += print_column_width(sheet.get(), plan, col);
            }
            if (plan.col_starts[b + 1] - plan.col_starts[b] > 1) {
                EXPECT_LE(width, avail + 1e-6) << c.what << " band " << b;
            }
        }
    }
}

TEST(SheetPrintTest, PrinterPagesAndBlocksTooLargeToPrint) {
    SheetPtr sheet(sheet_new());
    PrintPlan plan;
    // A page size given by the printer wins over the setup's paper.
    ASSERT_TRUE(print_plan(sheet.get(), {1, 1, 10, 10}, PrintSetup(), 1000, 400, &plan));
    EXPECT_DOUBLE_EQ(plan.page_width, 1000);
    EXPECT_EQ(plan.col_starts.size() - 1, 1u);
    EXPECT_FALSE(print_plan(sheet.get(), {1, 1, 2000000, 1}, PrintSetup(), 0, 0, &plan));
    EXPECT_FALSE(print_plan(sheet.get(), {1, 1, 10000, 10000}, PrintSetup(), 0, 0, &plan));
    EXPECT_FALSE(print_plan(sheet.get(), {3, 1, 2, 1}, PrintSetup(), 0, 0, &plan));
    EXPECT_FALSE(print_plan(nullptr, {1, 1, 1, 1}, PrintSetup(), 0, 0, &plan));
}

TEST(SheetPrintTest, TheBlockIsTheSelectionOrTheUsedArea) {
    SheetPtr sheet(sheet_new());
    PrintBlock block;
    EXPECT_FALSE(print_block_of(sheet.get(), true, &block));
    sheet_set_cell(sheet.get(), 4, 3, "x");
    sheet_set_cell(sheet.get(), 2, 6, "y");
    sheet_set_column_width(sheet.get(), 9, 1, 20); // a width alone prints nothing
    ASSERT_TRUE(print_block_of(sheet.get(), true, &block));
    EXPECT_EQ(block.r2, 4);
    EXPECT_EQ(block.c2, 6);
    sheet->prefs.cursor_r1 = 5;
    sheet->prefs.cursor_c1 = 3;
    sheet->prefs.cursor_r2 = 2;
    sheet->prefs.cursor_c2 = 2;
    ASSERT_TRUE(print_block_of(sheet.get(), true, &block));
    EXPECT_EQ(block.r1, 2);
    EXPECT_EQ(block.c1, 2);
    EXPECT_EQ(block.r2, 5);
    EXPECT_EQ(block.c2, 3);
    ASSERT_TRUE(print_block_of(sheet.get(), false, &block));
    EXPECT_EQ(block.r1, 1);
    EXPECT_EQ(block.r2, 4);
}

TEST(SheetPrintTest, APageSetupSurvivesTheSheetPreferences) {
    SheetPtr sheet(sheet_new());
    PrintSetup s;
    s.grid = false;
    s.headers = true;
    s.title_r1 = 2;
    s.title_r2 = 3;
    s.landscape = true;
    s.paper = PRINT_PAPER_LETTER;
    s.margin[0] = 72;
    s.margin[2] = 36;
    s.scale = 75;
    s.fit_wide = 2;
    print_setup_store(sheet.get(), s);
    const PrintSetup back = print_setup_of(sheet.get());
    EXPECT_EQ(back.grid, s.grid);
    EXPECT_EQ(back.headers, s.headers);
    EXPECT_EQ(back.title_r1, 2);
    EXPECT_EQ(back.title_r2, 3);
    EXPECT_TRUE(back.landscape);
    EXPECT_EQ(back.paper, PRINT_PAPER_LETTER);
    EXPECT_NEAR(back.margin[0], 72, 0.2);
    EXPECT_NEAR(back.margin[1], s.margin[1], 1e-9);
    EXPECT_NEAR(back.margin[2], 36, 0.2);
    EXPECT_EQ(back.scale, 75);
    EXPECT_EQ(back.fit_wide, 2);
    // The default setup leaves every preference at 0, so books without one stay as they were.
    SheetPtr plain(sheet_new());
    const SheetPrefs before = plain->prefs;
    print_setup_store(plain.get(), PrintSetup());
    EXPECT_EQ(std::memcmp(&before, &plain->prefs, sizeof before), 0);
    // Title rows that end before they start are none.
    s.title_r2 = 1;
    print_setup_store(sheet.get(), s);
    EXPECT_EQ(sheet->prefs.print_title_r1, 0);
}

} // namespace

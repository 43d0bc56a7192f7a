/*
 * Holds a sheet's page setup and divides a block of cells into printed pages. The stored
 * preferences are small integers where 0 means the default; print_setup_of widens them into points
 * and percentages and print_setup_store reverses that. A print runs from print_block_of, which
 * picks the cells, to print_plan, which fixes the scale and lists where each page's rows and
 * columns start. Drawing is done by a separate module reached through drawing(), so planning works
 * even when that module is absent.
 */
#include "interop/sheet_print.h"

#include "engine/cell.h"
#include "engine/cell_format.h"
#include "engine/sheet.h"
#include "interop/sheet_print_page.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>

namespace {

using namespace sheet_print_page;

// The screen's proportions at 100 %: a row is a line of the sheet font, a default column
// ten width units, a point three quarters of a pixel.
constexpr double ROW_PX = 18;
constexpr double UNIT_PX = 8;
constexpr double POINTS_PER_PX = 0.75;
constexpr double HEADER_COLUMN_PX = 56;
constexpr double DEFAULT_MARGIN = 42.52; // 15 mm

struct Paper {
    const char *name;
    double width, height; // points
};

// The order is fixed by the paper number kept in the sheet's preferences. Sizes are upright, and
// the first entry stands in for any number out of range.
const Paper PAPERS[PRINT_PAPER_COUNT] = {
    {"A4", 595.28, 841.89},
    {"Letter", 612, 792},
    {"Legal", 612, 1008},
    {"A3", 841.89, 1190.55},
};

double margin_points(int tenths_mm) {
    return tenths_mm > 0 ? tenths_mm * 72.0 / 254.0 : DEFAULT_MARGIN;
}

// The default margin goes back to 0, so 15 mm typed in is stored as the default. Other values are
// at least 1, because a stored 0 would be read back as 15 mm.
int margin_tenths(double points) {
    if (std::fabs(points - DEFAULT_MARGIN) < 0.01) {
        return 0;
    }
    return std::clamp(static_cast<int>(std::lround(points * 254.0 / 72.0)), 1, 2000);
}

// A column's settings sit in its cell in row 0. A positive width is taken in units, 0 or no cell
// means ten units or 80 pixels, and a negative width takes no room.
double column_px(const Sheet *sheet, int col) {
    const Cell *setting = sheet_get_cell(sheet, 0, col);
    const int w = setting != nullptr ? cell_prefs(setting)->width : 0;
    return w > 0 ? w * UNIT_PX : w == 0 ? 10 * UNIT_PX : 0;
}

struct UsedExtent {
    int rows = 0, cols = 0;
};

int note_used(Sheet *, Cell *cell, int row, int col, void *user_data) {
    // A coloured cell without text counts as used, so a filled area at the edge is still printed.
    if (cell_has_text(cell) ||
        (cell_prefs(cell)->color_background & 0xFFFFFF) != CELL_COLOR_BACKGROUND_DEFAULT) {
        auto *used = static_cast<UsedExtent *>(user_data);
        used->rows = std::max(used->rows, row);
        used->cols = std::max(used->cols, col);
    }
    return 0;
}

// Greedy bands of columns, each as wide as fits in avail points (at least one column).
std::vector<int> column_bands(const Sheet *sheet, const PrintBlock &b, double scale, double avail) {
    std::vector<int> starts{b.c1};
    double used = 0;
    for (int c = b.c1; c <= b.c2; c++) {
        const double w = column_px(sheet, c) * scale;
        // The test for used > 0 lets a column wider than the page have a band to itself instead of
        // leaving an empty one before it. With 100 points available, columns 1 to 3 of 60, 60 and
        // 30 points give starts 1, 2 and the closing 4.
        if (used > 0 && used + w > avail + 1e-9) {
            starts.push_back(c);
            used = 0;
        }
        used += w;
    }
    // The closing entry is one past the last column, so band i runs from starts[i] to starts[i +
    // 1] - 1 and there is one band fewer than entries.
    starts.push_back(b.c2 + 1);
    return starts;
}

double total_columns_px(const Sheet *sheet, const PrintBlock &b) {
    double total = 0;
    for (int c = b.c1; c <= b.c2; c++) {
        total += column_px(sheet, c);
    }
    return total;
}

} // namespace

PrintSetup print_setup_of(const Sheet *sheet) {
    PrintSetup s;
    if (sheet == nullptr) {
        return s;
    }
    const SheetPrefs &p = sheet->prefs;
    s.grid = p.print_grid_off == 0;
    s.headers = p.print_headers != 0;
    s.title_r1 = p.print_title_r1;
    s.title_r2 = p.print_title_r2;
    s.landscape = p.print_landscape != 0;
    s.paper = p.print_paper >= 0 && p.print_paper < PRINT_PAPER_COUNT ? p.print_paper : 0;
    // The margins are ordered top, right, bottom, left, and print_plan relies on these positions.
    s.margin[0] = margin_points(p.print_margin_top);
    s.margin[1] = margin_points(p.print_margin_right);
    s.margin[2] = margin_points(p.print_margin_bottom);
    s.margin[3] = margin_points(p.print_margin_left);
    s.scale = p.print_scale > 0 ? std::clamp(p.print_scale, 10, 400) : 100;
    s.fit_wide = std::max(p.print_fit_wide, 0);
    return s;
}

void print_setup_store(Sheet *sheet, const PrintSetup &s) {
    if (sheet == nullptr) {
        return;
    }
    SheetPrefs &p = sheet->prefs;
    p.print_grid_off = s.grid ? 0 : 1;
    p.print_headers = s.headers ? 1 : 0;
    // Title rows are stored as a pair or not at all; an unset or reversed range clears both.
    const bool titles = s.title_r1 >= 1 && s.title_r2 >= s.title_r1;
    p.print_title_r1 = titles ? std::min<int>(s.title_r1, SHEET_MAX_ROW) : 0;
    p.print_title_r2 = titles ? std::min<int>(s.title_r2, SHEET_MAX_ROW) : 0;
    p.print_landscape = s.landscape ? 1 : 0;
    p.print_paper = s.paper >= 0 && s.paper < PRINT_PAPER_COUNT ? s.paper : 0;
    p.print_margin_top = margin_tenths(s.margin[0]);
    p.print_margin_right = margin_tenths(s.margin[1]);
    p.print_margin_bottom = margin_tenths(s.margin[2]);
    p.print_margin_left = margin_tenths(s.margin[3]);
    // Clamped first, then 100 % is stored as 0, which print_setup_of reads back as 100.
    const int scale = std::clamp(s.scale, 10, 400);
    p.print_scale = scale == 100 ? 0 : scale;
    p.print_fit_wide = std::clamp(s.fit_wide, 0, 100);
}

void print_paper_size(int paper, double *width, double *height) {
    const Paper &p = PAPERS[paper >= 0 && paper < PRINT_PAPER_COUNT ? paper : 0];
    *width = p.width;
    *height = p.height;
}

const char *print_paper_name(int paper) {
    return PAPERS[paper >= 0 && paper < PRINT_PAPER_COUNT ? paper : 0].name;
}

bool print_block_of(const Sheet *sheet, bool use_selection, PrintBlock *block) {
    if (sheet == nullptr || block == nullptr) {
        return false;
    }
    const SheetPrefs &p = sheet->prefs;
    // The two cursor corners can be in either order, so they are sorted first.
    const int r1 = std::min(p.cursor_r1, p.cursor_r2), r2 = std::max(p.cursor_r1, p.cursor_r2);
    const int c1 = std::min(p.cursor_c1, p.cursor_c2), c2 = std::max(p.cursor_c1, p.cursor_c2);
    // A single selected cell does not count as a selection, and row 0 or column 0 is never
    // accepted; both cases fall through to the used area.
    if (use_selection && r1 >= 1 && c1 >= 1 && (r2 > r1 || c2 > c1)) {
        *block = {r1, c1, r2, c2};
        return true;
    }
    UsedExtent used;
    sheet_scan(const_cast<Sheet *>(sheet), 1, 1, 0, 0, note_used, &used);
    // No cell was noted, so there is nothing to print and *block stays as it was.
    if (used.rows == 0) {
        return false;
    }
    *block = {1, 1, used.rows, used.cols};
    return true;
}

double print_column_width(const Sheet *sheet, const PrintPlan &plan, int col) {
    return column_px(sheet, col) * plan.scale;
}

bool print_plan(const Sheet *sheet, const PrintBlock &block, const PrintSetup &setup,
                double page_width, double page_height, PrintPlan *plan) {
    if (sheet == nullptr || plan == nullptr || block.r1 < 1 || block.c1 < 1 ||
        block.r2 < block.r1 || block.c2 < block.c1) {
        return false;
    }
    // Counted in long long so that neither the extent nor the product of rows and columns
    // overflows before the limits are checked.
    const long long rows = static_cast<long long>(block.r2) - block.r1 + 1;
    const long long cols = static_cast<long long>(block.c2) - block.c1 + 1;
    if (rows > PRINT_MAX_ROWS || cols > PRINT_MAX_COLS || rows * cols > PRINT_MAX_CELLS) {
        return false;
    }
    PrintPlan &p = *plan;
    // Clears a plan that is being reused, since row_starts is only appended to below.
    p = PrintPlan();
    p.block = block;
    p.setup = setup;
    // A page size passed in is used as it stands; landscape swaps the sides only of the size
    // looked up from the paper.
    if (page_width > 0 && page_height > 0) {
        p.page_width = page_width;
        p.page_height = page_height;
    } else {
        print_paper_size(setup.paper, &p.page_width, &p.page_height);
        if (setup.landscape) {
            std::swap(p.page_width, p.page_height);
        }
    }
    // At least half an inch is kept each way, so margins larger than the page cannot leave zero or
    // negative room.
    const double avail_w = std::max(p.page_width - setup.margin[1] - setup.margin[3], 36.0);
    const double avail_h =
        std::max(p.page_height - setup.margin[0] - setup.margin[2] - FOOTER_POINTS, 36.0);
    const double header_px = setup.headers ? HEADER_COLUMN_PX : 0;
    p.scale = std::clamp(setup.scale, 10, 400) / 100.0 * POINTS_PER_PX;
    if (setup.fit_wide > 0) {
        // Shrink (never enlarge) until the bands of whole columns fit the pages asked for.
        const double total = total_columns_px(sheet, block);
        const double n = setup.fit_wide;
        // Each of the n pages repeats the row header, so its width counts n times. One page of 500
        // points with a 56 pixel header and 944 pixels of columns gives 500 / 1000 = 0.5, below
        // the usual 0.75.
        p.scale = std::min(p.scale, n * avail_w / (total + n * header_px));
        // Columns are not split, so the ideal scale can still need one band too many. Each step
        // takes off 3 %, and forty steps bound the search at roughly 30 % of the starting scale.
        for (int i = 0; i < 40; i++) {
            if (column_bands(sheet, block, p.scale, avail_w - header_px * p.scale).size() - 1 <=
                static_cast<size_t>(setup.fit_wide)) {
                break;
            }
            p.scale *= 0.97;
        }
    }
    p.row_height = ROW_PX * p.scale;
    p.header_width = header_px * p.scale;
    p.header_height = setup.headers ? p.row_height : 0;
    p.col_starts = column_bands(sheet, block, p.scale, avail_w - p.header_width);

    const double title_h = has_titles(p) ? (setup.title_r2 - setup.title_r1 + 1) * p.row_height : 0;
    p.row_starts.push_back(block.r1);
    long long r = block.r1;
    while (r <= block.r2) {
        double room = avail_h - p.header_height;
        // Repeated titles get room only if more than one row's height remains beside them;
        // otherwise the page is filled as if it had none.
        if (repeats_titles(p, static_cast<int>(r)) && title_h < room - p.row_height) {
            room -= title_h;
        }
        // At least one row is taken per page, which guarantees that the loop ends. With 13.5 point
        // rows, 675 points hold 50, and the small addition keeps rounding from making that 49.
        const long long fit = std::max(1LL, static_cast<long long>(room / p.row_height + 1e-9));
        r += fit;
        // The last entry is cut to one past the block: rows 1 to 120 at 50 a page give 1, 51, 101
        // and 121.
        p.row_starts.push_back(static_cast<int>(std::min(r, block.r2 + 1LL)));
    }
    return true;
}

// Defined when the executable has the drawing linked in.
extern "C" const ModuleHeader *tabrix_sheet_print_module() __attribute__((weak));

namespace {

// The weak symbol is null when the drawing is not linked in, so the lookup is given the module's
// file name as well.
const SheetPrintModule *drawing(std::string *error) {
    return module_table<SheetPrintModule>("sheet_print.so", "tabrix_sheet_print_module",
                                          tabrix_sheet_print_module, error);
}

} // namespace

// Ask this before drawing: print_draw_page draws nothing when the module is missing and drops the
// reason, which only this call passes on.
bool print_draw_ready(std::string *why) {
    return drawing(why) != nullptr;
}

void print_draw_page(cairo_t *cr, const Sheet *sheet, const char *name, const PrintPlan &plan,
                     int page) {
    std::string error;
    if (const SheetPrintModule *m = drawing(&error)) {
        m->draw_page(cr, sheet, name, plan, page);
    }
}

int print_write_pdf(const Sheet *sheet, const char *name, const char *path) {
    std::string error;
    const SheetPrintModule *m = drawing(&error);
    // Without the module the result is 1, the failure value; otherwise it is whatever the module
    // returns.
    return m != nullptr ? m->write_pdf(sheet, name, path) : 1;
}

// Drawing a sheet's pages on cairo, and the PDF export: the sheet print's loadable module.
#include "interop/sheet_print.h"

#include "engine/cell.h"
#include "engine/cell_format.h"
#include "engine/sheet.h"
#include "interop/sheet_print_page.h"
#include "module_build.h"

#include <cairo-pdf.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>

namespace {

using namespace sheet_print_page;

// Takes a colour packed as 0xRRGGBB and hands cairo fractions from 0 to 1: 0xFF8000 becomes 1.0,
// 0.502, 0. Bits above the low 24 are masked away.
void set_colour(cairo_t *cr, int rgb) {
    cairo_set_source_rgb(cr, ((rgb >> 16) & 255) / 255.0, ((rgb >> 8) & 255) / 255.0,
                         (rgb & 255) / 255.0);
}

// One cell of a printed row that shows something.
struct RowCell {
    int col;
    const Cell *cell;
};

// What draw_rows passes through sheet_scan's untyped user_data, so that gather_cell can append to
// it. The pointers are the sheet's own cells, so the sheet must not change before the row is
// drawn.
struct RowGather {
    std::vector<RowCell> cells;
};

int gather_cell(Sheet *, Cell *cell, int, int col, void *user_data) {
    static_cast<RowGather *>(user_data)->cells.push_back({col, cell});
    return 0;
}

// Where the columns of a band lie across the page, from x0.
struct BandColumns {
    int first, last;
    double run_to;          // how far right the band's last text may run
    std::vector<double> xs; // left edge of each column, and the band's right edge last
    // Valid for first ... last only. xs holds one entry more than there are columns, so right(col)
    // is the same number as left(col + 1), and a hidden column has equal edges.
    double left(int col) const { return xs[static_cast<size_t>(col - first)]; }
    double right(int col) const { return xs[static_cast<size_t>(col - first + 1)]; }
};

// Sums the widths into running edges: from x0 = 40 with widths 50, 0 (hidden) and 30, xs becomes
// 40, 90, 90, 120.
BandColumns band_columns(const Sheet *sheet, const PrintPlan &plan, int first, int last,
                         double x0) {
    BandColumns bc{first, last, 0, {}};
    double x = x0;
    for (int c = first; c <= last; c++) {
        bc.xs.push_back(x);
        x += print_column_width(sheet, plan, c);
    }
    bc.xs.push_back(x);
    // Past the block's last column the page is free: a text there runs on to the margin.
    bc.run_to = last == plan.block.c2 ? std::max(x, plan.page_width - plan.setup.margin[1]) : x;
    return bc;
}

void draw_text_clipped(cairo_t *cr, const char *text, double x, double baseline, double lo,
                       double hi, double top, double height) {
    if (hi <= lo) {
        return;
    }
    // cairo_clip can only narrow the current clip, so without the save and restore each text would
    // also be cut by the stretches of the texts before it.
    cairo_save(cr);
    cairo_rectangle(cr, lo, top, hi - lo, height);
    cairo_clip(cr);
    cairo_move_to(cr, x, baseline);
    cairo_show_text(cr, text);
    cairo_restore(cr);
}

// Must run before a text is measured as well as before it is shown, since cairo's extents follow
// the current font. At a scale of 0.75 the 12 pixel font is set at 9 points.
void select_font(cairo_t *cr, const PrintPlan &plan, bool bold) {
    cairo_select_font_face(cr, FONT_FAMILY, CAIRO_FONT_SLANT_NORMAL,
                           bold ? CAIRO_FONT_WEIGHT_BOLD : CAIRO_FONT_WEIGHT_NORMAL);
    cairo_set_font_size(cr, FONT_PX * plan.scale);
}

// Draws the texts of one row: each runs over free neighbouring columns of the band in the
// direction its alignment lets it grow, and is cut at the first column that shows text.
void draw_row_texts(cairo_t *cr, const PrintPlan &plan, const BandColumns &bc,
                    const std::vector<RowCell> &cells, double top) {
    const double pad = PAD_PX * plan.scale;
    // The baseline lies 74% of the way down the row: 11.1 points below the top of a 15 point row.
    // draw_header_label uses the same fraction, so row numbers line up with the cells' texts.
    const double baseline = top + plan.row_height * 0.74;
    // One buffer serves the whole row, so each text is drawn before the next cell is formatted.
    CellFormatBuffer buffer;
    for (size_t i = 0; i < cells.size(); i++) {
        const Cell *cell = cells[i].cell;
        int align = CELL_FORMAT_ALIGN_LEFT;
        const char *text = cell_format_text(cell, &align, &buffer);
        const int col = cells[i].col;
        const double cl = bc.left(col), cr_ = bc.right(col);
        if (text == nullptr || text[0] == '\0' || cr_ <= cl) {
            continue;
        }
        select_font(cr, plan, cell_prefs(cell)->bold_text != 0);
        cairo_text_extents_t ext;
        cairo_text_extents(cr, text, &ext);
        const double tw = ext.x_advance;
        // For a cell from 100 to 150 with a pad of 2.25 and a text 30 wide, x is 102.25 at the
        // left, 117.75 at the right and 110 centred. A right-aligned text wider than its cell gets
        // an x left of the cell and so grows leftwards.
        double x = cl + pad;
        if (align == CELL_FORMAT_ALIGN_RIGHT) {
            x = cr_ - pad - tw;
        } else if (align == CELL_FORMAT_ALIGN_CENTRE) {
            x = cl + (cr_ - cl - tw) / 2;
        }
        // The free stretch around the cell: up to the neighbours that show text.
        double lo = cl, hi = cr_;
        // With texts in columns 2 and 5, a right-aligned text in 5 may reach back to the left edge
        // of 3, and a left-aligned one in 2 may run to the right edge of 4. A centred text may
        // grow both ways. This relies on the cells being in ascending column order.
        if (align != CELL_FORMAT_ALIGN_LEFT) {
            const int stop = i > 0 ? cells[i - 1].col + 1 : bc.first;
            lo = bc.left(std::max(stop, bc.first));
        }
        if (align != CELL_FORMAT_ALIGN_RIGHT) {
            const bool last = i + 1 == cells.size();
            hi = last ? bc.run_to : bc.right(cells[i + 1].col - 1);
        }
        set_colour(cr, cell_prefs(cell)->color_foreground & 0xFFFFFF);
        draw_text_clipped(cr, text, x, baseline, std::max(lo, x - 1), hi, top, plan.row_height);
    }
}

// Draws rows r1 ... r2 of the band's columns with their top at y; returns the y below them.
double draw_rows(cairo_t *cr, const Sheet *sheet, const PrintPlan &plan, const BandColumns &bc,
                 int r1, int r2, double y) {
    const double x0 = bc.xs.front(), x1 = bc.xs.back();
    const double rh = plan.row_height;
    for (int r = r1; r <= r2; r++, y += rh) {
        RowGather row;
        // sheet_scan takes a non-const sheet, but gather_cell only collects pointers. The range is
        // this one row and the band's columns.
        sheet_scan(const_cast<Sheet *>(sheet), r, bc.first, 1, bc.last - bc.first + 1, gather_cell,
                   &row);
        // Texts wait until the row's backgrounds and grid are down: a text may run over its
        // neighbours, and a fill drawn later would cover it.
        std::vector<RowCell> texts;
        for (const RowCell &rc : row.cells) {
            const int bg = cell_prefs(rc.cell)->color_background & 0xFFFFFF;
            if (bg != CELL_COLOR_BACKGROUND_DEFAULT) {
                set_colour(cr, bg);
                cairo_rectangle(cr, bc.left(rc.col), y, bc.right(rc.col) - bc.left(rc.col), rh);
                cairo_fill(cr);
            }
            if (cell_has_text(rc.cell)) {
                texts.push_back(rc);
            }
        }
        if (plan.setup.grid) {
            cairo_set_source_rgb(cr, 0.75, 0.75, 0.75);
            cairo_set_line_width(cr, 0.4);
            for (double x : bc.xs) {
                cairo_move_to(cr, x, y);
                cairo_line_to(cr, x, y + rh);
            }
            cairo_move_to(cr, x0, y + rh);
            cairo_line_to(cr, x1, y + rh);
            // Each row draws only its bottom line, which serves as the top of the next, so just
            // the first row needs a top line.
            if (r == r1) {
                cairo_move_to(cr, x0, y);
                cairo_line_to(cr, x1, y);
            }
            cairo_stroke(cr);
        }
        draw_row_texts(cr, plan, bc, texts, y);
    }
    return y;
}

// Columns are labelled by number like rows, so column 27 reads "27". The 24 bytes hold the longest
// 64-bit number with its sign.
void draw_header_label(cairo_t *cr, const PrintPlan &plan, long long n, double x, double y,
                       double w) {
    char label[24];
    std::snprintf(label, sizeof label, "%lld", n);
    select_font(cr, plan, false);
    cairo_text_extents_t ext;
    cairo_text_extents(cr, label, &ext);
    cairo_set_source_rgb(cr, 0.2, 0.2, 0.2);
    cairo_move_to(cr, x + (w - ext.x_advance) / 2, y + plan.row_height * 0.74);
    cairo_show_text(cr, label);
}

void draw_header_box(cairo_t *cr, double x, double y, double w, double h) {
    cairo_set_source_rgb(cr, 0.9, 0.9, 0.9);
    cairo_rectangle(cr, x, y, w, h);
    // Keeps the rectangle as the current path, so the stroke below can outline it.
    cairo_fill_preserve(cr);
    cairo_set_source_rgb(cr, 0.6, 0.6, 0.6);
    cairo_set_line_width(cr, 0.4);
    cairo_stroke(cr);
}

void draw_page(cairo_t *cr, const Sheet *sheet, const char *name, const PrintPlan &plan, int page) {
    const int across = static_cast<int>(plan.col_starts.size()) - 1;
    // The test of across comes before pages(), which assumes that both lists of starts are filled.
    if (cr == nullptr || sheet == nullptr || across < 1 || page < 0 || page >= plan.pages()) {
        return;
    }
    // Pages run across first: with 3 bands across, page 7 is column band 1 of row band 2, both
    // from 0.
    const int band_c = page % across, band_r = page / across;
    const int c1 = plan.col_starts[static_cast<size_t>(band_c)];
    // A band ends just before the next one starts: starts of 1, 6, 11 give columns 1 ... 5 and 6
    // ... 10. The closing entry of the list makes this hold for the last band too.
    const int c2 = plan.col_starts[static_cast<size_t>(band_c) + 1] - 1;
    const int r1 = plan.row_starts[static_cast<size_t>(band_r)];
    const int r2 = plan.row_starts[static_cast<size_t>(band_r) + 1] - 1;
    const PrintSetup &s = plan.setup;
    const double left = s.margin[3], top = s.margin[0];
    const BandColumns bc = band_columns(sheet, plan, c1, c2, left + plan.header_width);

    cairo_save(cr);
    // Everything but the footer is kept inside the margins, so a column wider than the page is cut
    // there.
    cairo_rectangle(cr, left, top, plan.page_width - s.margin[1] - left,
                    plan.page_height - s.margin[2] - top);
    cairo_clip(cr);
    double y = top;
    if (s.headers) {
        draw_header_box(cr, left, y, plan.header_width, plan.header_height);
        for (int c = c1; c <= c2; c++) {
            const double w = bc.right(c) - bc.left(c);
            if (w > 0) {
                draw_header_box(cr, bc.left(c), y, w, plan.header_height);
                draw_header_label(cr, plan, c, bc.left(c), y, w);
            }
        }
        y += plan.header_height;
    }
    struct Stretch {
        int r1, r2;
    };
    std::vector<Stretch> stretches;
    // With title rows 1 ... 2, a page starting at row 40 draws rows 1 ... 2 and then its own. One
    // starting at row 1 or 2 draws its own rows only, so no title row appears twice.
    if (repeats_titles(plan, r1)) {
        stretches.push_back({s.title_r1, s.title_r2});
    }
    stretches.push_back({r1, r2});
    for (const Stretch &st : stretches) {
        if (s.headers) {
            for (int r = st.r1; r <= st.r2; r++) {
                const double ry = y + (r - st.r1) * plan.row_height;
                draw_header_box(cr, left, ry, plan.header_width, plan.row_height);
                draw_header_label(cr, plan, r, left, ry, plan.header_width);
            }
        }
        // The returned y is where the next stretch begins, which puts the page's own rows directly
        // under the titles.
        y = draw_rows(cr, sheet, plan, bc, st.r1, st.r2, y);
    }
    cairo_restore(cr);

    char footer[512];
    std::snprintf(footer, sizeof footer, "%s - Page %d of %d", name != nullptr ? name : "",
                  page + 1, plan.pages());
    // The footer comes after the restore because it lies in the bottom margin, outside the clip.
    // Its 8 point size does not follow the plan's scale.
    cairo_select_font_face(cr, FONT_FAMILY, CAIRO_FONT_SLANT_NORMAL, CAIRO_FONT_WEIGHT_NORMAL);
    cairo_set_font_size(cr, 8);
    cairo_text_extents_t ext;
    cairo_text_extents(cr, footer, &ext);
    cairo_set_source_rgb(cr, 0, 0, 0);
    cairo_move_to(cr, (plan.page_width - ext.x_advance) / 2,
                  plan.page_height - s.margin[2] + FOOTER_POINTS * 0.5);
    cairo_show_text(cr, footer);
}

int write_pdf(const Sheet *sheet, const char *name, const char *path) {
    PrintBlock block;
    PrintPlan plan;
    const PrintSetup setup = print_setup_of(sheet);
    if (sheet == nullptr || path == nullptr) {
        return 1;
    }
    if (!print_block_of(sheet, false, &block)) {
        block = PrintBlock(); // an empty sheet prints one empty page
    }
    // Page sizes of 0 make the plan use the setup's paper.
    if (!print_plan(sheet, block, setup, 0, 0, &plan)) {
        return 1;
    }
    cairo_surface_t *surface = cairo_pdf_surface_create(path, plan.page_width, plan.page_height);
    cairo_t *cr = cairo_create(surface);
    for (int page = 0; page < plan.pages(); page++) {
        draw_page(cr, sheet, name, plan, page);
        // Finishes this page and starts an empty one for the next round.
        cairo_show_page(cr);
    }
    cairo_destroy(cr);
    // Finishing writes out the rest of the file, so the status is read only afterwards, and before
    // the surface is destroyed. A path that could not be opened also shows here, since cairo
    // returns a surface in an error state rather than null.
    cairo_surface_finish(surface);
    const int failed = cairo_surface_status(surface) != CAIRO_STATUS_SUCCESS ? 1 : 0;
    cairo_surface_destroy(surface);
    return failed;
}

} // namespace

extern "C" const ModuleHeader *tabrix_sheet_print_module() {
    // Static, so the returned pointer stays valid after the call. The header is the table's first
    // member and shares its address, and the functions must stand in the order SheetPrintModule
    // declares them.
    static const SheetPrintModule table = {
        {TABRIX_BUILD_STAMP, sizeof(SheetPrintModule)}, draw_page, write_pdf};
    return &table.header;
}

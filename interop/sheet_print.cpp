#include "interop/sheet_print.h"

#include "engine/cell.h"
#include "engine/cell_format.h"
#include "engine/sheet.h"

#include <cairo-pdf.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>

namespace {

// The screen's proportions at 100 %: a row is a line of the sheet font, a default column
// ten width units, a point three quarters of a pixel.
constexpr double ROW_PX = 18;
constexpr double UNIT_PX = 8;
constexpr double FONT_PX = 12;
constexpr double POINTS_PER_PX = 0.75;
constexpr double HEADER_COLUMN_PX = 56;
constexpr double FOOTER_POINTS = 18;
constexpr double PAD_PX = 3;
constexpr double DEFAULT_MARGIN = 42.52; // 15 mm
constexpr const char *FONT_FAMILY = "DejaVu Sans";

struct Paper {
    const char *name;
    double width, height; // points
};

const Paper PAPERS[PRINT_PAPER_COUNT] = {
    {"A4", 595.28, 841.89},
    {"Letter", 612, 792},
    {"Legal", 612, 1008},
    {"A3", 841.89, 1190.55},
};

double margin_points(int tenths_mm) {
    return tenths_mm > 0 ? tenths_mm * 72.0 / 254.0 : DEFAULT_MARGIN;
}

int margin_tenths(double points) {
    if (std::fabs(points - DEFAULT_MARGIN) < 0.01) {
        return 0;
    }
    return std::clamp(static_cast<int>(std::lround(points * 254.0 / 72.0)), 1, 2000);
}

double column_px(const Sheet *sheet, int col) {
    const Cell *setting = sheet_get_cell(sheet, 0, col);
    const int w = setting != nullptr ? cell_prefs(setting)->width : 0;
    return w > 0 ? w * UNIT_PX : w == 0 ? 10 * UNIT_PX : 0;
}

struct UsedExtent {
    int rows = 0, cols = 0;
};

int note_used(Sheet *, Cell *cell, int row, int col, void *user_data) {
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
        if (used > 0 && used + w > avail + 1e-9) {
            starts.push_back(c);
            used = 0;
        }
        used += w;
    }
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

bool has_titles(const PrintPlan &plan) {
    const PrintSetup &s = plan.setup;
    return s.title_r1 >= 1 && s.title_r2 >= s.title_r1;
}

// Whether the band of rows starting at first repeats the title rows above it.
bool repeats_titles(const PrintPlan &plan, int first) {
    return has_titles(plan) && first > plan.setup.title_r2;
}

void set_colour(cairo_t *cr, int rgb) {
    cairo_set_source_rgb(cr, ((rgb >> 16) & 255) / 255.0, ((rgb >> 8) & 255) / 255.0,
                         (rgb & 255) / 255.0);
}

// One cell of a printed row that shows something.
struct RowCell {
    int col;
    const Cell *cell;
};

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
    double left(int col) const { return xs[static_cast<size_t>(col - first)]; }
    double right(int col) const { return xs[static_cast<size_t>(col - first + 1)]; }
};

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
    cairo_save(cr);
    cairo_rectangle(cr, lo, top, hi - lo, height);
    cairo_clip(cr);
    cairo_move_to(cr, x, baseline);
    cairo_show_text(cr, text);
    cairo_restore(cr);
}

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
    const double baseline = top + plan.row_height * 0.74;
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
        double x = cl + pad;
        if (align == CELL_FORMAT_ALIGN_RIGHT) {
            x = cr_ - pad - tw;
        } else if (align == CELL_FORMAT_ALIGN_CENTRE) {
            x = cl + (cr_ - cl - tw) / 2;
        }
        // The free stretch around the cell: up to the neighbours that show text.
        double lo = cl, hi = cr_;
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
        sheet_scan(const_cast<Sheet *>(sheet), r, bc.first, 1, bc.last - bc.first + 1, gather_cell,
                   &row);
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
    cairo_fill_preserve(cr);
    cairo_set_source_rgb(cr, 0.6, 0.6, 0.6);
    cairo_set_line_width(cr, 0.4);
    cairo_stroke(cr);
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
    const bool titles = s.title_r1 >= 1 && s.title_r2 >= s.title_r1;
    p.print_title_r1 = titles ? std::min<int>(s.title_r1, SHEET_MAX_ROW) : 0;
    p.print_title_r2 = titles ? std::min<int>(s.title_r2, SHEET_MAX_ROW) : 0;
    p.print_landscape = s.landscape ? 1 : 0;
    p.print_paper = s.paper >= 0 && s.paper < PRINT_PAPER_COUNT ? s.paper : 0;
    p.print_margin_top = margin_tenths(s.margin[0]);
    p.print_margin_right = margin_tenths(s.margin[1]);
    p.print_margin_bottom = margin_tenths(s.margin[2]);
    p.print_margin_left = margin_tenths(s.margin[3]);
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
    const int r1 = std::min(p.cursor_r1, p.cursor_r2), r2 = std::max(p.cursor_r1, p.cursor_r2);
    const int c1 = std::min(p.cursor_c1, p.cursor_c2), c2 = std::max(p.cursor_c1, p.cursor_c2);
    if (use_selection && r1 >= 1 && c1 >= 1 && (r2 > r1 || c2 > c1)) {
        *block = {r1, c1, r2, c2};
        return true;
    }
    UsedExtent used;
    sheet_scan(const_cast<Sheet *>(sheet), 1, 1, 0, 0, note_used, &used);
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
    const long long rows = static_cast<long long>(block.r2) - block.r1 + 1;
    const long long cols = static_cast<long long>(block.c2) - block.c1 + 1;
    if (rows > PRINT_MAX_ROWS || cols > PRINT_MAX_COLS || rows * cols > PRINT_MAX_CELLS) {
        return false;
    }
    PrintPlan &p = *plan;
    p = PrintPlan();
    p.block = block;
    p.setup = setup;
    if (page_width > 0 && page_height > 0) {
        p.page_width = page_width;
        p.page_height = page_height;
    } else {
        print_paper_size(setup.paper, &p.page_width, &p.page_height);
        if (setup.landscape) {
            std::swap(p.page_width, p.page_height);
        }
    }
    const double avail_w = std::max(p.page_width - setup.margin[1] - setup.margin[3], 36.0);
    const double avail_h =
        std::max(p.page_height - setup.margin[0] - setup.margin[2] - FOOTER_POINTS, 36.0);
    const double header_px = setup.headers ? HEADER_COLUMN_PX : 0;
    p.scale = std::clamp(setup.scale, 10, 400) / 100.0 * POINTS_PER_PX;
    if (setup.fit_wide > 0) {
        // Shrink (never enlarge) until the bands of whole columns fit the pages asked for.
        const double total = total_columns_px(sheet, block);
        const double n = setup.fit_wide;
        p.scale = std::min(p.scale, n * avail_w / (total + n * header_px));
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
        if (repeats_titles(p, static_cast<int>(r)) && title_h < room - p.row_height) {
            room -= title_h;
        }
        const long long fit = std::max(1LL, static_cast<long long>(room / p.row_height + 1e-9));
        r += fit;
        p.row_starts.push_back(static_cast<int>(std::min(r, block.r2 + 1LL)));
    }
    return true;
}

void print_draw_page(cairo_t *cr, const Sheet *sheet, const char *name, const PrintPlan &plan,
                     int page) {
    const int across = static_cast<int>(plan.col_starts.size()) - 1;
    if (cr == nullptr || sheet == nullptr || across < 1 || page < 0 || page >= plan.pages()) {
        return;
    }
    const int band_c = page % across, band_r = page / across;
    const int c1 = plan.col_starts[static_cast<size_t>(band_c)];
    const int c2 = plan.col_starts[static_cast<size_t>(band_c) + 1] - 1;
    const int r1 = plan.row_starts[static_cast<size_t>(band_r)];
    const int r2 = plan.row_starts[static_cast<size_t>(band_r) + 1] - 1;
    const PrintSetup &s = plan.setup;
    const double left = s.margin[3], top = s.margin[0];
    const BandColumns bc = band_columns(sheet, plan, c1, c2, left + plan.header_width);

    cairo_save(cr);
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
        y = draw_rows(cr, sheet, plan, bc, st.r1, st.r2, y);
    }
    cairo_restore(cr);

    char footer[512];
    std::snprintf(footer, sizeof footer, "%s - Page %d of %d", name != nullptr ? name : "",
                  page + 1, plan.pages());
    cairo_select_font_face(cr, FONT_FAMILY, CAIRO_FONT_SLANT_NORMAL, CAIRO_FONT_WEIGHT_NORMAL);
    cairo_set_font_size(cr, 8);
    cairo_text_extents_t ext;
    cairo_text_extents(cr, footer, &ext);
    cairo_set_source_rgb(cr, 0, 0, 0);
    cairo_move_to(cr, (plan.page_width - ext.x_advance) / 2,
                  plan.page_height - s.margin[2] + FOOTER_POINTS * 0.5);
    cairo_show_text(cr, footer);
}

int print_write_pdf(const Sheet *sheet, const char *name, const char *path) {
    PrintBlock block;
    PrintPlan plan;
    const PrintSetup setup = print_setup_of(sheet);
    if (sheet == nullptr || path == nullptr) {
        return 1;
    }
    if (!print_block_of(sheet, false, &block)) {
        block = PrintBlock(); // an empty sheet prints one empty page
    }
    if (!print_plan(sheet, block, setup, 0, 0, &plan)) {
        return 1;
    }
    cairo_surface_t *surface = cairo_pdf_surface_create(path, plan.page_width, plan.page_height);
    cairo_t *cr = cairo_create(surface);
    for (int page = 0; page < plan.pages(); page++) {
        print_draw_page(cr, sheet, name, plan, page);
        cairo_show_page(cr);
    }
    cairo_destroy(cr);
    cairo_surface_finish(surface);
    const int failed = cairo_surface_status(surface) != CAIRO_STATUS_SUCCESS ? 1 : 0;
    cairo_surface_destroy(surface);
    return failed;
}

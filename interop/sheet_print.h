// Sheets on paper: the page setup kept with each sheet, the plan that cuts a block of cells
// into pages (between rows and columns, never inside a cell), and the drawing of one page on
// a cairo context, shared by the program's printing and the PDF export. Text is drawn as
// text, so a PDF stays selectable and searchable. The drawing is a loadable module
// (sheet_print.so, see kit/module_loader.h); the setup and the plan need no cairo.
#pragma once

#include "kit/module_loader.h"

#include <cairo.h>

#include <string>
#include <vector>

struct Sheet;

// Paper sizes, as stored in a sheet's print_paper preference.
enum {
    PRINT_PAPER_A4 = 0,
    PRINT_PAPER_LETTER = 1,
    PRINT_PAPER_LEGAL = 2,
    PRINT_PAPER_A3 = 3,
    PRINT_PAPER_COUNT = 4,
};

// The page setup of a sheet, in the units a page is laid out in.
struct PrintSetup {
    bool grid = true;
    bool headers = false;
    int title_r1 = 0; // rows repeated at the top of every page, 0 for none
    int title_r2 = 0;
    bool landscape = false;
    int paper = PRINT_PAPER_A4;
    double margin[4] = {42.52, 42.52, 42.52, 42.52}; // top, right, bottom, left, points
    int scale = 100;                                 // percent, 10 ... 400
    int fit_wide = 0;                                // pages wide to fit, 0 for none
};

// The page setup kept in sheet's preferences (the default setup for none).
PrintSetup print_setup_of(const Sheet *sheet);
// Keeps setup in sheet's preferences (values brought into their ranges).
void print_setup_store(Sheet *sheet, const PrintSetup &setup);

// Width and height of a paper in points, portrait.
void print_paper_size(int paper, double *width, double *height);
// Name of a paper ("A4", "Letter", "Legal", "A3"); "A4" for others.
const char *print_paper_name(int paper);

// A block of cells, rows r1 ... r2 and columns c1 ... c2 (all from 1).
struct PrintBlock {
    int r1 = 1, c1 = 1, r2 = 1, c2 = 1;
};

// The block a print covers: the selection when it spans more than one cell (and
// use_selection), else r1c1 to the last used row and column. false for an empty sheet
// with no such selection.
bool print_block_of(const Sheet *sheet, bool use_selection, PrintBlock *block);

// The pages of a block: bands of columns across, bands of rows down, in points.
struct PrintPlan {
    PrintBlock block;
    PrintSetup setup;
    double page_width = 0, page_height = 0;     // the paper as printed (landscape turned)
    double scale = 1;                           // points per screen pixel
    double row_height = 0;                      // points
    double header_width = 0, header_height = 0; // row and column headers, 0 when off
    std::vector<int> col_starts;                // first column of each band across; ends at c2 + 1
    std::vector<int> row_starts;                // first row of each band down; ends at r2 + 1
    int pages() const {
        return static_cast<int>((col_starts.size() - 1) * (row_starts.size() - 1));
    }
};

// Blocks larger than this many rows, columns or cells are refused: each page is drawn.
enum { PRINT_MAX_ROWS = 1000000, PRINT_MAX_COLS = 100000, PRINT_MAX_CELLS = 10000000 };

// Lays block of sheet out on pages of setup's paper (or page_width x page_height points
// when both are above 0, as a printer reports its page). false when the block is too large
// or an argument is missing.
bool print_plan(const Sheet *sheet, const PrintBlock &block, const PrintSetup &setup,
                double page_width, double page_height, PrintPlan *plan);

// Point width of column col at the plan's scale (0 for a hidden column).
double print_column_width(const Sheet *sheet, const PrintPlan &plan, int col);

// Draws page (from 0, across then down) of plan on cr, whose origin is the paper's top-left
// corner and whose unit is the point; the footer reads "NAME - Page N of M".
void print_draw_page(cairo_t *cr, const Sheet *sheet, const char *name, const PrintPlan &plan,
                     int page);

// Writes the sheet's print (used block, its page setup) as a PDF file at path. 0; 1 when the
// sheet is too large to print, the file cannot be written or the drawing's module is missing.
int print_write_pdf(const Sheet *sheet, const char *name, const char *path);

// Loads the drawing's module: true, or false with *why naming the module and the reason
// (print_draw_page then draws nothing).
bool print_draw_ready(std::string *why);

// The drawing module's table, and its entry point.
struct SheetPrintModule {
    ModuleHeader header;
    void (*draw_page)(cairo_t *cr, const Sheet *sheet, const char *name, const PrintPlan &plan,
                      int page);
    int (*write_pdf)(const Sheet *sheet, const char *name, const char *path);
};
extern "C" const ModuleHeader *tabrix_sheet_print_module();

// Sheets: a sparse two-level map row -> column -> Cell with the sheet's view
// state, the one entry through which typed text becomes a cell, and the ordered
// rectangle walks.
#pragma once

#include "engine/cell.h"
#include "kit/ordered_tree.h"

#include <memory>

struct Book;
struct Chart;

// Largest row and column number. Row 0 holds per-column settings (widths),
// column 0 per-row settings; users see rows and columns from 1.
enum {
    SHEET_MAX_ROW = 1000000000,
    SHEET_MAX_COL = 1000000000,
};

struct SheetPrefs {
    int cursor_r1; // selection corner 1 (the active cell)
    int cursor_c1;
    int cursor_r2; // selection corner 2
    int cursor_c2;
    int split_r1; // frozen block, 0 for none
    int split_r2;
    int split_c1;
    int split_c2;
    int start_row; // first row and column shown in the scrolled view
    int start_col;
    int locked;
    // Printing; 0 everywhere is the default page: A4 portrait, 15 mm margins, grid lines,
    // no headers, no title rows, 100 % scale.
    int print_grid_off; // 1: no grid lines
    int print_headers;  // 1: row and column headers
    int print_title_r1; // rows repeated at the top of every page, 0 for none
    int print_title_r2;
    int print_landscape;  // 1: landscape
    int print_paper;      // PRINT_PAPER_* index
    int print_margin_top; // margins in tenths of a millimetre, 0 for the default
    int print_margin_right;
    int print_margin_bottom;
    int print_margin_left;
    int print_scale;    // percent, 0 for 100
    int print_fit_wide; // pages wide the print is scaled to fit, 0 for no fitting
};

struct SheetStorage; // the used rows and their cells, known only to the sheet's storage

struct Sheet {
    SheetStorage *storage;
    Book *book;                 // the book holding the sheet, or none
    OrderedTreeNode *book_node; // the sheet's node in book->sheets (key: its name), or none
    SheetPrefs prefs;
    Chart *charts; // owned list of the sheet's charts, or none
};

// Told of what formula evaluation reads while installed: every area a walk or a lookup
// covers (whether or not cells exist there, single cells as one-cell areas) and every
// existing cell it visits or fetches. Installed per thread for the span of one
// evaluation (see sheet_observe_reads).
struct SheetReadObserver {
    virtual void read_area(const Sheet *sheet, int r1, int c1, int r2, int c2) = 0;
    virtual void read_cell(const Sheet *sheet, const Cell *cell, int row, int col) = 0;
    // May answer sheet_get_cell from what the observer knows: true with the cell at (row,
    // col), none included, in *cell; false to leave the lookup to the sheet.
    virtual bool find_cell(const Sheet *sheet, int row, int col, Cell **cell) {
        (void)sheet;
        (void)row;
        (void)col;
        (void)cell;
        return false;
    }

protected:
    ~SheetReadObserver() = default;
};

// Returns 0 to go on, nonzero to stop. May change the visited cell's fields but must
// not add or remove cells of the sheet being walked.
typedef int (*SheetVisit)(Sheet *sheet, Cell *cell, int row, int col, void *user_data);

// New empty sheet with default prefs (cursor, start at 1,1); none when memory runs out.
Sheet *sheet_new();
// Detaches the sheet from its book when it has one, then releases it all. 0; 1 for none.
int sheet_free(Sheet *sheet);
// Detached deep copy (prefs and every cell, same positions); none on failure.
Sheet *sheet_duplicate(const Sheet *sheet);
// The cell at (row, col), or none. Row 0 and column 0 are allowed.
Cell *sheet_get_cell(const Sheet *sheet, int row, int col);
// The existing cell, or a new empty one inserted there (row and col 0 ... SHEET_MAX_ROW);
// none when out of range or memory runs out (nothing new is left behind).
Cell *sheet_make_cell(Sheet *sheet, int row, int col);
// Removes (and releases) the cell, and its row when that was the row's last cell.
// -1 for a missing sheet; 1 when the row was removed too; 0 otherwise (absent cell included).
int sheet_delete_cell(Sheet *sheet, int row, int col);
// Sets the cell at (row, col), both 1 ... 1,000,000,000, from typed text: a leading
// apostrophe makes text, "=" a formula (evaluated at once), otherwise a number, a
// date/time or text. Text none clears the cell (deleting it when its prefs are
// default). Returns the cell as it now stands, or none.
Cell *sheet_set_cell(Sheet *sheet, int row, int col, const char *text);
// As sheet_set_cell, but a text is always stored unchanged as a text cell.
Cell *sheet_set_cell_text(Sheet *sheet, int row, int col, const char *text);
// Sets the width of columns col ... col + count - 1 (row-0 cells). 0; 1 for a missing
// sheet or a column range beyond SHEET_MAX_COL; -1 when a cell cannot be made.
int sheet_set_column_width(Sheet *sheet, int col, int count, int width);
// Walking the used rows and cells without knowing how they are stored. Each step costs
// the logarithm of the sheet's row count or of the row's cell count.
struct SheetRow; // the cells of one used row
// Row row (row 0 holds the column settings) when it holds a cell, else none. Valid until
// a cell of the sheet is added or removed.
const SheetRow *sheet_row(const Sheet *sheet, int row);
// The row's cell with the smallest column >= col, its column in *cell_col; none when
// there is no such cell.
Cell *sheet_row_cell_from(const SheetRow *row, int col, int *cell_col);
// The row's cell with the largest column < col, its column in *cell_col; or none.
Cell *sheet_row_cell_before(const SheetRow *row, int col, int *cell_col);
// The smallest used row >= row, or -1 when there is none.
int sheet_used_row_from(const Sheet *sheet, int row);
// The largest used row < row, or -1 when there is none.
int sheet_used_row_before(const Sheet *sheet, int row);

// Directions of sheet_step_to_used.
enum {
    SHEET_STEP_UP = 0,
    SHEET_STEP_DOWN = 1,
    SHEET_STEP_LEFT = 2,
    SHEET_STEP_RIGHT = 3,
};
// Where a jump from (row, col) lands (Ctrl and an arrow key): up or down the nearest row
// above or below that holds any cell, left or right the nearest cell of the row, counting
// rows and columns from 1; the sheet's edge (1, SHEET_MAX_ROW or SHEET_MAX_COL) when there
// is none. Returns the new row (up, down) or column (left, right).
int sheet_step_to_used(const Sheet *sheet, int row, int col, int direction);

// Largest row and largest column present (row 0 included); 0 for an empty sheet.
// Either output may be none. 0; 1 for a missing sheet.
int sheet_extent(const Sheet *sheet, int *last_row, int *last_col);
// 1 when the sheet holds more than cell texts: a cell (row and column settings included)
// with preferences other than the default, or the sheet's lock. 0 otherwise or for none.
int sheet_has_prefs(const Sheet *sheet);
// Results of sheet_scan, sheet_scan_back and the searches that walk the same way.
enum {
    SHEET_SCAN_DONE = 0,    // every cell was visited
    SHEET_SCAN_FAILED = 1,  // the arguments were refused; nothing was visited
    SHEET_SCAN_STOPPED = 2, // a visit returned nonzero
};
// Visits existing cells of rows row ... row + row_count - 1 and columns col ... col +
// col_count - 1 (a count of 0 reaches SHEET_MAX_ROW/COL) in ascending row-major order.
// SHEET_SCAN_DONE after a complete walk; SHEET_SCAN_STOPPED when visit stopped it;
// SHEET_SCAN_FAILED for a missing sheet or visit or a start outside 0 ... 1,000,000,000.
int sheet_scan(Sheet *sheet, int row, int col, int row_count, int col_count, SheetVisit visit,
               void *user_data);
// The rectangle given by its bottom-right corner, in descending row-major order. A count
// of 0 or one larger than the corner reaches down to row/column 0. Results as sheet_scan.
int sheet_scan_back(Sheet *sheet, int last_row, int last_col, int row_count, int col_count,
                    SheetVisit visit, void *user_data);

// Installs observer (none to remove it) for sheet_get_cell, sheet_scan and sheet_scan_back
// on this thread; returns the one installed before, which the caller puts back.
SheetReadObserver *sheet_observe_reads(SheetReadObserver *observer);

struct SheetFree {
    void operator()(Sheet *sheet) const { sheet_free(sheet); }
};
using SheetPtr = std::unique_ptr<Sheet, SheetFree>;

// Sheet storage: a tree of rows whose data are trees of cells, both keyed by
// unsigned row/column numbers, plus set-from-text classification and the
// rectangle walks.
#include "engine/sheet.h"

#include "engine/book.h"
#include "engine/chart.h"
#include "engine/formula.h"
#include "engine/recalc.h"
#include "engine/sheet_fill.h"
#include "engine/sheet_storage.h"
#include "kit/date_util.h"
#include "kit/text_util.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>

namespace {

// Cursor and view at r1c1; everything else 0.
const SheetPrefs default_sheet_prefs = [] {
    SheetPrefs p{};
    p.cursor_r1 = p.cursor_c1 = p.cursor_r2 = p.cursor_c2 = 1;
    p.start_row = p.start_col = 1;
    return p;
}();

// What the running formula evaluation of this thread reads is reported here; none
// outside evaluations, which keeps the walks and lookups of everything else as they were.
thread_local SheetReadObserver *read_observer = nullptr;

bool in_range(int n) {
    return n >= 0 && n <= SHEET_MAX_ROW;
}

void destroy_cell_node(OrderedTreeNode *node) {
    cell_free(static_cast<Cell *>(node->data));
}

void destroy_row_node(OrderedTreeNode *node) {
    ordered_tree_free(static_cast<OrderedTree *>(node->data));
}

// The node of a row or column number, or none. Files and fills arrive in ascending
// order, so the last node is tried first: reaching it follows right links only, and a
// number beyond it is absent without a search.
OrderedTreeNode *find_pos(const OrderedTree *tree, int pos) {
    OrderedTreeNode *last = ordered_tree_last(tree);
    if (last == nullptr) {
        return nullptr;
    }
    int last_pos = sheet_key_pos(last->key);
    if (pos >= last_pos) {
        return pos == last_pos ? last : nullptr;
    }
    return ordered_tree_find(tree, sheet_pos_key(pos));
}

int copy_cell_node(const OrderedTreeNode *src, OrderedTreeNode *dst) {
    dst->key = src->key;
    dst->data = cell_copy(static_cast<const Cell *>(src->data));
    return dst->data == nullptr;
}

int copy_row_node(const OrderedTreeNode *src, OrderedTreeNode *dst) {
    dst->key = src->key;
    dst->data = ordered_tree_copy(static_cast<const OrderedTree *>(src->data), copy_cell_node);
    return dst->data == nullptr;
}

// Decimal texts of the plain form [+-]digits[.digits] with at most 15 digits, converted
// exactly: the digits make an integer below 2^53 and the divisor a power of ten that is
// exact in a double, so one correctly rounded division gives what strtod gives. Returns
// false for any other text, which then takes the general path.
bool plain_decimal(const char *text, double *value) {
    static const double powers[] = {1e0, 1e1, 1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                    1e8, 1e9, 1e10, 1e11, 1e12, 1e13, 1e14, 1e15};
    const char *p = text;
    bool negative = *p == '-';
    if (*p == '-' || *p == '+') {
        p++;
    }
    uint64_t mantissa = 0;
    const char *start = p;
    for (unsigned d; (d = static_cast<unsigned>(*p) - '0') <= 9; p++) {
        mantissa = mantissa * 10 + d;
    }
    const char *point = nullptr;
    if (*p == '.') {
        point = p++;
        for (unsigned d; (d = static_cast<unsigned>(*p) - '0') <= 9; p++) {
            mantissa = mantissa * 10 + d;
        }
    }
    size_t digits = static_cast<size_t>(p - start) - (point != nullptr ? 1 : 0);
    if (*p != '\0' || digits == 0 || digits > 15) {
        return false;
    }
    int fraction = point != nullptr ? static_cast<int>(p - point - 1) : 0;
    double v = static_cast<double>(mantissa);
    if (fraction > 0) {
        v /= powers[fraction];
    }
    *value = negative ? -v : v;
    return true;
}

// True when the text can be neither a number nor a date/time: the conversions used for
// those read leading white space, a sign, digits, a point, "inf", "nan" or "0x", so a
// text opening with any other letter fails both at its first byte.
bool plain_word(const char *text) {
    unsigned char c = static_cast<unsigned char>(text[0]);
    bool letter = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
    return letter && c != 'i' && c != 'I' && c != 'n' && c != 'N';
}

// Type and value of typed text that starts with neither an apostrophe nor "=".
int classify(const char *text, double *value) {
    if (plain_word(text)) {
        return CELL_TYPE_TEXT;
    }
    if (plain_decimal(text, value)) {
        return CELL_TYPE_NUMBER;
    }
    if (text_to_double(text, value, nullptr, 1) == 0) {
        // The conversion also reads the words "nan", "inf" and "infinity" (any case, any
        // sign): a name such as Nan is text, not a number that poisons every sum over it.
        if (std::isfinite(*value)) {
            return CELL_TYPE_NUMBER;
        }
        *value = 0;
        return CELL_TYPE_TEXT;
    }
    if (text_to_datetime(text, value) == 0) {
        return CELL_TYPE_DATETIME;
    }
    *value = 0;
    return CELL_TYPE_TEXT;
}

// Gives cell, just found or made at (row, col), the non-none text, as typed or as text.
// On failure a cell made for the call is taken back again.
// A formula evaluation that read anything not known to come before it clears *ordered when
// given.
// The text is the length bytes at text; no zero byte need follow them.
Cell *store_text(Sheet *sheet, int row, int col, Cell *cell, const char *text, size_t length,
                 bool as_typed, bool *ordered = nullptr) {
    bool apostrophe = as_typed && length > 0 && text[0] == '\'';
    const char *stored = apostrophe ? text + 1 : text;
    if (cell_text_set(cell, stored, apostrophe ? length - 1 : length) != 0) {
        // Only a cell made by this call is taken back; an existing one keeps its content.
        if (cell->text == nullptr && cell_has_default_prefs(cell)) {
            sheet_delete_cell(sheet, row, col);
        }
        return nullptr;
    }
    if (as_typed && length > 0 && text[0] == '=') {
        // The value stays until the evaluation replaces it: a formula that reads its own
        // cell sees what the cell held before.
        cell->type = CELL_TYPE_FORMULA;
        int formula_ordered = 0;
        formula_evaluate_ordered(sheet, row, col, cell->text, cell,
                                 ordered != nullptr ? &formula_ordered : nullptr);
        if (ordered != nullptr && formula_ordered == 0) {
            *ordered = false;
        }
        return cell;
    }
    cell->value = 0;
    cell->type = CELL_TYPE_TEXT;
    if (!as_typed || apostrophe) {
        return cell;
    }
    double value = 0;
    cell->type = classify(cell->text, &value);
    cell->value = value;
    return cell;
}

bool in_cell_range(int row, int col) {
    return row >= 1 && row <= SHEET_MAX_ROW && col >= 1 && col <= SHEET_MAX_COL;
}

Cell *set_cell(Sheet *sheet, int row, int col, const char *text, bool as_typed) {
    if (sheet == nullptr || !in_cell_range(row, col)) {
        return nullptr;
    }
    Cell *cell = sheet_make_cell(sheet, row, col);
    if (cell == nullptr) {
        return nullptr;
    }
    if (text == nullptr) {
        if (!cell_has_default_prefs(cell)) {
            cell_text_release(cell);
            cell->value = 0;
            cell->type = CELL_TYPE_NONE;
            return cell;
        }
        sheet_delete_cell(sheet, row, col);
        return nullptr;
    }
    return store_text(sheet, row, col, cell, text, std::strlen(text), as_typed);
}

// A new cell at col, known to be absent from a row's existing tree; none on failure.
Cell *insert_new(OrderedTree *cols, int col) {
    Cell *cell = cell_new();
    if (cell == nullptr) {
        return nullptr;
    }
    if (ordered_tree_insert(cols, sheet_pos_key(col), cell) != ORDERED_TREE_ADDED) {
        cell_free(cell);
        return nullptr;
    }
    return cell;
}

// The cell at col of a row's existing tree, made when absent.
Cell *make_in_row(OrderedTree *cols, int col) {
    OrderedTreeNode *n = find_pos(cols, col);
    return n != nullptr ? static_cast<Cell *>(n->data) : insert_new(cols, col);
}

struct ScanState {
    SheetReadObserver *observer;
    Sheet *sheet;
    SheetVisit visit;
    void *user_data;
    const void *col_lo;
    const void *col_hi;
    int direction;
    int row;
};

int visit_cell_node(OrderedTreeNode *node, void *ud) {
    auto *st = static_cast<ScanState *>(ud);
    auto *cell = static_cast<Cell *>(node->data);
    const int col = sheet_key_pos(node->key);
    if (st->observer != nullptr) {
        st->observer->read_cell(st->sheet, cell, st->row, col);
    }
    return st->visit(st->sheet, cell, st->row, col, st->user_data) != 0;
}

int visit_row_node(OrderedTreeNode *node, void *ud) {
    auto *st = static_cast<ScanState *>(ud);
    st->row = sheet_key_pos(node->key);
    return ordered_tree_walk_range(static_cast<OrderedTree *>(node->data), st->col_lo, st->col_hi,
                                   visit_cell_node, st, st->direction);
}

int scan(Sheet *sheet, int r1, int c1, int r2, int c2, SheetVisit visit, void *user_data,
         int direction) {
    ScanState st{read_observer,     sheet,     visit, user_data, sheet_pos_key(c1),
                 sheet_pos_key(c2), direction, 0};
    if (st.observer != nullptr) {
        st.observer->read_area(sheet, r1, c1, r2, c2);
    }
    int r = ordered_tree_walk_range(sheet->rows, sheet_pos_key(r1), sheet_pos_key(r2),
                                    visit_row_node, &st, direction);
    return r != 0 ? SHEET_SCAN_STOPPED : SHEET_SCAN_DONE;
}

// Last row or column of a forward range; a count of 0 reaches the sheet's edge.
int range_end(int first, int count) {
    if (count == 0) {
        return SHEET_MAX_ROW;
    }
    return static_cast<int>(std::min<int64_t>(SHEET_MAX_ROW, int64_t{first} + count - 1));
}

// First row or column of a backward range.
int range_start(int last, int count) {
    return count != 0 && count <= last ? last - count + 1 : 0;
}

} // namespace

Sheet *sheet_new() {
    auto *sheet = static_cast<Sheet *>(std::malloc(sizeof(Sheet)));
    if (sheet == nullptr) {
        return nullptr;
    }
    sheet->rows = ordered_tree_new(ordered_tree_compare_uint, destroy_row_node);
    if (sheet->rows == nullptr) {
        std::free(sheet);
        return nullptr;
    }
    sheet->book = nullptr;
    sheet->book_node = nullptr;
    sheet->prefs = default_sheet_prefs;
    sheet->charts = nullptr;
    return sheet;
}

int sheet_free(Sheet *sheet) {
    if (sheet == nullptr) {
        return 1;
    }
    if (sheet->book != nullptr) {
        sheet_detach(sheet);
    }
    ordered_tree_free(sheet->rows);
    chart_list_free(sheet->charts);
    std::free(sheet);
    return 0;
}

Sheet *sheet_duplicate(const Sheet *sheet) {
    if (sheet == nullptr) {
        return nullptr;
    }
    auto *copy = static_cast<Sheet *>(std::malloc(sizeof(Sheet)));
    if (copy == nullptr) {
        return nullptr;
    }
    copy->rows = ordered_tree_copy(sheet->rows, copy_row_node);
    if (copy->rows == nullptr) {
        std::free(copy);
        return nullptr;
    }
    copy->book = nullptr;
    copy->book_node = nullptr;
    copy->prefs = sheet->prefs;
    copy->charts = chart_list_copy(sheet->charts);
    if (sheet->charts != nullptr && copy->charts == nullptr) {
        ordered_tree_free(copy->rows);
        std::free(copy);
        return nullptr;
    }
    return copy;
}

SheetReadObserver *sheet_observe_reads(SheetReadObserver *observer) {
    SheetReadObserver *before = read_observer;
    read_observer = observer;
    return before;
}

Cell *sheet_get_cell(const Sheet *sheet, int row, int col) {
    if (sheet == nullptr || !in_range(row) || !in_range(col)) {
        return nullptr;
    }
    if (read_observer != nullptr) {
        read_observer->read_area(sheet, row, col, row, col);
        Cell *known = nullptr;
        if (read_observer->find_cell(sheet, row, col, &known)) {
            if (known != nullptr) {
                read_observer->read_cell(sheet, known, row, col);
            }
            return known;
        }
    }
    OrderedTree *cols = sheet_row_tree(sheet, row);
    if (cols == nullptr) {
        return nullptr;
    }
    OrderedTreeNode *n = ordered_tree_find(cols, sheet_pos_key(col));
    if (n == nullptr) {
        return nullptr;
    }
    auto *cell = static_cast<Cell *>(n->data);
    if (read_observer != nullptr) {
        read_observer->read_cell(sheet, cell, row, col);
    }
    return cell;
}

Cell *sheet_make_cell(Sheet *sheet, int row, int col) {
    if (sheet == nullptr || !in_range(row) || !in_range(col)) {
        return nullptr;
    }
    // The caller may change whatever the cell holds.
    recalc_note_cell(sheet, row, col);
    OrderedTreeNode *row_node = find_pos(sheet->rows, row);
    OrderedTree *cols = row_node != nullptr ? static_cast<OrderedTree *>(row_node->data) : nullptr;
    if (cols != nullptr) {
        return make_in_row(cols, col);
    }
    Cell *cell = cell_new();
    if (cell == nullptr) {
        return nullptr;
    }
    cols = ordered_tree_new(ordered_tree_compare_uint, destroy_cell_node);
    if (cols == nullptr) {
        cell_free(cell);
        return nullptr;
    }
    if (ordered_tree_insert(cols, sheet_pos_key(col), cell) != ORDERED_TREE_ADDED) {
        cell_free(cell);
        ordered_tree_free(cols);
        return nullptr;
    }
    if (ordered_tree_insert(sheet->rows, sheet_pos_key(row), cols) != ORDERED_TREE_ADDED) {
        ordered_tree_free(cols); // releases the cell too
        return nullptr;
    }
    return cell;
}

int sheet_delete_cell(Sheet *sheet, int row, int col) {
    if (sheet == nullptr) {
        return -1;
    }
    if (!in_range(row) || !in_range(col)) {
        return 0;
    }
    OrderedTree *cols = sheet_row_tree(sheet, row);
    if (cols == nullptr) {
        return 0;
    }
    recalc_note_cell(sheet, row, col);
    ordered_tree_remove(cols, sheet_pos_key(col));
    if (cols->root != nullptr) {
        return 0;
    }
    ordered_tree_remove(sheet->rows, sheet_pos_key(row));
    return 1;
}

Cell *sheet_set_cell(Sheet *sheet, int row, int col, const char *text) {
    return set_cell(sheet, row, col, text, true);
}

SheetFill sheet_fill_start(Sheet *sheet) {
    recalc_note_sheet(sheet); // cells come in past the notes of single changes
    return SheetFill(sheet);
}

namespace {

// Gives the held row its tree. False when that failed; the held cells are then released.
bool store_held(SheetFill *fill) {
    if (fill->held_row == 0) {
        return true;
    }
    int row = fill->held_row;
    fill->held_row = 0;
    std::vector<void *> &keys = fill->held_cols;
    std::vector<void *> &cells = fill->held_cells;
    OrderedTree *cols = ordered_tree_new(ordered_tree_compare_uint, destroy_cell_node);
    bool built =
        cols != nullptr && ordered_tree_build(cols, keys.data(), cells.data(), keys.size()) == 1;
    bool ok = built && ordered_tree_insert(fill->sheet->rows, sheet_pos_key(row), cols) ==
                           ORDERED_TREE_ADDED;
    if (!ok) {
        if (!built) {
            for (void *cell : cells) {
                cell_free(static_cast<Cell *>(cell));
            }
        }
        ordered_tree_free(cols); // with the cells, when the tree holds them
        cols = nullptr;
        fill->failed = true;
        fill->unordered = true;
    }
    fill->row = row;
    fill->cols = cols;
    fill->last_col = ok ? sheet_key_pos(keys.back()) : 0;
    keys.clear();
    cells.clear();
    return ok;
}

// A held cell at (row, col) after the held ones, given its text; none on failure.
Cell *hold_cell(SheetFill *fill, int row, int col, const char *text, size_t length) {
    Cell *cell = cell_new();
    if (cell == nullptr) {
        return nullptr;
    }
    // The row is not in the sheet, so a failed store leaves the cell to this call.
    if (store_text(fill->sheet, row, col, cell, text, length, true) == nullptr) {
        cell_free(cell);
        return nullptr;
    }
    try {
        fill->held_cols.push_back(sheet_pos_key(col));
        fill->held_cells.push_back(cell);
    } catch (const std::bad_alloc &) {
        if (fill->held_cells.size() < fill->held_cols.size()) {
            fill->held_cols.pop_back();
        }
        cell_free(cell);
        return nullptr;
    }
    fill->held_row = row;
    return cell;
}

} // namespace

SheetFill::~SheetFill() {
    store_held(this);
}

int sheet_fill_finish(SheetFill *fill) {
    if (fill == nullptr) {
        return 1;
    }
    store_held(fill);
    return fill->failed ? 1 : 0;
}

namespace {

// sheet_fill_cell's every case.
__attribute__((noinline)) Cell *fill_cell(SheetFill *fill, int row, int col, const char *text,
                                          size_t length) {
    if (fill == nullptr || fill->sheet == nullptr || text == nullptr || !in_cell_range(row, col)) {
        return nullptr;
    }
    if (row < fill->stored_row || (row == fill->stored_row && col <= fill->stored_col)) {
        fill->unordered = true; // an earlier cell may change after formulas read it
    }
    fill->stored_row = row;
    fill->stored_col = col;
    bool formula = length > 0 && text[0] == '=';
    if (fill->held_row != 0) {
        bool goes_on = row == fill->held_row && col > sheet_key_pos(fill->held_cols.back());
        if (goes_on && !formula) {
            return hold_cell(fill, row, col, text, length);
        }
        // A formula may read the held cells, so they go into the sheet first.
        if (!store_held(fill)) {
            return nullptr;
        }
    }
    Cell *cell = nullptr;
    if (fill->cols != nullptr && fill->row == row) {
        if (col > fill->last_col) {
            // Beyond the row's last cell: certainly new, so no search comes first.
            cell = insert_new(fill->cols, col);
            if (cell != nullptr) {
                fill->last_col = col;
            }
        } else {
            cell = make_in_row(fill->cols, col);
        }
    } else if (!formula && find_pos(fill->sheet->rows, row) == nullptr) {
        return hold_cell(fill, row, col, text, length);
    } else {
        cell = sheet_make_cell(fill->sheet, row, col);
        fill->row = row;
        fill->cols = cell != nullptr ? sheet_row_tree(fill->sheet, row) : nullptr;
        fill->last_col =
            fill->cols != nullptr ? sheet_key_pos(ordered_tree_last(fill->cols)->key) : 0;
    }
    if (cell == nullptr) {
        return nullptr;
    }
    bool ordered = true;
    Cell *stored = store_text(fill->sheet, row, col, cell, text, length, true, &ordered);
    if (stored == nullptr) {
        fill->cols = nullptr; // the failure may have taken the row away
        fill->unordered = true;
    }
    if (!ordered) {
        fill->unordered = true;
    }
    return stored;
}

} // namespace

Cell *sheet_fill_cell(SheetFill *fill, int row, int col, const char *text, size_t length) {
    // The common case of a sheet text, kept apart so that its path stays short: the next
    // cell of the held row (in order, its row not yet in the sheet), and no formula.
    if (fill != nullptr && text != nullptr && row != 0 && row == fill->held_row &&
        row == fill->stored_row && col > fill->stored_col && col <= SHEET_MAX_COL &&
        (length == 0 || text[0] != '=')) {
        fill->stored_col = col;
        return hold_cell(fill, row, col, text, length);
    }
    return fill_cell(fill, row, col, text, length);
}

Cell *sheet_set_cell_text(Sheet *sheet, int row, int col, const char *text) {
    return set_cell(sheet, row, col, text, false);
}

int sheet_set_column_width(Sheet *sheet, int col, int count, int width) {
    if (sheet == nullptr || !in_range(col) || count < 0 ||
        int64_t{col} + count - 1 > SHEET_MAX_COL) {
        return 1;
    }
    for (int64_t c = col; c < int64_t{col} + count; c++) {
        Cell *cell = sheet_make_cell(sheet, 0, static_cast<int>(c));
        if (cell == nullptr) {
            return -1;
        }
        if (cell_prefs_change(cell, [width](CellPrefs &p) { p.width = width; }) != 0) {
            return -1;
        }
    }
    return 0;
}

const SheetRow *sheet_row(const Sheet *sheet, int row) {
    // A row's cell tree stands for the row; SheetRow is never defined.
    return reinterpret_cast<const SheetRow *>(sheet_row_tree(sheet, row));
}

namespace {

const OrderedTree *cells_of(const SheetRow *row) {
    return reinterpret_cast<const OrderedTree *>(row);
}

Cell *node_cell_at(const OrderedTreeNode *node, int *cell_col) {
    if (node == nullptr) {
        return nullptr;
    }
    if (cell_col != nullptr) {
        *cell_col = sheet_key_pos(node->key);
    }
    return static_cast<Cell *>(node->data);
}

int node_row(const OrderedTreeNode *node) {
    return node != nullptr ? sheet_key_pos(node->key) : -1;
}

} // namespace

Cell *sheet_row_cell_from(const SheetRow *row, int col, int *cell_col) {
    const OrderedTree *cells = cells_of(row);
    if (cells == nullptr) {
        return nullptr;
    }
    const OrderedTreeNode *node = ordered_tree_find(cells, sheet_pos_key(col));
    return node_cell_at(node != nullptr ? node : ordered_tree_next(cells, sheet_pos_key(col)),
                        cell_col);
}

Cell *sheet_row_cell_before(const SheetRow *row, int col, int *cell_col) {
    const OrderedTree *cells = cells_of(row);
    return cells != nullptr ? node_cell_at(ordered_tree_prev(cells, sheet_pos_key(col)), cell_col)
                            : nullptr;
}

int sheet_used_row_from(const Sheet *sheet, int row) {
    if (sheet == nullptr || sheet->rows == nullptr) {
        return -1;
    }
    const OrderedTreeNode *node = ordered_tree_find(sheet->rows, sheet_pos_key(row));
    return node_row(node != nullptr ? node : ordered_tree_next(sheet->rows, sheet_pos_key(row)));
}

int sheet_used_row_before(const Sheet *sheet, int row) {
    if (sheet == nullptr || sheet->rows == nullptr) {
        return -1;
    }
    return node_row(ordered_tree_prev(sheet->rows, sheet_pos_key(row)));
}

int sheet_step_to_used(const Sheet *sheet, int row, int col, int direction) {
    int found = -1;
    switch (direction) {
    case SHEET_STEP_UP:
        found = sheet_used_row_before(sheet, row);
        return found >= 1 ? found : 1;
    case SHEET_STEP_DOWN:
        found = row < SHEET_MAX_ROW ? sheet_used_row_from(sheet, row + 1) : -1;
        return found >= 1 ? found : SHEET_MAX_ROW;
    case SHEET_STEP_LEFT:
        return sheet_row_cell_before(sheet_row(sheet, row), col, &found) != nullptr && found >= 1
                   ? found
                   : 1;
    default:
        return col < SHEET_MAX_COL &&
                       sheet_row_cell_from(sheet_row(sheet, row), col + 1, &found) != nullptr
                   ? found
                   : SHEET_MAX_COL;
    }
}

int sheet_extent(const Sheet *sheet, int *last_row, int *last_col) {
    if (sheet == nullptr) {
        return 1;
    }
    OrderedTreeNode *last = ordered_tree_last(sheet->rows);
    int col = 0;
    ordered_tree_walk(
        sheet->rows,
        [](OrderedTreeNode *node, void *ud) {
            OrderedTreeNode *c = ordered_tree_last(static_cast<OrderedTree *>(node->data));
            if (c != nullptr) {
                int *best = static_cast<int *>(ud);
                *best = std::max(*best, sheet_key_pos(c->key));
            }
            return 0;
        },
        &col, ORDERED_TREE_ASCENDING);
    if (last_row != nullptr) {
        *last_row = last != nullptr ? sheet_key_pos(last->key) : 0;
    }
    if (last_col != nullptr) {
        *last_col = col;
    }
    return 0;
}

namespace {

int stop_at_prefs(Sheet *, Cell *cell, int, int, void *) {
    return cell_has_default_prefs(cell) ? 0 : 1;
}

} // namespace

int sheet_has_prefs(const Sheet *sheet) {
    if (sheet == nullptr) {
        return 0;
    }
    if (sheet->prefs.locked) {
        return 1;
    }
    // The walk only reads; it takes a non-const sheet because visitors may change cells.
    return sheet_scan(const_cast<Sheet *>(sheet), 0, 0, 0, 0, stop_at_prefs, nullptr) ==
                   SHEET_SCAN_STOPPED
               ? 1
               : 0;
}

int sheet_scan(Sheet *sheet, int row, int col, int row_count, int col_count, SheetVisit visit,
               void *user_data) {
    if (sheet == nullptr || visit == nullptr || !in_range(row) || !in_range(col) || row_count < 0 ||
        col_count < 0) {
        return SHEET_SCAN_FAILED;
    }
    return scan(sheet, row, col, range_end(row, row_count), range_end(col, col_count), visit,
                user_data, ORDERED_TREE_ASCENDING);
}

int sheet_scan_back(Sheet *sheet, int last_row, int last_col, int row_count, int col_count,
                    SheetVisit visit, void *user_data) {
    if (sheet == nullptr || visit == nullptr || !in_range(last_row) || !in_range(last_col) ||
        row_count < 0 || col_count < 0) {
        return SHEET_SCAN_FAILED;
    }
    return scan(sheet, range_start(last_row, row_count), range_start(last_col, col_count), last_row,
                last_col, visit, user_data, ORDERED_TREE_DESCENDING);
}

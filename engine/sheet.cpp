// Sheets: the storage of rows and cells (see sheet_storage.h), set-from-text
// classification and the rectangle walks.
#include "engine/sheet.h"

#include "engine/book.h"
#include "engine/chart.h"
#include "engine/formula.h"
#include "engine/recalc.h"
#include "engine/sheet_fill.h"
#include "engine/sheet_storage.h"
#include "kit/typed_text.h"

#include <algorithm>
#include <cassert>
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

// Releases the row's cells and its map, leaving it empty.
void release_row(PosMap *cells) {
    const uint32_t chunks = pos_chunk_count(*cells);
    for (uint32_t c = 0; c < chunks; c++) {
        PosChunk *chunk = pos_chunk(*cells, c);
        void **values = pos_chunk_values(chunk);
        for (uint32_t i = 0; i < chunk->count; i++) {
            cell_free(static_cast<Cell *>(values[i]));
        }
    }
    pos_clear(cells);
}

// Releases every cell and all storage of the rows map, leaving it empty. Cells go chunk
// by chunk in key order, the order they were made in for a loaded sheet.
void release_rows(PosMap *rows) {
    const uint32_t chunks = pos_chunk_count(*rows);
    for (uint32_t c = 0; c < chunks; c++) {
        PosChunk *chunk = pos_chunk(*rows, c);
        void **values = pos_chunk_values(chunk);
        for (uint32_t i = 0; i < chunk->count; i++) {
            PosMap cells = sheet_cells_of(values[i]);
            release_row(&cells);
        }
    }
    pos_clear(rows);
}

// The entries of a map as parallel arrays, for building another.
struct Entries {
    std::vector<int32_t> keys;
    std::vector<void *> values;
};

void entries_of(PosMap map, Entries *out) {
    out->keys.clear();
    out->values.clear();
    for (PosAt at{0, 0}; pos_valid(map, at); at = pos_next(map, at)) {
        out->keys.push_back(pos_key_at(map, at));
        out->values.push_back(pos_value_at(map, at));
    }
}

// A copy of the row's cells into the empty *copy; false (nothing left behind) on failure.
// May throw std::bad_alloc before any cell is copied.
bool copy_row(PosMap cells, Entries *scratch, PosMap *copy) {
    entries_of(cells, scratch);
    size_t copied = 0;
    for (; copied < scratch->values.size(); copied++) {
        Cell *dup = cell_copy(static_cast<const Cell *>(scratch->values[copied]));
        if (dup == nullptr) {
            break;
        }
        scratch->values[copied] = dup;
    }
    if (copied == scratch->values.size() &&
        pos_build(copy, scratch->keys.data(), scratch->values.data(), copied)) {
        return true;
    }
    for (size_t i = 0; i < copied; i++) {
        cell_free(static_cast<Cell *>(scratch->values[i]));
    }
    return false;
}

// A deep copy of the rows map into the empty *copy; false (nothing left behind) on
// failure.
bool copy_rows(PosMap rows, PosMap *copy) {
    Entries row_entries;
    Entries cell_entries;
    size_t done = 0;
    try {
        entries_of(rows, &row_entries);
        for (; done < row_entries.values.size(); done++) {
            PosMap cells;
            if (!copy_row(sheet_cells_of(row_entries.values[done]), &cell_entries, &cells)) {
                break;
            }
            row_entries.values[done] = sheet_row_value(cells);
        }
        if (done == row_entries.values.size() &&
            pos_build(copy, row_entries.keys.data(), row_entries.values.data(), done)) {
            return true;
        }
    } catch (const std::bad_alloc &) {
    }
    for (size_t i = 0; i < done; i++) {
        PosMap cells = sheet_cells_of(row_entries.values[i]);
        release_row(&cells);
    }
    return false;
}

// Type and value of the length bytes of typed text that starts with neither an apostrophe
// nor "=", and for a number what typed_text_kind tells of its writing.
int classify(const char *text, size_t length, double *value, int *shortest) {
    switch (typed_text_kind(text, length, value, shortest)) {
    case TYPED_NUMBER:
        return CELL_TYPE_NUMBER;
    case TYPED_DATETIME:
        return CELL_TYPE_DATETIME;
    default:
        return CELL_TYPE_TEXT;
    }
}

// Gives cell, just found or made at (row, col), the non-none text, as typed or as text.
// On failure a cell made for the call is taken back again.
// A formula evaluation that read anything not known to come before it clears *ordered when
// given.
// The text is the length bytes at text; no zero byte need follow them.
Cell *store_text(Sheet *sheet, int row, int col, Cell *cell, const char *text, size_t length,
                 bool as_typed, bool *ordered = nullptr) {
    bool apostrophe = as_typed && length > 0 && text[0] == '\'';
    bool formula = as_typed && length > 0 && text[0] == '=';
    const char *stored = apostrophe ? text + 1 : text;
    double value = 0;
    int shortest = -2;
    const int type = as_typed && !apostrophe && !formula ? classify(text, length, &value, &shortest)
                                                         : CELL_TYPE_TEXT;
    if ((type == CELL_TYPE_NUMBER
             ? cell_text_set_number(cell, text, length, value, shortest)
             : cell_text_set(cell, stored, apostrophe ? length - 1 : length)) != 0) {
        // Only a cell made by this call is taken back; an existing one keeps its content.
        if (!cell_has_text(cell) && cell_has_default_prefs(cell)) {
            sheet_delete_cell(sheet, row, col);
        }
        return nullptr;
    }
    if (formula) {
        // The value stays until the evaluation replaces it: a formula that reads its own
        // cell sees what the cell held before.
        cell->type = CELL_TYPE_FORMULA;
        int formula_ordered = 0;
        formula_evaluate_ordered(sheet, row, col, cell->stored_text, cell,
                                 ordered != nullptr ? &formula_ordered : nullptr);
        if (ordered != nullptr && formula_ordered == 0) {
            *ordered = false;
        }
        return cell;
    }
    cell->value = value;
    cell->type = type;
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

// A new cell at col, known to be absent from the existing row whose rows-map value is
// *row_slot (updated); none on failure.
Cell *insert_new(void **row_slot, int col) {
    Cell *cell = cell_new();
    if (cell == nullptr) {
        return nullptr;
    }
    PosMap cells = sheet_cells_of(*row_slot);
    if (pos_insert(&cells, col, cell) == nullptr) {
        cell_free(cell);
        return nullptr;
    }
    *row_slot = sheet_row_value(cells);
    return cell;
}

// The cell at col of an existing row, made when absent.
Cell *make_in_row(void **row_slot, int col) {
    Cell *cell = sheet_cell_in(sheet_cells_of(*row_slot), col);
    return cell != nullptr ? cell : insert_new(row_slot, col);
}

// Visits the cells of columns c1 ... c2 of one row, ascending or descending. 1 when visit
// stopped the walk.
int scan_row(Sheet *sheet, SheetReadObserver *observer, int row, PosMap cells, int c1, int c2,
             SheetVisit visit, void *user_data, bool descending) {
    PosAt at = pos_lower_bound(cells, descending ? int64_t{c2} + 1 : c1);
    while (true) {
        if (descending ? !pos_prev(cells, &at) : !pos_valid(cells, at)) {
            return 0;
        }
        const int col = pos_key_at(cells, at);
        if (descending ? col < c1 : col > c2) {
            return 0;
        }
        auto *cell = static_cast<Cell *>(pos_value_at(cells, at));
        if (observer != nullptr) {
            observer->read_cell(sheet, cell, row, col);
        }
        if (visit(sheet, cell, row, col, user_data) != 0) {
            return 1;
        }
        if (!descending) {
            at = pos_next(cells, at);
        }
    }
}

int scan(Sheet *sheet, int r1, int c1, int r2, int c2, SheetVisit visit, void *user_data,
         bool descending) {
    SheetReadObserver *observer = read_observer;
    if (observer != nullptr) {
        observer->read_area(sheet, r1, c1, r2, c2);
    }
    PosMap rows = sheet->storage->rows;
    PosAt at = pos_lower_bound(rows, descending ? int64_t{r2} + 1 : r1);
    while (true) {
        if (descending ? !pos_prev(rows, &at) : !pos_valid(rows, at)) {
            return SHEET_SCAN_DONE;
        }
        const int row = pos_key_at(rows, at);
        if (descending ? row < r1 : row > r2) {
            return SHEET_SCAN_DONE;
        }
        // The visit may change cells, not the maps, so the rows map stays as it is.
        if (scan_row(sheet, observer, row, sheet_cells_of(pos_value_at(rows, at)), c1, c2, visit,
                     user_data, descending) != 0) {
            return SHEET_SCAN_STOPPED;
        }
        if (!descending) {
            at = pos_next(rows, at);
        }
    }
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
    auto *storage = static_cast<SheetStorage *>(std::malloc(sizeof(SheetStorage)));
    if (sheet == nullptr || storage == nullptr) {
        std::free(sheet);
        std::free(storage);
        return nullptr;
    }
    sheet->storage = new (storage) SheetStorage();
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
    release_rows(&sheet->storage->rows);
    std::free(sheet->storage);
    chart_list_free(sheet->charts);
    std::free(sheet);
    return 0;
}

Sheet *sheet_duplicate(const Sheet *sheet) {
    if (sheet == nullptr) {
        return nullptr;
    }
    Sheet *copy = sheet_new();
    if (copy == nullptr) {
        return nullptr;
    }
    copy->prefs = sheet->prefs;
    copy->charts = chart_list_copy(sheet->charts);
    if ((sheet->charts != nullptr && copy->charts == nullptr) ||
        !copy_rows(sheet->storage->rows, &copy->storage->rows)) {
        sheet_free(copy);
        return nullptr;
    }
    sheet_storage_check(copy);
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
    Cell *cell = sheet_cell_in(sheet_row_cells(sheet, row), col);
    if (cell == nullptr) {
        return nullptr;
    }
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
    void **row_slot = pos_find(sheet->storage->rows, row);
    if (row_slot != nullptr) {
        return make_in_row(row_slot, col);
    }
    Cell *cell = cell_new();
    if (cell == nullptr) {
        return nullptr;
    }
    if (!sheet_storage_add(sheet, row, col, cell)) {
        cell_free(cell);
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
    PosMap &rows = sheet->storage->rows;
    PosAt row_at = pos_lower_bound(rows, row);
    if (!pos_valid(rows, row_at) || pos_key_at(rows, row_at) != row) {
        return 0;
    }
    recalc_note_cell(sheet, row, col);
    void *&row_value = pos_value_at(rows, row_at);
    PosMap cells = sheet_cells_of(row_value);
    PosAt at = pos_lower_bound(cells, col);
    if (!pos_valid(cells, at) || pos_key_at(cells, at) != col) {
        return 0;
    }
    cell_free(static_cast<Cell *>(pos_value_at(cells, at)));
    pos_erase(&cells, at);
    if (!pos_empty(cells)) {
        row_value = sheet_row_value(cells);
        return 0;
    }
    pos_erase(&rows, row_at); // no row stays without cells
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

// Gives the held row its map. False when that failed; the held cells are then released.
bool store_held(SheetFill *fill) {
    if (fill->held_row == 0) {
        return true;
    }
    int row = fill->held_row;
    fill->held_row = 0;
    std::vector<int32_t> &keys = fill->held_cols;
    std::vector<void *> &cells = fill->held_cells;
    PosMap row_cells;
    assert(!keys.empty()); // a row is held from its first cell on
    bool built = pos_build(&row_cells, keys.data(), cells.data(), keys.size());
    bool ok = built &&
              pos_insert(&fill->sheet->storage->rows, row, sheet_row_value(row_cells)) != nullptr;
    if (!ok) {
        for (void *cell : cells) {
            cell_free(static_cast<Cell *>(cell));
        }
        pos_clear(&row_cells);
        fill->failed = true;
        fill->unordered = true;
    }
    fill->row = row;
    fill->row_stored = ok;
    fill->last_col = ok ? keys.back() : 0;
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
        fill->held_cols.push_back(col);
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
        bool goes_on = row == fill->held_row && col > fill->held_cols.back();
        if (goes_on && !formula) {
            return hold_cell(fill, row, col, text, length);
        }
        // A formula may read the held cells, so they go into the sheet first.
        if (!store_held(fill)) {
            return nullptr;
        }
    }
    Cell *cell = nullptr;
    PosMap &rows = fill->sheet->storage->rows;
    void **row_slot = fill->row_stored && fill->row == row ? pos_find(rows, row) : nullptr;
    if (row_slot != nullptr) {
        if (col > fill->last_col) {
            // Beyond the row's last cell: certainly new, so no search comes first.
            cell = insert_new(row_slot, col);
            if (cell != nullptr) {
                fill->last_col = col;
            }
        } else {
            cell = make_in_row(row_slot, col);
        }
    } else if (!formula && pos_find(rows, row) == nullptr) {
        return hold_cell(fill, row, col, text, length);
    } else {
        cell = sheet_make_cell(fill->sheet, row, col);
        fill->row = row;
        fill->row_stored = cell != nullptr;
        fill->last_col =
            cell != nullptr ? static_cast<int>(pos_last_key(sheet_row_cells(fill->sheet, row))) : 0;
    }
    if (cell == nullptr) {
        return nullptr;
    }
    bool ordered = true;
    Cell *stored = store_text(fill->sheet, row, col, cell, text, length, true, &ordered);
    if (stored == nullptr) {
        fill->row_stored = false; // the failure may have taken the row away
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
    // A row's map stands for the row; SheetRow is never defined.
    return reinterpret_cast<const SheetRow *>(sheet_row_cells(sheet, row).bits);
}

namespace {

PosMap cells_of(const SheetRow *row) {
    return PosMap{reinterpret_cast<uintptr_t>(row)};
}

} // namespace

Cell *sheet_row_cell_from(const SheetRow *row, int col, int *cell_col) {
    PosMap cells = cells_of(row);
    PosAt at = pos_lower_bound(cells, col);
    if (!pos_valid(cells, at)) {
        return nullptr;
    }
    if (cell_col != nullptr) {
        *cell_col = pos_key_at(cells, at);
    }
    return static_cast<Cell *>(pos_value_at(cells, at));
}

Cell *sheet_row_cell_before(const SheetRow *row, int col, int *cell_col) {
    PosMap cells = cells_of(row);
    PosAt at = pos_lower_bound(cells, col);
    if (!pos_prev(cells, &at)) {
        return nullptr;
    }
    if (cell_col != nullptr) {
        *cell_col = pos_key_at(cells, at);
    }
    return static_cast<Cell *>(pos_value_at(cells, at));
}

int sheet_used_row_from(const Sheet *sheet, int row) {
    if (sheet == nullptr) {
        return -1;
    }
    PosMap rows = sheet->storage->rows;
    PosAt at = pos_lower_bound(rows, row);
    return pos_valid(rows, at) ? pos_key_at(rows, at) : -1;
}

int sheet_used_row_before(const Sheet *sheet, int row) {
    if (sheet == nullptr) {
        return -1;
    }
    PosMap rows = sheet->storage->rows;
    PosAt at = pos_lower_bound(rows, row);
    return pos_prev(rows, &at) ? pos_key_at(rows, at) : -1;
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
    PosMap rows = sheet->storage->rows;
    int64_t col = 0;
    for (PosAt at{0, 0}; pos_valid(rows, at); at = pos_next(rows, at)) {
        col = std::max(col, pos_last_key(sheet_cells_of(pos_value_at(rows, at))));
    }
    if (last_row != nullptr) {
        *last_row = static_cast<int>(std::max<int64_t>(pos_last_key(rows), 0));
    }
    if (last_col != nullptr) {
        *last_col = static_cast<int>(col);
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
                user_data, false);
}

int sheet_scan_back(Sheet *sheet, int last_row, int last_col, int row_count, int col_count,
                    SheetVisit visit, void *user_data) {
    if (sheet == nullptr || visit == nullptr || !in_range(last_row) || !in_range(last_col) ||
        row_count < 0 || col_count < 0) {
        return SHEET_SCAN_FAILED;
    }
    return scan(sheet, range_start(last_row, row_count), range_start(last_col, col_count), last_row,
                last_col, visit, user_data, true);
}

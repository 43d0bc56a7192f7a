// Region copy, clear and tiled paste over the sheet's row and cell maps, and
// row/column insertion and deletion by shifting map keys in place.
#include "engine/range_ops.h"

#include "engine/chart.h"
#include "engine/recalc.h"
#include "engine/sheet_storage.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>
#include <utility>
#include <vector>

namespace {

bool start_ok(int n) {
    return n >= 0 && n <= SHEET_MAX_ROW;
}

// Last position of a run; a count of 0 reaches the sheet's edge.
int64_t run_end(int first, int count) {
    if (count == 0) {
        return SHEET_MAX_ROW;
    }
    return std::min<int64_t>(SHEET_MAX_ROW, int64_t{first} + count - 1);
}

// Cell lookup that, unlike sheet_get_cell, also reaches row and column RANGE_MAX_COUNT,
// where region copies starting at row or column 0 keep their last row or column.
const Cell *find_cell(const Sheet *sheet, int64_t row, int64_t col) {
    return sheet_cell_in(sheet_row_cells(sheet, row), col);
}

bool has_content(const Cell *cell) {
    return cell_has_text(cell) != 0;
}
bool has_prefs(const Cell *cell) {
    return cell_has_default_prefs(cell) == 0;
}

int normal_mode(int mode) {
    return mode == RANGE_MODE_CONTENT || mode == RANGE_MODE_PREFS ? mode : RANGE_MODE_ALL;
}

struct CopyState {
    Sheet *copy;
    int64_t row0, col0; // region start
    bool failed;
};

// Cells arrive in row-major order, so each goes after the copy's last: no search.
int copy_visit(Sheet *, Cell *cell, int row, int col, void *ud) {
    auto *st = static_cast<CopyState *>(ud);
    Cell *dup = cell_copy(cell);
    if (dup == nullptr ||
        !sheet_storage_add(st->copy, row - st->row0 + 1, col - st->col0 + 1, dup)) {
        cell_free(dup);
        st->failed = true;
        return 1;
    }
    return 0;
}

struct ClearState {
    int mode;
    std::vector<std::pair<int, int>> *removals;
};

int clear_visit(Sheet *sheet, Cell *cell, int row, int col, void *ud) {
    auto *st = static_cast<ClearState *>(ud);
    recalc_note_cell(sheet, row, col);
    bool remove = true;
    if (st->mode == RANGE_MODE_CONTENT && has_prefs(cell)) {
        cell_text_release(cell);
        cell->type = CELL_TYPE_NONE;
        cell->value = 0;
        remove = false;
    } else if (st->mode == RANGE_MODE_PREFS && has_content(cell)) {
        cell_prefs_set(cell, nullptr); // the default has no strings, so this cannot fail
        remove = false;
    }
    if (remove) {
        st->removals->emplace_back(row, col);
    }
    return 0;
}

// Gives dst the source's text, type and value. False when the text copy failed.
bool take_content(Cell *dst, const Cell *src) {
    return cell_content_copy(dst, src) == 0;
}

// Whether writing src in this mode can make a cell where none exists.
bool produces(const Cell *src, int mode) {
    switch (mode) {
    case RANGE_MODE_CONTENT:
        return has_content(src);
    case RANGE_MODE_PREFS:
        return has_prefs(src);
    default:
        return has_content(src) || has_prefs(src);
    }
}

struct TileCell {
    int64_t i, j; // tile position, from 1
    const Cell *cell;
};

// The source's cells of rows and columns 1 ... tile_rows/tile_cols, in row-major order.
void collect_tile(const Sheet *source, int64_t tile_rows, int64_t tile_cols,
                  std::vector<TileCell> *tile) {
    PosMap rows = source->storage->rows;
    for (PosAt r = pos_lower_bound(rows, 1); pos_valid(rows, r) && pos_key_at(rows, r) <= tile_rows;
         r = pos_next(rows, r)) {
        PosMap cells = sheet_cells_of(pos_value_at(rows, r));
        for (PosAt c = pos_lower_bound(cells, 1);
             pos_valid(cells, c) && pos_key_at(cells, c) <= tile_cols; c = pos_next(cells, c)) {
            tile->push_back({pos_key_at(rows, r), pos_key_at(cells, c),
                             static_cast<const Cell *>(pos_value_at(cells, c))});
        }
    }
}

struct PasteState {
    const Sheet *source;
    int64_t row0, col0, tile_rows, tile_cols;
    int mode;
    std::vector<std::pair<int, int>> *removals;
    bool failed;
};

// A destination cell that a non-producing source cell lands on: it takes what the
// mode copies, or goes when it would carry nothing afterwards.
int paste_existing_visit(Sheet *, Cell *cell, int row, int col, void *ud) {
    auto *st = static_cast<PasteState *>(ud);
    int64_t i = (row - st->row0) % st->tile_rows + 1;
    int64_t j = (col - st->col0) % st->tile_cols + 1;
    const Cell *src = find_cell(st->source, i, j);
    if (src == nullptr || produces(src, st->mode)) {
        return 0;
    }
    bool keep = false;
    if (st->mode == RANGE_MODE_CONTENT && has_prefs(cell)) {
        keep = true;
        if (!take_content(cell, src)) {
            st->failed = true;
            return 1;
        }
    } else if (st->mode == RANGE_MODE_PREFS && has_content(cell)) {
        keep = true;
        if (cell_prefs_share(cell, src) != 0) {
            st->failed = true;
            return 1;
        }
    }
    if (!keep) {
        st->removals->emplace_back(row, col);
    }
    return 0;
}

bool write_cell(Sheet *dest, int row, int col, const Cell *src, int mode) {
    Cell *cell = sheet_make_cell(dest, row, col);
    if (cell == nullptr) {
        return false;
    }
    if (mode != RANGE_MODE_PREFS && !take_content(cell, src)) {
        return false;
    }
    if (mode != RANGE_MODE_CONTENT && cell_prefs_share(cell, src) != 0) {
        return false;
    }
    return true;
}

int paste_tiles(Sheet *dest, const Sheet *source, int row, int col, int64_t row_end,
                int64_t col_end, int64_t tile_rows, int64_t tile_cols, int mode) {
    std::vector<TileCell> tile;
    collect_tile(source, tile_rows, tile_cols, &tile);

    bool any_passive = false;
    for (const TileCell &t : tile) {
        any_passive = any_passive || !produces(t.cell, mode);
    }
    if (any_passive) {
        std::vector<std::pair<int, int>> removals;
        PasteState st{source, row, col, tile_rows, tile_cols, mode, &removals, false};
        sheet_scan(dest, row, col, static_cast<int>(row_end - row + 1),
                   static_cast<int>(col_end - col + 1), paste_existing_visit, &st);
        for (const auto &rc : removals) {
            sheet_delete_cell(dest, rc.first, rc.second);
        }
        if (st.failed) {
            return 2;
        }
    }
    for (const TileCell &t : tile) {
        if (!produces(t.cell, mode)) {
            continue;
        }
        for (int64_t r = row + t.i - 1; r <= row_end; r += tile_rows) {
            for (int64_t c = col + t.j - 1; c <= col_end; c += tile_cols) {
                if (!write_cell(dest, static_cast<int>(r), static_cast<int>(c), t.cell, mode)) {
                    return 2;
                }
            }
        }
    }
    return 0;
}

bool count_ok(int count) {
    return count >= 1 && count <= SHEET_MAX_ROW;
}

// Count cut so that a block from first ends by the sheet's edge.
int clip_count(int first, int count) {
    return static_cast<int>(std::min<int64_t>(count, int64_t{SHEET_MAX_ROW} - first + 1));
}

// Shifts the column keys at or after from in every row, row 0 included. Shifting keeps
// a map's allocations, so the rows map's values stay as they are.
void shift_columns(Sheet *sheet, int64_t from, int64_t delta) {
    PosMap rows = sheet->storage->rows;
    for (PosAt at{0, 0}; pos_valid(rows, at); at = pos_next(rows, at)) {
        pos_shift_from(sheet_cells_of(pos_value_at(rows, at)), from, delta);
    }
}

} // namespace

Sheet *range_copy(Sheet *sheet, int row, int col, int rows, int cols) {
    if (sheet == nullptr || !start_ok(row) || !start_ok(col) || rows < 0 || cols < 0) {
        return nullptr;
    }
    Sheet *copy = sheet_new();
    if (copy == nullptr) {
        return nullptr;
    }
    CopyState st{copy, row, col, false};
    sheet_scan(sheet, row, col, rows, cols, copy_visit, &st);
    if (st.failed) {
        sheet_free(copy);
        return nullptr;
    }
    return copy;
}

int range_clear(Sheet *sheet, int row, int col, int rows, int cols, int mode) {
    if (sheet == nullptr || !start_ok(row) || !start_ok(col) || rows < 0 || cols < 0) {
        return 1;
    }
    try {
        std::vector<std::pair<int, int>> removals;
        ClearState st{normal_mode(mode), &removals};
        if (sheet_scan(sheet, row, col, rows, cols, clear_visit, &st) != SHEET_SCAN_DONE) {
            return 1;
        }
        for (const auto &rc : removals) {
            sheet_delete_cell(sheet, rc.first, rc.second);
        }
    } catch (const std::bad_alloc &) {
        return 2;
    }
    return 0;
}

int range_paste(Sheet *destination, Sheet *source, int row, int col, int rows, int cols,
                int source_rows, int source_cols, int flags) {
    if (destination == nullptr || source == nullptr || !start_ok(row) || !start_ok(col) ||
        rows < 0 || cols < 0 || source_rows < 0 || source_cols < 0) {
        return 1;
    }
    // Cells are written in bulk, past the storage's notes of single changes.
    recalc_note_sheet(destination);
    if (rows == 0 || cols == 0 || source_rows == 0 || source_cols == 0) {
        int last_row = 0;
        int last_col = 0;
        sheet_extent(source, &last_row, &last_col);
        last_row = std::max(last_row, 1);
        last_col = std::max(last_col, 1);
        rows = rows == 0 ? last_row : rows;
        source_rows = source_rows == 0 ? last_row : source_rows;
        cols = cols == 0 ? last_col : cols;
        source_cols = source_cols == 0 ? last_col : source_cols;
    }
    // Pasting a sheet into itself reads from a snapshot, since the clear and the
    // writes would otherwise change the source under the walk.
    SheetPtr snapshot;
    if (source == destination) {
        snapshot.reset(sheet_duplicate(source));
        if (snapshot == nullptr) {
            return 2;
        }
        source = snapshot.get();
    }
    int mode = normal_mode(flags & ~RANGE_PASTE_MERGE);
    if ((flags & RANGE_PASTE_MERGE) == 0) {
        int r = range_clear(destination, row, col, rows, cols, mode);
        if (r != 0) {
            return r;
        }
    }
    if (pos_empty(source->storage->rows)) {
        return 0;
    }
    try {
        return paste_tiles(destination, source, row, col, run_end(row, rows), run_end(col, cols),
                           std::min(rows, source_rows), std::min(cols, source_cols), mode);
    } catch (const std::bad_alloc &) {
        return 2;
    }
}

int sheet_insert_rows(Sheet *sheet, int row, int count) {
    if (sheet == nullptr || !count_ok(row) || !count_ok(count)) {
        return 1;
    }
    recalc_note_sheet(sheet); // cells move
    int n = clip_count(row, count);
    int r = range_clear(sheet, SHEET_MAX_ROW - n + 1, 0, n, 0, RANGE_MODE_ALL);
    if (r != 0) {
        return r;
    }
    pos_shift_from(sheet->storage->rows, row, n);
    chart_list_shift_rows(sheet->charts, row, n);
    return 0;
}

int sheet_delete_rows(Sheet *sheet, int row, int count) {
    if (sheet == nullptr || !count_ok(row) || !count_ok(count)) {
        return 1;
    }
    recalc_note_sheet(sheet); // cells move
    int n = clip_count(row, count);
    int r = range_clear(sheet, row, 0, n, 0, RANGE_MODE_ALL);
    if (r != 0) {
        return r;
    }
    pos_shift_from(sheet->storage->rows, int64_t{row} + n, -n);
    chart_list_shift_rows(sheet->charts, row, -n);
    return 0;
}

int sheet_insert_columns(Sheet *sheet, int col, int count) {
    if (sheet == nullptr || !count_ok(col) || !count_ok(count)) {
        return 1;
    }
    recalc_note_sheet(sheet); // cells move
    int n = clip_count(col, count);
    int r = range_clear(sheet, 0, SHEET_MAX_COL - n + 1, 0, n, RANGE_MODE_ALL);
    if (r != 0) {
        return r;
    }
    shift_columns(sheet, col, n);
    chart_list_shift_columns(sheet->charts, col, n);
    return 0;
}

int sheet_delete_columns(Sheet *sheet, int col, int count) {
    if (sheet == nullptr || !count_ok(col) || !count_ok(count)) {
        return 1;
    }
    recalc_note_sheet(sheet); // cells move
    int n = clip_count(col, count);
    int r = range_clear(sheet, 0, col, 0, n, RANGE_MODE_ALL);
    if (r != 0) {
        return r;
    }
    shift_columns(sheet, int64_t{col} + n, -n);
    chart_list_shift_columns(sheet->charts, col, -n);
    return 0;
}

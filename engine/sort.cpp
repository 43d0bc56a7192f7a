// Row and column sorts that relabel map entries: the sorted order is computed on a
// compact array of key records, then the existing entries receive new numbers and values.
#include "engine/sort.h"

#include "engine/recalc.h"
#include "engine/sheet_storage.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#include <new>
#include <strings.h>
#include <vector>

namespace {

enum {
    CLASS_NUMBER = -100,
    CLASS_TEXT = -10,
    CLASS_FAILED = 0,
    CLASS_EMPTY = 1, // missing cell or no text: last in both directions
};

int sort_class(const Cell *cell) {
    if (!cell_has_text(cell)) {
        return CLASS_EMPTY;
    }
    switch (cell->type) {
    case CELL_TYPE_NUMBER:
    case CELL_TYPE_FORMULA:
    case CELL_TYPE_FORMULA_LIVE:
    case CELL_TYPE_DATETIME:
        return CLASS_NUMBER;
    case CELL_TYPE_FORMULA_ERROR:
        return CLASS_FAILED;
    default:
        return CLASS_TEXT;
    }
}

// Not-a-number counts as larger than every number, so the order stays total.
int compare_numbers(double a, double b) {
    bool na = std::isnan(a);
    bool nb = std::isnan(b);
    if (na || nb) {
        return na == nb ? 0 : (na ? 1 : -1);
    }
    return a < b ? -1 : (a > b ? 1 : 0);
}

int sign(int n) {
    return n < 0 ? -1 : (n > 0 ? 1 : 0);
}

// Key records of one class, number or text, compared like cell_sort_compare.
int compare_parts(int ca, double na, const char *ta, int cb, double nb, const char *tb, int flags) {
    if (ca == CLASS_EMPTY || cb == CLASS_EMPTY) {
        return ca == cb ? 0 : (ca == CLASS_EMPTY ? 1 : -1);
    }
    int d = (flags & SORT_DESCENDING) != 0 ? -1 : 1;
    if (ca != cb) {
        return ca < cb ? -d : d;
    }
    if (ca == CLASS_NUMBER) {
        return compare_numbers(na, nb) * d;
    }
    if (ca == CLASS_TEXT) {
        int c = (flags & SORT_CASE_SENSITIVE) != 0 ? std::strcmp(ta, tb) : strcasecmp(ta, tb);
        return sign(c) * d;
    }
    return 0;
}

// Rank of a key cell's class in the sort's direction (lower first); cells without
// text are last either way.
uint32_t class_group(int cls, bool descending) {
    switch (cls) {
    case CLASS_EMPTY:
        return 3;
    case CLASS_TEXT:
        return 1;
    case CLASS_NUMBER:
        return descending ? 2 : 0;
    default:
        return descending ? 0 : 2;
    }
}

// An unsigned integer that orders like the number (ascending) or against it
// (descending); -0 equals 0 and not-a-number is above every number.
uint64_t number_rank(double v, bool descending) {
    uint64_t bits = 0x7ff8000000000000ULL;
    if (!std::isnan(v)) {
        v = v == 0 ? 0.0 : v;
        std::memcpy(&bits, &v, sizeof bits);
    }
    uint64_t key = (bits >> 63) != 0 ? ~bits : bits | (uint64_t{1} << 63);
    return descending ? ~key : key;
}

// The first key of one row or column in a form that compares without touching the cell.
struct KeyRecord {
    uint64_t number; // number_rank for numbers, else 0
    uint32_t index;  // position among the collected rows or columns
    uint32_t group;  // class_group
};

KeyRecord make_record(const Cell *cell, uint32_t index, int flags) {
    bool descending = (flags & SORT_DESCENDING) != 0;
    int cls = sort_class(cell);
    KeyRecord k{0, index, class_group(cls, descending)};
    if (cls == CLASS_NUMBER) {
        k.number = number_rank(cell->value, descending);
    }
    return k;
}

// Orders entries by the first key's records, then by the key cells of the further keys,
// then by former position, which makes the sort deterministic and stable.
struct SortOrder {
    const std::vector<const Cell *> *cells; // entry * key_count + key
    size_t key_count;
    const int *key_flags; // one per key
    bool operator()(const KeyRecord &a, const KeyRecord &b) const {
        if (a.group != b.group) {
            return a.group < b.group;
        }
        if (a.number != b.number) {
            return a.number < b.number;
        }
        int c = 0;
        if (a.group == class_group(CLASS_TEXT, false)) {
            c = cell_sort_compare((*cells)[a.index * key_count], (*cells)[b.index * key_count],
                                  key_flags[0]);
        }
        for (size_t k = 1; c == 0 && k < key_count; k++) {
            c = cell_sort_compare((*cells)[a.index * key_count + k],
                                  (*cells)[b.index * key_count + k], key_flags[k]);
        }
        return c != 0 ? c < 0 : a.index < b.index;
    }
};

// Stable counting sort of records[0, n) into out by digit(record) < buckets.
template <typename Digit>
void scatter(const KeyRecord *records, size_t n, size_t buckets, Digit digit, KeyRecord *out) {
    std::vector<uint32_t> start(buckets + 1, 0);
    for (size_t i = 0; i < n; i++) {
        start[digit(records[i]) + 1]++;
    }
    for (size_t b = 0; b < buckets; b++) {
        start[b + 1] += start[b];
    }
    for (size_t i = 0; i < n; i++) {
        out[start[digit(records[i])]++] = records[i];
    }
}

// Records of one group in former order, sorted by (number, index): one counting pass on
// the 16 highest bits in which the numbers differ, then each bucket by comparison.
void sort_numbers(KeyRecord *records, size_t n, KeyRecord *spare) {
    uint64_t differ = 0;
    for (size_t i = 1; i < n; i++) {
        differ |= records[i].number ^ records[0].number;
    }
    if (differ == 0) {
        return; // all equal: former order is the order
    }
    const int top = 63 - __builtin_clzll(differ);
    const int shift = top >= 15 ? top - 15 : 0;
    const uint64_t mask = (uint64_t{2} << (top - shift)) - 1;
    const size_t buckets = static_cast<size_t>(mask) + 1;
    scatter(
        records, n, buckets, [&](const KeyRecord &r) { return (r.number >> shift) & mask; }, spare);
    auto by_number = [](const KeyRecord &a, const KeyRecord &b) {
        return a.number != b.number ? a.number < b.number : a.index < b.index;
    };
    for (size_t i = 0; i < n;) {
        size_t j = i + 1;
        const uint64_t bucket = (spare[i].number >> shift) & mask;
        while (j < n && ((spare[j].number >> shift) & mask) == bucket) {
            j++;
        }
        if (j - i > 1) {
            std::sort(spare + i, spare + j, by_number);
        }
        i = j;
    }
    std::copy(spare, spare + n, records);
}

// Sorts records by (group, number), ties keeping their order (records arrive by index).
void radix_sort(std::vector<KeyRecord> *records) {
    std::vector<KeyRecord> &v = *records;
    const size_t n = v.size();
    // Left uninitialised: every record is written before it is read.
    std::unique_ptr<KeyRecord[]> spare(new KeyRecord[n]);
    bool one_group = true;
    for (size_t i = 1; i < n && one_group; i++) {
        one_group = v[i].group == v[0].group;
    }
    if (!one_group) {
        scatter(
            v.data(), n, 4, [](const KeyRecord &r) { return static_cast<size_t>(r.group); },
            spare.get());
        std::copy(spare.get(), spare.get() + n, v.data());
    }
    for (size_t i = 0; i < n;) {
        size_t j = i + 1;
        while (j < n && v[j].group == v[i].group) {
            j++;
        }
        sort_numbers(v.data() + i, j - i, spare.get());
        i = j;
    }
}

// The order std::sort with SortOrder gives: records by (group, number) first, then each run
// that ties there and needs the key cells (texts, or further keys) by the full order.
void sort_records(std::vector<KeyRecord> *order, const SortOrder &less) {
    radix_sort(order);
    const uint32_t text_group = class_group(CLASS_TEXT, false);
    std::vector<KeyRecord> &v = *order;
    for (size_t i = 0; i < v.size();) {
        size_t j = i + 1;
        while (j < v.size() && v[j].group == v[i].group && v[j].number == v[i].number) {
            j++;
        }
        if (j - i > 1 && (less.key_count > 1 || v[i].group == text_group)) {
            std::sort(v.begin() + static_cast<std::ptrdiff_t>(i),
                      v.begin() + static_cast<std::ptrdiff_t>(j), less);
        }
        i = j;
    }
}

size_t key_list_length(const int *keys) {
    size_t n = 0;
    while (keys[n] != 0) {
        n++;
    }
    return n;
}

// Sorts entries 0 ... count - 1 whose key cells are cells[entry * keys + key].
std::vector<KeyRecord> sorted_order(const std::vector<const Cell *> &cells, size_t count,
                                    size_t key_count, const std::vector<int> &flags) {
    std::vector<KeyRecord> order(count);
    for (size_t i = 0; i < count; i++) {
        if (i + 16 < count && cells[(i + 16) * key_count] != nullptr) {
            __builtin_prefetch(cells[(i + 16) * key_count]);
        }
        order[i] = make_record(cells[i * key_count], static_cast<uint32_t>(i), flags[0]);
    }
    sort_records(&order, SortOrder{&cells, key_count, flags.data()});
    return order;
}

std::vector<int> flags_per_key(size_t key_count, int flags, const int *key_flags) {
    std::vector<int> out(key_count, flags);
    if (key_flags != nullptr) {
        std::copy(key_flags, key_flags + key_count, out.begin());
    }
    return out;
}

int64_t run_end(int first, int count, int64_t edge) {
    return count == 0 ? edge : std::min<int64_t>(SHEET_MAX_ROW, int64_t{first} + count - 1);
}

int sort_rows(Sheet *sheet, int first_row, int row_count, const int *keys, int flags,
              const int *key_flags) {
    size_t key_count = key_list_length(keys);
    PosMap rows = sheet->storage->rows;
    const int64_t last = run_end(first_row, row_count, SHEET_MAX_ROW);
    const PosAt begin = pos_lower_bound(rows, first_row);
    // The run's rows, by the cell maps they hold before the sort.
    std::vector<void *> row_values;
    for (PosAt at = begin; pos_valid(rows, at) && pos_key_at(rows, at) <= last;
         at = pos_next(rows, at)) {
        row_values.push_back(pos_value_at(rows, at));
    }
    size_t n = row_values.size();
    if (n == 0) {
        return 0;
    }
    std::vector<KeyRecord> order;
    if (key_count > 0) {
        // Rows lie anywhere in memory once sorted: their maps are asked for well before
        // they are searched, so that many loads are under way at once.
        const size_t ahead = 16;
        std::vector<const Cell *> cells(n * key_count);
        for (size_t i = 0; i < n; i++) {
            if (i + ahead < n) {
                __builtin_prefetch(reinterpret_cast<const void *>(
                    sheet_cells_of(row_values[i + ahead]).bits & ~uintptr_t{1}));
            }
            PosMap row_cells = sheet_cells_of(row_values[i]);
            for (size_t k = 0; k < key_count; k++) {
                cells[i * key_count + k] = sheet_cell_in(row_cells, keys[k]);
            }
        }
        order = sorted_order(cells, n, key_count, flags_per_key(key_count, flags, key_flags));
    }
    // Entries keep their places and get numbers no larger than before, all still before
    // the first row after the run, so the rows map stays ordered.
    PosAt at = begin;
    for (size_t i = 0; i < n; i++, at = pos_next(rows, at)) {
        pos_key_at(rows, at) = static_cast<int32_t>(first_row + static_cast<int64_t>(i));
        pos_value_at(rows, at) = key_count > 0 ? row_values[order[i].index] : row_values[i];
    }
    pos_keys_rewritten(rows);
    sheet_storage_check(sheet);
    return 0;
}

int sort_columns(Sheet *sheet, int first_col, int last_col, const int *keys, int flags,
                 const int *key_flags) {
    size_t key_count = key_list_length(keys);
    // The entries inside the run, row by row (row 0 included): each row's run starts at
    // begin and holds count entries. Sorting changes keys and values only, never a map's
    // allocations, so the places stay valid.
    struct RowRun {
        PosMap cells;
        PosAt begin;
        size_t count;
    };
    std::vector<RowRun> runs;
    std::vector<int64_t> occupied;
    PosMap rows = sheet->storage->rows;
    for (PosAt r{0, 0}; pos_valid(rows, r); r = pos_next(rows, r)) {
        PosMap cells = sheet_cells_of(pos_value_at(rows, r));
        RowRun run{cells, pos_lower_bound(cells, first_col), 0};
        for (PosAt at = run.begin; pos_valid(cells, at) && pos_key_at(cells, at) <= last_col;
             at = pos_next(cells, at)) {
            occupied.push_back(pos_key_at(cells, at));
            run.count++;
        }
        if (run.count > 0) {
            runs.push_back(run);
        }
    }
    // Only columns holding a cell take part; the empty ones tie with every column whose
    // key cells lack text and are placed after all of them.
    std::sort(occupied.begin(), occupied.end());
    occupied.erase(std::unique(occupied.begin(), occupied.end()), occupied.end());
    size_t m = occupied.size();
    if (m == 0) {
        return 0;
    }
    std::vector<PosMap> key_rows(key_count);
    for (size_t k = 0; k < key_count; k++) {
        key_rows[k] = sheet_row_cells(sheet, keys[k]);
    }
    std::vector<const Cell *> cells(m * key_count);
    for (size_t i = 0; i < m; i++) {
        for (size_t k = 0; k < key_count; k++) {
            cells[i * key_count + k] = sheet_cell_in(key_rows[k], occupied[i]);
        }
    }
    std::vector<KeyRecord> order =
        sorted_order(cells, m, key_count, flags_per_key(key_count, flags, key_flags));
    std::vector<int64_t> new_pos(m);
    for (size_t i = 0; i < m; i++) {
        new_pos[order[i].index] = first_col + static_cast<int64_t>(i);
    }
    size_t widest = 0;
    for (const RowRun &run : runs) {
        widest = std::max(widest, run.count);
    }
    std::vector<std::pair<int64_t, void *>> moved;
    moved.reserve(widest); // nothing may fail once entries are relabelled
    for (const RowRun &run : runs) {
        moved.clear();
        PosAt at = run.begin;
        for (size_t t = 0; t < run.count; t++, at = pos_next(run.cells, at)) {
            size_t j = static_cast<size_t>(
                std::lower_bound(occupied.begin(), occupied.end(), pos_key_at(run.cells, at)) -
                occupied.begin());
            moved.emplace_back(new_pos[j], pos_value_at(run.cells, at));
        }
        std::sort(moved.begin(), moved.end(),
                  [](const auto &a, const auto &b) { return a.first < b.first; });
        at = run.begin;
        for (size_t t = 0; t < run.count; t++, at = pos_next(run.cells, at)) {
            pos_key_at(run.cells, at) = static_cast<int32_t>(moved[t].first);
            pos_value_at(run.cells, at) = moved[t].second;
        }
        pos_keys_rewritten(run.cells);
    }
    sheet_storage_check(sheet);
    return 0;
}

bool start_ok(int n) {
    return n >= 1 && n <= SHEET_MAX_ROW;
}

} // namespace

int cell_sort_compare(const Cell *a, const Cell *b, int flags) {
    int ca = sort_class(a);
    int cb = sort_class(b);
    CellTextBuffer buffer_a;
    CellTextBuffer buffer_b;
    return compare_parts(ca, ca == CLASS_NUMBER ? a->value : 0,
                         ca == CLASS_TEXT ? cell_text(a, &buffer_a) : nullptr, cb,
                         cb == CLASS_NUMBER ? b->value : 0,
                         cb == CLASS_TEXT ? cell_text(b, &buffer_b) : nullptr, flags);
}

int sheet_sort_rows(Sheet *sheet, int first_row, int row_count, const int *keys, int flags,
                    const int *key_flags) {
    if (sheet == nullptr || keys == nullptr || !start_ok(first_row) || row_count < 0 ||
        row_count > SHEET_MAX_ROW) {
        return 1;
    }
    recalc_note_sheet(sheet); // cells move
    if (row_count == 1) {
        return 0;
    }
    try {
        return sort_rows(sheet, first_row, row_count, keys, flags, key_flags);
    } catch (const std::bad_alloc &) {
        return 1; // every allocation comes before the first node is touched
    }
}

int sheet_sort_columns(Sheet *sheet, int first_col, int col_count, const int *keys, int flags,
                       const int *key_flags) {
    // A longer count is cut at the sheet's edge below, not refused.
    if (sheet == nullptr || keys == nullptr || keys[0] == 0 || !start_ok(first_col) ||
        col_count < 0) {
        return 1;
    }
    recalc_note_sheet(sheet); // cells move
    if (col_count == 1) {
        return 0;
    }
    int last_used = 0;
    sheet_extent(sheet, nullptr, &last_used);
    int64_t last = run_end(first_col, col_count, last_used);
    if (last <= first_col) {
        return 0;
    }
    try {
        return sort_columns(sheet, first_col, static_cast<int>(last), keys, flags, key_flags);
    } catch (const std::bad_alloc &) {
        return 1;
    }
}

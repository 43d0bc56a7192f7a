// Row and column sorts that relabel tree nodes: the sorted order is computed on a
// compact array of key records, then the existing nodes receive new numbers and data.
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
    if (cell == nullptr || cell->text == nullptr) {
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

// A row node in the run and the column tree it held before the sort.
struct RowEntry {
    OrderedTreeNode *node;
    void *data;
};

// In-order walk over the nodes of one subtree whose keys lie in lo ... hi, one node per
// step, with an explicit stack, so that several walks can take turns.
struct RangeWalk {
    OrderedTreeNode *stack[128]; // an AVL tree of 2^64 nodes is under 93 levels high
    int depth;
    OrderedTreeNode *node;
    uintptr_t lo, hi;
    std::vector<RowEntry> out;

    // Adds the next node to out; false when the walk is over.
    bool step() {
        while (node != nullptr) {
            uintptr_t k = ordered_tree_key_uint(node->key);
            if (k < lo) {
                node = node->right; // this node and its left subtree are before the range
                continue;
            }
            if (node->right != nullptr) {
                __builtin_prefetch(node->right); // visited once the left subtree is done
            }
            stack[depth++] = node;
            node = k > lo ? node->left : nullptr;
        }
        if (depth == 0) {
            return false;
        }
        node = stack[--depth];
        uintptr_t k = ordered_tree_key_uint(node->key);
        if (k > hi) {
            depth = 0;
            node = nullptr;
            return false;
        }
        out.push_back(RowEntry{node, node->data});
        node = k < hi ? node->right : nullptr;
        return true;
    }
};

// Splits the part of a tree that may hold keys in lo ... hi into pieces in key order:
// whole subtrees below the first levels (walked later) and the single nodes above them.
// A piece is a subtree root with whole set, or one node with whole clear.
struct Piece {
    OrderedTreeNode *node;
    bool whole;
};

void split_range(OrderedTreeNode *node, uintptr_t lo, uintptr_t hi, int levels,
                 std::vector<Piece> *pieces) {
    if (node == nullptr) {
        return;
    }
    if (levels == 0) {
        pieces->push_back(Piece{node, true});
        return;
    }
    uintptr_t k = ordered_tree_key_uint(node->key);
    if (k > lo) {
        split_range(node->left, lo, hi, levels - 1, pieces);
    }
    if (k >= lo && k <= hi) {
        pieces->push_back(Piece{node, false});
    }
    if (k < hi) {
        split_range(node->right, lo, hi, levels - 1, pieces);
    }
}

// The nodes whose keys lie in lo ... hi, in order, with their data. A lone in-order walk
// waits on one node load after another; walking the subtrees below the top levels in
// turns keeps many loads in flight at once.
void collect_range(OrderedTreeNode *root, uintptr_t lo, uintptr_t hi, std::vector<RowEntry> *out) {
    const int levels = 5; // up to 32 subtrees
    std::vector<Piece> pieces;
    split_range(root, lo, hi, levels, &pieces);
    std::vector<RangeWalk> walks;
    walks.reserve(pieces.size());
    for (const Piece &p : pieces) {
        if (p.whole) {
            walks.push_back(RangeWalk{{}, 0, p.node, lo, hi, {}});
            // Room for a full subtree of its height (bounded), so the output is not copied
            // and its pages touched again as it grows; only the used part is ever touched.
            int height = 0;
            for (const OrderedTreeNode *t = p.node; t != nullptr;
                 t = t->balance > 0 ? t->right : t->left) {
                height++;
            }
            walks.back().out.reserve((size_t{1} << std::min(height, 18)) - 1);
        }
    }
    std::vector<RangeWalk *> active;
    for (RangeWalk &w : walks) {
        active.push_back(&w);
    }
    while (!active.empty()) {
        size_t kept = 0;
        for (RangeWalk *w : active) {
            if (w->step()) {
                active[kept++] = w;
            }
        }
        active.resize(kept);
    }
    size_t total = pieces.size();
    for (const RangeWalk &w : walks) {
        total += w.out.size();
    }
    out->reserve(total);
    size_t next_walk = 0;
    for (const Piece &p : pieces) {
        if (!p.whole) {
            out->push_back(RowEntry{p.node, p.node->data});
            continue;
        }
        const std::vector<RowEntry> &part = walks[next_walk++].out;
        out->insert(out->end(), part.begin(), part.end());
    }
}

int collect_node(OrderedTreeNode *node, void *ud) {
    static_cast<std::vector<OrderedTreeNode *> *>(ud)->push_back(node);
    return 0;
}

// The cell under an unsigned column key; the search is written out because it runs once
// per row and key of a sort.
const Cell *cell_in(const OrderedTree *cols, int64_t col) {
    if (cols == nullptr) {
        return nullptr;
    }
    auto key = static_cast<uintptr_t>(col);
    for (const OrderedTreeNode *n = cols->root; n != nullptr;) {
        uintptr_t k = ordered_tree_key_uint(n->key);
        if (key == k) {
            return static_cast<const Cell *>(n->data);
        }
        n = key < k ? n->left : n->right;
    }
    return nullptr;
}

// Sorts entries 0 ... count - 1 whose key cells are cells[entry * keys + key].
std::vector<KeyRecord> sorted_order(const std::vector<const Cell *> &cells, size_t count,
                                    size_t key_count, const std::vector<int> &flags) {
    std::vector<KeyRecord> order(count);
    for (size_t i = 0; i < count; i++) {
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

// The key cells of every entry, cells[entry * key_count + key]. The searches of all
// entries go down their column trees level by level together, so that the loads of one
// level are independent of each other and overlap.
void find_key_cells(const std::vector<RowEntry> &rows, const int *keys, size_t key_count,
                    std::vector<const Cell *> *cells) {
    const size_t n = rows.size();
    const size_t ahead = 16;
    std::vector<const OrderedTreeNode *> roots(n);
    for (size_t i = 0; i < n; i++) {
        if (i + ahead < n) {
            __builtin_prefetch(rows[i + ahead].data);
        }
        roots[i] = static_cast<const OrderedTree *>(rows[i].data)->root;
    }
    cells->assign(n * key_count, nullptr);
    struct Probe {
        size_t index;
        const OrderedTreeNode *node;
    };
    std::vector<Probe> pending;
    std::vector<Probe> batch;
    batch.reserve(4096);
    for (size_t k = 0; k < key_count; k++) {
        const auto col = static_cast<uintptr_t>(keys[k]);
        // One level of the searches still under way: found cells are stored, the others
        // move one node down and stay in list.
        auto descend = [&](std::vector<Probe> *list) {
            size_t kept = 0;
            for (size_t j = 0; j < list->size(); j++) {
                if (j + ahead < list->size()) {
                    __builtin_prefetch((*list)[j + ahead].node);
                }
                auto [i, node] = (*list)[j];
                uintptr_t at = ordered_tree_key_uint(node->key);
                if (at == col) {
                    (*cells)[i * key_count + k] = static_cast<const Cell *>(node->data);
                    continue;
                }
                node = col < at ? node->left : node->right;
                if (node != nullptr) {
                    (*list)[kept++] = Probe{i, node};
                }
            }
            list->resize(kept);
        };
        // The roots go in batches, so that only searches that pass a root take room.
        pending.clear();
        for (size_t i = 0; i < n;) {
            batch.clear();
            for (; i < n && batch.size() < batch.capacity(); i++) {
                if (roots[i] != nullptr) {
                    batch.push_back(Probe{i, roots[i]});
                }
            }
            descend(&batch);
            pending.insert(pending.end(), batch.begin(), batch.end());
        }
        while (!pending.empty()) {
            descend(&pending);
        }
    }
}

int sort_rows(Sheet *sheet, int first_row, int row_count, const int *keys, int flags,
              const int *key_flags) {
    size_t key_count = key_list_length(keys);
    std::vector<RowEntry> rows;
    collect_range(sheet->rows->root, static_cast<uintptr_t>(first_row),
                  static_cast<uintptr_t>(run_end(first_row, row_count, SHEET_MAX_ROW)), &rows);
    size_t n = rows.size();
    if (n == 0) {
        return 0;
    }
    std::vector<KeyRecord> order;
    order.reserve(n);
    if (key_count > 0) {
        std::vector<const Cell *> cells;
        find_key_cells(rows, keys, key_count, &cells);
        std::vector<int> per_key = flags_per_key(key_count, flags, key_flags);
        for (size_t i = 0; i < n; i++) {
            if (i + 16 < n && cells[(i + 16) * key_count] != nullptr) {
                __builtin_prefetch(cells[(i + 16) * key_count]);
            }
            order.push_back(
                make_record(cells[i * key_count], static_cast<uint32_t>(i), per_key[0]));
        }
        sort_records(&order, SortOrder{&cells, key_count, per_key.data()});
    }
    // Nodes keep their ascending order and get numbers no larger than before, all still
    // before the first row after the run, so the rows tree stays ordered.
    for (size_t i = 0; i < n; i++) {
        if (i + 16 < n) {
            __builtin_prefetch(rows[i + 16].node, 1);
        }
        rows[i].node->key = sheet_pos_key(first_row + static_cast<int64_t>(i));
        rows[i].node->data = key_count > 0 ? rows[order[i].index].data : rows[i].data;
    }
    return 0;
}

int sort_columns(Sheet *sheet, int first_col, int last_col, const int *keys, int flags,
                 const int *key_flags) {
    size_t key_count = key_list_length(keys);
    // Column nodes inside the run, row by row (row 0 included).
    struct Gather {
        std::vector<OrderedTreeNode *> nodes;
        std::vector<size_t> row_starts;
        int64_t first, last;
    } g{{}, {}, first_col, last_col};
    ordered_tree_walk(
        sheet->rows,
        [](OrderedTreeNode *row, void *ud) {
            auto *gs = static_cast<Gather *>(ud);
            gs->row_starts.push_back(gs->nodes.size());
            ordered_tree_walk_range(static_cast<OrderedTree *>(row->data), sheet_pos_key(gs->first),
                                    sheet_pos_key(gs->last), collect_node, &gs->nodes,
                                    ORDERED_TREE_ASCENDING);
            return 0;
        },
        &g, ORDERED_TREE_ASCENDING);
    g.row_starts.push_back(g.nodes.size());
    // Only columns holding a cell take part; the empty ones tie with every column whose
    // key cells lack text and are placed after all of them.
    std::vector<int64_t> occupied;
    occupied.reserve(g.nodes.size());
    for (OrderedTreeNode *node : g.nodes) {
        occupied.push_back(sheet_key_pos(node->key));
    }
    std::sort(occupied.begin(), occupied.end());
    occupied.erase(std::unique(occupied.begin(), occupied.end()), occupied.end());
    size_t m = occupied.size();
    if (m == 0) {
        return 0;
    }
    std::vector<const OrderedTree *> key_rows(key_count);
    for (size_t k = 0; k < key_count; k++) {
        key_rows[k] = sheet_row_tree(sheet, keys[k]);
    }
    std::vector<const Cell *> cells(m * key_count);
    for (size_t i = 0; i < m; i++) {
        for (size_t k = 0; k < key_count; k++) {
            cells[i * key_count + k] = cell_in(key_rows[k], occupied[i]);
        }
    }
    std::vector<KeyRecord> order =
        sorted_order(cells, m, key_count, flags_per_key(key_count, flags, key_flags));
    std::vector<int64_t> new_pos(m);
    for (size_t i = 0; i < m; i++) {
        new_pos[order[i].index] = first_col + static_cast<int64_t>(i);
    }
    size_t widest = 0;
    for (size_t r = 0; r + 1 < g.row_starts.size(); r++) {
        widest = std::max(widest, g.row_starts[r + 1] - g.row_starts[r]);
    }
    std::vector<std::pair<int64_t, void *>> moved;
    moved.reserve(widest); // nothing may fail once nodes are relabelled
    for (size_t r = 0; r + 1 < g.row_starts.size(); r++) {
        moved.clear();
        for (size_t t = g.row_starts[r]; t < g.row_starts[r + 1]; t++) {
            OrderedTreeNode *node = g.nodes[t];
            size_t j = static_cast<size_t>(
                std::lower_bound(occupied.begin(), occupied.end(), sheet_key_pos(node->key)) -
                occupied.begin());
            moved.emplace_back(new_pos[j], node->data);
        }
        std::sort(moved.begin(), moved.end(),
                  [](const auto &a, const auto &b) { return a.first < b.first; });
        for (size_t t = 0; t < moved.size(); t++) {
            OrderedTreeNode *node = g.nodes[g.row_starts[r] + t];
            node->key = sheet_pos_key(moved[t].first);
            node->data = moved[t].second;
        }
    }
    return 0;
}

bool start_ok(int n) {
    return n >= 1 && n <= SHEET_MAX_ROW;
}

} // namespace

int cell_sort_compare(const Cell *a, const Cell *b, int flags) {
    int ca = sort_class(a);
    int cb = sort_class(b);
    return compare_parts(
        ca, ca == CLASS_NUMBER ? a->value : 0, ca == CLASS_TEXT ? a->text : nullptr, cb,
        cb == CLASS_NUMBER ? b->value : 0, cb == CLASS_TEXT ? b->text : nullptr, flags);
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

// Recalculation in dependency order: the record of which formulas read which cells,
// the order a run evaluates in, and the evaluation loop that settles every formula
// after the formula cells it reads.
//
// The record is rebuilt by a run over the whole book whenever anything but single cells
// changed (recalc_note_book); in between, runs start from the cells noted as changed
// and follow the record to everything that reads them. Entries of the record are never
// taken out: one that no longer holds costs a needless re-evaluation, never a wrong
// value. What a formula reads is learnt anew by every evaluation, and the evaluation
// loop checks each read against the run, so formulas whose reads depend on values
// (offset, the lookups) are still settled in the right order.
#include "engine/recalc.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <new>
#include <vector>

#include "engine/book.h"
#include "engine/cell.h"
#include "engine/sheet.h"

namespace {

constexpr uint32_t NONE = 0xFFFFFFFFu;
// The readers of a position that holds a node are listed in the node instead.
constexpr uint32_t IN_NODE = NONE - 1;
// Areas up to this many cells are recorded cell by cell, larger ones as areas that every
// changed position is checked against.
constexpr int64_t SMALL_AREA = 64;
// Large areas spanning fewer columns than this are looked up by column.
constexpr int64_t WIDE_AREA = 16;
// Changed positions noted before a full rebuild becomes the cheaper way.
constexpr size_t JOURNAL_LIMIT = size_t{1} << 22;

struct Key {
    const Sheet *sheet;
    int row;
    int col;
};

bool same_key(const Key &a, const Key &b) {
    return a.sheet == b.sheet && a.row == b.row && a.col == b.col;
}

uint64_t mix(uint64_t h) {
    h ^= h >> 31;
    h *= 0x7FB5D329728EA185ull;
    h ^= h >> 27;
    h *= 0x81DADEF4BC2DD44Dull;
    h ^= h >> 33;
    return h;
}

// Runs of 16 rows of a column hash to neighbouring values, so that walking down a column
// (as chains and ranges do) touches few cache lines of a table.
uint64_t hash_key(const Key &k) {
    const auto row = static_cast<uint32_t>(k.row);
    const uint64_t block = (uint64_t{row >> 4} << 32) | static_cast<uint32_t>(k.col);
    return (mix(block ^ mix(reinterpret_cast<uintptr_t>(k.sheet))) << 4) | (row & 15);
}

// Position -> 32-bit value, open addressing with linear probing; entries are only added
// (a rebuild clears the whole map).
class KeyMap {
public:
    uint32_t find(const Key &key) const {
        if (slots_.empty()) {
            return NONE;
        }
        for (size_t i = hash_key(key) & mask_;; i = (i + 1) & mask_) {
            const Slot &s = slots_[i];
            if (s.value == NONE) {
                return NONE;
            }
            if (same_key(s.key, key)) {
                return s.value;
            }
        }
    }
    // The value stored for key, stored as value first when absent.
    uint32_t &insert(const Key &key, uint32_t value) {
        if ((count_ + 1) * 2 > slots_.size()) {
            grow();
        }
        for (size_t i = hash_key(key) & mask_;; i = (i + 1) & mask_) {
            Slot &s = slots_[i];
            if (s.value == NONE) {
                s.key = key;
                s.value = value;
                count_++;
                return s.value;
            }
            if (same_key(s.key, key)) {
                return s.value;
            }
        }
    }
    void clear() {
        slots_.clear();
        slots_.shrink_to_fit();
        count_ = 0;
        mask_ = 0;
    }

private:
    struct Slot {
        Key key;
        uint32_t value; // NONE marks a free slot
    };
    void grow() {
        std::vector<Slot> old = std::move(slots_);
        const size_t size = std::max<size_t>(1024, old.size() * 2);
        slots_.assign(size, Slot{{nullptr, 0, 0}, NONE});
        mask_ = size - 1;
        for (const Slot &s : old) {
            if (s.value == NONE) {
                continue;
            }
            size_t i = hash_key(s.key) & mask_;
            while (slots_[i].value != NONE) {
                i = (i + 1) & mask_;
            }
            slots_[i] = s;
        }
    }
    std::vector<Slot> slots_;
    size_t count_ = 0;
    size_t mask_ = 0;
};

enum : uint8_t {
    STATE_WAITING, // to be evaluated in this run
    STATE_PENDING, // being evaluated, or waiting for formula cells it reads
    STATE_DONE,    // current (or no formula at all any more)
    STATE_STALE,   // evaluated once by a rebuild before what it reads was settled
};

struct Node {
    Key key;
    Cell *cell;            // the cell at key or none, kept so by the journal
    double before;         // the value when the run took the node in
    uint64_t reads;        // digest of the reads recorded for the node
    uint32_t first_reader; // first edge of the formulas reading the node's cell, or NONE
    uint32_t run;          // the last run that took the node in
    uint8_t state;
    bool is_volatile;
    bool listed_volatile;
};

struct Edge {
    uint32_t reader;
    uint32_t next; // the next reader of the same position, or NONE
};

struct Area {
    const Sheet *sheet;
    int r1, c1, r2, c2;
    uint32_t reader; // NONE while the area is only a read being collected
};

// Asks for the cache line at p ahead of its use. g++ drops __builtin_prefetch from some
// loops, so x86 gets the instruction itself.
inline void prefetch(const void *p) {
    if (p == nullptr) {
        return;
    }
#if defined(__x86_64__) || defined(__i386__)
    asm volatile("prefetcht0 %0" : : "m"(*static_cast<const char *>(p)));
#else
    __builtin_prefetch(p);
#endif
}

bool live_formula(const Cell *cell) {
    return cell != nullptr &&
           (cell->type == CELL_TYPE_FORMULA_LIVE || cell->type == CELL_TYPE_FORMULA_ERROR) &&
           cell_has_text(cell) && cell_number_marker_places(cell->stored_text) > CELL_NUMBER_ANY &&
           cell->stored_text[0] == '=';
}

bool inside(const Area &a, const Key &k) {
    return a.sheet == k.sheet && k.row >= a.r1 && k.row <= a.r2 && k.col >= a.c1 && k.col <= a.c2;
}

} // namespace

struct RecalcGraph {
    bool valid = false; // false: the next run rebuilds everything
    std::vector<Node> nodes;
    KeyMap node_of; // formula position -> node
    KeyMap readers; // position -> first edge of the formulas reading it
    std::vector<Edge> edges;
    std::vector<Area> areas; // large areas read, with their readers
    // Indexes into areas: those spanning few columns under each of their columns (key
    // row 0), the others in one list.
    KeyMap area_column; // (sheet, 0, column) -> index into area_lists
    std::vector<std::vector<uint32_t>> area_lists;
    std::vector<uint32_t> wide_areas;
    std::vector<uint32_t> volatiles;
    std::vector<Key> journal; // positions changed since the last run
    uint32_t run = 0;
    // Every node, in the order the last run over all of them settled them: readers after
    // what they read. Valid until nodes or recorded reads are added.
    std::vector<uint32_t> settled_order;
    bool settled_order_valid = false;

    void clear() {
        nodes.clear();
        node_of.clear();
        readers.clear();
        edges.clear();
        areas.clear();
        area_column.clear();
        area_lists.clear();
        wide_areas.clear();
        volatiles.clear();
        journal.clear();
        run = 0;
        settled_order.clear();
        settled_order_valid = false;
    }
};

namespace {

// What one evaluation reads, checked against the running recalculation.
struct Capture final : SheetReadObserver {
    RecalcGraph *graph = nullptr;
    std::vector<Area> reads;
    std::vector<uint32_t> waiting; // formula cells read that this run has still to settle
    bool read_pending = false;     // read a formula cell that waits for this one
    bool read_stale = false;       // read a formula cell a rebuild has still to settle
    bool out_of_memory = false;
    Key found{nullptr, 0, 0}; // the position find_cell answered last, and its node
    uint32_t found_id = NONE;
    // Nodes settled lately by the hash of their position: a formula often reads one.
    static constexpr size_t RECENT = 256;
    uint32_t recent[RECENT];

    Capture() { std::fill(recent, recent + RECENT, NONE); }
    void settled(uint32_t id) { recent[hash_key(graph->nodes[id].key) & (RECENT - 1)] = id; }

    void reset() {
        found = Key{nullptr, 0, 0};
        reads.clear();
        waiting.clear();
        read_pending = false;
        read_stale = false;
    }
    void read_area(const Sheet *sheet, int r1, int c1, int r2, int c2) override {
        try {
            reads.push_back(Area{sheet, r1, c1, r2, c2, NONE});
        } catch (const std::bad_alloc &) {
            out_of_memory = true;
        }
    }
    // Formula cells are found through their nodes, which is quicker than the sheet's
    // trees when a chain runs across rows in no order.
    bool find_cell(const Sheet *sheet, int row, int col, Cell **cell) override {
        const Key k{sheet, row, col};
        uint32_t id = recent[hash_key(k) & (RECENT - 1)];
        if (id == NONE || !same_key(graph->nodes[id].key, k)) {
            id = graph->node_of.find(k);
        }
        if (id == NONE) {
            return false;
        }
        found = k;
        found_id = id;
        *cell = graph->nodes[id].cell;
        return true;
    }
    void read_cell(const Sheet *sheet, const Cell *cell, int row, int col) override {
        if (cell->type != CELL_TYPE_FORMULA_LIVE && cell->type != CELL_TYPE_FORMULA_ERROR) {
            return;
        }
        const Key k{sheet, row, col};
        const uint32_t id = same_key(k, found) ? found_id : graph->node_of.find(k);
        if (id == NONE) {
            return;
        }
        const Node &n = graph->nodes[id];
        if (n.run != graph->run) {
            return;
        }
        if (n.state == STATE_WAITING) {
            try {
                waiting.push_back(id);
            } catch (const std::bad_alloc &) {
                out_of_memory = true;
            }
        } else if (n.state == STATE_PENDING) {
            read_pending = true;
        } else if (n.state == STATE_STALE) {
            read_stale = true;
        }
    }
};

class Runner {
public:
    Runner(RecalcGraph &graph, RecalcEvaluate evaluate) : g_(graph), evaluate_(evaluate) {
        capture_.graph = &g_;
    }

    // Every formula of the book (or of the detached sheet) in row-major order per sheet.
    void rebuild(Book *book, Sheet *detached) {
        g_.clear();
        g_.valid = true;
        start_run();
        if (detached != nullptr) {
            take_sheet(detached);
        } else {
            book_for_each_sheet(
                book,
                [](Sheet *sheet, const char *, void *ud) {
                    static_cast<Runner *>(ud)->take_sheet(sheet);
                    return 0;
                },
                this);
        }
        std::vector<uint32_t> stale;
        learn_all(&stale);
        if (!stale.empty()) {
            // The reads are known now: the stale formulas and what reads them, in order.
            start_run();
            order_from(stale);
            settle_all();
        }
    }

    void incremental(const Sheet *sheet, int scope) {
        start_run();
        std::vector<uint32_t> roots;
        for (const Key &k : g_.journal) {
            Cell *cell = sheet_get_cell(k.sheet, k.row, k.col);
            // Cells are made and released only where the journal notes it (or the record is
            // rebuilt), so elsewhere the cells the nodes hold stay valid.
            const uint32_t id = g_.node_of.find(k);
            if (id != NONE) {
                g_.nodes[id].cell = cell;
            }
            if (live_formula(cell)) {
                roots.push_back(id != NONE ? id : node_at(k, cell));
            } else {
                collect_readers(k, &roots);
            }
        }
        g_.journal.clear();
        if (scope == RECALC_SHEET || scope == RECALC_BOOK) {
            // Every formula has a node: those typed since the last run came in through the
            // journal above. Nodes whose cell holds no formula any more drop out below.
            for (uint32_t id = 0; id < g_.nodes.size(); id++) {
                if (scope == RECALC_BOOK || g_.nodes[id].key.sheet == sheet) {
                    roots.push_back(id);
                }
            }
            if (roots.size() >= g_.nodes.size() && g_.settled_order_valid) {
                // Everything is asked for, and the order of the last such run still holds.
                order_ = g_.settled_order;
                roots.clear();
            }
        } else if (scope == RECALC_VOLATILE || scope == RECALC_VOLATILE_BOOK) {
            for (uint32_t id : g_.volatiles) {
                const Node &n = g_.nodes[id];
                if (n.is_volatile && (scope == RECALC_VOLATILE_BOOK || n.key.sheet == sheet)) {
                    roots.push_back(id);
                }
            }
        }
        if (!roots.empty()) {
            order_from(roots);
        }
        for (size_t i = 0; i < order_.size(); i++) {
            prefetch_ahead(i);
            mark(order_[i]);
            Node &n = g_.nodes[order_[i]];
            if (live_formula(n.cell)) {
                n.before = n.cell->value;
            } else {
                n.state = STATE_DONE;
                settled_.push_back(order_[i]);
            }
        }
        settle_all();
    }

    int changed() const { return changed_; }

    // After a run over every node, its settling order serves the next such run.
    void keep_order() {
        if (settled_.size() == g_.nodes.size()) {
            g_.settled_order.swap(settled_);
            g_.settled_order_valid = true;
        }
    }

private:
    void start_run() {
        if (++g_.run == 0) { // the counter wrapped: forget which runs nodes took part in
            for (Node &n : g_.nodes) {
                n.run = 0;
            }
            g_.run = 1;
        }
        order_.clear();
    }

    // The node of the formula cell at k, made when there is none.
    uint32_t node_at(const Key &k, Cell *cell) {
        const auto fresh = static_cast<uint32_t>(g_.nodes.size());
        const uint32_t id = g_.node_of.insert(k, fresh);
        if (id == fresh) {
            g_.settled_order_valid = false;
            g_.nodes.push_back(Node{k, cell, 0, 0, NONE, 0, STATE_DONE, false, false});
            if (uint32_t first = g_.readers.find(k); first != NONE && first != IN_NODE) {
                g_.nodes[id].first_reader = first;
                g_.readers.insert(k, first) = IN_NODE;
            }
        }
        g_.nodes[id].cell = cell;
        return id;
    }

    // Takes a formula into the run, to be evaluated in the order taken.
    void take(uint32_t id, Cell *cell) {
        Node &n = g_.nodes[id];
        n.run = g_.run;
        n.state = STATE_WAITING;
        n.cell = cell;
        n.before = cell->value;
        order_.push_back(id);
    }

    void take_sheet(Sheet *sheet) {
        sheet_scan(
            sheet, 1, 1, 0, 0,
            [](Sheet *s, Cell *cell, int row, int col, void *ud) {
                if (live_formula(cell)) {
                    auto *r = static_cast<Runner *>(ud);
                    r->take(r->node_at(Key{s, row, col}, cell), cell);
                }
                return 0;
            },
            this);
    }

    // Appends the formulas recorded as reading position k.
    void collect_readers(const Key &k, std::vector<uint32_t> *out) const {
        const uint32_t id = g_.node_of.find(k);
        if (id != NONE) {
            collect_node_readers(id, out);
            return;
        }
        const uint32_t first = g_.readers.find(k);
        collect_from(first == IN_NODE ? NONE : first, k, out);
    }
    void collect_node_readers(uint32_t id, std::vector<uint32_t> *out) const {
        collect_from(g_.nodes[id].first_reader, g_.nodes[id].key, out);
    }
    void collect_from(uint32_t first, const Key &k, std::vector<uint32_t> *out) const {
        for (uint32_t e = first; e != NONE; e = g_.edges[e].next) {
            out->push_back(g_.edges[e].reader);
        }
        if (g_.areas.empty()) {
            return;
        }
        const uint32_t list = g_.area_column.find(Key{k.sheet, 0, k.col});
        if (list != NONE) {
            for (uint32_t i : g_.area_lists[list]) {
                if (inside(g_.areas[i], k)) {
                    out->push_back(g_.areas[i].reader);
                }
            }
        }
        for (uint32_t i : g_.wide_areas) {
            if (inside(g_.areas[i], k)) {
                out->push_back(g_.areas[i].reader);
            }
        }
    }

    // order_ becomes the roots and every formula reading them, directly or not, readers
    // after what they read: the reverse of a depth-first finishing order over the record.
    // Where the record has a cycle the order is arbitrary; the evaluation loop copes.
    void order_from(const std::vector<uint32_t> &roots) {
        struct Frame {
            uint32_t node;
            size_t next;  // index into children of the next child to look at
            size_t begin; // where this frame's children start
        };
        std::vector<Frame> stack;
        std::vector<uint32_t> children;
        std::vector<uint32_t> finished;
        for (uint32_t root : roots) {
            if (g_.nodes[root].run == g_.run) {
                continue;
            }
            mark(root);
            stack.push_back(Frame{root, children.size(), children.size()});
            collect_node_readers(root, &children);
            while (!stack.empty()) {
                Frame &f = stack.back();
                if (f.next < children.size()) {
                    const uint32_t child = children[f.next++];
                    if (g_.nodes[child].run != g_.run) {
                        mark(child);
                        const size_t begin = children.size();
                        stack.push_back(Frame{child, begin, begin});
                        collect_node_readers(child, &children);
                    }
                    continue;
                }
                finished.push_back(f.node);
                children.resize(f.begin);
                stack.pop_back();
            }
        }
        order_.assign(finished.rbegin(), finished.rend());
    }

    void mark(uint32_t id) {
        Node &n = g_.nodes[id];
        n.run = g_.run;
        n.state = STATE_WAITING;
    }

    void settle_all() {
        const size_t n = order_.size();
        for (size_t i = 0; i < n; i++) {
            prefetch_ahead(i);
            if (g_.nodes[order_[i]].state == STATE_WAITING) {
                settle(order_[i]);
            }
        }
    }

    // Chains that run across rows in no order reach nodes, cells and texts all over
    // memory; asking for them a few formulas early hides most of the waiting.
    void prefetch_ahead(size_t i) const {
        const size_t n = order_.size();
        if (i + 24 < n) {
            prefetch(&g_.nodes[order_[i + 24]]);
        }
        if (i + 16 < n) {
            prefetch(g_.nodes[order_[i + 16]].cell);
        }
        if (i + 8 < n) {
            const Cell *cell = g_.nodes[order_[i + 8]].cell;
            if (cell != nullptr) {
                prefetch(cell->stored_text); // a formula's own text, never the marker
            }
        }
    }

    // Evaluates root after the formula cells it reads, as they show themselves: an
    // evaluation that read cells still waiting is repeated once those are settled; one
    // that read a cell waiting for it is on a cycle.
    void settle(uint32_t root) {
        stack_.clear();
        stack_.push_back(root);
        while (!stack_.empty()) {
            const uint32_t id = stack_.back();
            if (g_.nodes[id].state == STATE_DONE) {
                stack_.pop_back();
                continue;
            }
            const int flags = evaluate_node(id);
            if (!capture_.waiting.empty()) {
                stack_.insert(stack_.end(), capture_.waiting.begin(), capture_.waiting.end());
                continue;
            }
            if (capture_.read_pending) {
                Cell *cell = g_.nodes[id].cell;
                cell->type = CELL_TYPE_FORMULA_ERROR;
                CellTextBuffer buffer;
                cell->value =
                    static_cast<double>(std::strlen(cell_text(cell, &buffer)) + 1) * 1000.0 +
                    static_cast<double>(FORMULA_ERR_CIRCULAR);
            }
            record(id, (flags & FORMULA_FLAG_VOLATILE) != 0);
            finish(id);
            stack_.pop_back();
        }
    }

    // First step of a rebuild, when nothing is known of what formulas read: each formula
    // once in the order taken (so in storage order, as the memory lies), learning its
    // reads. One that read only settled formula cells is settled; the others are stale.
    void learn_all(std::vector<uint32_t> *stale) {
        for (size_t i = 0; i < order_.size(); i++) {
            prefetch_ahead(i);
            const uint32_t id = order_[i];
            const int flags = evaluate_node(id);
            record(id, (flags & FORMULA_FLAG_VOLATILE) != 0);
            if (capture_.waiting.empty() && !capture_.read_pending && !capture_.read_stale) {
                finish(id);
            } else {
                g_.nodes[id].state = STATE_STALE;
                stale->push_back(id);
            }
        }
    }

    // Evaluates the node's formula with its reads captured; the evaluation's flags.
    int evaluate_node(uint32_t id) {
        Node &n = g_.nodes[id];
        n.state = STATE_PENDING; // a read of its own cell is a cycle
        capture_.reset();
        SheetReadObserver *outer = sheet_observe_reads(&capture_);
        CellTextBuffer buffer;
        const FormulaResult r = evaluate_(const_cast<Sheet *>(n.key.sheet), n.key.row, n.key.col,
                                          cell_text(n.cell, &buffer), n.cell);
        sheet_observe_reads(outer);
        if (capture_.out_of_memory) {
            throw std::bad_alloc();
        }
        return r.flags;
    }

    void finish(uint32_t id) {
        Node &n = g_.nodes[id];
        n.state = STATE_DONE;
        capture_.settled(id);
        settled_.push_back(id);
        const double after = n.cell->value;
        if (!(after == n.before || (std::isnan(after) && std::isnan(n.before)))) {
            changed_++;
        }
    }

    // Records the reads of the evaluation just finished as the node's, unless they are the
    // ones recorded already.
    void record(uint32_t id, bool is_volatile) {
        uint64_t digest = 0x9E3779B97F4A7C15ull;
        for (const Area &a : capture_.reads) {
            digest = mix(digest ^ hash_key(Key{a.sheet, a.r1, a.c1}));
            digest = mix(digest ^ hash_key(Key{a.sheet, a.r2, a.c2}));
        }
        Node &n = g_.nodes[id];
        n.is_volatile = is_volatile;
        if (is_volatile && !n.listed_volatile) {
            g_.volatiles.push_back(id);
            g_.nodes[id].listed_volatile = true;
        }
        if (g_.nodes[id].reads == digest) {
            return;
        }
        g_.nodes[id].reads = digest;
        g_.settled_order_valid = false;
        for (Area a : capture_.reads) {
            const int64_t cells = (int64_t{a.r2} - a.r1 + 1) * (int64_t{a.c2} - a.c1 + 1);
            if (cells > SMALL_AREA) {
                a.reader = id;
                add_area(a);
                continue;
            }
            for (int row = a.r1; row <= a.r2; row++) {
                for (int col = a.c1; col <= a.c2; col++) {
                    const Key k{a.sheet, row, col};
                    const auto e = static_cast<uint32_t>(g_.edges.size());
                    const uint32_t read = g_.node_of.find(k);
                    // The new reader goes first.
                    if (read != NONE) {
                        g_.edges.push_back(Edge{id, g_.nodes[read].first_reader});
                        g_.nodes[read].first_reader = e;
                        continue;
                    }
                    uint32_t &head = g_.readers.insert(k, e);
                    g_.edges.push_back(Edge{id, head == e ? NONE : head});
                    head = e;
                }
            }
        }
    }

    void add_area(const Area &a) {
        const auto index = static_cast<uint32_t>(g_.areas.size());
        g_.areas.push_back(a);
        if (int64_t{a.c2} - a.c1 >= WIDE_AREA) {
            g_.wide_areas.push_back(index);
            return;
        }
        for (int col = a.c1; col <= a.c2; col++) {
            const auto fresh = static_cast<uint32_t>(g_.area_lists.size());
            const uint32_t list = g_.area_column.insert(Key{a.sheet, 0, col}, fresh);
            if (list == fresh) {
                g_.area_lists.emplace_back();
            }
            g_.area_lists[list].push_back(index);
        }
    }

    RecalcGraph &g_;
    RecalcEvaluate evaluate_;
    Capture capture_;
    std::vector<uint32_t> order_;
    std::vector<uint32_t> stack_;
    std::vector<uint32_t> settled_; // nodes in the order they were settled
    int changed_ = 0;
};

RecalcGraph *graph_of(const Sheet *sheet) {
    if (sheet == nullptr || sheet->book == nullptr) {
        return nullptr;
    }
    return sheet->book->recalc;
}

} // namespace

int recalc_run(Book *book, Sheet *sheet, int scope, RecalcEvaluate evaluate, int *changed) {
    if (changed != nullptr) {
        *changed = 0;
    }
    if (book == nullptr && sheet != nullptr) {
        book = sheet->book;
    }
    if (book == nullptr && sheet == nullptr) {
        return 1;
    }
    if (evaluate == nullptr) {
        evaluate = formula_evaluate;
    }
    try {
        if (book == nullptr) {
            // A sheet in no book keeps no record: between runs nobody notes its changes.
            if (scope == RECALC_CHANGES) {
                return 0;
            }
            RecalcGraph local;
            Runner runner(local, evaluate);
            runner.rebuild(nullptr, sheet);
            if (changed != nullptr) {
                *changed = runner.changed();
            }
            return 0;
        }
        if (book->recalc == nullptr) {
            book->recalc = new RecalcGraph;
        }
        RecalcGraph &g = *book->recalc;
        Runner runner(g, evaluate);
        if (!g.valid) {
            runner.rebuild(book, nullptr);
        } else {
            runner.incremental(sheet, scope);
        }
        runner.keep_order();
        // Entries that no longer hold pile up as formulas change what they read; past a
        // point the next run rebuilds the record instead.
        if (g.edges.size() + g.areas.size() > 4 * g.nodes.size() + (size_t{1} << 20)) {
            g.valid = false;
        }
        if (changed != nullptr) {
            *changed = runner.changed();
        }
        return 0;
    } catch (const std::bad_alloc &) {
        if (book != nullptr && book->recalc != nullptr) {
            book->recalc->clear();
            book->recalc->valid = false;
        }
        return 1;
    }
}

void recalc_note_cell(const Sheet *sheet, int row, int col) {
    RecalcGraph *g = graph_of(sheet);
    if (g == nullptr || !g->valid) {
        return;
    }
    if (g->journal.size() >= JOURNAL_LIMIT) {
        g->valid = false;
        g->journal.clear();
        return;
    }
    try {
        g->journal.push_back(Key{sheet, row, col});
    } catch (const std::bad_alloc &) {
        g->valid = false;
        g->journal.clear();
    }
}

void recalc_note_book(Book *book) {
    if (book != nullptr && book->recalc != nullptr) {
        book->recalc->valid = false;
        book->recalc->journal.clear();
    }
}

void recalc_note_sheet(const Sheet *sheet) {
    if (sheet != nullptr) {
        recalc_note_book(sheet->book);
    }
}

void recalc_graph_free(RecalcGraph *graph) {
    delete graph;
}

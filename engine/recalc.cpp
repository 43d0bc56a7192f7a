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
// Areas up to this many cells are recorded cell by cell, larger ones as areas that every
// changed position is checked against.
constexpr int64_t SMALL_AREA = 64;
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

uint64_t hash_key(const Key &k) {
    uint64_t pos = (uint64_t{static_cast<uint32_t>(k.row)} << 32) | static_cast<uint32_t>(k.col);
    return mix(pos ^ mix(reinterpret_cast<uintptr_t>(k.sheet)));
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
};

struct Node {
    Key key;
    Cell *cell;     // valid during a run the node takes part in
    double before;  // the value when the run took the node in
    uint64_t reads; // digest of the reads recorded for the node
    uint32_t run;   // the last run that took the node in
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

bool live_formula(const Cell *cell) {
    return cell != nullptr &&
           (cell->type == CELL_TYPE_FORMULA_LIVE || cell->type == CELL_TYPE_FORMULA_ERROR) &&
           cell->text != nullptr && cell->text[0] == '=';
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
    std::vector<uint32_t> volatiles;
    std::vector<Key> journal; // positions changed since the last run
    uint32_t run = 0;

    void clear() {
        nodes.clear();
        node_of.clear();
        readers.clear();
        edges.clear();
        areas.clear();
        volatiles.clear();
        journal.clear();
        run = 0;
    }
};

namespace {

// What one evaluation reads, checked against the running recalculation.
struct Capture final : SheetReadObserver {
    RecalcGraph *graph = nullptr;
    std::vector<Area> reads;
    std::vector<uint32_t> waiting; // formula cells read that this run has still to settle
    bool read_pending = false;     // read a formula cell that waits for this one
    bool out_of_memory = false;

    void reset() {
        reads.clear();
        waiting.clear();
        read_pending = false;
    }
    void read_area(const Sheet *sheet, int r1, int c1, int r2, int c2) override {
        try {
            reads.push_back(Area{sheet, r1, c1, r2, c2, NONE});
        } catch (const std::bad_alloc &) {
            out_of_memory = true;
        }
    }
    void read_cell(const Sheet *sheet, const Cell *cell, int row, int col) override {
        if (cell->type != CELL_TYPE_FORMULA_LIVE && cell->type != CELL_TYPE_FORMULA_ERROR) {
            return;
        }
        const uint32_t id = graph->node_of.find(Key{sheet, row, col});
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
        settle_all();
    }

    void incremental(Book *book, Sheet *sheet, int scope) {
        start_run();
        std::vector<uint32_t> roots;
        for (const Key &k : g_.journal) {
            const Cell *cell = sheet_get_cell(k.sheet, k.row, k.col);
            if (live_formula(cell)) {
                roots.push_back(node_at(k));
            } else {
                collect_readers(k, &roots);
            }
        }
        g_.journal.clear();
        if (scope == RECALC_SHEET && sheet != nullptr) {
            take_sheet_roots(sheet, &roots);
        } else if (scope == RECALC_BOOK) {
            struct Walk {
                Runner *runner;
                std::vector<uint32_t> *roots;
            } walk{this, &roots};
            book_for_each_sheet(
                book,
                [](Sheet *s, const char *, void *ud) {
                    auto *w = static_cast<Walk *>(ud);
                    w->runner->take_sheet_roots(s, w->roots);
                    return 0;
                },
                &walk);
        } else if (scope == RECALC_VOLATILE || scope == RECALC_VOLATILE_BOOK) {
            for (uint32_t id : g_.volatiles) {
                const Node &n = g_.nodes[id];
                if (n.is_volatile && (scope == RECALC_VOLATILE_BOOK || n.key.sheet == sheet)) {
                    roots.push_back(id);
                }
            }
        }
        order_from(roots);
        for (uint32_t id : order_) {
            Node &n = g_.nodes[id];
            n.cell = sheet_get_cell(n.key.sheet, n.key.row, n.key.col);
            if (live_formula(n.cell)) {
                n.before = n.cell->value;
            } else {
                n.state = STATE_DONE;
            }
        }
        settle_all();
    }

    int changed() const { return changed_; }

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

    uint32_t node_at(const Key &k) {
        const auto fresh = static_cast<uint32_t>(g_.nodes.size());
        const uint32_t id = g_.node_of.insert(k, fresh);
        if (id == fresh) {
            g_.nodes.push_back(Node{k, nullptr, 0, 0, 0, STATE_DONE, false, false});
        }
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
                    r->take(r->node_at(Key{s, row, col}), cell);
                }
                return 0;
            },
            this);
    }

    void take_sheet_roots(Sheet *sheet, std::vector<uint32_t> *roots) {
        struct Walk {
            Runner *runner;
            std::vector<uint32_t> *roots;
        } walk{this, roots};
        sheet_scan(
            sheet, 1, 1, 0, 0,
            [](Sheet *s, Cell *cell, int row, int col, void *ud) {
                if (live_formula(cell)) {
                    auto *w = static_cast<Walk *>(ud);
                    w->roots->push_back(w->runner->node_at(Key{s, row, col}));
                }
                return 0;
            },
            &walk);
    }

    // Appends the formulas recorded as reading position k.
    void collect_readers(const Key &k, std::vector<uint32_t> *out) const {
        for (uint32_t e = g_.readers.find(k); e != NONE; e = g_.edges[e].next) {
            out->push_back(g_.edges[e].reader);
        }
        for (const Area &a : g_.areas) {
            if (inside(a, k)) {
                out->push_back(a.reader);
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
            collect_readers(g_.nodes[root].key, &children);
            while (!stack.empty()) {
                Frame &f = stack.back();
                if (f.next < children.size()) {
                    const uint32_t child = children[f.next++];
                    if (g_.nodes[child].run != g_.run) {
                        mark(child);
                        const size_t begin = children.size();
                        stack.push_back(Frame{child, begin, begin});
                        collect_readers(g_.nodes[child].key, &children);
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
        n.cell = nullptr;
    }

    void settle_all() {
        for (size_t i = 0; i < order_.size(); i++) {
            if (g_.nodes[order_[i]].state == STATE_WAITING) {
                settle(order_[i]);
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
            Node &n = g_.nodes[id];
            if (n.state == STATE_DONE) {
                stack_.pop_back();
                continue;
            }
            n.state = STATE_PENDING; // a read of its own cell is a cycle
            capture_.reset();
            SheetReadObserver *outer = sheet_observe_reads(&capture_);
            const FormulaResult r = evaluate_(const_cast<Sheet *>(n.key.sheet), n.key.row,
                                              n.key.col, n.cell->text, n.cell);
            sheet_observe_reads(outer);
            if (capture_.out_of_memory) {
                throw std::bad_alloc();
            }
            if (!capture_.waiting.empty()) {
                stack_.insert(stack_.end(), capture_.waiting.begin(), capture_.waiting.end());
                continue;
            }
            Node &node = n;
            if (capture_.read_pending) {
                node.cell->type = CELL_TYPE_FORMULA_ERROR;
                node.cell->value = static_cast<double>(std::strlen(node.cell->text) + 1) * 1000.0 +
                                   FORMULA_ERR_CIRCULAR;
            }
            record(id, (r.flags & FORMULA_FLAG_VOLATILE) != 0);
            node.state = STATE_DONE;
            const double after = node.cell->value;
            if (!(after == node.before || (std::isnan(after) && std::isnan(node.before)))) {
                changed_++;
            }
            stack_.pop_back();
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
        for (Area a : capture_.reads) {
            const int64_t cells = (int64_t{a.r2} - a.r1 + 1) * (int64_t{a.c2} - a.c1 + 1);
            if (cells > SMALL_AREA) {
                a.reader = id;
                g_.areas.push_back(a);
                continue;
            }
            for (int row = a.r1; row <= a.r2; row++) {
                for (int col = a.c1; col <= a.c2; col++) {
                    const auto e = static_cast<uint32_t>(g_.edges.size());
                    uint32_t &head = g_.readers.insert(Key{a.sheet, row, col}, e);
                    uint32_t next = NONE;
                    if (head != e) { // the position had readers: put this one first
                        next = head;
                        head = e;
                    }
                    g_.edges.push_back(Edge{id, next});
                }
            }
        }
    }

    RecalcGraph &g_;
    RecalcEvaluate evaluate_;
    Capture capture_;
    std::vector<uint32_t> order_;
    std::vector<uint32_t> stack_;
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
            runner.incremental(book, sheet, scope);
        }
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

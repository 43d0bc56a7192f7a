// Recalculation in dependency order: random books checked against values computed in
// topological order here, cycles, a shuffled chain, and undo and redo.
#include "engine/cell_text_of.h"
#include "engine/recalc.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <iterator>
#include <map>
#include <random>
#include <string>
#include <tuple>
#include <unistd.h>
#include <vector>

#include "book_fixture.h"
#include "engine/book.h"
#include "engine/book_file.h"
#include "engine/formula.h"
#include "engine/sheet.h"
#include "engine/sheet_file.h"
#include "engine/undo.h"

namespace {

std::string ref(int row, int col) {
    return "r" + std::to_string(row) + "c" + std::to_string(col);
}

// Error code and position of a failed cell; {-1, -1} for any other.
std::pair<int, int> error_of(const Cell *cell) {
    if (cell == nullptr || cell->type != CELL_TYPE_FORMULA_ERROR) {
        return {-1, -1};
    }
    const auto v = static_cast<long long>(cell->value);
    return {static_cast<int>(v % 1000), static_cast<int>(v / 1000)};
}

// A book of three sheets whose formulas read each other across sheets through single
// references, sums over ranges, offsets and lookups. Each formula has a rank and reads
// only cells of lower rank or empty positions, so the values follow from evaluating in
// rank order, which the model does with its own arithmetic.
class RandomBook {
public:
    static constexpr int SHEETS = 3;
    static constexpr int ROWS = 120;
    static constexpr int COLS = 12;

    explicit RandomBook(unsigned seed) : rng_(seed) {}

    struct Slot {
        bool used = false;
        bool formula = false;
        int rank = 0; // constants 0, formulas from 1
        double constant = 0;
        std::string text;
        // What the formula computes: terms to average, each a cell or a range sum or
        // a lookup.
        struct Term {
            int kind; // 0 cell, 1 range sum, 2 vlookup of a cell's value in a column
            int sheet, r1, c1, r2, c2;
            int key_row; // vlookup: the cell in the column whose value is looked up
        };
        std::vector<Term> terms;
        double value = 0;
    };

    Slot &at(int sheet, int row, int col) {
        return slots_[sheet][static_cast<size_t>((row - 1) * COLS + (col - 1))];
    }

    // Fills about two thirds of the positions; a third of the used ones are constants.
    void generate(int formulas) {
        std::vector<std::array<int, 3>> free;
        for (int s = 0; s < SHEETS; s++) {
            slots_[s].assign(ROWS * COLS, Slot{});
            for (int r = 1; r <= ROWS; r++) {
                for (int c = 1; c <= COLS; c++) {
                    free.push_back({s, r, c});
                }
            }
        }
        std::shuffle(free.begin(), free.end(), rng_);
        const int constants = formulas / 2;
        if (static_cast<size_t>(constants + formulas) > free.size()) {
            ADD_FAILURE() << "more cells than positions";
            return;
        }
        for (int i = 0; i < constants + formulas; i++) {
            auto [s, r, c] = free[static_cast<size_t>(i)];
            Slot &slot = at(s, r, c);
            slot.used = true;
            if (i < constants) {
                slot.constant = static_cast<double>(rng_() % 100);
                slot.text = std::to_string(static_cast<int>(slot.constant));
            } else {
                slot.formula = true;
                slot.rank = i - constants + 1;
            }
        }
        // Every rank is known before any formula is written.
        for (int i = constants; i < constants + formulas; i++) {
            auto [s, r, c] = free[static_cast<size_t>(i)];
            make_formula(s, r, c);
        }
    }

    // A new formula of the same rank, or a new constant.
    void edit(int sheet, int row, int col) {
        Slot &slot = at(sheet, row, col);
        if (slot.formula) {
            make_formula(sheet, row, col);
        } else {
            slot.constant = static_cast<double>(rng_() % 100);
            slot.text = std::to_string(static_cast<int>(slot.constant));
        }
    }

    // Random used position.
    std::array<int, 3> pick_used() {
        for (;;) {
            const int s = static_cast<int>(rng_() % SHEETS);
            const int r = static_cast<int>(rng_() % ROWS) + 1;
            const int c = static_cast<int>(rng_() % COLS) + 1;
            if (at(s, r, c).used) {
                return {s, r, c};
            }
        }
    }

    // Values of every used position, formulas in rank order.
    void compute() {
        std::vector<std::array<int, 3>> order;
        for (int s = 0; s < SHEETS; s++) {
            for (int r = 1; r <= ROWS; r++) {
                for (int c = 1; c <= COLS; c++) {
                    Slot &slot = at(s, r, c);
                    if (slot.used && !slot.formula) {
                        slot.value = slot.constant;
                    } else if (slot.formula) {
                        order.push_back({s, r, c});
                    }
                }
            }
        }
        std::sort(order.begin(), order.end(), [&](const auto &a, const auto &b) {
            return at(a[0], a[1], a[2]).rank < at(b[0], b[1], b[2]).rank;
        });
        for (const auto &p : order) {
            Slot &slot = at(p[0], p[1], p[2]);
            double total = 0;
            for (const auto &t : slot.terms) {
                total = total + term_value(t);
            }
            slot.value = total / static_cast<double>(slot.terms.size()) + 1;
        }
    }

    static std::string sheet_name(int s) { return "Sheet " + std::to_string(s + 1); }

    std::mt19937 &rng() { return rng_; }

private:
    double value_at(int s, int r, int c) {
        if (r < 1 || r > ROWS || c < 1 || c > COLS) {
            return 0;
        }
        const Slot &slot = at(s, r, c);
        return slot.used ? slot.value : 0;
    }

    double term_value(const Slot::Term &t) {
        if (t.kind == 0) {
            return value_at(t.sheet, t.r1, t.c1);
        }
        if (t.kind == 1) {
            double sum = 0;
            for (int r = t.r1; r <= t.r2; r++) {
                for (int c = t.c1; c <= t.c2; c++) {
                    if (at(t.sheet, r, c).used) {
                        sum += at(t.sheet, r, c).value;
                    }
                }
            }
            return sum;
        }
        // The first used cell of the column holding the key's value; the cell beside it.
        const double key = value_at(t.sheet, t.key_row, t.c1);
        for (int r = t.r1; r <= t.r2; r++) {
            if (at(t.sheet, r, t.c1).used && at(t.sheet, r, t.c1).value == key) {
                return value_at(t.sheet, r, t.c1 + 1);
            }
        }
        ADD_FAILURE() << "lookup without a match";
        return 0;
    }

    // True when every used position of the area has a rank below rank.
    bool below(int s, int r1, int c1, int r2, int c2, int rank) {
        if (r1 < 1 || c1 < 1 || r2 > ROWS || c2 > COLS) {
            return false;
        }
        for (int r = r1; r <= r2; r++) {
            for (int c = c1; c <= c2; c++) {
                const Slot &slot = at(s, r, c);
                if (slot.used && slot.formula && slot.rank >= rank) {
                    return false;
                }
            }
        }
        return true;
    }

    std::string prefix(int own, int s) { return s == own ? "" : "'" + sheet_name(s) + "'"; }

    void make_formula(int own, int row, int col) {
        Slot &slot = at(own, row, col);
        slot.terms.clear();
        std::string sum;
        const int wanted = 1 + static_cast<int>(rng_() % 3);
        for (int tries = 0; static_cast<int>(slot.terms.size()) < wanted && tries < 200; tries++) {
            const int s = static_cast<int>(rng_() % SHEETS);
            const int r = static_cast<int>(rng_() % ROWS) + 1;
            const int c = static_cast<int>(rng_() % COLS) + 1;
            const int kind = static_cast<int>(rng_() % 4);
            std::string term;
            if (kind == 0 && below(s, r, c, r, c, slot.rank)) {
                slot.terms.push_back({0, s, r, c, r, c, 0});
                term = prefix(own, s) + ref(r, c);
            } else if (kind == 1) {
                const int r2 = std::min(ROWS, r + static_cast<int>(rng_() % 4));
                const int c2 = std::min(COLS, c + static_cast<int>(rng_() % 3));
                if (!below(s, r, c, r2, c2, slot.rank)) {
                    continue;
                }
                slot.terms.push_back({1, s, r, c, r2, c2, 0});
                term = "sum(" + prefix(own, s) + ref(r, c) + ":" + ref(r2, c2) + ")";
            } else if (kind == 2 && s == own) {
                // offset from a cell written relative to the formula's own position
                const int dr = static_cast<int>(rng_() % 5) - 2;
                const int dc = static_cast<int>(rng_() % 5) - 2;
                if (!below(s, r, c, r, c, slot.rank) || r - dr < 1 || c - dc < 1) {
                    continue;
                }
                slot.terms.push_back({0, s, r, c, r, c, 0});
                term = "offset(#r[" + std::to_string(r - dr - row) + "]c[" +
                       std::to_string(c - dc - col) + "]," + std::to_string(dr) + "," +
                       std::to_string(dc) + ")";
            } else if (kind == 3 && c < COLS) {
                const int r2 = std::min(ROWS, r + 1 + static_cast<int>(rng_() % 4));
                const int key_row =
                    r + static_cast<int>(rng_() % static_cast<unsigned>(r2 - r + 1));
                if (!at(s, key_row, c).used || !below(s, r, c, r2, c + 1, slot.rank)) {
                    continue;
                }
                slot.terms.push_back({2, s, r, c, r2, c, key_row});
                term = "vlookup(" + prefix(own, s) + ref(key_row, c) + "," + prefix(own, s) +
                       ref(r, c) + ":" + ref(r2, c) + ",1)";
            } else {
                continue;
            }
            sum += (sum.empty() ? "" : "+") + term;
        }
        if (slot.terms.empty()) {
            slot.terms.push_back({0, own, 0, 0, 0, 0, 0}); // reads nothing: a term of 0
            sum = "0";
        }
        slot.text = "=(" + sum + ")/" + std::to_string(slot.terms.size()) + "+1";
    }

    std::mt19937 rng_;
    std::vector<Slot> slots_[SHEETS];
};

class RecalcTest : public BookFixture {
protected:
    Sheet *sheets[RandomBook::SHEETS] = {};

    void add_sheets() {
        for (int s = 0; s < RandomBook::SHEETS; s++) {
            sheets[s] = add_sheet(RandomBook::sheet_name(s).c_str());
        }
    }

    // Stores every used position of the model, in a random order.
    void store(RandomBook &model) {
        std::vector<std::array<int, 3>> cells;
        for (int s = 0; s < RandomBook::SHEETS; s++) {
            for (int r = 1; r <= RandomBook::ROWS; r++) {
                for (int c = 1; c <= RandomBook::COLS; c++) {
                    if (model.at(s, r, c).used) {
                        cells.push_back({s, r, c});
                    }
                }
            }
        }
        std::shuffle(cells.begin(), cells.end(), model.rng());
        for (const auto &p : cells) {
            set(sheets[p[0]], p[1], p[2], model.at(p[0], p[1], p[2]).text.c_str());
        }
    }

    // Every used position holds the model's value; reports the first few that do not.
    static void expect_values(RandomBook &model, Sheet *const *in, const std::string &when) {
        model.compute();
        int wrong = 0;
        for (int s = 0; s < RandomBook::SHEETS; s++) {
            for (int r = 1; r <= RandomBook::ROWS; r++) {
                for (int c = 1; c <= RandomBook::COLS; c++) {
                    const RandomBook::Slot &slot = model.at(s, r, c);
                    if (!slot.used) {
                        continue;
                    }
                    const Cell *cell = sheet_get_cell(in[s], r, c);
                    ASSERT_NE(cell, nullptr);
                    if (cell->type == CELL_TYPE_FORMULA_ERROR || cell->value != slot.value) {
                        if (++wrong <= 5) {
                            ADD_FAILURE() << when << ": sheet " << s + 1 << " " << ref(r, c) << " "
                                          << slot.text << " holds " << cell->value << " (type "
                                          << cell->type << "), expected " << slot.value;
                        }
                    }
                }
            }
        }
        EXPECT_EQ(wrong, 0) << when;
    }
};

TEST_F(RecalcTest, RandomBooksMatchTheModelAfterLoadingAndAfterEdits) {
    for (unsigned seed = 1; seed <= 3; seed++) {
        SCOPED_TRACE("seed " + std::to_string(seed));
        book.reset(book_new());
        add_sheets();
        RandomBook model(seed);
        model.generate(2000);
        store(model);
        ASSERT_EQ(book_recalc(book.get(), 0), 0);
        expect_values(model, sheets, "after the first recalculation");
        int changed = -1;
        ASSERT_EQ(book_recalc(book.get(), 1), 0);
        ASSERT_EQ(sheet_recalc(sheets[0], &changed, 1), 0);
        EXPECT_EQ(changed, 0);

        // Saved and loaded again, the book recalculates to the same values.
        char path[] = "/tmp/recalc_test_XXXXXX";
        const int fd = mkstemp(path);
        ASSERT_GE(fd, 0);
        close(fd);
        ASSERT_EQ(book_save(book.get(), path, FILE_TYPE_TSV_BOOK), 0);
        int type = 0;
        BookPtr loaded(book_load(path, &type));
        std::remove(path);
        ASSERT_NE(loaded, nullptr);
        Sheet *loaded_sheets[RandomBook::SHEETS];
        for (int s = 0; s < RandomBook::SHEETS; s++) {
            loaded_sheets[s] = book_get_sheet(loaded.get(), RandomBook::sheet_name(s).c_str());
            ASSERT_NE(loaded_sheets[s], nullptr);
        }
        ASSERT_EQ(book_recalc(loaded.get(), 0), 0);
        expect_values(model, loaded_sheets, "after loading");

        // Edits of one cell, each followed by the recalculation after a change, with the
        // edited sheet shown: every sheet is current.
        for (int i = 0; i < 60; i++) {
            auto [s, r, c] = model.pick_used();
            model.edit(s, r, c);
            set(sheets[s], r, c, model.at(s, r, c).text.c_str());
            ASSERT_EQ(book_recalc_changes(book.get(), sheets[s]), 0);
            expect_values(model, sheets, "after edit " + std::to_string(i));
            if (HasFailure()) {
                return;
            }
        }
        // Several edits, then one recalculation of another sheet.
        for (int i = 0; i < 20; i++) {
            auto [s, r, c] = model.pick_used();
            model.edit(s, r, c);
            set(sheets[s], r, c, model.at(s, r, c).text.c_str());
        }
        ASSERT_EQ(sheet_recalc(sheets[2], nullptr, 0), 0);
        expect_values(model, sheets, "after a batch of edits");
    }
}

TEST_F(RecalcTest, CyclesAndWhatReadsThemFailWithCode11) {
    struct Case {
        const char *name;
        // sheet (1 or 2), row, column, text
        std::vector<std::tuple<int, int, int, std::string>> cells;
        std::vector<std::tuple<int, int, int>> circular;
        std::vector<std::tuple<int, int, int, double>> values;
    };
    const Case cases[] = {
        {"itself",
         {{1, 1, 1, "=r1c1+1"}, {1, 2, 1, "=r1c1*2"}, {1, 3, 1, "=5"}},
         {{1, 1, 1}, {1, 2, 1}},
         {}},
        {"in its own range",
         {{1, 1, 1, "2"}, {1, 3, 1, "=sum(r1c1:r4c1)"}, {1, 5, 1, "=r1c1+1"}},
         {{1, 3, 1}},
         {{1, 5, 1, 3}}},
        {"two cells",
         {{1, 1, 1, "=r2c1+1"},
          {1, 2, 1, "=r1c1+1"},
          {1, 3, 1, "=r2c1"},
          {1, 4, 1, "=r5c1+1"},
          {1, 5, 1, "7"}},
         {{1, 1, 1}, {1, 2, 1}, {1, 3, 1}},
         {{1, 4, 1, 8}}},
        {"across sheets",
         {{1, 1, 1, "='Sheet 2'r1c1+1"},
          {2, 1, 1, "='Sheet 1'r2c2+1"},
          {1, 2, 2, "=r1c1"},
          {2, 5, 5, "=sum('Sheet 1'r1c1:r3c3)"},
          {2, 6, 6, "='Sheet 1'r9c9+2"},
          {1, 9, 9, "1"}},
         {{1, 1, 1}, {2, 1, 1}, {1, 2, 2}, {2, 5, 5}},
         {{2, 6, 6, 3}}},
        {"through offset",
         {{1, 1, 1, "=offset(#r1c2,1,0)"}, {1, 2, 2, "=r1c1+1"}},
         {{1, 1, 1}, {1, 2, 2}},
         {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        book.reset(book_new());
        Sheet *s[2] = {add_sheet("Sheet 1"), add_sheet("Sheet 2")};
        for (const auto &[sheet, row, col, text] : c.cells) {
            set(s[sheet - 1], row, col, text.c_str());
        }
        for (int round = 0; round < 2; round++) {
            // The first recalculation learns the reads; the second goes by them.
            ASSERT_EQ(book_recalc(book.get(), 0), 0);
            for (const auto &[sheet, row, col] : c.circular) {
                const Cell *cell = sheet_get_cell(s[sheet - 1], row, col);
                ASSERT_NE(cell, nullptr);
                const int length = static_cast<int>(std::string(TextOf(cell)).size());
                EXPECT_EQ(error_of(cell), std::make_pair(int{FORMULA_ERR_CIRCULAR}, length + 1))
                    << sheet << " " << ref(row, col) << " round " << round;
            }
            for (const auto &[sheet, row, col, value] : c.values) {
                const Cell *cell = sheet_get_cell(s[sheet - 1], row, col);
                EXPECT_EQ(cell->type, CELL_TYPE_FORMULA_LIVE) << ref(row, col);
                EXPECT_EQ(cell->value, value) << ref(row, col);
            }
        }
    }
    // Breaking a cycle brings its cells and what reads them back.
    book.reset(book_new());
    Sheet *a = add_sheet("A");
    set(a, 1, 1, "=r2c1+1");
    set(a, 2, 1, "=r1c1+1");
    set(a, 3, 1, "=r1c1+r2c1");
    ASSERT_EQ(book_recalc(book.get(), 0), 0);
    EXPECT_EQ(error_of(sheet_get_cell(a, 3, 1)).first, FORMULA_ERR_CIRCULAR);
    // Typed while the cycle stands, a formula reading it fails at once.
    set(a, 4, 1, "=r3c1");
    EXPECT_EQ(error_of(sheet_get_cell(a, 4, 1)), std::make_pair(int{FORMULA_ERR_CIRCULAR}, 6));
    set(a, 2, 1, "10");
    ASSERT_EQ(book_recalc_changes(book.get(), a), 0);
    EXPECT_EQ(sheet_get_cell(a, 1, 1)->value, 11);
    EXPECT_EQ(sheet_get_cell(a, 3, 1)->value, 21);
    EXPECT_EQ(sheet_get_cell(a, 4, 1)->value, 21);
}

TEST_F(RecalcTest, ShuffledChainIsRightAfterOneRecalculation) {
    // =r[p]c1+1 chains 30 cells whose rows are a random permutation: a pass in either
    // direction meets most of them before what they read.
    std::mt19937 rng(18);
    std::vector<int> rows(30);
    for (int i = 0; i < 30; i++) {
        rows[static_cast<size_t>(i)] = i + 1;
    }
    std::shuffle(rows.begin(), rows.end(), rng);
    Sheet *s = add_sheet("Sheet 1");
    set(s, rows[0], 1, "1");
    for (size_t i = 1; i < rows.size(); i++) {
        set(s, rows[i], 1, ("=" + ref(rows[i - 1], 1) + "+1").c_str());
    }
    for (int round = 0; round < 3; round++) {
        const std::string seed = std::to_string(100 * round);
        set(s, rows[0], 1, seed.c_str());
        if (round == 0) {
            ASSERT_EQ(sheet_recalc(s, nullptr, 0), 0);
        } else {
            ASSERT_EQ(book_recalc_changes(book.get(), s), 0);
        }
        for (size_t i = 0; i < rows.size(); i++) {
            EXPECT_EQ(sheet_get_cell(s, rows[i], 1)->value, 100.0 * round + static_cast<double>(i))
                << "round " << round << " link " << i;
        }
    }
}

TEST(RecalcOrder, LongShuffledChainNeedsNoRecursion) {
    // Deep enough that a recursive evaluation would exhaust the stack.
    constexpr int N = 200000;
    BookPtr book(book_new());
    Sheet *s = sheet_new();
    ASSERT_EQ(book_add_sheet(book.get(), s, "S"), 0);
    std::vector<int> rows(N);
    for (int i = 0; i < N; i++) {
        rows[static_cast<size_t>(i)] = i + 1;
    }
    std::mt19937 rng(7);
    std::shuffle(rows.begin(), rows.end(), rng);
    sheet_set_cell(s, rows[0], 1, "0");
    for (size_t i = 1; i < rows.size(); i++) {
        sheet_set_cell(s, rows[i], 1, ("=" + ref(rows[i - 1], 1) + "+1").c_str());
    }
    ASSERT_EQ(book_recalc(book.get(), 0), 0);
    EXPECT_EQ(sheet_get_cell(s, rows[N - 1], 1)->value, N - 1);
    sheet_set_cell(s, rows[0], 1, "5");
    ASSERT_EQ(book_recalc_changes(book.get(), s), 0);
    EXPECT_EQ(sheet_get_cell(s, rows[N - 1], 1)->value, N + 4);
    EXPECT_EQ(sheet_get_cell(s, rows[N / 2], 1)->value, N / 2 + 5);
}

TEST_F(RecalcTest, EditsInsideLargeAndWideRangesReachTheirReaders) {
    // Ranges too large to note cell by cell: a tall block, a whole column, a wide block,
    // one on another sheet, and the formula cells inside them that other formulas read.
    Sheet *s = add_sheet("S");
    Sheet *t = add_sheet("T");
    struct Reader {
        Sheet *sheet;
        int row, col;
        const char *text;
    };
    const Reader readers[] = {
        {s, 1, 50, "=sum(r1c1:r300c2)"}, {s, 2, 50, "=count(r1c1:r1000000000c1)"},
        {s, 3, 50, "=sum(r1c1:r2c40)"},  {t, 1, 1, "=sum('S'r1c1:r300c2)+'S'r1c50"},
        {s, 4, 50, "=r1c50+r3c50"},
    };
    // Written before what they read, so only the recorded reads can order them.
    for (const Reader &r : readers) {
        set(r.sheet, r.row, r.col, r.text);
    }
    for (int row = 1; row <= 300; row++) {
        set(s, row, 1, std::to_string(row).c_str());
    }
    set(s, 2, 30, "1000");
    set(s, 150, 2, "=r150c1*2"); // inside the tall block, read through it
    ASSERT_EQ(book_recalc(book.get(), 0), 0);
    auto value = [](Sheet *sheet, int row, int col) {
        return sheet_get_cell(sheet, row, col)->value;
    };
    const double column = 300 * 301 / 2;
    EXPECT_EQ(value(s, 1, 50), column + 300);
    EXPECT_EQ(value(s, 2, 50), 300);
    EXPECT_EQ(value(s, 3, 50), 1 + 2 + 1000);
    EXPECT_EQ(value(t, 1, 1), 2 * (column + 300));
    struct Edit {
        int row, col;
        const char *text;
        double tall, count, wide;
    };
    const Edit edits[] = {
        {150, 1, "0", column - 150, 300, 1003},           // read by the tall block twice
        {2, 30, "1", column - 150, 300, 4},               // only the wide block
        {5000, 1, "7", column - 150, 301, 4},             // only the whole column
        {150, 2, "=r1c1+r2c1", column - 150 + 3, 301, 4}, // a formula inside the block
        {2, 1, "=r3c1", column - 145, 301, 5},            // read by that formula too
    };
    for (const Edit &e : edits) {
        SCOPED_TRACE(std::string("r") + std::to_string(e.row) + "c" + std::to_string(e.col));
        set(s, e.row, e.col, e.text);
        ASSERT_EQ(book_recalc_changes(book.get(), s), 0);
        EXPECT_EQ(value(s, 1, 50), e.tall);
        EXPECT_EQ(value(s, 2, 50), e.count);
        EXPECT_EQ(value(s, 3, 50), e.wide);
        EXPECT_EQ(value(t, 1, 1), 2 * e.tall);
        EXPECT_EQ(value(s, 4, 50), e.tall + e.wide);
    }
}

TEST_F(RecalcTest, LookupsAndTwoRangeFunctionsFollowWhatTheyRead) {
    // Readers of a block of formulas, written before the block and checked against a book
    // built in reading order, where every formula met its inputs already computed.
    const char *const readers[] = {
        "=index(r1c1:r5c3,2,3)",
        "=match(r3c2,r1c2:r5c2,0)",
        "=hlookup(r1c1,r1c1:r5c3,3)",
        "=sumproduct(r1c1:r5c1,r1c2:r5c2)",
        "=npv(0.1,r1c3:r5c3)",
        "=offset(#r1c1,4,2)",
        "=vlookup(r4c1,r1c1:r5c3,2)",
        "=index(r1c1:r5c3,match(r5c1,r1c1:r5c1,0),2)",
        "=correl(r1c1:r5c1,r1c3:r5c3)*0",
        "=r1c10+r2c10+r3c10+r4c10+r5c10+r6c10+r7c10+r8c10",
    };
    auto block = [](Sheet *s) {
        for (int row = 1; row <= 5; row++) {
            for (int col = 1; col <= 3; col++) {
                const std::string text =
                    "=r20c1*" + std::to_string(row * col) + "+" + std::to_string(col * 10 + row);
                ASSERT_NE(sheet_set_cell(s, row, col, text.c_str()), nullptr);
            }
        }
    };
    auto write_readers = [&](Sheet *s) {
        int row = 1;
        for (const char *text : readers) {
            ASSERT_NE(sheet_set_cell(s, row++, 10, text), nullptr) << text;
        }
    };
    Sheet *s = add_sheet("S");
    write_readers(s);
    block(s);
    bool first = true;
    for (const char *seed : {"2", "3", "-1", "0.5", "7"}) {
        SCOPED_TRACE(std::string("seed ") + seed);
        set(s, 20, 1, seed);
        // The first recalculation learns the reads, the others follow them.
        ASSERT_EQ(first ? book_recalc(book.get(), 0) : book_recalc_changes(book.get(), s), 0);
        first = false;
        BookPtr expected(book_new());
        Sheet *e = sheet_new();
        ASSERT_EQ(book_add_sheet(expected.get(), e, "S"), 0);
        set(e, 20, 1, seed);
        block(e);
        write_readers(e);
        for (int row = 1; row <= static_cast<int>(std::size(readers)); row++) {
            const Cell *got = sheet_get_cell(s, row, 10);
            const Cell *want = sheet_get_cell(e, row, 10);
            EXPECT_EQ(got->type, want->type) << readers[row - 1];
            EXPECT_EQ(got->value, want->value) << readers[row - 1];
        }
    }
}

TEST_F(RecalcTest, ClockAndRandomNumbersAreDrawnForTheScopeAsked) {
    Sheet *shown = add_sheet("Shown");
    Sheet *other = add_sheet("Other");
    set(shown, 1, 1, "=rand()");
    set(other, 1, 1, "=rand()");
    set(other, 2, 1, "='Shown'r1c1+1"); // reads the shown sheet's random number
    ASSERT_EQ(book_recalc(book.get(), 0), 0);
    struct Case {
        const Sheet *scope; // none: the whole book
        bool shown_drawn, other_drawn;
    } const cases[] = {{shown, true, false}, {nullptr, true, true}};
    for (const Case &c : cases) {
        Cell *a = sheet_get_cell(shown, 1, 1);
        Cell *b = sheet_get_cell(other, 1, 1);
        a->value = b->value = -1; // a new draw shows
        ASSERT_EQ(book_recalc_changes(book.get(), c.scope), 0);
        EXPECT_EQ(a->value != -1, c.shown_drawn);
        EXPECT_EQ(b->value != -1, c.other_drawn);
        EXPECT_EQ(sheet_get_cell(other, 2, 1)->value, a->value + 1);
    }
}

TEST_F(RecalcTest, UndoAndRedoLeaveEveryValueCurrent) {
    UndoHistoryPtr history(undo_history_new());
    ASSERT_NE(history, nullptr);
    history->book = book.release();
    Book *b = history->book;
    Sheet *one = sheet_new();
    Sheet *two = sheet_new();
    ASSERT_EQ(book_add_sheet(b, one, "Sheet 1"), 0);
    ASSERT_EQ(book_add_sheet(b, two, "Sheet 2"), 0);
    // Sheet 2 reads Sheet 1 through a chain that runs backwards.
    sheet_set_cell(one, 1, 1, "1");
    sheet_set_cell(one, 2, 1, "2");
    sheet_set_cell(two, 3, 1, "='Sheet 1'r1c1*10");
    sheet_set_cell(two, 2, 1, "=r3c1+sum('Sheet 1'r1c1:r2c1)");
    sheet_set_cell(two, 1, 1, "=r2c1+1");
    ASSERT_EQ(book_recalc(b, 0), 0);
    auto expect_top = [&](double value, const char *when) {
        ASSERT_EQ(book_recalc_changes(b, one), 0);
        EXPECT_EQ(sheet_get_cell(two, 1, 1)->value, value) << when;
    };
    expect_top(10 + 3 + 1, "at the start");
    ASSERT_EQ(undoable_set_cell(history.get(), one, 1, 1, "5"), UNDO_OK);
    expect_top(50 + 7 + 1, "after the edit");
    const int keys[] = {1, 0};
    ASSERT_EQ(undoable_sort_rows(history.get(), one, 1, 2, keys, 0, nullptr), UNDO_OK);
    // Sorted ascending: 5 moves below 2.
    EXPECT_EQ(sheet_get_cell(one, 1, 1)->value, 2);
    expect_top(20 + 7 + 1, "after the sort");
    ASSERT_EQ(undoable_insert_rows(history.get(), one, 1, 1), UNDO_OK);
    expect_top(0 + 2 + 1, "after inserting a row");
    ASSERT_EQ(history_undo(history.get()), 0);
    expect_top(20 + 7 + 1, "after undoing the insertion");
    ASSERT_EQ(history_undo(history.get()), 0);
    expect_top(50 + 7 + 1, "after undoing the sort");
    ASSERT_EQ(history_undo(history.get()), 0);
    expect_top(10 + 3 + 1, "after undoing the edit");
    ASSERT_EQ(history_redo(history.get()), 0);
    expect_top(50 + 7 + 1, "after redoing the edit");
    ASSERT_EQ(history_redo(history.get()), 0);
    expect_top(20 + 7 + 1, "after redoing the sort");
}

} // namespace

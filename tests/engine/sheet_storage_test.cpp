// The sheet's position maps against std::map, and wide rows (many chunks) through the
// sheet's interface against a model of the cells.
#include "engine/cell_text_of.h"
#include "engine/sheet_storage.h"

#include "engine/range_ops.h"
#include "engine/sort.h"
#include "sheet_compare.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>
#include <random>
#include <string>
#include <vector>

namespace {

using sheet_compare::NewSheet;
using sheet_compare::sheets_equal;

// Runs the position map, and then whole sheets with wide rows, through scripted and seeded random
// edits while the same edits go to a std::map, and compares the two along the way. The map tests
// store made-up pointers, numbered from 8 in steps of 8, so step 0 is still non-null and a value
// found under the wrong key shows up; here they are only compared. The sheet tests go through the
// public cell, column, range and sort calls, so chunk handling is checked by its visible results.
// Each generator has a fixed seed, which makes a failing run repeatable.
void *V(int64_t n) {
    return reinterpret_cast<void *>(static_cast<uintptr_t>(n) * 8 + 8);
}

// Every entry in order, read forwards through the map and backwards, must be the model's.
void ExpectSame(PosMap map, const std::map<int, void *> &model, const std::string &what) {
    std::vector<std::pair<int, void *>> forward;
    for (PosAt at{0, 0}; pos_valid(map, at); at = pos_next(map, at)) {
        forward.emplace_back(pos_key_at(map, at), pos_value_at(map, at));
    }
    std::vector<std::pair<int, void *>> expected(model.begin(), model.end());
    ASSERT_EQ(forward, expected) << what;
    std::vector<std::pair<int, void *>> backward;
    // The backward walk starts one chunk past the last, a position that holds no entry, because
    // pos_prev steps back before anything is read. On an empty map it returns false at once and
    // both lists stay empty.
    PosAt at{pos_chunk_count(map), 0};
    while (pos_prev(map, &at)) {
        backward.emplace_back(pos_key_at(map, at), pos_value_at(map, at));
    }
    std::reverse(backward.begin(), backward.end());
    ASSERT_EQ(backward, expected) << what;
    pos_check(map);
}

TEST(PosMap, OperationsInEveryOrderMatchAStdMap) {
    struct Case {
        const char *what;
        // Keys are produced as int64_t, the type passed to the map calls, and narrowed to int only
        // for the model.
        std::function<int64_t(int step, std::mt19937 &rng)> key;
        int steps;
        // The chance, out of 100, that a key drawn while already present is erased. With 0 the map
        // only grows.
        int erase_percent;
    };
    const int wide = 3 * POS_CHUNK_MAX;
    // The key patterns differ in where entries land: at the end, at the front, or scattered. The
    // last one reaches SHEET_MAX_ROW + 1, one past the largest row.
    const Case cases[] = {
        {"ascending", [](int i, std::mt19937 &) { return int64_t{i} * 3; }, 4 * wide, 0},
        {"descending", [](int i, std::mt19937 &) { return int64_t{SHEET_MAX_ROW} - i; }, 4 * wide,
         0},
        {"random with removals",
         [](int, std::mt19937 &rng) { return static_cast<int64_t>(rng() % (2 * wide)); }, 20 * wide,
         45},
        {"middle first", [](int i, std::mt19937 &) { return int64_t{(i * 7919) % (4 * wide)}; },
         4 * wide, 0},
        {"removals dominate",
         [](int, std::mt19937 &rng) { return static_cast<int64_t>(rng() % (4 * wide)); }, 20 * wide,
         70},
        {"sheet's far edge",
         [](int, std::mt19937 &rng) { return int64_t{SHEET_MAX_ROW + 1} - rng() % wide; }, 8 * wide,
         30},
    };
    for (const Case &c : cases) {
        // A new generator per case keeps one case's draws from depending on how many the case
        // before it used.
        std::mt19937 rng(7);
        PosMap map;
        std::map<int, void *> model;
        for (int i = 0; i < c.steps; i++) {
            int64_t key = c.key(i, rng);
            auto it = model.find(static_cast<int>(key));
            void **slot = pos_find(map, key);
            ASSERT_EQ(slot != nullptr, it != model.end()) << c.what << " key " << key;
            // A present key is either erased or left alone, and only an absent one is inserted, so
            // pos_insert never sees a duplicate here.
            if (it != model.end() && static_cast<int>(rng() % 100) < c.erase_percent) {
                PosAt at = pos_lower_bound(map, key);
                ASSERT_EQ(pos_key_at(map, at), key);
                pos_erase(&map, at);
                model.erase(it);
            } else if (it == model.end()) {
                ASSERT_NE(pos_insert(&map, key, V(i)), nullptr);
                model[static_cast<int>(key)] = V(i);
            }
            // A full comparison walks the whole map twice, so it runs only at every 997th step,
            // starting with the first.
            if (i % 997 == 0) {
                ExpectSame(map, model, c.what);
            }
        }
        ExpectSame(map, model, c.what);
        // Lower bounds and predecessors at and between keys.
        for (int probe = 0; probe < 200; probe++) {
            // The offset cycles through -1, 0 and 1. With ascending keys 0, 3, 6, 9, probing
            // around 6 asks for 5, 6 and 7, whose lower bounds are 6, 6 and 9. Around 0 it also
            // asks for -1.
            int64_t key = c.key(static_cast<int>(rng() % static_cast<unsigned>(c.steps)), rng) +
                          (probe % 3) - 1;
            auto it = model.lower_bound(static_cast<int>(key));
            PosAt at = pos_lower_bound(map, key);
            ASSERT_EQ(pos_valid(map, at), it != model.end()) << c.what;
            if (it != model.end()) {
                EXPECT_EQ(pos_key_at(map, at), it->first);
            }
            // Stepping back from a lower bound gives the greatest key below the probe. This must
            // also work when the lower bound is past the last entry, and it must return false when
            // nothing lies below.
            bool has_prev = pos_prev(map, &at);
            ASSERT_EQ(has_prev, it != model.begin()) << c.what;
            if (has_prev) {
                EXPECT_EQ(pos_key_at(map, at), std::prev(it)->first);
            }
        }
        EXPECT_EQ(pos_first_key(map), model.empty() ? -1 : model.begin()->first);
        EXPECT_EQ(pos_last_key(map), model.empty() ? -1 : model.rbegin()->first);
        // Thinning out the middle third leaves short chunks, which join their neighbours.
        std::vector<int> keys;
        // The keys are copied first because the loop below erases from the model.
        for (const auto &kv : model) {
            keys.push_back(kv.first);
        }
        for (size_t k = keys.size() / 3; k < 2 * keys.size() / 3; k++) {
            // Every index divisible by 50 survives. With 300 keys, indexes 100 to 199 are visited
            // and only 100 and 150 stay.
            if (k % 50 != 0) {
                pos_erase(&map, pos_lower_bound(map, keys[k]));
                model.erase(keys[k]);
            }
        }
        ExpectSame(map, model, c.what);
        // Removing everything from the front leaves an empty map, chunk by chunk.
        while (!model.empty()) {
            // Position {0, 0} has to name the first entry after every erase, also when the front
            // chunk has just run out.
            pos_erase(&map, PosAt{0, 0});
            model.erase(model.begin());
            // Zero is divisible by 301 too, so the emptied map gets a full comparison as well.
            if (model.size() % 301 == 0) {
                ExpectSame(map, model, c.what);
            }
        }
        EXPECT_TRUE(pos_empty(map)) << c.what;
    }
}

TEST(PosMap, BuildAndShiftAcrossChunks) {
    // The sizes sit around the chunk limit: one entry, a few, exactly one full chunk, one entry
    // more, and several chunks with a remainder.
    for (size_t n : {size_t{1}, size_t{7}, size_t{POS_CHUNK_MAX}, size_t{POS_CHUNK_MAX} + 1,
                     size_t{5 * POS_CHUNK_MAX + 3}}) {
        std::vector<int32_t> keys;
        std::vector<void *> values;
        std::map<int, void *> model;
        for (size_t i = 0; i < n; i++) {
            // Keys are the odd numbers in rising order, with values[i] belonging to keys[i].
            keys.push_back(static_cast<int32_t>(i * 2 + 1));
            values.push_back(V(static_cast<int64_t>(i)));
            model[keys.back()] = values.back();
        }
        PosMap map;
        ASSERT_TRUE(pos_build(&map, keys.data(), values.data(), n));
        ExpectSame(map, model, "built");
        // Keys from the middle on move up past a gap, then back down.
        int from = static_cast<int>(n);
        // For n = 7 the keys are 1 to 13 and from is 7, so 7, 9, 11 and 13 become 1007 to 1013
        // while 1, 3 and 5 stay. For n = 1 the only key moves.
        pos_shift_from(map, from, 1000);
        std::map<int, void *> shifted;
        for (auto &[k, v] : model) {
            shifted[k >= from ? k + 1000 : k] = v;
        }
        ExpectSame(map, shifted, "shifted up");
        // Unmoved keys are all below from, so this threshold picks out just the entries that were
        // moved up.
        pos_shift_from(map, from + 1000, -1000);
        ExpectSame(map, model, "shifted back");
        pos_clear(&map);
        EXPECT_TRUE(pos_empty(map));
    }
}

// Wide rows span many chunks: cells set and removed at random, columns inserted and
// deleted, walked both ways and duplicated, against a model of the positions.
TEST(SheetStorage, WideRowsFollowAModel) {
    SheetPtr s = NewSheet();
    std::map<std::pair<int, int>, std::string> model;
    std::mt19937 rng(3);
    const int cols = 6 * POS_CHUNK_MAX;
    auto check = [&](const char *what) {
        std::string expected;
        // The model sorts by row and then column, the order the layout text is expected in, such
        // as "1,2:17 " for one cell.
        for (const auto &[rc, text] : model) {
            expected +=
                std::to_string(rc.first) + "," + std::to_string(rc.second) + ":" + text + " ";
        }
        ASSERT_EQ(sheet_compare::layout(s.get()), expected) << what;
        std::vector<std::pair<int, int>> back;
        sheet_scan_back(
            s.get(), SHEET_MAX_ROW, SHEET_MAX_COL, 0, 0,
            [](Sheet *, Cell *, int r, int c, void *ud) {
                static_cast<std::vector<std::pair<int, int>> *>(ud)->emplace_back(r, c);
                return 0;
            },
            &back);
        std::vector<std::pair<int, int>> expected_back;
        for (auto it = model.rbegin(); it != model.rend(); ++it) {
            expected_back.push_back(it->first);
        }
        ASSERT_EQ(back, expected_back) << what;
    };
    for (int i = 0; i < 12 * cols; i++) {
        int row = 1 + static_cast<int>(rng() % 3);
        // Right to left in the first part, then anywhere.
        int col = i < cols ? cols - i : 1 + static_cast<int>(rng() % cols);
        // Nothing is removed during the first pass. Later about a third of the steps delete, often
        // at a position with no cell, which must change nothing.
        if (i >= cols && rng() % 3 == 0) {
            sheet_delete_cell(s.get(), row, col);
            model.erase({row, col});
        } else {
            // The leading apostrophe makes the digits a text cell and is not part of the stored
            // text, so the model keeps the string without it.
            std::string text = "'" + std::to_string(i);
            ASSERT_NE(sheet_set_cell(s.get(), row, col, text.c_str()), nullptr);
            model[{row, col}] = text.substr(1);
        }
    }
    check("after sets and removals");
    SheetPtr copy(sheet_duplicate(s.get()));
    EXPECT_TRUE(sheets_equal(copy.get(), s.get()));

    // Each move applies to the result of the one before. Deleting 300 columns at 700 drops columns
    // 700 to 999 and brings 1000 to 700.
    const struct {
        bool insert;
        int col, count;
    } moves[] = {{true, 1, 5}, {false, 700, 300}, {true, cols / 2, 1}, {false, 1, 1}};
    for (const auto &m : moves) {
        ASSERT_EQ(m.insert ? sheet_insert_columns(s.get(), m.col, m.count)
                           : sheet_delete_columns(s.get(), m.col, m.count),
                  0);
        // Positions are the model's keys, so a shift builds a new map instead of changing entries
        // in place.
        std::map<std::pair<int, int>, std::string> moved;
        for (const auto &[rc, text] : model) {
            int c = rc.second;
            if (m.insert) {
                moved[{rc.first, c >= m.col ? c + m.count : c}] = text;
            } else if (c < m.col || c >= m.col + m.count) {
                moved[{rc.first, c >= m.col ? c - m.count : c}] = text;
            }
        }
        model = moved;
        check(m.insert ? "after inserting columns" : "after deleting columns");
    }
    // Clearing most of a row leaves it short, and its walks still right.
    ASSERT_EQ(range_clear(s.get(), 2, 10, 1, cols - 20, RANGE_MODE_ALL), 0);
    // The clear covers row 2 from column 10 through cols - 11, so cells on both sides of the gap
    // must survive.
    for (auto it = model.begin(); it != model.end();) {
        bool cleared =
            it->first.first == 2 && it->first.second >= 10 && it->first.second < 10 + cols - 20;
        it = cleared ? model.erase(it) : std::next(it);
    }
    check("after clearing a row");
}

TEST(SheetStorage, SortingTheColumnsOfWideRows) {
    SheetPtr s = NewSheet();
    const int cols = 3 * POS_CHUNK_MAX + 17;
    std::mt19937 rng(5);
    for (int c = 1; c <= cols; c++) {
        std::string n = std::to_string(rng() % 100000);
        ASSERT_NE(sheet_set_cell(s.get(), 1, c, n.c_str()), nullptr);
        // Every third column has no cell in row 2, so the sort has to carry gaps along too. The
        // other columns repeat their key's digits as text, which ties each payload to its key.
        if (c % 3 != 0) {
            ASSERT_NE(sheet_set_cell_text(s.get(), 2, c, n.c_str()), nullptr);
        }
    }
    const int keys[] = {1, 0};
    ASSERT_EQ(sheet_sort_columns(s.get(), 1, 0, keys, 0, nullptr), 0);
    // The keys are 0 to 99999, so -1 is below any of them. Equal neighbours pass, as random keys
    // may repeat.
    double before = -1;
    int payloads = 0;
    for (int c = 1; c <= cols; c++) {
        Cell *key = sheet_get_cell(s.get(), 1, c);
        ASSERT_NE(key, nullptr) << c;
        EXPECT_LE(before, key->value) << c;
        before = key->value;
        if (Cell *p = sheet_get_cell(s.get(), 2, c)) {
            EXPECT_STREQ(TextOf(p), TextOf(key)) << "column " << c << " came apart";
            payloads++;
        }
    }
    // The loop skips empty cells in row 2, so only this count would reveal a lost payload. With 20
    // columns, 6 would be gaps and 14 payloads.
    EXPECT_EQ(payloads, cols - cols / 3);
}

} // namespace

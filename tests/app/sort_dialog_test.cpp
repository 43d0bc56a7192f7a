// The sort dialog's remembered keys: the reset rule, key moves and the key lists.
#include "app/sort_dialog.h"

#include "engine/sort.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// Checks the state the sort dialog keeps between uses: `sort_state_prepare` fills the keys or
// keeps them, `sort_keys_move` reorders them, and `sort_state_keys` turns them into plain arrays.
// Each test starts from a zeroed state and calls prepare before anything else, since that call
// sets the keys the others work on. `indexes` reduces the state to its key order for comparison.
std::vector<int> indexes(const SortDialogState &s) {
    std::vector<int> out;
    for (const SortKey &k : s.keys) {
        out.push_back(k.index);
    }
    return out;
}

TEST(SortState, KeysResetOnlyWhenModeCountOrFirstKeyChange) {
    SortDialogState s{};
    sort_state_prepare(&s, 0, 3, 4);
    EXPECT_EQ(s.key_count, 3);
    // All ten slots are filled, counting up from the first key 4, although only three are in use.
    EXPECT_EQ(indexes(s), (std::vector<int>{4, 5, 6, 7, 8, 9, 10, 11, 12, 13}));
    s.keys[0] = SortKey{9, 1, 1};
    sort_state_prepare(&s, 0, 3, 4); // same selection: kept
    EXPECT_EQ(s.keys[0].index, 9);
    EXPECT_EQ(s.keys[0].descending, 1);
    struct Change {
        int mode, lines, first;
    };
    for (Change c : {Change{1, 3, 4}, Change{0, 2, 4}, Change{0, 3, 5}}) {
        // Goes back to the baseline before each change. The previous round left other values
        // behind, so this call resets the keys before the next mark is set.
        sort_state_prepare(&s, 0, 3, 4);
        s.keys[0] = SortKey{9, 1, 1};
        sort_state_prepare(&s, c.mode, c.lines, c.first);
        EXPECT_EQ(s.keys[0].index, c.first) << c.mode << c.lines << c.first;
        EXPECT_EQ(s.keys[0].descending, 0);
        EXPECT_EQ(s.keys[0].case_sensitive, 0);
    }
}

TEST(SortState, AtMostTenKeysAndIndexesStayInRange) {
    SortDialogState s{};
    // The count is capped at ten. Indexes count up from the maximum less 3, reach the maximum at
    // slot 3 and stay there.
    sort_state_prepare(&s, 0, 5000, SORT_KEY_INDEX_MAX - 3);
    EXPECT_EQ(s.key_count, SORT_DIALOG_KEYS);
    EXPECT_EQ(s.keys[3].index, SORT_KEY_INDEX_MAX);
    EXPECT_EQ(s.keys[9].index, SORT_KEY_INDEX_MAX);
}

TEST(SortState, MovesShiftTheKeysBetween) {
    struct Case {
        int from, to;
        std::vector<int> expected;
    };
    const Case cases[] = {
        {0, 3, {2, 3, 4, 1, 5, 6, 7, 8, 9, 10}},  {3, 0, {4, 1, 2, 3, 5, 6, 7, 8, 9, 10}},
        {1, 2, {1, 3, 2, 4, 5, 6, 7, 8, 9, 10}},  {9, 0, {10, 1, 2, 3, 4, 5, 6, 7, 8, 9}},
        {4, 4, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10}},  {-1, 2, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10}},
        {2, 10, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10}},
    };
    for (const Case &c : cases) {
        SortDialogState s{};
        sort_state_prepare(&s, 0, 10, 1);
        // Marks the key about to move. A `from` outside 0 to 9 marks slot 0 instead, which keeps
        // the array access in bounds.
        s.keys[c.from >= 0 && c.from < 10 ? c.from : 0].descending = 1;
        // Moving 0 to 3 lifts out key 1, shifts 2, 3 and 4 one slot forward and puts 1 in slot 3.
        // If either position is out of range, the order stays as it was.
        sort_keys_move(&s, c.from, c.to);
        EXPECT_EQ(indexes(s), c.expected) << c.from << " -> " << c.to;
        if (c.from >= 0 && c.from < 10 && c.to >= 0 && c.to < 10) {
            EXPECT_EQ(s.keys[c.to].descending, 1) << "flags travel with the key";
        }
    }
}

TEST(SortState, KeyListEndsAfterTheShownKeys) {
    SortDialogState s{};
    sort_state_prepare(&s, 1, 3, 7);
    s.keys[1].descending = 1;
    s.keys[2].case_sensitive = 1;
    s.keys[2].descending = 1;
    // One slot more than there are keys, so that the closing 0 still fits when all ten are in use.
    int keys[SORT_DIALOG_KEYS + 1];
    int flags[SORT_DIALOG_KEYS + 1];
    sort_state_keys(&s, keys, flags);
    EXPECT_EQ(std::vector<int>(keys, keys + 4), (std::vector<int>{7, 8, 9, 0}));
    EXPECT_EQ(std::vector<int>(flags, flags + 3),
              (std::vector<int>{0, SORT_DESCENDING, SORT_DESCENDING | SORT_CASE_SENSITIVE}));
}

} // namespace

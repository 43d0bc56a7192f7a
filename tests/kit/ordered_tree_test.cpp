/*
 * Checks the AVL tree against std::map and std::set models and against its own structural rules.
 * Integer keys travel inside the key pointers through K and KeyOf, and CheckTree works out order,
 * balances and count afresh after changes. Destroy callbacks receive only the node, so the tests
 * that count destroyed pairs point the global ledger at their own Ledger first and free the tree
 * before that pointer is cleared. The later tests cover walks, bulk building and copying,
 * including a copy that fails halfway.
 */
#include "kit/ordered_tree.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <map>
#include <random>
#include <set>
#include <string>
#include <vector>

namespace {

using Key = uintptr_t;

void *K(Key k) {
    return ordered_tree_uint_key(k);
}
Key KeyOf(const OrderedTreeNode *n) {
    return ordered_tree_key_uint(n->key);
}

// Checks order, exact balances and returns the height; fails the test on the first fault.
int CheckNode(const OrderedTreeNode *n, const Key *lo, const Key *hi, size_t &count) {
    // Height 0 for an empty subtree makes a leaf return 1 with balance 0.
    if (n == nullptr) {
        return 0;
    }
    count++;
    Key k = KeyOf(n);
    // The bounds are exclusive and come from the whole path above, not just the parent; null means
    // no bound on that side. Under root 5 with left child 3, a right child of 3 must lie above 3
    // and below 5.
    EXPECT_TRUE(lo == nullptr || *lo < k);
    EXPECT_TRUE(hi == nullptr || k < *hi);
    int hl = CheckNode(n->left, lo, &k, count);
    int hr = CheckNode(n->right, &k, hi, count);
    // The stored balance is right height minus left height, so subtrees of height 2 on the right
    // and 1 on the left need +1. It is compared with heights measured here, never used to compute
    // them.
    EXPECT_EQ(n->balance, hr - hl) << "key " << k;
    EXPECT_LE(std::abs(n->balance), 1) << "key " << k;
    return 1 + std::max(hl, hr);
}

// Starts at the root without bounds and hands back the height, so that callers can hold it against
// a limit of their own.
int CheckTree(const OrderedTree *t, size_t expected_count) {
    size_t count = 0;
    int h = CheckNode(t->root, nullptr, nullptr, count);
    EXPECT_EQ(count, expected_count);
    return h;
}

// Destroy bookkeeping: every pair leaving a tree must be the one the model says is there.
struct Ledger {
    std::map<Key, uintptr_t> live; // key -> data token as the model holds it
    int destroyed = 0;
    // Once set it stays set, so a test can read it after the tree call that ran the callback.
    bool mismatch = false;
};
// LedgerDestroy uses this without a null check, so it must be set before the first pair leaves a
// tree made with that callback.
Ledger *ledger = nullptr;

// Matches the leaving pair by key and data, then strikes it off. A second destroy of the same pair
// therefore finds no entry and counts as a mismatch.
void LedgerDestroy(OrderedTreeNode *n) {
    ledger->destroyed++;
    auto it = ledger->live.find(KeyOf(n));
    if (it == ledger->live.end() || it->second != reinterpret_cast<uintptr_t>(n->data)) {
        ledger->mismatch = true;
        return;
    }
    ledger->live.erase(it);
}

// The parameter is the random seed. Each test gets a new fixture object and so an empty book;
// TearDown runs after the test body, when the local tree is already gone.
class OrderedTreeRandom : public ::testing::TestWithParam<unsigned> {
protected:
    void SetUp() override { ledger = &book_; }
    void TearDown() override { ledger = nullptr; }
    Ledger book_;
};

// Keys come from only 1000 values over 20000 steps, so replacements, removals of present keys and
// removals of absent keys all turn up often.
TEST_P(OrderedTreeRandom, MatchesStdMapWithExactBalancesAndOneDestroyPerPair) {
    std::mt19937 rng(GetParam());
    std::uniform_int_distribution<Key> key_dist(0, 999);
    OrderedTreePtr tree(ordered_tree_new(ordered_tree_compare_uint, LedgerDestroy));
    ASSERT_NE(tree, nullptr);
    std::map<Key, uintptr_t> model;
    // Tokens are never reused, so data left over from an earlier insert under the same key can be
    // told from the current data.
    uintptr_t next_token = 1;
    int expected_destroys = 0;
    for (int step = 0; step < 20000; step++) {
        Key k = key_dist(rng);
        int op = static_cast<int>(rng() % 3);
        // Read before the tree call, since it decides the expected answer: insert returns 1 for a
        // new key and 2 for a replaced one, remove returns 1 or 0.
        bool present = model.count(k) != 0;
        if (op < 2) { // insert or replace
            uintptr_t token = next_token++;
            int r = ordered_tree_insert(tree.get(), K(k), reinterpret_cast<void *>(token));
            ASSERT_EQ(r, present ? 2 : 1) << "step " << step;
            if (present) {
                expected_destroys++;
            }
            book_.live[k] = token; // after the call: destroy saw the old token
            model[k] = token;
        } else {
            int r = ordered_tree_remove(tree.get(), K(k));
            ASSERT_EQ(r, present ? 1 : 0) << "step " << step;
            if (present) {
                expected_destroys++;
                // Only the model needs the erase here; LedgerDestroy has already struck the key
                // from book_.live during the removal.
                model.erase(k);
            }
        }
        ASSERT_EQ(book_.destroyed, expected_destroys) << "step " << step;
        ASSERT_FALSE(book_.mismatch) << "step " << step;
        CheckTree(tree.get(), model.size());
        // CheckTree uses EXPECT checks, which record a failure and go on. This ends the run at the
        // first bad step instead of repeating the fault thousands of times.
        if (::testing::Test::HasFailure()) {
            FAIL() << "step " << step;
        }
        Key probe = key_dist(rng);
        OrderedTreeNode *n = ordered_tree_find(tree.get(), K(probe));
        auto it = model.find(probe);
        ASSERT_EQ(n != nullptr, it != model.end());
        if (n != nullptr) {
            ASSERT_EQ(reinterpret_cast<uintptr_t>(n->data), it->second);
        }
    }
    size_t remaining = model.size();
    // Freeing must destroy each pair still held, which raises the count by the model's size and
    // empties the book.
    tree.reset();
    EXPECT_EQ(book_.destroyed, expected_destroys + static_cast<int>(remaining));
    EXPECT_TRUE(book_.live.empty());
    EXPECT_FALSE(book_.mismatch);
}

INSTANTIATE_TEST_SUITE_P(Seeds, OrderedTreeRandom, ::testing::Values(1u, 2u, 3u));

TEST(OrderedTree, ReplacementDestroysOldPairInPlaceAndKeepsShape) {
    Ledger l;
    ledger = &l;
    OrderedTreePtr t(ordered_tree_new(ordered_tree_compare_uint, LedgerDestroy));
    for (Key k = 1; k <= 7; k++) {
        ASSERT_EQ(ordered_tree_insert(t.get(), K(k), reinterpret_cast<void *>(k)), 1);
        l.live[k] = k;
    }
    // Both addresses are kept across the replacement. Finding the same node and root afterwards
    // shows that the pair was swapped inside its node, not removed and inserted anew.
    OrderedTreeNode *before = ordered_tree_find(t.get(), K(2));
    OrderedTreeNode *root = t->root;
    ASSERT_EQ(ordered_tree_insert(t.get(), K(2), reinterpret_cast<void *>(99)), 2);
    // Set after the insert, because the callback must still find the old token 2 in the book.
    l.live[2] = 99;
    EXPECT_EQ(l.destroyed, 1);
    EXPECT_FALSE(l.mismatch);
    EXPECT_EQ(ordered_tree_find(t.get(), K(2)), before);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(before->data), 99u);
    EXPECT_EQ(t->root, root);
    EXPECT_EQ(ordered_tree_count(t.get()), 7u);
    // Absent key: no callback.
    EXPECT_EQ(ordered_tree_remove(t.get(), K(100)), 0);
    EXPECT_EQ(l.destroyed, 1);
    t.reset();
    // One pair went at the replacement and seven go with the tree.
    EXPECT_EQ(l.destroyed, 8);
    EXPECT_FALSE(l.mismatch);
    ledger = nullptr;
}

TEST(OrderedTree, MissingArgumentsAndEmptyTree) {
    EXPECT_EQ(ordered_tree_new(nullptr, nullptr), nullptr);
    EXPECT_EQ(ordered_tree_free(nullptr), 1);
    EXPECT_EQ(ordered_tree_find(nullptr, K(1)), nullptr);
    EXPECT_EQ(ordered_tree_insert(nullptr, K(1), nullptr), 0);
    EXPECT_EQ(ordered_tree_remove(nullptr, K(1)), 0);
    // A missing tree or a missing callback makes the walk return 1, whereas a walk over an empty
    // tree below completes with 0 and no calls.
    EXPECT_EQ(ordered_tree_walk(
                  nullptr, [](OrderedTreeNode *, void *) { return 0; }, nullptr, 0),
              1);
    EXPECT_EQ(ordered_tree_copy(nullptr, nullptr), nullptr);
    OrderedTreePtr t(ordered_tree_new(ordered_tree_compare_uint, nullptr));
    EXPECT_EQ(ordered_tree_walk(t.get(), nullptr, nullptr, 0), 1);
    int calls = 0;
    auto count = [](OrderedTreeNode *, void *ud) {
        ++*static_cast<int *>(ud);
        return 0;
    };
    EXPECT_EQ(ordered_tree_walk(t.get(), count, &calls, 0), 0);
    EXPECT_EQ(calls, 0);
    EXPECT_EQ(ordered_tree_remove(t.get(), K(1)), 0);
    EXPECT_EQ(ordered_tree_first(t.get()), nullptr);
    EXPECT_EQ(ordered_tree_next(t.get(), K(0)), nullptr);
    // An empty source gives a real tree with a null root, so a null result remains the sign of
    // failure.
    OrderedTreePtr c(ordered_tree_copy(t.get(), nullptr));
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(c->root, nullptr);
}

TEST(OrderedTree, FreeDestroysEachNodeAfterBothSubtrees) {
    OrderedTreePtr t(ordered_tree_new(ordered_tree_compare_uint, nullptr));
    std::mt19937 rng(7);
    for (int i = 0; i < 500; i++) {
        ordered_tree_insert(t.get(), K(rng() % 2000), nullptr);
    }
    // The links are recorded while the nodes exist, since after the free only the keys in order
    // are left to compare. Leaves get an entry too, with no children.
    std::map<Key, std::vector<Key>> children;
    ordered_tree_walk(
        t.get(),
        [](OrderedTreeNode *n, void *ud) {
            auto &ch = (*static_cast<std::map<Key, std::vector<Key>> *>(ud))[KeyOf(n)];
            if (n->left != nullptr) {
                ch.push_back(KeyOf(n->left));
            }
            if (n->right != nullptr) {
                ch.push_back(KeyOf(n->right));
            }
            return 0;
        },
        &children, 0);
    // Static because the destroy callback is a plain function pointer, so its lambda cannot
    // capture. The clear matters when the test is repeated in one process.
    static std::vector<Key> order;
    order.clear();
    // Installed only after the inserts, so pairs replaced by repeated random keys do not enter the
    // order. The count must also be taken before the tree is freed.
    t->destroy = [](OrderedTreeNode *n) { order.push_back(KeyOf(n)); };
    size_t n = ordered_tree_count(t.get());
    t.reset();
    ASSERT_EQ(order.size(), n);
    std::map<Key, size_t> pos;
    for (size_t i = 0; i < order.size(); i++) {
        pos[order[i]] = i;
    }
    for (const auto &[k, ch] : children) {
        for (Key c : ch) {
            EXPECT_LT(pos[c], pos[k]);
        }
    }
}

TEST(OrderedTree, WalksOrderStopAndUnsignedKeys) {
    OrderedTreePtr t(ordered_tree_new(ordered_tree_compare_uint, nullptr));
    const Key keys[] = {1000000000, 0, 1, 500, 2, 999999999, 7};
    for (Key k : keys) {
        ordered_tree_insert(t.get(), K(k), nullptr);
    }
    auto collect = [](OrderedTreeNode *n, void *ud) {
        static_cast<std::vector<Key> *>(ud)->push_back(KeyOf(n));
        return 0;
    };
    std::vector<Key> up, down;
    // The last argument picks the direction: 0 ascending, 1 descending.
    EXPECT_EQ(ordered_tree_walk(t.get(), collect, &up, 0), 0);
    EXPECT_EQ(ordered_tree_walk(t.get(), collect, &down, 1), 0);
    std::vector<Key> sorted(std::begin(keys), std::end(keys));
    std::sort(sorted.begin(), sorted.end());
    EXPECT_EQ(up, sorted);
    std::reverse(sorted.begin(), sorted.end());
    EXPECT_EQ(down, sorted);

    struct Stop {
        int calls = 0;
        int at = 0;
    };
    // Returns 42 on the third call. The walk must hand that value back and make no fourth call,
    // whichever way it runs.
    auto stopper = [](OrderedTreeNode *, void *ud) {
        auto *s = static_cast<Stop *>(ud);
        return ++s->calls == s->at ? 42 : 0;
    };
    for (int dir : {0, 1}) {
        Stop s;
        s.at = 3;
        EXPECT_EQ(ordered_tree_walk(t.get(), stopper, &s, dir), 42);
        EXPECT_EQ(s.calls, 3);
    }

    // Neighbours.
    EXPECT_EQ(KeyOf(ordered_tree_first(t.get())), 0u);
    EXPECT_EQ(KeyOf(ordered_tree_last(t.get())), 1000000000u);
    // The neighbour is strictly above the given key, and the key need not be present: both 2 and
    // the absent 3 lead to 7.
    EXPECT_EQ(KeyOf(ordered_tree_next(t.get(), K(2))), 7u);
    EXPECT_EQ(KeyOf(ordered_tree_next(t.get(), K(3))), 7u);
    EXPECT_EQ(KeyOf(ordered_tree_prev(t.get(), K(7))), 2u);
    EXPECT_EQ(ordered_tree_prev(t.get(), K(0)), nullptr);
    EXPECT_EQ(ordered_tree_next(t.get(), K(1000000000)), nullptr);
}

TEST(OrderedTree, RangeWalkMatchesStdMapBothWays) {
    OrderedTreePtr t(ordered_tree_new(ordered_tree_compare_uint, nullptr));
    std::set<Key> model;
    std::mt19937 rng(11);
    for (int i = 0; i < 3000; i++) {
        Key k = rng() % 10000;
        // Random keys repeat; the tree replaces and the set ignores, so both end with the same
        // keys.
        ordered_tree_insert(t.get(), K(k), nullptr);
        model.insert(k);
    }
    auto collect = [](OrderedTreeNode *n, void *ud) {
        static_cast<std::vector<Key> *>(ud)->push_back(KeyOf(n));
        return 0;
    };
    for (int i = 0; i < 200; i++) {
        // Keys stop at 9999 but a can reach 10999, so some ranges are empty. The width may be 0,
        // which asks for a single key.
        Key a = rng() % 11000;
        Key b = a + rng() % 3000;
        // From lower_bound to upper_bound takes in both ends, so the range walk must include a and
        // b when they are present.
        std::vector<Key> want(model.lower_bound(a), model.upper_bound(b));
        std::vector<Key> up, down;
        EXPECT_EQ(ordered_tree_walk_range(t.get(), K(a), K(b), collect, &up, 0), 0);
        EXPECT_EQ(ordered_tree_walk_range(t.get(), K(a), K(b), collect, &down, 1), 0);
        EXPECT_EQ(up, want);
        std::reverse(want.begin(), want.end());
        EXPECT_EQ(down, want);
    }
}

TEST(OrderedTree, AscendingInsertStaysWithinAvlHeight) {
    OrderedTreePtr t(ordered_tree_new(ordered_tree_compare_uint, nullptr));
    const size_t n = 100000;
    for (Key k = 1; k <= n; k++) {
        ASSERT_EQ(ordered_tree_insert(t.get(), K(k), nullptr), 1);
    }
    int h = CheckTree(t.get(), n);
    // An AVL tree stays within about 1.44 times log2 of its size. For 100000 keys the limit is
    // 1.45 * 16.61 + 1, cut to 25, while ascending inserts without rotations would give a chain
    // 100000 deep.
    EXPECT_LE(h, static_cast<int>(1.45 * std::log2(static_cast<double>(n)) + 1));
}

TEST(OrderedTree, BuildFromAscendingPairsGivesBalancedTreeThatKeepsWorking) {
    // Sizes such as 1, 3, 7 and 1023 fill every level, and 2, 4, 8 and 1024 start a new one, where
    // a split is most easily off by one.
    for (size_t n : {0u, 1u, 2u, 3u, 4u, 7u, 8u, 100u, 1023u, 1024u, 5000u}) {
        std::vector<void *> keys;
        std::vector<void *> data;
        for (size_t i = 0; i < n; i++) {
            // Steps of ten leave gaps, so the later insert of 10 * i + 6 falls between two
            // neighbours.
            keys.push_back(K(10 * i + 5));
            data.push_back(reinterpret_cast<void *>(i + 1));
        }
        OrderedTreePtr t(ordered_tree_new(ordered_tree_compare_uint, nullptr));
        ASSERT_EQ(ordered_tree_build(t.get(), keys.data(), data.data(), n), 1) << n;
        int h = CheckTree(t.get(), n);
        // This is the least height that can hold n nodes, tighter than the AVL limit: 7 keys allow
        // 3 levels, 8 keys allow 4 and an empty tree 0.
        EXPECT_LE(h, static_cast<int>(std::ceil(std::log2(static_cast<double>(n) + 1)))) << n;
        for (size_t i = 0; i < n; i++) {
            OrderedTreeNode *node = ordered_tree_find(t.get(), keys[i]);
            ASSERT_NE(node, nullptr);
            EXPECT_EQ(node->data, data[i]);
        }
        // Later insertions and removals keep every balance exact.
        for (size_t i = 0; i < n; i += 3) {
            // One key goes in for each one taken out, such as 6 for 5, so the count is still n at
            // the end.
            ASSERT_EQ(ordered_tree_insert(t.get(), K(10 * i + 6), nullptr), 1);
            ASSERT_EQ(ordered_tree_remove(t.get(), keys[i]), 1);
        }
        CheckTree(t.get(), n);
        ASSERT_FALSE(::testing::Test::HasFailure()) << n;
    }
}

TEST(OrderedTree, BuildRefusesUnorderedKeysAndNonEmptyTrees) {
    void *data[3] = {nullptr, nullptr, nullptr};
    void *unordered[3] = {K(1), K(3), K(2)};
    // Equal neighbours are refused as well: the keys must rise strictly.
    void *repeated[3] = {K(1), K(2), K(2)};
    void *ordered[3] = {K(1), K(2), K(3)};
    OrderedTreePtr t(ordered_tree_new(ordered_tree_compare_uint, nullptr));
    EXPECT_EQ(ordered_tree_build(t.get(), unordered, data, 3), 0);
    EXPECT_EQ(ordered_tree_build(t.get(), repeated, data, 3), 0);
    // A refused build leaves the tree empty, which is why the same tree can take the ordered keys
    // below.
    EXPECT_EQ(t->root, nullptr);
    EXPECT_EQ(ordered_tree_build(nullptr, ordered, data, 3), 0);
    EXPECT_EQ(ordered_tree_build(t.get(), nullptr, data, 3), 0);
    ASSERT_EQ(ordered_tree_build(t.get(), ordered, data, 3), 1);
    EXPECT_EQ(ordered_tree_build(t.get(), ordered, data, 3), 0); // not empty any more
    CheckTree(t.get(), 3);
}

// Asking for a != b makes a copy that shares a node with its source fail. Data is left out because
// a deep copy holds other pointers; two missing subtrees count as equal.
bool SameShape(const OrderedTreeNode *a, const OrderedTreeNode *b) {
    if (a == nullptr || b == nullptr) {
        return a == b;
    }
    return a != b && a->key == b->key && a->balance == b->balance && SameShape(a->left, b->left) &&
           SameShape(a->right, b->right);
}

// Both pointers must come from malloc or strdup, so a tree using this callback cannot hold
// literals.
void FreeStringPair(OrderedTreeNode *n) {
    std::free(n->key);
    std::free(n->data);
}

// Returns 0 on success and 1 when a strdup fails, as the copy expects of its callback. Key and
// data of the source must not be null.
int DeepCopy(const OrderedTreeNode *src, OrderedTreeNode *dst) {
    dst->key = strdup(static_cast<const char *>(src->key));
    dst->data = strdup(static_cast<const char *>(src->data));
    return dst->key == nullptr || dst->data == nullptr;
}

TEST(OrderedTree, CopyKeepsShapeBalancesAndAnswers) {
    OrderedTreePtr t(ordered_tree_new(ordered_tree_compare_uint, nullptr));
    std::mt19937 rng(5);
    for (int i = 0; i < 2000; i++) {
        ordered_tree_insert(t.get(), K(rng() % 5000), K(static_cast<Key>(i)));
    }
    // Without a callback the copy takes key and data pointers as they are, so the lookups below
    // expect equal data.
    OrderedTreePtr c(ordered_tree_copy(t.get(), nullptr));
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(c->compare, t->compare);
    EXPECT_TRUE(SameShape(t->root, c->root));
    for (Key k = 0; k < 5000; k++) {
        OrderedTreeNode *a = ordered_tree_find(t.get(), K(k));
        OrderedTreeNode *b = ordered_tree_find(c.get(), K(k));
        ASSERT_EQ(a == nullptr, b == nullptr);
        if (a != nullptr) {
            ASSERT_EQ(a->data, b->data);
        }
    }
    // The copy stays a valid AVL tree under further changes; the source is untouched.
    size_t n = ordered_tree_count(c.get());
    for (Key k = 0; k < 5000; k += 3) {
        // Each comparison adds or subtracts 1 only if the call changed the number of pairs. The
        // new keys start at 10000, above all keys of the source, so they never meet one still to
        // be removed.
        n -= ordered_tree_remove(c.get(), K(k)) == 1;
        n += ordered_tree_insert(c.get(), K(k + 10000), nullptr) == 1;
        CheckTree(c.get(), n);
    }
    CheckTree(t.get(), ordered_tree_count(t.get()));
    EXPECT_EQ(ordered_tree_find(t.get(), K(10000)), nullptr);
}

TEST(OrderedTree, DeepCopyAndFailedCopyLeaveNothingBehind) {
    OrderedTreePtr t(ordered_tree_new(ordered_tree_compare_string, FreeStringPair));
    for (int i = 0; i < 50; i++) {
        std::string k = "k" + std::to_string(i);
        // The tree takes over both strings and frees them through FreeStringPair.
        ASSERT_EQ(ordered_tree_insert(t.get(), strdup(k.c_str()), strdup(("v" + k).c_str())), 1);
    }
    OrderedTreePtr c(ordered_tree_copy(t.get(), DeepCopy));
    ASSERT_NE(c, nullptr);
    OrderedTreeNode *n = ordered_tree_find(c.get(), "k17");
    ASSERT_NE(n, nullptr);
    EXPECT_STREQ(static_cast<char *>(n->data), "vk17");
    EXPECT_NE(n->data, ordered_tree_find(t.get(), "k17")->data);

    // copy_node failing on the k-th node: earlier copies are destroyed (the sanitizer
    // build checks for leaks), the failed node's own output is the callback's concern.
    static int budget;
    static int destroyed;
    // Failure on the first node leaves nothing to clean up, and failure on the fiftieth, the last,
    // leaves 49 finished copies.
    for (int fail_at : {1, 2, 25, 50}) {
        budget = fail_at;
        destroyed = 0;
        OrderedTree *src = t.get();
        auto saved = src->destroy;
        // The copy takes its destroy callback from the source, so a counting one is put there for
        // the call. It is put back before the source itself is freed.
        src->destroy = [](OrderedTreeNode *node) {
            destroyed++;
            FreeStringPair(node);
        };
        OrderedTree *bad = ordered_tree_copy(src, [](const OrderedTreeNode *s, OrderedTreeNode *d) {
            if (--budget == 0) {
                return 1;
            }
            return DeepCopy(s, d);
        });
        src->destroy = saved;
        EXPECT_EQ(bad, nullptr);
        // The failed node is not destroyed: failing at 25 gives 24 calls.
        EXPECT_EQ(destroyed, fail_at - 1);
    }
}

} // namespace

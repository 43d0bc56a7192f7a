// Trees of unsigned keys compare inline rather than through the owner's function; both
// ways must build the same tree.
#include "kit/ordered_tree.h"

#include <gtest/gtest.h>

#include <random>

namespace {

int calls = 0;

// The unsigned order again, as an owner's own comparison.
int counted_compare(const void *key, const void *node_key) {
    calls++;
    uintptr_t a = ordered_tree_key_uint(key);
    uintptr_t b = ordered_tree_key_uint(node_key);
    return a < b ? -1 : (a > b ? 1 : 0);
}

bool same(const OrderedTreeNode *a, const OrderedTreeNode *b) {
    if (a == nullptr || b == nullptr) {
        return a == b;
    }
    return a->key == b->key && a->data == b->data && a->balance == b->balance &&
           same(a->left, b->left) && same(a->right, b->right);
}

TEST(OrderedTreeInsert, InlineAndOwnComparisonsBuildTheSameTree) {
    OrderedTreePtr inline_tree(ordered_tree_new(ordered_tree_compare_uint, nullptr));
    OrderedTreePtr own_tree(ordered_tree_new(counted_compare, nullptr));
    std::mt19937 rng(7);
    for (int i = 0; i < 5000; i++) {
        void *key = ordered_tree_uint_key(rng() % 3000);
        void *data = ordered_tree_uint_key(static_cast<uintptr_t>(i));
        if (rng() % 4 == 0) {
            ASSERT_EQ(ordered_tree_remove(inline_tree.get(), key),
                      ordered_tree_remove(own_tree.get(), key));
        } else {
            ASSERT_EQ(ordered_tree_insert(inline_tree.get(), key, data),
                      ordered_tree_insert(own_tree.get(), key, data));
        }
        ASSERT_TRUE(same(inline_tree->root, own_tree->root)) << i;
    }
    EXPECT_GT(calls, 0); // the owner's function was the one used
    // Ascending appends, the order sheet readers store in.
    OrderedTreePtr a(ordered_tree_new(ordered_tree_compare_uint, nullptr));
    OrderedTreePtr b(ordered_tree_new(counted_compare, nullptr));
    for (uintptr_t k = 1; k <= 1000; k++) {
        ASSERT_EQ(ordered_tree_insert(a.get(), ordered_tree_uint_key(k), nullptr), 1);
        ASSERT_EQ(ordered_tree_insert(b.get(), ordered_tree_uint_key(k), nullptr), 1);
    }
    EXPECT_TRUE(same(a->root, b->root));
}

} // namespace

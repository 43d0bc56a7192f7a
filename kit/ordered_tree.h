// Ordered tree: a height-balanced (AVL) binary search tree mapping opaque
// pointer-sized keys to opaque data, ordered by the owner's comparison.
#pragma once

#include <cstdint>
#include <memory>

// One entry. Its address is stable while it stays in the tree (rotations relink
// nodes, they never move contents), so owners may keep it as a back-reference.
// Callers may replace data in place; key only with a value that orders the same.
struct OrderedTreeNode {
    void *key; // integer keys are stored directly as unsigned integers
    void *data;
    OrderedTreeNode *left;  // keys ordering before key
    OrderedTreeNode *right; // keys ordering after key
    int balance;            // height(right) - height(left); -1, 0 or +1 between operations
};

// Negative when key orders before node_key, 0 when equal, positive after. Always
// called with the searched/inserted/removed key first and the stored key second.
typedef int (*OrderedTreeCompare)(const void *key, const void *node_key);
// Called with a node right before the tree releases or overwrites its key/data.
typedef void (*OrderedTreeDestroy)(OrderedTreeNode *node);
// Returns 0 to go on, nonzero to stop the walk.
typedef int (*OrderedTreeVisit)(OrderedTreeNode *node, void *user_data);
// Fills copy's key and data from source; 0 on success, nonzero on failure.
typedef int (*OrderedTreeCopyNode)(const OrderedTreeNode *source, OrderedTreeNode *copy);

struct OrderedTree {
    OrderedTreeNode *root; // none for an empty tree
    OrderedTreeCompare compare;
    OrderedTreeDestroy destroy; // may be none
};

enum {
    ORDERED_TREE_ASCENDING = 0,
    ORDERED_TREE_DESCENDING = 1,
};

// Integer keys live in the key pointer itself.
inline void *ordered_tree_uint_key(uintptr_t n) {
    return reinterpret_cast<void *>(n);
}
inline uintptr_t ordered_tree_key_uint(const void *key) {
    return reinterpret_cast<uintptr_t>(key);
}

// Unsigned comparison of integer keys: -1, 0 or 1.
int ordered_tree_compare_uint(const void *key, const void *node_key);
// Byte-wise (case-sensitive) comparison of zero-terminated string keys.
int ordered_tree_compare_string(const void *key, const void *node_key);

// New empty tree; none when compare is missing or memory runs out.
OrderedTree *ordered_tree_new(OrderedTreeCompare compare, OrderedTreeDestroy destroy);
// Releases every node in post-order (destroy, then the node), then the tree.
// 0; 1 when tree is missing.
int ordered_tree_free(OrderedTree *tree);
// The node whose key compares equal, or none. Allocates nothing, calls only compare.
OrderedTreeNode *ordered_tree_find(const OrderedTree *tree, const void *key);
// Results of ordered_tree_insert.
enum {
    ORDERED_TREE_NO_MEMORY = -1, // the new node could not be allocated; the tree is unchanged
    ORDERED_TREE_MISSING = 0,    // no tree
    ORDERED_TREE_ADDED = 1,      // a node was added
    ORDERED_TREE_REPLACED = 2,   // key was present: destroy ran on the old pair, then key and
                                 // data were stored in its node
};
// Stores key and data; one of the results above.
int ordered_tree_insert(OrderedTree *tree, void *key, void *data);
// Fills an empty tree with count pairs whose keys are strictly ascending under compare,
// as a height-balanced tree: the pairs of inserting them one by one, in fewer steps.
// 1 when built; 0 when tree is missing or not empty, or the keys are not ascending; -1
// when nodes could not be allocated. Only 1 changes the tree; the pairs stay the
// caller's otherwise (destroy is not called).
int ordered_tree_build(OrderedTree *tree, void *const *keys, void *const *data, size_t count);
// 1 when a node was removed (destroy, then release); 0 when none matched or tree is missing.
int ordered_tree_remove(OrderedTree *tree, const void *key);
// In-order walk: direction ORDERED_TREE_DESCENDING (1) walks backwards, any other
// value forwards. 1 when tree or visit is missing; 0 after a complete walk; the
// nonzero value visit returned when it stopped the walk.
int ordered_tree_walk(OrderedTree *tree, OrderedTreeVisit visit, void *user_data, int direction);
// New tree with the same callbacks, shape and balances; nodes copied in pre-order,
// shallowly when copy_node is missing. None on failure (nothing is left behind).
OrderedTree *ordered_tree_copy(const OrderedTree *tree, OrderedTreeCopyNode copy_node);

// Walks, in order, only the nodes whose keys lie in lo ... hi (both included under
// compare), entering a subtree only when it can hold such keys. Direction and
// results as ordered_tree_walk.
int ordered_tree_walk_range(OrderedTree *tree, const void *lo, const void *hi,
                            OrderedTreeVisit visit, void *user_data, int direction);

// Smallest / largest node, or none for an empty or missing tree.
OrderedTreeNode *ordered_tree_first(const OrderedTree *tree);
OrderedTreeNode *ordered_tree_last(const OrderedTree *tree);
// Smallest node whose key orders strictly after key / largest strictly before it.
// key need not be present. Cost is the tree's height.
OrderedTreeNode *ordered_tree_next(const OrderedTree *tree, const void *key);
OrderedTreeNode *ordered_tree_prev(const OrderedTree *tree, const void *key);
// Number of nodes (walks the whole tree).
size_t ordered_tree_count(const OrderedTree *tree);

struct OrderedTreeFree {
    void operator()(OrderedTree *tree) const { ordered_tree_free(tree); }
};
using OrderedTreePtr = std::unique_ptr<OrderedTree, OrderedTreeFree>;

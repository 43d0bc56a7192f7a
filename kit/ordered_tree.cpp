// AVL tree: insertion (iterative, along a recorded path) and recursive removal detect growth
// and shrinkage of a subtree from the change of its root's balance.
#include "kit/ordered_tree.h"

#include "kit/slot_pool.h"

#include <algorithm>
#include <cassert>
#include <cstdlib>
#include <cstring>
#include <new>

namespace {

// Nodes come from a slot pool: a sheet holds two nodes per cell, and the allocator's
// per-block header would otherwise cost as much as a node's payload. Sanitizer builds
// use the C allocator so that misuse of a released node is caught.
#if SLOT_POOL_RECORDS
SlotPool node_pool{sizeof(OrderedTreeNode)};

OrderedTreeNode *node_alloc() {
    return static_cast<OrderedTreeNode *>(slot_pool_take(&node_pool));
}

void node_release(OrderedTreeNode *node) {
    slot_pool_give(node);
}
#else
OrderedTreeNode *node_alloc() {
    return static_cast<OrderedTreeNode *>(std::malloc(sizeof(OrderedTreeNode)));
}

void node_release(OrderedTreeNode *node) {
    std::free(node);
}
#endif

OrderedTreeNode *node_make(void *key, void *data) {
    OrderedTreeNode *n = node_alloc();
    if (n == nullptr) {
        return nullptr;
    }
    n->key = key;
    n->data = data;
    n->left = nullptr;
    n->right = nullptr;
    n->balance = 0;
    return n;
}

OrderedTreeNode *rotate_left(OrderedTreeNode *n) {
    OrderedTreeNode *r = n->right;
    int a = n->balance;
    int b = r->balance;
    n->right = r->left;
    r->left = n;
    n->balance = a - 1 - std::max(b, 0);
    r->balance = b - 1 + std::min(n->balance, 0);
    return r;
}

OrderedTreeNode *rotate_right(OrderedTreeNode *n) {
    OrderedTreeNode *l = n->left;
    int a = n->balance;
    int b = l->balance;
    n->left = l->right;
    l->right = n;
    n->balance = a + 1 - std::min(b, 0);
    l->balance = b + 1 + std::max(n->balance, 0);
    return l;
}

OrderedTreeNode *rebalance(OrderedTreeNode *n) {
    if (n->balance < -1) {
        if (n->left->balance > 0) {
            n->left = rotate_left(n->left);
        }
        return rotate_right(n);
    }
    if (n->balance > 1) {
        if (n->right->balance < 0) {
            n->right = rotate_right(n->right);
        }
        return rotate_left(n);
    }
    return n;
}

// Comparisons: the owner's function, or the unsigned comparison done inline, which
// trees of row and column numbers use on every cell access.
struct CallCompare {
    OrderedTreeCompare compare;
    int operator()(const void *key, const void *node_key) const { return compare(key, node_key); }
};

struct UintCompare {
    int operator()(const void *key, const void *node_key) const {
        uintptr_t a = ordered_tree_key_uint(key);
        uintptr_t b = ordered_tree_key_uint(node_key);
        return a < b ? -1 : (a > b ? 1 : 0);
    }
};

template <typename Compare>
OrderedTreeNode *find_node(OrderedTreeNode *node, const void *key, Compare compare) {
    while (node != nullptr) {
        int c = compare(key, node->key);
        if (c == 0) {
            return node;
        }
        node = c < 0 ? node->left : node->right;
    }
    return nullptr;
}

// Debug builds: every node on the way from the root to key's node is balanced.
template <typename Compare>
[[maybe_unused]] bool balanced_down_to(const OrderedTreeNode *node, const void *key,
                                       Compare compare) {
    while (node != nullptr) {
        if (node->balance < -1 || node->balance > 1) {
            return false;
        }
        int c = compare(key, node->key);
        if (c == 0) {
            return true;
        }
        node = c < 0 ? node->left : node->right;
    }
    return false;
}

// An AVL tree of n nodes is at most about 1.44 * log2(n) high, so this depth is never
// reached by a tree that fits in memory.
const int MAX_HEIGHT = 96;

// Insertion without recursion: the descent records each link taken and its side; on
// the way back a subtree grew when its root's balance moved away from 0, and growth
// stops at the first root that became level or was rebalanced (which restores the
// subtree's former height). The shape and balances are those of the recursive rule.
template <typename Compare>
int insert_node(OrderedTree *tree, void *key, void *data, Compare compare) {
    OrderedTreeNode **links[MAX_HEIGHT];
    signed char sides[MAX_HEIGHT];
    int depth = 0;
    OrderedTreeNode **link = &tree->root;
    while (*link != nullptr) {
        OrderedTreeNode *node = *link;
        int c = compare(key, node->key);
        if (c == 0) {
            if (tree->destroy != nullptr) {
                tree->destroy(node);
            }
            node->key = key;
            node->data = data;
            return ORDERED_TREE_REPLACED;
        }
        links[depth] = link;
        sides[depth] = c < 0 ? -1 : 1;
        depth++;
        link = c < 0 ? &node->left : &node->right;
    }
    OrderedTreeNode *n = node_make(key, data);
    if (n == nullptr) {
        return ORDERED_TREE_NO_MEMORY;
    }
    *link = n;
    while (depth > 0) {
        depth--;
        OrderedTreeNode *node = *links[depth];
        node->balance += sides[depth];
        if (node->balance == 0) {
            break;
        }
        if (node->balance < -1 || node->balance > 1) {
            *links[depth] = rebalance(node);
            break;
        }
    }
    assert(balanced_down_to(tree->root, key, compare));
    return ORDERED_TREE_ADDED;
}

// After the left subtree of node lost a node: its height fell when the link is now
// empty or its root's balance moved to 0.
OrderedTreeNode *left_removed(OrderedTreeNode *node, int before) {
    if (node->left == nullptr || (node->left->balance != before && node->left->balance == 0)) {
        node->balance += 1;
        if (node->balance >= 2) {
            node = rebalance(node);
        }
    }
    assert(node->balance >= -1 && node->balance <= 1);
    return node;
}

OrderedTreeNode *right_removed(OrderedTreeNode *node, int before) {
    if (node->right == nullptr || (node->right->balance != before && node->right->balance == 0)) {
        node->balance -= 1;
        if (node->balance <= -2) {
            node = rebalance(node);
        }
    }
    assert(node->balance >= -1 && node->balance <= 1);
    return node;
}

// Unlinks the smallest node of the subtree into *min; returns the subtree's new root.
OrderedTreeNode *detach_min(OrderedTreeNode *node, OrderedTreeNode **min) {
    if (node->left == nullptr) {
        *min = node;
        return node->right;
    }
    int before = node->left->balance;
    node->left = detach_min(node->left, min);
    return left_removed(node, before);
}

struct RemoveState {
    OrderedTree *tree;
    const void *key;
    int removed;
};

OrderedTreeNode *remove_at(OrderedTreeNode *node, RemoveState &st) {
    if (node == nullptr) {
        return nullptr;
    }
    int c = st.tree->compare(st.key, node->key);
    if (c < 0) {
        if (node->left == nullptr) {
            return node;
        }
        int before = node->left->balance;
        node->left = remove_at(node->left, st);
        return st.removed ? left_removed(node, before) : node;
    }
    if (c > 0) {
        if (node->right == nullptr) {
            return node;
        }
        int before = node->right->balance;
        node->right = remove_at(node->right, st);
        return st.removed ? right_removed(node, before) : node;
    }
    OrderedTreeNode *replacement = node->left;
    if (node->right != nullptr) {
        int before = node->right->balance;
        OrderedTreeNode *succ = nullptr;
        OrderedTreeNode *rest = detach_min(node->right, &succ);
        succ->left = node->left;
        succ->right = rest;
        succ->balance = node->balance;
        replacement = right_removed(succ, before);
    }
    if (st.tree->destroy != nullptr) {
        st.tree->destroy(node);
    }
    node_release(node);
    st.removed = 1;
    return replacement;
}

void free_nodes(OrderedTreeNode *node, OrderedTreeDestroy destroy) {
    if (node == nullptr) {
        return;
    }
    free_nodes(node->left, destroy);
    free_nodes(node->right, destroy);
    if (destroy != nullptr) {
        destroy(node);
    }
    node_release(node);
}

int walk_nodes(OrderedTreeNode *node, OrderedTreeVisit visit, void *ud, int descending) {
    while (node != nullptr) {
        int r = walk_nodes(descending ? node->right : node->left, visit, ud, descending);
        if (r != 0) {
            return r;
        }
        r = visit(node, ud);
        if (r != 0) {
            return r;
        }
        node = descending ? node->left : node->right;
    }
    return 0;
}

struct RangeWalk {
    OrderedTreeCompare compare;
    const void *lo;
    const void *hi;
    OrderedTreeVisit visit;
    void *ud;
    int descending;
};

int walk_range(OrderedTreeNode *node, const RangeWalk &w) {
    while (node != nullptr) {
        int clo = w.compare(w.lo, node->key); // < 0: node above lo, so its left may hold keys
        int chi = w.compare(w.hi, node->key); // > 0: node below hi, so its right may hold keys
        OrderedTreeNode *first =
            w.descending ? (chi > 0 ? node->right : nullptr) : (clo < 0 ? node->left : nullptr);
        OrderedTreeNode *second =
            w.descending ? (clo < 0 ? node->left : nullptr) : (chi > 0 ? node->right : nullptr);
        int r = walk_range(first, w);
        if (r != 0) {
            return r;
        }
        if (clo <= 0 && chi >= 0) {
            r = w.visit(node, w.ud);
            if (r != 0) {
                return r;
            }
        }
        node = second;
    }
    return 0;
}

// Links each copy before descending, so a failure leaves a well-formed partial tree
// whose complete nodes the caller destroys.
int copy_nodes(const OrderedTreeNode *src, OrderedTreeNode **out, OrderedTreeCopyNode copy_node) {
    OrderedTreeNode *n = node_make(src->key, src->data);
    if (n == nullptr) {
        return 1;
    }
    n->balance = src->balance;
    if (copy_node != nullptr && copy_node(src, n) != 0) {
        node_release(n);
        return 1;
    }
    *out = n;
    if (src->left != nullptr && copy_nodes(src->left, &n->left, copy_node) != 0) {
        return 1;
    }
    if (src->right != nullptr && copy_nodes(src->right, &n->right, copy_node) != 0) {
        return 1;
    }
    return 0;
}

// Builds a height-balanced subtree of the nodes for keys[lo, hi), two or more, the middle
// one at its root, allocating in key order so that in-order walks visit ascending
// addresses. The left part takes the larger half, so every balance is 0 or -1. Returns
// the subtree's height, or -1 when a node could not be allocated (what was built is
// released again, without destroy: the pairs still belong to the caller).
int build_nodes(void *const *keys, void *const *data, size_t lo, size_t hi, OrderedTreeNode **out);

// Whether keys[0, count) ascend strictly under compare.
template <typename Compare> bool keys_ascending(void *const *keys, size_t count, Compare compare) {
    for (size_t i = 1; i < count; i++) {
        if (compare(keys[i - 1], keys[i]) >= 0) {
            return false;
        }
    }
    return true;
}

// The subtree of [lo, hi) as build_nodes makes it; none for an empty range, and a leaf,
// half of all nodes, without a call.
inline int build_range(void *const *keys, void *const *data, size_t lo, size_t hi,
                       OrderedTreeNode **out) {
    *out = nullptr;
    if (lo == hi) {
        return 0;
    }
    if (hi - lo == 1) {
        *out = node_make(keys[lo], data[lo]);
        return *out != nullptr ? 1 : -1;
    }
    return build_nodes(keys, data, lo, hi, out);
}

int build_nodes(void *const *keys, void *const *data, size_t lo, size_t hi, OrderedTreeNode **out) {
    *out = nullptr;
    size_t mid = lo + (hi - lo) / 2;
    OrderedTreeNode *left = nullptr;
    int left_height = build_range(keys, data, lo, mid, &left);
    if (left_height < 0) {
        return -1;
    }
    OrderedTreeNode *n = node_make(keys[mid], data[mid]);
    if (n == nullptr) {
        free_nodes(left, nullptr);
        return -1;
    }
    OrderedTreeNode *right = nullptr;
    int right_height = build_range(keys, data, mid + 1, hi, &right);
    if (right_height < 0) {
        free_nodes(left, nullptr);
        node_release(n);
        return -1;
    }
    n->left = left;
    n->right = right;
    n->balance = right_height - left_height;
    *out = n;
    return 1 + std::max(left_height, right_height);
}

void count_nodes(const OrderedTreeNode *node, size_t &n) {
    while (node != nullptr) {
        n++;
        count_nodes(node->left, n);
        node = node->right;
    }
}

} // namespace

int ordered_tree_compare_uint(const void *key, const void *node_key) {
    uintptr_t a = ordered_tree_key_uint(key);
    uintptr_t b = ordered_tree_key_uint(node_key);
    return a < b ? -1 : (a > b ? 1 : 0);
}

int ordered_tree_compare_string(const void *key, const void *node_key) {
    return std::strcmp(static_cast<const char *>(key), static_cast<const char *>(node_key));
}

OrderedTree *ordered_tree_new(OrderedTreeCompare compare, OrderedTreeDestroy destroy) {
    if (compare == nullptr) {
        return nullptr;
    }
    auto *tree = static_cast<OrderedTree *>(std::malloc(sizeof(OrderedTree)));
    if (tree == nullptr) {
        return nullptr;
    }
    tree->root = nullptr;
    tree->compare = compare;
    tree->destroy = destroy;
    return tree;
}

int ordered_tree_free(OrderedTree *tree) {
    if (tree == nullptr) {
        return 1;
    }
    free_nodes(tree->root, tree->destroy);
    std::free(tree);
    return 0;
}

OrderedTreeNode *ordered_tree_find(const OrderedTree *tree, const void *key) {
    if (tree == nullptr) {
        return nullptr;
    }
    if (tree->compare == ordered_tree_compare_uint) {
        return find_node(tree->root, key, UintCompare{});
    }
    return find_node(tree->root, key, CallCompare{tree->compare});
}

int ordered_tree_insert(OrderedTree *tree, void *key, void *data) {
    if (tree == nullptr) {
        return ORDERED_TREE_MISSING;
    }
    if (tree->compare == ordered_tree_compare_uint) {
        return insert_node(tree, key, data, UintCompare{});
    }
    return insert_node(tree, key, data, CallCompare{tree->compare});
}

int ordered_tree_build(OrderedTree *tree, void *const *keys, void *const *data, size_t count) {
    if (tree == nullptr || tree->root != nullptr ||
        (count > 0 && (keys == nullptr || data == nullptr))) {
        return 0;
    }
    bool ascending = tree->compare == ordered_tree_compare_uint
                         ? keys_ascending(keys, count, UintCompare{})
                         : keys_ascending(keys, count, CallCompare{tree->compare});
    if (!ascending) {
        return 0;
    }
    OrderedTreeNode *root = nullptr;
    if (build_range(keys, data, 0, count, &root) < 0) {
        return -1;
    }
    tree->root = root;
    return 1;
}

int ordered_tree_remove(OrderedTree *tree, const void *key) {
    if (tree == nullptr) {
        return 0;
    }
    RemoveState st{tree, key, 0};
    tree->root = remove_at(tree->root, st);
    return st.removed;
}

int ordered_tree_walk(OrderedTree *tree, OrderedTreeVisit visit, void *user_data, int direction) {
    if (tree == nullptr || visit == nullptr) {
        return 1;
    }
    return walk_nodes(tree->root, visit, user_data, direction == ORDERED_TREE_DESCENDING);
}

int ordered_tree_walk_range(OrderedTree *tree, const void *lo, const void *hi,
                            OrderedTreeVisit visit, void *user_data, int direction) {
    if (tree == nullptr || visit == nullptr) {
        return 1;
    }
    RangeWalk w{tree->compare, lo, hi, visit, user_data, direction == ORDERED_TREE_DESCENDING};
    return walk_range(tree->root, w);
}

OrderedTree *ordered_tree_copy(const OrderedTree *tree, OrderedTreeCopyNode copy_node) {
    if (tree == nullptr) {
        return nullptr;
    }
    OrderedTree *copy = ordered_tree_new(tree->compare, tree->destroy);
    if (copy == nullptr) {
        return nullptr;
    }
    if (tree->root != nullptr && copy_nodes(tree->root, &copy->root, copy_node) != 0) {
        ordered_tree_free(copy);
        return nullptr;
    }
    return copy;
}

OrderedTreeNode *ordered_tree_first(const OrderedTree *tree) {
    OrderedTreeNode *node = tree != nullptr ? tree->root : nullptr;
    while (node != nullptr && node->left != nullptr) {
        node = node->left;
    }
    return node;
}

OrderedTreeNode *ordered_tree_last(const OrderedTree *tree) {
    OrderedTreeNode *node = tree != nullptr ? tree->root : nullptr;
    while (node != nullptr && node->right != nullptr) {
        node = node->right;
    }
    return node;
}

OrderedTreeNode *ordered_tree_next(const OrderedTree *tree, const void *key) {
    if (tree == nullptr) {
        return nullptr;
    }
    OrderedTreeNode *best = nullptr;
    OrderedTreeNode *node = tree->root;
    while (node != nullptr) {
        if (tree->compare(key, node->key) < 0) {
            best = node;
            node = node->left;
        } else {
            node = node->right;
        }
    }
    return best;
}

OrderedTreeNode *ordered_tree_prev(const OrderedTree *tree, const void *key) {
    if (tree == nullptr) {
        return nullptr;
    }
    OrderedTreeNode *best = nullptr;
    OrderedTreeNode *node = tree->root;
    while (node != nullptr) {
        if (tree->compare(key, node->key) > 0) {
            best = node;
            node = node->right;
        } else {
            node = node->left;
        }
    }
    return best;
}

size_t ordered_tree_count(const OrderedTree *tree) {
    size_t n = 0;
    if (tree != nullptr) {
        count_nodes(tree->root, n);
    }
    return n;
}

// How a sheet stores its cells: a tree of used rows keyed by row number whose data are
// trees of cells keyed by column number. Private to the sheet, its range operations and
// sort; everything else walks a sheet through the navigation functions of engine/sheet.h.
#pragma once

#include "engine/sheet.h"
#include "kit/ordered_tree.h"

#include <cstdint>

// Row and column numbers are the trees' keys, stored in the key pointer.
inline void *sheet_pos_key(int64_t n) {
    return ordered_tree_uint_key(static_cast<uintptr_t>(n));
}
inline int sheet_key_pos(const void *key) {
    return static_cast<int>(ordered_tree_key_uint(key));
}

// The cell tree of a used row, or none.
inline OrderedTree *sheet_row_tree(const Sheet *sheet, int64_t row) {
    OrderedTreeNode *n = sheet != nullptr && sheet->rows != nullptr
                             ? ordered_tree_find(sheet->rows, sheet_pos_key(row))
                             : nullptr;
    return n != nullptr ? static_cast<OrderedTree *>(n->data) : nullptr;
}

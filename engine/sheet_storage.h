// How a sheet stores its cells: an ordered map of used rows whose values are ordered maps
// of the row's cells, both keyed by row or column number. Private to the sheet, its range
// operations and sort; everything else walks a sheet through the navigation functions of
// engine/sheet.h.
//
// A position map (PosMap) keeps its entries in sorted arrays ("chunks") of at most
// POS_CHUNK_MAX keys with their values side by side, 12 bytes an entry. A map of more
// than one chunk has a directory of its chunks and their first keys. So a lookup is a
// binary search of the directory and one of a chunk. An insertion moves at most one
// chunk's entries; only an insertion into a full chunk adds a chunk (splitting it, or
// starting a new one beside it) and so moves directory entries, whatever the order the
// keys come in: a row filled from its last column to its first costs one chunk's moves
// per cell, not the row's. Keys are 0 ... SHEET_MAX_ROW + 1 (region copies keep a last
// row or column one beyond the sheet's edge).
#pragma once

#include "engine/sheet.h"

#include <cstddef>
#include <cstdint>

enum { POS_CHUNK_MAX = 256 };

// count entries: keys ascending, then values, in one allocation of room for capacity.
// The keys follow the 4-byte header at once and the values at the next multiple of 8,
// so a chunk of one entry takes 16 bytes.
struct PosChunk {
    uint16_t count; // 1 ... capacity while in a map
    uint16_t capacity;
};
static_assert(POS_CHUNK_MAX <= UINT16_MAX, "chunk counts are 16 bits");

inline int32_t *pos_chunk_keys(PosChunk *chunk) {
    return reinterpret_cast<int32_t *>(chunk + 1);
}
inline void **pos_chunk_values(PosChunk *chunk) {
    return reinterpret_cast<void **>(
        reinterpret_cast<char *>(chunk) +
        ((sizeof(PosChunk) + size_t{chunk->capacity} * 4 + 7) & ~size_t{7}));
}

// The chunks of a map of two or more: firsts[i] is the first key of chunks[i].
struct PosDir {
    uint32_t count;
    uint32_t capacity;
    int32_t *firsts;
    PosChunk **chunks;
};

// 0 for an empty map; otherwise a PosChunk pointer, or a PosDir pointer with the low bit
// set. The whole map fits in a pointer, so a row's map is the row map's value itself.
struct PosMap {
    uintptr_t bits = 0;
};

inline bool pos_is_dir(PosMap map) {
    return (map.bits & 1) != 0;
}
inline PosDir *pos_dir(PosMap map) {
    return reinterpret_cast<PosDir *>(map.bits & ~uintptr_t{1});
}
inline uint32_t pos_chunk_count(PosMap map) {
    return map.bits == 0 ? 0 : pos_is_dir(map) ? pos_dir(map)->count : 1;
}
inline PosChunk *pos_chunk(PosMap map, uint32_t i) {
    return pos_is_dir(map) ? pos_dir(map)->chunks[i] : reinterpret_cast<PosChunk *>(map.bits);
}
inline bool pos_empty(PosMap map) {
    return map.bits == 0;
}

// An entry's place: chunk index and index in the chunk. chunk == pos_chunk_count is the
// end.
struct PosAt {
    uint32_t chunk;
    uint32_t index;
};

inline bool pos_valid(PosMap map, PosAt at) {
    return at.chunk < pos_chunk_count(map);
}
inline int32_t &pos_key_at(PosMap map, PosAt at) {
    return pos_chunk_keys(pos_chunk(map, at.chunk))[at.index];
}
inline void *&pos_value_at(PosMap map, PosAt at) {
    return pos_chunk_values(pos_chunk(map, at.chunk))[at.index];
}
// The entry after at (at valid), or the end.
inline PosAt pos_next(PosMap map, PosAt at) {
    if (++at.index < pos_chunk(map, at.chunk)->count) {
        return at;
    }
    return PosAt{at.chunk + 1, 0};
}
// The entry before at (at valid or the end); false when there is none.
bool pos_prev(PosMap map, PosAt *at);

// Keys the searches of this thread have compared, counted in debug builds only (tests
// bound the cost of a walk with it).
extern thread_local uint64_t pos_keys_read;

// The first entry whose key is >= key, or the end.
PosAt pos_lower_bound(PosMap map, int64_t key);
// The value slot of key, or none. Keys beyond the last one cost no search.
void **pos_find(PosMap map, int64_t key);
// The first and last entries' keys; -1 for an empty map.
int64_t pos_first_key(PosMap map);
int64_t pos_last_key(PosMap map);
// Adds key, which must be absent, with value; its value slot (valid until the map changes),
// or none when memory runs out (the map is then unchanged).
void **pos_insert(PosMap *map, int64_t key, void *value);
// Removes the entry at at (valid).
void pos_erase(PosMap *map, PosAt at);
// Fills an empty map with count entries whose keys are strictly ascending. False when
// memory runs out (the map stays empty; the values stay the caller's).
bool pos_build(PosMap *map, const int32_t *keys, void *const *values, size_t count);
// Releases the map's memory (not what its values point to), leaving it empty.
void pos_clear(PosMap *map);
// Adds delta to every key >= from. The caller guarantees that no shifted key passes an
// unshifted one.
void pos_shift_from(PosMap map, int64_t from, int64_t delta);
// Brings the directory's first keys up to date after keys were rewritten in place (in an
// order-keeping way).
void pos_keys_rewritten(PosMap map);
// Asserts (in debug builds) that chunk i of the map holds (non-empty, keys strictly
// ascending, its directory first key right) and so do its borders with its neighbours.
void pos_check_near(PosMap map, uint32_t chunk);
// Asserts the same for the whole map.
void pos_check(PosMap map);

// The sheet's storage. rows maps a used row to its cells' map (PosMap::bits as the
// value); a row in it always has at least one cell. Cells are allocated one by one, so
// a Cell pointer stays valid while the cell stays where it is.
struct SheetStorage {
    PosMap rows;
};

inline PosMap sheet_cells_of(const void *row_value) {
    return PosMap{reinterpret_cast<uintptr_t>(row_value)};
}
inline void *sheet_row_value(PosMap cells) {
    return reinterpret_cast<void *>(cells.bits);
}
// The cell map of a used row, empty for none.
inline PosMap sheet_row_cells(const Sheet *sheet, int64_t row) {
    void **slot = sheet != nullptr ? pos_find(sheet->storage->rows, row) : nullptr;
    return slot != nullptr ? sheet_cells_of(*slot) : PosMap{};
}
inline Cell *sheet_cell_in(PosMap cells, int64_t col) {
    void **slot = pos_find(cells, col);
    return slot != nullptr ? static_cast<Cell *>(*slot) : nullptr;
}
// Adds cell at (row, col), both 0 ... SHEET_MAX_ROW + 1, where the sheet has none, with
// no change notes. False when memory runs out (the cell stays the caller's).
bool sheet_storage_add(Sheet *sheet, int64_t row, int64_t col, Cell *cell);
// Asserts (in debug builds) that every map of the sheet holds and no row is empty. Costs
// the sheet's cell count: for operations that cost as much anyway.
void sheet_storage_check(const Sheet *sheet);

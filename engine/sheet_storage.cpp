// Position maps: chunked sorted arrays of (key, value) with a directory of chunks.
#include "engine/sheet_storage.h"

#include "kit/slot_pool.h"

#include <algorithm>
#include <cassert>
#include <cstdlib>
#include <cstring>

thread_local uint64_t pos_keys_read = 0;

namespace {

// Counts a key compared by a search (debug builds).
inline void count_key_read() {
#ifndef NDEBUG
    pos_keys_read++;
#endif
}

size_t chunk_bytes(uint32_t capacity) {
    return ((sizeof(PosChunk) + size_t{capacity} * 4 + 7) & ~size_t{7}) +
           size_t{capacity} * sizeof(void *);
}

// Chunks of up to SMALL_MAX entries (most rows of a tall sheet hold one to a few cells)
// come from pools, one for each capacity, larger ones from malloc. Every capacity is
// given exactly, so a row built whole (pos_build) takes no more room than it holds; one
// that grows by insertions doubles from 1.
const uint32_t SMALL_MAX = 8;

#if SLOT_POOL_RECORDS
SlotPool small_pools[SMALL_MAX] = {{chunk_bytes(1)}, {chunk_bytes(2)}, {chunk_bytes(3)},
                                   {chunk_bytes(4)}, {chunk_bytes(5)}, {chunk_bytes(6)},
                                   {chunk_bytes(7)}, {chunk_bytes(8)}};
#endif

PosChunk *chunk_alloc(uint32_t capacity) {
    assert(capacity >= 1 && capacity <= POS_CHUNK_MAX);
    void *p = nullptr;
#if SLOT_POOL_RECORDS
    if (capacity <= SMALL_MAX) {
        p = slot_pool_take(&small_pools[capacity - 1]);
    } else {
        p = std::malloc(chunk_bytes(capacity));
    }
#else
    p = std::malloc(chunk_bytes(capacity));
#endif
    if (p == nullptr) {
        return nullptr;
    }
    auto *chunk = static_cast<PosChunk *>(p);
    chunk->count = 0;
    chunk->capacity = static_cast<uint16_t>(capacity);
    return chunk;
}

void chunk_release(PosChunk *chunk) {
#if SLOT_POOL_RECORDS
    if (chunk->capacity <= SMALL_MAX) {
        slot_pool_give(chunk);
        return;
    }
#endif
    std::free(chunk);
}

// A chunk of the given capacity (>= count) holding chunk's entries, which is released;
// none when memory runs out (chunk stays).
PosChunk *chunk_resized(PosChunk *chunk, uint32_t capacity) {
    PosChunk *to = chunk_alloc(capacity);
    if (to == nullptr) {
        return nullptr;
    }
    to->count = chunk->count;
    std::memcpy(pos_chunk_keys(to), pos_chunk_keys(chunk), chunk->count * sizeof(int32_t));
    std::memcpy(pos_chunk_values(to), pos_chunk_values(chunk), chunk->count * sizeof(void *));
    chunk_release(chunk);
    return to;
}

// Index of the first key >= key in the chunk (count when none).
uint32_t chunk_lower_bound(PosChunk *chunk, int64_t key) {
    const int32_t *keys = pos_chunk_keys(chunk);
    uint32_t lo = 0;
    uint32_t n = chunk->count;
    while (n > 0) {
        uint32_t half = n / 2;
        count_key_read();
        if (keys[lo + half] < key) {
            lo += half + 1;
            n -= half + 1;
        } else {
            n = half;
        }
    }
    return lo;
}

// The chunk that holds key or would take it: the last whose first key is <= key, or the
// first. The index is the first key >= key in that chunk, possibly its count.
PosAt locate(PosMap map, int64_t key) {
    if (!pos_is_dir(map)) {
        auto *chunk = reinterpret_cast<PosChunk *>(map.bits);
        return PosAt{0, chunk_lower_bound(chunk, key)};
    }
    PosDir *dir = pos_dir(map);
    const int32_t *firsts = dir->firsts;
    // upper_bound over the first keys, minus one.
    uint32_t lo = 0;
    uint32_t n = dir->count;
    while (n > 0) {
        uint32_t half = n / 2;
        count_key_read();
        if (firsts[lo + half] <= key) {
            lo += half + 1;
            n -= half + 1;
        } else {
            n = half;
        }
    }
    uint32_t c = lo > 0 ? lo - 1 : 0;
    return PosAt{c, chunk_lower_bound(dir->chunks[c], key)};
}

void set_chunk(PosMap *map, uint32_t i, PosChunk *chunk) {
    if (pos_is_dir(*map)) {
        PosDir *dir = pos_dir(*map);
        dir->chunks[i] = chunk;
        dir->firsts[i] = pos_chunk_keys(chunk)[0];
    } else {
        map->bits = reinterpret_cast<uintptr_t>(chunk);
    }
}

void note_first(PosMap map, uint32_t i) {
    if (pos_is_dir(map)) {
        PosDir *dir = pos_dir(map);
        dir->firsts[i] = pos_chunk_keys(dir->chunks[i])[0];
    }
}

void dir_release(PosDir *dir) {
    std::free(dir->firsts);
    std::free(dir->chunks);
    std::free(dir);
}

// A directory of the one chunk of a single-chunk map, with room for more; none when
// memory runs out.
PosDir *dir_for(PosChunk *chunk) {
    auto *dir = static_cast<PosDir *>(std::malloc(sizeof(PosDir)));
    auto *firsts = static_cast<int32_t *>(std::malloc(4 * sizeof(int32_t)));
    auto *chunks = static_cast<PosChunk **>(std::malloc(4 * sizeof(PosChunk *)));
    if (dir == nullptr || firsts == nullptr || chunks == nullptr) {
        std::free(dir);
        std::free(firsts);
        std::free(chunks);
        return nullptr;
    }
    dir->count = 1;
    dir->capacity = 4;
    dir->firsts = firsts;
    dir->chunks = chunks;
    firsts[0] = pos_chunk_keys(chunk)[0];
    chunks[0] = chunk;
    return dir;
}

// Room in the map's directory for one more chunk (making the directory when the map has
// one chunk). False when memory runs out; the map is then unchanged.
bool dir_reserve(PosMap *map) {
    if (!pos_is_dir(*map)) {
        PosDir *dir = dir_for(reinterpret_cast<PosChunk *>(map->bits));
        if (dir == nullptr) {
            return false;
        }
        map->bits = reinterpret_cast<uintptr_t>(dir) | 1;
        return true;
    }
    PosDir *dir = pos_dir(*map);
    if (dir->count < dir->capacity) {
        return true;
    }
    uint32_t grown = dir->capacity * 2;
    auto *firsts = static_cast<int32_t *>(std::realloc(dir->firsts, grown * sizeof(int32_t)));
    if (firsts == nullptr) {
        return false;
    }
    dir->firsts = firsts;
    auto *chunks = static_cast<PosChunk **>(std::realloc(dir->chunks, grown * sizeof(PosChunk *)));
    if (chunks == nullptr) {
        return false;
    }
    dir->chunks = chunks;
    dir->capacity = grown;
    return true;
}

// Puts chunk (non-empty) at directory place i; dir_reserve must have made room.
void dir_insert(PosMap map, uint32_t i, PosChunk *chunk) {
    PosDir *dir = pos_dir(map);
    std::memmove(dir->firsts + i + 1, dir->firsts + i, (dir->count - i) * sizeof(int32_t));
    std::memmove(dir->chunks + i + 1, dir->chunks + i, (dir->count - i) * sizeof(PosChunk *));
    dir->count++;
    dir->chunks[i] = chunk;
    dir->firsts[i] = pos_chunk_keys(chunk)[0];
}

// Takes chunk i out of the directory (not releasing it); a directory left with one chunk
// becomes a single-chunk map again.
void dir_remove(PosMap *map, uint32_t i) {
    PosDir *dir = pos_dir(*map);
    std::memmove(dir->firsts + i, dir->firsts + i + 1, (dir->count - i - 1) * sizeof(int32_t));
    std::memmove(dir->chunks + i, dir->chunks + i + 1, (dir->count - i - 1) * sizeof(PosChunk *));
    dir->count--;
    if (dir->count == 1) {
        map->bits = reinterpret_cast<uintptr_t>(dir->chunks[0]);
        dir_release(dir);
    }
}

// Puts (key, value) at index i of chunk c, which has room.
void **chunk_put(PosChunk *chunk, uint32_t i, int64_t key, void *value) {
    int32_t *keys = pos_chunk_keys(chunk);
    void **values = pos_chunk_values(chunk);
    std::memmove(keys + i + 1, keys + i, (chunk->count - i) * sizeof(int32_t));
    std::memmove(values + i + 1, values + i, (chunk->count - i) * sizeof(void *));
    keys[i] = static_cast<int32_t>(key);
    values[i] = value;
    chunk->count++;
    return values + i;
}

// Puts (key, value) at index i of chunk c of the map, growing the chunk when it is full
// (count below POS_CHUNK_MAX). None when memory runs out.
void **put_growing(PosMap *map, uint32_t c, uint32_t i, int64_t key, void *value) {
    PosChunk *chunk = pos_chunk(*map, c);
    if (chunk->count == chunk->capacity) {
        uint32_t grown =
            std::min<uint32_t>(POS_CHUNK_MAX, std::max<uint32_t>(chunk->capacity * 2, 1));
        chunk = chunk_resized(chunk, grown);
        if (chunk == nullptr) {
            return nullptr;
        }
        set_chunk(map, c, chunk);
    }
    void **slot = chunk_put(chunk, i, key, value);
    if (i == 0) {
        note_first(*map, c);
    }
    return slot;
}

// A new chunk holding only (key, value) at directory place c. None when memory runs out.
void **put_new_chunk(PosMap *map, uint32_t c, int64_t key, void *value) {
    PosChunk *chunk = chunk_alloc(1);
    if (chunk == nullptr) {
        return nullptr;
    }
    if (!dir_reserve(map)) {
        chunk_release(chunk);
        return nullptr;
    }
    void **slot = chunk_put(chunk, 0, key, value);
    dir_insert(*map, c, chunk);
    return slot;
}

// Puts (key, value) at index i of the full chunk c by moving its upper half into a new
// chunk after it.
void **put_splitting(PosMap *map, uint32_t c, uint32_t i, int64_t key, void *value) {
    PosChunk *chunk = pos_chunk(*map, c);
    const uint32_t keep = chunk->count / 2;
    const uint32_t moved = chunk->count - keep;
    PosChunk *upper = chunk_alloc(moved + 1);
    if (upper == nullptr) {
        return nullptr;
    }
    if (!dir_reserve(map)) {
        chunk_release(upper);
        return nullptr;
    }
    std::memcpy(pos_chunk_keys(upper), pos_chunk_keys(chunk) + keep, moved * sizeof(int32_t));
    std::memcpy(pos_chunk_values(upper), pos_chunk_values(chunk) + keep, moved * sizeof(void *));
    upper->count = static_cast<uint16_t>(moved);
    chunk->count = static_cast<uint16_t>(keep);
    dir_insert(*map, c + 1, upper);
    void **slot =
        i <= keep ? chunk_put(chunk, i, key, value) : chunk_put(upper, i - keep, key, value);
    note_first(*map, c);
    note_first(*map, c + 1);
    return slot;
}

#ifndef NDEBUG
// Chunk i's count, borders and directory entry; with whole, the order of all its keys.
void check_chunk(PosMap map, uint32_t i, bool whole) {
    PosChunk *chunk = pos_chunk(map, i);
    assert(chunk->count >= 1 && chunk->count <= chunk->capacity);
    assert(chunk->count <= POS_CHUNK_MAX);
    const int32_t *keys = pos_chunk_keys(chunk);
    for (uint32_t k = 1; whole && k < chunk->count; k++) {
        assert(keys[k - 1] < keys[k]);
    }
    assert(keys[0] >= 0 && keys[chunk->count - 1] <= SHEET_MAX_ROW + 1);
    if (pos_is_dir(map)) {
        PosDir *dir = pos_dir(map);
        assert(dir->count >= 2 && dir->count <= dir->capacity);
        assert(dir->firsts[i] == keys[0]);
        if (i + 1 < dir->count) {
            assert(keys[chunk->count - 1] < dir->firsts[i + 1]);
        }
    }
    (void)keys;
}
#endif

} // namespace

bool pos_prev(PosMap map, PosAt *at) {
    if (at->index > 0) {
        at->index--;
        return true;
    }
    if (at->chunk == 0) {
        return false;
    }
    at->chunk--;
    at->index = pos_chunk(map, at->chunk)->count - 1;
    return true;
}

PosAt pos_lower_bound(PosMap map, int64_t key) {
    if (pos_empty(map)) {
        return PosAt{0, 0};
    }
    PosAt at = locate(map, key);
    if (at.index == pos_chunk(map, at.chunk)->count) {
        return PosAt{at.chunk + 1, 0};
    }
    return at;
}

void **pos_find(PosMap map, int64_t key) {
    if (pos_empty(map)) {
        return nullptr;
    }
    PosChunk *last = pos_chunk(map, pos_chunk_count(map) - 1);
    int32_t last_key = pos_chunk_keys(last)[last->count - 1];
    if (key >= last_key) {
        return key == last_key ? pos_chunk_values(last) + last->count - 1 : nullptr;
    }
    PosAt at = locate(map, key);
    PosChunk *chunk = pos_chunk(map, at.chunk);
    if (at.index < chunk->count && pos_chunk_keys(chunk)[at.index] == key) {
        return pos_chunk_values(chunk) + at.index;
    }
    return nullptr;
}

int64_t pos_first_key(PosMap map) {
    return pos_empty(map) ? -1 : pos_chunk_keys(pos_chunk(map, 0))[0];
}

int64_t pos_last_key(PosMap map) {
    if (pos_empty(map)) {
        return -1;
    }
    PosChunk *last = pos_chunk(map, pos_chunk_count(map) - 1);
    return pos_chunk_keys(last)[last->count - 1];
}

void **pos_insert(PosMap *map, int64_t key, void *value) {
    assert(key >= 0 && key <= SHEET_MAX_ROW + 1);
    if (pos_empty(*map)) {
        PosChunk *chunk = chunk_alloc(1);
        if (chunk == nullptr) {
            return nullptr;
        }
        void **slot = chunk_put(chunk, 0, key, value);
        map->bits = reinterpret_cast<uintptr_t>(chunk);
        return slot;
    }
    const uint32_t chunks = pos_chunk_count(*map);
    PosChunk *last = pos_chunk(*map, chunks - 1);
    PosAt at = key > pos_chunk_keys(last)[last->count - 1] ? PosAt{chunks - 1, last->count}
                                                           : locate(*map, key);
    PosChunk *chunk = pos_chunk(*map, at.chunk);
    assert(at.index == chunk->count || pos_chunk_keys(chunk)[at.index] != key);
    void **slot = nullptr;
    if (chunk->count < POS_CHUNK_MAX) {
        slot = put_growing(map, at.chunk, at.index, key, value);
    } else if (at.index == chunk->count) {
        // Past a full chunk: the next one's front, or a chunk of its own (appending in
        // order fills chunks completely).
        bool next_has_room =
            at.chunk + 1 < chunks && pos_chunk(*map, at.chunk + 1)->count < POS_CHUNK_MAX;
        slot = next_has_room ? put_growing(map, at.chunk + 1, 0, key, value)
                             : put_new_chunk(map, at.chunk + 1, key, value);
    } else if (at.index == 0) {
        // Before a full chunk (only the first chunk is found so for a smaller key).
        slot = put_new_chunk(map, at.chunk, key, value);
    } else {
        slot = put_splitting(map, at.chunk, at.index, key, value);
    }
#ifndef NDEBUG
    if (slot != nullptr) {
        PosAt near = locate(*map, key);
        pos_check_near(*map, near.chunk);
    }
#endif
    return slot;
}

void pos_erase(PosMap *map, PosAt at) {
    PosChunk *chunk = pos_chunk(*map, at.chunk);
    int32_t *keys = pos_chunk_keys(chunk);
    void **values = pos_chunk_values(chunk);
    std::memmove(keys + at.index, keys + at.index + 1, (chunk->count - at.index - 1) * 4);
    std::memmove(values + at.index, values + at.index + 1,
                 (chunk->count - at.index - 1) * sizeof(void *));
    chunk->count--;
    if (chunk->count == 0) {
        chunk_release(chunk);
        if (pos_is_dir(*map)) {
            dir_remove(map, at.chunk);
        } else {
            map->bits = 0;
        }
        return;
    }
    if (at.index == 0) {
        note_first(*map, at.chunk);
    }
    uint32_t c = at.chunk;
    // A chunk well below its neighbour's room joins it, so that the directory stays
    // short after many removals.
    if (pos_is_dir(*map) && chunk->count < POS_CHUNK_MAX / 8) {
        PosDir *dir = pos_dir(*map);
        uint32_t left = c + 1 < dir->count ? c : c - 1;
        PosChunk *a = dir->chunks[left];
        PosChunk *b = dir->chunks[left + 1];
        if (a->count + b->count <= POS_CHUNK_MAX / 2) {
            PosChunk *joined =
                a->capacity >= a->count + b->count ? a : chunk_resized(a, a->count + b->count);
            if (joined != nullptr) {
                std::memcpy(pos_chunk_keys(joined) + joined->count, pos_chunk_keys(b),
                            b->count * sizeof(int32_t));
                std::memcpy(pos_chunk_values(joined) + joined->count, pos_chunk_values(b),
                            b->count * sizeof(void *));
                joined->count = static_cast<uint16_t>(joined->count + b->count);
                chunk_release(b);
                dir->chunks[left] = joined;
                dir_remove(map, left + 1);
                c = left;
                chunk = joined;
            }
        }
    }
    // Give memory back when a chunk is mostly empty.
    if (chunk->capacity > SMALL_MAX && chunk->count <= chunk->capacity / 4) {
        PosChunk *smaller = chunk_resized(chunk, std::max<uint32_t>(chunk->count * 2, 1));
        if (smaller != nullptr) {
            set_chunk(map, c, smaller);
        }
    }
#ifndef NDEBUG
    pos_check_near(*map, std::min(c, pos_chunk_count(*map) - 1));
#endif
}

bool pos_build(PosMap *map, const int32_t *keys, void *const *values, size_t count) {
    assert(pos_empty(*map));
    if (count == 0) {
        return true;
    }
    for (size_t done = 0; done < count;) {
        auto n = static_cast<uint32_t>(std::min<size_t>(count - done, POS_CHUNK_MAX));
        PosChunk *chunk = chunk_alloc(n);
        if (chunk == nullptr || (!pos_empty(*map) && !dir_reserve(map))) {
            if (chunk != nullptr) {
                chunk_release(chunk);
            }
            pos_clear(map);
            return false;
        }
        std::memcpy(pos_chunk_keys(chunk), keys + done, n * sizeof(int32_t));
        std::memcpy(pos_chunk_values(chunk), values + done, n * sizeof(void *));
        chunk->count = static_cast<uint16_t>(n);
        if (pos_empty(*map)) {
            map->bits = reinterpret_cast<uintptr_t>(chunk);
        } else {
            dir_insert(*map, pos_chunk_count(*map), chunk);
        }
        done += n;
    }
#ifndef NDEBUG
    pos_check(*map);
#endif
    return true;
}

void pos_clear(PosMap *map) {
    const uint32_t n = pos_chunk_count(*map);
    for (uint32_t i = 0; i < n; i++) {
        chunk_release(pos_chunk(*map, i));
    }
    if (pos_is_dir(*map)) {
        dir_release(pos_dir(*map));
    }
    map->bits = 0;
}

void pos_shift_from(PosMap map, int64_t from, int64_t delta) {
    for (PosAt at = pos_lower_bound(map, from); pos_valid(map, at); at.chunk++, at.index = 0) {
        PosChunk *chunk = pos_chunk(map, at.chunk);
        int32_t *keys = pos_chunk_keys(chunk);
        for (uint32_t i = at.index; i < chunk->count; i++) {
            keys[i] = static_cast<int32_t>(keys[i] + delta);
        }
        note_first(map, at.chunk);
    }
#ifndef NDEBUG
    pos_check(map);
#endif
}

void pos_keys_rewritten(PosMap map) {
    const uint32_t n = pos_chunk_count(map);
    for (uint32_t i = 0; i < n && pos_is_dir(map); i++) {
        note_first(map, i);
    }
#ifndef NDEBUG
    pos_check(map);
#endif
}

void pos_check_near(PosMap map, uint32_t chunk) {
#ifndef NDEBUG
    const uint32_t n = pos_chunk_count(map);
    for (uint32_t i = chunk > 0 ? chunk - 1 : 0; i < n && i <= chunk + 1; i++) {
        check_chunk(map, i, i == chunk);
    }
#else
    (void)map;
    (void)chunk;
#endif
}

void pos_check(PosMap map) {
#ifndef NDEBUG
    const uint32_t n = pos_chunk_count(map);
    for (uint32_t i = 0; i < n; i++) {
        check_chunk(map, i, true);
    }
#else
    (void)map;
#endif
}

bool sheet_storage_add(Sheet *sheet, int64_t row, int64_t col, Cell *cell) {
    PosMap &rows = sheet->storage->rows;
    void **slot = pos_find(rows, row);
    if (slot != nullptr) {
        PosMap cells = sheet_cells_of(*slot);
        if (pos_insert(&cells, col, cell) == nullptr) {
            return false;
        }
        *slot = sheet_row_value(cells);
        return true;
    }
    PosMap cells;
    if (pos_insert(&cells, col, cell) == nullptr) {
        return false;
    }
    assert(!pos_empty(cells));
    if (pos_insert(&rows, row, sheet_row_value(cells)) == nullptr) {
        pos_clear(&cells);
        return false;
    }
    return true;
}

void sheet_storage_check(const Sheet *sheet) {
#ifndef NDEBUG
    PosMap rows = sheet->storage->rows;
    pos_check(rows);
    for (PosAt at{0, 0}; pos_valid(rows, at); at = pos_next(rows, at)) {
        PosMap cells = sheet_cells_of(pos_value_at(rows, at));
        assert(!pos_empty(cells));
        pos_check(cells);
    }
#else
    (void)sheet;
#endif
}

// Slot pools: records of one fixed size carved from large aligned blocks, for the many
// small records a sheet holds (cells, their texts, tree nodes), where the C allocator's
// per-block header and minimum size would cost a third of the payload.
//
// Slots are taken lowest address first: the pool takes the lowest free run of up to 64
// slots of the lowest block that has one, and hands those out in address order before
// it looks again. Refilling memory released in any order (a tree's post-order, a sorted
// sheet's shuffled cells) therefore writes it in address order, the order the
// processor's prefetching follows, instead of chasing a free list around the heap.
#pragma once

#include <cstddef>
#include <cstdint>

struct SlotBlock;

// 1 when the program's records come from slot pools: in every build but those under
// AddressSanitizer (g++ and clang announce it differently), which must see each
// record's own allocation to report a use after release or a stray free().
#if defined(__SANITIZE_ADDRESS__)
#define SLOT_POOL_RECORDS 0
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define SLOT_POOL_RECORDS 0
#endif
#endif
#ifndef SLOT_POOL_RECORDS
#define SLOT_POOL_RECORDS 1
#endif

enum {
    SLOT_POOL_MIN_SLOT = 8, // bytes
    SLOT_POOL_MAX_SLOT = 4096,
};

// A pool. Declare it with its slot size alone, SlotPool pool{size}: such a pool is ready
// before any constructor runs. Its blocks stay with the process, as the C allocator
// keeps its arenas. Pools are used from one thread.
struct SlotPool {
    size_t slot_size; // SLOT_POOL_MIN_SLOT ... SLOT_POOL_MAX_SLOT; slots align to 8 when
                      // it is a multiple of 8
    SlotBlock **blocks = nullptr; // ascending addresses
    size_t block_count = 0;
    size_t block_capacity = 0;
    uint64_t *with_room = nullptr; // bit i set: blocks[i] has a free slot
    size_t low_block = 0;          // no block before this index has a free slot
    char *run_base = nullptr;      // the run being handed out: bit i of run_bits set is
    uint64_t run_bits = 0;         // the free slot at run_base + i * slot_size
};

// The next run of free slots, or false when memory runs out or the slot size is out of
// range.
bool slot_pool_refill(SlotPool *pool);

// A free slot of slot_size bytes, uninitialised; none when memory runs out or the
// pool's slot size is out of range.
inline void *slot_pool_take(SlotPool *pool) {
    if (pool->run_bits == 0 && !slot_pool_refill(pool)) {
        return nullptr;
    }
    unsigned i = static_cast<unsigned>(__builtin_ctzll(pool->run_bits));
    pool->run_bits &= pool->run_bits - 1;
    return pool->run_base + i * pool->slot_size;
}
// Makes room for slots more slots when that takes two blocks or more, the kernel backing
// the new blocks on several threads at once before this returns: for a caller about to
// fill that many, whose first writes would otherwise fault the memory in one page after
// another. Want of memory leaves the room smaller; the pool works as before.
void slot_pool_reserve(SlotPool *pool, size_t slots);
// Returns a slot that slot_pool_take gave out (from any pool) and that is not yet back.
void slot_pool_give(void *slot);
// True when p points into a block of some pool: to tell pool slots from other memory.
bool slot_pool_owns(const void *p);

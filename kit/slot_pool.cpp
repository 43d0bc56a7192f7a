// Slot pools: each block starts with a header holding a bitmap of its free slots (bit
// set = free) and a summary bitmap of the bitmap's non-zero words, so the lowest free
// slot is found in a few word reads. Blocks are aligned to their size, so a slot's
// header follows from its address; a registry of all blocks tells pool memory from any
// other.
#include "kit/slot_pool.h"

#include "kit/parallel.h"

#include <algorithm>
#include <cassert>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <new>
#include <sys/mman.h>
#include <vector>

namespace {

const size_t BLOCK_BYTES = size_t{2} << 20;
const size_t MAX_SLOTS = BLOCK_BYTES / SLOT_POOL_MIN_SLOT;
const size_t MAX_WORDS = MAX_SLOTS / 64;
const size_t SUMMARY_WORDS = MAX_WORDS / 64;

} // namespace

struct SlotBlock {
    char *slots; // slot i is at slots + i * slot_size
    size_t slot_size;
    uint64_t slot_inverse; // 2^32 / slot_size rounded up: offset * it >> 32 is the slot
    uint32_t free_count;
    uint32_t index;    // position in the pool's blocks
    uint32_t low_word; // no word of bits before this one has a set bit
    SlotPool *pool;
    uint64_t summary[SUMMARY_WORDS]; // bit w set: bits[w] != 0
    uint64_t bits[MAX_WORDS];        // only the first words for the slot count are used
};

namespace {

// Every block of every pool, ascending.
struct Registry {
    uintptr_t *bases;
    size_t count;
    size_t capacity;
};
Registry registry;

SlotBlock *block_of(const void *p) {
    return reinterpret_cast<SlotBlock *>(reinterpret_cast<uintptr_t>(p) & ~(BLOCK_BYTES - 1));
}

// Room for one more entry in a realloc'd array; false when memory runs out.
template <typename T> bool reserve_one(T **array, size_t count, size_t *capacity) {
    if (count < *capacity) {
        return true;
    }
    size_t grown = *capacity < 16 ? 16 : *capacity * 2;
    auto *bigger = static_cast<T *>(std::realloc(*array, grown * sizeof(T)));
    if (bigger == nullptr) {
        return false;
    }
    *array = bigger;
    *capacity = grown;
    return true;
}

// A block-aligned mapping of BLOCK_BYTES; none when memory runs out.
void *map_block() {
    size_t span = BLOCK_BYTES * 2;
    void *raw = mmap(nullptr, span, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (raw == MAP_FAILED) {
        return nullptr;
    }
    uintptr_t start = reinterpret_cast<uintptr_t>(raw);
    uintptr_t base = (start + BLOCK_BYTES - 1) & ~(BLOCK_BYTES - 1);
    if (base > start) {
        munmap(raw, base - start);
    }
    if (start + span > base + BLOCK_BYTES) {
        munmap(reinterpret_cast<void *>(base + BLOCK_BYTES), start + span - base - BLOCK_BYTES);
    }
    return reinterpret_cast<void *>(base);
}

// Sets / clears bit i of a word array.
void set_bit(uint64_t *words, size_t i) {
    words[i / 64] |= uint64_t{1} << (i % 64);
}
void clear_bit(uint64_t *words, size_t i) {
    words[i / 64] &= ~(uint64_t{1} << (i % 64));
}

// Bytes a block of slot_size gives its header (its slots follow), and the slots it holds.
size_t header_bytes(size_t slot_size) {
    const size_t most = BLOCK_BYTES / slot_size;
    return (offsetof(SlotBlock, bits) + (most + 63) / 64 * sizeof(uint64_t) + 63) & ~size_t{63};
}
size_t slots_per_block(size_t slot_size) {
    return (BLOCK_BYTES - header_bytes(slot_size)) / slot_size;
}

// Enters memory, a fresh mapping from map_block, into the pool and the registry as a block
// with every slot free; none when memory runs out (memory is then the caller's).
SlotBlock *enter_block(SlotPool *pool, void *memory) {
    // with_room always holds exactly the words its block count needs.
    size_t words_now = (pool->block_count + 63) / 64;
    size_t words_then = (pool->block_count + 1 + 63) / 64;
    if (words_then > words_now) {
        auto *bigger =
            static_cast<uint64_t *>(std::realloc(pool->with_room, words_then * sizeof(uint64_t)));
        if (bigger == nullptr) {
            return nullptr;
        }
        pool->with_room = bigger;
        pool->with_room[words_now] = 0;
    }
    if (!reserve_one(&registry.bases, registry.count, &registry.capacity) ||
        !reserve_one(&pool->blocks, pool->block_count, &pool->block_capacity)) {
        return nullptr;
    }
    auto *block = static_cast<SlotBlock *>(memory);
    const size_t count = slots_per_block(pool->slot_size);
    const size_t header = header_bytes(pool->slot_size);
    size_t words = (count + 63) / 64;
    block->slots = static_cast<char *>(memory) + header;
    block->slot_size = pool->slot_size;
    // Exact for every slot's offset k * size: k is below 2^18 (slots of 8 bytes or more in
    // 2 MB) and size * inverse exceeds 2^32 by less than size (2^12 at most), so
    // k * size * inverse exceeds k * 2^32 by less than 2^30.
    block->slot_inverse = ((uint64_t{1} << 32) + pool->slot_size - 1) / pool->slot_size;
    block->free_count = static_cast<uint32_t>(count);
    block->low_word = 0;
    block->pool = pool;
    // Fresh mappings read as zero, so only the set bits need writing.
    std::memset(block->bits, 0xff, count / 64 * sizeof(uint64_t));
    if (count % 64 != 0) {
        block->bits[count / 64] = (uint64_t{1} << (count % 64)) - 1;
    }
    for (size_t w = 0; w < words; w++) {
        set_bit(block->summary, w);
    }

    uintptr_t base = reinterpret_cast<uintptr_t>(memory);
    uintptr_t *at = std::lower_bound(registry.bases, registry.bases + registry.count, base);
    std::memmove(at + 1, at,
                 static_cast<size_t>(registry.bases + registry.count - at) * sizeof(uintptr_t));
    *at = base;
    registry.count++;

    SlotBlock **pos = std::lower_bound(pool->blocks, pool->blocks + pool->block_count, block,
                                       std::less<SlotBlock *>());
    std::memmove(pos + 1, pos,
                 static_cast<size_t>(pool->blocks + pool->block_count - pos) * sizeof(SlotBlock *));
    *pos = block;
    pool->block_count++;
    // Later blocks moved up by one: renumber them and redo the room bits.
    std::memset(pool->with_room, 0, (pool->block_count + 63) / 64 * sizeof(uint64_t));
    for (size_t i = 0; i < pool->block_count; i++) {
        pool->blocks[i]->index = static_cast<uint32_t>(i);
        if (pool->blocks[i]->free_count > 0) {
            set_bit(pool->with_room, i);
        }
    }
    pool->low_block = std::min(pool->low_block, static_cast<size_t>(pos - pool->blocks));
    return block;
}

// A pool past its first block is filling a large sheet: whole-block pages then cost one
// fault per block instead of 512. The first block keeps small pages, so a pool holding a
// few records stays a few pages.
void advise_pages(const SlotPool *pool, void *memory) {
    if (pool->block_count > 0) {
        madvise(memory, BLOCK_BYTES, MADV_HUGEPAGE);
    }
}

// A new block with every slot free, entered into the pool and the registry.
SlotBlock *add_block(SlotPool *pool) {
    void *memory = map_block();
    if (memory == nullptr) {
        return nullptr;
    }
    advise_pages(pool, memory);
    SlotBlock *block = enter_block(pool, memory);
    if (block == nullptr) {
        munmap(memory, BLOCK_BYTES);
    }
    return block;
}

// Has the kernel back each of the count blocks at blocks with memory, the blocks spread
// over up to 8 threads: fresh pages cost the kernel a zeroing that one thread would pay
// page after page. Blocks the kernel cannot back now are left to fault as they are
// written. Backed blocks keep small pages (unless the system gives whole-block pages
// unasked): asking for whole-block pages makes the kernel compact memory first when it
// has none at hand, which after another large program's exit costs more than the
// faults it saves.
void back_blocks(void *const *blocks, size_t count) {
    parallel_for(count,
                 [blocks](size_t i) { madvise(blocks[i], BLOCK_BYTES, MADV_POPULATE_WRITE); });
}

// The lowest block with a free slot, or none.
SlotBlock *lowest_with_room(SlotPool *pool) {
    size_t words = (pool->block_count + 63) / 64;
    for (size_t w = pool->low_block / 64; w < words; w++) {
        if (pool->with_room[w] != 0) {
            size_t i = w * 64 + static_cast<size_t>(__builtin_ctzll(pool->with_room[w]));
            pool->low_block = i;
            return pool->blocks[i];
        }
    }
    pool->low_block = pool->block_count;
    return nullptr;
}

// The index in block of the slot at p.
uint32_t slot_index(const SlotBlock *block, const void *p) {
    auto offset = static_cast<uint64_t>(static_cast<const char *>(p) - block->slots);
    return static_cast<uint32_t>(offset * block->slot_inverse >> 32);
}

// Marks the count slots of bits in word w of block free.
void free_in_block(SlotBlock *block, uint32_t w, uint64_t bits, uint32_t count) {
    block->bits[w] |= bits;
    set_bit(block->summary, w);
    block->low_word = std::min(block->low_word, w);
    bool had_room = block->free_count > 0;
    block->free_count += count;
    if (!had_room) {
        SlotPool *pool = block->pool;
        set_bit(pool->with_room, block->index);
        pool->low_block = std::min(pool->low_block, static_cast<size_t>(block->index));
    }
}

} // namespace

bool slot_pool_refill(SlotPool *pool) {
    if (pool->slot_size < SLOT_POOL_MIN_SLOT || pool->slot_size > SLOT_POOL_MAX_SLOT) {
        return false;
    }
    SlotBlock *block = lowest_with_room(pool);
    if (block == nullptr) {
        block = add_block(pool);
        if (block == nullptr) {
            return false;
        }
    }
    size_t s = block->low_word / 64;
    while (block->summary[s] == 0) {
        s++;
    }
    size_t w = s * 64 + static_cast<size_t>(__builtin_ctzll(block->summary[s]));
    // The word's free slots leave the block's bitmap for the pool's run: a slot is free
    // in at most one of the two, so none is handed out twice.
    pool->run_bits = block->bits[w];
    pool->run_base = block->slots + w * 64 * block->slot_size;
    block->bits[w] = 0;
    clear_bit(block->summary, w);
    block->low_word = static_cast<uint32_t>(w);
    block->free_count -= static_cast<uint32_t>(__builtin_popcountll(pool->run_bits));
    if (block->free_count == 0) {
        clear_bit(pool->with_room, block->index);
    }
    return true;
}

void slot_pool_reserve(SlotPool *pool, size_t slots) {
    if (pool->slot_size < SLOT_POOL_MIN_SLOT || pool->slot_size > SLOT_POOL_MAX_SLOT) {
        return;
    }
    size_t room = static_cast<size_t>(__builtin_popcountll(pool->run_bits));
    for (size_t i = 0; i < pool->block_count; i++) {
        room += pool->blocks[i]->free_count;
    }
    const size_t per_block = slots_per_block(pool->slot_size);
    const size_t wanted = slots > room ? (slots - room + per_block - 1) / per_block : 0;
    // Below two blocks the faults cost too little to share out, and a pool's first block
    // keeps its small pages.
    if (wanted < 2) {
        return;
    }
    std::vector<void *> blocks;
    try {
        blocks.reserve(wanted);
    } catch (const std::bad_alloc &) {
        return;
    }
    for (size_t i = 0; i < wanted; i++) {
        void *memory = map_block();
        if (memory == nullptr) {
            break;
        }
        blocks.push_back(memory);
    }
    back_blocks(blocks.data(), blocks.size());
    for (void *memory : blocks) {
        if (enter_block(pool, memory) == nullptr) {
            munmap(memory, BLOCK_BYTES);
        }
    }
}

namespace {

// Debug builds: whether slot is one the pool handed out and has not had back.
[[maybe_unused]] bool slot_is_taken(const SlotBlock *block, const void *slot) {
    const SlotPool *pool = block->pool;
    const char *p = static_cast<const char *>(slot);
    if (p < block->slots || (p - block->slots) % static_cast<ptrdiff_t>(block->slot_size) != 0) {
        return false;
    }
    const uint32_t i = slot_index(block, slot);
    if ((block->bits[i / 64] >> (i % 64) & 1) != 0) {
        return false;
    }
    // Slots of the run being handed out count as free too.
    const char *run = pool->run_base;
    if (pool->run_bits != 0 && p >= run && p < run + 64 * pool->slot_size) {
        const size_t k = static_cast<size_t>(p - run) / pool->slot_size;
        return (pool->run_bits >> k & 1) == 0;
    }
    return true;
}

} // namespace

void slot_pool_give(void *slot) {
    assert(slot_pool_owns(slot));
    SlotBlock *block = block_of(slot);
    assert(slot_is_taken(block, slot));
    SlotPool *pool = block->pool;
    // A slot below the run's next one makes the run no longer the lowest: it goes back.
    if (pool->run_bits != 0 &&
        static_cast<char *>(slot) <
            pool->run_base +
                static_cast<size_t>(__builtin_ctzll(pool->run_bits)) * pool->slot_size) {
        SlotBlock *run_block = block_of(pool->run_base);
        free_in_block(run_block, slot_index(run_block, pool->run_base) / 64, pool->run_bits,
                      static_cast<uint32_t>(__builtin_popcountll(pool->run_bits)));
        pool->run_bits = 0;
    }
    uint32_t i = slot_index(block, slot);
    free_in_block(block, i / 64, uint64_t{1} << (i % 64), 1);
}

bool slot_pool_owns(const void *p) {
    uintptr_t base = reinterpret_cast<uintptr_t>(block_of(p));
    return std::binary_search(registry.bases, registry.bases + registry.count, base);
}

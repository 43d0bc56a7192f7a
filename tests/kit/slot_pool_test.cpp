// Slot pools hand out distinct, usable slots, take released ones back lowest address
// first whatever order they came back in, and know their own memory.
#include "kit/slot_pool.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <random>
#include <set>
#include <vector>

namespace {

// Pools live for the process, as the program's do. 24-byte slots: a 2 MB block holds
// about 87,000, so MANY spans several blocks.
SlotPool wide_pool{24};
SlotPool narrow_pool{SLOT_POOL_MIN_SLOT};

const size_t MANY = 250000;

std::vector<char *> take(SlotPool *pool, size_t count) {
    std::vector<char *> slots;
    for (size_t i = 0; i < count; i++) {
        auto *slot = static_cast<char *>(slot_pool_take(pool));
        EXPECT_NE(slot, nullptr);
        slots.push_back(slot);
    }
    return slots;
}

TEST(SlotPool, SlotsAreDistinctAndHoldTheirBytes) {
    for (SlotPool *pool : {&wide_pool, &narrow_pool}) {
        std::vector<char *> slots = take(pool, MANY);
        for (size_t i = 0; i < slots.size(); i++) {
            std::memset(slots[i], static_cast<int>(i % 251), pool->slot_size);
        }
        std::vector<char *> sorted = slots;
        std::sort(sorted.begin(), sorted.end());
        for (size_t i = 1; i < sorted.size(); i++) {
            ASSERT_GE(sorted[i] - sorted[i - 1], static_cast<ptrdiff_t>(pool->slot_size));
        }
        for (size_t i = 0; i < slots.size(); i++) {
            for (size_t b = 0; b < pool->slot_size; b++) {
                ASSERT_EQ(static_cast<unsigned char>(slots[i][b]), i % 251) << i;
            }
            if (pool->slot_size % 8 == 0) {
                ASSERT_EQ(reinterpret_cast<uintptr_t>(slots[i]) % 8, 0u);
            }
        }
        for (char *slot : slots) {
            slot_pool_give(slot);
        }
    }
}

// A tree releases its nodes in post-order, a sorted sheet its cells in shuffled order;
// the next fill must still get them back in ascending addresses, and no new memory.
// Slot sizes of every kind: odd, the cell and node sizes, the largest.
TEST(SlotPool, ReleasedSlotsComeBackInAddressOrder) {
    static SlotPool pools[] = {SlotPool{9}, SlotPool{40}, SlotPool{96},
                               SlotPool{SLOT_POOL_MAX_SLOT}};
    for (SlotPool &pool : pools) {
        SCOPED_TRACE(pool.slot_size);
        size_t count = 3 * (size_t{2} << 20) / pool.slot_size; // over three blocks
        std::vector<char *> slots = take(&pool, count);
        size_t blocks = pool.block_count;
        std::mt19937 random(7);
        std::shuffle(slots.begin(), slots.end(), random);
        for (char *slot : slots) {
            slot_pool_give(slot);
        }
        std::vector<char *> again = take(&pool, count);
        EXPECT_TRUE(std::is_sorted(again.begin(), again.end()));
        EXPECT_EQ(std::set<char *>(again.begin(), again.end()).size(), count);
        EXPECT_EQ(pool.block_count, blocks);

        // A few released in the middle are the next ones taken, lowest first.
        std::vector<char *> middle = {again[count / 2], again[70], again[count - 1], again[5]};
        for (char *slot : middle) {
            slot_pool_give(slot);
        }
        std::sort(middle.begin(), middle.end());
        EXPECT_EQ(take(&pool, middle.size()), middle);
        for (char *slot : again) {
            slot_pool_give(slot);
        }
    }
}

TEST(SlotPool, TellsItsSlotsFromOtherMemory) {
    std::vector<char *> slots = take(&narrow_pool, 3);
    char *heap = static_cast<char *>(std::malloc(16));
    char stack[16] = {};
    for (char *slot : slots) {
        EXPECT_TRUE(slot_pool_owns(slot));
    }
    EXPECT_FALSE(slot_pool_owns(heap));
    EXPECT_FALSE(slot_pool_owns(stack));
    std::free(heap);
    for (char *slot : slots) {
        slot_pool_give(slot);
    }
}

TEST(SlotPool, ReservedRoomIsWhatTheTakingUses) {
    // 40-byte slots: about 52,000 a block, so WANTED takes three blocks.
    static SlotPool pool{40};
    const size_t WANTED = 150000;
    slot_pool_reserve(&pool, 1000); // less than two blocks: left to the takes
    EXPECT_EQ(pool.block_count, 0u);
    slot_pool_reserve(&pool, WANTED);
    const size_t reserved = pool.block_count;
    EXPECT_EQ(reserved, 3u);
    std::vector<char *> slots = take(&pool, WANTED);
    EXPECT_EQ(pool.block_count, reserved); // every slot came from the reserved room
    for (size_t i = 0; i < slots.size(); i++) {
        std::memset(slots[i], static_cast<int>(i % 251), pool.slot_size);
    }
    EXPECT_EQ(std::set<char *>(slots.begin(), slots.end()).size(), WANTED);
    for (size_t i = 0; i < slots.size(); i++) {
        ASSERT_EQ(slots[i][pool.slot_size - 1], static_cast<char>(i % 251)) << i;
        slot_pool_give(slots[i]);
    }
    slot_pool_reserve(&pool, WANTED); // the room is there again
    EXPECT_EQ(pool.block_count, reserved);
    slot_pool_reserve(&pool, 3 * WANTED); // blocks for what the room lacks, no more
    EXPECT_EQ(pool.block_count, 9u);
}

TEST(SlotPool, RefusesSlotSizesOutOfRange) {
    static SlotPool tiny{SLOT_POOL_MIN_SLOT - 1};
    static SlotPool huge{SLOT_POOL_MAX_SLOT + 1};
    EXPECT_EQ(slot_pool_take(&tiny), nullptr);
    EXPECT_EQ(slot_pool_take(&huge), nullptr);
}

} // namespace

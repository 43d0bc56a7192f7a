// parallel_for runs every job exactly once, whatever the count against the threads.
#include "kit/parallel.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>

namespace {

TEST(Parallel, RunsEveryJobOnce) {
    for (size_t count : {0u, 1u, 3u, 8u, 9u, 10000u}) {
        auto runs = std::make_unique<std::atomic<int>[]>(count + 1);
        parallel_for(count, [&](size_t i) { runs[i]++; });
        for (size_t i = 0; i <= count; i++) {
            ASSERT_EQ(runs[i].load(), i < count ? 1 : 0) << i << " of " << count;
        }
    }
}

} // namespace

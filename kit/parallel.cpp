#include "kit/parallel.h"

#include <algorithm>
#include <atomic>
#include <new>
#include <system_error>
#include <thread>
#include <vector>

void parallel_for(size_t count, const std::function<void(size_t)> &job) {
    std::atomic<size_t> next{0};
    auto work = [&] {
        for (size_t i; (i = next.fetch_add(1)) < count;) {
            job(i);
        }
    };
    const size_t workers =
        std::min<size_t>({count, std::max(1U, std::thread::hardware_concurrency()), 8});
    std::vector<std::thread> threads;
    try {
        for (size_t t = 1; t < workers; t++) {
            threads.emplace_back(work);
        }
    } catch (const std::system_error &) {
        // Fewer threads then.
    } catch (const std::bad_alloc &) {
        // The same when there is no memory for another thread or its place in the list.
    }
    work();
    for (std::thread &t : threads) {
        t.join();
    }
}

// Spreading independent jobs over worker threads.
#pragma once

#include <cstddef>
#include <functional>

// Runs job(i) once for every i below count, on up to 8 threads (fewer on fewer cores), the
// calling thread among them, and returns when every job has run. When the system cannot
// start a thread, or has no memory for one, the threads already running take its jobs.
// job must not throw.
void parallel_for(size_t count, const std::function<void(size_t)> &job);

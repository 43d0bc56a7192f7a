// Allocations that fail on request: the alloc tests' executable replaces malloc, calloc,
// realloc and free (failing_malloc.cpp) and counts what they hand out.
#pragma once

namespace failing_malloc {

extern long fail_at; // the allocation that fails, counted from arming (1: the next); 0: none
extern long counted; // allocations since arming
extern bool failed;  // whether the armed allocation was reached
extern long live;    // blocks allocated and not yet freed

} // namespace failing_malloc

#include "alloc/failing_malloc.h"

#include <cstddef>

extern "C" {
void *__libc_malloc(size_t size);
void *__libc_calloc(size_t count, size_t size);
void *__libc_realloc(void *p, size_t size);
void __libc_free(void *p);
}

namespace failing_malloc {

long fail_at = 0;
long counted = 0;
bool failed = false;
long live = 0;

} // namespace failing_malloc

namespace {

using failing_malloc::live;

// Writers that deflate on worker threads allocate from several threads at once: the counts
// change atomically, so that the nth allocation fails once whichever thread makes it.
void add(long *count, long n) {
    __atomic_add_fetch(count, n, __ATOMIC_RELAXED);
}

bool fail_now() {
    using failing_malloc::fail_at;
    long armed = __atomic_load_n(&fail_at, __ATOMIC_RELAXED);
    if (armed == 0 || __atomic_add_fetch(&failing_malloc::counted, 1, __ATOMIC_RELAXED) != armed) {
        return false;
    }
    __atomic_store_n(&failing_malloc::failed, true, __ATOMIC_RELAXED);
    return true;
}

void *counted_block(void *p) {
    if (p != nullptr) {
        add(&live, 1);
    }
    return p;
}

} // namespace

// glibc's own functions use these too, so every allocation of the process passes here.
extern "C" void *malloc(size_t size) {
    return fail_now() ? nullptr : counted_block(__libc_malloc(size));
}
extern "C" void *calloc(size_t count, size_t size) {
    return fail_now() ? nullptr : counted_block(__libc_calloc(count, size));
}
extern "C" void *realloc(void *p, size_t size) {
    if (fail_now()) {
        return nullptr;
    }
    void *q = __libc_realloc(p, size);
    if (p == nullptr && q != nullptr) {
        add(&live, 1);
    } else if (p != nullptr && size == 0 && q == nullptr) {
        add(&live, -1);
    }
    return q;
}
extern "C" void free(void *p) {
    if (p != nullptr) {
        add(&live, -1);
    }
    __libc_free(p);
}

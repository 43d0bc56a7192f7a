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

bool fail_now() {
    using failing_malloc::fail_at;
    if (fail_at == 0 || ++failing_malloc::counted != fail_at) {
        return false;
    }
    failing_malloc::failed = true;
    return true;
}

void *counted_block(void *p) {
    if (p != nullptr) {
        live++;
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
        live++;
    } else if (p != nullptr && size == 0 && q == nullptr) {
        live--;
    }
    return q;
}
extern "C" void free(void *p) {
    if (p != nullptr) {
        live--;
    }
    __libc_free(p);
}

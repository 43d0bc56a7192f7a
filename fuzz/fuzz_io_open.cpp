// Opening any file as the program and tabrix-cli do, with a load limit of 4 KiB (or the
// default) so that the fuzzer reaches it, and with allocation failures injected: the first
// input byte chooses recovery, the limit, whether an allocation fails and whether the file
// is read as CSV, the second which allocation (counted from the start of the open).
// An open yields a book exactly when it reports no failure, and an open during which an
// allocation failed reports want of memory: never a part of the file as if it were all.
#include "engine/book.h"
#include "engine/sheet_file.h"
#include "fuzz/fuzz_common.h"
#include "interop/file_io.h"

#include <cstdint>
#include <cstdlib>
#include <new>
#include <string>
#include <sys/stat.h>

namespace {

constexpr int64_t LOAD_LIMIT = 4096;

// The allocation that fails (1 = the next one), 0 for none; and whether one failed.
long fail_countdown = 0;
bool failed_once = false;

bool should_fail() {
    if (fail_countdown > 0 && --fail_countdown == 0) {
        failed_once = true;
        return true;
    }
    return false;
}

} // namespace

// Every allocation through new passes here (the nothrow forms included), so a chosen
// one can fail as it would when memory runs out.
void *operator new(size_t size) {
    if (should_fail()) {
        throw std::bad_alloc();
    }
    void *p = std::malloc(size != 0 ? size : 1);
    if (p == nullptr) {
        throw std::bad_alloc();
    }
    return p;
}

void *operator new[](size_t size) {
    return operator new(size);
}

void *operator new(size_t size, const std::nothrow_t &) noexcept {
    if (should_fail()) {
        return nullptr;
    }
    return std::malloc(size != 0 ? size : 1);
}

void *operator new[](size_t size, const std::nothrow_t &tag) noexcept {
    return operator new(size, tag);
}

void operator delete(void *p) noexcept {
    std::free(p);
}

void operator delete[](void *p) noexcept {
    std::free(p);
}

void operator delete(void *p, size_t) noexcept {
    std::free(p);
}

void operator delete[](void *p, size_t) noexcept {
    std::free(p);
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size < 2) {
        return 0;
    }
    const bool recover = (data[0] & 1) != 0;
    const long fail_at = (data[0] & 2) != 0 ? 1 + data[1] : 0;
    const std::string path = fuzz::scratch_write("input", data + 2, size - 2);

    IoOpenOptions options;
    const bool limited = (data[0] & 4) == 0;
    options.max_load_size = limited ? LOAD_LIMIT : IO_DEFAULT_MAX_LOAD;
    options.recover = recover;
    options.from_type = (data[0] & 8) != 0 ? FILE_TYPE_CSV : 0;
    IoOpenResult result;
    failed_once = false;
    fail_countdown = fail_at;
    Book *book = io_open(path.c_str(), options, &result);
    fail_countdown = 0;
    BookPtr owned(book);

    FUZZ_CHECK(result.failure >= IO_OPEN_OK && result.failure <= IO_OPEN_ERR_NOT_SHEET);
    FUZZ_CHECK((book != nullptr) == (result.failure == IO_OPEN_OK));
    if (failed_once) {
        FUZZ_CHECK(book == nullptr && result.failure == IO_OPEN_ERR_MEMORY);
    }
    if (book == nullptr) {
        FUZZ_CHECK(!result.reason.empty());
        return 0;
    }
    FUZZ_CHECK(result.recovered == !result.warning.empty() || !result.recovered);
    FUZZ_CHECK(!result.recovered || recover);
    // A plain text over the limit is never read.
    const unsigned char *body = data + 2;
    const size_t body_size = size - 2;
    const bool packed = body_size >= 2 && ((body[0] == 'P' && body[1] == 'K') ||
                                           (body[0] == 0x1F && body[1] == 0x8B));
    FUZZ_CHECK(!limited || packed || static_cast<int64_t>(body_size) <= LOAD_LIMIT);
    return 0;
}

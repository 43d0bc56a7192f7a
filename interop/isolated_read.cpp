#include "interop/isolated_read.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

// Sanitizer builds: a fault the sanitizers find in the child is a fault of this program, not of
// the file, and must not pass for a damaged file.
#if defined(__SANITIZE_ADDRESS__)
#define TABRIX_SANITIZED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define TABRIX_SANITIZED 1
#endif
#endif
#ifdef TABRIX_SANITIZED
#include "kit/module_loader.h"

#include <dlfcn.h>
#include <sanitizer/common_interface_defs.h>
#include <ucontext.h>
#endif

namespace {

// The child's exit status when a sanitizer stopped it.
constexpr int SANITIZER_EXIT = 99;

#ifdef TABRIX_SANITIZED
// A fault at an instruction of this program or of one of its modules (not of a library it
// calls, such as the reader library, whose faults on a damaged file are what the child is
// for) is this program's fault: the child ends as when a sanitizer stopped it. Other faults
// end it by the signal.
void on_fault(int signal_number, siginfo_t *, void *context) {
    const void *pc = nullptr;
#if defined(__x86_64__)
    pc = reinterpret_cast<const void *>(
        static_cast<const ucontext_t *>(context)->uc_mcontext.gregs[REG_RIP]);
#else
    (void)context;
#endif
    Dl_info at = {};
    Dl_info own = {};
    if (pc != nullptr && dladdr(pc, &at) != 0 &&
        dladdr(reinterpret_cast<const void *>(&on_fault), &own) != 0 &&
        (at.dli_fbase == own.dli_fbase || module_owns(pc))) {
        _exit(SANITIZER_EXIT);
    }
    std::signal(signal_number, SIG_DFL);
    raise(signal_number);
}
#endif

} // namespace

void IsolatedBytes::release() {
    if (mapped_) {
        munmap(const_cast<char *>(data_), size_);
    }
    data_ = nullptr;
    size_ = 0;
    mapped_ = false;
}

bool isolated_read(IsolatedWork work, void *context, IsolatedBytes *out, std::string *failure) {
    out->release();
    failure->clear();
    FILE *file = std::tmpfile(); // unnamed: nothing is left behind, whatever happens
    if (file == nullptr) {
        *failure = std::string("no temporary file: ") + std::strerror(errno);
        return false;
    }
    std::fflush(nullptr); // nothing buffered is written twice
    const pid_t child = fork();
    if (child < 0) {
        std::fclose(file);
        *failure = std::string("cannot start the reader: ") + std::strerror(errno);
        return false;
    }
    if (child == 0) {
        // A failed assertion ends the child plainly, whatever handlers the program installed.
        std::signal(SIGABRT, SIG_DFL);
        std::signal(SIGSEGV, SIG_DFL);
#ifdef TABRIX_SANITIZED
        __sanitizer_set_death_callback([] { _exit(SANITIZER_EXIT); });
        struct sigaction fault = {};
        fault.sa_sigaction = on_fault;
        fault.sa_flags = static_cast<int>(SA_SIGINFO | SA_RESETHAND);
        sigaction(SIGSEGV, &fault, nullptr);
        sigaction(SIGBUS, &fault, nullptr);
#endif
        const bool ok = work(context, file) && std::fflush(file) == 0;
        _exit(ok ? 0 : 1); // the child's memory goes with it
    }
    int status = 0;
    while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        std::fclose(file);
        if (WIFEXITED(status) && WEXITSTATUS(status) == SANITIZER_EXIT) {
            *failure = ISOLATED_READ_SANITIZER;
            return false;
        }
        *failure = WIFSIGNALED(status) ? "the reader stopped on it (signal " +
                                             std::to_string(WTERMSIG(status)) + ")"
                                       : std::string("the reader could not hand its book back");
        return false;
    }
    // Mapped rather than read: the pages the child wrote are used where they are.
    const bool sized = std::fseek(file, 0, SEEK_END) == 0;
    const long size = sized ? std::ftell(file) : -1;
    void *map =
        size > 0 ? mmap(nullptr, static_cast<size_t>(size), PROT_READ, MAP_PRIVATE, fileno(file), 0)
                 : nullptr;
    std::fclose(file); // the mapping stays
    if (size < 0 || map == MAP_FAILED) {
        *failure = "the reader's book did not come back whole";
        return false;
    }
    if (map != nullptr) {
        out->data_ = static_cast<const char *>(map);
        out->size_ = static_cast<size_t>(size);
        out->mapped_ = true;
    }
    return true;
}

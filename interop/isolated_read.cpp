#include "interop/isolated_read.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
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
#include <sanitizer/common_interface_defs.h>
#endif

namespace {

// The child's exit status when a sanitizer stopped it.
constexpr int SANITIZER_EXIT = 99;

// Reads the whole of file from its start into *out.
bool read_all(FILE *file, std::string *out) {
    if (std::fseek(file, 0, SEEK_END) != 0) {
        return false;
    }
    const long size = std::ftell(file);
    if (size < 0 || std::fseek(file, 0, SEEK_SET) != 0) {
        return false;
    }
    out->resize(static_cast<size_t>(size));
    return size == 0 || std::fread(&(*out)[0], 1, out->size(), file) == out->size();
}

} // namespace

bool isolated_read(IsolatedWork work, void *context, std::string *out, std::string *failure) {
    out->clear();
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
#endif
        std::string bytes;
        work(context, &bytes);
        const bool ok = std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size() &&
                        std::fflush(file) == 0;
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
    const bool read = read_all(file, out);
    std::fclose(file);
    if (!read) {
        out->clear();
        *failure = "the reader's book did not come back whole";
        return false;
    }
    return true;
}

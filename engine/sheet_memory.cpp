#include "engine/sheet_memory.h"

#include "engine/sheet_file.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// An anonymous file: a memory file when the kernel has them, else an unlinked private
// file in the temporary directory. Either way no other process can reach it by name.
int anonymous_file() {
    int fd = memfd_create("tabrix-sheet", MFD_CLOEXEC);
    if (fd >= 0) {
        return fd;
    }
    const char *dir = std::getenv("TMPDIR");
    std::string tmpl =
        std::string(dir != nullptr && dir[0] != '\0' ? dir : "/tmp") + "/tabrix-sheet-XXXXXX";
    fd = mkostemp(tmpl.data(), O_CLOEXEC);
    if (fd >= 0) {
        unlink(tmpl.c_str());
    }
    return fd;
}

char *read_fd(int fd, size_t *length) {
    struct stat st;
    if (fstat(fd, &st) != 0 || st.st_size < 0) {
        return nullptr;
    }
    size_t size = static_cast<size_t>(st.st_size);
    char *data = static_cast<char *>(std::malloc(size + 1));
    if (data == nullptr) {
        return nullptr;
    }
    size_t done = 0;
    while (done < size) {
        ssize_t n = pread(fd, data + done, size - done, static_cast<off_t>(done));
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            std::free(data);
            return nullptr;
        }
        done += static_cast<size_t>(n);
    }
    data[size] = '\0';
    *length = size;
    return data;
}

} // namespace

char *sheet_save_memory(const Sheet *sheet, int type, size_t *length) {
    if (sheet == nullptr || length == nullptr || type < 1 || type > 10) {
        return nullptr;
    }
    int fd = anonymous_file();
    if (fd < 0) {
        return nullptr;
    }
    // The writer opens by path; the process's own descriptor link reaches the anonymous
    // file itself (truncating it in place), never a name in a shared directory.
    char path[64];
    std::snprintf(path, sizeof path, "/proc/self/fd/%d", fd);
    char *data = nullptr;
    if (sheet_save(sheet, path, type) == 0) {
        data = read_fd(fd, length);
    }
    close(fd);
    return data;
}

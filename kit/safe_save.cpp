#include "kit/safe_save.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace {

enum { PATH_SIZE = 2048 };

// The directory holding path ("." for a bare name), for the final directory flush.
std::string directory_of(const std::string &path) {
    size_t slash = path.rfind('/');
    if (slash == std::string::npos) {
        return ".";
    }
    return slash == 0 ? "/" : path.substr(0, slash);
}

// Best effort: the rename is already done, so a failure here does not undo the save.
void sync_directory(const std::string &path) {
    int fd = open(directory_of(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        fsync(fd);
        close(fd);
    }
}

int fail(int result, int error, int *error_number) {
    if (error_number != nullptr) {
        *error_number = error;
    }
    return result;
}

} // namespace

int safe_save(const char *path, SafeSaveWriter writer, void *user_data, int *error_number) {
    if (error_number != nullptr) {
        *error_number = 0;
    }
    if (path == nullptr || path[0] == '\0' || writer == nullptr ||
        std::strlen(path) + 5 >= PATH_SIZE) {
        return SAFE_SAVE_ERR_ARGUMENT;
    }
    std::string target = path;
    struct stat st;
    bool exists = false;
    mode_t mode = 0;
    if (lstat(path, &st) == 0 && S_ISLNK(st.st_mode)) {
        // Replace the file the link names, so the link keeps working.
        char *real = realpath(path, nullptr);
        if (real != nullptr) {
            target = real;
            std::free(real);
        }
    }
    if (stat(target.c_str(), &st) == 0) {
        if (!S_ISREG(st.st_mode)) {
            return fail(SAFE_SAVE_ERR_TARGET, S_ISDIR(st.st_mode) ? EISDIR : EINVAL, error_number);
        }
        // A file the user may not write is not replaced behind their back.
        int probe = open(target.c_str(), O_WRONLY | O_NOCTTY | O_CLOEXEC);
        if (probe < 0) {
            return fail(SAFE_SAVE_ERR_TARGET, errno, error_number);
        }
        close(probe);
        exists = true;
        mode = st.st_mode & 07777;
    }
    if (target.size() + 5 >= PATH_SIZE) {
        return SAFE_SAVE_ERR_ARGUMENT;
    }

    char temp[PATH_SIZE];
    int fd = -1;
    for (int i = 0; i <= 999 && fd < 0; i++) {
        std::snprintf(temp, sizeof temp, "%s_%03i", target.c_str(), i);
        fd = open(temp, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC, 0666);
        if (fd < 0 && errno != EEXIST) {
            return fail(SAFE_SAVE_ERR_CREATE, errno, error_number);
        }
    }
    if (fd < 0) {
        return SAFE_SAVE_ERR_NO_NAME;
    }
    struct stat created;
    int rc = SAFE_SAVE_OK;
    int error = 0;
    if (fstat(fd, &created) != 0) {
        rc = SAFE_SAVE_ERR_CREATE;
        error = errno;
    } else if (exists && fchmod(fd, mode) != 0) {
        // The new file takes over the old one's permissions (never wider than the old).
        rc = SAFE_SAVE_ERR_CREATE;
        error = errno;
    }
    if (rc == SAFE_SAVE_OK) {
        errno = 0;
        if (writer(temp, fd, user_data) != 0) {
            rc = SAFE_SAVE_ERR_WRITE;
            error = errno;
        }
    }
    if (rc == SAFE_SAVE_OK && fsync(fd) != 0) {
        rc = SAFE_SAVE_ERR_SYNC;
        error = errno;
    }
    if (close(fd) != 0 && rc == SAFE_SAVE_OK) {
        rc = SAFE_SAVE_ERR_SYNC;
        error = errno;
    }
    if (rc == SAFE_SAVE_OK) {
        // The name must still hold the file created above: a writer that replaced it, or
        // anyone else, must not get an unflushed or foreign file renamed over the target.
        struct stat now;
        if (lstat(temp, &now) != 0 || !S_ISREG(now.st_mode) || now.st_dev != created.st_dev ||
            now.st_ino != created.st_ino) {
            rc = SAFE_SAVE_ERR_RENAME;
            error = 0;
        } else if (rename(temp, target.c_str()) != 0) {
            rc = SAFE_SAVE_ERR_RENAME;
            error = errno;
        }
    }
    if (rc != SAFE_SAVE_OK) {
        unlink(temp);
        return fail(rc, error, error_number);
    }
    sync_directory(target);
    return SAFE_SAVE_OK;
}

const char *safe_save_reason(int result, int error_number) {
    if (error_number != 0 && result != SAFE_SAVE_ERR_WRITE) {
        return std::strerror(error_number);
    }
    switch (result) {
    case SAFE_SAVE_OK:
        return "Success";
    case SAFE_SAVE_ERR_ARGUMENT:
        return "Invalid file name";
    case SAFE_SAVE_ERR_TARGET:
        return "Not a regular file";
    case SAFE_SAVE_ERR_NO_NAME:
        return "No free temporary file name beside it";
    case SAFE_SAVE_ERR_CREATE:
        return "Cannot create a temporary file beside it";
    case SAFE_SAVE_ERR_WRITE:
        return error_number != 0 ? std::strerror(error_number) : "Writing failed";
    case SAFE_SAVE_ERR_SYNC:
        return "Flushing to disk failed";
    case SAFE_SAVE_ERR_RENAME:
        return "The temporary file could not be renamed over it";
    default:
        return "Unknown failure";
    }
}

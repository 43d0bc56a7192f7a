#include "kit/safe_save.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <string>
#include <sys/file.h>
#include <sys/random.h>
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

// The temporary names: the target's name, this marker and TEMP_RANDOM random characters.
const char TEMP_MARKER[] = ".tabrix-";
enum { TEMP_RANDOM = 10, TEMP_EXTRA = sizeof TEMP_MARKER - 1 + TEMP_RANDOM };

std::string base_of(const std::string &path) {
    size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Creates a fresh, unguessable temporary file beside target: exclusively, never through a
// link, and locked for as long as fd stays open, so that cleanup can tell a live save from
// a leftover. The file descriptor, or -1 with errno set.
int create_temp(const std::string &target, char *temp, size_t size) {
    static const char ALPHABET[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    for (int attempt = 0; attempt < 100; attempt++) {
        unsigned char bytes[TEMP_RANDOM];
        if (getrandom(bytes, sizeof bytes, 0) != static_cast<ssize_t>(sizeof bytes)) {
            return -1;
        }
        char random[TEMP_RANDOM + 1];
        for (int i = 0; i < TEMP_RANDOM; i++) {
            random[i] = ALPHABET[bytes[i] % (sizeof ALPHABET - 1)];
        }
        random[TEMP_RANDOM] = '\0';
        std::snprintf(temp, size, "%s%s%s", target.c_str(), TEMP_MARKER, random);
        int fd = open(temp, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC, 0666);
        if (fd >= 0) {
            flock(fd, LOCK_EX);
            return fd;
        }
        if (errno != EEXIST) {
            return -1;
        }
    }
    errno = EEXIST;
    return -1;
}

// Removes the temporary files an interrupted save of target left: ours by name and owner,
// regular files, and unlocked (a save in progress holds its lock until the rename).
void remove_leftovers(const std::string &target) {
    const std::string dir = directory_of(target);
    const std::string prefix = base_of(target) + TEMP_MARKER;
    DIR *d = opendir(dir.c_str());
    if (d == nullptr) {
        return;
    }
    while (const struct dirent *e = readdir(d)) {
        if (std::strlen(e->d_name) != prefix.size() + TEMP_RANDOM ||
            std::strncmp(e->d_name, prefix.c_str(), prefix.size()) != 0) {
            continue;
        }
        std::string path = dir + "/" + e->d_name;
        struct stat before;
        if (lstat(path.c_str(), &before) != 0 || !S_ISREG(before.st_mode) ||
            before.st_uid != geteuid()) {
            continue;
        }
        int fd = open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
        if (fd < 0) {
            continue;
        }
        struct stat held;
        if (flock(fd, LOCK_EX | LOCK_NB) == 0 && fstat(fd, &held) == 0 &&
            held.st_dev == before.st_dev && held.st_ino == before.st_ino) {
            unlink(path.c_str());
        }
        close(fd);
    }
    closedir(d);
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
        std::strlen(path) + TEMP_EXTRA >= PATH_SIZE) {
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
    if (target.size() + TEMP_EXTRA >= PATH_SIZE) {
        return SAFE_SAVE_ERR_ARGUMENT;
    }

    char temp[PATH_SIZE];
    int fd = create_temp(target, temp, sizeof temp);
    if (fd < 0) {
        return errno == EEXIST ? SAFE_SAVE_ERR_NO_NAME
                               : fail(SAFE_SAVE_ERR_CREATE, errno, error_number);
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
    // The lock goes with the descriptor, closed only now that the name is gone.
    if (rc != SAFE_SAVE_OK) {
        unlink(temp);
    }
    // Write errors were reported by fsync above.
    close(fd);
    if (rc != SAFE_SAVE_OK) {
        return fail(rc, error, error_number);
    }
    sync_directory(target);
    remove_leftovers(target);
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

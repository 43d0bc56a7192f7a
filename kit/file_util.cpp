/*
 * Reads a whole file into one malloc'd buffer or writes one buffer out, plain or gzip, and answers
 * two small questions about paths. file_load is a thin front for file_load_checked, which opens
 * the file once and passes the same descriptor to load_gzip when the signature is there, then to
 * load_plain if no buffer came back and the fallback allows it. A loader that fails frees its
 * buffer and leaves a status, while the descriptor stays with file_load_checked, which closes it.
 * Saving goes through save_gzip or save_plain, and both count a failed close as a failed write.
 */
#include "kit/file_util.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <pwd.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

namespace {

// zlib counts in unsigned int; keep every single call well inside that range.
constexpr size_t ZLIB_CHUNK = 1u << 30;

// Deflate cannot expand data by more than this factor (a 258-byte match coded
// in two bits), so a gzip size trailer above file size times this lies.
constexpr int64_t DEFLATE_MAX_RATIO = 1032;

// A gzip file needs a 10-byte header, an 8-byte trailer and some deflate data;
// shorter files are never taken as gzip.
constexpr int64_t GZIP_MIN_FILE = 21;

// Delivers exactly count bytes or fails: a file that ends early, for instance one cut short after
// its size was taken, gives n == 0 and false. pread leaves the descriptor's own offset alone, so
// these reads do not move the position zlib reads from.
bool read_at(int fd, void *buf, size_t count, off_t offset) {
    auto *p = static_cast<unsigned char *>(buf);
    while (count > 0) {
        ssize_t n = pread(fd, p, count, offset);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            return false;
        }
        p += n;
        count -= static_cast<size_t>(n);
        offset += n;
    }
    return true;
}

// Decompresses the gzip file on fd, which must yield exactly isize bytes. The buffer
// grows with the output actually produced, so a lying trailer never makes us allocate
// more than the stream really holds. *status: FILE_LOAD_OK, FILE_LOAD_ERR_MEMORY, or
// FILE_LOAD_ERR_GZIP for a stream that lies about its size or does not decompress.
char *load_gzip(int fd, int64_t file_size, uint32_t isize, int64_t *length, int *status) {
    *status = FILE_LOAD_ERR_GZIP;
    // A 100-byte file can yield at most 103200 bytes, so a trailer claiming more is refused before
    // any memory is taken.
    if (isize > INT32_MAX || static_cast<int64_t>(isize) > file_size * DEFLATE_MAX_RATIO) {
        return nullptr;
    }
    if (lseek(fd, 0, SEEK_SET) != 0) {
        *status = FILE_LOAD_ERR_READ;
        return nullptr;
    }
    // gzclose_r closes the descriptor it works on, so zlib gets a duplicate and fd stays open for
    // load_plain and for the caller's close. The two share one file offset, which is why rewinding
    // fd is enough.
    int gz_fd = dup(fd);
    if (gz_fd < 0) {
        *status = FILE_LOAD_ERR_READ;
        return nullptr;
    }
    gzFile gz = gzdopen(gz_fd, "rb");
    if (gz == nullptr) {
        close(gz_fd);
        *status = FILE_LOAD_ERR_MEMORY;
        return nullptr;
    }
    // One byte beyond the declared size: room for the terminator, and the way
    // to notice a stream that yields more than it declared.
    const size_t limit = static_cast<size_t>(isize) + 1;
    // Starts at four times the file size, but at least 64 KiB and never above limit. A 1000-byte
    // file declaring 500000 bytes starts at 65536, doubles to 131072 and 262144, and then stops at
    // 500001.
    size_t cap = std::min(limit, std::max<size_t>(static_cast<size_t>(file_size) * 4, 65536));
    char *buf = static_cast<char *>(malloc(cap));
    size_t total = 0;
    int rc = buf != nullptr ? FILE_LOAD_OK : FILE_LOAD_ERR_MEMORY;
    while (rc == FILE_LOAD_OK) {
        if (total == cap) {
            if (cap == limit) {
                rc = FILE_LOAD_ERR_GZIP;
                break;
            }
            size_t next = std::min(limit, cap * 2);
            char *grown = static_cast<char *>(realloc(buf, next));
            if (grown == nullptr) {
                rc = FILE_LOAD_ERR_MEMORY;
                break;
            }
            buf = grown;
            cap = next;
        }
        int n = gzread(gz, buf + total, static_cast<unsigned>(std::min(cap - total, ZLIB_CHUNK)));
        if (n < 0) {
            rc = FILE_LOAD_ERR_GZIP;
        } else if (n == 0) {
            // The request is never for zero bytes, so 0 means the end of the data. total is below
            // cap here, which leaves room for the terminator stored after the loop.
            break;
        } else {
            total += static_cast<size_t>(n);
        }
    }
    // gzclose_r reports a stream that ended early or failed its check value.
    if (gzclose_r(gz) != Z_OK || total != isize) {
        // An earlier failure, such as running out of memory, keeps its own status; only a loop
        // that ended normally becomes a gzip error here.
        if (rc == FILE_LOAD_OK) {
            rc = FILE_LOAD_ERR_GZIP;
        }
    }
    *status = rc;
    if (rc != FILE_LOAD_OK) {
        free(buf);
        return nullptr;
    }
    buf[total] = '\0';
    *length = static_cast<int64_t>(total);
    return buf;
}

char *load_plain(int fd, int64_t file_size, int flags, int64_t *length, int *status) {
    char *buf = static_cast<char *>(malloc(static_cast<size_t>(file_size) + 1));
    if (buf == nullptr) {
        *status = FILE_LOAD_ERR_MEMORY;
        return nullptr;
    }
    if (!read_at(fd, buf, static_cast<size_t>(file_size), 0)) {
        free(buf);
        *status = FILE_LOAD_ERR_READ;
        return nullptr;
    }
    *status = FILE_LOAD_OK;
    // The spare byte is allocated in any case, but without the flag it stays unset for a non-empty
    // file, so that buffer must not be used as a C string.
    if ((flags & FILE_LOAD_TERMINATE) != 0 || file_size == 0) {
        buf[file_size] = '\0';
    }
    *length = file_size;
    return buf;
}

bool save_gzip(const char *path, const char *data, int64_t length) {
    gzFile gz = gzopen(path, "wb");
    if (gz == nullptr) {
        return false;
    }
    bool ok = true;
    size_t left = length > 0 ? static_cast<size_t>(length) : 0;
    while (ok && left > 0) {
        unsigned chunk = static_cast<unsigned>(std::min(left, ZLIB_CHUNK));
        // A chunk is at most 1 << 30, so it fits the int that gzwrite returns. 2.5 GiB goes out as
        // two chunks of 1 GiB and one of half that.
        ok = gzwrite(gz, data, chunk) == static_cast<int>(chunk);
        data += chunk;
        left -= chunk;
    }
    // gzclose stands first so that it runs even after a failed write. It also flushes the
    // remaining compressed data, so success is known only once it returns.
    return gzclose(gz) == Z_OK && ok;
}

bool save_plain(const char *path, const char *data, int64_t length) {
    FILE *f = fopen(path, "wb");
    if (f == nullptr) {
        return false;
    }
    size_t count = length > 0 ? static_cast<size_t>(length) : 0;
    // With nothing to write, data may be null, so fwrite is not called at all.
    bool ok = count == 0 || fwrite(data, 1, count, f) == count;
    return fclose(f) == 0 && ok;
}

} // namespace

int file_status(const char *path) {
    if (path == nullptr) {
        return 1;
    }
    FILE *f = fopen(path, "r");
    if (f == nullptr) {
        return errno == ENOENT ? -1 : 1;
    }
    fclose(f);
    return 0;
}

const char *home_directory() {
    // The string keeps its own copy because later calls may overwrite what getenv and getpwuid
    // point at. The initialiser runs once even with several threads, so a later change of HOME has
    // no effect.
    static const std::string home = [] {
        const char *env = getenv("HOME");
        if (env != nullptr) {
            return std::string(env);
        }
        const struct passwd *pw = getpwuid(getuid());
        if (pw != nullptr && pw->pw_dir != nullptr) {
            return std::string(pw->pw_dir);
        }
        fputs("Could not find home directory. Using current directory.", stderr);
        return std::string(".");
    }();
    return home.c_str();
}

int file_save(const char *path, const char *data, int64_t length, int flags) {
    if (path == nullptr || (length > 0 && data == nullptr)) {
        return 1;
    }
    bool ok = (flags & FILE_SAVE_GZIP) != 0 ? save_gzip(path, data, length)
                                            : save_plain(path, data, length);
    return ok ? 0 : 1;
}

char *file_load(const char *path, int64_t *length, int flags, int *kind) {
    // Cleared ahead of the argument checks, so kind is defined after every failure; length is
    // written only on success.
    if (kind != nullptr) {
        *kind = 0;
    }
    if (path == nullptr || length == nullptr) {
        return nullptr;
    }
    FileLoadOptions options;
    options.flags = flags;
    options.gzip_fallback = true;
    FileLoadResult result;
    char *buf = file_load_checked(path, options, &result);
    if (buf != nullptr) {
        *length = result.length;
        if (kind != nullptr) {
            *kind = result.kind;
        }
    }
    return buf;
}

char *file_load_checked(const char *path, const FileLoadOptions &options, FileLoadResult *result) {
    FileLoadResult scratch;
    FileLoadResult &r = result != nullptr ? *result : scratch;
    r = FileLoadResult();
    if (path == nullptr) {
        r.status = FILE_LOAD_ERR_OPEN;
        r.error_number = EINVAL;
        return nullptr;
    }
    int fd = open(path, O_RDONLY | O_CLOEXEC);
    struct stat st;
    if (fd < 0 || fstat(fd, &st) != 0) {
        r.status = FILE_LOAD_ERR_OPEN;
        // errno has to be saved before close, which may change it.
        r.error_number = errno;
        if (fd >= 0) {
            close(fd);
        }
        return nullptr;
    }
    const int64_t file_size = st.st_size;
    const bool limited = options.max_size >= 0;
    char *buf = nullptr;
    unsigned char magic[2];
    if ((options.flags & FILE_LOAD_GZIP) != 0 && file_size >= GZIP_MIN_FILE &&
        read_at(fd, magic, 2, 0) && magic[0] == 0x1F && magic[1] == 0x8B) {
        unsigned char t[4];
        int status = FILE_LOAD_ERR_GZIP;
        if (read_at(fd, t, 4, file_size - 4)) {
            // The trailer ends with the uncompressed size, low byte first: bytes 10 27 00 00 give
            // 0x2710, that is 10000. Shifting the bytes together gives the same value whatever the
            // host's byte order.
            uint32_t isize = t[0] | (static_cast<uint32_t>(t[1]) << 8) |
                             (static_cast<uint32_t>(t[2]) << 16) |
                             (static_cast<uint32_t>(t[3]) << 24);
            r.size = isize;
            if (limited && static_cast<int64_t>(isize) > options.max_size) {
                status = FILE_LOAD_ERR_TOO_LARGE;
            } else {
                buf = load_gzip(fd, file_size, isize, &r.length, &status);
            }
        }
        if (buf != nullptr) {
            r.kind = FILE_KIND_GZIP;
        } else if (!options.gzip_fallback) {
            // Without the fallback the gzip failure is final. With it, status is dropped and the
            // plain read below returns the compressed bytes as they are, with kind still 0.
            close(fd);
            r.status = status;
            return nullptr;
        }
    }
    if (buf == nullptr) {
        // size now describes the raw file and replaces any value taken from a trailer. The bound
        // is tested against it too, and the too-large status stands unless load_plain runs and
        // stores its own.
        r.size = file_size;
        int status = FILE_LOAD_ERR_TOO_LARGE;
        if (!limited || file_size <= options.max_size) {
            buf = load_plain(fd, file_size, options.flags, &r.length, &status);
        }
        r.status = status;
    }
    close(fd);
    return buf;
}

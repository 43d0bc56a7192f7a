// Whole-file helpers shared by every file format: readability test, the home
// directory, and loading or saving a file in one call with gzip handled
// transparently.
#pragma once

#include <cstdint>

// file_save flag: write through gzip compression (default level).
constexpr int FILE_SAVE_GZIP = 2;
// file_load flags: append a zero byte after the contents (not counted in the
// length); detect gzip contents by their magic bytes and decompress them.
constexpr int FILE_LOAD_TERMINATE = 1;
constexpr int FILE_LOAD_GZIP = 2;
// file_load kind output: contents were decompressed from gzip.
constexpr int FILE_KIND_GZIP = 2;

// 0 when path can be opened for reading, -1 when it does not exist, 1 for any
// other failure (no permission, a missing argument, ...).
int file_status(const char *path);

// The user's home directory, looked up once and cached: HOME when set (even
// empty), else the password entry's directory, else "." (with a message on
// stderr). Borrowed; never null.
const char *home_directory();

// Writes length bytes of data to path (created or truncated), plain or, with
// FILE_SAVE_GZIP, as a gzip stream. length <= 0 writes an empty file/stream.
// 0 on success, 1 when the file cannot be written completely.
int file_save(const char *path, const char *data, int64_t length, int flags);

// Reads the whole file into a new malloc'd buffer (caller frees); null when
// path or length is missing or the file cannot be read. *length receives the
// byte count (without any terminator); *kind, when given, FILE_KIND_GZIP when
// the contents were decompressed, else 0. A gzip file that does not
// decompress to exactly its declared size is returned raw. An empty file is
// always returned as a buffer holding one zero byte.
char *file_load(const char *path, int64_t *length, int flags, int *kind);

// How file_load_checked reads a file.
struct FileLoadOptions {
    int flags = 0;              // FILE_LOAD_TERMINATE, FILE_LOAD_GZIP
    int64_t max_size = -1;      // the most bytes the contents (after gzip) may have; -1 any
    bool gzip_fallback = false; // a gzip file that does not decompress is returned raw
};

// file_load_checked results.
enum {
    FILE_LOAD_OK = 0,
    FILE_LOAD_ERR_OPEN = 1,      // cannot be opened or examined (error_number says why)
    FILE_LOAD_ERR_READ = 2,      // reading failed midway
    FILE_LOAD_ERR_TOO_LARGE = 3, // the contents exceed max_size (size holds their size)
    FILE_LOAD_ERR_MEMORY = 4,    // no memory for the contents
    FILE_LOAD_ERR_GZIP = 5,      // gzip signature, but a lying trailer or a broken stream
};

struct FileLoadResult {
    int status = FILE_LOAD_OK;
    int error_number = 0; // errno of a failed open
    int kind = 0;         // FILE_KIND_GZIP when decompressed
    int64_t length = 0;   // bytes returned, without the terminator
    int64_t size = 0;     // the contents' declared size (the gzip trailer's, or the file's)
};

// As file_load, with a bound checked before anything is allocated and a reason for every
// failure. Without gzip_fallback a broken gzip file fails with FILE_LOAD_ERR_GZIP.
char *file_load_checked(const char *path, const FileLoadOptions &options, FileLoadResult *result);

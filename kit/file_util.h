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

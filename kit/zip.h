// A minimal ZIP archive reader and writer, both driven by a callback that
// supplies or receives one entry at a time. Entries are stored or raw-deflated.
#pragma once

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// The record passed between an archive and its callback. It is zeroed once
// when reading or writing starts and not reset between entries.
struct ZipEntry {
    // Entry bytes. Reader: malloc'd and followed by a zero byte (null for an empty entry),
    // owned by the reader unless the callback returns ZIP_KEEP_DATA. Writer: owned by the
    // caller.
    char *data;
    // Zero-terminated entry name. Reader: owned by the reader. Writer: borrowed.
    char *name;
    const char *archive_path; // the path given to zip_read / zip_write
    const char *archive_name; // archive_path after its last '/'
    size_t size;              // uncompressed size in bytes
    int year, month, day, hour, minute, second;
    // Writer: 1 asks for deflate (used only when it makes the entry smaller).
    // Reader: 1 when the entry was stored deflated.
    int compress;
    // zip_write_entries: when set, the entry's bytes are those handed to this stream, which
    // the caller keeps (data and size are then set from it). Reader: none.
    struct ZipStream *stream;
};

// Callback results.
constexpr int ZIP_STOP = -1;       // no more entries (writer) / stop reading (reader)
constexpr int ZIP_KEEP_DATA = -10; // reader: go on, the callback now owns data

// Archive results besides 0 and the callback's own codes.
constexpr int ZIP_ERR_ARGUMENT = 1; // missing argument or an entry that cannot be stored
constexpr int ZIP_ERR_MEMORY = 11;
constexpr int ZIP_ERR_FILE = 12;      // cannot open/write, or not a readable archive
constexpr int ZIP_ERR_TOO_LARGE = 13; // the entries declare more bytes than allowed
constexpr int ZIP_ERR_CHECK = 14;     // an entry's bytes disagree with its CRC-32 or size
constexpr int ZIP_ERR_ZLIB = 20;      // deflate or inflate failed

using ZipCallback = int (*)(ZipEntry *entry, void *user_data);

// Writes a new archive at path, asking callback for one entry after another
// until it returns ZIP_STOP. Any other non-zero callback result abandons the
// archive (the partial file stays) and is returned. 0 on success.
int zip_write(const char *path, ZipCallback callback, void *user_data);

// Writes a new archive at path holding entries in order. Entries are deflated on worker
// threads, a large one in pieces of 1 MiB that join into its one deflate stream, and
// entries with the same data pointer, size and compress flag are deflated once; every entry's data
// must stay valid until the call returns. The archive_path and archive_name fields are set. Results
// as zip_write.
int zip_write_entries(const char *path, ZipEntry *entries, size_t count);

// Deflates one entry's bytes on worker threads while they are being produced, so that they
// never need to be in memory all at once: hand it the bytes in pieces, in order, and name it
// in an entry's stream field. An entry of more than one piece is always stored deflated. The
// producer waits while a few pieces per worker are still to be deflated (or, for a stream of
// a ZipWriter, written).
struct ZipStream;
// Bytes of every piece but the last.
constexpr size_t ZIP_STREAM_PIECE = size_t{1} << 20;
// New stream; none when memory runs out.
ZipStream *zip_stream_new();
// Appends the size bytes (1 ... ZIP_STREAM_PIECE) at data, a malloc'd block the stream now
// owns, whatever the result. After a piece shorter than ZIP_STREAM_PIECE none may follow. 0;
// ZIP_ERR_ARGUMENT for a refused piece or ZIP_ERR_MEMORY, which zip_write_entries then
// reports too.
int zip_stream_add(ZipStream *stream, char *data, size_t size);
// Appends the size bytes at data, copied into pieces of ZIP_STREAM_PIECE bytes that the
// stream adds (as zip_stream_add does) as each fills; the last, partly filled piece is added
// when the stream is finished. A stream takes its bytes this way or by zip_stream_add, not
// both. 0; ZIP_ERR_MEMORY or the stream's refusal, which zip_write_entries then reports too.
int zip_stream_write(ZipStream *stream, const char *data, size_t size);
// Waits for the stream's workers and releases it all.
void zip_stream_free(ZipStream *stream);

// An archive written a few entries at a time, so that a large entry can go to the file while
// its bytes are still being made (zip_writer_stream). One thread uses the writer and hands
// its streams their bytes.
struct ZipWriter;
// Creates the archive at path into *writer. 0; ZIP_ERR_ARGUMENT, ZIP_ERR_FILE (errno set) or
// ZIP_ERR_MEMORY.
int zip_writer_open(const char *path, ZipWriter **writer);
// A new stream for the next entry, which is to be named name. When the archive is a regular
// file, the entry's deflated pieces are written there as soon as they and every piece before
// them are done, so that they are never in memory all at once either; the local header is
// written once the entry is added. Elsewhere (a pipe, a device) the stream keeps them, as one
// of zip_stream_new does. Free it with zip_stream_free once the writer is closed (one never
// added may go before: the writer then fails, when its bytes have gone into the file). None
// when memory runs out, or while another stream of the writer is not yet added.
ZipStream *zip_writer_stream(ZipWriter *writer, const char *name);
// Adds entries after those added before, as zip_write_entries writes them (deflated on worker
// threads, the same bytes once), an entry of the stream from zip_writer_stream first of its
// call; an entry may name a stream added before, whose bytes are then copied. The entries'
// data and streams must stay valid until the writer is closed (the records and names
// themselves are copied). 0, or the first failure of the writer (later calls return it too).
int zip_writer_add(ZipWriter *writer, ZipEntry *entries, size_t count);
// Ends the archive, closes the file and frees the writer. rc is the caller's result so far:
// with 0 the last entries and the central directory are written; with another the archive is
// abandoned as it stands. The writer's own first failure (a stream's included: a full disk is
// ZIP_ERR_FILE with errno set) when it had one, else rc, else 0 or the failure of the ending.
int zip_writer_close(ZipWriter *writer, int rc);

// Writes the archive at path: write(writer, state) adds the entries and returns 0 or the
// caller's failure, and the result is zip_writer_close's. state, a new State, holds what the
// entries' bytes are kept in until the archive is closed; errno stays as the close left it.
template <typename State, typename Write> int zip_write_archive(const char *path, Write write) {
    ZipWriter *writer = nullptr;
    if (int rc = zip_writer_open(path, &writer)) {
        return rc;
    }
    int rc;
    int error_number;
    {
        State state;
        rc = zip_writer_close(writer, write(writer, state));
        error_number = errno;
    }
    errno = error_number;
    return rc;
}

// Reads the archive at path and hands each entry to callback in file order.
// The callback returns 0 or ZIP_KEEP_DATA to go on, ZIP_STOP to end with 0,
// anything else to end with that value. 0 when the central directory is
// reached; every entry's CRC-32 is checked before the callback sees it. Where the archive
// has a central directory, every record in it must fit in the file and an entry it describes
// must repeat its name, method, CRC-32 and sizes; an entry whose sizes follow its data (in a
// data descriptor, as streaming writers put them) is read by its record, which the
// descriptor must repeat.
int zip_read(const char *path, ZipCallback callback, void *user_data);

// Frees entry's data and name and clears both fields.
void zip_entry_clear(ZipEntry *entry);

// How zip_read_checked reads.
struct ZipReadOptions {
    // The most uncompressed bytes all entries together may declare, checked before any
    // entry is read; 0 for no bound.
    uint64_t max_total = 0;
    // Hand over every intact entry of a damaged archive: entries failing their check are
    // skipped (and named in lost), a break in the structure ends the walk with 0.
    bool recover = false;
};

// What zip_read_checked found.
struct ZipReadResult {
    std::string reason;            // why the archive is damaged (the first fault), or empty
    std::vector<std::string> lost; // with recover: entries skipped for failing their check
    uint64_t total = 0;            // with max_total: the declared uncompressed total
};

// As zip_read, with the options above; result (when given) explains a damaged archive.
// ZIP_ERR_TOO_LARGE when the declared total exceeds max_total.
int zip_read_checked(const char *path, ZipCallback callback, void *user_data,
                     const ZipReadOptions &options, ZipReadResult *result);

// The uncompressed sizes that the local headers of the archive at path declare (for entries
// whose sizes follow their data, the central directory's), summed into *total without
// reading any entry's data (up to the first header it cannot walk past). 0, ZIP_ERR_FILE
// when the file cannot be read, or ZIP_ERR_MEMORY.
int zip_declared_total(const char *path, uint64_t *total);

// One record of an archive's central directory, as it stands there.
struct ZipRecord {
    uint64_t offset = 0; // of the entry's local header
    uint32_t crc = 0;
    uint32_t stored_size = 0; // the entry's bytes in the archive
    uint32_t size = 0;        // uncompressed
    unsigned method = 0;      // 0 stored, 8 deflated
    unsigned flags = 0;       // bit 0: encrypted; bit 3: the sizes follow the data
    std::string name;
};

// The central directory of the archive at path into *records, in the directory's order, as
// the archive states it: nothing is checked against the entries themselves. 0; ZIP_ERR_FILE
// when the file cannot be read, has no end record, or has a directory that does not lie in
// the file and read whole, or that keeps its place, its count or an uncompressed size in
// 64-bit fields elsewhere (the total would be unknown); ZIP_ERR_MEMORY.
int zip_directory(const char *path, std::vector<ZipRecord> *records);

// One entry of an archive read a block at a time, so that a large one never lies in memory
// whole.
struct ZipEntryReader;

// Opens the entry that record (from zip_directory) describes in the archive at path into
// *reader. 0; ZIP_ERR_FILE when the file cannot be read, the entry is encrypted or compressed
// in another way than deflate, stored with two sizes, has no local header at the record's
// offset or bytes that run past the end of the file; ZIP_ERR_MEMORY.
int zip_entry_open(const char *path, const ZipRecord &record, ZipEntryReader **reader);

// Reads the entry's next bytes (inflated), at most room of them, into buf and their count into
// *got, which is 0 only once the entry has been read whole; its CRC-32 and size are checked
// against the record by the call that reads its last bytes. 0; ZIP_ERR_FILE when the file
// ends inside the entry, ZIP_ERR_ZLIB when its bytes do not inflate, ZIP_ERR_CHECK when they
// are more than the record's size or, at the end, disagree with its size or CRC-32. After an
// error the reader gives nothing more.
int zip_entry_read(ZipEntryReader *reader, char *buf, size_t room, size_t *got);

// Closes the reader and its file (none: nothing).
void zip_entry_close(ZipEntryReader *reader);

#include "kit/zip.h"

#include "kit/parallel.h"

#include <algorithm>
#include <atomic>
#include <climits>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <libdeflate.h>
#include <memory>
#include <mutex>
#include <new>
#include <string>
#include <sys/stat.h>
#include <system_error>
#include <thread>
#include <unistd.h>
#include <vector>
#include <zlib.h>

// Shared by the writer and ZipStream, whose definition cannot see the anonymous namespace.
namespace zip_internal {

// An entry's bytes as the archive stores them: deflated (owned, in pieces that follow each
// other in the archive) or as given.
struct Packed {
    std::vector<std::unique_ptr<unsigned char, decltype(&free)>> pieces;
    std::vector<size_t> piece_sizes;
    std::vector<uint32_t> piece_crcs;
    size_t size = 0; // stored size
    uint32_t crc = 0;
    int rc = 0; // 0, or why the entry cannot be packed
    // Deflated bytes already in the archive at file_at (a writer's stream wrote them there).
    bool in_file = false;
    uint64_t file_at = 0;
    bool deflated() const { return !pieces.empty() || in_file; }
};

// Writes the n bytes at data to fd at offset at. 0, or the errno of the failure.
int write_at(int fd, const void *data, size_t n, uint64_t at) {
    const auto *p = static_cast<const char *>(data);
    while (n > 0) {
        const ssize_t done = pwrite(fd, p, n, static_cast<off_t>(at));
        if (done < 0 && errno == EINTR) {
            continue;
        }
        if (done <= 0) {
            return done < 0 ? errno : ENOSPC;
        }
        p += done;
        n -= static_cast<size_t>(done);
        at += static_cast<uint64_t>(done);
    }
    return 0;
}

// An added entry waiting to be written: the caller's record with its own copy of the name.
struct Queued {
    ZipEntry entry;
    std::string name;
};

} // namespace zip_internal

struct ZipWriter {
    int fd = -1;
    // A regular file, where streams write their pieces in place: the file opened again for
    // reading, to copy an entry's bytes that are already there. Else -1.
    int read_fd = -1;
    uint64_t offset = 0; // where the next local header starts
    size_t count = 0;
    std::string central;  // central directory records, in entry order
    uint64_t serial = 0;  // tells the writer a stream wrote to from any other
    int failure = 0;      // the first failure, after which nothing more is written
    int error_number = 0; // the errno of a failed write, read or close
    std::vector<zip_internal::Queued> queue;
    ZipStream *pending = nullptr;   // from zip_writer_stream, not yet added
    std::vector<ZipStream *> bound; // the writer's streams not yet freed
    bool closing = false;
    bool in_place() const { return read_fd >= 0; }
};

namespace {

using zip_internal::Packed;

constexpr size_t LOCAL_HEADER_SIZE = 30;
constexpr size_t ENTRIES_MAX = 0xFFFF;
constexpr uint64_t OFFSET_MAX = 0xFFFFFFFF;
// Entries this small are never worth the deflate header.
constexpr size_t DEFLATE_MIN_SIZE = 65;
// Deflate expands at most 1032-fold (a 258-byte match coded in two bits), so
// a declared size above that is a lie we refuse before allocating for it.
constexpr uint64_t DEFLATE_MAX_RATIO = 1032;
constexpr size_t INFLATE_FIRST_BUFFER = 65536;
// zlib's default level: about its ratio, in well under half its time.
constexpr int DEFLATE_LEVEL = 6;

void put16(std::string &out, unsigned v) {
    out.push_back(static_cast<char>(v & 0xFF));
    out.push_back(static_cast<char>((v >> 8) & 0xFF));
}

void put32(std::string &out, uint32_t v) {
    put16(out, v & 0xFFFF);
    put16(out, v >> 16);
}

unsigned get16(const unsigned char *p) {
    return p[0] | (static_cast<unsigned>(p[1]) << 8);
}

uint32_t get32(const unsigned char *p) {
    return get16(p) | (get16(p + 2) << 16);
}

const char *base_name(const char *path) {
    const char *slash = strrchr(path, '/');
    return slash != nullptr ? slash + 1 : path;
}

int clamp_field(int value, int low, int high, int fallback) {
    return value < low || value > high ? fallback : value;
}

// Large entries are deflated in pieces of this many input bytes on several threads at
// once; the pieces join into one deflate stream. A piece loses only the back references
// into the piece before it, which at this size costs well under 1% of the output.
constexpr size_t PIECE_SIZE = ZIP_STREAM_PIECE;

size_t piece_count(const ZipEntry &e) {
    if (e.compress == 0 || e.size < DEFLATE_MIN_SIZE) {
        return 0;
    }
    return (e.size + PIECE_SIZE - 1) / PIECE_SIZE;
}

// Turns the complete deflate stream of n bytes at buf (room for 5 more) into one that
// goes on after it: the last block loses its final mark and an empty stored block brings
// the end to a byte boundary. The stream's block boundaries are found by inflating it
// block by block; the new length, or 0 when the stream cannot be read.
size_t open_stream_end(unsigned char *buf, size_t n) {
    z_stream z{};
    if (inflateInit2(&z, -15) != Z_OK) {
        return 0;
    }
    unsigned char scratch[1 << 15];
    z.next_in = buf;
    z.avail_in = static_cast<uInt>(n);
    size_t final_byte = 0; // where the last block's header starts (byte, bit mask)
    unsigned final_mask = 1;
    unsigned end_unused = 8; // bits of the stream's last byte after its end; 8: not seen
    int rc = Z_OK;
    while (rc == Z_OK) {
        z.next_out = scratch;
        z.avail_out = sizeof scratch;
        rc = inflate(&z, Z_BLOCK);
        // Stopped at a block boundary: the unused bits of the last byte taken say where
        // the next bit is, the coming block's final mark (64: the final block just ended).
        if (rc == Z_OK && (z.data_type & 128) != 0) {
            const unsigned unused = static_cast<unsigned>(z.data_type) & 7;
            const size_t at = static_cast<size_t>(z.next_in - buf);
            if ((z.data_type & 64) != 0) {
                end_unused = at == n ? unused : 8;
            } else {
                final_byte = unused != 0 ? at - 1 : at;
                final_mask = unused != 0 ? 0x100u >> unused : 1u;
            }
        }
    }
    const bool whole = rc == Z_STREAM_END && z.avail_in == 0 && end_unused < 8;
    inflateEnd(&z);
    if (!whole || final_byte >= n) {
        return 0;
    }
    buf[final_byte] &= static_cast<unsigned char>(~final_mask);
    if (end_unused != 0) {
        buf[n - 1] &= static_cast<unsigned char>((0x100u >> end_unused) - 1); // zero padding
    }
    // The stored block's three header bits fit in the last byte's padding, or take a byte.
    if (end_unused < 3) {
        buf[n++] = 0;
    }
    static const unsigned char empty_stored[4] = {0, 0, 0xFF, 0xFF};
    std::memcpy(buf + n, empty_stored, sizeof empty_stored);
    return n + sizeof empty_stored;
}

// Deflates size bytes at data (libdeflate at zlib's default level) into a new buffer in
// *out, open at its end unless last (see open_stream_end); its length, or 0 on failure.
size_t deflate_piece(const unsigned char *data, size_t size, bool last, unsigned char **out) {
    *out = nullptr;
    libdeflate_compressor *c = libdeflate_alloc_compressor(DEFLATE_LEVEL);
    if (c == nullptr) {
        return 0;
    }
    const size_t bound = libdeflate_deflate_compress_bound(c, size) + 5;
    auto *buf = static_cast<unsigned char *>(malloc(bound));
    size_t n = buf != nullptr ? libdeflate_deflate_compress(c, data, size, buf, bound - 5) : 0;
    libdeflate_free_compressor(c);
    if (n != 0 && !last) {
        n = open_stream_end(buf, n);
    }
    if (n == 0) {
        free(buf);
        return 0;
    }
    *out = buf;
    return n;
}

// Deflates piece i of entry e into out's slot for it and takes its CRC-32; touches nothing
// else, so pieces can be packed on several threads at once. A piece that fails leaves its
// slot empty.
void pack_piece(const ZipEntry &e, size_t i, Packed *out) {
    const size_t start = i * PIECE_SIZE;
    const size_t size = std::min(PIECE_SIZE, e.size - start);
    const auto *data = reinterpret_cast<const unsigned char *>(e.data) + start;
    out->piece_crcs[i] = libdeflate_crc32(0, data, size);
    unsigned char *buf = nullptr;
    out->piece_sizes[i] = deflate_piece(data, size, start + size == e.size, &buf);
    out->pieces[i].reset(buf);
}

// Gets out ready for the pieces of e; false when memory runs out.
bool prepare_packed(const ZipEntry &e, Packed *out) {
    out->size = e.size;
    const size_t n = piece_count(e);
    try {
        out->pieces.clear();
        for (size_t i = 0; i < n; i++) {
            out->pieces.emplace_back(nullptr, &free);
        }
        out->piece_sizes.assign(n, 0);
        out->piece_crcs.assign(n, 0);
    } catch (const std::bad_alloc &) {
        out->rc = ZIP_ERR_MEMORY;
        return false;
    }
    return true;
}

// The CRC-32 of size bytes in pieces (of PIECE_SIZE but the last) whose own are crcs.
uint32_t combined_crc(const std::vector<uint32_t> &crcs, size_t size) {
    uint32_t crc = 0;
    for (size_t i = 0; i < crcs.size(); i++) {
        const size_t piece = std::min(PIECE_SIZE, size - i * PIECE_SIZE);
        crc = i == 0
                  ? crcs[i]
                  : static_cast<uint32_t>(crc32_combine(crc, crcs[i], static_cast<z_off_t>(piece)));
    }
    return crc;
}

// The CRC-32 of the size bytes in out's pieces into out->crc and their deflated total into
// *total; false when a piece failed.
bool join_pieces(Packed *out, size_t size, size_t *total) {
    bool complete = true;
    *total = 0;
    for (size_t i = 0; i < out->pieces.size(); i++) {
        complete = complete && out->pieces[i] != nullptr;
        *total += out->piece_sizes[i];
    }
    out->crc = combined_crc(out->piece_crcs, size);
    return complete;
}

// After every piece of e is packed: the entry's CRC-32, and deflated or stored as given,
// whichever is smaller.
void finish_packed(const ZipEntry &e, Packed *out) {
    if (out->rc != 0) {
        return;
    }
    if (out->pieces.empty()) {
        out->crc = e.size == 0 ? 0 : libdeflate_crc32(0, e.data, e.size);
        return;
    }
    size_t total = 0;
    bool complete = join_pieces(out, e.size, &total);
    if (!complete) {
        out->rc = ZIP_ERR_MEMORY;
    }
    if (!complete || total >= e.size) {
        out->pieces.clear(); // stored as it is
        return;
    }
    out->size = total;
}

using Writer = ZipWriter;

// Writes n bytes at data at offset at of the archive; a file that is not regular is written
// in order, so at is where it stands. 0 or ZIP_ERR_FILE.
int put_at(Writer &w, uint64_t at, const void *data, size_t n) {
    int err = 0;
    if (w.in_place()) {
        err = zip_internal::write_at(w.fd, data, n, at);
    } else {
        const auto *p = static_cast<const char *>(data);
        while (n > 0 && err == 0) {
            const ssize_t done = write(w.fd, p, n);
            if (done < 0 && errno == EINTR) {
                continue;
            }
            err = done < 0 ? errno : done == 0 ? ENOSPC : 0;
            if (done > 0) {
                p += done;
                n -= static_cast<size_t>(done);
            }
        }
    }
    if (err != 0) {
        w.error_number = err;
        return ZIP_ERR_FILE;
    }
    return 0;
}

// Copies the size bytes at from in the archive to at (after them). 0, ZIP_ERR_FILE or
// ZIP_ERR_MEMORY.
int copy_within(Writer &w, uint64_t from, uint64_t at, uint64_t size) {
    std::unique_ptr<char, decltype(&free)> buf(static_cast<char *>(malloc(PIECE_SIZE)), &free);
    if (buf == nullptr) {
        return ZIP_ERR_MEMORY;
    }
    while (size > 0) {
        const size_t want = static_cast<size_t>(std::min<uint64_t>(size, PIECE_SIZE));
        const ssize_t got = pread(w.read_fd, buf.get(), want, static_cast<off_t>(from));
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got <= 0) {
            w.error_number = got < 0 ? errno : EIO;
            return ZIP_ERR_FILE;
        }
        const size_t n = static_cast<size_t>(got);
        if (int rc = put_at(w, at, buf.get(), n)) {
            return rc;
        }
        from += n;
        at += n;
        size -= n;
    }
    return 0;
}

int check_entry(const Writer &w, const ZipEntry *e) {
    if (e->name == nullptr || (e->size > 0 && e->data == nullptr && e->stream == nullptr)) {
        return ZIP_ERR_ARGUMENT;
    }
    if (strlen(e->name) > 0xFFFF || e->size > OFFSET_MAX || w.count >= ENTRIES_MAX) {
        return ZIP_ERR_ARGUMENT;
    }
    return 0;
}

// Writes one packed entry's local header, name and stored bytes, and records its central
// directory header.
int emit_entry(Writer &w, const ZipEntry *e, const Packed &p) {
    if (p.rc != 0) {
        return p.rc;
    }
    const size_t name_len = strlen(e->name);
    const size_t stored_size = p.size;
    const unsigned method = p.deflated() ? 8 : 0;
    if (w.offset + LOCAL_HEADER_SIZE + name_len + stored_size > OFFSET_MAX) {
        return ZIP_ERR_ARGUMENT;
    }
    const int year = clamp_field(e->year, 1980, 2107, 1980);
    const int month = clamp_field(e->month, 1, 12, 1);
    const int day = clamp_field(e->day, 1, 31, 1);
    const int hour = clamp_field(e->hour, 0, 23, 0);
    const int minute = clamp_field(e->minute, 0, 59, 0);
    const int second = clamp_field(e->second, 0, 59, 0);

    // Bytes 4-29 of the local header; the central header repeats 4-27.
    std::string common;
    put16(common, 20);
    put16(common, 0);
    put16(common, method);
    put16(common, static_cast<unsigned>(hour * 2048 + minute * 32 + second / 2));
    put16(common, static_cast<unsigned>((year - 1980) * 512 + month * 32 + day));
    put32(common, p.crc);
    put32(common, static_cast<uint32_t>(stored_size));
    put32(common, static_cast<uint32_t>(e->size));
    put16(common, static_cast<unsigned>(name_len));

    std::string local = "PK\x03\x04";
    local += common;
    put16(local, 0);
    local.append(e->name, name_len);

    w.central += "PK\x01\x02";
    w.central.push_back(23);
    w.central.push_back(0);
    w.central += common;
    for (int i = 0; i < 4; i++) {
        put16(w.central, 0); // extra, comment, disk, internal attributes
    }
    put32(w.central, 0); // external attributes
    put32(w.central, static_cast<uint32_t>(w.offset));
    w.central.append(e->name, name_len);

    uint64_t at = w.offset + local.size();
    if (p.in_file && p.file_at != at && (!w.in_place() || p.file_at + stored_size > at)) {
        return ZIP_ERR_ARGUMENT; // the bytes are not where they can be copied from
    }
    if (int rc = put_at(w, w.offset, local.data(), local.size())) {
        return rc;
    }
    if (p.in_file) {
        if (p.file_at != at) {
            if (int rc = copy_within(w, p.file_at, at, stored_size)) {
                return rc;
            }
        }
    } else if (!p.deflated()) {
        if (int rc = stored_size > 0 ? put_at(w, at, e->data, stored_size) : 0) {
            return rc;
        }
    }
    for (size_t i = 0; i < p.pieces.size(); i++) {
        if (int rc = put_at(w, at, p.pieces[i].get(), p.piece_sizes[i])) {
            return rc;
        }
        at += p.piece_sizes[i];
    }
    w.offset += local.size() + stored_size;
    w.count++;
    return 0;
}

int write_entry(Writer &w, ZipEntry *e) {
    int rc = check_entry(w, e);
    if (rc != 0) {
        return rc;
    }
    Packed p;
    if (prepare_packed(*e, &p)) {
        for (size_t i = 0; i < p.pieces.size(); i++) {
            pack_piece(*e, i, &p);
        }
    }
    finish_packed(*e, &p);
    return emit_entry(w, e, p);
}

// The central directory and its end record, after the last entry.
int finish_archive(Writer &w) {
    std::string end = "PK\x05\x06";
    put16(end, 0);
    put16(end, 0);
    put16(end, static_cast<unsigned>(w.count));
    put16(end, static_cast<unsigned>(w.count));
    put32(end, static_cast<uint32_t>(w.central.size()));
    put32(end, static_cast<uint32_t>(w.offset));
    put16(end, 0);
    if (w.offset + w.central.size() > OFFSET_MAX) {
        return ZIP_ERR_ARGUMENT;
    }
    if (int rc = put_at(w, w.offset, w.central.data(), w.central.size())) {
        return rc;
    }
    return put_at(w, w.offset + w.central.size(), end.data(), end.size());
}

// Packs entries[i] into packed[first[i]] for every entry that is the first with its bytes
// (first[i] == i), spreading their pieces over worker threads when there are several.
void pack_all(const ZipEntry *entries, const std::vector<size_t> &first,
              std::vector<Packed> &packed) {
    struct Job {
        size_t entry;
        size_t piece;
    };
    std::vector<Job> jobs;
    for (size_t i = 0; i < first.size(); i++) {
        if (first[i] == i && entries[i].stream == nullptr &&
            prepare_packed(entries[i], &packed[i])) {
            for (size_t k = 0; k < packed[i].pieces.size(); k++) {
                jobs.push_back({i, k});
            }
        }
    }
    parallel_for(jobs.size(), [&](size_t j) {
        pack_piece(entries[jobs[j].entry], jobs[j].piece, &packed[jobs[j].entry]);
    });
    for (size_t i = 0; i < first.size(); i++) {
        if (first[i] == i && entries[i].stream == nullptr) {
            finish_packed(entries[i], &packed[i]);
        }
    }
}

} // namespace

namespace {
int settle(Writer &w);
} // namespace

// One entry's bytes deflated piece by piece as they come (see zip_stream_new). The first
// piece waits undeflated until a second comes, so that an entry of one piece takes the
// ordinary path and keeps its bytes. A writer's stream whose file is regular starts with its
// second piece to write its pieces into the file where its entry's bytes will lie (it is
// "sinking"): whichever thread deflates the piece that completes a run from the first piece
// not yet written writes the run.
struct ZipStream {
    std::mutex lock;
    std::condition_variable work_ready; // a piece waits for a worker, or the stream closes
    std::condition_variable piece_done; // a piece was deflated or written
    std::vector<std::thread> workers;
    std::vector<char *> inputs; // by piece: its bytes until deflated, then none
    std::vector<size_t> input_sizes;
    std::vector<unsigned char> ready; // by piece: deflated (or failed to be)
    size_t next_job = 0;              // the first piece no worker has taken
    size_t done = 0;                  // pieces deflated
    size_t total = 0;                 // bytes handed over
    bool closing = false;
    bool finished = false;
    int rc = 0;                  // why a piece was refused or failed
    zip_internal::Packed packed; // the deflated pieces, and once finished the whole entry
    char *whole = nullptr;       // finished with one piece: its bytes, stored as usual
    char *filling = nullptr;     // zip_stream_write's piece being filled (producer's own)
    size_t filled = 0;
    // A stream of a writer (zip_writer_stream): the writer until it is closed.
    ZipWriter *writer = nullptr;
    uint64_t writer_serial = 0;
    size_t name_length = 0;
    bool sinking = false;
    int sink_fd = -1;
    uint64_t sink_at = 0; // where the entry's bytes start in the archive
    uint64_t sunk = 0;    // deflated bytes of the pieces handled, written or not
    size_t drained = 0;   // pieces handled: written, or dropped after a failure
    bool draining = false;
    int sink_failure = 0; // ZIP_ERR_FILE (sink_errno says why) or ZIP_ERR_MEMORY; rc too
    int sink_errno = 0;

    bool has_job() const { return inputs.size() >= 2 && next_job < inputs.size(); }
    // Pieces whose bytes, deflated or not, are still in memory.
    size_t held_pieces() const { return inputs.size() - (sinking ? drained : done); }

    void fail_sink(int code, int error_number) {
        if (sink_failure == 0) {
            sink_failure = code;
            sink_errno = error_number;
        }
        if (rc == 0) {
            rc = code;
        }
    }

    // Deflates the next waiting piece with the lock released meanwhile. Called locked.
    void run_job(std::unique_lock<std::mutex> &held) {
        const size_t i = next_job++;
        char *data = inputs[i];
        const size_t size = input_sizes[i];
        held.unlock();
        const auto *bytes = reinterpret_cast<const unsigned char *>(data);
        const uint32_t crc = libdeflate_crc32(0, bytes, size);
        unsigned char *out = nullptr;
        // Never the last: the stream does not know; an empty final block ends it.
        const size_t n = deflate_piece(bytes, size, false, &out);
        free(data);
        held.lock();
        inputs[i] = nullptr;
        packed.pieces[i].reset(out);
        packed.piece_sizes[i] = n;
        packed.piece_crcs[i] = crc;
        ready[i] = 1;
        done++;
        piece_done.notify_all();
        if (sinking) {
            drain(held);
        }
    }

    // Writes the deflated pieces from the first not yet written for as long as the next is
    // ready, one thread at a time, with the lock released while writing. After a failure the
    // pieces are dropped; past the archive's size limit too (adding the entry refuses it).
    // Called locked.
    void drain(std::unique_lock<std::mutex> &held) {
        if (draining) {
            return;
        }
        draining = true;
        while (drained < inputs.size() && ready[drained] != 0) {
            unsigned char *bytes = packed.pieces[drained].release();
            const size_t n = packed.piece_sizes[drained];
            const uint64_t at = sink_at + sunk;
            if (bytes == nullptr) {
                fail_sink(ZIP_ERR_MEMORY, 0); // its deflate failed
            }
            const bool write = sink_failure == 0 && at + n <= OFFSET_MAX;
            held.unlock();
            const int error_number = write ? zip_internal::write_at(sink_fd, bytes, n, at) : 0;
            free(bytes);
            held.lock();
            if (error_number != 0) {
                fail_sink(ZIP_ERR_FILE, error_number);
            }
            sunk += n;
            drained++;
            piece_done.notify_all();
        }
        draining = false;
    }

    void work() {
        std::unique_lock<std::mutex> held(lock);
        for (;;) {
            work_ready.wait(held, [this] { return has_job() || closing; });
            if (!has_job()) {
                return;
            }
            run_job(held);
        }
    }

    // Every piece written: the empty final block after them, and the entry as it lies in
    // the file. Called locked.
    void finish_sunk() {
        static const unsigned char final_block[2] = {0x03, 0x00};
        const uint64_t at = sink_at + sunk;
        if (at + sizeof final_block <= OFFSET_MAX) {
            if (int error_number =
                    zip_internal::write_at(sink_fd, final_block, sizeof final_block, at)) {
                fail_sink(ZIP_ERR_FILE, error_number);
                return;
            }
        }
        packed.crc = combined_crc(packed.piece_crcs, total);
        packed.size = sunk + sizeof final_block;
        packed.in_file = true;
        packed.file_at = sink_at;
        packed.pieces.clear();
        packed.piece_sizes.clear();
    }

    // Waits for the pieces and joins them; idempotent.
    void finish() {
        if (filled > 0) {
            char *piece = filling;
            const size_t size = filled;
            filling = nullptr;
            filled = 0;
            zip_stream_add(this, piece, size); // a refusal stays in rc
        }
        std::unique_lock<std::mutex> held(lock);
        if (finished) {
            return;
        }
        closing = true;
        work_ready.notify_all();
        if (inputs.size() == 1) {
            whole = inputs[0];
            inputs[0] = nullptr;
        }
        while (has_job()) {
            run_job(held);
        }
        held.unlock();
        for (std::thread &t : workers) {
            t.join();
        }
        held.lock();
        workers.clear();
        finished = true;
        if (sinking) {
            drain(held);
        }
        if (rc != 0 || inputs.size() < 2) {
            return;
        }
        if (sinking) {
            finish_sunk();
            return;
        }
        size_t deflated = 0;
        if (!join_pieces(&packed, total, &deflated)) {
            rc = ZIP_ERR_MEMORY;
            return;
        }
        // Every piece ends open on a byte boundary; a final empty fixed block ends it all.
        static const unsigned char final_block[2] = {0x03, 0x00};
        auto *end = static_cast<unsigned char *>(malloc(sizeof final_block));
        if (end == nullptr) {
            rc = ZIP_ERR_MEMORY;
            return;
        }
        std::memcpy(end, final_block, sizeof final_block);
        try {
            packed.pieces.emplace_back(end, &free);
            packed.piece_sizes.push_back(sizeof final_block);
        } catch (const std::bad_alloc &) {
            if (packed.pieces.size() > inputs.size()) {
                packed.pieces.pop_back(); // frees end
            } else {
                free(end);
            }
            rc = ZIP_ERR_MEMORY;
            return;
        }
        packed.size = deflated + sizeof final_block;
    }

    // A writer's stream not yet added turns to writing into the file with its second piece,
    // after the entries added before it are written. 0, or the writer's failure.
    int start_sinking() {
        ZipWriter &w = *writer;
        if (w.pending != this || !w.in_place() || w.closing) {
            return 0;
        }
        if (int failed = settle(w)) {
            return failed;
        }
        std::lock_guard<std::mutex> held(lock);
        sinking = true;
        sink_fd = w.fd;
        sink_at = w.offset + LOCAL_HEADER_SIZE + name_length;
        return 0;
    }
};

ZipStream *zip_stream_new() {
    return new (std::nothrow) ZipStream;
}

int zip_stream_add(ZipStream *stream, char *data, size_t size) {
    if (stream == nullptr) {
        free(data);
        return ZIP_ERR_ARGUMENT;
    }
    // No worker runs before the second piece: the producer alone reads these.
    if (stream->writer != nullptr && !stream->sinking && stream->input_sizes.size() == 1 &&
        stream->rc == 0 && !stream->closing) {
        if (int failed = stream->start_sinking()) {
            free(data);
            stream->rc = failed;
            return failed;
        }
    }
    std::unique_lock<std::mutex> held(stream->lock);
    const bool after_short =
        !stream->input_sizes.empty() && stream->input_sizes.back() != PIECE_SIZE;
    if (stream->closing || stream->rc != 0 || size == 0 || size > PIECE_SIZE || after_short ||
        (size > 0 && data == nullptr)) {
        free(data);
        if (stream->rc == 0) {
            stream->rc = ZIP_ERR_ARGUMENT;
        }
        return stream->rc;
    }
    // Room in every list first, so that the piece goes into all of them or none: a piece
    // without its slots would be taken by a worker.
    auto make_room = [](auto &list) {
        if (list.size() == list.capacity()) {
            list.reserve(std::max<size_t>(8, 2 * list.size()));
        }
    };
    try {
        make_room(stream->inputs);
        make_room(stream->input_sizes);
        make_room(stream->ready);
        make_room(stream->packed.pieces);
        make_room(stream->packed.piece_sizes);
        make_room(stream->packed.piece_crcs);
    } catch (const std::bad_alloc &) {
        free(data);
        stream->rc = ZIP_ERR_MEMORY;
        return stream->rc;
    }
    stream->inputs.push_back(data);
    stream->input_sizes.push_back(size);
    stream->ready.push_back(0);
    stream->packed.pieces.emplace_back(nullptr, &free);
    stream->packed.piece_sizes.push_back(0);
    stream->packed.piece_crcs.push_back(0);
    stream->total += size;
    // Workers come as the pieces do, up to what the machine has (at most 8).
    const size_t most = std::min<size_t>(std::max(1U, std::thread::hardware_concurrency()), 8);
    const size_t waiting =
        stream->inputs.size() >= 2 ? stream->inputs.size() - stream->next_job : 0;
    if (waiting > stream->workers.size() && stream->workers.size() < most) {
        try {
            stream->workers.emplace_back([stream] { stream->work(); });
        } catch (const std::system_error &) {
            // None to be had: the producer deflates below.
        } catch (const std::bad_alloc &) {
            // Nor memory for one.
        }
    }
    stream->work_ready.notify_one();
    // The producer waits (or, without workers, deflates) while many pieces are held, so
    // that the bytes in memory stay a few pieces whatever the entry's size. A sinking
    // stream's pieces are held until written, which the workers see to.
    while (stream->held_pieces() > 2 * most + 1 &&
           (stream->has_job() || (stream->sinking && !stream->workers.empty()))) {
        if (stream->workers.empty()) {
            stream->run_job(held);
        } else {
            stream->piece_done.wait(held);
        }
    }
    return 0;
}

int zip_stream_write(ZipStream *stream, const char *data, size_t size) {
    if (stream == nullptr) {
        return ZIP_ERR_ARGUMENT;
    }
    while (size > 0) {
        if (stream->filling == nullptr) {
            stream->filling = static_cast<char *>(malloc(PIECE_SIZE));
            if (stream->filling == nullptr) {
                std::lock_guard<std::mutex> held(stream->lock);
                if (stream->rc == 0) {
                    stream->rc = ZIP_ERR_MEMORY;
                }
                return stream->rc;
            }
        }
        const size_t n = std::min(size, PIECE_SIZE - stream->filled);
        std::memcpy(stream->filling + stream->filled, data, n);
        stream->filled += n;
        data += n;
        size -= n;
        if (stream->filled == PIECE_SIZE) {
            char *piece = stream->filling;
            stream->filling = nullptr;
            stream->filled = 0;
            if (int rc = zip_stream_add(stream, piece, PIECE_SIZE)) {
                return rc;
            }
        }
    }
    return 0;
}

void zip_stream_free(ZipStream *stream) {
    if (stream == nullptr) {
        return;
    }
    stream->finish();
    if (ZipWriter *w = stream->writer) {
        w->bound.erase(std::remove(w->bound.begin(), w->bound.end(), stream), w->bound.end());
        if (stream->sink_failure != 0 && w->failure == 0) {
            w->failure = stream->sink_failure;
            w->error_number = stream->sink_errno;
        }
        if (w->pending == stream) {
            w->pending = nullptr;
            if (stream->sinking && w->failure == 0) {
                w->failure = ZIP_ERR_ARGUMENT; // its bytes lie where the next entry would go
            }
        }
    }
    free(stream->filling);
    for (char *data : stream->inputs) {
        free(data);
    }
    free(stream->whole);
    delete stream;
}

namespace {

int write_all(Writer &w, ZipEntry *entries, size_t count) {
    // A streamed entry is ready once its stream has finished; one of a single piece is then
    // an entry like any other.
    for (size_t i = 0; i < count; i++) {
        if (ZipStream *stream = entries[i].stream) {
            if (stream->writer_serial != 0 && stream->writer_serial != w.serial) {
                return ZIP_ERR_ARGUMENT; // its bytes went to another archive
            }
            stream->finish();
            if (stream->rc != 0) {
                if (stream->sink_failure == ZIP_ERR_FILE) {
                    w.error_number = stream->sink_errno;
                }
                return stream->rc;
            }
            entries[i].size = stream->total;
            if (stream->inputs.size() < 2) {
                entries[i].data = stream->whole;
                entries[i].stream = nullptr;
            }
        }
    }
    // Entries that hand over the same bytes are deflated once.
    std::vector<size_t> first(count);
    for (size_t i = 0; i < count; i++) {
        int rc = check_entry(w, &entries[i]);
        if (rc != 0) {
            return rc;
        }
        first[i] = i;
        for (size_t k = 0; k < i; k++) {
            const bool same = entries[i].stream != nullptr
                                  ? entries[k].stream == entries[i].stream
                                  : entries[k].stream == nullptr &&
                                        entries[k].data == entries[i].data &&
                                        entries[k].size == entries[i].size &&
                                        entries[k].compress == entries[i].compress;
            if (same) {
                first[i] = k;
                break;
            }
        }
    }
    std::vector<Packed> packed(count);
    pack_all(entries, first, packed);
    for (size_t i = 0; i < count; i++) {
        const ZipEntry &e = entries[first[i]];
        int rc =
            emit_entry(w, &entries[i], e.stream != nullptr ? e.stream->packed : packed[first[i]]);
        if (rc != 0) {
            return rc;
        }
    }
    return 0;
}

// Writes the entries added to w and not yet written. 0, or the writer's failure.
int settle(Writer &w) {
    if (w.failure != 0 || w.queue.empty()) {
        return w.failure;
    }
    int rc;
    try {
        std::vector<ZipEntry> entries;
        entries.reserve(w.queue.size());
        for (zip_internal::Queued &q : w.queue) {
            entries.push_back(q.entry);
            entries.back().name = q.name.data();
        }
        rc = write_all(w, entries.data(), entries.size());
    } catch (const std::bad_alloc &) {
        rc = ZIP_ERR_MEMORY;
    }
    w.queue.clear();
    w.failure = rc;
    return rc;
}

int write_archive(Writer &w, const char *path, ZipCallback callback, void *user_data) {
    ZipEntry entry{};
    entry.archive_path = path;
    entry.archive_name = base_name(path);
    for (;;) {
        int rc = callback(&entry, user_data);
        if (rc == ZIP_STOP) {
            break;
        }
        if (rc != 0) {
            return rc;
        }
        rc = write_entry(w, &entry);
        if (rc != 0) {
            return rc;
        }
    }
    return 0;
}

// Sequential reader that knows how many bytes the file still holds, so that
// declared sizes are checked before anything is allocated for them.
struct Reader {
    FILE *file = nullptr;
    uint64_t pos = 0;
    uint64_t size = 0;
    ZipReadResult *result = nullptr; // where failures are explained
    bool recover = false;
    // The caller bounded the declared total, and so the memory an entry may take.
    bool bounded = false;
    // Kept from one deflated entry to the next: its stored bytes, and the inflater.
    unsigned char *stored = nullptr;
    size_t stored_room = 0;
    libdeflate_decompressor *inflater = nullptr;

    // The central directory's records in order of their offsets; empty when the archive has no
    // directory that reads whole, and the walk then goes by the local headers alone.
    std::vector<ZipRecord> directory;

    Reader() = default;
    Reader(const Reader &) = delete;
    Reader &operator=(const Reader &) = delete;
    ~Reader() {
        free(stored);
        libdeflate_free_decompressor(inflater);
    }

    uint64_t left() const { return size - pos; }

    // The directory's record of the local header at offset, or none.
    const ZipRecord *record_at(uint64_t offset) const {
        auto found =
            std::lower_bound(directory.begin(), directory.end(), offset,
                             [](const ZipRecord &d, uint64_t at) { return d.offset < at; });
        return found != directory.end() && found->offset == offset ? &*found : nullptr;
    }

    bool read(void *buf, size_t count) {
        if (count > left() || fread(buf, 1, count, file) != count) {
            return false;
        }
        pos += count;
        return true;
    }

    bool skip(uint64_t count) {
        if (count > left() || fseeko(file, static_cast<off_t>(count), SEEK_CUR) != 0) {
            return false;
        }
        pos += count;
        return true;
    }
};

// Records why reading stopped (the first reason only) and returns code.
int failure(Reader &r, int code, const std::string &why) {
    if (r.result != nullptr && r.result->reason.empty()) {
        r.result->reason = why;
    }
    return code;
}

std::string quoted(const char *name) {
    return std::string("entry \"") + (name != nullptr ? name : "") + "\"";
}

// Inflates a raw deflate stream that must end after exactly size bytes, with libdeflate
// (twice zlib's speed here). Unless the caller bounded the declared sizes (bounded), the
// buffer starts near what the input can plausibly give and grows fourfold, starting over,
// only when the stream really holds more, so a declared size that lies costs no more memory
// than the data behind it; within a bound the declared size is taken at once, as pages the
// stream never fills are never touched. The bytes are followed by a zero.
int inflate_exact(libdeflate_decompressor *d, const unsigned char *in, size_t in_size, size_t size,
                  bool bounded, char **out) {
    size_t cap = bounded ? size : std::min(size, std::max(in_size * 8, INFLATE_FIRST_BUFFER));
    char *buf = nullptr;
    int result = ZIP_ERR_ZLIB;
    for (;;) {
        char *grown = static_cast<char *>(realloc(buf, cap + 1));
        if (grown == nullptr) {
            result = ZIP_ERR_MEMORY;
            break;
        }
        buf = grown;
        size_t produced = 0;
        const libdeflate_result rc =
            libdeflate_deflate_decompress(d, in, in_size, buf, cap, &produced);
        if (rc == LIBDEFLATE_INSUFFICIENT_SPACE && cap < size) {
            cap = size / 4 > cap ? cap * 4 : size;
            continue;
        }
        result = rc == LIBDEFLATE_SUCCESS && produced == size ? 0 : ZIP_ERR_ZLIB;
        break;
    }
    if (result != 0) {
        free(buf);
        return result;
    }
    buf[size] = '\0';
    *out = buf;
    return 0;
}

// Reads the stored bytes of the current entry into entry->data (null for an empty entry,
// else followed by a zero) and checks them against crc. ZIP_CRC_MISMATCH when only
// the check failed (the reader is then past the entry, which recovery may skip).
constexpr int ZIP_CRC_MISMATCH = -100;
int read_data(Reader &r, ZipEntry *e, bool deflated, uint32_t crc, uint64_t stored_size) {
    if (stored_size > r.left()) {
        return failure(r, ZIP_ERR_FILE, quoted(e->name) + " is truncated");
    }
    if (!deflated && stored_size != e->size) {
        return failure(r, ZIP_ERR_FILE, quoted(e->name) + " has inconsistent sizes");
    }
    if (deflated && e->size > stored_size * DEFLATE_MAX_RATIO) {
        return failure(r, ZIP_ERR_FILE, quoted(e->name) + " declares an impossible size");
    }
    if (e->size == 0) {
        // Some archivers store an empty file as a tiny deflate stream: skip it.
        if (!r.skip(stored_size)) {
            return failure(r, ZIP_ERR_FILE, quoted(e->name) + " is truncated");
        }
        return crc == 0 ? 0 : ZIP_CRC_MISMATCH;
    }
    if (deflated) {
        if (stored_size > r.stored_room) {
            free(r.stored);
            r.stored_room = 0;
            r.stored = static_cast<unsigned char *>(malloc(stored_size));
            if (r.stored == nullptr) {
                return ZIP_ERR_MEMORY;
            }
            r.stored_room = stored_size;
        }
        if (r.inflater == nullptr && (r.inflater = libdeflate_alloc_decompressor()) == nullptr) {
            return ZIP_ERR_MEMORY;
        }
        if (!r.read(r.stored, stored_size)) {
            return failure(r, ZIP_ERR_FILE, quoted(e->name) + " is truncated");
        }
        int rc = inflate_exact(r.inflater, r.stored, stored_size, e->size, r.bounded, &e->data);
        if (rc == ZIP_ERR_ZLIB) {
            // The reader is past the entry's bytes: recovery may go on with the next one.
            return r.recover ? ZIP_CRC_MISMATCH
                             : failure(r, rc, quoted(e->name) + " does not decompress");
        }
        if (rc != 0) {
            return rc;
        }
    } else {
        char *raw = static_cast<char *>(malloc(stored_size + 1));
        if (raw == nullptr) {
            return ZIP_ERR_MEMORY;
        }
        if (!r.read(raw, stored_size)) {
            free(raw);
            return failure(r, ZIP_ERR_FILE, quoted(e->name) + " is truncated");
        }
        raw[stored_size] = '\0';
        e->data = raw;
    }
    uint32_t actual = libdeflate_crc32(0, e->data, e->size);
    return actual == crc ? 0 : ZIP_CRC_MISMATCH;
}

// The last bytes of the file that can hold its end record (22 bytes and a comment of up to
// 64 KiB) into *tail, and where in them the last end record signature starts; npos when
// there is none.
size_t find_end_record(Reader &r, std::string *tail) {
    const uint64_t n = std::min<uint64_t>(r.size, 22 + 0xFFFF);
    tail->assign(static_cast<size_t>(n), '\0');
    if (n < 22 || fseeko(r.file, static_cast<off_t>(r.size - n), SEEK_SET) != 0 ||
        fread(&(*tail)[0], 1, tail->size(), r.file) != tail->size()) {
        return std::string::npos;
    }
    for (size_t i = tail->size() - 22 + 1; i-- > 0;) {
        if (tail->compare(i, 4, "PK\x05\x06", 4) == 0) {
            return i;
        }
    }
    return std::string::npos;
}

// 1 when the last 64 KiB of the file hold an end record signature.
bool has_end_record(Reader &r) {
    std::string tail;
    return find_end_record(r, &tail) != std::string::npos;
}

// The count records of the central directory dir appended to *out in the directory's order;
// false when they do not read whole.
bool parse_directory(const std::string &dir, unsigned count, std::vector<ZipRecord> *out) {
    const auto *d = reinterpret_cast<const unsigned char *>(dir.data());
    size_t at = 0;
    for (unsigned n = 0; n < count; n++) {
        if (dir.size() - at < 46 || dir.compare(at, 4, "PK\x01\x02", 4) != 0) {
            return false;
        }
        const unsigned char *h = d + at;
        const size_t name_len = get16(h + 28);
        const size_t rest = name_len + get16(h + 30) + get16(h + 32);
        if (dir.size() - at - 46 < rest) {
            return false;
        }
        ZipRecord rec;
        rec.offset = get32(h + 42);
        rec.crc = get32(h + 16);
        rec.stored_size = get32(h + 20);
        rec.size = get32(h + 24);
        rec.method = get16(h + 10);
        rec.flags = get16(h + 8);
        rec.name.assign(dir, at + 46, name_len);
        out->push_back(std::move(rec));
        at += 46 + rest;
    }
    return true;
}

// The fields of the end record that place the central directory.
struct EndRecord {
    unsigned count = 0;  // records in the directory
    uint32_t size = 0;   // the directory's bytes
    uint32_t offset = 0; // where they start
};

// Finds the end record (into *end) and reads the records of the central directory it places
// into *out, in the directory's order; false when there is no end record, or the directory does
// not lie in the file or read whole. The file is left anywhere.
bool read_records(Reader &r, EndRecord *end, std::vector<ZipRecord> *out) {
    out->clear();
    std::string tail;
    const size_t at = find_end_record(r, &tail);
    if (at == std::string::npos) {
        return false;
    }
    const auto *e = reinterpret_cast<const unsigned char *>(tail.data()) + at;
    end->count = get16(e + 10);
    end->size = get32(e + 12);
    end->offset = get32(e + 16);
    if (uint64_t{end->offset} + end->size > r.size) {
        return false;
    }
    std::string dir(end->size, '\0');
    return fseeko(r.file, static_cast<off_t>(end->offset), SEEK_SET) == 0 &&
           fread(&dir[0], 1, dir.size(), r.file) == dir.size() &&
           parse_directory(dir, end->count, out);
}

// Whether the record keeps its offset or a size in a 64-bit field elsewhere.
bool wide_record(const ZipRecord &rec) {
    return rec.offset == OFFSET_MAX || rec.stored_size == OFFSET_MAX || rec.size == OFFSET_MAX;
}

// Reads the central directory into r.directory in order of the records' offsets; it stays
// empty when the archive has none that reads whole with 32-bit fields. The file is left where
// the reader is; false when it cannot be put back.
bool read_directory(Reader &r) {
    EndRecord end;
    if (!read_records(r, &end, &r.directory) ||
        std::any_of(r.directory.begin(), r.directory.end(), wide_record)) {
        r.directory.clear();
    }
    // std::sort takes no memory (stable_sort's scratch buffer would hide a failed allocation).
    std::sort(r.directory.begin(), r.directory.end(),
              [](const ZipRecord &a, const ZipRecord &b) { return a.offset < b.offset; });
    return fseeko(r.file, static_cast<off_t>(r.pos), SEEK_SET) == 0;
}

// Every directory record's stored bytes must fit in the file after its local header, so that
// none is allocated for before the lie shows. 0, or ZIP_ERR_FILE naming the first that does
// not fit.
int check_directory(Reader &r) {
    for (const ZipRecord &d : r.directory) {
        if (d.offset + LOCAL_HEADER_SIZE + d.stored_size > r.size) {
            return failure(r, ZIP_ERR_FILE,
                           "entry \"" + d.name + "\" runs past the end of the archive");
        }
    }
    return 0;
}

// Opens the regular file at path for reading; false (nothing left open) when it cannot be.
bool open_reader(Reader &r, const char *path) {
    r.file = fopen(path, "rb");
    if (r.file == nullptr) {
        return false;
    }
    struct stat st;
    if (fstat(fileno(r.file), &st) != 0 || !S_ISREG(st.st_mode)) {
        fclose(r.file);
        r.file = nullptr;
        return false;
    }
    r.size = static_cast<uint64_t>(st.st_size);
    return true;
}

// The fields of one local header, read at the reader's position.
struct LocalHeader {
    bool descriptor;
    unsigned method;
    unsigned time, date;
    uint32_t crc, stored_size, size;
    unsigned name_len, extra_len;
};

// Reads a local header's signature and fields: 1 with a header, 0 at the central
// directory or end record, or a ZIP_ERR_* code.
int read_local_header(Reader &r, LocalHeader *lh) {
    unsigned char h[LOCAL_HEADER_SIZE];
    const uint64_t at = r.pos;
    // The signature alone first: an archive without entries is just the
    // 22-byte end record, shorter than a local header.
    if (!r.read(h, 4)) {
        return failure(r, ZIP_ERR_FILE, "the archive ends without a central directory");
    }
    if (h[0] != 'P' || h[1] != 'K') {
        return failure(r, ZIP_ERR_FILE, "no entry header at byte " + std::to_string(at));
    }
    if ((h[2] == 5 && h[3] == 6) || (h[2] == 1 && h[3] == 2)) {
        return 0;
    }
    if (h[2] != 3 || h[3] != 4 || !r.read(h + 4, LOCAL_HEADER_SIZE - 4)) {
        return failure(r, ZIP_ERR_FILE, "no entry header at byte " + std::to_string(at));
    }
    lh->descriptor = (h[6] & 8) != 0;
    lh->method = h[8];
    lh->time = get16(h + 10);
    lh->date = get16(h + 12);
    lh->crc = get32(h + 14);
    lh->stored_size = get32(h + 18);
    lh->size = get32(h + 22);
    lh->name_len = get16(h + 26);
    lh->extra_len = get16(h + 28);
    return 1;
}

// Skips a data descriptor: CRC and both sizes, optionally preceded by their signature.
bool skip_descriptor(Reader &r) {
    unsigned char d[4];
    if (!r.read(d, 4)) {
        return false;
    }
    bool signed_descriptor = d[0] == 'P' && d[1] == 'K' && d[2] == 7 && d[3] == 8;
    return r.skip(signed_descriptor ? 12 : 8);
}

uint64_t get_sized(const unsigned char *p, size_t width) {
    return width == 4 ? get32(p) : get32(p) | uint64_t{get32(p + 4)} << 32;
}

// The length of the data descriptor at the reader's position when it repeats rec's CRC-32
// and sizes (with or without its signature, with 32- or 64-bit sizes), else 0. The reader
// stays where it is.
size_t descriptor_length(Reader &r, const ZipRecord &rec) {
    unsigned char d[24];
    const size_t n = static_cast<size_t>(std::min<uint64_t>(sizeof d, r.left()));
    if (fread(d, 1, n, r.file) != n || fseeko(r.file, static_cast<off_t>(r.pos), SEEK_SET) != 0) {
        return 0;
    }
    for (size_t sig : {size_t{4}, size_t{0}}) {
        for (size_t width : {size_t{4}, size_t{8}}) {
            const size_t length = sig + 4 + 2 * width;
            const unsigned char *p = d + sig;
            if (length <= n && (sig == 0 || std::memcmp(d, "PK\x07\x08", 4) == 0) &&
                get32(p) == rec.crc && get_sized(p + 4, width) == rec.stored_size &&
                get_sized(p + 4 + width, width) == rec.size) {
                return length;
            }
        }
    }
    return 0;
}

// Skips the data descriptor after an entry, by its length when known (else as it reads).
bool skip_descriptor(Reader &r, size_t length) {
    return length != 0 ? r.skip(length) : skip_descriptor(r);
}

// What an entry's bytes must be: as its local header says, or for an entry whose sizes follow
// its data, as its directory record says (when the directory describes it).
struct EntrySizes {
    uint32_t crc;
    uint64_t stored_size, size;
    const ZipRecord *record; // where the sizes come from, or none for the header
};

// The sizes of the entry whose local header lh starts at offset at.
EntrySizes entry_sizes(const Reader &r, const LocalHeader &lh, uint64_t at) {
    const ZipRecord *rec = lh.descriptor ? r.record_at(at) : nullptr;
    if (rec != nullptr) {
        return {rec->crc, rec->stored_size, rec->size, rec};
    }
    return {lh.crc, lh.stored_size, lh.size, nullptr};
}

// The uncompressed sizes the local headers declare (the directory's for entries whose sizes
// follow their data), summed without reading any entry's data; stops quietly at the first
// header it cannot walk past (the real read reports it).
uint64_t declared_total(Reader &r) {
    uint64_t total = 0;
    for (;;) {
        const uint64_t at = r.pos;
        LocalHeader lh;
        if (read_local_header(r, &lh) != 1) {
            return total;
        }
        const EntrySizes s = entry_sizes(r, lh, at);
        if (!r.skip(uint64_t{lh.name_len} + lh.extra_len) || !r.skip(s.stored_size) ||
            (lh.descriptor &&
             !skip_descriptor(r, s.record != nullptr ? descriptor_length(r, *s.record) : 0))) {
            return total;
        }
        total += s.size;
    }
}

// Whether the local header lh and the entry's name agree with rec, the directory record of
// their offset (none: nothing to agree with), on what is known before the entry's bytes are
// read: the name and the method.
bool named_as_directory(const ZipRecord *rec, const LocalHeader &lh, const char *name) {
    return rec == nullptr ||
           (rec->name.size() == lh.name_len &&
            std::memcmp(rec->name.data(), name, lh.name_len) == 0 && rec->method == lh.method);
}

// After the entry's bytes were read and checked: whether its header repeats rec's CRC-32 and
// sizes, or for an entry whose sizes follow its data (read by rec), its data descriptor does
// (whose length then goes to *descriptor).
bool sized_as_directory(Reader &r, const ZipRecord *rec, const LocalHeader &lh, const EntrySizes &s,
                        size_t *descriptor) {
    if (rec == nullptr) {
        return true;
    }
    if (s.record != nullptr) {
        *descriptor = descriptor_length(r, *rec);
        return *descriptor != 0;
    }
    return lh.crc == rec->crc && lh.stored_size == rec->stored_size && lh.size == rec->size;
}

// Only the entry's agreement with the directory failed (see ZIP_CRC_MISMATCH).
constexpr int ZIP_DIRECTORY_MISMATCH = -101;

// Walks the local headers; returns at the central directory or on any error. An entry whose
// sizes follow its data is read by its directory record, and the data descriptor after it
// must repeat that record.
int read_entries(Reader &r, ZipEntry &entry, ZipCallback callback, void *user_data) {
    for (;;) {
        const uint64_t at = r.pos;
        LocalHeader lh;
        int rc = read_local_header(r, &lh);
        if (rc == 0) {
            return has_end_record(r) ? 0
                                     : failure(r, ZIP_ERR_FILE, "the archive has no end record");
        }
        if (rc != 1) {
            return rc;
        }
        if (lh.method != 0 && lh.method != 8) {
            return failure(r, ZIP_ERR_FILE, "unknown compression in an entry");
        }
        entry.hour = static_cast<int>(lh.time >> 11);
        entry.minute = static_cast<int>((lh.time >> 5) & 0x3F);
        entry.second = static_cast<int>((lh.time & 0x1F) * 2);
        entry.year = static_cast<int>((lh.date >> 9) + 1980);
        entry.month = static_cast<int>((lh.date >> 5) & 0x0F);
        entry.day = static_cast<int>(lh.date & 0x1F);
        entry.compress = lh.method == 8 ? 1 : 0;
        const EntrySizes s = entry_sizes(r, lh, at);
        entry.size = s.size;
        // Sizes deferred to a data descriptor that the directory does not give leave no way to
        // find the data's end.
        if (lh.descriptor && s.record == nullptr && lh.stored_size == 0) {
            return failure(r, ZIP_ERR_FILE, "an entry's size is not in its header");
        }
        if (lh.name_len > r.left()) {
            return failure(r, ZIP_ERR_FILE, "the archive is truncated");
        }
        entry.name = static_cast<char *>(malloc(lh.name_len + 1));
        if (entry.name == nullptr) {
            return ZIP_ERR_MEMORY;
        }
        if (!r.read(entry.name, lh.name_len)) {
            return failure(r, ZIP_ERR_FILE, "the archive is truncated");
        }
        entry.name[lh.name_len] = '\0';
        if (!r.skip(lh.extra_len)) {
            return failure(r, ZIP_ERR_FILE, quoted(entry.name) + " is truncated");
        }
        const ZipRecord *rec = r.record_at(at);
        size_t descriptor = 0;
        if (!named_as_directory(rec, lh, entry.name)) {
            rc = r.skip(s.stored_size)
                     ? ZIP_DIRECTORY_MISMATCH
                     : failure(r, ZIP_ERR_FILE, quoted(entry.name) + " is truncated");
        } else {
            rc = read_data(r, &entry, lh.method == 8, s.crc, s.stored_size);
            if (rc == 0 && !sized_as_directory(r, rec, lh, s, &descriptor)) {
                rc = ZIP_DIRECTORY_MISMATCH;
            }
        }
        if (rc == ZIP_CRC_MISMATCH || rc == ZIP_DIRECTORY_MISMATCH) {
            const std::string why =
                quoted(entry.name) + (rc == ZIP_CRC_MISMATCH
                                          ? " fails its CRC check"
                                          : " does not match the central directory");
            if (!r.recover) {
                return failure(r, ZIP_ERR_FILE, why);
            }
            if (r.result != nullptr) {
                r.result->lost.push_back(entry.name);
            }
            failure(r, 0, why);
        } else if (rc != 0) {
            return rc;
        } else {
            rc = callback(&entry, user_data);
            if (rc == ZIP_KEEP_DATA) {
                entry.data = nullptr;
            } else if (rc == ZIP_STOP) {
                return 0;
            } else if (rc != 0) {
                return rc;
            }
        }
        zip_entry_clear(&entry);
        if (lh.descriptor && !skip_descriptor(r, descriptor)) {
            return failure(r, ZIP_ERR_FILE, "the archive is truncated");
        }
    }
}

} // namespace

namespace {

// Opens path, writes the entries with write, ends the archive; the first failure wins.
template <typename Write> int with_new_archive(const char *path, Write write) {
    ZipWriter *w = nullptr;
    if (int rc = zip_writer_open(path, &w)) {
        return rc;
    }
    int rc;
    try {
        rc = write(*w);
    } catch (const std::bad_alloc &) {
        rc = ZIP_ERR_MEMORY;
    }
    return zip_writer_close(w, rc);
}

} // namespace

int zip_write(const char *path, ZipCallback callback, void *user_data) {
    if (path == nullptr || callback == nullptr) {
        return ZIP_ERR_ARGUMENT;
    }
    return with_new_archive(path,
                            [&](Writer &w) { return write_archive(w, path, callback, user_data); });
}

int zip_write_entries(const char *path, ZipEntry *entries, size_t count) {
    if (path == nullptr || (entries == nullptr && count > 0)) {
        return ZIP_ERR_ARGUMENT;
    }
    for (size_t i = 0; i < count; i++) {
        entries[i].archive_path = path;
        entries[i].archive_name = base_name(path);
    }
    return with_new_archive(path, [&](Writer &w) { return write_all(w, entries, count); });
}

int zip_writer_open(const char *path, ZipWriter **writer) {
    if (path == nullptr || writer == nullptr) {
        return ZIP_ERR_ARGUMENT;
    }
    *writer = nullptr;
    static std::atomic<uint64_t> serials{0};
    auto *w = new (std::nothrow) ZipWriter;
    if (w == nullptr) {
        return ZIP_ERR_MEMORY;
    }
    w->serial = ++serials;
    w->fd = open(path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (w->fd < 0) {
        const int error_number = errno;
        delete w;
        errno = error_number;
        return ZIP_ERR_FILE;
    }
    // Streams write in place only where the bytes already written can be read back.
    struct stat st;
    struct stat again;
    if (fstat(w->fd, &st) == 0 && S_ISREG(st.st_mode)) {
        const int fd = open(path, O_RDONLY | O_CLOEXEC);
        if (fd >= 0 && fstat(fd, &again) == 0 && again.st_dev == st.st_dev &&
            again.st_ino == st.st_ino) {
            w->read_fd = fd;
        } else if (fd >= 0) {
            close(fd);
        }
    }
    *writer = w;
    return 0;
}

ZipStream *zip_writer_stream(ZipWriter *writer, const char *name) {
    if (writer == nullptr || name == nullptr || writer->pending != nullptr ||
        writer->failure != 0) {
        return nullptr;
    }
    auto *stream = new (std::nothrow) ZipStream;
    if (stream == nullptr) {
        return nullptr;
    }
    try {
        writer->bound.push_back(stream);
    } catch (const std::bad_alloc &) {
        delete stream;
        return nullptr;
    }
    stream->writer = writer;
    stream->writer_serial = writer->serial;
    stream->name_length = strlen(name);
    writer->pending = stream;
    return stream;
}

int zip_writer_add(ZipWriter *writer, ZipEntry *entries, size_t count) {
    if (writer == nullptr) {
        return ZIP_ERR_ARGUMENT;
    }
    if (writer->failure != 0 || count == 0) {
        return writer->failure;
    }
    int rc = 0;
    if (entries == nullptr) {
        rc = ZIP_ERR_ARGUMENT;
    } else if (ZipStream *pending = writer->pending) {
        // Its bytes may already lie where its entry starts: nothing may come before it.
        if (entries[0].stream != pending || entries[0].name == nullptr ||
            strlen(entries[0].name) != pending->name_length) {
            rc = ZIP_ERR_ARGUMENT;
        }
    }
    for (size_t i = 0; i < count && rc == 0; i++) {
        if (entries[i].name == nullptr) {
            rc = ZIP_ERR_ARGUMENT;
            break;
        }
        try {
            writer->queue.push_back({entries[i], entries[i].name});
        } catch (const std::bad_alloc &) {
            rc = ZIP_ERR_MEMORY;
        }
    }
    if (rc == 0 && entries[0].stream == writer->pending) {
        writer->pending = nullptr;
    }
    writer->failure = rc;
    return rc;
}

int zip_writer_close(ZipWriter *writer, int rc) {
    if (writer == nullptr) {
        return rc != 0 ? rc : ZIP_ERR_ARGUMENT;
    }
    ZipWriter &w = *writer;
    w.closing = true;
    // Streams still writing into the file end first; their failures are the writer's.
    for (ZipStream *stream : w.bound) {
        stream->finish();
        if (stream->sink_failure != 0 && w.failure == 0) {
            w.failure = stream->sink_failure;
            w.error_number = stream->sink_errno;
        }
        stream->writer = nullptr;
    }
    w.bound.clear();
    int result = w.failure != 0 ? w.failure : rc;
    if (result == 0 && w.pending != nullptr) {
        result = ZIP_ERR_ARGUMENT; // a stream's entry never added
    }
    if (result == 0) {
        result = settle(w);
    }
    if (result == 0) {
        try {
            result = finish_archive(w);
        } catch (const std::bad_alloc &) {
            result = ZIP_ERR_MEMORY;
        }
    }
    if (w.read_fd >= 0) {
        close(w.read_fd);
    }
    if (close(w.fd) != 0 && result == 0) {
        w.error_number = errno;
        result = ZIP_ERR_FILE;
    }
    const int error_number = w.error_number;
    delete writer;
    if (result == ZIP_ERR_FILE && error_number != 0) {
        errno = error_number;
    }
    return result;
}

int zip_read(const char *path, ZipCallback callback, void *user_data) {
    return zip_read_checked(path, callback, user_data, ZipReadOptions(), nullptr);
}

int zip_read_checked(const char *path, ZipCallback callback, void *user_data,
                     const ZipReadOptions &options, ZipReadResult *result) {
    if (result != nullptr) {
        *result = ZipReadResult();
    }
    if (path == nullptr || callback == nullptr) {
        return ZIP_ERR_ARGUMENT;
    }
    Reader r;
    r.result = result;
    r.recover = options.recover;
    r.bounded = options.max_total > 0;
    if (!open_reader(r, path)) {
        return ZIP_ERR_FILE;
    }
    int rc = 0;
    try {
        if (!read_directory(r)) {
            rc = ZIP_ERR_FILE;
        } else if (check_directory(r) != 0) {
            // Recovery goes on by the local headers alone: a directory that lies about the
            // file is no guide.
            r.directory.clear();
            rc = options.recover ? 0 : ZIP_ERR_FILE;
        }
    } catch (const std::bad_alloc &) {
        rc = ZIP_ERR_MEMORY;
    }
    if (rc == 0 && options.max_total > 0) {
        uint64_t total = declared_total(r);
        if (result != nullptr) {
            result->total = total;
        }
        if (total > options.max_total) {
            rc = ZIP_ERR_TOO_LARGE;
        } else if (fseeko(r.file, 0, SEEK_SET) != 0) {
            rc = ZIP_ERR_FILE;
        }
        r.pos = 0;
    }
    ZipEntry entry{};
    entry.archive_path = path;
    entry.archive_name = base_name(path);
    if (rc == 0) {
        try {
            rc = read_entries(r, entry, callback, user_data);
        } catch (const std::bad_alloc &) {
            rc = ZIP_ERR_MEMORY;
        }
        // Recovery hands over what it could and reports the damage in the reason.
        if (rc == ZIP_ERR_FILE && options.recover) {
            rc = 0;
        }
    }
    zip_entry_clear(&entry);
    fclose(r.file);
    return rc;
}

int zip_declared_total(const char *path, uint64_t *total) {
    if (path == nullptr || total == nullptr) {
        return ZIP_ERR_ARGUMENT;
    }
    Reader r;
    if (!open_reader(r, path)) {
        return ZIP_ERR_FILE;
    }
    int rc = 0;
    try {
        // A directory that lies about the file gives no sizes.
        if (!read_directory(r) || check_directory(r) != 0) {
            r.directory.clear();
        }
        *total = declared_total(r);
    } catch (const std::bad_alloc &) {
        rc = ZIP_ERR_MEMORY;
    }
    fclose(r.file);
    return rc;
}

void zip_entry_clear(ZipEntry *entry) {
    if (entry == nullptr) {
        return;
    }
    free(entry->data);
    free(entry->name);
    entry->data = nullptr;
    entry->name = nullptr;
}

int zip_directory(const char *path, std::vector<ZipRecord> *records) {
    if (path == nullptr || records == nullptr) {
        return ZIP_ERR_ARGUMENT;
    }
    records->clear();
    Reader r;
    if (!open_reader(r, path)) {
        return ZIP_ERR_FILE;
    }
    int rc = 0;
    try {
        EndRecord end;
        // Only an uncompressed size kept elsewhere leaves the total unknown: offsets and stored
        // sizes are the caller's to judge.
        if (!read_records(r, &end, records) || end.count == ENTRIES_MAX ||
            end.offset == OFFSET_MAX ||
            std::any_of(records->begin(), records->end(),
                        [](const ZipRecord &rec) { return rec.size == OFFSET_MAX; })) {
            records->clear();
            rc = ZIP_ERR_FILE;
        }
    } catch (const std::bad_alloc &) {
        records->clear();
        rc = ZIP_ERR_MEMORY;
    }
    fclose(r.file);
    return rc;
}

namespace {

// Stored bytes read at a time for inflating.
constexpr size_t ENTRY_INPUT_BLOCK = 256 << 10;

} // namespace

struct ZipEntryReader {
    Reader in; // the archive, at the entry's next stored byte
    z_stream z{};
    bool inflating = false; // z is set up
    bool done = false;
    int failed = 0; // the first error, given again
    unsigned char *input = nullptr;
    uint64_t left = 0;   // stored bytes not yet read
    uint64_t size = 0;   // the record's
    uint64_t handed = 0; // bytes given out
    uint32_t crc = 0;    // the record's
    uint32_t running = 0;

    ZipEntryReader() = default;
    ZipEntryReader(const ZipEntryReader &) = delete;
    ZipEntryReader &operator=(const ZipEntryReader &) = delete;
    ~ZipEntryReader() {
        if (inflating) {
            inflateEnd(&z);
        }
        free(input);
        if (in.file != nullptr) {
            fclose(in.file);
        }
    }

    int fail(int rc) { return failed = rc; }

    // Finds the entry's bytes after its local header and gets ready to read them.
    int open(const char *path, const ZipRecord &record) {
        if (!open_reader(in, path)) {
            return ZIP_ERR_FILE;
        }
        LocalHeader lh;
        if (!in.skip(record.offset) || read_local_header(in, &lh) != 1 ||
            !in.skip(uint64_t{lh.name_len} + lh.extra_len) || record.stored_size > in.left()) {
            return ZIP_ERR_FILE;
        }
        left = record.stored_size;
        size = record.size;
        crc = record.crc;
        if (record.method == 8) {
            input = static_cast<unsigned char *>(malloc(ENTRY_INPUT_BLOCK));
            if (input == nullptr) {
                return ZIP_ERR_MEMORY;
            }
            const int rc = inflateInit2(&z, -15);
            if (rc != Z_OK) {
                return rc == Z_MEM_ERROR ? ZIP_ERR_MEMORY : ZIP_ERR_ZLIB;
            }
            inflating = true;
        }
        return 0;
    }

    // Up to room bytes into buf, their count into *got: 0 only at the end (see zip_entry_read).
    int read(char *buf, size_t room, size_t *got) {
        while (!done) {
            size_t n = 0;
            if (!inflating) {
                n = static_cast<size_t>(std::min<uint64_t>(left, room));
                if (!in.read(buf, n)) {
                    return fail(ZIP_ERR_FILE);
                }
                left -= n;
                done = left == 0;
            } else {
                if (z.avail_in == 0 && left > 0) {
                    const size_t k =
                        static_cast<size_t>(std::min<uint64_t>(left, ENTRY_INPUT_BLOCK));
                    if (!in.read(input, k)) {
                        return fail(ZIP_ERR_FILE);
                    }
                    left -= k;
                    z.next_in = input;
                    z.avail_in = static_cast<uInt>(k);
                }
                const uInt out = static_cast<uInt>(std::min<size_t>(room, UINT_MAX));
                z.next_out = reinterpret_cast<Bytef *>(buf);
                z.avail_out = out;
                const int rc = inflate(&z, Z_NO_FLUSH);
                n = out - z.avail_out;
                if (rc == Z_STREAM_END) {
                    done = true;
                } else if (rc == Z_MEM_ERROR) {
                    return fail(ZIP_ERR_MEMORY);
                } else if (rc != Z_OK || (n == 0 && z.avail_in == 0 && left == 0)) {
                    return fail(ZIP_ERR_ZLIB);
                }
            }
            handed += n;
            running = libdeflate_crc32(running, buf, n);
            if (handed > size || (done && (handed != size || running != crc))) {
                return fail(ZIP_ERR_CHECK);
            }
            if (n > 0) {
                *got = n;
                return 0;
            }
        }
        return 0;
    }
};

int zip_entry_open(const char *path, const ZipRecord &record, ZipEntryReader **reader) {
    if (path == nullptr || reader == nullptr) {
        return ZIP_ERR_ARGUMENT;
    }
    *reader = nullptr;
    if ((record.flags & 1) != 0 || (record.method != 0 && record.method != 8) ||
        (record.method == 0 && record.stored_size != record.size)) {
        return ZIP_ERR_FILE;
    }
    auto *opened = new (std::nothrow) ZipEntryReader;
    if (opened == nullptr) {
        return ZIP_ERR_MEMORY;
    }
    const int rc = opened->open(path, record);
    if (rc != 0) {
        delete opened;
        return rc;
    }
    *reader = opened;
    return 0;
}

int zip_entry_read(ZipEntryReader *reader, char *buf, size_t room, size_t *got) {
    if (got != nullptr) {
        *got = 0;
    }
    if (reader == nullptr || buf == nullptr || room == 0 || got == nullptr) {
        return ZIP_ERR_ARGUMENT;
    }
    return reader->failed != 0 ? reader->failed : reader->read(buf, room, got);
}

void zip_entry_close(ZipEntryReader *reader) {
    delete reader;
}

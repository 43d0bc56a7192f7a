/*
 * Tests the zip writers and readers against each other and against Python's zipfile and the unzip
 * and zip commands. Test data starts as Item values, becomes entries through supply or
 * entries_for, is written to a scratch directory that belongs to the running test, and is read
 * back into a Sink or listed by Python. The callback, batch and incremental writers are held to
 * identical bytes for identical entries. Damage tests patch little-endian fields at known offsets
 * in a good archive and check the result code and which entries still arrive. Entries point into
 * their items, so the items must outlive every call that uses them.
 */
#include "kit/zip.h"

#include "scratch.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <random>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <vector>
#include <zlib.h>

namespace {

// One entry to write, owning its bytes. Fields left out mean an entry that is stored and an
// all-zero date, which reads back as 1980-1-1 at midnight.
struct Item {
    std::string name;
    std::string data;
    // Nonzero asks for deflate. It is a request: the writer still stores entries of up to 64 bytes
    // and those that do not shrink.
    int compress = 0;
    int date[6] = {0, 0, 0, 0, 0, 0}; // year, month, day, hour, minute, second
};

// The position of supply in a list of items. It holds a pointer to the vector, which must stay
// alive until zip_write returns.
struct Source {
    const std::vector<Item> *items;
    size_t next = 0;
};

// Fills the entry from the next item and moves on by one, answering ZIP_STOP once next equals the
// item count, so an empty list stops at the first call. The entry gets pointers into the item, not
// copies; the const_casts are needed because the entry's pointers are to non-const char.
int supply(ZipEntry *e, void *user_data) {
    auto *src = static_cast<Source *>(user_data);
    if (src->next == src->items->size()) {
        return ZIP_STOP;
    }
    const Item &it = (*src->items)[src->next++];
    e->name = const_cast<char *>(it.name.c_str());
    e->data = const_cast<char *>(it.data.data());
    e->size = it.data.size();
    e->compress = it.compress;
    e->year = it.date[0];
    e->month = it.date[1];
    e->day = it.date[2];
    e->hour = it.date[3];
    e->minute = it.date[4];
    e->second = it.date[5];
    return 0;
}

// Returns zip_write's result unchanged instead of asserting on it, so that tests of failing paths
// can use it too.
int write_items(const std::string &path, const std::vector<Item> &items) {
    Source src{&items};
    return zip_write(path.c_str(), supply, &src);
}

// An entry as the reader handed it over.
struct Seen {
    std::string name;
    std::string data;
    // Keeps a null data pointer apart from an empty buffer, as data is an empty string in both
    // cases.
    bool data_null = false;
    int compress = 0;
    int date[6] = {};
    std::string archive_name;
};

// Gathers what collect receives. A test sets answer before the read to choose how the reader's run
// goes on.
struct Sink {
    std::vector<Seen> seen;
    int answer = 0; // what the callback returns
};

// Copies the entry so that checks can run after the read has returned. The entry is recorded
// before the answer is given, so a run that is stopped or aborted still counts the entry it ended
// at: the answers ZIP_STOP and 77 both leave one seen entry.
int collect(ZipEntry *e, void *user_data) {
    auto *sink = static_cast<Sink *>(user_data);
    Seen s;
    s.name = e->name;
    s.data_null = e->data == nullptr;
    // Assigning from a null pointer is not allowed, so data then stays empty and data_null tells
    // the difference.
    if (e->data != nullptr) {
        s.data.assign(e->data, e->size);
    }
    s.compress = e->compress;
    // Puts the entry's six separate fields into the order of Item::date, so that written and read
    // dates compare element by element.
    int date[6] = {e->year, e->month, e->day, e->hour, e->minute, e->second};
    memcpy(s.date, date, sizeof date);
    s.archive_name = e->archive_name;
    sink->seen.push_back(s);
    return sink->answer;
}

// The low `bytes` bytes of v, lowest first, as zip headers store numbers: le(20, 2) gives 0x14
// 0x00. bytes may be at most 4, since shifting a 32-bit value by 32 or more is undefined.
std::string le(uint32_t v, int bytes) {
    std::string out;
    for (int i = 0; i < bytes; i++) {
        out.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
    }
    return out;
}

// Reads four bytes, lowest first, by starting at the highest and shifting it up. at + 3 must lie
// inside b. The cast to unsigned char keeps a byte such as 0xF0 from being sign-extended over the
// bits already gathered. For a two-byte field the caller masks the result with 0xFFFF.
uint32_t get32(const std::string &b, size_t at) {
    uint32_t v = 0;
    for (size_t i = 4; i-- > 0;) {
        v = (v << 8) | static_cast<unsigned char>(b[at + i]);
    }
    return v;
}

// Overwrites exactly as many bytes as it writes, so the length of b and every offset taken earlier
// stay valid.
void set_le(std::string &b, size_t at, uint32_t v, int bytes) {
    b.replace(at, static_cast<size_t>(bytes), le(v, bytes));
}

// Exactly n bytes of similar short lines that deflate well. The last line is cut where n falls:
// the first lines have 21 bytes, so n = 64 gives three lines and one byte of a fourth. The text
// depends on n alone, so a test can build it again as the expected value.
std::string repetitive(size_t n) {
    std::string s;
    for (size_t i = 0; s.size() < n; i++) {
        s += "r" + std::to_string(i % 97) + "c1\t=sum(r1c1:r3c1)\n";
    }
    s.resize(n);
    return s;
}

// Bytes that deflate cannot shrink, used for entries that must end up stored or must fill a file
// quickly. The same n and seed give the same bytes, so the expected value can be made by a second
// call.
std::string random_bytes(size_t n, unsigned seed) {
    std::mt19937 gen(seed);
    std::string s(n, '\0');
    for (char &c : s) {
        c = static_cast<char>(gen() & 0xFF);
    }
    return s;
}

// Two digits per byte, in the form of Python's bytes.hex(). It also makes a failed comparison of
// binary data readable. Without the unsigned cast a byte from 0x80 up could become a negative
// index into digits.
std::string hex(const std::string &s) {
    static const char digits[] = "0123456789abcdef";
    std::string out;
    for (char ch : s) {
        const unsigned char c = static_cast<unsigned char>(ch);
        out += digits[c >> 4];
        out += digits[c & 15];
    }
    return out;
}

// One line per entry as Python's zipfile sees it, after its own CRC test:
// name, size, method, date fields, contents in hex.
const char *const PY_LIST =
    "import sys, zipfile\n"
    "z = zipfile.ZipFile(sys.argv[1])\n"
    "assert z.testzip() is None\n"
    "for i in z.infolist():\n"
    "    d = '-'.join(str(x) for x in i.date_time)\n"
    "    print(i.filename, i.file_size, i.compress_type, d, z.read(i).hex(), sep='\\t')\n";

// Runs PY_LIST on the archive and splits its output into lines. Contents arrive as hex, so they
// cannot bring in tabs or line breaks, but an entry name with a line break would split its line. A
// failed run is reported without ending the test, which is why callers assert the number of lines
// before indexing.
std::vector<std::string> python_listing(const std::string &path) {
    std::string out;
    EXPECT_EQ(
        scratch::run("python3 -c " + scratch::quote(PY_LIST) + " " + scratch::quote(path), &out),
        0);
    std::vector<std::string> lines;
    std::istringstream in(out);
    for (std::string line; std::getline(in, line);) {
        lines.push_back(line);
    }
    return lines;
}

// GoogleTest builds a new fixture object for every test, so each test gets its own dir from
// make_dir and file names may repeat between tests.
class ZipTest : public ::testing::Test {
protected:
    std::string dir = scratch::make_dir();
    std::string path(const std::string &name) const { return dir + "/" + name; }
};

// Builds the expected archive by hand, field by field, and compares all of it, so any change in
// field order, width or default shows here. One stored entry is enough for a local header, one
// directory record and the end record.
TEST_F(ZipTest, WritesExactLayout) {
    std::vector<Item> items = {{"a.txt", "hello", 0, {2021, 3, 4, 5, 6, 8}}};
    ASSERT_EQ(write_items(path("one.zip"), items), 0);

    const uint32_t crc = 0x3610A686; // CRC-32 of "hello"
    // The packed time keeps hours from bit 11, minutes from bit 5 and seconds halved, so 05:06:08
    // ends in 4. The date counts years from 1980, so 2021 becomes 41, with the month from bit 5
    // and the day below it.
    const uint32_t time = 5 * 2048 + 6 * 32 + 4, date = 41 * 512 + 3 * 32 + 4;
    // The run of fields that the local header and the directory record share: version, flags,
    // method, time, date, CRC, stored size, size and name length. Both sizes are 5 because the
    // entry is stored.
    std::string common = le(20, 2) + le(0, 2) + le(0, 2) + le(time, 2) + le(date, 2) + le(crc, 4) +
                         le(5, 4) + le(5, 4) + le(5, 2);
    std::string local = "PK\x03\x04" + common + le(0, 2) + "a.txt" + "hello";
    // The zero byte is appended as a char, since a zero inside a string literal would end the text
    // there. The last four-byte zero is the offset of the local header, which is 0 for the first
    // entry.
    std::string central = std::string("PK\x01\x02") + '\x17' + '\0' + common + le(0, 2) + le(0, 2) +
                          le(0, 2) + le(0, 2) + le(0, 4) + le(0, 4) + "a.txt";
    // The end record gives the entry count twice, then the size of the directory, then its offset,
    // which equals the length of everything before it, here the one local entry. The final two
    // bytes are the length of an empty comment.
    std::string end = "PK\x05\x06" + le(0, 2) + le(0, 2) + le(1, 2) + le(1, 2) +
                      le(static_cast<uint32_t>(central.size()), 4) +
                      le(static_cast<uint32_t>(local.size()), 4) + le(0, 2);
    EXPECT_EQ(hex(scratch::read_all(path("one.zip"))), hex(local + central + end));
}

// Lets two independent readers judge the archive, so that an error shared by this writer and this
// reader cannot hide. The entries sit around the rule that chooses between storing and deflating:
// 64 bytes stay stored, 65 equal bytes are deflated, and noise is stored although deflate was
// asked for.
TEST_F(ZipTest, WrittenArchivePassesUnzipAndPython) {
    std::vector<Item> items = {
        {"book/sheet/Sheet 1", repetitive(5000), 1, {2023, 12, 31, 23, 59, 58}},
        {"book/sheet/empty", "", 1, {2000, 2, 29, 12, 0, 0}},
        {"small", repetitive(64), 1, {}},
        {"just over", std::string(65, 'a'), 1, {}},
        {"noise", random_bytes(4000, 7), 1, {2107, 1, 1, 0, 0, 0}},
        {"plain", repetitive(1000), 0, {1980, 1, 1, 0, 0, 2}},
    };
    const std::string zip = path("book.zip");
    ASSERT_EQ(write_items(zip, items), 0);
    EXPECT_EQ(scratch::run("unzip -tq " + scratch::quote(zip) + " >/dev/null"), 0);

    // Stored unless deflate was asked for, the entry exceeds 64 bytes and shrinks.
    const int method[] = {8, 0, 0, 8, 0, 0};
    // Python prints date fields without leading zeros. The two entries with all-zero dates show as
    // 1980-1-1, and 2107 is the last year that the seven-bit year field can hold (1980 + 127).
    const char *date[] = {"2023-12-31-23-59-58", "2000-2-29-12-0-0", "1980-1-1-0-0-0",
                          "1980-1-1-0-0-0",      "2107-1-1-0-0-0",   "1980-1-1-0-0-2"};
    std::vector<std::string> lines = python_listing(zip);
    ASSERT_EQ(lines.size(), items.size());
    for (size_t i = 0; i < items.size(); i++) {
        std::string want = items[i].name + "\t" + std::to_string(items[i].data.size()) + "\t" +
                           std::to_string(method[i]) + "\t" + date[i] + "\t" + hex(items[i].data);
        EXPECT_EQ(lines[i], want) << items[i].name;
    }
}

// Covers dates the format cannot hold. Years outside 1980 to 2107 come back as 1980-1-1 at
// midnight with none of the given fields kept, while a valid date with an odd second loses one
// second, because seconds are stored halved: 59 becomes 29 and reads as 58.
TEST_F(ZipTest, RoundTripFixesDatesAndReportsEntries) {
    std::vector<Item> items = {
        {"zero date", repetitive(300), 1, {}},
        {"out of range", "x", 0, {2200, 13, 32, 24, 60, 60}},
        {"odd second", "", 0, {1999, 12, 31, 23, 59, 59}},
        {"before 1980", random_bytes(100, 3), 1, {1979, 0, 0, -1, -1, -1}},
    };
    ASSERT_EQ(write_items(path("dates.zip"), items), 0);
    Sink sink;
    ASSERT_EQ(zip_read(path("dates.zip").c_str(), collect, &sink), 0);
    ASSERT_EQ(sink.seen.size(), items.size());
    const int dates[][6] = {{1980, 1, 1, 0, 0, 0},
                            {1980, 1, 1, 0, 0, 0},
                            {1999, 12, 31, 23, 59, 58},
                            {1980, 1, 1, 0, 0, 0}};
    // What was written, not what was asked for: the last item requests deflate, but its 100 random
    // bytes do not shrink, so it reads back as stored.
    const int compress[] = {1, 0, 0, 0};
    for (size_t i = 0; i < items.size(); i++) {
        const Seen &s = sink.seen[i];
        EXPECT_EQ(s.name, items[i].name);
        EXPECT_EQ(s.data, items[i].data);
        EXPECT_EQ(s.compress, compress[i]) << s.name;
        EXPECT_EQ(std::vector<int>(s.date, s.date + 6), std::vector<int>(dates[i], dates[i] + 6))
            << s.name;
        EXPECT_EQ(s.archive_name, "dates.zip");
    }
    // The item was supplied with a valid pointer and size 0, yet an empty entry is handed to the
    // callback with null data. Callbacks must check the pointer before using it.
    EXPECT_TRUE(sink.seen[2].data_null);
}

// The batch writer packs on worker threads and deflates shared bytes once, yet writes
// exactly what the one-by-one writer writes for the same entries.
// The batch writer's records for items, pointing into them.
std::vector<ZipEntry> entries_for(const std::vector<Item> &items) {
    std::vector<ZipEntry> entries;
    for (const Item &it : items) {
        // The braces zero the fields that are not set below, among them stream, so a record stands
        // for plain data until a test gives it a stream.
        ZipEntry e{};
        e.name = const_cast<char *>(it.name.c_str());
        e.data = const_cast<char *>(it.data.data());
        e.size = it.data.size();
        e.compress = it.compress;
        e.year = it.date[0];
        e.month = it.date[1];
        e.day = it.date[2];
        e.hour = it.date[3];
        e.minute = it.date[4];
        e.second = it.date[5];
        entries.push_back(e);
    }
    return entries;
}

TEST_F(ZipTest, BatchWriterMatchesTheCallbackWriterAndSharesBytes) {
    std::vector<Item> items;
    for (int i = 0; i < 40; i++) {
        // The sizes run from 1000 to 39883 bytes, two of every three entries ask for deflate, and
        // the dates are valid with even seconds. This varied list gives worker threads entries of
        // unequal cost, whose order in the archive must still be that of the list.
        items.push_back({"e" + std::to_string(i),
                         repetitive(static_cast<size_t>(1000 + 997 * i)),
                         i % 3 != 2,
                         {2024, 1 + i % 12, 1 + i % 28, i % 24, i % 60, 2 * (i % 30)}});
    }
    items.push_back({"noise", random_bytes(5000, 11), 1, {}});
    items.push_back({"empty", "", 1, {}});
    std::vector<ZipEntry> entries = entries_for(items);
    // The same bytes again under another name, deflated once but stored twice.
    ZipEntry twin = entries[5];
    // The copied record keeps its data pointer, so both records name the same bytes in memory. The
    // callback writer gets its own copy of those bytes through items, and both archives must still
    // match.
    twin.name = const_cast<char *>("twin of e5");
    entries.push_back(twin);
    items.push_back({"twin of e5", items[5].data, items[5].compress, {}});
    // An array member cannot be set from another array inside the braces above, so the date is
    // copied afterwards. Without it the twin's date would differ between the two archives.
    std::copy(items[5].date, items[5].date + 6, items.back().date);

    ASSERT_EQ(write_items(path("one_by_one.zip"), items), 0);
    ASSERT_EQ(zip_write_entries(path("batch.zip").c_str(), entries.data(), entries.size()), 0);
    EXPECT_EQ(scratch::read_all(path("batch.zip")), scratch::read_all(path("one_by_one.zip")));
    std::vector<std::string> lines = python_listing(path("batch.zip"));
    ASSERT_EQ(lines.size(), items.size());
    // The hex contents are the last column, so they start after the last tab.
    EXPECT_EQ(lines.back().substr(lines.back().rfind('\t') + 1), hex(items[5].data));

    // A count of zero is valid even with a null array, whereas a null path or an entry without a
    // name is refused as an argument error.
    EXPECT_EQ(zip_write_entries(path("none.zip").c_str(), nullptr, 0), 0);
    EXPECT_EQ(zip_write_entries(nullptr, entries.data(), 1), ZIP_ERR_ARGUMENT);
    ZipEntry nameless{};
    EXPECT_EQ(zip_write_entries(path("bad.zip").c_str(), &nameless, 1), ZIP_ERR_ARGUMENT);
}

// Text of numbers and words in the manner of a sheet, different for every seed.
std::string sheet_like(size_t n, unsigned seed) {
    // The text is made of short words and random numbers, so it shrinks under deflate but not as
    // far as repetitive's. The compiler may choose the order of the gen() calls within one
    // expression, so the text is not fixed across compilers; the tests compare it with bytes built
    // in the same run.
    static const char *const words[] = {"alpha", "beta", "gamma", "delta", "kilo", "x"};
    std::mt19937 gen(seed);
    std::string s;
    while (s.size() < n) {
        s += std::to_string(gen() % 100000) + "." + std::to_string(gen() % 100) + "\t" +
             words[gen() % 6] + (gen() % 10 == 0 ? "\n" : "\t");
    }
    s.resize(n);
    return s;
}

// "name method sha256" per entry as Python's zipfile reads the archive: it inflates each
// entry as one stream and checks its CRC.
std::string python_digests(const std::string &zip) {
    // Hashes are printed instead of contents because these entries run to megabytes, which would
    // make hex output and failure messages unwieldy.
    const char *py =
        "import sys, zipfile, hashlib\n"
        "z = zipfile.ZipFile(sys.argv[1])\n"
        "for i in z.infolist():\n"
        "    print(i.filename, i.compress_type, hashlib.sha256(z.read(i)).hexdigest())\n";
    std::string out;
    EXPECT_EQ(scratch::run("python3 -c " + scratch::quote(py) + " " + scratch::quote(zip), &out),
              0);
    return out;
}

// What python_digests gives for items all stored deflated; their bytes go to files in dir.
std::string digests(const std::vector<Item> &items, const std::string &dir) {
    // The method is written as 8 for all items, so an entry that the writer chose to store makes
    // the comparison fail. The files are named by item index, so two calls with one dir would use
    // the same names; each test that needs this calls it once.
    std::string want;
    for (size_t i = 0; i < items.size(); i++) {
        std::string file = dir + "/item" + std::to_string(i);
        scratch::write_new(file, items[i].data);
        std::string digest;
        EXPECT_EQ(scratch::run("sha256sum " + scratch::quote(file), &digest), 0);
        // sha256sum prints the digest first and then the file name, so the first 64 characters are
        // the 256-bit hash in hex.
        want += items[i].name + " 8 " + digest.substr(0, 64) + "\n";
    }
    return want;
}

// Deflating in pieces must still give one valid deflate stream per entry, which unzip and Python
// check by inflating it as a whole. The callback writer has to cut the same data in the same way,
// as its archive must match byte for byte.
TEST_F(ZipTest, LargeEntriesDeflateInPiecesIntoOneStream) {
    const size_t mib = 1 << 20;
    // Around the piece size, several pieces, and a middle piece that does not compress.
    std::vector<Item> items = {
        {"one piece", sheet_like(mib, 1), 1, {}},
        {"just over", sheet_like(mib + 1, 2), 1, {}},
        {"several", sheet_like(5 * mib + 12345, 3), 1, {}},
        {"noisy middle", sheet_like(mib, 4) + random_bytes(mib, 5) + sheet_like(mib, 6), 1, {}},
    };
    for (unsigned seed = 10; seed < 18; seed++) { // pieces ending at every bit position
        items.push_back({"seed " + std::to_string(seed), sheet_like(2 * mib + seed, seed), 1, {}});
    }
    std::vector<ZipEntry> entries = entries_for(items);
    const std::string zip = path("large.zip");
    ASSERT_EQ(zip_write_entries(zip.c_str(), entries.data(), entries.size()), 0);
    EXPECT_EQ(scratch::run("unzip -tq " + scratch::quote(zip) + " >/dev/null"), 0);
    EXPECT_EQ(python_digests(zip), digests(items, dir));
    // The same bytes through the callback writer, one entry at a time.
    ASSERT_EQ(write_items(path("one_by_one.zip"), items), 0);
    EXPECT_EQ(scratch::read_all(path("one_by_one.zip")), scratch::read_all(zip));
}

// A malloc'd copy of bytes [start, start + n) of text, as a stream takes its pieces.
char *piece_of(const std::string &text, size_t start, size_t n) {
    // The copy is allocated with malloc and handed straight to zip_stream_add; no caller here
    // frees it afterwards. start + n must not go past the end of text.
    char *piece = static_cast<char *>(std::malloc(n));
    std::memcpy(piece, text.data() + start, n);
    return piece;
}

// Fills streams in the two possible ways, with ready pieces and with runs of any length, and
// checks that the archived bytes do not depend on which was used.
TEST_F(ZipTest, StreamedEntriesHoldTheirBytesAndSmallOnesMatchPlainEntries) {
    const std::string big = sheet_like(3 * ZIP_STREAM_PIECE + 777, 21);
    const std::string small = sheet_like(5000, 22);
    ZipStream *big_stream = zip_stream_new();
    ZipStream *small_stream = zip_stream_new();
    // Gives three full pieces and then one of 777 bytes. The order matters, because a short piece
    // ends the stream for further ones.
    for (size_t at = 0; at < big.size(); at += ZIP_STREAM_PIECE) {
        size_t n = std::min(ZIP_STREAM_PIECE, big.size() - at);
        ASSERT_EQ(zip_stream_add(big_stream, piece_of(big, at, n), n), 0);
    }
    ASSERT_EQ(zip_stream_add(small_stream, piece_of(small, 0, small.size()), small.size()), 0);
    // Bytes written in runs that fit no piece: the stream cuts its pieces itself and adds
    // the short last one when it is finished.
    ZipStream *written_stream = zip_stream_new();
    for (size_t at = 0; at < big.size(); at += 7777) {
        ASSERT_EQ(zip_stream_write(written_stream, big.data() + at,
                                   std::min<size_t>(7777, big.size() - at)),
                  0);
    }
    std::vector<Item> items = {{"big", big, 1, {}},
                               {"small", small, 1, {}},
                               {"again", big, 1, {}},
                               {"written", big, 1, {}}};
    std::vector<ZipEntry> entries = entries_for(items);
    entries[0].stream = big_stream;
    entries[1].stream = small_stream;
    entries[2].stream = big_stream; // the same stream twice: deflated once, stored twice
    entries[3].stream = written_stream;
    const std::string zip = path("streamed.zip");
    ASSERT_EQ(zip_write_entries(zip.c_str(), entries.data(), entries.size()), 0);
    // The streams are freed after the archive is written, because the records refer to them until
    // then. big_stream is freed once although two records name it.
    zip_stream_free(big_stream);
    zip_stream_free(small_stream);
    zip_stream_free(written_stream);
    EXPECT_EQ(scratch::run("unzip -tq " + scratch::quote(zip) + " >/dev/null"), 0);
    EXPECT_EQ(python_digests(zip), digests(items, dir));
    // A stream of one piece writes what the same bytes as plain data write.
    ZipStream *one = zip_stream_new();
    ASSERT_EQ(zip_stream_add(one, piece_of(small, 0, small.size()), small.size()), 0);
    // Needs a name of its own, since the records made from it point into this vector and are used
    // several statements later.
    const std::vector<Item> just_small = {items[1]};
    std::vector<ZipEntry> streamed = entries_for(just_small);
    streamed[0].stream = one;
    ASSERT_EQ(zip_write_entries(path("one.zip").c_str(), streamed.data(), 1), 0);
    zip_stream_free(one);
    std::vector<ZipEntry> plain = entries_for(just_small);
    ASSERT_EQ(zip_write_entries(path("plain.zip").c_str(), plain.data(), 1), 0);
    EXPECT_EQ(scratch::read_all(path("one.zip")), scratch::read_all(path("plain.zip")));
    // Only the last piece may be short, and the archive reports a refused piece.
    ZipStream *bad = zip_stream_new();
    // Far below ZIP_STREAM_PIECE, so this piece can only be the last one and the next piece is
    // refused. The refusal stays with the stream: the later write fails too, although its record
    // also has valid data and a name.
    ASSERT_EQ(zip_stream_add(bad, piece_of(small, 0, 100), 100), 0);
    EXPECT_EQ(zip_stream_add(bad, piece_of(small, 100, 100), 100), ZIP_ERR_ARGUMENT);
    std::vector<ZipEntry> refused = entries_for(just_small);
    refused[0].stream = bad;
    EXPECT_EQ(zip_write_entries(path("bad.zip").c_str(), refused.data(), 1), ZIP_ERR_ARGUMENT);
    zip_stream_free(bad);
}

// Hands bytes to stream in runs that fit no piece, as the sheet and ODS writers do.
void write_in_runs(ZipStream *stream, const std::string &bytes) {
    // The runs are 64 KiB long, the last one shorter. A failing ASSERT leaves this helper but not
    // the calling test, which then goes on with a stream that lacks bytes.
    for (size_t at = 0; at < bytes.size(); at += 65536) {
        ASSERT_EQ(
            zip_stream_write(stream, bytes.data() + at, std::min<size_t>(65536, bytes.size() - at)),
            0);
    }
}

// Writes items through a writer at zip, item 1 streamed while it is made and item 2 the same
// stream again; returns once the archive is closed. With watch, checks that the stream's
// deflated pieces reach the file before the stream's entry ends.
void write_through_writer(const std::string &zip, std::vector<Item> &items, bool watch) {
    // The order of calls is part of what is checked: open, add the entries before the stream,
    // start the stream, fill it, add it as the first of the next entries, close, and free the
    // stream last.
    ZipWriter *writer = nullptr;
    ASSERT_EQ(zip_writer_open(zip.c_str(), &writer), 0);
    std::vector<ZipEntry> records = entries_for(items);
    ASSERT_EQ(zip_writer_add(writer, &records[0], 1), 0);
    ZipStream *stream = zip_writer_stream(writer, items[1].name.c_str());
    ASSERT_NE(stream, nullptr);
    // A writer has one stream in progress at a time, and asking for a second gives null while
    // leaving the first usable.
    EXPECT_EQ(zip_writer_stream(writer, "a second at once"), nullptr);
    const std::string &big = items[1].data;
    // Holds back the last ZIP_STREAM_PIECE bytes so that the stream is plainly unfinished during
    // the wait below. big must be at least that long or the subtraction wraps. For 9 pieces and
    // 4321 bytes, part is 8 pieces and 4321 bytes, so eight full pieces can be written by then.
    const size_t part = big.size() - ZIP_STREAM_PIECE;
    write_in_runs(stream, big.substr(0, part));
    if (watch) {
        // Zeroed, so that the size check below fails properly if stat does not succeed even once.
        struct stat st {};
        // The pieces are not expected in the file at once, so the size is polled every 10 ms for
        // up to 2000 tries, about 20 seconds, and the loop ends as soon as enough has arrived.
        for (int tries = 0; tries < 2000; tries++) {
            if (stat(zip.c_str(), &st) == 0 && st.st_size > 200000) {
                break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        EXPECT_GT(st.st_size, 200000) << "nothing of the stream was written while it was made";
    }
    write_in_runs(stream, big.substr(part));
    // Both records name the one stream, so its bytes appear in the archive twice under two names.
    records[1].stream = stream;
    records[2].stream = stream;
    // The streamed entry comes first in this call. Another entry in its place would be refused, as
    // the stream's bytes may already be in the file.
    ASSERT_EQ(zip_writer_add(writer, &records[1], records.size() - 1), 0);
    EXPECT_EQ(zip_writer_close(writer, 0), 0);
    zip_stream_free(stream);
}

// The archive from the batch writer, with all pieces kept in memory, is the reference. The
// incremental writer must give the same bytes both to a regular file and to a pipe, where nothing
// can be filled in afterwards by seeking back.
TEST_F(ZipTest, WriterWritesAStreamedEntryWhileItIsMadeAsTheBatchWriterWould) {
    std::vector<Item> items = {{"head", sheet_like(3000, 31), 1, {2024, 5, 6, 7, 8, 10}},
                               {"big", sheet_like(9 * ZIP_STREAM_PIECE + 4321, 32), 1, {}},
                               {"big again", "", 1, {}},
                               {"tail", sheet_like(70000, 33), 1, {}}};
    // The second copy gets its data from the shared stream when written. The item needs the same
    // bytes so that digests can compute the expected hash for it.
    items[2].data = items[1].data;
    // Today's way: every deflated piece kept until the archive is written.
    ZipStream *kept = zip_stream_new();
    write_in_runs(kept, items[1].data);
    std::vector<ZipEntry> entries = entries_for(items);
    entries[1].stream = entries[2].stream = kept;
    ASSERT_EQ(zip_write_entries(path("kept.zip").c_str(), entries.data(), entries.size()), 0);
    zip_stream_free(kept);
    const std::string want = scratch::read_all(path("kept.zip"));

    // A regular file: the pieces go in place, the second copy is copied within the file.
    write_through_writer(path("sunk.zip"), items, true);
    EXPECT_EQ(scratch::read_all(path("sunk.zip")), want);
    EXPECT_EQ(python_digests(path("sunk.zip")), digests(items, dir));
    // A pipe: the stream keeps its pieces and the archive is written in order.
    const std::string fifo = path("fifo");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    std::string piped;
    // Opening a pipe for writing blocks until somebody opens it for reading, so the reader has to
    // run on its own thread and be started first. It finishes when the writer closes its end.
    std::thread reader([&] { piped = scratch::read_all(fifo); });
    // watch is off because a pipe has no growing file size to look at.
    write_through_writer(fifo, items, false);
    // piped is filled by the other thread and may be read only after the join.
    reader.join();
    EXPECT_EQ(piped, want);
}

// Runs a producer against a file that cannot take its bytes. In both cases the close must return
// ZIP_ERR_FILE and leave the errno of the failed write. Only for the regular file must the
// producer also be told early, before it has made all 24 pieces.
TEST_F(ZipTest, WriterReportsAFailedWriteWithItsErrnoAndStopsTheProducerEarly) {
    // Bytes that do not deflate, so that the archive outgrows the limit within a few pieces.
    const size_t pieces = 24;
    const std::string noise = random_bytes(pieces * ZIP_STREAM_PIECE, 41);
    const struct {
        const char *name;
        std::string path;
        int error_number;
        bool stops_early; // only where pieces are written as they come
    } cases[] = {
        {"a regular file past the size limit", path("limited.zip"), EFBIG, true},
        {"a device that is full", "/dev/full", ENOSPC, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // Lives for one round of the loop. Two pieces of room against 24 pieces of incompressible
        // bytes means that the limit is reached long before the producer is done.
        scratch::FileSizeLimit limit(2 * ZIP_STREAM_PIECE);
        ZipWriter *writer = nullptr;
        ASSERT_EQ(zip_writer_open(c.path.c_str(), &writer), 0);
        ZipStream *stream = zip_writer_stream(writer, "noise");
        size_t taken = 0;
        int rc = 0;
        // Works as a producer should: it stops at the first refused piece and counts the accepted
        // ones, so taken < pieces proves that it did not run to the end.
        while (taken < pieces && rc == 0) {
            rc = zip_stream_add(stream, piece_of(noise, taken * ZIP_STREAM_PIECE, ZIP_STREAM_PIECE),
                                ZIP_STREAM_PIECE);
            taken += rc == 0 ? 1 : 0;
        }
        if (c.stops_early) {
            EXPECT_EQ(rc, ZIP_ERR_FILE);
            EXPECT_LT(taken, pieces);
        }
        ZipEntry entry{};
        entry.name = const_cast<char *>("noise");
        entry.stream = stream;
        entry.compress = 1;
        // The producer's own result gives way to the failure of the file.
        const int added = rc == 0 ? zip_writer_add(writer, &entry, 1) : 0;
        // Cleared so that the value checked after the close cannot be left over from an earlier
        // call.
        errno = 0;
        // Passes the error from adding if there was one, else 100 if a piece was refused, else 0.
        // For the limited file the close therefore gets 100 and must still return ZIP_ERR_FILE,
        // since the file's failure is the cause and the producer's code merely a result of it.
        EXPECT_EQ(zip_writer_close(writer, added != 0 ? added : rc != 0 ? 100 : 0), ZIP_ERR_FILE);
        EXPECT_EQ(errno, c.error_number);
        zip_stream_free(stream);
    }
}

// While a stream is being written in place, the next entry added must be that stream. Another one
// is refused, and the error stays with the writer: a close with result 0 still returns it.
TEST_F(ZipTest, WriterRefusesEntriesThatWouldLandOnAStreamsBytes) {
    const std::string big = sheet_like(3 * ZIP_STREAM_PIECE, 51);
    ZipWriter *writer = nullptr;
    ASSERT_EQ(zip_writer_open(path("order.zip").c_str(), &writer), 0);
    ZipStream *stream = zip_writer_stream(writer, "big");
    write_in_runs(stream, big);
    std::vector<Item> items = {{"other", "bytes", 1, {}}};
    std::vector<ZipEntry> other = entries_for(items);
    EXPECT_EQ(zip_writer_add(writer, other.data(), 1), ZIP_ERR_ARGUMENT);
    EXPECT_EQ(zip_writer_close(writer, 0), ZIP_ERR_ARGUMENT);
    // Nor may a stream whose bytes went to one archive be added to another.
    EXPECT_EQ(zip_writer_open(path("other.zip").c_str(), &writer), 0);
    // Adding a stream that belongs to the closed archive is accepted at first, and the error comes
    // out at the close. Callers therefore have to check the result of zip_writer_close even when
    // every add returned 0.
    other[0].stream = stream;
    EXPECT_EQ(zip_writer_add(writer, other.data(), 1), 0);
    EXPECT_EQ(zip_writer_close(writer, 0), ZIP_ERR_ARGUMENT);
    zip_stream_free(stream);
}

// An archive with no entries is the end record alone, 22 bytes without a comment. It is valid for
// both readers and must not be taken for a damaged file.
TEST_F(ZipTest, ArchiveWithoutEntries) {
    ASSERT_EQ(write_items(path("empty.zip"), {}), 0);
    EXPECT_EQ(scratch::read_all(path("empty.zip")).size(), 22u);
    Sink sink;
    EXPECT_EQ(zip_read(path("empty.zip").c_str(), collect, &sink), 0);
    EXPECT_TRUE(sink.seen.empty());
    EXPECT_EQ(python_listing(path("empty.zip")).size(), 0u);
}

TEST_F(ZipTest, ReadsArchivesFromPythonAndZip) {
    // Python gives stored and deflated forms of the same body, as well as empty entries of both
    // kinds. The deflated empty entry still has a few stored bytes, so an empty result cannot be
    // recognised by its stored size.
    const char *make =
        "import sys, zipfile\n"
        "z = zipfile.ZipFile(sys.argv[1], 'w')\n"
        "body = ''.join('line %d of the sheet\\n' % i for i in range(400)).encode()\n"
        "z.writestr(zipfile.ZipInfo('s/stored', (2010, 6, 7, 8, 9, 10)), body)\n"
        "z.writestr(zipfile.ZipInfo('s/deflated', (2011, 1, 2, 3, 4, 6)), body,\n"
        "           compress_type=zipfile.ZIP_DEFLATED)\n"
        "z.writestr('s/empty stored', b'')\n"
        "z.writestr('s/empty deflated', b'', compress_type=zipfile.ZIP_DEFLATED)\n"
        "z.writestr('s/tail', b'end', compress_type=zipfile.ZIP_DEFLATED)\n"
        "z.close()\n";
    const std::string py = path("py.zip");
    ASSERT_EQ(scratch::run("python3 -c " + scratch::quote(make) + " " + scratch::quote(py)), 0);
    std::string body;
    // Must build the same text as body in the Python script above; a change to one needs the same
    // change in the other.
    for (int i = 0; i < 400; i++) {
        body += "line " + std::to_string(i) + " of the sheet\n";
    }
    Sink sink;
    ASSERT_EQ(zip_read(py.c_str(), collect, &sink), 0);
    ASSERT_EQ(sink.seen.size(), 5u);
    const char *names[] = {"s/stored", "s/deflated", "s/empty stored", "s/empty deflated",
                           "s/tail"};
    const std::string data[] = {body, body, "", "", "end"};
    for (size_t i = 0; i < 5; i++) {
        EXPECT_EQ(sink.seen[i].name, names[i]);
        EXPECT_EQ(sink.seen[i].data, data[i]) << names[i];
    }
    EXPECT_EQ(sink.seen[0].compress, 0);
    EXPECT_EQ(sink.seen[1].compress, 1);
    EXPECT_EQ(std::vector<int>(sink.seen[1].date, sink.seen[1].date + 6),
              (std::vector<int>{2011, 1, 2, 3, 4, 6}));

    // The zip command adds extra fields (timestamps, owners) that must be skipped.
    const std::string files = path("files");
    // zip runs from inside this directory, so the names in the archive are plain file names
    // without a path. The archive goes one level up, to the test's own directory.
    ASSERT_EQ(mkdir(files.c_str(), 0700), 0);
    scratch::write_new(files + "/big.txt", repetitive(20000));
    scratch::write_new(files + "/empty", "");
    scratch::write_new(files + "/noise", random_bytes(3000, 11));
    ASSERT_EQ(
        scratch::run("cd " + scratch::quote(files) + " && zip -q ../cmd.zip big.txt empty noise"),
        0);
    Sink cmd;
    ASSERT_EQ(zip_read(path("cmd.zip").c_str(), collect, &cmd), 0);
    ASSERT_EQ(cmd.seen.size(), 3u);
    EXPECT_EQ(cmd.seen[0].name, "big.txt");
    EXPECT_EQ(cmd.seen[0].data, repetitive(20000));
    EXPECT_EQ(cmd.seen[0].compress, 1);
    EXPECT_EQ(cmd.seen[1].data, "");
    EXPECT_EQ(cmd.seen[2].data, random_bytes(3000, 11));
}

// Where the central directory record of entry name starts in the archive bytes b.
size_t record_of(const std::string &b, const std::string &name) {
    // Walks from one record signature to the next, starting 4 bytes further each time. In a record
    // the name length is the two bytes at 28 and the name starts at 46. Comparing the name also
    // passes over a signature that occurs by chance in entry data.
    for (size_t at = b.find("PK\x01\x02"); at != std::string::npos;
         at = b.find("PK\x01\x02", at + 4)) {
        const size_t len = get32(b, at + 28) & 0xFFFF;
        if (b.compare(at + 46, len, name) == 0) {
            return at;
        }
    }
    // Marks the test as failed but lets it go on, with 0 standing in for the offset.
    ADD_FAILURE() << "no record of " << name;
    return 0;
}

// What a checked read handed over and why it stopped.
struct Outcome {
    int result;
    std::string reason;
    std::vector<std::string> seen;
    std::vector<std::string> lost;
};

// Runs a checked read and flattens it into an Outcome for comparison. In options the first value
// bounds the total size, with 0 for no bound, and the second turns recovery on; {} is the strict
// read without a bound.
Outcome read_checked(const std::string &file, const ZipReadOptions &options) {
    Sink sink;
    ZipReadResult result;
    Outcome out;
    out.result = zip_read_checked(file.c_str(), collect, &sink, options, &result);
    out.reason = result.reason;
    for (const Seen &e : sink.seen) {
        out.seen.push_back(e.name);
    }
    out.lost = result.lost;
    return out;
}

TEST_F(ZipTest, ReadsEntriesWhoseSizesFollowTheirDataByTheDirectory) {
    // Written to a pipe, zipfile leaves zeros in the local headers and puts each entry's
    // CRC and sizes in a data descriptor after its bytes, as LibreOffice does.
    const char *make =
        "import sys, zipfile\n"
        "z = zipfile.ZipFile(sys.stdout.buffer, 'w')\n"
        "body = ''.join('row %d\\t=sum(r1c1:r3c1)\\n' % i for i in range(300)).encode()\n"
        "z.writestr('stored', body)\n"
        "z.writestr('deflated', body, compress_type=zipfile.ZIP_DEFLATED)\n"
        "z.writestr('empty', b'', compress_type=zipfile.ZIP_DEFLATED)\n"
        "z.writestr('tail', b'end', compress_type=zipfile.ZIP_DEFLATED)\n"
        "z.close()\n";
    const std::string stream = path("stream.zip");
    // The detour through cat makes Python's output a pipe, which it cannot seek in. With a plain
    // redirection to the file it could go back and fill in the headers, and the case under test
    // would not arise.
    ASSERT_EQ(
        scratch::run("python3 -c " + scratch::quote(make) + " | cat > " + scratch::quote(stream)),
        0);
    const std::string b = scratch::read_all(stream);
    // A local header has 30 bytes; the reads at 6 and 18 need them to exist.
    ASSERT_GT(b.size(), 30u);
    // Flags are the two bytes at offset 6 and bit 3 (value 8) says that the sizes come later.
    // get32 reads the method field as well, which the mask removes.
    ASSERT_EQ(get32(b, 6) & 8, 8u); // sizes follow the data
    ASSERT_EQ(get32(b, 18), 0u);    // stored size not in the header
    std::string body;
    for (int i = 0; i < 300; i++) {
        body += "row " + std::to_string(i) + "\t=sum(r1c1:r3c1)\n";
    }
    const std::vector<std::string> names = {"stored", "deflated", "empty", "tail"};
    const std::vector<std::string> data = {body, body, "", "end"};

    // Every entry arrives whole, its bytes followed by a zero.
    std::vector<std::pair<std::string, std::string>> got;
    // Has no captures, so that it converts to the plain function pointer zip_read takes; the list
    // is reached through user_data. The terminating zero is checked at index size, outside the
    // entry's own bytes.
    auto keep = [](ZipEntry *e, void *user_data) {
        EXPECT_TRUE(e->data == nullptr || e->data[e->size] == '\0') << e->name;
        static_cast<std::vector<std::pair<std::string, std::string>> *>(user_data)->push_back(
            {e->name, std::string(e->data != nullptr ? e->data : "", e->size)});
        return 0;
    };
    ASSERT_EQ(zip_read(stream.c_str(), keep, &got), 0);
    ASSERT_EQ(got.size(), names.size());
    for (size_t i = 0; i < names.size(); i++) {
        EXPECT_EQ(got[i].first, names[i]);
        EXPECT_EQ(got[i].second, data[i]) << names[i];
    }

    // The directory's sizes count towards the bound, before anything is read.
    const uint64_t total = 2 * body.size() + 3;
    uint64_t declared = 0;
    ASSERT_EQ(zip_declared_total(stream.c_str(), &declared), 0);
    EXPECT_EQ(declared, total);
    Outcome over = read_checked(stream, {total - 1, false});
    EXPECT_EQ(over.result, ZIP_ERR_TOO_LARGE);
    EXPECT_TRUE(over.seen.empty());

    // Hostile and damaged variants: the strict read stops with its reason, recovery hands
    // over every entry that still checks out.
    const size_t first = record_of(b, "stored");
    const size_t second = record_of(b, "deflated");
    const size_t last = record_of(b, "tail");
    // Works on a copy of b, so each case has its own damage and none of the earlier ones.
    auto patched = [&](size_t at, uint32_t v, int width) {
        std::string p = b;
        set_le(p, at, v, width);
        return p;
    };
    // The first entry's descriptor follows its bytes (the header's name and no extra field).
    const size_t descriptor = 30 + 6 + get32(b, first + 20);
    ASSERT_EQ(b.compare(descriptor, 4, "PK\x07\x08"), 0);
    std::string renamed = b;
    // The name in a record starts at 46, so this changes the eighth letter: the directory says
    // "deflateX" where the local header still says "deflated".
    renamed[second + 46 + 7] = 'X';
    const uint32_t packed = get32(b, second + 20);
    struct Case {
        const char *what;
        std::string bytes;
        Outcome strict;
        // An empty reason here stands for the same reason as in strict. It is filled in where
        // recovery, going on past the first problem, reports a different one.
        Outcome recovered;
    };
    // Descriptor fields after the signature are CRC at 4, stored size at 8 and size at 12;
    // directory records hold CRC at 16, stored size at 20 and size at 24. A stored size beyond the
    // file stops the strict read before the first entry, whereas a wrong size, name or CRC in one
    // record stops it at that entry, after the earlier ones were handed over.
    const std::vector<Case> cases = {
        {"descriptor size lies",
         patched(descriptor + 12, static_cast<uint32_t>(body.size() + 1), 4),
         {ZIP_ERR_FILE, "entry \"stored\" does not match the central directory", {}, {}},
         {0, "", {"deflated", "empty", "tail"}, {"stored"}}},
        {"directory stored size beyond the file",
         patched(second + 20, 0x7FFFFFF0, 4),
         {ZIP_ERR_FILE, "entry \"deflated\" runs past the end of the archive", {}, {}},
         {0, "", {}, {}}},
        {"directory size too small",
         patched(second + 24, static_cast<uint32_t>(body.size() - 1), 4),
         {ZIP_ERR_ZLIB, "entry \"deflated\" does not decompress", {"stored"}, {}},
         {0, "entry \"deflated\" fails its CRC check", {"stored", "empty", "tail"}, {"deflated"}}},
        {"directory stored size too small",
         patched(second + 20, packed - 8, 4),
         {ZIP_ERR_ZLIB, "entry \"deflated\" does not decompress", {"stored"}, {}},
         {0, "entry \"deflated\" fails its CRC check", {"stored"}, {"deflated"}}},
        {"directory size impossible",
         patched(second + 24, 0x7FFFFFF0, 4),
         {ZIP_ERR_FILE, "entry \"deflated\" declares an impossible size", {"stored"}, {}},
         {0, "", {"stored"}, {}}},
        {"directory names another entry",
         renamed,
         {ZIP_ERR_FILE, "entry \"deflated\" does not match the central directory", {"stored"}, {}},
         {0, "", {"stored", "empty", "tail"}, {"deflated"}}},
        {"directory CRC wrong",
         patched(last + 16, 0x12345678, 4),
         {ZIP_ERR_FILE, "entry \"tail\" fails its CRC check", {"stored", "deflated", "empty"}, {}},
         {0, "", {"stored", "deflated", "empty"}, {"tail"}}},
        {"no directory",
         b.substr(0, first),
         {ZIP_ERR_FILE, "an entry's size is not in its header", {}, {}},
         {0, "", {}, {}}},
    };
    for (size_t i = 0; i < cases.size(); i++) {
        const Case &c = cases[i];
        const std::string file = path("hostile" + std::to_string(i) + ".zip");
        scratch::write_new(file, c.bytes);
        const Outcome strict = read_checked(file, {});
        EXPECT_EQ(strict.result, c.strict.result) << c.what;
        EXPECT_EQ(strict.reason, c.strict.reason) << c.what;
        EXPECT_EQ(strict.seen, c.strict.seen) << c.what;
        const Outcome recovered = read_checked(file, {0, true});
        EXPECT_EQ(recovered.result, 0) << c.what;
        // The same reason unless the case names another.
        EXPECT_EQ(recovered.reason,
                  c.recovered.reason.empty() ? c.strict.reason : c.recovered.reason)
            << c.what;
        EXPECT_EQ(recovered.seen, c.recovered.seen) << c.what;
        EXPECT_EQ(recovered.lost, c.recovered.lost) << c.what;
    }
}

// ZIP_STOP is a normal end with result 0, while another nonzero answer ends the read and becomes
// its result unchanged. In both runs the second entry is not delivered.
TEST_F(ZipTest, CallbackResults) {
    std::vector<Item> items = {{"a", "first", 0, {}}, {"b", repetitive(500), 1, {}}};
    const std::string zip = path("two.zip");
    ASSERT_EQ(write_items(zip, items), 0);

    Sink stop;
    stop.answer = ZIP_STOP;
    EXPECT_EQ(zip_read(zip.c_str(), collect, &stop), 0);
    EXPECT_EQ(stop.seen.size(), 1u);

    Sink abort;
    abort.answer = 77;
    EXPECT_EQ(zip_read(zip.c_str(), collect, &abort), 77);
    EXPECT_EQ(abort.seen.size(), 1u);

    std::vector<char *> kept;
    // Answering ZIP_KEEP_DATA passes the buffer to the callback's side, so the pointers are still
    // valid after zip_read returns and the test has to release them with free.
    auto keep = [](ZipEntry *e, void *user_data) {
        static_cast<std::vector<char *> *>(user_data)->push_back(e->data);
        return ZIP_KEEP_DATA;
    };
    EXPECT_EQ(zip_read(zip.c_str(), keep, &kept), 0);
    ASSERT_EQ(kept.size(), 2u);
    EXPECT_EQ(std::string(kept[1], 500), items[1].data);
    for (char *p : kept) {
        free(p);
    }

    // Null paths and callbacks are argument errors. Paths that cannot be used as an archive, such
    // as a missing file, a directory or a file in a missing directory, are file errors.
    EXPECT_EQ(zip_read(nullptr, collect, &stop), ZIP_ERR_ARGUMENT);
    EXPECT_EQ(zip_read(zip.c_str(), nullptr, &stop), ZIP_ERR_ARGUMENT);
    EXPECT_EQ(zip_read(path("missing.zip").c_str(), collect, &stop), ZIP_ERR_FILE);
    EXPECT_EQ(zip_read(dir.c_str(), collect, &stop), ZIP_ERR_FILE);
    EXPECT_EQ(zip_write(nullptr, supply, nullptr), ZIP_ERR_ARGUMENT);
    EXPECT_EQ(zip_write(path("x.zip").c_str(), nullptr, nullptr), ZIP_ERR_ARGUMENT);
    EXPECT_EQ(write_items(path("no/such/dir.zip"), items), ZIP_ERR_FILE);

    // A writer callback that gives up ends the archive with its own code.
    int calls = 0;
    // Supplies one entry on the first call and returns 100 on the second. The writer returns that
    // code and adds neither directory nor end record: the file holds a 30-byte header, the 5-byte
    // name "first" and 4 bytes of data.
    auto give_up = [](ZipEntry *e, void *user_data) {
        int *n = static_cast<int *>(user_data);
        if ((*n)++ == 0) {
            e->name = const_cast<char *>("first");
            e->data = const_cast<char *>("data");
            e->size = 4;
            return 0;
        }
        return 100;
    };
    EXPECT_EQ(zip_write(path("partial.zip").c_str(), give_up, &calls), 100);
    EXPECT_EQ(scratch::read_all(path("partial.zip")).size(), 30u + 5 + 4);

    auto nameless = [](ZipEntry *e, void *) {
        e->size = 0;
        return 0;
    };
    EXPECT_EQ(zip_write(path("nameless.zip").c_str(), nameless, nullptr), ZIP_ERR_ARGUMENT);
}

// A two-entry archive (stored, then deflated) and the offsets of its parts.
struct Sample {
    std::string bytes;
    size_t second = 0;  // local header of the deflated entry
    size_t central = 0; // start of the central directory
    std::vector<Item> items;
};

// Computes the offsets from the layout. The first entry has 30 bytes of header, the 3-byte name
// "one" and 18 bytes of data, so second is 51. The second entry's stored size depends on deflate
// and is read from its header at offset 18.
Sample make_sample(const std::string &path) {
    Sample s;
    s.items = {{"one", "stored entry bytes", 0, {}}, {"two", repetitive(3000), 1, {}}};
    EXPECT_EQ(write_items(path, s.items), 0);
    s.bytes = scratch::read_all(path);
    s.second = 30 + 3 + s.items[0].data.size();
    s.central = s.second + 30 + 3 + get32(s.bytes, s.second + 18);
    return s;
}

TEST_F(ZipTest, DamagedArchivesFailWithTheirCode) {
    const Sample s = make_sample(path("sample.zip"));
    struct Case {
        const char *what;
        std::string bytes;
        int result;
        // Entries handed over before the error was found. Damage in the second entry or after it
        // still lets the first one through.
        size_t entries_seen;
    };
    auto patched = [&](size_t at, uint32_t v, int width) {
        std::string b = s.bytes;
        set_le(b, at, v, width);
        return b;
    };
    std::string flipped = s.bytes;
    // Offset 37 is the fifth data byte of the first entry. Flipping one bit turns the "e" of
    // "stored" into "E", so the sizes still agree and the CRC is what gives it away.
    flipped[30 + 3 + 4] ^= 0x20;
    std::string descriptor = patched(6, 8, 2);
    set_le(descriptor, 18, 0, 4);
    const uint32_t packed = get32(s.bytes, s.second + 18);
    const uint32_t size2 = static_cast<uint32_t>(s.items[1].data.size());
    // Offsets in a local header: flags at 6, method at 8, CRC at 14, stored size at 18, size at
    // 22, name length at 26 and extra length at 28. The second directory record follows the first
    // one's 46 bytes and 3-byte name. Huge declared sizes must be refused as file errors, not
    // tried as allocations.
    const std::vector<Case> cases = {
        {"no central directory", s.bytes.substr(0, s.central), ZIP_ERR_FILE, 2},
        {"changed stored byte", flipped, ZIP_ERR_FILE, 0},
        {"wrong crc on deflated", patched(s.second + 14, 0x12345678, 4), ZIP_ERR_FILE, 1},
        {"not a zip", "plain text, long enough for a header........", ZIP_ERR_FILE, 0},
        {"unknown method", patched(8, 9, 2), ZIP_ERR_FILE, 0},
        {"stored size beyond file", patched(18, 0x7FFFFFF0, 4), ZIP_ERR_FILE, 0},
        {"stored sizes disagree", patched(22, 19, 4), ZIP_ERR_FILE, 0},
        {"gigabytes declared, stored", patched(22, 0xC0000000u, 4), ZIP_ERR_FILE, 0},
        {"gigabytes declared, deflated", patched(s.second + 22, 0xC0000000u, 4), ZIP_ERR_FILE, 1},
        {"name runs past the end", patched(26, 0xFFFF, 2), ZIP_ERR_FILE, 0},
        {"extra field past the end", patched(28, 0xFFFF, 2), ZIP_ERR_FILE, 0},
        {"deflate stream cut short", patched(s.second + 18, packed - 8, 4), ZIP_ERR_ZLIB, 1},
        {"deflate yields more than declared", patched(s.second + 22, size2 - 1, 4), ZIP_ERR_ZLIB,
         1},
        {"deflate yields less than declared", patched(s.second + 22, size2 + 1, 4), ZIP_ERR_ZLIB,
         1},
        {"sizes deferred to a descriptor", descriptor, ZIP_ERR_FILE, 0},
        {"directory CRC differs from the header", patched(s.central + 16, 0x12345678, 4),
         ZIP_ERR_FILE, 0},
        {"directory size differs from the header", patched(s.central + 46 + 3 + 24, size2 + 1, 4),
         ZIP_ERR_FILE, 1},
        {"directory method differs from the header", patched(s.central + 10, 8, 2), ZIP_ERR_FILE,
         0},
    };
    for (size_t i = 0; i < cases.size(); i++) {
        const std::string file = path("case" + std::to_string(i) + ".zip");
        scratch::write_new(file, cases[i].bytes);
        Sink sink;
        EXPECT_EQ(zip_read(file.c_str(), collect, &sink), cases[i].result) << cases[i].what;
        EXPECT_EQ(sink.seen.size(), cases[i].entries_seen) << cases[i].what;
    }
}

TEST_F(ZipTest, CheckedReadExplainsDamageRecoversIntactEntriesAndBoundsTheTotal) {
    const Sample s = make_sample(path("sample.zip"));
    std::string bad_crc = s.bytes;
    bad_crc[30 + 3 + 4] ^= 0x20;
    // Drops the 22 bytes of the end record and leaves the directory records in place.
    const std::string no_end = s.bytes.substr(0, s.bytes.size() - 22);
    // Keeps 40 bytes of the second entry: its 30-byte header, 3-byte name and 7 bytes of data, so
    // the entry is recognisable but not whole.
    const std::string cut = s.bytes.substr(0, s.second + 40);
    // 18 + 3000 = 3018 bytes of unpacked data. The bound is inclusive: 3018 passes, and 3017 is
    // refused without a single entry delivered.
    const uint64_t total = s.items[0].data.size() + s.items[1].data.size();
    struct Case {
        const char *what;
        std::string bytes;
        ZipReadOptions options;
        int result;
        const char *reason;
        std::vector<std::string> seen;
        std::vector<std::string> lost;
    };
    const std::vector<Case> cases = {
        {"crc", bad_crc, {}, ZIP_ERR_FILE, "entry \"one\" fails its CRC check", {}, {}},
        {"crc, recovered",
         bad_crc,
         {0, true},
         0,
         "entry \"one\" fails its CRC check",
         {"two"},
         {"one"}},
        {"no end record",
         no_end,
         {},
         ZIP_ERR_FILE,
         "the archive has no end record",
         {"one", "two"},
         {}},
        {"no end record, recovered",
         no_end,
         {0, true},
         0,
         "the archive has no end record",
         {"one", "two"},
         {}},
        {"truncated", cut, {}, ZIP_ERR_FILE, "entry \"two\" is truncated", {"one"}, {}},
        {"truncated, recovered", cut, {0, true}, 0, "entry \"two\" is truncated", {"one"}, {}},
        {"over the total", s.bytes, {total - 1, false}, ZIP_ERR_TOO_LARGE, "", {}, {}},
        {"at the total", s.bytes, {total, false}, 0, "", {"one", "two"}, {}},
    };
    for (size_t i = 0; i < cases.size(); i++) {
        const Case &c = cases[i];
        const std::string file = path("checked" + std::to_string(i) + ".zip");
        scratch::write_new(file, c.bytes);
        Sink sink;
        ZipReadResult result;
        EXPECT_EQ(zip_read_checked(file.c_str(), collect, &sink, c.options, &result), c.result)
            << c.what;
        EXPECT_EQ(result.reason, c.reason) << c.what;
        std::vector<std::string> seen;
        for (const Seen &e : sink.seen) {
            seen.push_back(e.name);
        }
        EXPECT_EQ(seen, c.seen) << c.what;
        EXPECT_EQ(result.lost, c.lost) << c.what;
        // The total is checked for the refused archive too, so a caller can tell the user how
        // large it claims to be.
        if (c.options.max_total != 0) {
            EXPECT_EQ(result.total, total) << c.what;
        }
    }
}

// Here the sizes are in the local header although the flag announces a descriptor, so the reader
// knows where the data ends and has to step over the descriptor. Its signature is optional, which
// gives forms of 12 and 16 bytes.
TEST_F(ZipTest, SkipsDataDescriptorsAfterKnownSizes) {
    const Sample s = make_sample(path("sample.zip"));
    const std::string descriptor =
        le(get32(s.bytes, 14), 4) + le(get32(s.bytes, 18), 4) + le(get32(s.bytes, 22), 4);
    for (const std::string &d : {descriptor, "PK\x07\x08" + descriptor}) {
        std::string b = s.bytes;
        set_le(b, 6, 8, 2);
        // Goes directly behind the first entry's data and shifts everything after it. The offsets
        // kept in the directory and the end record are not adjusted, and the read must still
        // succeed.
        b.insert(s.second, d);
        const std::string file = path("descriptor" + std::to_string(d.size()));
        scratch::write_new(file, b);
        Sink sink;
        EXPECT_EQ(zip_read(file.c_str(), collect, &sink), 0) << d.size();
        ASSERT_EQ(sink.seen.size(), 2u);
        EXPECT_EQ(sink.seen[1].data, s.items[1].data);
    }
}

TEST_F(ZipTest, EveryTruncationFailsAfterHandingOverTheWholeEntries) {
    const Sample s = make_sample(path("sample.zip"));
    // Tries every length from 0 to one byte short of the whole archive, each of which must fail.
    // An entry counts as delivered once its last byte is inside the cut, so one arrives from
    // s.second on and two from s.central on.
    for (size_t len = 0; len < s.bytes.size(); len++) {
        const std::string file = path("cut" + std::to_string(len));
        scratch::write_new(file, s.bytes.substr(0, len));
        Sink sink;
        int rc = zip_read(file.c_str(), collect, &sink);
        // Reading stops at the central directory's signature, but without its end record
        // the archive is still damaged.
        EXPECT_TRUE(rc == ZIP_ERR_FILE || rc == ZIP_ERR_ZLIB) << len << ": " << rc;
        size_t whole = len >= s.central ? 2 : len >= s.second ? 1 : 0;
        EXPECT_EQ(sink.seen.size(), whole) << len;
        unlink(file.c_str());
    }
}

TEST_F(ZipTest, RandomDamageNeverDeliversBadEntries) {
    const Sample s = make_sample(path("sample.zip"));
    // A fixed seed repeats the same 500 damaged archives in each run, so the round number in a
    // failure message is enough to find the case again.
    std::mt19937 gen(1234);
    for (int round = 0; round < 500; round++) {
        std::string b = s.bytes;
        int flips = 1 + static_cast<int>(gen() % 4);
        for (int k = 0; k < flips; k++) {
            // The new byte can equal the old one and the damage can hit an unimportant field, so a
            // result of 0 is allowed.
            b[gen() % b.size()] = static_cast<char>(gen() & 0xFF);
        }
        const std::string file = path("fuzz" + std::to_string(round));
        scratch::write_new(file, b);
        Sink sink;
        int rc = zip_read(file.c_str(), collect, &sink);
        EXPECT_TRUE(rc == 0 || rc == ZIP_ERR_FILE || rc == ZIP_ERR_ZLIB) << round << ": " << rc;
        // Whatever got through passed its CRC check.
        for (const Seen &seen : sink.seen) {
            // Compares data and not names, because an entry's CRC covers its bytes but not its
            // name. Equality with either item is accepted.
            bool known = false;
            for (const Item &it : s.items) {
                known = known || it.data == seen.data;
            }
            EXPECT_TRUE(known) << round;
        }
        unlink(file.c_str());
    }
}

// An archive of a stored, a large deflated and an empty entry, and what it holds.
struct Listed {
    std::string file;
    std::string bytes;
    std::vector<Item> items;
};

// The order of the entries matters to the tests, which take record 0 as the stored one and record
// 1 as the large deflated one. The empty entry asks for deflate but is written as stored.
Listed make_listed(const std::string &file) {
    Listed l;
    l.file = file;
    // The large entry takes several of the reader's input blocks.
    l.items = {{"stored", "stored entry bytes", 0, {}},
               {"big", sheet_like(3 * 1024 * 1024 + 321, 7), 1, {}},
               {"empty", "", 1, {}}};
    EXPECT_EQ(write_items(file, l.items), 0);
    l.bytes = scratch::read_all(file);
    return l;
}

TEST_F(ZipTest, DirectoryListsTheRecordsAsTheArchiveStatesThem) {
    const Listed l = make_listed(path("listed.zip"));
    std::vector<ZipRecord> records;
    ASSERT_EQ(zip_directory(l.file.c_str(), &records), 0);
    ASSERT_EQ(records.size(), l.items.size());
    for (size_t i = 0; i < records.size(); i++) {
        const ZipRecord &r = records[i];
        const std::string &data = l.items[i].data;
        EXPECT_EQ(r.name, l.items[i].name);
        EXPECT_EQ(r.method, i == 1 ? 8u : 0u) << r.name;
        EXPECT_EQ(r.size, data.size()) << r.name;
        EXPECT_EQ(r.crc, crc32(0, reinterpret_cast<const Bytef *>(data.data()),
                               static_cast<uInt>(data.size())))
            << r.name;
        // This writer puts real sizes into its local headers, so no flag bit is set, and the
        // stored size can be compared with the header at offset 18.
        EXPECT_EQ(r.flags, 0u) << r.name;
        // The offset is the entry's local header, whose stored size the record repeats.
        ASSERT_LT(r.offset + 30, l.bytes.size()) << r.name;
        EXPECT_EQ(l.bytes.compare(r.offset, 4, "PK\x03\x04"), 0) << r.name;
        EXPECT_EQ(get32(l.bytes, r.offset + 18), r.stored_size) << r.name;
    }

    // The records are as the archive states them, even where they lie about the entries:
    // judging them is the caller's part. Only sizes that leave the total unknown and a
    // directory that does not read whole are refused.
    const size_t big = record_of(l.bytes, "big");
    const size_t end = l.bytes.rfind("PK\x05\x06");
    auto patched = [&](size_t at, uint32_t v, int width) {
        std::string b = l.bytes;
        set_le(b, at, v, width);
        return b;
    };
    struct Case {
        const char *what;
        std::string bytes;
        int result;
    };
    // The end record has the entry count at 10 and the directory's offset at 16. A field of all
    // ones is zip's mark for a value held elsewhere. For a stored size that is passed on as it is,
    // while for a size or the count it is refused. The archive has 3 records, so a count of 4 asks
    // for one too many.
    const std::vector<Case> cases = {
        {"stored bytes beyond the file", patched(big + 20, 0x7FFFFFF0, 4), 0},
        {"stored size kept elsewhere", patched(big + 20, 0xFFFFFFFF, 4), 0},
        {"size kept elsewhere", patched(big + 24, 0xFFFFFFFF, 4), ZIP_ERR_FILE},
        {"count kept elsewhere", patched(end + 10, 0xFFFF, 2), ZIP_ERR_FILE},
        {"more records than the directory holds", patched(end + 10, 4, 2), ZIP_ERR_FILE},
        {"directory beyond the file", patched(end + 16, 0x7FFFFFF0, 4), ZIP_ERR_FILE},
        {"no end record", l.bytes.substr(0, end), ZIP_ERR_FILE},
        {"not an archive", "plain text, long enough for an end record", ZIP_ERR_FILE},
    };
    for (size_t i = 0; i < cases.size(); i++) {
        const Case &c = cases[i];
        const std::string file = path("directory" + std::to_string(i) + ".zip");
        scratch::write_new(file, c.bytes);
        EXPECT_EQ(zip_directory(file.c_str(), &records), c.result) << c.what;
        // records is the same vector in all rounds and starts out full, so this also shows that a
        // failed call clears the old list.
        EXPECT_EQ(records.size(), c.result == 0 ? l.items.size() : 0u) << c.what;
    }
    EXPECT_EQ(zip_directory(path("missing.zip").c_str(), &records), ZIP_ERR_FILE);
    EXPECT_EQ(zip_directory(dir.c_str(), &records), ZIP_ERR_FILE);
    EXPECT_EQ(zip_directory(nullptr, &records), ZIP_ERR_ARGUMENT);
}

// Reads the entry through reader in calls of room bytes into *out: the first failing call's
// result, or 0 at the end. A call may give no bytes only at the end.
int read_blocks(ZipEntryReader *reader, size_t room, std::string *out) {
    // room must be at least 1, because the address of the first byte is passed on and the reader
    // refuses an empty buffer. What was read before a failure stays in *out for the caller to
    // check.
    std::string block(room, '\0');
    for (;;) {
        // Starts above the permitted maximum, so a call that forgets to set got fails the check
        // below.
        size_t got = room + 1;
        const int rc = zip_entry_read(reader, &block[0], room, &got);
        EXPECT_LE(got, room);
        if (rc != 0) {
            EXPECT_EQ(got, 0u);
            return rc;
        }
        if (got == 0) {
            return 0;
        }
        out->append(block, 0, got);
    }
}

TEST_F(ZipTest, EntryReaderInflatesBlockByBlockAndChecksTheWholeEntry) {
    const Listed l = make_listed(path("listed.zip"));
    std::vector<ZipRecord> records;
    ASSERT_EQ(zip_directory(l.file.c_str(), &records), 0);
    ASSERT_EQ(records.size(), 3u);

    // Every entry comes back whole, whatever the size of the calls.
    for (size_t i = 0; i < records.size(); i++) {
        // One byte at a time, an odd size that does not line up with power-of-two buffers, and a
        // call larger than the small entries.
        for (size_t room : {size_t{1}, size_t{4093}, size_t{1} << 20}) {
            if (room == 1 && i == 1) {
                continue; // a byte at a time through megabytes adds nothing
            }
            ZipEntryReader *reader = nullptr;
            ASSERT_EQ(zip_entry_open(l.file.c_str(), records[i], &reader), 0) << records[i].name;
            std::string got;
            EXPECT_EQ(read_blocks(reader, room, &got), 0) << records[i].name << " " << room;
            EXPECT_EQ(got, l.items[i].data) << records[i].name << " " << room;
            // Set to a wrong value first, so that the zero checked below must come from the call.
            size_t more = 1;
            char byte;
            EXPECT_EQ(zip_entry_read(reader, &byte, 1, &more), 0); // still at the end
            EXPECT_EQ(more, 0u);
            zip_entry_close(reader);
        }
    }

    // A record that disagrees with its entry, or an entry the file does not hold whole: refused
    // when opened where that shows at once, else by the read that finds it, and by every read
    // after that.
    const ZipRecord stored = records[0];
    const ZipRecord big = records[1];
    // opened is the expected result of opening the entry. read counts where opening succeeds, and
    // is both the first failing result of the reads and the result of every later one.
    struct Case {
        const char *what;
        ZipRecord record;
        int opened;
        int read;
        uint64_t cut_after_open; // the archive's length once opened (0: kept whole)
    };
    // Takes the record by value, so stored and big stay as the archive gave them. The lambdas
    // passed in capture nothing and so fit the function pointer.
    auto with = [](ZipRecord r, void (*change)(ZipRecord &)) {
        change(r);
        return r;
    };
    // Disagreements over size or CRC can show only once the data has been inflated, so these
    // records open normally and fail with ZIP_ERR_CHECK at a read. A bad offset, an encryption
    // flag, an unknown method or a stored entry with two sizes is visible from the record and
    // header and is refused at opening. The cut falls behind the header and name, at half of the
    // stored bytes.
    const std::vector<Case> cases = {
        {"wrong CRC", with(big, [](ZipRecord &r) { r.crc ^= 1; }), 0, ZIP_ERR_CHECK, 0},
        {"wrong CRC, stored", with(stored, [](ZipRecord &r) { r.crc ^= 1; }), 0, ZIP_ERR_CHECK, 0},
        {"size too small", with(big, [](ZipRecord &r) { r.size -= 1; }), 0, ZIP_ERR_CHECK, 0},
        {"size too large", with(big, [](ZipRecord &r) { r.size += 1; }), 0, ZIP_ERR_CHECK, 0},
        {"stored size cuts the stream short", with(big, [](ZipRecord &r) { r.stored_size -= 9; }),
         0, ZIP_ERR_ZLIB, 0},
        {"archive cut inside the entry once opened", big, 0, ZIP_ERR_FILE,
         big.offset + 30 + big.name.size() + (big.stored_size / 2)},
        {"bytes beyond the file", with(big, [](ZipRecord &r) { r.stored_size = 0x7FFFFFF0; }),
         ZIP_ERR_FILE, 0, 0},
        {"stored with two sizes", with(stored, [](ZipRecord &r) { r.size += 1; }), ZIP_ERR_FILE, 0,
         0},
        {"no local header at the offset", with(big, [](ZipRecord &r) { r.offset += 1; }),
         ZIP_ERR_FILE, 0, 0},
        {"encrypted", with(big, [](ZipRecord &r) { r.flags |= 1; }), ZIP_ERR_FILE, 0, 0},
        {"unknown method", with(big, [](ZipRecord &r) { r.method = 12; }), ZIP_ERR_FILE, 0, 0},
    };
    for (size_t i = 0; i < cases.size(); i++) {
        const Case &c = cases[i];
        const std::string file = path("entry" + std::to_string(i) + ".zip");
        // Each case works on a fresh copy of the archive, as one of them shortens its file.
        scratch::write_new(file, l.bytes);
        ZipEntryReader *reader = nullptr;
        ASSERT_EQ(zip_entry_open(file.c_str(), c.record, &reader), c.opened) << c.what;
        if (c.opened != 0) {
            // A refused open leaves no reader behind, so there is nothing to close.
            EXPECT_EQ(reader, nullptr) << c.what;
            continue;
        }
        if (c.cut_after_open != 0) {
            // Happens after the open has succeeded, so the loss can be found only by a read.
            ASSERT_EQ(truncate(file.c_str(), static_cast<off_t>(c.cut_after_open)), 0);
        }
        std::string got;
        EXPECT_EQ(read_blocks(reader, 65536, &got), c.read) << c.what;
        const std::string &data = c.record.name == "big" ? l.items[1].data : l.items[0].data;
        // Compares just the prefix that arrived. Blocks may be handed out before a later check
        // fails, so a caller must not rely on them until the read has ended with 0.
        EXPECT_EQ(data.compare(0, got.size(), got), 0) << c.what; // what came is the entry's
        char byte;
        size_t more = 1;
        // Asks again after the failure: the reader must repeat its error and give no bytes, not
        // report a normal end.
        EXPECT_EQ(zip_entry_read(reader, &byte, 1, &more), c.read) << c.what;
        EXPECT_EQ(more, 0u) << c.what;
        zip_entry_close(reader);
    }
    ZipEntryReader *reader = nullptr;
    EXPECT_EQ(zip_entry_open(path("missing.zip").c_str(), big, &reader), ZIP_ERR_FILE);
    EXPECT_EQ(zip_entry_open(nullptr, big, &reader), ZIP_ERR_ARGUMENT);
    ASSERT_EQ(zip_entry_open(l.file.c_str(), big, &reader), 0);
    size_t got = 0;
    EXPECT_EQ(zip_entry_read(reader, nullptr, 0, &got), ZIP_ERR_ARGUMENT);
    zip_entry_close(reader);
    // Closing a null reader is allowed, so cleanup code needs no check of its own.
    zip_entry_close(nullptr);
}

} // namespace

/*
 * Tests loading and saving of whole files, plain or gzip, along with the file status and home
 * directory lookups. Compressed output is checked with the gzip command line tools, and files made
 * by gzip are read back, so neither direction is judged only by its own counterpart. Damaged gzip
 * files are built byte by byte from a good one and must come back unchanged. The file tests work
 * under the fixture's directory, while the home directory tests run in child processes because the
 * looked-up value is cached for the life of a process.
 */
#include "kit/file_util.h"

#include "scratch.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <pwd.h>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

class FileUtilTest : public ::testing::Test {
protected:
    // GoogleTest constructs a new fixture object for each test, so make_dir runs once per test.
    std::string dir = scratch::make_dir();
    std::string path(const std::string &name) const { return dir + "/" + name; }

    // Runs gzip over a fresh file holding bytes and returns the .gz path.
    std::string gzip_of(const std::string &name, const std::string &bytes,
                        const char *options = "") {
        scratch::write_new(path(name), bytes);
        // On success gzip replaces its input with the .gz file, so the plain file no longer exists
        // afterwards.
        EXPECT_EQ(scratch::run(std::string("gzip ") + options + " " + scratch::quote(path(name))),
                  0);
        return path(name) + ".gz";
    }
};

std::string sample_text() {
    std::string s;
    for (int i = 0; i < 2000; i++) {
        s += "r" + std::to_string(i) + "c2\t" + std::to_string(i * 7) + "\n";
    }
    // The explicit length of 15 is needed because the tail starts with a NUL, where a plain C
    // string would end. A loader or saver that relied on strlen would lose these bytes.
    s += std::string("\0\x01\xff binary tail", 15);
    return s;
}

// ok tells a failed load from an empty file, since bytes is empty in both cases. kind starts at
// -1, so a 0 found there was written by file_load.
struct Loaded {
    bool ok = false;
    std::string bytes;
    int kind = -1;
    bool terminated = false;
};

Loaded load(const std::string &file, int flags) {
    Loaded out;
    int64_t length = -1;
    char *buf = file_load(file.c_str(), &length, flags, &out.kind);
    if (buf != nullptr) {
        out.ok = true;
        out.bytes.assign(buf, static_cast<size_t>(length));
        // This reads one byte past the content, so a caller must pass FILE_LOAD_TERMINATE unless
        // the content is unpacked gzip or an empty file, where the tests expect a terminator
        // anyway. It has to happen before free.
        out.terminated = buf[length] == '\0';
        free(buf);
    }
    return out;
}

// Runs body in a child process, so that the home directory cache starts empty
// and environment changes stay there; returns the child's exit code.
int in_child(const std::function<int()> &body) {
    // Buffered output would be copied into the child by fork and could then be printed twice. The
    // child also inherits the parent's memory, so the cache is empty only as long as no test calls
    // home_directory outside in_child.
    fflush(nullptr);
    pid_t pid = fork();
    if (pid == 0) {
        // _exit skips the exit handlers and stream flushing that belong to the parent. The body
        // reports through its return value, because a failed expectation in the child would not
        // reach the parent's test result.
        _exit(body());
    }
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST_F(FileUtilTest, FileStatus) {
    scratch::write_new(path("there"), "x");
    EXPECT_EQ(file_status(path("there").c_str()), 0);
    EXPECT_EQ(file_status(path("missing").c_str()), -1);
    // A regular file used as a directory is an error other than "not found", so the result is 1
    // and not -1.
    EXPECT_EQ(file_status(path("there/below").c_str()), 1);
    EXPECT_EQ(file_status(nullptr), 1);
    scratch::write_new(path("locked"), "x");
    ASSERT_EQ(chmod(path("locked").c_str(), 0), 0);
    if (geteuid() != 0) { // root reads it anyway
        EXPECT_EQ(file_status(path("locked").c_str()), 1);
    }
}

TEST_F(FileUtilTest, HomeDirectoryIsLookedUpOnce) {
    EXPECT_EQ(in_child([] {
                  setenv("HOME", "/first/home", 1);
                  std::string a = home_directory();
                  setenv("HOME", "/second/home", 1);
                  return a == "/first/home" && std::string(home_directory()) == a ? 0 : 1;
              }),
              0);
    EXPECT_EQ(in_child([] {
                  setenv("HOME", "", 1);
                  return std::string(home_directory()).empty() ? 0 : 1;
              }),
              0);
    // With HOME unset, the user's password database entry is expected, or "." if there is none.
    EXPECT_EQ(in_child([] {
                  unsetenv("HOME");
                  const struct passwd *pw = getpwuid(getuid());
                  std::string want = pw != nullptr ? pw->pw_dir : ".";
                  return want == home_directory() ? 0 : 1;
              }),
              0);
}

TEST_F(FileUtilTest, SavedGzipPassesGzipTools) {
    const std::string text = sample_text();
    const std::string gz = path("out.gz");
    ASSERT_EQ(file_save(gz.c_str(), text.data(), static_cast<int64_t>(text.size()), FILE_SAVE_GZIP),
              0);
    // gzip -t unpacks the data and checks it against the CRC and size in the trailer.
    EXPECT_EQ(scratch::run("gzip -t " + scratch::quote(gz)), 0);
    std::string unpacked;
    EXPECT_EQ(scratch::run("zcat " + scratch::quote(gz), &unpacked), 0);
    EXPECT_EQ(unpacked, text);
    // The text is very repetitive, so a result above half its size would mean that it was hardly
    // compressed.
    EXPECT_LT(scratch::read_all(gz).size(), text.size() / 2);

    Loaded back = load(gz, FILE_LOAD_GZIP | FILE_LOAD_TERMINATE);
    EXPECT_EQ(back.kind, FILE_KIND_GZIP);
    EXPECT_EQ(back.bytes, text);
    EXPECT_TRUE(back.terminated);

    const std::string empty = path("empty.gz");
    // Null data is accepted when the length is 0 and must still give a complete gzip file, not one
    // of zero bytes.
    ASSERT_EQ(file_save(empty.c_str(), nullptr, 0, FILE_SAVE_GZIP), 0);
    EXPECT_EQ(scratch::run("gzip -t " + scratch::quote(empty)), 0);
    unpacked.clear();
    EXPECT_EQ(scratch::run("zcat " + scratch::quote(empty), &unpacked), 0);
    EXPECT_EQ(unpacked, "");
}

TEST_F(FileUtilTest, SavePlain) {
    const std::string file = path("plain");
    const std::string text = sample_text();
    ASSERT_EQ(file_save(file.c_str(), text.data(), static_cast<int64_t>(text.size()), 0), 0);
    EXPECT_EQ(scratch::read_all(file), text);
    // Saving again truncates; a length of 0 or less writes nothing.
    ASSERT_EQ(file_save(file.c_str(), "abc", 3, 0), 0);
    EXPECT_EQ(scratch::read_all(file), "abc");
    ASSERT_EQ(file_save(file.c_str(), "abc", -5, 0), 0);
    EXPECT_EQ(scratch::read_all(file), "");

    for (int flags : {0, FILE_SAVE_GZIP}) {
        EXPECT_EQ(file_save(path("no/dir").c_str(), "abc", 3, flags), 1);
        EXPECT_EQ(file_save(nullptr, "abc", 3, flags), 1);
        // Null data with a positive length is an error, in plain and gzip mode alike.
        EXPECT_EQ(file_save(path("null data").c_str(), nullptr, 3, flags), 1);
    }
}

TEST_F(FileUtilTest, LoadsFilesMadeByGzip) {
    const std::string text = sample_text();
    const std::string gz = gzip_of("made", text);
    Loaded unpacked = load(gz, FILE_LOAD_GZIP);
    EXPECT_EQ(unpacked.kind, FILE_KIND_GZIP);
    EXPECT_EQ(unpacked.bytes, text);
    EXPECT_TRUE(unpacked.terminated); // always room for it after decompression

    // Without FILE_LOAD_GZIP the compressed bytes are returned as they are, and kind stays 0.
    Loaded raw = load(gz, FILE_LOAD_TERMINATE);
    EXPECT_EQ(raw.kind, 0);
    EXPECT_EQ(raw.bytes, scratch::read_all(gz));
    EXPECT_TRUE(raw.terminated);

    // An empty file compressed with its name in the header is over 20 bytes.
    Loaded nothing = load(gzip_of("void", ""), FILE_LOAD_GZIP);
    EXPECT_EQ(nothing.kind, FILE_KIND_GZIP);
    EXPECT_EQ(nothing.bytes, "");
    EXPECT_TRUE(nothing.terminated);
}

TEST_F(FileUtilTest, EmptyFileIsTerminatedWhateverTheFlags) {
    scratch::write_new(path("empty"), "");
    for (int flags = 0; flags < 4; flags++) {
        Loaded l = load(path("empty"), flags);
        ASSERT_TRUE(l.ok) << flags;
        EXPECT_EQ(l.bytes, "") << flags;
        EXPECT_TRUE(l.terminated) << flags;
        EXPECT_EQ(l.kind, 0) << flags;
    }
}

// Files that start like gzip but do not decompress to their declared size
// come back as their raw bytes.
TEST_F(FileUtilTest, DoubtfulGzipLoadsRaw) {
    const std::string text = sample_text();
    // The -n option leaves the file name out of the header, which keeps it at its minimum of 10
    // bytes.
    const std::string good = scratch::read_all(gzip_of("src", text, "-n"));
    const size_t n = good.size();
    auto with_trailer = [&](uint32_t isize) {
        std::string b = good;
        for (unsigned i = 0; i < 4; i++) {
            // The last four bytes of a gzip file hold the unpacked size, lowest byte first:
            // 0x7FFFFFFF is written as FF FF FF 7F.
            b[n - 4 + i] = static_cast<char>((isize >> (8 * i)) & 0xFF);
        }
        return b;
    };
    const uint32_t size = static_cast<uint32_t>(text.size());
    std::string bad_crc = good;
    // The CRC is stored in the four bytes before the size. XOR with a nonzero value is certain to
    // change it.
    bad_crc[n - 8] ^= 0x55;
    // Half of the file followed by the genuine trailer: declared size and CRC are right, and only
    // unpacking reveals the missing data.
    std::string cut = good.substr(0, n / 2) + good.substr(n - 8);
    std::string tiny = scratch::read_all(gzip_of("tiny", "", "-n"));
    // 10 bytes of header, 2 of empty compressed data and 8 of trailer. A stored name such as
    // "void" would add 5 more.
    ASSERT_EQ(tiny.size(), 20u);
    struct Case {
        const char *what;
        std::string bytes;
    };
    // In the "magic bytes only" row the final letters "gzip" are read as the size, 0x70697A67 or
    // about 1.9 billion. 0xFFFFFFF0 is -16 when taken as a signed 32-bit number.
    const std::vector<Case> cases = {
        {"20 bytes or fewer", tiny},
        {"magic bytes only", "\x1f\x8b plain text that merely starts like gzip"},
        {"trailer far too large", with_trailer(0x7FFFFFFF)},
        {"trailer one too large", with_trailer(size + 1)},
        {"trailer one too small", with_trailer(size - 1)},
        {"trailer zero", with_trailer(0)},
        {"trailer negative", with_trailer(0xFFFFFFF0u)},
        {"wrong crc", bad_crc},
        {"stream cut in the middle", cut},
    };
    for (const Case &c : cases) {
        // The description doubles as the file name, so it must be unique and contain no slash.
        const std::string file = path(c.what);
        scratch::write_new(file, c.bytes);
        Loaded l = load(file, FILE_LOAD_GZIP | FILE_LOAD_TERMINATE);
        ASSERT_TRUE(l.ok) << c.what;
        EXPECT_EQ(l.kind, 0) << c.what;
        EXPECT_EQ(l.bytes, c.bytes) << c.what;
        EXPECT_TRUE(l.terminated) << c.what;
    }
}

TEST_F(FileUtilTest, LoadFailures) {
    int64_t length = 0;
    int kind = 5;
    EXPECT_EQ(file_load(path("missing").c_str(), &length, 0, &kind), nullptr);
    // kind is reset from 5 to 0 even though the load fails.
    EXPECT_EQ(kind, 0);
    scratch::write_new(path("there"), "x");
    // The length output is required, while the kind output may be null, as the successful load
    // below shows.
    EXPECT_EQ(file_load(path("there").c_str(), nullptr, 0, nullptr), nullptr);
    EXPECT_EQ(file_load(nullptr, &length, 0, nullptr), nullptr);
    EXPECT_EQ(file_load(dir.c_str(), &length, 0, nullptr), nullptr);
    char *buf = file_load(path("there").c_str(), &length, 0, nullptr);
    ASSERT_NE(buf, nullptr);
    EXPECT_EQ(length, 1);
    free(buf);
}

} // namespace

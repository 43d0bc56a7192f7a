/*
 * Saves through safe_save() into a fresh scratch directory and checks what is left on disk: the
 * target's contents and mode, the temporary file's name, and which neighbouring files survive. The
 * callback write_job fills the temporary file; the WriteJob behind its user data says what to
 * write and return, and brings back the path it was given. Failures are told apart by the returned
 * code and, where a test asks for it, the errno value stored through the last argument.
 */
#include "kit/safe_save.h"

#include "kit/scratch.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <string>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

struct WriteJob {
    WriteJob(const char *t, int r = 0) : text(t), result(r) {}
    std::string text;
    int result;
    std::string seen_path;
    // Replaces the temporary file by another one under the same name before returning.
    bool swap = false;
};

// A non-zero return, from a short write or from job.result, is what safe_save() must turn into
// SAFE_SAVE_ERR_WRITE. The descriptor is left open for the caller.
int write_job(const char *temp_path, int fd, void *user_data) {
    WriteJob &job = *static_cast<WriteJob *>(user_data);
    job.seen_path = temp_path;
    if (write(fd, job.text.data(), job.text.size()) != static_cast<ssize_t>(job.text.size())) {
        return 1;
    }
    if (job.swap) {
        // write_new() refuses an existing path, so the foreign file is made under a second name
        // and renamed over the first. After that fd still refers to the original file, which no
        // longer has a name.
        std::string other = std::string(temp_path) + ".other";
        scratch::write_new(other, "foreign");
        rename(other.c_str(), temp_path);
    }
    return job.result;
}

// Sorted because readdir() promises no order. Skipping dot names drops "." and ".."; a leftover
// temporary file would still show, as its name starts with the target's.
std::vector<std::string> Names(const std::string &dir) {
    std::vector<std::string> out;
    DIR *d = opendir(dir.c_str());
    while (struct dirent *e = readdir(d)) {
        if (e->d_name[0] != '.') {
            out.push_back(e->d_name);
        }
    }
    closedir(d);
    std::sort(out.begin(), out.end());
    return out;
}

class SafeSave : public ::testing::Test {
protected:
    // Must stay above target, whose initialiser reads it: members are initialised in declaration
    // order.
    std::string dir = scratch::make_dir();
    std::string target = dir + "/book.tbx";
};

TEST_F(SafeSave, ReplacesTheTargetKeepingItsMode) {
    scratch::write_new(target, "old contents");
    // Differs from the 0600 that write_new() gives, so the later check cannot pass on a mode that
    // was merely the default.
    chmod(target.c_str(), 0640);
    WriteJob job{"new"};
    int err = -1;
    ASSERT_EQ(safe_save(target.c_str(), write_job, &job, &err), SAFE_SAVE_OK);
    EXPECT_EQ(err, 0);
    const std::string prefix = target + ".tabrix-";
    EXPECT_EQ(job.seen_path.compare(0, prefix.size(), prefix), 0) << job.seen_path;
    // Ten characters follow the prefix. Being beside the target also keeps the file on the same
    // file system, which rename() needs.
    EXPECT_EQ(job.seen_path.size(), prefix.size() + 10);
    EXPECT_EQ(scratch::read_all(target), "new");
    struct stat st;
    ASSERT_EQ(stat(target.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0640u);
    EXPECT_EQ(Names(dir), std::vector<std::string>{"book.tbx"});
    // A target that does not exist yet is created.
    std::string fresh = dir + "/fresh";
    ASSERT_EQ(safe_save(fresh.c_str(), write_job, &job, nullptr), SAFE_SAVE_OK);
    EXPECT_EQ(scratch::read_all(fresh), "new");
}

TEST_F(SafeSave, NamesAreUnpredictableAndOldLeftoversNeverBlock) {
    // A thousand files under the names of the old numbered scheme, and a planted link.
    for (int i = 0; i <= 999; i++) {
        char name[64];
        std::snprintf(name, sizeof name, "_%03i", i);
        scratch::write_new(target + name, "someone else's");
    }
    std::string victim = dir + "/victim";
    scratch::write_new(victim, "precious");
    // The link bears the bare prefix without the ten characters; a save writing through it would
    // destroy "precious".
    ASSERT_EQ(symlink(victim.c_str(), (target + ".tabrix-").c_str()), 0);
    WriteJob first{"data"};
    ASSERT_EQ(safe_save(target.c_str(), write_job, &first, nullptr), SAFE_SAVE_OK);
    WriteJob second{"data"};
    ASSERT_EQ(safe_save(target.c_str(), write_job, &second, nullptr), SAFE_SAVE_OK);
    EXPECT_NE(first.seen_path, second.seen_path);
    EXPECT_EQ(scratch::read_all(target), "data");
    EXPECT_EQ(scratch::read_all(target + "_000"), "someone else's");
    EXPECT_EQ(scratch::read_all(victim), "precious");
    EXPECT_EQ(access(second.seen_path.c_str(), F_OK), -1);
}

TEST_F(SafeSave, ASuccessfulSaveRemovesOnlyUnlockedLeftoversOfItsOwnTarget) {
    const std::string dead = target + ".tabrix-AAAAAAAAAA";         // an interrupted save
    const std::string live = target + ".tabrix-BBBBBBBBBB";         // a save still running
    const std::string other = dir + "/other.tbx.tabrix-CCCCCCCCCC"; // another target's
    const std::string linked = target + ".tabrix-DDDDDDDDDD";       // a planted link
    const std::string victim = dir + "/victim";
    for (const std::string &p : {dead, live, other, victim}) {
        scratch::write_new(p, "x");
    }
    ASSERT_EQ(symlink(victim.c_str(), linked.c_str()), 0);
    int held = open(live.c_str(), O_RDONLY);
    ASSERT_GE(held, 0);
    // A flock() belongs to the open file description, so this lock also counts against a separate
    // open() made by safe_save() in the same process. It has to be held until the save has
    // returned.
    ASSERT_EQ(flock(held, LOCK_EX), 0);
    WriteJob job{"new"};
    ASSERT_EQ(safe_save(target.c_str(), write_job, &job, nullptr), SAFE_SAVE_OK);
    close(held);
    EXPECT_EQ(access(dead.c_str(), F_OK), -1);
    EXPECT_EQ(scratch::read_all(live), "x");
    EXPECT_EQ(scratch::read_all(other), "x");
    EXPECT_EQ(scratch::read_all(victim), "x");
    struct stat st;
    // lstat() looks at the link itself, so this shows that the link was left in place, not just
    // the file behind it.
    EXPECT_EQ(lstat(linked.c_str(), &st), 0);
}

TEST_F(SafeSave, FailuresLeaveTheTargetAndRemoveTheTemporaryFile) {
    scratch::write_new(target, "old");
    WriteJob failing{"partial", 7};
    EXPECT_EQ(safe_save(target.c_str(), write_job, &failing, nullptr), SAFE_SAVE_ERR_WRITE);
    WriteJob swapping{"mine"};
    swapping.swap = true;
    // The callback reports success here, but the name now leads to a file safe_save() did not
    // create, so "foreign" must not reach the target.
    EXPECT_EQ(safe_save(target.c_str(), write_job, &swapping, nullptr), SAFE_SAVE_ERR_RENAME);
    EXPECT_EQ(scratch::read_all(target), "old");
    EXPECT_EQ(Names(dir), std::vector<std::string>{"book.tbx"});

    WriteJob job{"x"};
    int err = 0;
    EXPECT_EQ(safe_save(dir.c_str(), write_job, &job, &err), SAFE_SAVE_ERR_TARGET);
    EXPECT_EQ(err, EISDIR);
    EXPECT_EQ(safe_save((dir + "/no/such").c_str(), write_job, &job, &err), SAFE_SAVE_ERR_CREATE);
    EXPECT_EQ(err, ENOENT);
    EXPECT_STREQ(safe_save_reason(SAFE_SAVE_ERR_CREATE, err), strerror(ENOENT));
    EXPECT_EQ(safe_save(nullptr, write_job, &job, nullptr), SAFE_SAVE_ERR_ARGUMENT);
    EXPECT_EQ(safe_save(target.c_str(), nullptr, &job, nullptr), SAFE_SAVE_ERR_ARGUMENT);
    if (geteuid() != 0) { // permissions do not stop root
        chmod(target.c_str(), 0444);
        // rename() needs write permission on the directory only, so it would replace a read-only
        // file; the refusal has to come from a check of the target itself.
        EXPECT_EQ(safe_save(target.c_str(), write_job, &job, &err), SAFE_SAVE_ERR_TARGET);
        EXPECT_EQ(err, EACCES);
        EXPECT_EQ(scratch::read_all(target), "old");
    }
}

TEST_F(SafeSave, FollowsALinkedTarget) {
    std::string real = dir + "/real";
    scratch::write_new(real, "old");
    std::string link = dir + "/link";
    // The link text is relative, so it must be resolved against the link's directory, not the
    // working directory.
    ASSERT_EQ(symlink("real", link.c_str()), 0);
    WriteJob job{"through"};
    ASSERT_EQ(safe_save(link.c_str(), write_job, &job, nullptr), SAFE_SAVE_OK);
    EXPECT_EQ(scratch::read_all(real), "through");
    struct stat st;
    ASSERT_EQ(lstat(link.c_str(), &st), 0);
    EXPECT_TRUE(S_ISLNK(st.st_mode));
}

} // namespace

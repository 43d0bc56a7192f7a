// Saving a book as ODS when memory runs out: the save runs again and again with its first,
// second, third ... allocation failing, wherever it falls (the content's pieces, the styles,
// the workers that deflate the pieces, the archive), and must either write the file it
// writes with memory to spare or report the want of memory, with nothing leaked.
#include "alloc/failing_malloc.h"
#include "engine/book.h"
#include "engine/sheet.h"
#include "engine/sheet_file.h"
#include "interop/ods_write.h"
#include "interop/office_map.h"
#include "kit/zip.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

using failing_malloc::counted;
using failing_malloc::fail_at;
using failing_malloc::failed;
using failing_malloc::live;

namespace {

// Two sheets: a grid of numbers and words whose content runs to three pieces of the stream,
// with a column width and a bold cell, and a small one with a date and a formula. The words
// hold no XML specials, whose escaping would make an allocation of GLib's at every cell.
BookPtr Fixture() {
    std::string text;
    for (int r = 1; r <= 1200; r++) {
        for (int c = 1; c <= 30; c++) {
            text += c % 2 == 0 ? std::to_string(r * 31 + c) + ".5" : "word and more";
            text += c < 30 ? '\t' : '\n';
        }
    }
    BookPtr book(book_new());
    Sheet *grid = sheet_parse(text.data(), text.size(), nullptr, nullptr);
    EXPECT_NE(grid, nullptr);
    EXPECT_EQ(book_add_sheet(book.get(), grid, "Grid"), 0);
    sheet_set_column_width(grid, 2, 1, 15);
    EXPECT_EQ(cell_prefs_change(sheet_make_cell(grid, 1, 1), [](CellPrefs &p) { p.bold_text = 1; }),
              0);
    std::string small = "7/4/2004\t=r1c1+1\n";
    Sheet *dates = sheet_parse(small.data(), small.size(), nullptr, nullptr);
    EXPECT_NE(dates, nullptr);
    EXPECT_EQ(book_add_sheet(book.get(), dates, "Dates"), 0);
    return book;
}

// The content.xml of the archive at path, or empty when it cannot be read.
std::string Content(const std::string &path) {
    std::string out;
    zip_read(
        path.c_str(),
        [](ZipEntry *e, void *user_data) {
            if (std::strcmp(e->name, "content.xml") == 0) {
                static_cast<std::string *>(user_data)->assign(e->data, e->size);
            }
            return 0;
        },
        &out);
    return out;
}

// How one save with an allocation failing ended, as the child process that ran it exits.
enum Outcome {
    WROTE_THE_FILE = 0,    // the save succeeded and wrote what it writes with memory to spare
    REPORTED_THE_WANT = 1, // the save failed with the want of memory, an allocation having failed
    NOT_REACHED = 2,       // the save made fewer allocations and succeeded
    WRONG_FILE = 3,        // succeeded with other content
    WRONG_RESULT = 4,      // failed with another result, or without a failed allocation
    LEAKED = 5,            // blocks allocated during the save were not freed
};

// Saves book to path with allocation n failing, in a child process (GLib ends the process
// when an allocation of its own fails, which is its rule for every program built on it);
// the child's exit status, or -1 when it ended otherwise, and then *glib tells whether GLib
// ended it.
int SaveFailing(const Book *book, const std::string &path, long n, const std::string &want,
                bool *glib) {
    const std::string log = path + ".log";
    fflush(nullptr);
    pid_t child = fork();
    if (child == 0) {
        int fd = open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        dup2(fd, 2);
        unlink(path.c_str());
        long live_at_start = live;
        OfficeSaveReport report;
        counted = 0;
        failed = false;
        fail_at = n;
        int rc = ods_save(book, path.c_str(), &report);
        fail_at = 0;
        int outcome = rc == 0 ? (Content(path) != want ? WRONG_FILE
                                 : failed              ? WROTE_THE_FILE
                                                       : NOT_REACHED)
                      // The want of memory, or a file the C library could not open for it.
                      : (rc == ODS_ERR_MEMORY || rc == ZIP_ERR_FILE) && failed ? REPORTED_THE_WANT
                                                                               : WRONG_RESULT;
        if (outcome <= NOT_REACHED && live != live_at_start) {
            outcome = LEAKED;
        }
        _exit(outcome);
    }
    int status = 0;
    waitpid(child, &status, 0);
    *glib = false;
    if (WIFEXITED(status)) {
        return WEXITSTATUS(status);
    }
    FILE *f = fopen(log.c_str(), "r");
    char text[512] = {};
    if (f != nullptr) {
        text[fread(text, 1, sizeof text - 1, f)] = '\0';
        fclose(f);
    }
    *glib = strstr(text, "GLib-ERROR") != nullptr && strstr(text, "failed to allocate") != nullptr;
    return -1;
}

// glibc keeps the blocks a thread allocates for itself (its thread-local storage) with its
// stack when it ends, for the next thread to take over. How many workers a save starts at
// once depends on timing: so that a save starting more of them than the first one did
// finds blocks kept rather than making new ones that would count as leaked, a few threads
// run at once and end before anything is counted.
void KeepThreadStacks() {
    const int count = 4;
    std::mutex lock;
    std::condition_variable all_up;
    int up = 0;
    std::vector<std::thread> threads;
    for (int i = 0; i < count; i++) {
        threads.emplace_back([&] {
            std::unique_lock<std::mutex> held(lock);
            up++;
            all_up.notify_all();
            all_up.wait(held, [&] { return up == count; });
        });
    }
    for (std::thread &t : threads) {
        t.join();
    }
}

TEST(OdsWithoutMemory, EveryFailedAllocationEndsInTheFileOrTheReportedWant) {
    KeepThreadStacks();
    BookPtr book = Fixture();
    const std::string path = std::string(getenv("HOME")) + "/alloc.ods";
    OfficeSaveReport report;
    ASSERT_EQ(ods_save(book.get(), path.c_str(), &report), 0);
    const std::string want = Content(path);
    ASSERT_GT(want.size(), 2 * ZIP_STREAM_PIECE);
    long ours = 0; // failures that reached Tabrix's own code
    long n = 1;
    for (;; n++) {
        SCOPED_TRACE(n);
        bool glib = false;
        int outcome = SaveFailing(book.get(), path, n, want, &glib);
        if (outcome == NOT_REACHED) {
            break;
        }
        if (outcome == -1) {
            EXPECT_TRUE(glib) << "the save ended the process";
            continue;
        }
        EXPECT_LE(outcome, REPORTED_THE_WANT);
        ours++;
    }
    // Most allocations are Tabrix's: the content's pieces, the styles, the deflating workers.
    EXPECT_GT(ours, 20);
    EXPECT_GT(ours, n / 2);
}

} // namespace

/*
 * Checks the file picker's text, path, history and sort helpers by calling them directly, with no
 * widget or display. The text and path cases look at what lands in the caller's buffer and at how
 * it is cut when the buffer is short. The row-order test sorts size texts made by the formatter
 * that the first test pins down, so a change of padding there also changes the order here.
 */
#include "widgets/fpick_util.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

namespace {

TEST(FpickUtil, SizeTextGroupsDigitsRightAligned) {
    struct Case {
        long long bytes;
        const char *digits;
    } cases[] = {
        {0, "0"}, {999, "999"}, {1000, "1,000"}, {1234567, "1,234,567"}, {100000, "100,000"},
        {-5, "0"}};
    for (const Case &c : cases) {
        char buf[48];
        fpick_size_text(buf, sizeof buf, c.bytes);
        EXPECT_EQ(strlen(buf), size_t(FPICK_SIZE_WIDTH)) << c.bytes;
        std::string s(buf);
        EXPECT_EQ(s.substr(s.find_first_not_of(' ')), c.digits);
    }
    // Both results are alive in one strcmp, so each needs its own buffer. The padding before 999
    // is a space, byte 32, which compares below the leading 1 of 1,000.
    char a[48], b[48];
    EXPECT_LT(strcmp(fpick_size_text(a, sizeof a, 999), fpick_size_text(b, sizeof b, 1000)), 0)
        << "right alignment makes byte order numeric order";
    char tiny[6];
    fpick_size_text(tiny, sizeof tiny, 1234567);
    EXPECT_EQ(strlen(tiny), 5u);
}

TEST(FpickUtil, TypeText) {
    // The type is what follows the last dot, in upper case. A dot at the very start or end yields
    // no type.
    const char *cases[][2] = {{"book.tbx", "TBX"}, {"a.b.tar.gz", "GZ"}, {".hidden", ""},
                              {"plain", ""},       {"x.", ""},           {"Ab.cSv", "CSV"}};
    for (auto &c : cases) {
        char buf[64];
        EXPECT_STREQ(fpick_type_text(buf, sizeof buf, c[0]), c[1]) << c[0];
    }
}

TEST(FpickUtil, PathArithmetic) {
    char p[FPICK_PATH_MAX] = "//a///b//c/";
    fpick_collapse_slashes(p);
    EXPECT_STREQ(p, "/a/b/c/");
    // A trailing slash is not a level of its own, and the root is its own parent, so going up
    // stops there.
    const char *parents[][2] = {{"/a/b/", "/a"}, {"/a/", "/"}, {"/", "/"}, {"/a/b", "/a"}};
    for (auto &c : parents) {
        strcpy(p, c[0]);
        fpick_parent_dir(p);
        EXPECT_STREQ(p, c[1]) << c[0];
    }
    char dir[FPICK_PATH_MAX], name[FPICK_PATH_MAX];
    fpick_path_split("/home/u/book.tbx", dir, name);
    EXPECT_STREQ(dir, "/home/u");
    EXPECT_STREQ(name, "book.tbx");
    // Directly under the root the directory part is empty, not a slash, so dir + "/" + name
    // rebuilds the path in both cases.
    fpick_path_split("/top", dir, name);
    EXPECT_STREQ(dir, "");
    EXPECT_STREQ(name, "top");
}

TEST(FpickUtil, JoinCutsToBufferAndSplitKeepsBounds) {
    std::string a(1500, 'a'), b(1500, 'b');
    char out[FPICK_PATH_MAX];
    // The join adds no slash: the expected text is plain a + b, cut to leave room for the
    // terminator.
    fpick_path_join(out, a.c_str(), b.c_str());
    EXPECT_EQ(strlen(out), size_t(FPICK_PATH_MAX - 1));
    EXPECT_EQ(std::string(out), (a + b).substr(0, FPICK_PATH_MAX - 1));
    std::string longdir = "/" + std::string(3000, 'd') + "/n";
    char dir[FPICK_PATH_MAX], name[FPICK_PATH_MAX];
    fpick_path_split(longdir.c_str(), dir, name);
    EXPECT_EQ(strlen(dir), size_t(FPICK_PATH_MAX - 1));
    EXPECT_STREQ(name, "n");
}

TEST(FpickUtil, HistoryMovesWithoutDuplicates) {
    // Being static, the array outlives one run of the test and has to be cleared for a repeated
    // run.
    static char h[FPICK_HISTORY][FPICK_PATH_MAX];
    memset(h, 0, sizeof h);
    // 18 pushes into 16 slots, newest first: slot k ends up with number 17 - k, and /d0/ and /d1/
    // are gone.
    for (int i = 0; i < FPICK_HISTORY + 2; i++) {
        fpick_history_push(h, ("/d" + std::to_string(i) + "/").c_str());
    }
    EXPECT_STREQ(h[0], "/d17/");
    EXPECT_STREQ(h[15], "/d2/") << "the oldest entries fall off the end";
    // /d10/ sat in slot 7, which is the value returned. Slots 0 to 6 move down by one to fill the
    // gap, and slot 8 keeps /d9/.
    EXPECT_EQ(fpick_history_push(h, "/d10/"), 7);
    EXPECT_STREQ(h[0], "/d10/");
    EXPECT_STREQ(h[1], "/d17/");
    EXPECT_STREQ(h[8], "/d9/");
    int count = 0;
    for (auto &e : h) {
        count += strcmp(e, "/d10/") == 0;
    }
    EXPECT_EQ(count, 1);
    // The argument points into the array being shifted. Unless its text is saved first, slot 3
    // already holds /d16/ when it is copied to the front.
    EXPECT_EQ(fpick_history_push(h, h[3]), 3) << "an entry taken from the history itself";
    EXPECT_STREQ(h[0], "/d15/");
}

// Rows sorted the way the list does it: the comparison, reversed for a descending sort.
struct Row {
    // There is no flag for directories; their rows have an empty size and type.
    bool dotdot;
    std::string name, size, type, modified;
};

std::vector<std::string> sorted(std::vector<Row> rows, int column, bool desc, bool nocase) {
    // The keys hold bare pointers, so the folded name lives in a string of the caller that
    // outlasts the comparison.
    auto keys = [](const Row &r, std::string &fold) {
        fold = r.name;
        std::transform(fold.begin(), fold.end(), fold.begin(), ::tolower);
        return FpickRowKeys{r.dotdot,           r.size.c_str(), r.type.c_str(),
                            r.modified.c_str(), fold.c_str(),   r.name.c_str()};
    };
    std::stable_sort(rows.begin(), rows.end(), [&](const Row &a, const Row &b) {
        std::string fa, fb;
        // The direction is passed in as well as applied below, because ".." must stay first both
        // ways: against a file its result has to be negative ascending but positive descending.
        int r = fpick_row_compare(keys(a, fa), keys(b, fb), column, desc, nocase);
        return desc ? r > 0 : r < 0;
    });
    std::vector<std::string> names;
    for (auto &r : rows) {
        names.push_back(r.name);
    }
    return names;
}

TEST(FpickUtil, RowOrderKeepsDotdotAndDirectoriesFirst) {
    char s999[48], s1000[48], s5[48];
    fpick_size_text(s999, 48, 999);
    fpick_size_text(s1000, 48, 1000);
    fpick_size_text(s5, 48, 5);
    std::vector<Row> rows = {
        {false, "b.txt", s1000, "TXT", "2020-01-02   10:00.00"},
        {false, "zdir", "", "", "2019-01-01   00:00.00"},
        {true, "..", "", "", ""},
        {false, "A.csv", s999, "CSV", "2021-05-05   10:00.00"},
        {false, "adir", "", "", "2022-01-01   00:00.00"},
        {false, "c.bin", s5, "BIN", "2018-01-01   00:00.00"},
    };
    using V = std::vector<std::string>;
    struct Case {
        int column;
        bool desc;
        V expect;
    } cases[] = {
        {0, false, {"..", "adir", "zdir", "A.csv", "b.txt", "c.bin"}},
        {0, true, {"..", "zdir", "adir", "c.bin", "b.txt", "A.csv"}},
        {1, false, {"..", "adir", "zdir", "c.bin", "A.csv", "b.txt"}},
        {1, true, {"..", "zdir", "adir", "b.txt", "A.csv", "c.bin"}},
        {2, false, {"..", "adir", "zdir", "c.bin", "A.csv", "b.txt"}},
        {2, true, {"..", "zdir", "adir", "b.txt", "A.csv", "c.bin"}},
        {3, false, {"..", "adir", "zdir", "A.csv", "b.txt", "c.bin"}},
        {3, true, {"..", "zdir", "adir", "c.bin", "b.txt", "A.csv"}},
    };
    // Ascending on column 3 expects 2021, 2020, 2018, newest first, which for these rows is also
    // name order.
    for (const Case &c : cases) {
        EXPECT_EQ(sorted(rows, c.column, c.desc, true), c.expect)
            << "column " << c.column << (c.desc ? " descending" : " ascending");
    }
    // Case-sensitive: upper case sorts before lower case by the plain key.
    std::vector<Row> names = {
        {false, "b", "", "", ""}, {false, "B", "", "", ""}, {false, "a", "", "", ""}};
    EXPECT_EQ(sorted(names, 0, false, false), (V{"B", "a", "b"}));
    // B and b fold to the same text, so the plain name decides. The input has b first, so a stable
    // sort alone would not give this order.
    EXPECT_EQ(sorted(names, 0, false, true), (V{"a", "B", "b"}));
}

TEST(FpickUtil, EqualSortColumnFallsBackToNameThenTime) {
    std::vector<Row> rows = {{false, "y", "   1", "T", "2020"},
                             {false, "x", "   1", "T", "2020"},
                             {false, "w", "   2", "T", "2020"}};
    // The types tie and the names decide; w leads although its size is the largest.
    EXPECT_EQ(sorted(rows, 2, false, true), (std::vector<std::string>{"w", "x", "y"}));
}

} // namespace

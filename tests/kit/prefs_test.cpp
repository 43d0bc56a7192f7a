/*
 * Exercises the preference store from registering tables through typed getters and setters to
 * saving, loading and display texts. Most tests share a fixture that builds a store from TABLE,
 * points g_log at a log of its own and names a file under HOME, removed afterwards. Setters reach
 * record_change through the row's callback, while loading, resetting and setting on a muted store
 * must leave the log alone. HOME must be set and writable.
 */
#include "kit/prefs.h"

#include "kit/ordered_tree.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

struct CallLog {
    std::vector<std::string> calls; // "user_data:key=value"
};
// The callback gets only an int of user data, so the log is reached through this global. While it
// is null, as in the tests without the fixture, record_change records nothing.
CallLog *g_log = nullptr;

// Reads the value from the preference itself, so the log also shows that the new value is stored
// before the callback runs.
int record_change(Pref *pref, int user_data, PrefStore *store) {
    EXPECT_NE(store, nullptr);
    if (g_log != nullptr) {
        g_log->calls.push_back(std::to_string(user_data) + ":" + pref->row->key + "=" +
                               pref->value);
    }
    return 0;
}

// A row with a null key ends the table. The last field depends on the type: tab-separated labels
// for the option row, a length limit for num_thousands. A null default stands for empty text. Of
// the twelve rows, "bad key" is refused for its space, which leaves eleven preferences.
const PrefTable TABLE[] = {
    {"width", PREF_TYPE_INT, "640", "Window width", record_change, 1, "100\t4000"},
    {"bold", PREF_TYPE_BOOL, "0", nullptr, record_change, 2, nullptr},
    {"colour", PREF_TYPE_RGB, "16711680", nullptr, nullptr, 0, nullptr},
    {"format", PREF_TYPE_OPTION, "0", nullptr, nullptr, 0,
     "General\tText\tFixed Decimal\tHexadecimal\tBinary\tScientific\tPercentage\tDatetime"},
    {"scale", PREF_TYPE_DOUBLE, "1.5", nullptr, record_change, 3, nullptr},
    {"name", PREF_TYPE_STRING, "Book", nullptr, record_change, 4, nullptr},
    {"notes", PREF_TYPE_STRING_MULTI, nullptr, nullptr, nullptr, 0, nullptr},
    {"file", PREF_TYPE_FILENAME, "/tmp/a", nullptr, nullptr, 0, nullptr},
    {"dir", PREF_TYPE_DIRECTORY, nullptr, nullptr, nullptr, 0, nullptr},
    {"num_thousands", PREF_TYPE_STRING, nullptr, nullptr, nullptr, 0, "1"},
    {"bad_limit", PREF_TYPE_STRING, nullptr, nullptr, nullptr, 0, "zero"},
    {"bad key", PREF_TYPE_INT, "1", nullptr, nullptr, 0, nullptr},
    {nullptr, 0, nullptr, nullptr, nullptr, 0, nullptr},
};

class PrefsTest : public ::testing::Test {
protected:
    PrefStorePtr store{pref_store_new(TABLE)};
    CallLog log;
    std::string path = std::string(getenv("HOME")) + "/.tabrix_test_prefs";
    void SetUp() override {
        ASSERT_NE(store, nullptr);
        g_log = &log;
    }
    void TearDown() override {
        // Cleared while the log member still exists, so the global never points at a destroyed
        // fixture.
        g_log = nullptr;
        remove(path.c_str());
    }
    std::string value(const char *key) {
        Pref *p = pref_find(store.get(), key);
        return p != nullptr ? p->value : "<none>";
    }
    std::string file_text() {
        std::ifstream in(path, std::ios::binary);
        std::stringstream ss;
        ss << in.rdbuf();
        return ss.str();
    }
    // Binary mode and the string's own length let zero bytes through, which one of the corrupt
    // files contains. The stream closes on return, so the text is on file before the caller loads
    // it.
    void write_file(const std::string &text) {
        std::ofstream out(path, std::ios::binary);
        out << text;
    }
};

TEST_F(PrefsTest, RegistrationTakesDefaultsAndSkipsBadKeys) {
    EXPECT_EQ(value("width"), "640");
    EXPECT_EQ(value("notes"), "");
    EXPECT_EQ(pref_find(store.get(), "bad key"), nullptr);
    EXPECT_EQ(ordered_tree_count(store->prefs), 11u);

    // A second table sharing a key replaces the row and its default.
    const PrefTable second[] = {{"width", PREF_TYPE_INT, "800", nullptr, nullptr, 0, nullptr},
                                {nullptr, 0, nullptr, nullptr, nullptr, 0, nullptr}};
    // The final 0 leaves the table with the caller. The store keeps pointers into its rows, as the
    // row check below shows, so the table must stay alive while its preferences are used.
    ASSERT_EQ(pref_store_add_table(store.get(), second, 0), 0);
    EXPECT_EQ(value("width"), "800");
    EXPECT_EQ(pref_find(store.get(), "width")->row, &second[0]);
    EXPECT_EQ(ordered_tree_count(store->prefs), 11u);
    EXPECT_EQ(pref_store_add_table(nullptr, second, 0), 1);
    EXPECT_EQ(pref_store_add_table(store.get(), nullptr, 0), 1);
}

TEST_F(PrefsTest, GettersAndSettersPerTypeGroup) {
    int i = -1;
    double d = -1;
    const char *s = nullptr;
    EXPECT_EQ(pref_get_int(store.get(), "width", &i), 0);
    EXPECT_EQ(i, 640);
    EXPECT_EQ(pref_get_double(store.get(), "scale", &d), 0);
    EXPECT_DOUBLE_EQ(d, 1.5);
    EXPECT_EQ(pref_get_string(store.get(), "name", &s), 0);
    EXPECT_STREQ(s, "Book");

    // Each integer-group type takes the integer setter.
    for (const char *key : {"width", "bold", "colour", "format"}) {
        // The number is stored as text without a range check: width takes -12 although its row
        // names 100 and 4000.
        EXPECT_EQ(pref_set_int(store.get(), key, -12), 0) << key;
        EXPECT_EQ(value(key), "-12");
        EXPECT_EQ(pref_get_int(store.get(), key, &i), 0);
        EXPECT_EQ(i, -12);
    }
    EXPECT_EQ(pref_set_double(store.get(), "scale", 0.1), 0);
    // The text is the short form that reads back as the same number, not 0.10000000000000001.
    EXPECT_EQ(value("scale"), "0.1");
    EXPECT_EQ(pref_set_double(store.get(), "scale", 1e300), 0);
    EXPECT_EQ(value("scale"), "1e+300");
    for (const char *key : {"name", "notes", "file", "dir"}) {
        EXPECT_EQ(pref_set_string(store.get(), key, "a\nb"), 0) << key;
        EXPECT_EQ(pref_get_string(store.get(), key, &s), 0);
        EXPECT_STREQ(s, "a\nb");
    }
    // A none text means the default.
    EXPECT_EQ(pref_set_string(store.get(), "file", nullptr), 0);
    EXPECT_EQ(value("file"), "/tmp/a");
    EXPECT_EQ(pref_set_string(store.get(), "dir", nullptr), 0);
    EXPECT_EQ(value("dir"), "");

    struct Wrong {
        int rc;
        int got;
    };
    // The calls run while the array is being filled and the loop below only compares. Code 2 means
    // an unknown key or one of another type group, code 1 a missing store or key.
    const Wrong wrong[] = {
        {2, pref_get_int(store.get(), "name", &i)},
        {2, pref_get_int(store.get(), "scale", &i)},
        {2, pref_get_string(store.get(), "width", &s)},
        {2, pref_get_double(store.get(), "width", &d)},
        {2, pref_set_int(store.get(), "scale", 1)},
        {2, pref_set_double(store.get(), "bold", 1)},
        {2, pref_set_string(store.get(), "colour", "1")},
        {2, pref_get_int(store.get(), "unknown", &i)},
        {2, pref_set_int(store.get(), "unknown", 1)},
        {1, pref_get_int(nullptr, "width", &i)},
        {1, pref_get_int(store.get(), nullptr, &i)},
        {1, pref_set_string(nullptr, "name", "x")},
    };
    for (size_t k = 0; k < sizeof wrong / sizeof wrong[0]; k++) {
        EXPECT_EQ(wrong[k].got, wrong[k].rc) << "case " << k;
    }
}

TEST_F(PrefsTest, LenientConversionOfStoredText) {
    // Values read from a file are not type-checked; getters convert leniently.
    write_file("{ width\n\t\" 42px\"\n}\n{ scale\n\t\"2.5e1x\"\n}\n{ bold\n\t\"yes\"\n}\n");
    // Leading blanks and trailing letters are passed over, so " 42px" reads as 42 and "2.5e1x" as
    // 25. "yes" has no number at all: the getter returns 1 and i keeps the 42 from the read before
    // it.
    ASSERT_EQ(pref_store_load(store.get(), path.c_str()), 0);
    int i = 7;
    double d = 0;
    EXPECT_EQ(pref_get_int(store.get(), "width", &i), 0);
    EXPECT_EQ(i, 42);
    EXPECT_EQ(pref_get_double(store.get(), "scale", &d), 0);
    EXPECT_DOUBLE_EQ(d, 25);
    EXPECT_EQ(pref_get_int(store.get(), "bold", &i), 1) << "no digits";
    EXPECT_EQ(i, 42) << "output untouched on failure";
}

TEST_F(PrefsTest, LengthLimitsCutOrRefuse) {
    // The row's limit is 1, so ",.;" is cut to "," and the call still succeeds.
    EXPECT_EQ(pref_set_string(store.get(), "num_thousands", ",.;"), 0);
    EXPECT_EQ(value("num_thousands"), ",");
    // The limit "zero" is not a usable number, so the setter refuses with 2 and the value stays
    // empty.
    EXPECT_EQ(pref_set_string(store.get(), "bad_limit", "x"), 2);
    EXPECT_EQ(value("bad_limit"), "");
    // Loading takes a stored value whole.
    write_file("{ num_thousands\n\t\"abc\"\n}\n");
    pref_store_load(store.get(), path.c_str());
    EXPECT_EQ(value("num_thousands"), "abc");
}

TEST_F(PrefsTest, CallbacksMuteAndReset) {
    EXPECT_EQ(pref_set_int(store.get(), "width", 700), 0);
    EXPECT_EQ(pref_set_double(store.get(), "scale", 2), 0);
    EXPECT_EQ(pref_set_string(store.get(), "name", "N"), 0);
    EXPECT_EQ(pref_set_int(store.get(), "colour", 1), 0); // row without a callback
    EXPECT_EQ(log.calls, (std::vector<std::string>{"1:width=700", "3:scale=2", "4:name=N"}));

    log.calls.clear();
    ASSERT_EQ(pref_store_mute(store.get()), 0);
    // Muting holds back only the callback; the value is stored as usual. The change is not
    // reported later either, since after unmuting the log holds nothing but the new setting of
    // bold.
    EXPECT_EQ(pref_set_int(store.get(), "width", 701), 0);
    EXPECT_EQ(value("width"), "701");
    EXPECT_TRUE(log.calls.empty());
    ASSERT_EQ(pref_store_unmute(store.get()), 0);
    EXPECT_EQ(pref_set_int(store.get(), "bold", 1), 0);
    EXPECT_EQ(log.calls, std::vector<std::string>{"2:bold=1"});

    // Reset takes any type back to its default and fires nothing.
    log.calls.clear();
    for (const char *key : {"width", "scale", "name", "bold"}) {
        EXPECT_EQ(pref_reset(store.get(), key), 0);
        EXPECT_FALSE(pref_is_user_set(pref_find(store.get(), key))) << key;
    }
    EXPECT_TRUE(log.calls.empty());
    EXPECT_EQ(pref_reset(store.get(), "unknown"), 2);
    EXPECT_EQ(pref_store_mute(nullptr), 1);
}

TEST_F(PrefsTest, BindingsSetEachGroup) {
    int width = 1024, wrong_group = 5;
    double scale = 0.25;
    char *name = nullptr; // none sets the default
    char *notes = strdup("line");
    // Each entry pairs a key with the address of a variable, and a null key ends the list. A null
    // address is skipped, so bold keeps its default.
    const AttrBinding ints[] = {{"width", &width}, {"bold", nullptr}, {nullptr, nullptr}};
    const AttrBinding doubles[] = {{"scale", &scale}, {nullptr, nullptr}};
    const AttrBinding strings[] = {{"name", &name}, {"notes", &notes}, {nullptr, nullptr}};
    // Moved off its default first, so finding "Book" afterwards shows that the null string put the
    // default back.
    pref_set_string(store.get(), "name", "changed");
    ASSERT_EQ(pref_set_bindings(store.get(), ints, doubles, strings), 0);
    EXPECT_EQ(value("width"), "1024");
    EXPECT_EQ(value("bold"), "0");
    EXPECT_EQ(value("scale"), "0.25");
    EXPECT_EQ(value("name"), "Book");
    EXPECT_EQ(value("notes"), "line");

    // One key of the wrong group makes the whole call return 1, where a single setter would return
    // 2. The other two lists may be null.
    const AttrBinding wrong[] = {{"scale", &wrong_group}, {nullptr, nullptr}};
    EXPECT_EQ(pref_set_bindings(store.get(), wrong, nullptr, nullptr), 1);
    // The bound text stays with the test, which has to free it.
    free(notes);
}

TEST_F(PrefsTest, SaveWritesOnlyUserSetValuesInKeyOrder) {
    ASSERT_EQ(pref_store_save(store.get(), path.c_str()), 0);
    EXPECT_EQ(file_text(), "") << "all defaults: empty file";

    pref_set_string(store.get(), "name", "Q\"{&}\"");
    pref_set_int(store.get(), "width", 640); // equal to the default: not saved
    pref_set_int(store.get(), "colour", 255);
    pref_set_string(store.get(), "notes", "two\nlines");
    // An empty value is written as an element without text. Leaving it out would bring "/tmp/a"
    // back at the next load.
    pref_set_string(store.get(), "file", ""); // differs from a non-empty default
    ASSERT_EQ(pref_store_save(store.get(), path.c_str()), 0);
    // Quotes, braces and the ampersand are escaped because they belong to the file's syntax, while
    // the line break is written as it is. The order is that of the keys, not of TABLE: file
    // precedes name.
    EXPECT_EQ(file_text(), "{ colour\n\t\"255\"\n}\n"
                           "{ file }\n"
                           "{ name\n\t\"Q&quot;&ocb;&amp;&ccb;&quot;\"\n}\n"
                           "{ notes\n\t\"two\nlines\"\n}\n");

    // A second store starts from defaults, so colour, name, notes and file can match only through
    // the file. The others match because unsaved values equal their defaults.
    PrefStorePtr fresh(pref_store_new(TABLE));
    log.calls.clear();
    ASSERT_EQ(pref_store_load(fresh.get(), path.c_str()), 0);
    EXPECT_TRUE(log.calls.empty()) << "loading fires no callbacks";
    for (const char *key : {"width", "colour", "name", "notes", "file", "scale", "dir"}) {
        EXPECT_STREQ(pref_find(fresh.get(), key)->value, pref_find(store.get(), key)->value) << key;
    }
    EXPECT_EQ(pref_store_save(store.get(), "/nonexistent-dir/prefs"), 1);
}

TEST_F(PrefsTest, AFullDiskAtSaveLeavesTheOldFileWhole) {
    write_file("{ name\n\t\"old\"\n}\n");
    // Makes the saved text far longer than the 100 bytes allowed below, so writing is certain to
    // fail.
    pref_set_string(store.get(), "notes", std::string(4000, 'n').c_str());
    // A child whose files may not grow past 100 bytes, as on a disk that is full.
    pid_t pid = fork();
    if (pid == 0) {
        // By default, growing past the limit kills the process with this signal. Ignored, it turns
        // into a failed write that the save can report.
        signal(SIGXFSZ, SIG_IGN);
        struct rlimit rl = {100, 100};
        setrlimit(RLIMIT_FSIZE, &rl);
        // Hands the save's result over as the exit status and skips the exit handlers and buffers
        // inherited from the parent.
        _exit(pref_store_save(store.get(), path.c_str()));
    }
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    // Tells a reported failure from a child ended by a signal, which would have no exit status to
    // read.
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 1);
    EXPECT_EQ(file_text(), "{ name\n\t\"old\"\n}\n");
}

TEST_F(PrefsTest, LoadIgnoresWhatItCannotUse) {
    // Each block holds one thing to pass over: an unknown key, an element before the text, text
    // outside any element, a second text and an attribute. The load still returns 0 and takes what
    // is usable.
    write_file("/* header */\n"
               "{ unknown\n\t\"1\"\n}\n"
               "{ width\n\t{ nested }\n\t\"900\"\n}\n"
               "\"stray\"\n"
               "{ colour\n\t\"12\"\n\t\"13\"\n}\n"
               "{ name x=\"y\"\n\t\"Loaded\"\n}\n");
    ASSERT_EQ(pref_store_load(store.get(), path.c_str()), 0);
    EXPECT_EQ(value("width"), "640") << "first child is an element";
    EXPECT_EQ(value("colour"), "12") << "only the first text counts";
    EXPECT_EQ(value("name"), "Loaded");
    EXPECT_EQ(pref_find(store.get(), "unknown"), nullptr);
}

TEST_F(PrefsTest, MissingOrCorruptFileKeepsWhatItCan) {
    pref_set_int(store.get(), "width", 1000);
    // A file that does not exist counts as success and changes nothing.
    EXPECT_EQ(pref_store_load(store.get(), (path + ".missing").c_str()), 0);
    EXPECT_EQ(value("width"), "1000");

    struct Case {
        std::string text;
        const char *width; // value after loading
        const char *name;
    };
    // All cases load into the same store without a reset, so each row expects what the earlier
    // ones left: width goes 1000, 5, 6, 7, and name stays "Book" until the sixth row loads "x".
    // After the surplus closing brace nothing more is read, so "never" does not arrive. The binary
    // row gives its length because a zero byte would otherwise end the string after three bytes.
    const Case cases[] = {
        {"", "1000", "Book"},
        {"{ width\n\t\"5\"\n} }\n{ name\n\t\"never\"\n}\n", "5", "Book"},
        {"{ width\n\t\"6", "6", "Book"}, // unterminated text: kept
        {"{ width \"7\" { name \"inner\" }", "7", "Book"},
        {std::string("\x1f\x8b\x08\0garbage-that-is-not-gzip-data", 34), "7", "Book"},
        {"{ name\n\t\"x\"\n}\n/* unterminated", "7", "x"},
        {std::string(100000, '{'), "7", "x"},
    };
    for (const Case &c : cases) {
        write_file(c.text);
        // Corrupt text does not make the load fail; what was read before the fault is kept.
        EXPECT_EQ(pref_store_load(store.get(), path.c_str()), 0);
        EXPECT_EQ(value("width"), c.width) << c.text.substr(0, 40);
        EXPECT_EQ(value("name"), c.name) << c.text.substr(0, 40);
    }
}

TEST(PrefTableCopy, PrefixedCopyIsOwnedByTheStore) {
    PrefTable *copy = pref_table_copy_prefixed(TABLE, "main_");
    ASSERT_NE(copy, nullptr);
    EXPECT_STREQ(copy[0].key, "main_width");
    // The copy has key strings of its own, since the prefix must go in front of each; the callback
    // and user data are carried over unchanged.
    EXPECT_NE(copy[0].key, TABLE[0].key);
    EXPECT_STREQ(copy[0].def, "640");
    EXPECT_STREQ(copy[0].description, "Window width");
    EXPECT_STREQ(copy[0].options, "100\t4000");
    EXPECT_EQ(copy[0].callback, &record_change);
    EXPECT_EQ(copy[4].user_data, 3);
    EXPECT_EQ(copy[6].def, nullptr);
    // Twelve rows come before the end row, which must be copied as well, for the store finds the
    // end of a table by its null key.
    EXPECT_EQ(copy[12].key, nullptr);

    PrefStorePtr store(pref_store_new(nullptr));
    // The final 1 hands the copy to the store, so the test must not free it.
    ASSERT_EQ(pref_store_add_table(store.get(), copy, 1), 0);
    PrefTable *second = pref_table_copy_prefixed(TABLE, "x.");
    ASSERT_EQ(pref_store_add_table(store.get(), second, 1), 0);
    EXPECT_EQ(pref_find(store.get(), "width"), nullptr);
    int w = 0;
    EXPECT_EQ(pref_get_int(store.get(), "main_width", &w), 0);
    EXPECT_EQ(w, 640);
    EXPECT_NE(pref_find(store.get(), "x.format"), nullptr);
    // The store frees both copies with itself (checked by the leak sanitizer).

    const PrefTable empty_key[] = {{"a", 1, nullptr, nullptr, nullptr, 0, nullptr},
                                   {"", 1, nullptr, nullptr, nullptr, 0, nullptr},
                                   {nullptr, 0, nullptr, nullptr, nullptr, 0, nullptr}};
    // A single empty key makes the whole copy fail; no shortened table comes back.
    EXPECT_EQ(pref_table_copy_prefixed(empty_key, "p"), nullptr);
    EXPECT_EQ(pref_table_copy_prefixed(nullptr, "p"), nullptr);
}

TEST(PrefDisplay, TypeNamesAndValueTexts) {
    const char *names[] = {nullptr,   "integer", "boolean",           "RGB",      "option",
                           "decimal", "string",  "string multi-line", "filename", "directory"};
    // Type numbers run from 1 to 9; 0 and 10 lie just outside and have no name.
    for (int t = 0; t <= 9; t++) {
        if (names[t] == nullptr) {
            EXPECT_EQ(pref_type_name(t), nullptr);
        } else {
            EXPECT_STREQ(pref_type_name(t), names[t]);
        }
    }
    EXPECT_EQ(pref_type_name(10), nullptr);

    PrefStorePtr store(pref_store_new(TABLE));
    struct Case {
        const char *key;
        const char *value;
        const char *shown;
    };
    // Colours split into bytes: 16711680 is 255 * 65536, giving 255, 0, 0, and 4660 is 18 * 256 +
    // 52, giving 0, 18, 52. An option counts its labels from 0, so 7 is the last and 8 or -1 shows
    // "?". A boolean is not read as a number: "05" shows FALSE and empty text shows TRUE.
    const Case cases[] = {
        {"colour", "16711680", "( 255 , 0 , 0 )"},
        {"colour", "4660", "( 0 , 18 , 52 )"},
        {"colour", "red", "?"},
        {"format", "7", "( 7 ) = Datetime"},
        {"format", "0", "( 0 ) = General"},
        {"format", "8", "( 8 ) = ?"},
        {"format", "-1", "( -1 ) = ?"},
        {"format", "x", "?"},
        {"bold", "0", "FALSE"},
        {"bold", "05", "FALSE"},
        {"bold", "1", "TRUE"},
        {"bold", "", "TRUE"},
        {"width", "12", "12"},
        {"name", "any text", "any text"},
    };
    char buf[64];
    for (const Case &c : cases) {
        // The text to show is passed in; the preference only supplies its type and labels, so its
        // stored value is not involved.
        pref_value_text(pref_find(store.get(), c.key), c.value, buf, sizeof buf);
        EXPECT_STREQ(buf, c.shown) << c.key << " " << c.value;
    }
    // The size includes the closing zero byte, so six bytes hold the five characters "( 255" and
    // the rest is cut.
    char small[6];
    pref_value_text(pref_find(store.get(), "colour"), "16711680", small, sizeof small);
    EXPECT_STREQ(small, "( 255");
    // A null value gives empty text; the buffer still holds the last case, so it must be
    // overwritten.
    pref_value_text(pref_find(store.get(), "name"), nullptr, buf, sizeof buf);
    EXPECT_STREQ(buf, "");
}

} // namespace

// Preference files: any bytes loaded into a store with one key of every type. Loading
// must leave every value set; the store saved and loaded into a fresh store must give
// the same values.
#include "fuzz/fuzz_common.h"
#include "kit/prefs.h"

#include <cstdint>
#include <cstring>
#include <string>

namespace {

// The row with the null key ends the table, and the loop in the entry point stops only there. A
// row added above it is compared with no other change. Two rows have a null third column, yet the
// checks demand a non-null value for them as well.
const PrefTable kTable[] = {
    {"count", PREF_TYPE_INT, "5", "Count", nullptr, 0, "0\t100"},
    {"flag", PREF_TYPE_BOOL, "1", "Flag", nullptr, 0, nullptr},
    {"colour", PREF_TYPE_RGB, "16777215", "Colour", nullptr, 0, nullptr},
    {"choice", PREF_TYPE_OPTION, "1", "Choice", nullptr, 0, "one\ttwo\tthree"},
    {"ratio", PREF_TYPE_DOUBLE, "0.5", "Ratio", nullptr, 0, nullptr},
    {"name", PREF_TYPE_STRING, "abc", "Name", nullptr, 0, "8"},
    {"notes", PREF_TYPE_STRING_MULTI, nullptr, "Notes", nullptr, 0, "100"},
    {"file", PREF_TYPE_FILENAME, "/tmp/x", "File", nullptr, 0, "2048"},
    {"dir", PREF_TYPE_DIRECTORY, nullptr, "Dir", nullptr, 0, "2048"},
    {nullptr, 0, nullptr, nullptr, nullptr, 0, nullptr},
};

// Puts the table in twice, as it stands and with "p." before each key, so 9 rows give 18 keys.
// Both stores of a run come from here, so that they know the same keys.
PrefStore *make_store() {
    PrefStore *store = pref_store_new(kTable);
    FUZZ_CHECK(store != nullptr);
    PrefTable *prefixed = pref_table_copy_prefixed(kTable, "p.");
    FUZZ_CHECK(prefixed != nullptr);
    FUZZ_CHECK(pref_store_add_table(store, prefixed, 1) == 0);
    return store;
}

// Must build the same key as the prefixed copy in make_store: "count" becomes "p.count". The
// prefix is spelled out in both places and has to change in both.
std::string key_of(const PrefTable &row, bool prefixed) {
    return prefixed ? std::string("p.") + row.key : std::string(row.key);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    std::string path = fuzz::scratch_write("prefs.txt", data, size);
    PrefStorePtr store(make_store());
    // Must be 0 whatever the bytes are: malformed content does not count as a failed load.
    FUZZ_CHECK(pref_store_load(store.get(), path.c_str()) == 0);

    std::string saved = fuzz::scratch_path("saved.txt");
    // Clears any file already under this name, so that the load below cannot read old content. The
    // result is ignored because there may be none.
    unlink(saved.c_str());
    FUZZ_CHECK(pref_store_save(store.get(), saved.c_str()) == 0);
    // Starts from the table and not from the first store, so a changed value that the save leaves
    // out shows up as a difference.
    PrefStorePtr again(make_store());
    FUZZ_CHECK(pref_store_load(again.get(), saved.c_str()) == 0);

    for (int prefixed = 0; prefixed < 2; prefixed++) {
        for (const PrefTable *row = kTable; row->key != nullptr; row++) {
            std::string key = key_of(*row, prefixed != 0);
            Pref *a = pref_find(store.get(), key.c_str());
            Pref *b = pref_find(again.get(), key.c_str());
            FUZZ_CHECK(a != nullptr && b != nullptr && a->value != nullptr && b->value != nullptr);
            if (std::strcmp(a->value, b->value) != 0) {
                std::fprintf(stderr, "%s: [%s] saved and loaded as [%s]\n", key.c_str(), a->value,
                             b->value);
                FUZZ_CHECK(std::strcmp(a->value, b->value) == 0);
            }
            char buffer[64];
            pref_value_text(a, a->value, buffer, sizeof buffer);
            // At most 63 characters and the terminator may be written, however long the value is.
            FUZZ_CHECK(std::strlen(buffer) < sizeof buffer);
            int n;
            double d;
            const char *s;
            // Each getter is called on each key whatever its type, so the number getters also meet
            // text. The results are not looked at.
            pref_get_int(store.get(), key.c_str(), &n);
            pref_get_double(store.get(), key.c_str(), &d);
            pref_get_string(store.get(), key.c_str(), &s);
        }
    }
    return 0;
}

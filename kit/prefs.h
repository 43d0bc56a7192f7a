// Preference store: named, typed settings declared in static tables, kept as text values,
// saved to an attribute-tree file holding only the values that differ from their defaults.
#pragma once

#include <cstddef>
#include <memory>

#include "kit/attr_tree.h"

struct OrderedTree;
struct Pref;
struct PrefStore;

// Preference types; 1-4 form the integer group, 5 the real group, 6-9 the text group.
enum {
    PREF_TYPE_INT = 1,
    PREF_TYPE_BOOL = 2,
    PREF_TYPE_RGB = 3,
    PREF_TYPE_OPTION = 4,
    PREF_TYPE_DOUBLE = 5,
    PREF_TYPE_STRING = 6,
    PREF_TYPE_STRING_MULTI = 7,
    PREF_TYPE_FILENAME = 8,
    PREF_TYPE_DIRECTORY = 9,
};

// Called after a public setter changed pref's value (unless the store is muted); the
// result is ignored.
typedef int (*PrefCallback)(Pref *pref, int user_data, PrefStore *store);

// One row of a preference table; a table ends with a row whose key is none.
struct PrefTable {
    const char *key; // a valid attribute name; rows with other keys are ignored
    int type;        // PREF_TYPE_*
    const char *def; // default value text; none stands for the empty text
    const char *description;
    PrefCallback callback;
    int user_data;
    // option: tab-separated choice names; integer: "min\tmax"; text types: the maximum
    // length in bytes.
    const char *options;
};

struct Pref {
    char *value;          // owned, never none
    const PrefTable *row; // borrowed from a registered table
};

struct PrefOwnedTable; // ring of table copies the store frees with itself

struct PrefStore {
    OrderedTree *prefs; // key text (borrowed from the row) -> Pref
    int muted;          // 1 while change callbacks are suspended
    PrefOwnedTable *owned;
};

// New store with table (none: no table) registered but not owned; none on failure.
PrefStore *pref_store_new(const PrefTable *table);
// Registers every row with a valid key (a key already present is replaced). With owned
// the table passes to the store, also on failure. 0/1.
int pref_store_add_table(PrefStore *store, const PrefTable *table, int owned);
// Frees the preferences, then the owned tables, then the store. 0/1.
int pref_store_free(PrefStore *store);
// Set / clear the muted flag. 0/1.
int pref_store_mute(PrefStore *store);
int pref_store_unmute(PrefStore *store);

// New table whose keys are prefix + each row's key (strings copied, the rest kept);
// none when a row has an empty key or memory runs out. Free with pref_table_free.
PrefTable *pref_table_copy_prefixed(const PrefTable *table, const char *prefix);
// Frees a table made by pref_table_copy_prefixed.
void pref_table_free(PrefTable *table);

struct PrefTableFree {
    void operator()(PrefTable *table) const { pref_table_free(table); }
};
using PrefTablePtr = std::unique_ptr<PrefTable, PrefTableFree>;

struct PrefStoreFree {
    void operator()(PrefStore *store) const { pref_store_free(store); }
};
using PrefStorePtr = std::unique_ptr<PrefStore, PrefStoreFree>;

// The preference under key, or none.
Pref *pref_find(const PrefStore *store, const char *key);

// Getters: 0; 1 for a missing argument or a value that does not convert (lenient
// decimal conversion, trailing text allowed); 2 for an unknown key or another type group.
int pref_get_int(const PrefStore *store, const char *key, int *out);
int pref_get_double(const PrefStore *store, const char *key, double *out);
// Borrowed pointer, valid until the value is set again.
int pref_get_string(const PrefStore *store, const char *key, const char **out);

// Setters: 0; 1 missing argument; 2 unknown key or another type group; 3 no memory.
// On a change the row's callback runs unless the store is muted.
int pref_set_int(PrefStore *store, const char *key, int value);       // "%i"
int pref_set_double(PrefStore *store, const char *key, double value); // "%.15lg"
// Text none stands for the default. A row's length limit must be a positive number
// (else 2, nothing changed); longer text is cut to that many bytes.
int pref_set_string(PrefStore *store, const char *key, const char *text);
// Any type: the value becomes a copy of the default.
int pref_reset(PrefStore *store, const char *key);
// pref_set_int / _double / _string for each bound row (a none string sets the default);
// 1 at the first failure.
int pref_set_bindings(PrefStore *store, const AttrBinding *ints, const AttrBinding *doubles,
                      const AttrBinding *strings);

// Writes the user-set preferences in key order to path. 0/1.
int pref_store_save(const PrefStore *store, const char *path);
// Sets every preference the file names (any type, no length limit, no callbacks). A file
// that cannot be read changes nothing. Always 0 for a given store and path.
int pref_store_load(PrefStore *store, const char *path);

// 1 when the value differs from the default (with no default: when it is not empty).
int pref_is_user_set(const Pref *pref);
// "integer" ... "directory" for types 1-9, none otherwise.
const char *pref_type_name(int type);
// Display form of value for pref's row, cut to size - 1 bytes and zero-terminated;
// empty for a none value.
void pref_value_text(const Pref *pref, const char *value, char *buffer, size_t size);

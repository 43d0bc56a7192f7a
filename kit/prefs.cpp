/*
 * Keeps typed settings as text in an ordered tree, each entry pointing at the table row that
 * supplies its key, type, default, options and callback. Typed getters check the row's type and
 * parse the text, while typed setters format their value and pass it to set_value, which replaces
 * the text and may run the callback. Saving writes just the values that differ from their
 * defaults. Loading changes keys already in the store and ignores others, so tables have to be
 * added before a load. Rows are referenced, not copied, so a table must outlive the store unless
 * it was handed over as owned.
 */
#include "kit/prefs.h"

#include "kit/ordered_tree.h"
#include "kit/safe_save.h"
#include "kit/text_util.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

// Link for a table that pref_store_free must release. The links form a ring, so one pointer is
// enough both to append and to start from the oldest.
struct PrefOwnedTable {
    PrefTable *table;
    PrefOwnedTable *next;
};

namespace {

// Types that share a getter and setter. GROUP_ANY means "no check" as a request and "unknown type"
// as a result, so a row of unknown type can be reset or loaded but not reached by the typed
// accessors.
enum Group { GROUP_ANY, GROUP_INT, GROUP_REAL, GROUP_TEXT };

// The range tests depend on the order of the PREF_TYPE constants: a new type numbered between INT
// and OPTION is treated as an integer.
Group group_of(int type) {
    if (type >= PREF_TYPE_INT && type <= PREF_TYPE_OPTION) {
        return GROUP_INT;
    }
    if (type == PREF_TYPE_DOUBLE) {
        return GROUP_REAL;
    }
    if (type >= PREF_TYPE_STRING && type <= PREF_TYPE_DIRECTORY) {
        return GROUP_TEXT;
    }
    return GROUP_ANY;
}

// Returns null both for null text and when memory runs out, so callers that accept null text must
// look at the source to tell the two apart.
char *copy_text(const char *text) {
    if (text == nullptr) {
        return nullptr;
    }
    size_t len = strlen(text);
    char *copy = static_cast<char *>(malloc(len + 1));
    if (copy != nullptr) {
        memcpy(copy, text, len + 1);
    }
    return copy;
}

// A row without a default counts as having the empty text, so a new pref always starts with a real
// string.
const char *default_of(const PrefTable *row) {
    return row->def != nullptr ? row->def : "";
}

// The tree calls this when it drops a node and also before it overwrites one on a duplicate key.
// The key is left alone because it belongs to the table row.
void destroy_pref(OrderedTreeNode *node) {
    Pref *pref = static_cast<Pref *>(node->data);
    if (pref != nullptr) {
        free(pref->value);
        free(pref);
    }
}

// Sets *rc to 1 for a missing store or key, 2 for an unknown key or a type outside the group, and
// 0 when found.
Pref *find_in_group(const PrefStore *store, const char *key, Group group, int *rc) {
    if (store == nullptr || key == nullptr) {
        *rc = 1;
        return nullptr;
    }
    Pref *pref = pref_find(store, key);
    if (pref == nullptr || (group != GROUP_ANY && group_of(pref->row->type) != group)) {
        *rc = 2;
        return nullptr;
    }
    *rc = 0;
    return pref;
}

enum SetMode {
    SET_PUBLIC, // length limit applies, callback runs
    SET_QUIET,  // as stored in a file or reset: no limit, no callback
};

// Replaces the value under key with text (none: the default). Returns the setter codes.
int set_value(PrefStore *store, const char *key, Group group, const char *text, SetMode mode) {
    int rc = 0;
    Pref *pref = find_in_group(store, key, group, &rc);
    if (pref == nullptr) {
        return rc;
    }
    const PrefTable *row = pref->row;
    if (text == nullptr) {
        text = default_of(row);
    }
    size_t len = strlen(text);
    // For text types, options holds the greatest length in bytes as a number: with "8",
    // "abcdefghij" is stored as "abcdefgh". A limit that does not parse or is not positive refuses
    // the change with 2.
    if (mode == SET_PUBLIC && group_of(row->type) == GROUP_TEXT && row->options != nullptr) {
        int limit = 0;
        if (text_to_int(row->options, &limit, nullptr, 0) != 0 || limit <= 0) {
            return 2;
        }
        if (len > size_t(limit)) {
            len = size_t(limit);
        }
    }
    // The copy is made before the old value is freed: a failed allocation then keeps the old
    // value, and text may itself point at the current value, as pref_get_string hands it out.
    char *copy = static_cast<char *>(malloc(len + 1));
    if (copy == nullptr) {
        return 3;
    }
    memcpy(copy, text, len);
    copy[len] = '\0';
    free(pref->value);
    pref->value = copy;
    // Runs after the swap, so the callback reads the new value, and it runs even if the text did
    // not change. Muting suppresses the callback, not the change.
    if (mode == SET_PUBLIC && store->muted == 0 && row->callback != nullptr) {
        row->callback(pref, row->user_data, store);
    }
    return 0;
}

// Casting away const is valid just for rows whose strings were allocated one by one, as
// pref_table_copy_prefixed does.
void free_table_strings(PrefTable *row) {
    free(const_cast<char *>(row->key));
    free(const_cast<char *>(row->def));
    free(const_cast<char *>(row->description));
    free(const_cast<char *>(row->options));
}

struct SaveState {
    AttrNode *root;
    int failed;
};

// Returning 1 ends the walk early; pref_store_save learns of the failure from state->failed, not
// from the walk's result.
int save_visit(OrderedTreeNode *node, void *user_data) {
    SaveState *state = static_cast<SaveState *>(user_data);
    const Pref *pref = static_cast<const Pref *>(node->data);
    if (!pref_is_user_set(pref)) {
        return 0;
    }
    AttrNode *element = attr_element_add(state->root, pref->row->key);
    // An empty value that differs from a non-empty default is kept as an element with no
    // text child; loading reads that back as the empty text.
    if (element == nullptr ||
        (*pref->value != '\0' && attr_text_add(element, pref->value) == nullptr)) {
        state->failed = 1;
        return 1;
    }
    return 0;
}

} // namespace

PrefStore *pref_store_new(const PrefTable *table) {
    PrefStore *store = static_cast<PrefStore *>(calloc(1, sizeof(PrefStore)));
    if (store == nullptr) {
        return nullptr;
    }
    store->prefs = ordered_tree_new(ordered_tree_compare_string, destroy_pref);
    // pref_store_free copes with a half-built store: calloc left the owned ring empty, and
    // ordered_tree_free accepts a null tree.
    if (store->prefs == nullptr || (table != nullptr && pref_store_add_table(store, table, 0))) {
        pref_store_free(store);
        return nullptr;
    }
    return store;
}

// With owned set, the table is taken over even on failure: it is freed at once if no link can be
// made, otherwise together with the store. The caller must not free it in either case. Rows added
// before a failure stay in the store.
int pref_store_add_table(PrefStore *store, const PrefTable *table, int owned) {
    if (owned && table != nullptr) {
        PrefTable *mine = const_cast<PrefTable *>(table);
        PrefOwnedTable *link = store != nullptr
                                   ? static_cast<PrefOwnedTable *>(malloc(sizeof(PrefOwnedTable)))
                                   : nullptr;
        if (link == nullptr) {
            pref_table_free(mine);
            return 1;
        }
        // store->owned points at the ring's last link; its next is the first.
        link->table = mine;
        // Appends to the ring. With A and B present, owned is B and B->next is A; adding C sets
        // C->next to A, B->next to C and owned to C.
        if (store->owned == nullptr) {
            link->next = link;
        } else {
            link->next = store->owned->next;
            store->owned->next = link;
        }
        store->owned = link;
    }
    if (store == nullptr || table == nullptr) {
        return 1;
    }
    for (const PrefTable *row = table; row->key != nullptr; row++) {
        // The key becomes an element name when saved, so a row whose key cannot be one is skipped
        // without failing the table.
        if (!attr_name_valid(row->key)) {
            continue;
        }
        Pref *pref = static_cast<Pref *>(malloc(sizeof(Pref)));
        char *value = pref != nullptr ? copy_text(default_of(row)) : nullptr;
        if (value == nullptr) {
            free(pref);
            return 1;
        }
        pref->value = value;
        pref->row = row;
        // The node's key is the row's own string, which therefore has to live as long as the
        // entry.
        void *key = const_cast<char *>(row->key);
        const int stored = ordered_tree_insert(store->prefs, key, pref);
        // On a duplicate key the tree has already destroyed the old pref, so the later row wins,
        // its default replaces the current value, and earlier pointers to that Pref are dead. On
        // other results the tree did not take the pref, so it is freed here.
        if (stored != ORDERED_TREE_ADDED && stored != ORDERED_TREE_REPLACED) {
            free(value);
            free(pref);
            return 1;
        }
    }
    return 0;
}

int pref_store_free(PrefStore *store) {
    if (store == nullptr) {
        return 1;
    }
    // The tree goes first, so that no entry outlives the owned row it points at.
    ordered_tree_free(store->prefs);
    if (store->owned != nullptr) {
        PrefOwnedTable *link = store->owned->next;
        // Cuts the ring into a null-terminated list starting at the oldest link. A single link
        // points at itself, so its address is fetched before the cut.
        store->owned->next = nullptr;
        while (link != nullptr) {
            PrefOwnedTable *next = link->next;
            pref_table_free(link->table);
            free(link);
            link = next;
        }
    }
    free(store);
    return 0;
}

// A flag, not a counter: one unmute ends any number of mutes.
int pref_store_mute(PrefStore *store) {
    if (store == nullptr) {
        return 1;
    }
    store->muted = 1;
    return 0;
}

int pref_store_unmute(PrefStore *store) {
    if (store == nullptr) {
        return 1;
    }
    store->muted = 0;
    return 0;
}

// Returns an allocated table with the prefix before each key, "view." and "zoom" giving
// "view.zoom". Release it with pref_table_free or hand it to pref_store_add_table as owned. An
// empty key anywhere refuses the whole table.
PrefTable *pref_table_copy_prefixed(const PrefTable *table, const char *prefix) {
    if (table == nullptr) {
        return nullptr;
    }
    if (prefix == nullptr) {
        prefix = "";
    }
    size_t rows = 0;
    while (table[rows].key != nullptr) {
        if (table[rows].key[0] == '\0') {
            return nullptr;
        }
        rows++;
    }
    // The extra zeroed row is the terminator. Rows not yet filled have a null key too, so
    // pref_table_free can stop correctly in a partly copied table.
    PrefTable *copy = static_cast<PrefTable *>(calloc(rows + 1, sizeof(PrefTable)));
    if (copy == nullptr) {
        return nullptr;
    }
    size_t plen = strlen(prefix);
    for (size_t i = 0; i < rows; i++) {
        const PrefTable &src = table[i];
        PrefTable &dst = copy[i];
        // Takes over type, callback and user_data as they are; the strings are replaced by
        // separate copies below.
        dst = src;
        dst.def = dst.description = dst.options = nullptr;
        size_t klen = strlen(src.key);
        char *key = static_cast<char *>(malloc(plen + klen + 1));
        dst.key = key;
        if (key != nullptr) {
            memcpy(key, prefix, plen);
            memcpy(key + plen, src.key, klen + 1);
        }
        dst.def = copy_text(src.def);
        dst.description = copy_text(src.description);
        dst.options = copy_text(src.options);
        if (key == nullptr || (src.def != nullptr && dst.def == nullptr) ||
            (src.description != nullptr && dst.description == nullptr) ||
            (src.options != nullptr && dst.options == nullptr)) {
            if (key == nullptr) {
                // Keep the table terminated at this row so the free below stops here.
                free_table_strings(&dst);
                dst = PrefTable{};
            }
            pref_table_free(copy);
            return nullptr;
        }
    }
    return copy;
}

void pref_table_free(PrefTable *table) {
    if (table == nullptr) {
        return;
    }
    for (PrefTable *row = table; row->key != nullptr; row++) {
        free_table_strings(row);
    }
    free(table);
}

// The pref stays the store's. Setters keep the same Pref and exchange its value, but adding a
// table with the same key replaces it.
Pref *pref_find(const PrefStore *store, const char *key) {
    if (store == nullptr || key == nullptr) {
        return nullptr;
    }
    OrderedTreeNode *node = ordered_tree_find(store->prefs, key);
    return node != nullptr ? static_cast<Pref *>(node->data) : nullptr;
}

// Also serves boolean, RGB and option rows. Once the key is found, the result is that of
// text_to_int, so text that does not parse is reported there.
int pref_get_int(const PrefStore *store, const char *key, int *out) {
    int rc = 0;
    const Pref *pref = find_in_group(store, key, GROUP_INT, &rc);
    if (pref == nullptr || out == nullptr) {
        return pref == nullptr ? rc : 1;
    }
    return text_to_int(pref->value, out, nullptr, 0);
}

int pref_get_double(const PrefStore *store, const char *key, double *out) {
    int rc = 0;
    const Pref *pref = find_in_group(store, key, GROUP_REAL, &rc);
    if (pref == nullptr || out == nullptr) {
        return pref == nullptr ? rc : 1;
    }
    return text_to_double(pref->value, out, nullptr, 0);
}

// The text is borrowed: the next set, reset or load of this key frees it.
int pref_get_string(const PrefStore *store, const char *key, const char **out) {
    int rc = 0;
    const Pref *pref = find_in_group(store, key, GROUP_TEXT, &rc);
    if (pref == nullptr || out == nullptr) {
        return pref == nullptr ? rc : 1;
    }
    *out = pref->value;
    return 0;
}

int pref_set_int(PrefStore *store, const char *key, int value) {
    char buf[32];
    snprintf(buf, sizeof buf, "%i", value);
    return set_value(store, key, GROUP_INT, buf, SET_PUBLIC);
}

int pref_set_double(PrefStore *store, const char *key, double value) {
    char buf[64];
    // Fifteen significant digits keep the text short, 0.1 being stored as "0.1", but a value
    // needing more is rounded: 0.30000000000000004 becomes "0.3".
    snprintf(buf, sizeof buf, "%.15lg", value);
    return set_value(store, key, GROUP_REAL, buf, SET_PUBLIC);
}

// Null text puts back the default, yet unlike pref_reset it still applies the length limit and
// runs the callback.
int pref_set_string(PrefStore *store, const char *key, const char *text) {
    return set_value(store, key, GROUP_TEXT, text, SET_PUBLIC);
}

int pref_reset(PrefStore *store, const char *key) {
    return set_value(store, key, GROUP_ANY, nullptr, SET_QUIET);
}

// Each list ends at a null name, and rows without an address are skipped. The first failure stops
// the work, leaving the values set before it in place.
int pref_set_bindings(PrefStore *store, const AttrBinding *ints, const AttrBinding *doubles,
                      const AttrBinding *strings) {
    if (store == nullptr) {
        return 1;
    }
    for (const AttrBinding *row = ints; row != nullptr && row->name != nullptr; row++) {
        if (row->address != nullptr &&
            pref_set_int(store, row->name, *static_cast<const int *>(row->address)) != 0) {
            return 1;
        }
    }
    for (const AttrBinding *row = doubles; row != nullptr && row->name != nullptr; row++) {
        if (row->address != nullptr &&
            pref_set_double(store, row->name, *static_cast<const double *>(row->address)) != 0) {
            return 1;
        }
    }
    for (const AttrBinding *row = strings; row != nullptr && row->name != nullptr; row++) {
        // The address is that of a char pointer, not of the text; a null pointer stored there
        // selects the default.
        if (row->address != nullptr &&
            pref_set_string(store, row->name, *static_cast<char *const *>(row->address)) != 0) {
            return 1;
        }
    }
    return 0;
}

int pref_store_save(const PrefStore *store, const char *path) {
    if (store == nullptr || path == nullptr) {
        return 1;
    }
    AttrTreePtr root(attr_tree_new());
    if (root == nullptr) {
        return 1;
    }
    SaveState state{root.get(), 0};
    ordered_tree_walk(store->prefs, save_visit, &state, ORDERED_TREE_ASCENDING);
    if (state.failed) {
        return 1;
    }
    // Through the safe save: a full disk at quit leaves the old file whole.
    return safe_save(
               path,
               [](const char *temp_path, int, void *tree) {
                   return attr_tree_save(static_cast<const AttrNode *>(tree), temp_path,
                                         ATTR_WRITE_INDENT | ATTR_WRITE_NEWLINES, 0);
               },
               root.get(), nullptr) == SAFE_SAVE_OK
               ? 0
               : 1;
}

// If no tree can be loaded the result is still 0 and the values stay as they were. Keys absent
// from the file also keep their current value; they are not reset.
int pref_store_load(PrefStore *store, const char *path) {
    if (store == nullptr || path == nullptr) {
        return 1;
    }
    AttrTreePtr root(attr_tree_load(nullptr, path, nullptr, nullptr));
    if (root == nullptr) {
        return 0;
    }
    for (const AttrNode *e = attr_child_find(root.get(), nullptr, ATTR_NODE_ELEMENT); e != nullptr;
         e = attr_sibling_find(e, nullptr, ATTR_NODE_ELEMENT)) {
        const AttrNode *first = e->first_child;
        if (first == nullptr) {
            // Passes "" rather than null, because null would bring back the default instead of the
            // saved empty text.
            set_value(store, e->name, GROUP_ANY, "", SET_QUIET);
        } else if (first->kind == ATTR_NODE_TEXT) {
            set_value(store, e->name, GROUP_ANY, first->name, SET_QUIET);
        }
    }
    return 0;
}

// Compares text, not meaning: "1.0" differs from a default of "1", while a value explicitly set to
// the default's text counts as not set and is not saved.
int pref_is_user_set(const Pref *pref) {
    if (pref == nullptr || pref->value == nullptr) {
        return 0;
    }
    return strcmp(pref->value, default_of(pref->row)) != 0 ? 1 : 0;
}

const char *pref_type_name(int type) {
    static const char *const names[] = {
        "integer", "boolean",           "RGB",      "option",   "decimal",
        "string",  "string multi-line", "filename", "directory"};
    // Types count from 1, so type 5 reads names[4], "decimal". The list must keep the order of the
    // type numbers.
    return type >= 1 && type <= 9 ? names[type - 1] : nullptr;
}

// Takes the value apart from the pref, so that a text other than the current one, such as the
// default, can be shown by the row's rules. Output too long for the buffer is cut and still
// terminated.
void pref_value_text(const Pref *pref, const char *value, char *buffer, size_t size) {
    if (buffer == nullptr || size == 0) {
        return;
    }
    buffer[0] = '\0';
    if (pref == nullptr || value == nullptr) {
        return;
    }
    int n = 0;
    switch (pref->row->type) {
    case PREF_TYPE_RGB:
        if (text_to_int(value, &n, nullptr, 0) != 0) {
            snprintf(buffer, size, "?");
        } else {
            // Red is in bits 16 to 23, green in 8 to 15 and blue in 0 to 7: 16744448 is 0xFF8000
            // and shows as ( 255 , 128 , 0 ).
            snprintf(buffer, size, "( %i , %i , %i )", (n >> 16) & 0xFF, (n >> 8) & 0xFF, n & 0xFF);
        }
        return;
    case PREF_TYPE_OPTION: {
        if (text_to_int(value, &n, nullptr, 0) != 0) {
            snprintf(buffer, size, "?");
            return;
        }
        // Options holds the choice names separated by tabs, and the number selects one. The
        // returned field is freed here; without a name, "?" is shown beside the number.
        char *name =
            pref->row->options != nullptr ? text_field(pref->row->options, "\t", n) : nullptr;
        snprintf(buffer, size, "( %i ) = %s", n, name != nullptr ? name : "?");
        free(name);
        return;
    }
    case PREF_TYPE_BOOL:
        // Just the first character decides, so empty text shows as TRUE.
        snprintf(buffer, size, "%s", value[0] == '0' ? "FALSE" : "TRUE");
        return;
    default:
        snprintf(buffer, size, "%s", value);
        return;
    }
}

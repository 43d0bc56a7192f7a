#include "engine/book_file.h"

#include "engine/book.h"
#include "engine/cell.h"
#include "engine/cell_ref.h"
#include "engine/chart.h"
#include "engine/sheet.h"
#include "engine/sheet_file.h"
#include "kit/attr_tree.h"
#include "kit/zip.h"

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <vector>

namespace {

enum { BASE_SIZE = 2048 };

const char SHEET_FOLDER[] = "/sheet/";
const char VALUES_FOLDER[] = "/values/";
const char PREFS_ENTRY[] = "/prefs/book.txt";
const char CHART_FOLDER[] = "/chart/";

// Integer cell preferences in the order "book.txt" writes them.
struct IntField {
    const char *name;
    int CellPrefs::*field;
};
const IntField CELL_INTS[] = {
    {"align_horizontal", &CellPrefs::align_horizontal},
    {"color_background", &CellPrefs::color_background},
    {"color_foreground", &CellPrefs::color_foreground},
    {"format", &CellPrefs::format},
    {"width", &CellPrefs::width},
    {"num_decimal_places", &CellPrefs::num_decimal_places},
    {"num_zeros", &CellPrefs::num_zeros},
    {"bold_text", &CellPrefs::bold_text},
    {"locked", &CellPrefs::locked},
};

struct TextField {
    const char *name;
    char *CellPrefs::*field;
};
const TextField CELL_TEXTS[] = {
    {"format_datetime", &CellPrefs::format_datetime},
    {"num_thousands", &CellPrefs::num_thousands},
    {"text_prefix", &CellPrefs::text_prefix},
    {"text_suffix", &CellPrefs::text_suffix},
};

struct SheetField {
    const char *name;
    int SheetPrefs::*field;
};
const SheetField SHEET_INTS[] = {
    {"cursor_r1", &SheetPrefs::cursor_r1},
    {"cursor_c1", &SheetPrefs::cursor_c1},
    {"cursor_r2", &SheetPrefs::cursor_r2},
    {"cursor_c2", &SheetPrefs::cursor_c2},
    {"split_r1", &SheetPrefs::split_r1},
    {"split_c1", &SheetPrefs::split_c1},
    {"split_r2", &SheetPrefs::split_r2},
    {"split_c2", &SheetPrefs::split_c2},
    {"start_row", &SheetPrefs::start_row},
    {"start_col", &SheetPrefs::start_col},
    {"locked", &SheetPrefs::locked},
    {"print_grid_off", &SheetPrefs::print_grid_off},
    {"print_headers", &SheetPrefs::print_headers},
    {"print_title_r1", &SheetPrefs::print_title_r1},
    {"print_title_r2", &SheetPrefs::print_title_r2},
    {"print_landscape", &SheetPrefs::print_landscape},
    {"print_paper", &SheetPrefs::print_paper},
    {"print_margin_top", &SheetPrefs::print_margin_top},
    {"print_margin_right", &SheetPrefs::print_margin_right},
    {"print_margin_bottom", &SheetPrefs::print_margin_bottom},
    {"print_margin_left", &SheetPrefs::print_margin_left},
    {"print_scale", &SheetPrefs::print_scale},
    {"print_fit_wide", &SheetPrefs::print_fit_wide},
};

// Replaces *slot by a copy of value; an empty value is stored as none. false when out
// of memory (the old text then stays).
bool replace_text(char **slot, const char *value) {
    char *copy = nullptr;
    if (value != nullptr && value[0] != '\0') {
        copy = strdup(value);
        if (copy == nullptr) {
            return false;
        }
    }
    std::free(*slot);
    *slot = copy;
    return true;
}

// ---- Saving ----

struct NamedSheet {
    const char *name;
    const Sheet *sheet;
};

struct Entry {
    std::string name;
    char *data = nullptr;
    size_t size = 0;
    ZipStream *stream = nullptr; // the bytes, deflated as they were written (sheet texts)
    bool shared = false;         // data or stream belongs to an earlier entry
};

struct EntryList {
    std::vector<Entry> entries;
    ~EntryList() {
        for (Entry &e : entries) {
            if (!e.shared) {
                std::free(e.data);
                zip_stream_free(e.stream);
            }
        }
    }
};

// The archive's record for an entry; the bytes stay the entry's.
ZipEntry zip_record(const Entry &e) {
    ZipEntry z{};
    z.name = const_cast<char *>(e.name.c_str());
    z.data = e.data;
    z.size = e.size;
    z.stream = e.stream;
    z.compress = 1;
    return z;
}

// A sheet's text as the archive's next entry, deflated and written while the text is made,
// so that neither the text nor its deflated bytes sit in memory whole beside the book.
// BOOK_FILE_ERR_ENTRY, or the archive's failure.
int add_sheet_text(const Sheet *sheet, int type, Entry *e, int *formulas, ZipWriter *writer) {
    e->stream = zip_writer_stream(writer, e->name.c_str());
    if (e->stream == nullptr || sheet_save_zip_stream(sheet, type, e->stream, formulas) != 0) {
        return BOOK_FILE_ERR_ENTRY; // a failure of the archive's own comes first when closing
    }
    ZipEntry z = zip_record(*e);
    return zip_writer_add(writer, &z, 1);
}

// True when the sheet holds a formula cell of any kind, failed ones included.
bool holds_formulas(const Sheet *sheet) {
    return sheet_scan(
               const_cast<Sheet *>(sheet), 1, 1, 0, 0,
               [](Sheet *, Cell *cell, int, int, void *) -> int {
                   return cell->type >= CELL_TYPE_FORMULA && cell->type <= CELL_TYPE_FORMULA_ERROR;
               },
               nullptr) == 2;
}

int list_sheet(Sheet *sheet, const char *name, void *user_data) {
    static_cast<std::vector<NamedSheet> *>(user_data)->push_back({name, sheet});
    return 0;
}

int add_cell_prefs(Sheet *, Cell *cell, int row, int col, void *user_data) {
    if (cell_has_default_prefs(cell)) {
        return 0;
    }
    AttrNode *element = attr_element_add(static_cast<AttrNode *>(user_data), "cell");
    if (element == nullptr) {
        return 1;
    }
    char ref[32];
    std::snprintf(ref, sizeof ref, "r%uc%u", static_cast<unsigned>(row),
                  static_cast<unsigned>(col));
    if (attr_set(element, "ref", ref) != 0) {
        return 1;
    }
    const CellPrefs *def = cell_prefs_default();
    for (const IntField &f : CELL_INTS) {
        if (cell_prefs(cell)->*f.field != def->*f.field &&
            attr_set_int(element, f.name, cell_prefs(cell)->*f.field) != 0) {
            return 1;
        }
    }
    for (const TextField &f : CELL_TEXTS) {
        const char *text = cell_prefs(cell)->*f.field;
        if (text != nullptr && attr_set(element, f.name, text) != 0) {
            return 1;
        }
    }
    return 0;
}

bool set_text_attr(AttrNode *element, const char *name, const char *text) {
    return text == nullptr || text[0] == '\0' || attr_set(element, name, text) == 0;
}

// The "book.txt" text: book prefs, then each sheet's prefs with its non-default cells.
char *prefs_text(const Book *book, const std::vector<NamedSheet> &sheets, size_t *length) {
    AttrTreePtr root(attr_tree_new());
    if (root == nullptr) {
        return nullptr;
    }
    AttrNode *bp = attr_element_add(root.get(), "book_prefs");
    if (bp == nullptr || attr_set_int(bp, "disable_locks", book->prefs.disable_locks) != 0 ||
        attr_set_int(bp, "auto_recalc", book->prefs.auto_recalc) != 0 ||
        !set_text_attr(bp, "author", book->prefs.author) ||
        !set_text_attr(bp, "comment", book->prefs.comment) ||
        !set_text_attr(bp, "active_sheet", book->prefs.active_sheet)) {
        return nullptr;
    }
    for (const NamedSheet &ns : sheets) {
        AttrNode *sp = attr_element_add(bp, "sheet_prefs");
        if (sp == nullptr || attr_set(sp, "name", ns.name) != 0) {
            return nullptr;
        }
        for (const SheetField &f : SHEET_INTS) {
            int v = ns.sheet->prefs.*f.field;
            if (v != 0 && attr_set_int(sp, f.name, v) != 0) {
                return nullptr;
            }
        }
        // Row 0 and column 0 carry widths and row settings, so the walk starts there.
        if (sheet_scan(const_cast<Sheet *>(ns.sheet), 0, 0, 0, 0, add_cell_prefs, sp) !=
            SHEET_SCAN_DONE) {
            return nullptr;
        }
    }
    return attr_tree_text(root.get(), ATTR_WRITE_INDENT | ATTR_WRITE_NEWLINES, length);
}

// Makes the book's entries and adds them to writer in order, each sheet text as it is made;
// the list keeps their bytes until the archive is closed.
int write_entries(const Book *book, const char *name_path, int type, ZipWriter *writer,
                  EntryList *list) {
    const int sheet_type =
        type <= FILE_TYPE_TSV_BOOK_VALUE ? FILE_TYPE_TSV_CONTENT : FILE_TYPE_LEDGER;
    const bool with_values =
        type == FILE_TYPE_TSV_BOOK_VALUE || type == FILE_TYPE_LEDGER_BOOK_VALUE;
    std::vector<NamedSheet> sheets;
    book_for_each_sheet(const_cast<Book *>(book), list_sheet, &sheets);
    char base[BASE_SIZE];
    book_file_base(name_path, base, sizeof base);

    // Whether each sheet's value text differs from its content text, as its writing found.
    std::vector<int> formulas(sheets.size(), 0);
    for (int pass = 0; pass < (with_values ? 2 : 1); pass++) {
        const char *folder = pass == 0 ? SHEET_FOLDER : VALUES_FOLDER;
        // The value types follow their content types: 1 -> 3, 7 -> 9.
        const int text_type = pass == 0 ? sheet_type : sheet_type + 2;
        for (size_t i = 0; i < sheets.size(); i++) {
            const NamedSheet &ns = sheets[i];
            Entry e;
            e.name = std::string(base) + folder + ns.name;
            if (pass == 1 && formulas[i] == 0) {
                // Without formulas the value text is the content text: share its bytes.
                e.stream = list->entries[i].stream;
                e.shared = true;
                list->entries.push_back(std::move(e));
                ZipEntry z = zip_record(list->entries.back());
                if (int rc = zip_writer_add(writer, &z, 1)) {
                    return rc;
                }
                continue;
            }
            // Listed first, so that the list releases what a failure leaves.
            list->entries.push_back(std::move(e));
            if (int rc = add_sheet_text(ns.sheet, text_type, &list->entries.back(), &formulas[i],
                                        writer)) {
                return rc;
            }
        }
    }
    const size_t texts = list->entries.size();
    Entry prefs;
    prefs.name = std::string(base) + PREFS_ENTRY;
    prefs.data = prefs_text(book, sheets, &prefs.size);
    if (prefs.data == nullptr) {
        return BOOK_FILE_ERR_ENTRY;
    }
    list->entries.push_back(std::move(prefs));
    // Only sheets with charts get a chart entry, so books without charts keep their bytes.
    for (const NamedSheet &ns : sheets) {
        if (ns.sheet->charts == nullptr) {
            continue;
        }
        Entry e;
        e.name = std::string(base) + CHART_FOLDER + ns.name;
        if (chart_list_write(ns.sheet->charts, &e.data, &e.size) != 0) {
            return BOOK_FILE_ERR_ENTRY;
        }
        list->entries.push_back(std::move(e));
    }
    // The rest go together, to be deflated side by side.
    std::vector<ZipEntry> rest;
    for (size_t i = texts; i < list->entries.size(); i++) {
        rest.push_back(zip_record(list->entries[i]));
    }
    return zip_writer_add(writer, rest.data(), rest.size());
}

// ---- Loading ----

struct LoadState {
    Book *book = nullptr;
    Book *values = nullptr;
    AttrNode *prefs = nullptr;
    bool have_prefs = false;
    bool got_sheet = false;
    bool got_values = false; // a values entry was seen (read or, being idle, skipped)
    int last_sheet_type = FILE_TYPE_TSV_CONTENT;
    bool recover = false;
    std::string failed_entry;      // the entry that ended reading
    std::vector<std::string> lost; // with recover: what was skipped, as the user sees it
    // Chart lists by sheet name, given to their sheets once every sheet is read.
    std::vector<std::pair<std::string, Chart *>> charts;
    // What the state still owns when reading ends early, by an exception included.
    ~LoadState() {
        for (auto &c : charts) {
            chart_list_free(c.second);
        }
        book_free(book);
        book_free(values);
        attr_node_free(prefs);
    }
};

// Callback results that end reading: an entry that cannot be used, and want of memory.
enum { LOAD_FAILED = 100, LOAD_MEMORY = 101 };

// The entry name's folder part: what follows its first "/", when it begins with folder.
const char *after_folder(const char *name, const char *folder) {
    const char *slash = std::strchr(name, '/');
    size_t n = std::strlen(folder);
    if (slash == nullptr || std::strncmp(slash, folder, n) != 0) {
        return nullptr;
    }
    return slash + n;
}

// 0, LOAD_FAILED for an entry that is no sheet text (or a second sheet of that name), or
// LOAD_MEMORY.
int add_parsed_sheet(Book **book, ZipEntry *entry, const char *name, int *type) {
    if (*book == nullptr) {
        *book = book_new();
        if (*book == nullptr) {
            return LOAD_MEMORY;
        }
    }
    int status = 0;
    SheetPtr sheet(sheet_parse_checked(entry->data, entry->size, nullptr, type, &status));
    if (sheet == nullptr) {
        return status == SHEET_PARSE_ERR_MEMORY ? LOAD_MEMORY : LOAD_FAILED;
    }
    if (book_get_sheet(*book, name) != nullptr) {
        return LOAD_FAILED;
    }
    if (book_add_sheet(*book, sheet.get(), name) != 0) {
        return LOAD_MEMORY;
    }
    sheet.release();
    return 0;
}

// An entry that cannot be used: noted and skipped when recovering, else the end.
int unusable(LoadState &s, const char *entry, const std::string &what) {
    if (s.recover) {
        s.lost.push_back(what);
        return 0;
    }
    s.failed_entry = entry;
    return LOAD_FAILED;
}

int read_entry(ZipEntry *entry, void *user_data) {
    LoadState &s = *static_cast<LoadState *>(user_data);
    const char *name = entry->name;
    if (const char *sheet_name_part = after_folder(name, SHEET_FOLDER)) {
        if (sheet_name_part[0] == '\0') {
            return 0;
        }
        int type = 0;
        int rc = add_parsed_sheet(&s.book, entry, sheet_name_part, &type);
        if (rc == LOAD_FAILED) {
            return unusable(s, name, std::string("sheet \"") + sheet_name_part + "\"");
        }
        if (rc != 0) {
            return rc;
        }
        s.got_sheet = true;
        s.last_sheet_type = type;
        return 0;
    }
    if (const char *value_name = after_folder(name, VALUES_FOLDER)) {
        if (value_name[0] == '\0') {
            return 0;
        }
        s.got_values = true;
        // Saved values stand only for formula results: for a sheet without formulas
        // (written before its values) there is nothing to take, so nothing is parsed.
        const Sheet *content = s.book != nullptr ? book_get_sheet(s.book, value_name) : nullptr;
        if (content != nullptr && !holds_formulas(content)) {
            return 0;
        }
        int type = 0;
        int rc = add_parsed_sheet(&s.values, entry, value_name, &type);
        if (rc == LOAD_FAILED) {
            return unusable(s, name,
                            std::string("the saved values of sheet \"") + value_name + "\"");
        }
        return rc;
    }
    if (const char *chart_sheet = after_folder(name, CHART_FOLDER)) {
        Chart *list = nullptr;
        if (chart_list_parse(entry->data, entry->size, &list) != 0) {
            return LOAD_MEMORY;
        }
        if (list != nullptr) {
            s.charts.push_back({chart_sheet, list});
        }
        return 0;
    }
    const char *rest = after_folder(name, "/prefs/");
    if (rest != nullptr && std::strcmp(rest, "book.txt") == 0 && !s.have_prefs) {
        s.have_prefs = true;
        if (entry->size > 0) {
            if (entry->size > static_cast<size_t>(LONG_MAX)) {
                return unusable(s, name, "the book's preferences");
            }
            s.prefs =
                attr_tree_parse(nullptr, entry->data, static_cast<long>(entry->size), nullptr);
            if (s.prefs == nullptr) {
                return LOAD_MEMORY;
            }
        }
    }
    return 0;
}

// false when memory ran out (the cell then keeps its preferences).
bool read_cell_prefs(Cell *cell, const AttrNode *element) {
    // The strings stay the element's: setting the preferences copies them.
    CellPrefs p = *cell_prefs(cell);
    for (const IntField &f : CELL_INTS) {
        attr_get_int(element, f.name, &(p.*f.field));
    }
    for (const TextField &f : CELL_TEXTS) {
        const char *value = nullptr;
        if (attr_get(element, f.name, &value) == 0) {
            p.*f.field = const_cast<char *>(value);
        }
    }
    return cell_prefs_set(cell, &p) == 0;
}

// false when memory ran out: a book that cannot take all its preferences is not loaded.
bool read_sheet_prefs(Sheet *sheet, const AttrNode *sp) {
    for (const SheetField &f : SHEET_INTS) {
        attr_get_int(sp, f.name, &(sheet->prefs.*f.field));
    }
    for (AttrNode *c = attr_child_find(sp, "cell", ATTR_NODE_ELEMENT); c != nullptr;
         c = attr_sibling_find(c, "cell", ATTR_NODE_ELEMENT)) {
        const char *ref_text = nullptr;
        CellRef ref;
        if (attr_get(c, "ref", &ref_text) != 0 || cell_ref_parse(ref_text, &ref, nullptr, 1) != 0 ||
            ref.row_relative || ref.col_relative || ref.row < 0 || ref.col < 0) {
            continue;
        }
        Cell *cell = sheet_make_cell(sheet, ref.row, ref.col);
        if (cell == nullptr || !read_cell_prefs(cell, c)) {
            return false;
        }
        // A cell is kept only for its text or its preferences.
        if (!cell_has_text(cell) && cell->type == CELL_TYPE_NONE && cell_has_default_prefs(cell)) {
            sheet_delete_cell(sheet, ref.row, ref.col);
        }
    }
    return true;
}

// false when memory ran out.
bool read_prefs(Book *book, const AttrNode *root) {
    const AttrNode *bp = attr_child_find(root, "book_prefs", ATTR_NODE_ELEMENT);
    if (bp == nullptr) {
        return true;
    }
    attr_get_int(bp, "disable_locks", &book->prefs.disable_locks);
    attr_get_int(bp, "auto_recalc", &book->prefs.auto_recalc);
    const struct {
        const char *name;
        char **slot;
    } texts[] = {
        {"author", &book->prefs.author},
        {"comment", &book->prefs.comment},
        {"active_sheet", &book->prefs.active_sheet},
    };
    for (const auto &t : texts) {
        const char *value = nullptr;
        if (attr_get(bp, t.name, &value) == 0 && !replace_text(t.slot, value)) {
            return false;
        }
    }
    for (AttrNode *sp = attr_child_find(bp, "sheet_prefs", ATTR_NODE_ELEMENT); sp != nullptr;
         sp = attr_sibling_find(sp, "sheet_prefs", ATTR_NODE_ELEMENT)) {
        const char *name = nullptr;
        if (attr_get(sp, "name", &name) != 0) {
            continue;
        }
        Sheet *sheet = book_get_sheet(book, name);
        if (sheet != nullptr && !read_sheet_prefs(sheet, sp)) {
            return false;
        }
    }
    return true;
}

int merge_value(Sheet *, Cell *value_cell, int row, int col, void *user_data) {
    if (value_cell->type != CELL_TYPE_NUMBER) {
        return 0;
    }
    // Saved values stand only for formula results: a number, a date or a text keeps the
    // value its own text gives it, whatever a (damaged or forged) value entry says.
    Cell *cell = sheet_get_cell(static_cast<const Sheet *>(user_data), row, col);
    if (cell != nullptr && cell->type >= CELL_TYPE_FORMULA &&
        cell->type <= CELL_TYPE_FORMULA_ERROR) {
        cell->value = value_cell->value;
        if (cell->type == CELL_TYPE_FORMULA_ERROR) {
            cell->type = CELL_TYPE_FORMULA_LIVE;
        }
    }
    return 0;
}

int merge_sheet(Sheet *value_sheet, const char *name, void *user_data) {
    Sheet *sheet = book_get_sheet(static_cast<Book *>(user_data), name);
    if (sheet != nullptr) {
        sheet_scan(value_sheet, 1, 1, 0, 0, merge_value, sheet);
    }
    return 0;
}

} // namespace

void book_file_base(const char *path, char *base, int size) {
    if (base == nullptr || size <= 0) {
        return;
    }
    base[0] = '\0';
    if (path == nullptr) {
        return;
    }
    const char *slash = std::strrchr(path, '/');
    const char *name = slash != nullptr ? slash + 1 : path;
    const char *dot = std::strrchr(name, '.');
    size_t n = dot != nullptr && dot != name ? static_cast<size_t>(dot - name) : std::strlen(name);
    if (n >= static_cast<size_t>(size)) {
        n = static_cast<size_t>(size) - 1;
    }
    std::memcpy(base, name, n);
    base[n] = '\0';
}

int book_save_named(const Book *book, const char *path, const char *name_path, int type) {
    if (book == nullptr || path == nullptr || path[0] == '\0' || name_path == nullptr ||
        type < FILE_TYPE_TSV_BOOK || type > FILE_TYPE_LEDGER_BOOK_VALUE) {
        return BOOK_FILE_ERR_ARGUMENT;
    }
    return zip_write_archive<EntryList>(path, [&](ZipWriter *writer, EntryList &list) {
        try {
            return write_entries(book, name_path, type, writer, &list);
        } catch (const std::bad_alloc &) {
            return static_cast<int>(BOOK_FILE_ERR_ENTRY);
        }
    });
}

int book_save(const Book *book, const char *path, int type) {
    return book_save_named(book, path, path, type);
}

Book *book_load(const char *path, int *type) {
    BookLoadResult result;
    Book *book = book_load_checked(path, BookLoadOptions(), &result);
    if (book != nullptr && type != nullptr) {
        *type = result.type;
    }
    return book;
}

namespace {

// 1 when the file starts like a ZIP archive (a local header or an empty archive's end
// record); -1 when it cannot be read.
int zip_signature(const char *path) {
    FILE *f = std::fopen(path, "rb");
    if (f == nullptr) {
        return -1;
    }
    unsigned char m[4] = {};
    size_t n = std::fread(m, 1, 4, f);
    std::fclose(f);
    return n == 4 && m[0] == 'P' && m[1] == 'K' &&
                   ((m[2] == 3 && m[3] == 4) || (m[2] == 5 && m[3] == 6))
               ? 1
               : 0;
}

Book *load_entries(const char *path, const BookLoadOptions &options, BookLoadResult &r) {
    LoadState s;
    s.recover = options.recover;
    s.book = book_new();
    if (s.book == nullptr) {
        r.status = BOOK_LOAD_ERR_MEMORY;
        return nullptr;
    }
    ZipReadOptions zip_options;
    zip_options.max_total = options.max_total;
    zip_options.recover = options.recover;
    ZipReadResult zip;
    int rc = zip_read_checked(path, read_entry, &s, zip_options, &zip);
    BookPtr book(s.book);
    BookPtr values(s.values);
    AttrTreePtr prefs(s.prefs);
    s.book = s.values = nullptr;
    s.prefs = nullptr;
    r.total = zip.total;
    for (const std::string &entry : zip.lost) {
        const char *sheet = after_folder(entry.c_str(), SHEET_FOLDER);
        const char *value = after_folder(entry.c_str(), VALUES_FOLDER);
        r.lost.push_back(sheet != nullptr ? std::string("sheet \"") + sheet + "\""
                         : value != nullptr
                             ? std::string("the saved values of sheet \"") + value + "\""
                             : "entry \"" + entry + "\"");
    }
    r.lost.insert(r.lost.end(), s.lost.begin(), s.lost.end());
    r.reason = zip.reason;
    if (rc == ZIP_ERR_MEMORY || rc == LOAD_MEMORY) {
        r.status = BOOK_LOAD_ERR_MEMORY;
        return nullptr;
    }
    if (rc == ZIP_ERR_TOO_LARGE) {
        r.status = BOOK_LOAD_ERR_TOO_LARGE;
        return nullptr;
    }
    if (rc == LOAD_FAILED) {
        r.reason = "entry \"" + s.failed_entry + "\" cannot be read";
    } else if (rc != 0 && r.reason.empty()) {
        r.reason = "the archive cannot be read";
    }
    if (rc != 0) {
        r.status = BOOK_LOAD_ERR_DAMAGED;
        return nullptr;
    }
    if (!s.have_prefs && !s.got_sheet) {
        // A sound archive of something else; a damaged one that gave up nothing usable.
        r.status = r.reason.empty() ? BOOK_LOAD_ERR_NOT_BOOK : BOOK_LOAD_ERR_DAMAGED;
        return nullptr;
    }
    if (prefs != nullptr && !read_prefs(book.get(), prefs.get())) {
        r.status = BOOK_LOAD_ERR_MEMORY;
        return nullptr;
    }
    if (values != nullptr) {
        book_for_each_sheet(values.get(), merge_sheet, book.get());
    }
    for (auto &c : s.charts) {
        Sheet *sheet = book_get_sheet(book.get(), c.first.c_str());
        // Charts of a sheet the archive does not hold are dropped with the load state.
        if (sheet != nullptr && sheet->charts == nullptr) {
            sheet->charts = c.second;
            c.second = nullptr;
        }
    }
    int detected =
        s.last_sheet_type == FILE_TYPE_LEDGER ? FILE_TYPE_LEDGER_BOOK : FILE_TYPE_TSV_BOOK;
    r.type = s.got_values ? detected + 1 : detected;
    if (!r.reason.empty() || !r.lost.empty()) {
        r.status = BOOK_LOAD_RECOVERED;
    }
    return book.release();
}

} // namespace

Book *book_load_checked(const char *path, const BookLoadOptions &options, BookLoadResult *result) {
    BookLoadResult scratch;
    BookLoadResult &r = result != nullptr ? *result : scratch;
    r = BookLoadResult();
    if (path == nullptr || path[0] == '\0') {
        r.status = BOOK_LOAD_ERR_READ;
        return nullptr;
    }
    int signature = zip_signature(path);
    if (signature <= 0) {
        r.status = signature < 0 ? BOOK_LOAD_ERR_READ : BOOK_LOAD_ERR_NOT_BOOK;
        return nullptr;
    }
    try {
        return load_entries(path, options, r);
    } catch (const std::bad_alloc &) {
        r.status = BOOK_LOAD_ERR_MEMORY;
        return nullptr;
    }
}

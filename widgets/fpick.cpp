// The file picker window: lists directories itself, converts names between the
// file system's encoding and UTF-8 for display, and keeps its settings in a store.
#include "widgets/fpick.h"

#include <gdk/gdkkeysyms.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <dirent.h>
#include <initializer_list>
#include <sys/stat.h>
#include <unistd.h>

#include "kit/file_util.h"
#include "kit/prefs.h"
#include "widgets/clist_sort.h"
#include "widgets/fpick_icons.h"
#include "widgets/vorn.h"

// Longest key prefix of a picker's preferences.
enum { FPICK_PREFIX_MAX = 127 };

// The per-picker record, under "Pigmo.fp_data" on the window, the toolbar and the list. Every
// setting a picker uses is its own: pickers open at once do not share any.
struct FpickState {
    // fpick_new copies the prefix with g_strlcpy, so a longer one is cut to 127 bytes. pkey then
    // puts it before a key name.
    char prefix[FPICK_PREFIX_MAX + 1]; // of the preference keys
    PrefStore *prefs;                  // borrowed
    GtkWidget *parent;                 // the window alerts and dialogs stand over
    int case_insensitive;              // list sorting
    int list_files;                    // cleared in directories-only mode
    int list_dirs;                     // always set
    // Starts at 0 from the zeroed allocation, which is why build_list shows the arrow of column 0
    // first. click_column accepts nothing above 3.
    int sort_column;                   // 0 ... 3
    int show_hidden;
    // Unused slots are empty strings. The combo's list holds pointers into this array, so it must
    // stay in place as long as history_list exists.
    char history[FPICK_HISTORY][FPICK_PATH_MAX]; // UTF-8, most recent first
    // Changed in list_dir alone, and only after the directory has been opened, so a failed listing
    // leaves the previous directory current.
    char current_dir[FPICK_PATH_MAX];            // file system encoding, ends in "/"
    char full_path[FPICK_PATH_MAX];              // filled by fpick_get_path
    GtkWidget *window, *ok_button, *cancel_button, *extra, *toolbar;
    // Indexed by the FPICK_TOOL_ numbers, in the order of the table in build_toolbar.
    GtkWidget *tools[5];
    GtkWidget *combo, *combo_entry, *list;
    // The first four sit in the column headers and belong to their containers. The last two are in
    // no container, so the record holds its own reference to them and fpick_destroy drops it.
    GtkWidget *sort_arrows[FPICK_COLUMNS];
    GtkWidget *name_entry;
    int sort_descending;
    // The nodes belong to the record, the strings do not: they are the slots of history. Freeing
    // the list therefore frees nodes only.
    GList *history_list; // the 16 history texts for the combo's drop-down
    FpickHandler ok_handler, cancel_handler;
    // The last file row chosen: its raw name and the text it put into the name field,
    // so that a name that does not convert to UTF-8 is still returned byte for byte.
    char picked_raw[FPICK_PATH_MAX];
    // Empty until a name has been picked or set. fpick_get_path compares it with the field's text:
    // equal means the user has not edited the name and picked_raw can be used as it is.
    char picked_shown[FPICK_PATH_MAX];
};

// The record's operations; the exported functions at the end take the picker widget.
static FpickState *state_of(GtkWidget *picker);
// Declared ahead because the signal handlers in the namespace below call these functions, which
// are defined after them.
static int list_dir(FpickState *s, const char *path);
static int enter_name(FpickState *s, const char *name);
static void history_add(FpickState *s, const char *dir);
static int create_dir(FpickState *s, const char *name);
static void create_dir_dialog(FpickState *s);
static void combo_change(FpickState *s);
static void click_column(FpickState *s, int column);

namespace {

// The one key for the record on all widgets that carry it. Once fpick_destroy has cleared it,
// state_of returns null and the exported functions do nothing.
constexpr const char *FPICK_DATA = "Pigmo.fp_data";

// Fills in the key, the type and the default; the remaining four fields of a row stay null or
// zero.
#define FP_ROW(key, type, def)                                                                     \
    { key, type, def, nullptr, nullptr, 0, nullptr }
// The keys carry no prefix here; fpick_register_prefs copies the table for a picker that has one.
// The names must match those built at run time, "fpick_dir_%i" and "fpick_col%i" with numbers
// starting at 1. The row with the null key ends the table.
const PrefTable fpick_prefs_table[] = {
    FP_ROW("fpick_case_insensitive", PREF_TYPE_INT, "1"),
    FP_ROW("fpick_show_hidden", PREF_TYPE_INT, "0"),
    FP_ROW("fpick_window_x", PREF_TYPE_INT, "0"),
    FP_ROW("fpick_window_y", PREF_TYPE_INT, "0"),
    FP_ROW("fpick_window_w", PREF_TYPE_INT, "600"),
    FP_ROW("fpick_window_h", PREF_TYPE_INT, "500"),
    FP_ROW("fpick_dir_1", PREF_TYPE_DIRECTORY, nullptr),
    FP_ROW("fpick_dir_2", PREF_TYPE_DIRECTORY, nullptr),
    FP_ROW("fpick_dir_3", PREF_TYPE_DIRECTORY, nullptr),
    FP_ROW("fpick_dir_4", PREF_TYPE_DIRECTORY, nullptr),
    FP_ROW("fpick_dir_5", PREF_TYPE_DIRECTORY, nullptr),
    FP_ROW("fpick_dir_6", PREF_TYPE_DIRECTORY, nullptr),
    FP_ROW("fpick_dir_7", PREF_TYPE_DIRECTORY, nullptr),
    FP_ROW("fpick_dir_8", PREF_TYPE_DIRECTORY, nullptr),
    FP_ROW("fpick_dir_9", PREF_TYPE_DIRECTORY, nullptr),
    FP_ROW("fpick_dir_10", PREF_TYPE_DIRECTORY, nullptr),
    FP_ROW("fpick_dir_11", PREF_TYPE_DIRECTORY, nullptr),
    FP_ROW("fpick_dir_12", PREF_TYPE_DIRECTORY, nullptr),
    FP_ROW("fpick_dir_13", PREF_TYPE_DIRECTORY, nullptr),
    FP_ROW("fpick_dir_14", PREF_TYPE_DIRECTORY, nullptr),
    FP_ROW("fpick_dir_15", PREF_TYPE_DIRECTORY, nullptr),
    FP_ROW("fpick_dir_16", PREF_TYPE_DIRECTORY, nullptr),
    FP_ROW("fpick_col1", PREF_TYPE_INT, "250"),
    FP_ROW("fpick_col2", PREF_TYPE_INT, "64"),
    FP_ROW("fpick_col3", PREF_TYPE_INT, "80"),
    FP_ROW("fpick_col4", PREF_TYPE_INT, "150"),
    {nullptr, 0, nullptr, nullptr, nullptr, 0, nullptr},
};
#undef FP_ROW

// Fallbacks for when a width cannot be read from the store. They repeat the defaults of fpick_col1
// to fpick_col4 in the table above, so change both together.
const int default_widths[4] = {250, 64, 80, 150};
const char *const column_titles[4] = {"Name", "Size", "Type", "Modified"};

// The prefixed key in a buffer of 256 bytes.
const char *pkey(const FpickState *s, char *buf, const char *name) {
    // A prefix of at most 127 bytes and the short names used here fit into 256 bytes with room to
    // spare. The buffer is the caller's, so the result lives only as long as that.
    g_snprintf(buf, 256, "%s%s", s->prefix, name);
    return buf;
}

// Any non-zero result of pref_get_int counts as "no value" and gives the fallback, so a picker
// still opens with usable settings when a key cannot be read.
int read_int(const FpickState *s, const char *name, int fallback) {
    char key[256];
    int v = 0;
    if (pref_get_int(s->prefs, pkey(s, key, name), &v) != 0) {
        return fallback;
    }
    return v;
}

void write_int(const FpickState *s, const char *name, int value) {
    char key[256];
    pref_set_int(s->prefs, pkey(s, key, name), value);
}

// Icons for the list, made once per process from their XPM data.
struct ListIcons {
    GdkPixmap *folder, *page;
    GdkBitmap *folder_mask, *page_mask;
};

// Leaves the outputs untouched when the data cannot be decoded. The caller passes fields of a
// static struct, so they are then still null.
void make_icon(const char *const *xpm, GdkPixmap **pixmap, GdkBitmap **mask) {
    GdkPixbuf *pb = gdk_pixbuf_new_from_xpm_data(const_cast<const char **>(xpm));
    if (pb == nullptr) {
        return;
    }
    // 128 is the alpha threshold: pixels with a lower alpha are left out of the mask and show the
    // list's background.
    gdk_pixbuf_render_pixmap_and_mask(pb, pixmap, mask, 128);
    g_object_unref(pb);
}

// The static struct starts out zeroed, so a null folder pixmap means "not made yet". The first
// listing creates the icons, and later ones from any picker reuse them.
const ListIcons &icons() {
    static ListIcons list_icons;
    if (list_icons.folder == nullptr) {
        make_icon(fpick_xpm_folder, &list_icons.folder, &list_icons.folder_mask);
        make_icon(fpick_xpm_page, &list_icons.page, &list_icons.page_mask);
    }
    return list_icons;
}

const char *cell_text(const GtkCListRow *row, int column) {
    const GtkCell *cell = &row->cell[column];
    // GTK_CELL_TEXT without an argument is the cell type, and with one it is the cast macro; the
    // same goes for GTK_CELL_PIXTEXT. Null text and other cell types give "", so that callers
    // never have to handle a null.
    switch (cell->type) {
    case GTK_CELL_TEXT:
        return GTK_CELL_TEXT(*cell)->text != nullptr ? GTK_CELL_TEXT(*cell)->text : "";
    case GTK_CELL_PIXTEXT:
        return GTK_CELL_PIXTEXT(*cell)->text != nullptr ? GTK_CELL_PIXTEXT(*cell)->text : "";
    default:
        return "";
    }
}

// Works purely on cell contents: columns 1 to 3 are the visible texts, 4 and 5 the hidden
// collation keys that list_dir stored. Changing the column order there means changing it here too.
gint compare_rows(GtkCList *clist, gconstpointer p1, gconstpointer p2) {
    // A list's compare function receives no user data, so the record is looked up on the list
    // itself.
    const auto *s = static_cast<const FpickState *>(g_object_get_data(G_OBJECT(clist), FPICK_DATA));
    const auto *r1 = static_cast<const GtkCListRow *>(p1);
    const auto *r2 = static_cast<const GtkCListRow *>(p2);
    FpickRowKeys k[2];
    const GtkCListRow *rows[2] = {r1, r2};
    for (int i = 0; i < 2; i++) {
        // The ".." row is the only one whose first cell stays plain text; every real entry is
        // given an icon and text there. A file can therefore not be mistaken for it by its name.
        k[i].dotdot = rows[i]->cell[0].type == GTK_CELL_TEXT;
        k[i].size = cell_text(rows[i], 1);
        k[i].type = cell_text(rows[i], 2);
        k[i].modified = cell_text(rows[i], 3);
        k[i].name_fold = cell_text(rows[i], 4);
        k[i].name_key = cell_text(rows[i], 5);
    }
    return fpick_row_compare(k[0], k[1], clist->sort_column,
                             clist->sort_type == GTK_SORT_DESCENDING,
                             s != nullptr && s->case_insensitive != 0);
}

void sort_list(FpickState *s) {
    clist_sort_apply(GTK_CLIST(s->list), s->sort_column, s->sort_descending);
}

// Rebuilds the drop-down from the history and puts the newest entry into the directory field.
// Whatever was typed there is replaced, which combo_change relies on after a failure.
void update_combo(FpickState *s) {
    g_list_free(s->history_list);
    s->history_list = nullptr;
    for (int i = 0; i < FPICK_HISTORY; i++) {
        s->history_list = g_list_append(s->history_list, s->history[i]);
    }
    // GTK makes its own list items from these strings, so history slots can later be overwritten
    // without upsetting the items already shown.
    gtk_combo_set_popdown_strings(GTK_COMBO(s->combo), s->history_list);
    gtk_entry_set_text(GTK_ENTRY(s->combo_entry), s->history[0]);
}

// Display text for a name in the file system's encoding: always valid UTF-8, so that
// a name in another encoding is shown with replacement characters instead of failing.
char *display_name(char *dst, const char *raw) {
    // dst must hold FPICK_PATH_MAX bytes and must not be the same buffer as raw, because the
    // fallback below reads raw again after dst has been written.
    vorn_locale_to_utf8(dst, raw, FPICK_PATH_MAX);
    if (!g_utf8_validate(dst, -1, nullptr)) {
        gchar *shown = g_filename_display_name(raw);
        g_strlcpy(dst, shown, FPICK_PATH_MAX);
        g_free(shown);
    }
    return dst;
}

// A directory is recognised by its size cell: list_dir leaves the text empty for a directory and
// gives the ".." row no text at all, which makes the cell type something other than GTK_CELL_TEXT.
// Files get their text from fpick_size_text.
bool row_is_dir(GtkCList *clist, int row) {
    gchar *size = nullptr;
    if (gtk_clist_get_cell_type(clist, row, 1) != GTK_CELL_TEXT ||
        !gtk_clist_get_text(clist, row, 1, &size)) {
        return true;
    }
    return size == nullptr || size[0] == '\0';
}

// Falls back to the focus row when nothing is selected. That can be -1, so callers have to check
// the result against the number of rows.
int selected_row(GtkCList *clist) {
    if (clist->selection != nullptr) {
        return GPOINTER_TO_INT(clist->selection->data);
    }
    return clist->focus_row;
}

// Takes a name in the file system's encoding, relative to the current directory. With "/usr/"
// current, "lib" leads to "/usr/lib" and ".." to "/"; list_dir then sees to the final slash.
int enter_raw(FpickState *s, const char *raw_name) {
    char path[FPICK_PATH_MAX];
    // The path is built in a local buffer before list_dir runs. raw_name may be the data of a row,
    // and that is freed as soon as the list is cleared.
    g_strlcpy(path, s->current_dir, sizeof path);
    if (strcmp(raw_name, "..") == 0) {
        fpick_parent_dir(path);
    } else {
        char joined[FPICK_PATH_MAX];
        fpick_path_join(joined, path, raw_name);
        g_strlcpy(path, joined, sizeof path);
    }
    fpick_collapse_slashes(path);
    return list_dir(s, path);
}

// A file row's name into the name field, remembering its raw form.
void pick_file_row(FpickState *s, int row) {
    // The row data is the name exactly as readdir gave it. It is null for a row without such data,
    // and the name field is then left alone.
    const char *raw = static_cast<const char *>(gtk_clist_get_row_data(GTK_CLIST(s->list), row));
    if (raw == nullptr) {
        return;
    }
    // Both forms are stored together, because fpick_get_path uses the raw one only while the field
    // still shows the other.
    g_strlcpy(s->picked_raw, raw, sizeof s->picked_raw);
    display_name(s->picked_shown, raw);
    gtk_entry_set_text(GTK_ENTRY(s->name_entry), s->picked_shown);
}

// Enters the directory of a row (the ".." row included).
void enter_row(FpickState *s, int row) {
    GtkCList *clist = GTK_CLIST(s->list);
    // The ".." row has no row data, so it must be told apart by its plain text cell before the raw
    // name is asked for.
    if (gtk_clist_get_cell_type(clist, row, 0) == GTK_CELL_TEXT) {
        enter_raw(s, "..");
        return;
    }
    const char *raw = static_cast<const char *>(gtk_clist_get_row_data(clist, row));
    if (raw != nullptr) {
        enter_raw(s, raw);
    }
}

// Runs for selections made by code as well as by the mouse. Those have a null event and so never
// count as a double click.
void on_select_row(GtkCList *clist, gint row, gint, GdkEvent *event, gpointer data) {
    auto *s = static_cast<FpickState *>(data);
    const bool dbl = event != nullptr && event->type == GDK_2BUTTON_PRESS;
    // A single click on a directory changes nothing, not even the name field, so a file name
    // already entered survives browsing.
    if (row_is_dir(clist, row)) {
        if (dbl) {
            enter_row(s, row);
        }
        return;
    }
    pick_file_row(s, row);
    if (dbl) {
        // The OK handler may destroy the picker and free the record, so this stays the last use of
        // it here.
        gtk_button_clicked(GTK_BUTTON(s->ok_button));
    }
}

void select_and_show(GtkCList *clist, int row) {
    // Covers the empty list too: End then asks for row -1, and Home for row 0 when there are 0
    // rows.
    if (row < 0 || row >= clist->rows) {
        return;
    }
    gtk_clist_select_row(clist, row, 0);
    // gtk_clist_select_row leaves the keyboard focus where it was. Without this line the arrow
    // keys would carry on from the old row.
    clist->focus_row = row;
    gtk_clist_moveto(clist, row, 0, 0.5, 0.0);
}

// Returning TRUE stops further handling of the key, so Home and End do not also get the list's own
// treatment. Other keys pass through to it.
gboolean on_list_key(GtkWidget *widget, GdkEventKey *event, gpointer data) {
    auto *s = static_cast<FpickState *>(data);
    GtkCList *clist = GTK_CLIST(widget);
    switch (event->keyval) {
    case GDK_Return:
    case GDK_KP_Enter: {
        int row = selected_row(clist);
        if (row < 0 || row >= clist->rows) {
            return TRUE;
        }
        // Return does what a double click does: a directory is entered, while a file goes into the
        // name field and presses OK.
        if (row_is_dir(clist, row)) {
            enter_row(s, row);
        } else {
            pick_file_row(s, row);
            gtk_button_clicked(GTK_BUTTON(s->ok_button));
        }
        return TRUE;
    }
    case GDK_Home:
    case GDK_KP_Home:
        select_and_show(clist, 0);
        return TRUE;
    case GDK_End:
    case GDK_KP_End:
        select_and_show(clist, clist->rows - 1);
        return TRUE;
    default:
        return FALSE;
    }
}

void on_click_column(GtkCList *, gint column, gpointer data) {
    click_column(static_cast<FpickState *>(data), column);
}

void on_combo_activate(GtkWidget *, gpointer data) {
    combo_change(static_cast<FpickState *>(data));
}

void on_tool(GtkWidget *widget, gpointer data) {
    // The handler's data argument carries the tool's number, so the record comes from the button.
    // fpick_destroy clears it there, and a late click then ends at the null check.
    FpickState *s = static_cast<FpickState *>(g_object_get_data(G_OBJECT(widget), FPICK_DATA));
    if (s == nullptr) {
        return;
    }
    switch (GPOINTER_TO_INT(data)) {
    case FPICK_TOOL_UP:
        enter_raw(s, "..");
        break;
    case FPICK_TOOL_HOME: {
        char name[FPICK_PATH_MAX];
        char path[FPICK_PATH_MAX];
        // The field holds UTF-8 but fpick_set_path expects the file system's encoding, hence the
        // conversion. The name goes along so that it survives the move: with home "/h" and "a.txt"
        // in the field, the path is "/h/a.txt", which lists "/h" and puts "a.txt" back.
        vorn_utf8_to_locale(name, gtk_entry_get_text(GTK_ENTRY(s->name_entry)), sizeof name);
        g_snprintf(path, sizeof path, "%s/%s", home_directory(), name);
        fpick_set_path(s->window, path, 0);
        break;
    }
    case FPICK_TOOL_CREATE:
        create_dir_dialog(s);
        break;
    case FPICK_TOOL_HIDDEN:
        // A toggle button has already changed state when "clicked" arrives, so this reads the new
        // setting. The directory has to be read again because hidden entries were never put into
        // the list.
        s->show_hidden = gtk_toggle_button_get_active(GTK_TOGGLE_BUTTON(widget)) ? 1 : 0;
        list_dir(s, s->current_dir);
        break;
    case FPICK_TOOL_CASE:
        // No new listing is needed: each entry carries both a case-folded and a plain key, and
        // only the choice between them changes.
        s->case_insensitive = gtk_toggle_button_get_active(GTK_TOGGLE_BUTTON(widget)) ? 1 : 0;
        sort_list(s);
        break;
    default:
        break;
    }
}

void on_ok(GtkWidget *, gpointer data) {
    auto *s = static_cast<FpickState *>(data);
    if (s->ok_handler != nullptr) {
        // The handler may call fpick_destroy, which frees the record; nothing may touch it after
        // this call.
        s->ok_handler(s->window);
    }
}

void on_cancel(GtkWidget *, gpointer data) {
    auto *s = static_cast<FpickState *>(data);
    if (s->cancel_handler != nullptr) {
        s->cancel_handler(s->window);
    }
}

// Closing the window counts as Cancel. TRUE keeps GTK from destroying the window itself, so that
// the cancel handler decides what happens and the record does not outlive its widgets.
gboolean on_delete(GtkWidget *, GdkEvent *, gpointer data) {
    on_cancel(nullptr, data);
    return TRUE;
}

void on_list_realize(GtkWidget *widget, gpointer) {
    GtkCList *clist = GTK_CLIST(widget);
    // Height 0 makes the list derive the height from its font, which is why this waits until the
    // widget is realized. The result is then raised to at least 16 pixels to leave room for the
    // icons.
    gtk_clist_set_row_height(clist, 0);
    if (clist->row_height < 16) {
        gtk_clist_set_row_height(clist, 16);
    }
}

GtkWidget *tool_image(const char *const *xpm) {
    GdkPixbuf *pb = gdk_pixbuf_new_from_xpm_data(const_cast<const char **>(xpm));
    GtkWidget *image = gtk_image_new_from_pixbuf(pb);
    // The image holds its own reference, so the one from loading is dropped. If loading failed,
    // the button simply gets an empty image.
    if (pb != nullptr) {
        g_object_unref(pb);
    }
    gtk_widget_show(image);
    return image;
}

GtkWidget *build_toolbar(FpickState *s) {
    GtkWidget *toolbar = gtk_toolbar_new();
    gtk_toolbar_set_style(GTK_TOOLBAR(toolbar), GTK_TOOLBAR_ICONS);
    struct Tool {
        const char *tip;
        const char *const *xpm;
        bool toggle;
    };
    // The order must follow the FPICK_TOOL_ numbers: the index here is what on_tool receives and
    // what fpick_tool looks up. Up, Home and Create are plain buttons, the last two are toggles.
    static const Tool tools[5] = {
        {"Up", fpick_xpm_up, false},
        {"Home", fpick_xpm_home, false},
        {"Create New Directory", fpick_xpm_newdir, false},
        {"Show Hidden Files", fpick_xpm_hidden, true},
        {"Case Insensitive Sort", fpick_xpm_case, true},
    };
    for (int i = 0; i < 5; i++) {
        s->tools[i] = gtk_toolbar_append_element(
            GTK_TOOLBAR(toolbar),
            tools[i].toggle ? GTK_TOOLBAR_CHILD_TOGGLEBUTTON : GTK_TOOLBAR_CHILD_BUTTON, nullptr,
            nullptr, tools[i].tip, nullptr, tool_image(tools[i].xpm), nullptr, nullptr);
        g_object_set_data(G_OBJECT(s->tools[i]), FPICK_DATA, s);
    }
    gtk_widget_show(toolbar);
    return toolbar;
}

void build_list(FpickState *s, GtkWidget *box) {
    GtkWidget *scroll = gtk_scrolled_window_new(nullptr, nullptr);
    gtk_scrolled_window_set_policy(GTK_SCROLLED_WINDOW(scroll), GTK_POLICY_AUTOMATIC,
                                   GTK_POLICY_AUTOMATIC);
    gtk_widget_show(scroll);
    gtk_box_pack_start(GTK_BOX(box), scroll, TRUE, TRUE, 5);

    s->list = gtk_clist_new(FPICK_COLUMNS);
    g_object_set_data(G_OBJECT(s->list), FPICK_DATA, s); // for compare_rows
    GtkCList *clist = GTK_CLIST(s->list);
    static const GtkJustification justify[4] = {GTK_JUSTIFY_LEFT, GTK_JUSTIFY_RIGHT,
                                                GTK_JUSTIFY_RIGHT, GTK_JUSTIFY_CENTER};
    for (int i = 0; i < FPICK_COLUMNS; i++) {
        // Columns 4 and 5 hold the sort keys. They have to exist for compare_rows to reach them,
        // but are never shown.
        if (i >= 4) {
            // No header: the arrow exists only to keep the record's shape.
            s->sort_arrows[i] = gtk_arrow_new(GTK_ARROW_DOWN, GTK_SHADOW_IN);
            gtk_clist_set_column_visibility(clist, i, FALSE);
            continue;
        }
        s->sort_arrows[i] = clist_sort_title(clist, i, column_titles[i]);
        gtk_clist_set_column_justification(clist, i, justify[i]);
        char name[16];
        // The preference names count from 1, so column 0 reads fpick_col1. fpick_destroy writes
        // the widths back under the same names.
        g_snprintf(name, sizeof name, "fpick_col%i", i + 1);
        gtk_clist_set_column_width(clist, i, read_int(s, name, default_widths[i]));
    }
    // Columns 4 and 5 have no header; their arrows are never packed.
    for (int i = 4; i < FPICK_COLUMNS; i++) {
        // Taking over the floating reference makes the record the owner of these two arrows;
        // fpick_destroy releases them.
        g_object_ref_sink(s->sort_arrows[i]);
    }
    gtk_widget_show(s->sort_arrows[0]);
    gtk_clist_column_titles_show(clist);
    // Browse mode keeps one row selected, so that Return in the list normally has a row to act on.
    gtk_clist_set_selection_mode(clist, GTK_SELECTION_BROWSE);
    gtk_clist_set_compare_func(clist, compare_rows);
    gtk_container_add(GTK_CONTAINER(scroll), s->list);
    gtk_widget_show(s->list);
    g_signal_connect(s->list, "select_row", G_CALLBACK(on_select_row), s);
    g_signal_connect(s->list, "key_press_event", G_CALLBACK(on_list_key), s);
    g_signal_connect(s->list, "click_column", G_CALLBACK(on_click_column), s);
    g_signal_connect(s->list, "realize", G_CALLBACK(on_list_realize), nullptr);
}

// Stored directories are in the file system's encoding and become UTF-8 here; fpick_destroy
// converts them the other way. A slot that is not set becomes an empty string.
void load_history(FpickState *s) {
    for (int i = 0; i < FPICK_HISTORY; i++) {
        char name[32];
        char key[256];
        g_snprintf(name, sizeof name, "fpick_dir_%i", i + 1);
        const char *value = nullptr;
        if (pref_get_string(s->prefs, pkey(s, key, name), &value) == 0 && value != nullptr) {
            display_name(s->history[i], value);
        } else {
            s->history[i][0] = '\0';
        }
    }
}

} // namespace

static FpickState *state_of(GtkWidget *picker) {
    if (picker == nullptr) {
        return nullptr;
    }
    return static_cast<FpickState *>(g_object_get_data(G_OBJECT(picker), FPICK_DATA));
}

int fpick_register_prefs(PrefStore *store, const char *prefix) {
    if (store == nullptr) {
        return 1;
    }
    if (prefix == nullptr || prefix[0] == '\0') {
        // Without a prefix the static table can be registered directly. With one the keys differ
        // per picker, so a prefixed copy goes to the store instead.
        return pref_store_add_table(store, fpick_prefs_table, 0);
    }
    PrefTable *copy = pref_table_copy_prefixed(fpick_prefs_table, prefix);
    if (copy == nullptr) {
        return 1;
    }
    return pref_store_add_table(store, copy, 1);
}

GtkWidget *fpick_new(const char *title, int flags, GtkWidget *parent, PrefStore *prefs,
                     const char *prefix) {
    if (parent == nullptr) {
        return nullptr;
    }
    // The zeroed memory matters: empty history and names, null handlers, sorting by column 0
    // ascending and no list to free in the first update_combo all come from it.
    auto *s = static_cast<FpickState *>(g_try_malloc0(sizeof(FpickState)));
    if (s == nullptr) {
        return nullptr;
    }
    g_strlcpy(s->prefix, prefix != nullptr ? prefix : "", sizeof s->prefix);
    s->prefs = prefs;
    s->parent = parent;
    // These fallbacks repeat the defaults of the preference table. They must be read before the
    // toolbar's toggles are set from them further down.
    s->case_insensitive = read_int(s, "fpick_case_insensitive", 1);
    s->show_hidden = read_int(s, "fpick_show_hidden", 0);
    s->list_dirs = 1;
    s->list_files = (flags & FPICK_DIRS_ONLY) ? 0 : 1;

    s->window =
        vorn_window_new(GTK_WINDOW_TOPLEVEL, title != nullptr ? title : "", GTK_WIN_POS_NONE, true);
    g_object_set_data(G_OBJECT(s->window), FPICK_DATA, s);
    // Kept above the main window by the window manager while it is modal.
    if (GTK_IS_WINDOW(parent)) {
        // The parent need not be a window: another widget is accepted, and the picker is then not
        // tied to it.
        gtk_window_set_transient_for(GTK_WINDOW(s->window), GTK_WINDOW(parent));
    }
    GtkWidget *vbox = gtk_vbox_new(FALSE, 0);
    gtk_widget_show(vbox);
    gtk_container_add(GTK_CONTAINER(s->window), vbox);

    GtkWidget *top = gtk_hbox_new(FALSE, 0);
    gtk_widget_show(top);
    gtk_box_pack_start(GTK_BOX(vbox), top, FALSE, FALSE, 5);
    s->combo = gtk_combo_new();
    // Keeps the combo from opening its drop-down on Return, which is needed here to go to the
    // typed directory.
    gtk_combo_disable_activate(GTK_COMBO(s->combo));
    s->combo_entry = GTK_COMBO(s->combo)->entry;
    gtk_widget_show(s->combo);
    gtk_box_pack_start(GTK_BOX(top), s->combo, TRUE, TRUE, 5);
    load_history(s);
    update_combo(s);
    g_signal_connect(s->combo_entry, "activate", G_CALLBACK(on_combo_activate), s);
    // The drop-down hides after a choice, and also when it is closed without one. combo_change
    // handles both, because it returns early when the directory is still the current one.
    g_signal_connect(GTK_COMBO(s->combo)->popwin, "hide", G_CALLBACK(on_combo_activate), s);
    s->toolbar = build_toolbar(s);
    g_object_set_data(G_OBJECT(s->toolbar), FPICK_DATA, s);
    gtk_box_pack_start(GTK_BOX(top), s->toolbar, FALSE, FALSE, 0);

    build_list(s, vbox);

    s->extra = gtk_vbox_new(FALSE, 0);
    gtk_widget_show(s->extra);
    gtk_box_pack_start(GTK_BOX(vbox), s->extra, FALSE, FALSE, 5);

    GtkAccelGroup *accel = gtk_accel_group_new();
    gtk_window_add_accel_group(GTK_WINDOW(s->window), accel);
    // The window keeps a reference to the group, so the creator's can go. The pointer stays usable
    // below for as long as the window exists.
    g_object_unref(accel);

    GtkWidget *name_row = gtk_hbox_new(FALSE, 0);
    gtk_widget_show(name_row);
    gtk_box_pack_start(GTK_BOX(vbox), name_row, FALSE, FALSE, 0);
    s->name_entry = gtk_entry_new();
    gtk_entry_set_max_length(GTK_ENTRY(s->name_entry), 256);
    gtk_widget_show(s->name_entry);
    gtk_box_pack_start(GTK_BOX(name_row), s->name_entry, TRUE, TRUE, 5);

    GtkWidget *buttons = gtk_hbox_new(FALSE, 0);
    gtk_widget_show(buttons);
    gtk_box_pack_start(GTK_BOX(vbox), buttons, FALSE, FALSE, 0);
    s->cancel_button = gtk_button_new_with_label("Cancel");
    s->ok_button = gtk_button_new_with_label("OK");
    // Packed from the end, so Cancel, coming first, stands at the far right with OK to its left.
    for (GtkWidget *b : {s->cancel_button, s->ok_button}) {
        gtk_widget_set_size_request(b, 100, -1);
        gtk_widget_show(b);
        gtk_box_pack_end(GTK_BOX(buttons), b, FALSE, FALSE, 5);
    }
    gtk_widget_add_accelerator(s->cancel_button, "clicked", accel, GDK_Escape, GdkModifierType(0),
                               GtkAccelFlags(0));
    // The arguments are swapped so that gtk_button_clicked receives the OK button. Return in the
    // name field thus takes the same route as a click.
    g_signal_connect_swapped(s->name_entry, "activate", G_CALLBACK(gtk_button_clicked),
                             s->ok_button);
    g_signal_connect(s->ok_button, "clicked", G_CALLBACK(on_ok), s);
    g_signal_connect(s->cancel_button, "clicked", G_CALLBACK(on_cancel), s);
    g_signal_connect(s->window, "delete_event", G_CALLBACK(on_delete), s);

    // Signals connect after the toggles are set, so setting them lists nothing.
    gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(s->tools[FPICK_TOOL_HIDDEN]),
                                 s->show_hidden != 0);
    gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(s->tools[FPICK_TOOL_CASE]),
                                 s->case_insensitive != 0);
    for (int i = 0; i < 5; i++) {
        // The number is passed instead of the record, which on_tool takes from the button. These
        // handlers are therefore not found by the disconnect in fpick_destroy, and do not need to
        // be.
        g_signal_connect(s->tools[i], "clicked", G_CALLBACK(on_tool), GINT_TO_POINTER(i));
    }
    if (flags & FPICK_DIRS_ONLY) {
        // The field is hidden, not left out: other functions read and write its text without
        // checking the mode.
        gtk_widget_hide(s->name_entry);
    }
    gtk_widget_grab_focus((flags & FPICK_FOCUS_NAME) ? s->name_entry : s->list);
    return s->window;
}

void fpick_setup(GtkWidget *picker, GtkWidget *extra, FpickHandler ok, FpickHandler cancel) {
    FpickState *s = state_of(picker);
    if (s == nullptr) {
        return;
    }
    // Either handler may be null, and its button then does nothing. Both are called with the
    // picker window.
    s->ok_handler = ok;
    s->cancel_handler = cancel;
    if (extra != nullptr) {
        gtk_box_pack_start(GTK_BOX(s->extra), extra, FALSE, FALSE, 0);
    }
}

// Opens the directory first and changes the record and the list only when that worked, so after
// FPICK_LIST_FAILED the old listing still stands. Path is in the file system's encoding.
static int list_dir(FpickState *s, const char *path) {
    if (s == nullptr || path == nullptr) {
        return FPICK_LIST_FAILED;
    }
    // The local copy is needed because path may be current_dir itself, as when hidden files are
    // toggled, and current_dir is written below.
    char dir[FPICK_PATH_MAX];
    g_strlcpy(dir, path, FPICK_PATH_MAX - 1); // at most 2046 bytes, room for the "/"
    size_t n = strlen(dir);
    // The final slash is what later path building and the comparison in combo_change expect:
    // "/usr" becomes "/usr/", while "/" stays as it is. An empty path becomes "/".
    if (n == 0 || dir[n - 1] != '/') {
        dir[n++] = '/';
        dir[n] = '\0';
    }
    DIR *dp = opendir(dir);
    if (dp == nullptr) {
        return FPICK_LIST_FAILED;
    }
    g_strlcpy(s->current_dir, dir, sizeof s->current_dir);
    history_add(s, dir);

    GtkCList *clist = GTK_CLIST(s->list);
    // Freezing avoids a redraw for every row while the list is refilled; the thaw at the end draws
    // it once.
    gtk_clist_freeze(clist);
    // Also frees the raw names of the old rows through the g_free given with each of them.
    gtk_clist_clear(clist);
    // The root has no parent, so it gets no ".." row. Elsewhere the row consists of one text cell
    // without row data, and by that compare_rows, row_is_dir and enter_row know it.
    if (strcmp(dir, "/") != 0) {
        gchar *cells[FPICK_COLUMNS] = {
            const_cast<gchar *>(FPICK_DOTDOT), nullptr, nullptr, nullptr, nullptr, nullptr};
        gtk_clist_append(clist, cells);
    }
    const ListIcons &ic = icons();
    struct dirent *ent;
    while ((ent = readdir(dp)) != nullptr) {
        const char *name = ent->d_name;
        if (strcmp(name, ".") == 0 || strcmp(name, "..") == 0) {
            continue;
        }
        if (name[0] == '.' && !s->show_hidden) {
            continue;
        }
        char full[FPICK_PATH_MAX];
        fpick_path_join(full, dir, name);
        struct stat st;
        // stat follows symbolic links, so a link to a directory is listed as a directory. Entries
        // that cannot be examined, such as dangling links, are left out.
        if (stat(full, &st) != 0) {
            continue;
        }
        const bool is_dir = S_ISDIR(st.st_mode);
        if (!is_dir && !s->list_files) {
            continue;
        }
        char modified[64] = "";
        struct tm tmv;
        // If the time cannot be converted, the column stays empty and the entry is still listed.
        if (localtime_r(&st.st_mtime, &tmv) != nullptr) {
            strftime(modified, sizeof modified, "%Y-%m-%d   %H:%M.%S", &tmv);
        }
        char size[48] = "";
        char type[256] = "";
        char shown[FPICK_PATH_MAX];
        display_name(shown, name);
        // Directories keep empty texts here, and row_is_dir depends on the empty size to recognise
        // them.
        if (!is_dir) {
            fpick_size_text(size, sizeof size, static_cast<long long>(st.st_size));
            fpick_type_text(type, sizeof type, shown);
        }
        // The collation keys are worked out once per entry, so that sorting only has to compare
        // ready-made strings. They are made from the display text because GLib's functions need
        // valid UTF-8, which a raw name may not be.
        gchar *folded = g_utf8_casefold(shown, -1);
        gchar *fold_key = g_utf8_collate_key(folded, -1);
        gchar *plain_key = g_utf8_collate_key(shown, -1);
        gchar *cells[FPICK_COLUMNS] = {shown, size, type, modified, fold_key, plain_key};
        int row = gtk_clist_append(clist, cells);
        // The list takes over this copy of the name and frees it with the row. It is needed
        // because a shown name with replacement characters cannot be turned back into the real
        // one.
        gtk_clist_set_row_data_full(clist, row, g_strdup(name), g_free);
        if (is_dir) {
            // This turns the first cell from plain text into icon and text, the difference by
            // which compare_rows and enter_row tell an entry from the ".." row.
            gtk_clist_set_pixtext(clist, row, 0, shown, 4, ic.folder, ic.folder_mask);
        } else {
            gtk_clist_set_pixtext(clist, row, 0, shown, 4, ic.page, ic.page_mask);
        }
        // The list has copied the cell texts, so the keys can be freed at once.
        g_free(folded);
        g_free(fold_key);
        g_free(plain_key);
    }
    // Sorting waits until all rows are complete, since a row just appended still has a plain first
    // cell like the ".." row. It comes before the selection so that row 0 is the first one in
    // sorted order.
    sort_list(s);
    // This runs on_select_row. If the first row is a file, as can happen in the root, its name
    // lands in the name field, which is why fpick_set_path writes the field after listing.
    gtk_clist_select_row(clist, 0, 0);
    gtk_clist_thaw(clist);
    closedir(dp);
    return FPICK_LISTED;
}

// The UTF-8 counterpart of enter_raw, for names that come from callers and not from a row.
static int enter_name(FpickState *s, const char *name) {
    if (s == nullptr || name == nullptr) {
        return FPICK_LIST_FAILED;
    }
    if (strcmp(name, "..") == 0) {
        return enter_raw(s, "..");
    }
    char raw[FPICK_PATH_MAX];
    vorn_utf8_to_locale(raw, name, sizeof raw);
    return enter_raw(s, raw);
}

static void history_add(FpickState *s, const char *dir) {
    if (s == nullptr || dir == nullptr) {
        return;
    }
    char shown[FPICK_PATH_MAX];
    display_name(shown, dir);
    // The history is kept in display form, so the directory is converted before it is pushed.
    // update_combo then shows the result in the drop-down and the field.
    fpick_history_push(s->history, shown);
    update_combo(s);
}

static void combo_change(FpickState *s) {
    if (s == nullptr) {
        return;
    }
    const char *typed = gtk_entry_get_text(GTK_ENTRY(s->combo_entry));
    char path[FPICK_PATH_MAX];
    vorn_utf8_to_locale(path, typed, sizeof path);
    fpick_collapse_slashes(path);
    // Stops a needless second listing when the drop-down closes without a choice or Return is
    // pressed on an unchanged field. "/usr//" also matches a current "/usr/" once the slashes are
    // collapsed, but "/usr" without the slash does not and is listed again.
    if (strcmp(path, s->current_dir) == 0) {
        return;
    }
    if (list_dir(s, path) == FPICK_LISTED) {
        return;
    }
    // The typed text goes into the message as it is: the alert shows UTF-8.
    gchar *message = g_strdup_printf("Could not access directory %s", typed);
    vorn_alert("Error", message, "OK", nullptr, nullptr, s->parent);
    g_free(message);
    // Pushes the directory that is still current, which puts its path back into the field in place
    // of the one that failed.
    history_add(s, s->current_dir);
}

static void click_column(FpickState *s, int column) {
    // Columns 4 and 5 are the hidden keys and cannot be sorted by directly.
    if (s == nullptr || column < 0 || column > 3) {
        return;
    }
    // Column and direction are passed by address, so they are up to date in the record when
    // sort_list reads them.
    clist_sort_click(s->sort_arrows, &s->sort_column, &s->sort_descending, column);
    sort_list(s);
}

static int create_dir(FpickState *s, const char *name) {
    if (s == nullptr || name == nullptr) {
        return 1;
    }
    char raw[FPICK_PATH_MAX];
    char path[FPICK_PATH_MAX];
    vorn_utf8_to_locale(raw, name, sizeof raw);
    fpick_path_join(path, s->current_dir, raw);
    // The process's umask still takes its bits off 0777. Parent directories are not created: a
    // missing one makes the call fail and brings up the alert.
    if (mkdir(path, 0777) != 0) {
        vorn_alert("Error", "Unable to create directory", "OK", nullptr, nullptr, s->parent);
        return 1;
    }
    // Reads the directory again so that the new entry appears in its sorted place.
    list_dir(s, s->current_dir);
    return 0;
}

namespace {

// Answer of the create-directory dialog: 0 waiting, 1 OK, 2 cancelled or closed.
struct CreateDialog {
    GtkWidget *window;
    GtkWidget *entry;
    int answer;
};

void create_answer(GtkWidget *, gpointer data) {
    // data is the button itself, which carries both the dialog record and its own answer. Only the
    // first answer counts: a second click before the loop has noticed changes nothing.
    auto *d = static_cast<CreateDialog *>(g_object_get_data(G_OBJECT(data), "Pigmo.fp_create"));
    if (d != nullptr && d->answer == 0) {
        d->answer = GPOINTER_TO_INT(g_object_get_data(G_OBJECT(data), "Pigmo.fp_answer"));
    }
}

void create_destroyed(GtkWidget *, gpointer data) {
    auto *d = static_cast<CreateDialog *>(data);
    // The null tells create_dir_dialog that the widgets are gone and must not be touched. An
    // answer already given is kept.
    d->window = nullptr;
    if (d->answer == 0) {
        d->answer = 2;
    }
}

} // namespace

static void create_dir_dialog(FpickState *s) {
    if (s == nullptr) {
        return;
    }
    CreateDialog d = {nullptr, nullptr, 0};
    d.window = gtk_dialog_new();
    gtk_window_set_title(GTK_WINDOW(d.window), "Create Directory");
    gtk_window_set_modal(GTK_WINDOW(d.window), TRUE);
    gtk_window_set_position(GTK_WINDOW(d.window), GTK_WIN_POS_CENTER);
    gtk_container_set_border_width(GTK_CONTAINER(d.window), 6);
    if (s->parent != nullptr) {
        gtk_window_set_transient_for(GTK_WINDOW(d.window), GTK_WINDOW(s->parent));
    }
    // Without this handler, closing the window would leave the answer at 0 and the loop below
    // would never end.
    g_signal_connect(d.window, "destroy", G_CALLBACK(create_destroyed), &d);
    GtkWidget *vbox = GTK_DIALOG(d.window)->vbox;
    GtkWidget *label = gtk_label_new("Enter the name of the new directory");
    gtk_label_set_line_wrap(GTK_LABEL(label), TRUE);
    gtk_widget_show(label);
    gtk_box_pack_start(GTK_BOX(vbox), label, TRUE, FALSE, 8);
    d.entry = gtk_entry_new();
    gtk_entry_set_max_length(GTK_ENTRY(d.entry), 256);
    gtk_widget_show(d.entry);
    gtk_box_pack_start(GTK_BOX(vbox), d.entry, FALSE, FALSE, 5);

    GtkAccelGroup *accel = gtk_accel_group_new();
    gtk_window_add_accel_group(GTK_WINDOW(d.window), accel);
    g_object_unref(accel);
    GtkWidget *area = GTK_DIALOG(d.window)->action_area;
    GtkWidget *cancel = vorn_button_new("Cancel", 2, area, true);
    GtkWidget *ok = vorn_button_new("OK", 2, area, true);
    for (GtkWidget *b : {cancel, ok}) {
        g_object_set_data(G_OBJECT(b), "Pigmo.fp_create", &d);
        g_object_set_data(G_OBJECT(b), "Pigmo.fp_answer", GINT_TO_POINTER(b == ok ? 1 : 2));
        g_signal_connect(b, "clicked", G_CALLBACK(create_answer), b);
    }
    gtk_widget_add_accelerator(cancel, "clicked", accel, GDK_Escape, GdkModifierType(0),
                               GtkAccelFlags(0));
    // Return and the keypad's Enter are accelerators of the window, so they press OK while the
    // focus is in the entry.
    gtk_widget_add_accelerator(ok, "clicked", accel, GDK_Return, GdkModifierType(0),
                               GtkAccelFlags(0));
    gtk_widget_add_accelerator(ok, "clicked", accel, GDK_KP_Enter, GdkModifierType(0),
                               GtkAccelFlags(0));
    gtk_widget_show(d.window);
    gtk_widget_grab_focus(d.entry);
    // Runs a nested main loop: each call waits for an event and handles it, so the rest of the
    // program keeps working while this function waits.
    while (d.answer == 0) {
        gtk_main_iteration();
    }
    if (d.window == nullptr) {
        return; // closed by the window manager
    }
    // Must happen before the window is destroyed below. Otherwise create_destroyed would still be
    // called with the address of a local variable.
    g_signal_handlers_disconnect_by_func(d.window, reinterpret_cast<gpointer>(create_destroyed),
                                         &d);
    if (d.answer != 1) {
        vorn_dialog_destroy(d.window);
        return;
    }
    char name[FPICK_PATH_MAX];
    // The text belongs to the entry and goes away with the window, so it is copied before the
    // dialog is destroyed. Destroying first also means that no dialog is left standing when
    // create_dir shows an alert.
    g_strlcpy(name, gtk_entry_get_text(GTK_ENTRY(d.entry)), sizeof name);
    vorn_dialog_destroy(d.window);
    create_dir(s, name);
}

// With name_only set, path is display text for the name field and no directory is read. Otherwise
// it is a path in the file system's encoding, and its directory part is listed and the rest
// becomes the name.
void fpick_set_path(GtkWidget *picker, const char *path, int name_only) {
    FpickState *s = state_of(picker);
    if (s == nullptr || path == nullptr) {
        return;
    }
    if (name_only) {
        gtk_entry_set_text(GTK_ENTRY(s->name_entry), path);
        return;
    }
    char full[FPICK_PATH_MAX];
    // A relative path is taken from the working directory: "a/b" in "/w" becomes "/w/a/b". If that
    // directory cannot be found out, the path is taken from the root.
    if (path[0] != '/') {
        char cwd[FPICK_PATH_MAX];
        if (getcwd(cwd, sizeof cwd) == nullptr) {
            cwd[0] = '\0';
        }
        g_snprintf(full, sizeof full, "%s/%s", cwd, path);
    } else {
        g_strlcpy(full, path, sizeof full);
    }
    char dir[FPICK_PATH_MAX];
    char name[FPICK_PATH_MAX];
    fpick_path_split(full, dir, name);
    if (list_dir(s, dir) != FPICK_LISTED) {
        // A directory that cannot be opened falls back to the root with an empty name, so that the
        // picker always ends up trying a listing it can show.
        list_dir(s, "/");
        gtk_entry_set_text(GTK_ENTRY(s->name_entry), "");
        return;
    }
    // Comes after the listing, because selecting the first row there may have set these fields.
    // Storing both forms lets fpick_get_path return a name that was never edited byte for byte.
    g_strlcpy(s->picked_raw, name, sizeof s->picked_raw);
    display_name(s->picked_shown, name);
    gtk_entry_set_text(GTK_ENTRY(s->name_entry), s->picked_shown);
}

// With raw set, returns the field's text itself, in UTF-8 and without a directory. Otherwise
// returns the full path in the file system's encoding. Neither may be freed: the first belongs to
// the entry, the second to the record, where the next call overwrites it.
const char *fpick_get_path(GtkWidget *picker, int raw) {
    FpickState *s = state_of(picker);
    if (s == nullptr) {
        return nullptr;
    }
    const char *text = gtk_entry_get_text(GTK_ENTRY(s->name_entry));
    if (raw) {
        return text;
    }
    char name[FPICK_PATH_MAX];
    // An untouched name is returned in its raw bytes; an edited or typed one is converted from
    // UTF-8. The check for an empty picked_shown keeps an empty field from counting as a picked
    // name.
    if (s->picked_shown[0] != '\0' && strcmp(text, s->picked_shown) == 0) {
        g_strlcpy(name, s->picked_raw, sizeof name);
    } else {
        vorn_utf8_to_locale(name, text, sizeof name);
    }
    fpick_path_join(s->full_path, s->current_dir, name);
    return s->full_path;
}

// Saves the settings while the widgets can still be read, then cuts the widgets' links to the
// record, destroys the window and frees the record. That order must be kept.
void fpick_destroy(GtkWidget *picker) {
    FpickState *s = state_of(picker);
    if (s == nullptr) {
        return;
    }
    for (int i = 0; i < FPICK_HISTORY; i++) {
        char name[32];
        char key[256];
        char raw[FPICK_PATH_MAX];
        g_snprintf(name, sizeof name, "fpick_dir_%i", i + 1);
        vorn_utf8_to_locale(raw, s->history[i], sizeof raw);
        // An empty slot is stored as null, which load_history turns back into an empty string.
        pref_set_string(s->prefs, pkey(s, key, name), raw[0] != '\0' ? raw : nullptr);
    }
    GtkCList *clist = GTK_CLIST(s->list);
    for (int i = 0; i < 4; i++) {
        char name[16];
        g_snprintf(name, sizeof name, "fpick_col%i", i + 1);
        // The widths come from the live list, so columns the user has resized are remembered for
        // the next picker.
        write_int(s, name, clist->column[i].width);
    }
    write_int(s, "fpick_case_insensitive", s->case_insensitive);
    write_int(s, "fpick_show_hidden", s->show_hidden);

    // From here on state_of finds nothing, and callbacks that look up the record while the window
    // is being taken down stop at their null checks.
    g_object_set_data(G_OBJECT(picker), FPICK_DATA, nullptr);
    g_object_set_data(G_OBJECT(s->toolbar), FPICK_DATA, nullptr);
    g_object_set_data(G_OBJECT(s->list), FPICK_DATA, nullptr);
    for (int i = 0; i < 5; i++) {
        g_object_set_data(G_OBJECT(s->tools[i]), FPICK_DATA, nullptr);
    }
    for (int i = 4; i < FPICK_COLUMNS; i++) {
        g_object_unref(s->sort_arrows[i]);
    }
    g_list_free(s->history_list);
    // The widgets still hold the record in their handlers: disconnect before freeing.
    GtkWidget *holders[] = {s->window,      s->list,
                            s->combo_entry, GTK_COMBO(s->combo)->popwin,
                            s->ok_button,   s->cancel_button};
    // Matching by data removes every handler that was given the record, whichever function it
    // calls. The tool buttons and the name field are absent because their handlers carry other
    // data.
    for (GtkWidget *w : holders) {
        g_signal_handlers_disconnect_matched(w, G_SIGNAL_MATCH_DATA, 0, 0, nullptr, nullptr, s);
    }
    vorn_dialog_destroy(picker);
    g_free(s);
}

// Like the other wrappers here, passes on whatever state_of returns; the inner function deals with
// a null record, in this case by returning FPICK_LIST_FAILED.
int fpick_list_dir(GtkWidget *picker, const char *path) {
    return list_dir(state_of(picker), path);
}

int fpick_enter(GtkWidget *picker, const char *name) {
    return enter_name(state_of(picker), name);
}

void fpick_history_add(GtkWidget *picker, const char *dir) {
    history_add(state_of(picker), dir);
}

int fpick_create_dir(GtkWidget *picker, const char *name) {
    return create_dir(state_of(picker), name);
}

void fpick_create_dir_dialog(GtkWidget *picker) {
    create_dir_dialog(state_of(picker));
}

void fpick_combo_change(GtkWidget *picker) {
    combo_change(state_of(picker));
}

void fpick_click_column(GtkWidget *picker, int column) {
    click_column(state_of(picker), column);
}

GtkWidget *fpick_part(GtkWidget *picker, FpickPart part) {
    const FpickState *s = state_of(picker);
    if (s == nullptr) {
        return nullptr;
    }
    switch (part) {
    case FPICK_PART_LIST:
        return s->list;
    case FPICK_PART_NAME:
        return s->name_entry;
    case FPICK_PART_DIR_ENTRY:
        return s->combo_entry;
    case FPICK_PART_OK:
        return s->ok_button;
    case FPICK_PART_CANCEL:
        return s->cancel_button;
    }
    return nullptr;
}

GtkWidget *fpick_tool(GtkWidget *picker, int tool) {
    const FpickState *s = state_of(picker);
    // Null for a number outside the toolbar's range as well as for a picker without a record.
    return s != nullptr && tool >= FPICK_TOOL_UP && tool <= FPICK_TOOL_CASE ? s->tools[tool]
                                                                            : nullptr;
}

GtkWidget *fpick_sort_arrow(GtkWidget *picker, int column) {
    const FpickState *s = state_of(picker);
    // The limit is 4 and not FPICK_COLUMNS, so the arrows of the hidden columns are not handed
    // out.
    return s != nullptr && column >= 0 && column < 4 ? s->sort_arrows[column] : nullptr;
}

// Points into the record: the text changes with the next successful listing and is gone after
// fpick_destroy. It is in the file system's encoding, unlike fpick_history, which gives UTF-8.
const char *fpick_current_dir(GtkWidget *picker) {
    const FpickState *s = state_of(picker);
    return s != nullptr ? s->current_dir : nullptr;
}

const char *fpick_history(GtkWidget *picker, int index) {
    const FpickState *s = state_of(picker);
    return s != nullptr && index >= 0 && index < FPICK_HISTORY ? s->history[index] : nullptr;
}

// descending may be null. A picker without a record reports column 0, ascending.
int fpick_sort_column(GtkWidget *picker, int *descending) {
    const FpickState *s = state_of(picker);
    if (descending != nullptr) {
        *descending = s != nullptr ? s->sort_descending : 0;
    }
    return s != nullptr ? s->sort_column : 0;
}

int fpick_shows_hidden(GtkWidget *picker) {
    const FpickState *s = state_of(picker);
    return s != nullptr ? s->show_hidden : 0;
}

int fpick_sorts_case_insensitive(GtkWidget *picker) {
    const FpickState *s = state_of(picker);
    return s != nullptr ? s->case_insensitive : 0;
}

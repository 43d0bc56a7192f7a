// The file picker: a modal window with a directory history combo, a toolbar, a
// sortable list of the current directory, an area for caller widgets, a file name
// field and OK/Cancel. Its settings live in a preference store under a key prefix.
#pragma once

#include <gtk/gtk.h>

#include "widgets/fpick_util.h"

struct PrefStore;

// fpick_new flags.
constexpr int FPICK_FOCUS_NAME = 1; // keyboard focus into the name field (saving)
constexpr int FPICK_LOAD = 2;       // focus on the list (what the program passes for loading)
constexpr int FPICK_DIRS_ONLY = 4;  // no files listed, the name field hidden

// List columns; 4 and 5 are hidden collation keys of the case-folded and plain name.
enum { FPICK_COL_NAME, FPICK_COL_SIZE, FPICK_COL_TYPE, FPICK_COL_MODIFIED, FPICK_COLUMNS = 6 };

// Toolbar tools in their order.
enum { FPICK_TOOL_UP, FPICK_TOOL_HOME, FPICK_TOOL_CREATE, FPICK_TOOL_HIDDEN, FPICK_TOOL_CASE };

// The name cell of the row that leads to the parent directory.
#define FPICK_DOTDOT "/ .."

// Called with the picker window.
typedef void (*FpickHandler)(GtkWidget *picker);

// New picker window (not shown), modal, or null without a parent or memory.
// prefix: at most 127 characters of key prefix for the picker's preferences.
GtkWidget *fpick_new(const char *title, int flags, GtkWidget *parent, PrefStore *prefs,
                     const char *prefix);
// Connects OK to ok, Cancel and closing to cancel; packs extra (may be null) into the
// extra area.
void fpick_setup(GtkWidget *picker, GtkWidget *extra, FpickHandler ok, FpickHandler cancel);
// name_only: path (UTF-8) into the name field. Otherwise path (file system encoding,
// relative to the working directory unless absolute): its directory is listed and its
// last part goes into the name field; "/" and an empty field when that fails.
void fpick_set_path(GtkWidget *picker, const char *path, int name_only);
// raw: the name field's text (owned by the widget). Otherwise the current directory
// and the field in the file system encoding, in the picker's full-path buffer.
const char *fpick_get_path(GtkWidget *picker, int raw);
// Stores the picker's preferences, frees its record and destroys the window.
void fpick_destroy(GtkWidget *picker);
// Adds the picker's rows to store, keys prefixed when prefix is non-empty. 0/1.
int fpick_register_prefs(PrefStore *store, const char *prefix);

// Results of fpick_list_dir and fpick_enter.
enum {
    FPICK_LIST_FAILED = 0, // the directory could not be opened; nothing changed
    FPICK_LISTED = 1,      // the directory is current and listed
};
// Lists path (file system encoding): FPICK_LISTED, or FPICK_LIST_FAILED.
int fpick_list_dir(GtkWidget *picker, const char *path);
// Enters ".." or the UTF-8 name below the current directory; the fpick_list_dir result.
int fpick_enter(GtkWidget *picker, const char *name);
// Puts dir (file system encoding) at the front of the history and the combo.
void fpick_history_add(GtkWidget *picker, const char *dir);
// Makes the directory current_dir + name (UTF-8); on failure alerts "Unable to create
// directory", on success lists the current directory again. 0 on success.
int fpick_create_dir(GtkWidget *picker, const char *name);
// Runs the "Create Directory" dialog (nested main loop) and creates what is entered.
void fpick_create_dir_dialog(GtkWidget *picker);
// Runs the directory change of the combo for its entry text.
void fpick_combo_change(GtkWidget *picker);
// Sorts by column as a click on its header does.
void fpick_click_column(GtkWidget *picker, int column);

// What a picker shows, for callers and tests that drive it as a user does. Each returns
// null (or 0) for a widget that is not a picker.
enum FpickPart {
    FPICK_PART_LIST,      // the directory list (a GtkCList)
    FPICK_PART_NAME,      // the file name field
    FPICK_PART_DIR_ENTRY, // the directory combo's entry
    FPICK_PART_OK,
    FPICK_PART_CANCEL,
};
GtkWidget *fpick_part(GtkWidget *picker, FpickPart part);
// The toolbar's button FPICK_TOOL_UP ... FPICK_TOOL_CASE.
GtkWidget *fpick_tool(GtkWidget *picker, int tool);
// The sort arrow in the header of column 0 ... 3.
GtkWidget *fpick_sort_arrow(GtkWidget *picker, int column);
// The listed directory in the file system encoding, ending in "/".
const char *fpick_current_dir(GtkWidget *picker);
// History entry index (0 the most recent ... FPICK_HISTORY - 1), UTF-8; "" when unused.
const char *fpick_history(GtkWidget *picker, int index);
// The sort column (0 ... 3) and in *descending whether it runs backwards.
int fpick_sort_column(GtkWidget *picker, int *descending);
// 1 when hidden entries are listed.
int fpick_shows_hidden(GtkWidget *picker);
// 1 when names sort without regard to case.
int fpick_sorts_case_insensitive(GtkWidget *picker);

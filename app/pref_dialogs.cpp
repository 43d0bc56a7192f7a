// Preference and colour dialogs.
#include "app/pref_dialogs.h"

#include "app/app_state.h"
#include "app/commands.h"
#include "app/editing.h"
#include "display/sheet_view.h"
#include "engine/book.h"
#include "engine/cell.h"
#include "engine/range_ops.h"
#include "engine/sheet.h"
#include "engine/undo.h"
#include "kit/prefs.h"
#include "kit/text_util.h"
#include "widgets/prefs_window.h"
#include "widgets/vorn.h"

#include <gdk/gdkkeysyms.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

// A swatch at row r and column c has index r * PALETTE_COLUMNS + c, so row 4, column 1 is entry
// 33, 0xFF0000. Entries must stay non-negative, because run_colour_window returns them through the
// same int as the negative COLOUR_ANSWER_* values.
const int COLOUR_PALETTE[PALETTE_ROWS * PALETTE_COLUMNS] = {
    0x000000, 0x5A0000, 0x644800, 0x646400, 0x005A00, 0x005A5A, 0x000064, 0x5A005A,
    0x646464, 0xAA0000, 0xB46A00, 0xAAAA00, 0x00A000, 0x00A0A0, 0x0064B4, 0x960096,
    0xB4B4B4, 0xE68C8C, 0xE69600, 0xDCDC64, 0x78DC78, 0x64E6E6, 0x64C8FF, 0xE68CE6,
    0xDCDCDC, 0xFFC8C8, 0xFFD8A0, 0xFFFFA0, 0xB4FFB4, 0xB4FFFF, 0xB4E6FF, 0xFFC8FF,
    0xFFFFFF, 0xFF0000, 0xFFC800, 0xFFFF00, 0x00FF00, 0x00FFFF, 0x0000FF, 0xFF00FF,
};

namespace {

// Declared ahead because the two tables below store these callbacks, while their bodies in turn
// need helpers that read the tables' rows.
int book_pref_changed(Pref *pref, int code, PrefStore *store);
int cell_pref_changed(Pref *pref, int code, PrefStore *store);

// The selection copied out of the current sheet, every cell of it present, and the
// cursor corners at the time of the copy. One per process.
struct PrefsEditCopy {
    // Null while no copy is held, which is how apply_cell_pref knows that there is nothing to
    // change.
    Sheet *sheet; // owned; the rectangle starts at row 1, column 1
    // Both are at least 1 while a copy is held and 0 otherwise.
    int height, width;
    // Kept as the sheet had them, unsorted. A colour change from the preference window zeroes the
    // sheet's own corners, so later changes and the restore on closing depend on these.
    int cursor_r1, cursor_c1, cursor_r2, cursor_c2;
};

PrefsEditCopy edit_copy = {nullptr, 0, 0, 0, 0, 0, 0};

} // namespace

// The number after each callback is the code that book_pref_changed switches on, so the two must
// change together. The row with a null key ends the table.
const PrefTable BOOK_PREF_TABLE[] = {
    {"author", PREF_TYPE_STRING_MULTI, nullptr, "Book Author", book_pref_changed, 0, nullptr},
    {"comment", PREF_TYPE_STRING_MULTI, nullptr, "Book Comment", book_pref_changed, 1, nullptr},
    {"disable_locks", PREF_TYPE_BOOL, "0", "Disable all cell locks", book_pref_changed, 2, nullptr},
    {"auto_recalc", PREF_TYPE_OPTION, "1",
     "Automatically recalculate the sheet or book after changes", book_pref_changed, 3,
     "None\tSheet\tBook"},
    {nullptr, 0, nullptr, nullptr, nullptr, 0, nullptr},
};

// The number after each callback is the change code, and it does not follow the row order. It
// indexes the arrays in store_from_cell_prefs and cell_prefs_set_field, so a new row needs a slot
// in both, and is_text_code must agree on whether it is text. For integer rows the last column
// holds the bounds, for option rows the choices, whose position is the stored number.
const PrefTable CELL_PREF_TABLE[] = {
    {"align_horizontal", PREF_TYPE_OPTION, "0", "Horizontal text alignment", cell_pref_changed, 0,
     "None\tLeft\tCentre\tRight"},
    {"color_background", PREF_TYPE_RGB, "16777215", "Cell background colour", cell_pref_changed, 1,
     nullptr},
    {"color_foreground", PREF_TYPE_RGB, "0", "Text foreground colour", cell_pref_changed, 2,
     nullptr},
    {"format", PREF_TYPE_OPTION, "0", "Cell format", cell_pref_changed, 3,
     "General\tText\tFixed Decimal\tHexadecimal\tBinary\tScientific\tPercentage\tDatetime"},
    {"format_datetime", PREF_TYPE_STRING, nullptr, "Datetime format e.g. d/m/y HH:MM:SS",
     cell_pref_changed, 6, "32"},
    {"num_decimal_places", PREF_TYPE_INT, "0", "Number of decimal places for fixed type",
     cell_pref_changed, 4, "0\t10"},
    {"num_thousands", PREF_TYPE_STRING, nullptr, "Thousands separator character", cell_pref_changed,
     7, "1"},
    {"num_zeros", PREF_TYPE_INT, "0", "Leading zeros", cell_pref_changed, 5, "0\t32"},
    {"bold_text", PREF_TYPE_BOOL, "0", "Bold", cell_pref_changed, 10, nullptr},
    {"locked", PREF_TYPE_BOOL, "0", "Cell locked - read only", cell_pref_changed, 11, nullptr},
    {"text_prefix", PREF_TYPE_STRING, nullptr, "Cell text prefix", cell_pref_changed, 8, nullptr},
    {"text_suffix", PREF_TYPE_STRING, nullptr, "Cell text suffix", cell_pref_changed, 9, nullptr},
    {nullptr, 0, nullptr, nullptr, nullptr, 0, nullptr},
};

namespace {

// Codes 6 to 9 are format_datetime, num_thousands, text_prefix and text_suffix. The remaining
// codes travel as integers.
bool is_text_code(int code) {
    return code >= 6 && code <= 9;
}

// The number range a row allows: "min\tmax" for integers, the choices for options,
// 0 ... 1 for booleans and 0 ... 0xFFFFFF for colours.
void row_range(const PrefTable *row, int *lo, int *hi) {
    *lo = 0;
    *hi = 0x7FFFFFFF;
    // Types without a branch here keep 0 to 0x7FFFFFFF. For options the highest choice equals the
    // number of tabs: "None\tLeft\tCentre\tRight" has three, so the range is 0 to 3.
    if (row->type == PREF_TYPE_BOOL) {
        *hi = 1;
    } else if (row->type == PREF_TYPE_RGB) {
        *hi = 0xFFFFFF;
    } else if (row->type == PREF_TYPE_OPTION && row->options != nullptr) {
        *hi = static_cast<int>(std::count(row->options, row->options + strlen(row->options), '\t'));
    } else if (row->type == PREF_TYPE_INT && row->options != nullptr) {
        // A row with "0\t10" gives lo 0 and hi 10. %i takes a leading zero as octal, so bounds in
        // the table have to be written without one.
        sscanf(row->options, "%i\t%i", lo, hi);
    }
}

// Null or text that text_to_int rejects counts as 0, so callers get a usable number from whatever
// the field holds.
int text_int(const char *text) {
    int value = 0;
    if (text == nullptr || text_to_int(text, &value, nullptr, 0) != 0) {
        return 0;
    }
    return value;
}

// Writes one changed row of the Book Preferences window straight into the current book. Nothing
// here goes through the undo history, unlike cell preferences. An unknown code returns before
// book_changed, so it does not mark the book.
int book_pref_changed(Pref *pref, int code, PrefStore *) {
    Book *book = app_book();
    if (book == nullptr || pref == nullptr) {
        return 0;
    }
    const char *value = pref->value;
    // An empty field is passed on as null, so clearing the author or comment stores none instead
    // of an empty string.
    const char *text = value != nullptr && value[0] != '\0' ? value : nullptr;
    switch (code) {
    case 0:
        text_replace_copy(&book->prefs.author, text);
        break;
    case 1:
        text_replace_copy(&book->prefs.comment, text);
        break;
    case 2:
        book->prefs.disable_locks = text_int(value) != 0 ? 1 : 0;
        // Whether locks count has just changed, so the text entry is brought up to date at once.
        update_cell_text_entry();
        break;
    case 3:
        // The bounds match the three choices in the table, None, Sheet and Book; 7 would become 2.
        book->prefs.auto_recalc = std::clamp(text_int(value), 0, 2);
        break;
    default:
        return 0;
    }
    book_changed(0, 0);
    return 0;
}

// Turns a changed row of the Cell Preferences window into an apply_cell_pref call on the edit copy
// that menu_cell_prefs prepared. The last argument 1 lets colour changes hide the selection;
// close_cell_prefs brings it back.
int cell_pref_changed(Pref *pref, int code, PrefStore *) {
    if (pref == nullptr) {
        return 0;
    }
    if (is_text_code(code)) {
        apply_cell_pref(code, 0, pref->value, 1);
        return 0;
    }
    int lo = 0;
    int hi = 0;
    row_range(pref->row, &lo, &hi);
    // The field's text is limited to its row's range before it reaches any cell: 40 typed for
    // num_zeros becomes 32, and text that is no number becomes 0 and is then clamped.
    apply_cell_pref(code, std::clamp(text_int(pref->value), lo, hi), nullptr, 1);
    return 0;
}

// The caller owns the store returned, or gets null on failure. Once a window is open on it, the
// window's close callback saves and frees it; if the window fails to open, the caller has to free
// it.
PrefStore *dialog_store(const PrefTable *table) {
    PrefStore *store = pref_store_new(table);
    if (store == nullptr) {
        return nullptr;
    }
    vorn_register_prefs(store);
    pref_store_load(store, app.dialog_prefs_path);
    return store;
}

// user_data is the store handed over by menu_book_prefs. The save has to come before the free.
void close_book_prefs(gpointer user_data, gpointer) {
    PrefStore *store = static_cast<PrefStore *>(user_data);
    pref_store_save(store, app.dialog_prefs_path);
    pref_store_free(store);
}

// Sets the cell rows of store from prefs (muted by the caller).
void store_from_cell_prefs(PrefStore *store, const CellPrefs &p) {
    // Both arrays are indexed by change code. The zeros at 6 to 9 here and the nulls outside 6 to
    // 9 below are only fillers, since is_text_code picks the array to read.
    const int numbers[12] = {p.align_horizontal,
                             p.color_background,
                             p.color_foreground,
                             p.format,
                             p.num_decimal_places,
                             p.num_zeros,
                             0,
                             0,
                             0,
                             0,
                             p.bold_text,
                             p.locked};
    const char *texts[12] = {nullptr,       nullptr,       nullptr,           nullptr,
                             nullptr,       nullptr,       p.format_datetime, p.num_thousands,
                             p.text_prefix, p.text_suffix, nullptr,           nullptr};
    for (const PrefTable *row = CELL_PREF_TABLE; row->key != nullptr; row++) {
        int code = row->user_data;
        if (is_text_code(code)) {
            pref_set_string(store, row->key, texts[code]);
        } else {
            pref_set_int(store, row->key, numbers[code]);
        }
    }
}

// Ends a Cell Preferences session: saves and frees the store, drops the edit copy and puts the
// selection back.
void close_cell_prefs(gpointer user_data, gpointer) {
    PrefStore *store = static_cast<PrefStore *>(user_data);
    // Only the window's own settings belong in the dialog preference file.
    pref_store_mute(store);
    // The rows still hold the edited cell's values, so they are reset to the defaults before
    // saving. The store must be muted meanwhile: the edit copy still exists, and a change callback
    // would paste those defaults over the selection.
    store_from_cell_prefs(store, *cell_prefs_default());
    pref_store_unmute(store);
    pref_store_save(store, app.dialog_prefs_path);
    pref_store_free(store);
    // Taken before the free for the sake of the four cursor corners. Its sheet pointer is stale
    // after the next line and must not be used.
    PrefsEditCopy saved = edit_copy;
    prefs_edit_copy_free();
    Sheet *sheet = app_sheet();
    if (sheet != nullptr) {
        // A colour change may have set these corners to 0 to hide the selection.
        sheet->prefs.cursor_r1 = saved.cursor_r1;
        sheet->prefs.cursor_c1 = saved.cursor_c1;
        sheet->prefs.cursor_r2 = saved.cursor_r2;
        sheet->prefs.cursor_c2 = saved.cursor_c2;
    }
    sheet_view_redraw(app.view);
}

// One preference change, passed through sheet_scan to set_field. The scan's own result is not
// looked at, so failed carries an error back to apply_cell_pref.
struct FieldChange {
    int code;
    int number;
    const char *text;
    int failed;
};

// Visitor for the cells of the edit copy; the real sheet is not touched until the paste that
// follows the scan.
int set_field(Sheet *, Cell *cell, int, int, void *data) {
    FieldChange *change = static_cast<FieldChange *>(data);
    if (cell_prefs_set_field(cell, change->code, change->number, change->text) != 0) {
        change->failed = 1;
        return 1;
    }
    return 0;
}

// ---------------------------------------------------------------------------
// Colour dialog

// Object data of a colour window: the int its run_colour_window call waits on.
constexpr const char *COLOUR_ANSWER = "tbx.colour_answer";

// Answers the colour window widget belongs to, unless it is answered already.
void answer(GtkWidget *widget, int value) {
    // Works from a button inside the window as well as from the window itself, so the click, key
    // and destroy handlers can share this function.
    GtkWidget *window = gtk_widget_get_toplevel(widget);
    int *answer = static_cast<int *>(g_object_get_data(G_OBJECT(window), COLOUR_ANSWER));
    // The first answer stands: a colour already chosen is not replaced by a later Cancel or
    // destroy. The pointer is null once run_colour_window has detached its variable.
    if (answer != nullptr && *answer == COLOUR_ANSWER_NONE) {
        *answer = value;
    }
}

// Fills the swatch with the colour packed into data.
gboolean on_swatch_expose(GtkWidget *area, GdkEventExpose *, gpointer data) {
    int colour = GPOINTER_TO_INT(data);
    GdkColor c;
    c.pixel = 0;
    // Multiplying by 257 stretches 8 bits to GDK's 16 exactly: 0xFF becomes 65535 and 0 stays 0.
    // The shifts take red from the top byte, then green, then blue.
    c.red = static_cast<guint16>(((colour >> 16) & 0xFF) * 257);
    c.green = static_cast<guint16>(((colour >> 8) & 0xFF) * 257);
    c.blue = static_cast<guint16>((colour & 0xFF) * 257);
    GdkGC *gc = gdk_gc_new(area->window);
    // GDK finds the pixel from the red, green and blue parts here, so the 0 in c.pixel has no
    // effect.
    gdk_gc_set_rgb_fg_color(gc, &c);
    gdk_draw_rectangle(area->window, gc, TRUE, 0, 0, area->allocation.width,
                       area->allocation.height);
    g_object_unref(gc);
    return TRUE;
}

void on_swatch_clicked(GtkWidget *button, gpointer data) {
    answer(button, GPOINTER_TO_INT(data));
}

void on_colour_cancel(GtkWidget *button, gpointer) {
    answer(button, COLOUR_ANSWER_CANCEL);
}

// Covers a window closed from outside, for example by the window manager. Without an answer here
// the loop in run_colour_window would go on waiting for a window that is gone.
void on_colour_destroy(GtkWidget *window, gpointer) {
    answer(window, COLOUR_ANSWER_DESTROYED);
}

gboolean on_colour_key(GtkWidget *window, GdkEventKey *event, gpointer) {
    // Returning TRUE stops further handling of these keys; other keys go on to the window's normal
    // handling, such as moving between the buttons.
    if (event->keyval == GDK_Escape || event->keyval == GDK_F8 || event->keyval == GDK_F9) {
        answer(window, COLOUR_ANSWER_CANCEL);
        return TRUE;
    }
    return FALSE;
}

// Runs the palette window until answered: a colour, or a negative COLOUR_ANSWER_*.
int run_colour_window(int code) {
    // The handlers write to this local variable through the window's object data, so the window
    // must be gone or detached from it before the function returns.
    int colour_answer = COLOUR_ANSWER_NONE;
    GtkWidget *window =
        vorn_window_new(GTK_WINDOW_TOPLEVEL, code == 1 ? "Background Colour" : "Foreground Colour",
                        GTK_WIN_POS_MOUSE, true);
    g_object_set_data(G_OBJECT(window), COLOUR_ANSWER, &colour_answer);
    g_signal_connect(window, "destroy", G_CALLBACK(on_colour_destroy), nullptr);
    g_signal_connect(window, "key_press_event", G_CALLBACK(on_colour_key), nullptr);
    GtkWidget *vbox = gtk_vbox_new(FALSE, 0);
    gtk_container_add(GTK_CONTAINER(window), vbox);
    GtkWidget *table = gtk_table_new(PALETTE_ROWS, PALETTE_COLUMNS, FALSE);
    vorn_pack0(vbox, table);
    for (int r = 0; r < PALETTE_ROWS; r++) {
        for (int c = 0; c < PALETTE_COLUMNS; c++) {
            // The colour travels inside the pointer itself, so there is nothing to allocate or
            // free. The drawing area uses it to paint, the button to answer.
            gpointer colour = GINT_TO_POINTER(COLOUR_PALETTE[r * PALETTE_COLUMNS + c]);
            GtkWidget *button = gtk_button_new();
            GtkWidget *area = gtk_drawing_area_new();
            gtk_widget_set_size_request(area, 24, 24);
            vorn_unbuffered(area);
            gtk_container_add(GTK_CONTAINER(button), area);
            g_signal_connect(area, "expose_event", G_CALLBACK(on_swatch_expose), colour);
            g_signal_connect(button, "clicked", G_CALLBACK(on_swatch_clicked), colour);
            gtk_table_attach(GTK_TABLE(table), button, static_cast<guint>(c),
                             static_cast<guint>(c + 1), static_cast<guint>(r),
                             static_cast<guint>(r + 1),
                             static_cast<GtkAttachOptions>(GTK_FILL | GTK_EXPAND),
                             static_cast<GtkAttachOptions>(GTK_FILL | GTK_EXPAND), 0, 0);
        }
    }
    GtkWidget *cancel = gtk_button_new_with_label("Cancel");
    vorn_pack0(vbox, cancel);
    g_signal_connect(cancel, "clicked", G_CALLBACK(on_colour_cancel), nullptr);
    gtk_window_set_transient_for(GTK_WINDOW(window), GTK_WINDOW(app.window));
    gtk_widget_show_all(window);
    // Runs a nested main loop, one blocking iteration at a time, so the rest of the application
    // keeps handling events while this call waits.
    while (colour_answer == COLOUR_ANSWER_NONE) {
        gtk_main_iteration();
    }
    // After COLOUR_ANSWER_DESTROYED the window is already going away and must not be touched.
    // Otherwise it is destroyed here, with the destroy handler and the pointer to the local
    // variable removed first.
    if (colour_answer != COLOUR_ANSWER_DESTROYED) {
        g_signal_handlers_disconnect_by_func(window, reinterpret_cast<gpointer>(on_colour_destroy),
                                             nullptr);
        g_object_set_data(G_OBJECT(window), COLOUR_ANSWER, nullptr);
        gtk_widget_destroy(window);
    }
    return colour_answer;
}

} // namespace

// ---------------------------------------------------------------------------
// Edit copy

void prefs_edit_copy_free() {
    // May be called with no copy held, as the first prefs_edit_copy_prepare does. The pointer is
    // cleared so that a second call cannot free the same sheet again. The cursor corners are left
    // as they are.
    sheet_free(edit_copy.sheet);
    edit_copy.sheet = nullptr;
    edit_copy.height = 0;
    edit_copy.width = 0;
}

// Builds the private copy on which apply_cell_pref works. A copy that is prepared here has to be
// released with prefs_edit_copy_free once the change or the dialog is done.
int prefs_edit_copy_prepare(Cell **first) {
    Sheet *sheet = app_sheet();
    if (first != nullptr) {
        *first = nullptr;
    }
    if (sheet == nullptr) {
        return 1;
    }
    prefs_edit_copy_free();
    const SheetPrefs &p = sheet->prefs;
    // The corners may be in either order: rows 5 and 2 give r0 = 2 and height 5 - 2 + 1 = 4. With
    // the corners at 0 the lower limits yield row 1 and height 1; columns work the same way.
    int r0 = std::max(1, std::min(p.cursor_r1, p.cursor_r2));
    int c0 = std::max(1, std::min(p.cursor_c1, p.cursor_c2));
    int height = std::max(1, std::max(p.cursor_r1, p.cursor_r2) - r0 + 1);
    int width = std::max(1, std::max(p.cursor_c1, p.cursor_c2) - c0 + 1);
    Sheet *copy = range_copy(sheet, r0, c0, height, width);
    if (copy == nullptr) {
        return 1;
    }
    edit_copy =
        PrefsEditCopy{copy, height, width, p.cursor_r1, p.cursor_c1, p.cursor_r2, p.cursor_c2};
    // Every cell of the rectangle must exist to carry preferences; the filler text never
    // reaches the sheet because the copy goes back in preferences-only mode.
    SheetPtr filler(sheet_new());
    // The filler's single cell is repeated over the height by width area. If any step fails, the
    // copy is dropped again, so a failed call leaves none behind.
    if (filler == nullptr || sheet_set_cell(filler.get(), 1, 1, "Y") == nullptr ||
        range_paste(copy, filler.get(), 1, 1, height, width, 1, 1, RANGE_MODE_CONTENT) != 0) {
        prefs_edit_copy_free();
        return 1;
    }
    if (first != nullptr) {
        *first = sheet_get_cell(sheet, p.cursor_r1, p.cursor_c1);
    }
    return 0;
}

int cell_prefs_set_field(Cell *cell, int code, int number, const char *text) {
    // This check also protects the indexing below, as both arrays have exactly 12 slots for codes
    // 0 to 11.
    if (cell == nullptr || code < 0 || code > 11) {
        return 1;
    }
    // The lambda only edits the CellPrefs that cell_prefs_change hands it; the nonzero results of
    // that call are folded into 1.
    return cell_prefs_change(cell,
                             [code, number, text](CellPrefs &p) {
                                 // Fields by change code: codes 6-9 are texts, the others integers.
                                 int *const numbers[12] = {&p.align_horizontal,
                                                           &p.color_background,
                                                           &p.color_foreground,
                                                           &p.format,
                                                           &p.num_decimal_places,
                                                           &p.num_zeros,
                                                           nullptr,
                                                           nullptr,
                                                           nullptr,
                                                           nullptr,
                                                           &p.bold_text,
                                                           &p.locked};
                                 char **const texts[12] = {nullptr,
                                                           nullptr,
                                                           nullptr,
                                                           nullptr,
                                                           nullptr,
                                                           nullptr,
                                                           &p.format_datetime,
                                                           &p.num_thousands,
                                                           &p.text_prefix,
                                                           &p.text_suffix,
                                                           nullptr,
                                                           nullptr};
                                 // A null slot in numbers marks a text code, so each code must
                                 // have a pointer in exactly one of the two arrays.
                                 if (numbers[code] != nullptr) {
                                     *numbers[code] = number;
                                 } else {
                                     *texts[code] = const_cast<char *>(text);
                                 }
                             }) == 0
               ? 0
               : 1;
}

// Changes the edit copy first and then pastes the copy's preferences over the selection. Since the
// copy stays alive between calls, successive changes from one window add up in it, and each paste
// carries the whole set of preferences, not just the latest field.
int apply_cell_pref(int code, int number, const char *text, int clear_cursor_on_colour) {
    Sheet *sheet = app_sheet();
    Book *book = app_book();
    const PrefsEditCopy &e = edit_copy;
    if (sheet == nullptr || book == nullptr || e.sheet == nullptr) {
        return UNDO_BAD_ARGS;
    }
    FieldChange change{code, number, text, 0};
    // The copy's rectangle starts at row 1, column 1, whatever place the selection has in the
    // sheet.
    sheet_scan(e.sheet, 1, 1, e.height, e.width, set_field, &change);
    if (change.failed) {
        return UNDO_BAD_ARGS;
    }
    // Saved because the lock code below overrides this book setting for the length of the paste.
    // It is restored before any later return, so the override does not leak into the user's
    // setting.
    int saved_disable = book->prefs.disable_locks;
    if (code == 11) {
        // The lock preference of locked cells may change while the sheet is unlocked.
        book->prefs.disable_locks = sheet->prefs.locked ? 0 : 1;
    }
    // Uses the corners kept in the edit copy, since those of the sheet may have been zeroed by an
    // earlier colour change. Source and target sizes are the same, so each cell of the copy lands
    // on exactly one cell.
    int rc = undoable_paste(app.history, sheet, e.sheet, std::min(e.cursor_r1, e.cursor_r2),
                            std::min(e.cursor_c1, e.cursor_c2), e.height, e.width, e.height,
                            e.width, RANGE_MODE_PREFS);
    book->prefs.disable_locks = saved_disable;
    if (code == 11) {
        update_cell_text_entry();
    }
    // These two results mean that nothing was pasted, so the selection stays visible and the book
    // is not marked. Other results go on to book_changed.
    if (rc == UNDO_LOCKED || rc == UNDO_BAD_ARGS) {
        return rc;
    }
    if (clear_cursor_on_colour && (code == 1 || code == 2)) {
        // Corners of 0 hide the selection, so its highlight does not cover the new colour. The
        // edit copy keeps the real corners.
        sheet->prefs.cursor_r1 = 0;
        sheet->prefs.cursor_c1 = 0;
        sheet->prefs.cursor_r2 = 0;
        sheet->prefs.cursor_c2 = 0;
    }
    book_changed(0, 0);
    return rc;
}

// ---------------------------------------------------------------------------
// Menu handlers

void menu_full_screen(GtkWidget *item, gpointer, guint) {
    // GTK has already flipped the check mark when the handler runs, so the item's state is the
    // mode wanted now.
    if (gtk_check_menu_item_get_active(GTK_CHECK_MENU_ITEM(item))) {
        gtk_window_fullscreen(GTK_WINDOW(app.window));
    } else {
        gtk_window_unfullscreen(GTK_WINDOW(app.window));
    }
}

void menu_program_prefs(GtkWidget *, gpointer, guint) {
    // This store belongs to the application and outlives the window, so no close callback is
    // given.
    prefs_window_open(app.prefs, app.window, "Program Preferences", nullptr, nullptr, nullptr);
}

void menu_book_prefs(GtkWidget *, gpointer, guint) {
    Book *book = app_book();
    if (book == nullptr) {
        return;
    }
    PrefStore *store = dialog_store(BOOK_PREF_TABLE);
    if (store == nullptr) {
        return;
    }
    // Muted while the fields are filled, as otherwise each set would run book_pref_changed and
    // mark the book as changed just by opening the window.
    pref_store_mute(store);
    pref_set_string(store, "author", book->prefs.author);
    pref_set_string(store, "comment", book->prefs.comment);
    pref_set_int(store, "disable_locks", book->prefs.disable_locks);
    pref_set_int(store, "auto_recalc", book->prefs.auto_recalc);
    pref_store_unmute(store);
    // On success the store passes to close_book_prefs; on failure it is still owned here.
    if (prefs_window_open(store, app.window, "Book Preferences", close_book_prefs, store,
                          nullptr) != 0) {
        pref_store_free(store);
    }
}

// Opens the window on a fresh edit copy. Each change then goes through cell_pref_changed to
// apply_cell_pref, and close_cell_prefs releases both the store and the copy.
void menu_cell_prefs(GtkWidget *, gpointer, guint) {
    Sheet *sheet = app_sheet();
    if (sheet == nullptr || sheet_lock_check(sheet)) {
        return;
    }
    Cell *first = nullptr;
    if (prefs_edit_copy_prepare(&first) != 0) {
        return;
    }
    PrefStore *store = dialog_store(CELL_PREF_TABLE);
    if (store == nullptr) {
        // From here on, each failing path has to release the edit copy too, since no close
        // callback will run to do it.
        prefs_edit_copy_free();
        return;
    }
    pref_store_mute(store);
    // The fields show the cell at the cursor's first corner, even when the other selected cells
    // differ; an absent cell shows the defaults. Muting keeps this filling from being pasted back
    // as a change.
    store_from_cell_prefs(store, first != nullptr ? *cell_prefs(first) : *cell_prefs_default());
    pref_store_unmute(store);
    if (prefs_window_open(store, app.window, "Cell Preferences", close_cell_prefs, store,
                          nullptr) != 0) {
        pref_store_free(store);
        prefs_edit_copy_free();
    }
}

void menu_bold(GtkWidget *, gpointer, guint) {
    Cell *first = nullptr;
    if (prefs_edit_copy_prepare(&first) != 0) {
        return;
    }
    // The first corner's cell decides for the whole selection: if it is bold, every cell becomes
    // plain, otherwise every cell becomes bold. An absent cell counts as not bold.
    apply_cell_pref(10, first != nullptr && cell_prefs(first)->bold_text ? 0 : 1, nullptr, 0);
    prefs_edit_copy_free();
}

void menu_colour(GtkWidget *, gpointer, guint action) {
    // Menu action 1 is the text colour, change code 2; other actions set the background, code 1.
    int code = action == 1 ? 2 : 1;
    if (prefs_edit_copy_prepare(nullptr) != 0) {
        return;
    }
    int colour = run_colour_window(code);
    // Black is 0 and a valid choice, so only negative answers count as no colour.
    if (colour >= 0) {
        apply_cell_pref(code, colour, nullptr, 0);
    }
    prefs_edit_copy_free();
}

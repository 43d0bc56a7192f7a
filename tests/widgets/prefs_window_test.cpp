/*
 * Drives the preferences window and its editors as a user would, on a store built from a small
 * table with one row for each kind of value. The fixture prepares the store and a parent window; a
 * test then sets up values, calls open(), and works through the window state in st. An edit runs
 * from the selected list row to an editor, then through apply, cancel or reset back to the store
 * and the list, so the tests compare the stored text, the shown text and the number of change
 * callbacks. Store values meant to appear in the list are set before open() or followed by a new
 * filter run.
 */
#include "widgets/prefs_window.h"

#include "gui_util.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "kit/file_util.h"
#include "kit/prefs.h"
#include "widgets/bmenu.h"
#include "widgets/cpicker.h"
#include "widgets/fpick.h"
#include "widgets/vorn.h"

namespace fs = std::filesystem;

namespace {

// The table takes a plain function pointer, so the callback reports through globals. Tests zero
// the counter just before the step they measure, which keeps earlier writes to the store out of
// the count.
int callback_calls = 0;
std::string callback_key;
int count_change(Pref *pref, int, PrefStore *) {
    callback_calls++;
    callback_key = pref->row->key;
    return 0;
}

// The last field depends on the type: tab-separated choices for an option, the range for a number,
// the maximum length for num_thousands. The colour default 16711680 is 0xFF0000, shown as ( 255 ,
// 0 , 0 ). The rows stand in key order, which is also the order the list starts with, and a row
// with a null key ends the table.
const PrefTable test_table[] = {
    {"auto_recalc", PREF_TYPE_BOOL, "1", "Recalculate after changes", count_change, 0, nullptr},
    {"cell_colour", PREF_TYPE_RGB, "16711680", nullptr, count_change, 0, nullptr},
    {"format", PREF_TYPE_OPTION, "0", nullptr, count_change, 0, "General\tText\tInteger"},
    {"grid_width", PREF_TYPE_INT, "12", nullptr, count_change, 0, "1\t100"},
    {"note_text", PREF_TYPE_STRING_MULTI, "one\ntwo", nullptr, count_change, 0, nullptr},
    {"num_thousands", PREF_TYPE_STRING, ",", nullptr, count_change, 0, "1"},
    {"recent_file", PREF_TYPE_FILENAME, nullptr, nullptr, count_change, 0, nullptr},
    {"save_dir", PREF_TYPE_DIRECTORY, nullptr, nullptr, count_change, 0, nullptr},
    {"zoom_factor", PREF_TYPE_DOUBLE, "1.5", nullptr, count_change, 0, "0.5\t4\t0.25"},
    {nullptr, 0, nullptr, nullptr, nullptr, 0, nullptr},
};

struct PrefsFixture : testing::Test {
    // Owned by the fixture and released only after TearDown, so a window closed there can still
    // write its widths and geometry.
    PrefStorePtr store{pref_store_new(test_table)};
    GtkWidget *parent = nullptr;
    GtkWidget *window = nullptr;
    PrefsWindowState *st = nullptr;
    // Counted by on_close; TearDown reads it so that a window the test has already closed is not
    // closed again.
    int closes = 0;
    // Stays -1 until on_close has read a width, so a callback that never ran cannot pass for a
    // stored value.
    int width_at_close = -1;

    void SetUp() override {
        gui_init();
        // Adds the kit's own prefs. rows, which the loop below sets and which the windows use for
        // widths and geometry.
        ASSERT_EQ(vorn_register_prefs(store.get()), 0);
        callback_calls = 0;
        // Other test processes read pixels from the shared display: every window of
        // these tests opens off its visible area.
        for (const char *key : {"prefs.window_x", "prefs.edit.window_x", "prefs.color.window_x",
                                "prefs.file.window_x"}) {
            pref_set_int(store.get(), key, 3000);
        }
        parent = gtk_window_new(GTK_WINDOW_TOPLEVEL);
        gtk_window_move(GTK_WINDOW(parent), 3000, 0);
        gtk_widget_show(parent);
    }
    // Returns void because the ASSERT macros leave the function with a plain return. The window is
    // found by its title, so it must already be visible when prefs_window_open comes back.
    void open() {
        ASSERT_EQ(prefs_window_open(store.get(), parent, nullptr, on_close, this, nullptr), 0);
        window = gui_find_window("Preferences");
        ASSERT_NE(window, nullptr);
        st = prefs_window_state(window);
        ASSERT_NE(st, nullptr);
        gui_wait([&] { return GTK_WIDGET_MAPPED(window); });
    }
    void TearDown() override {
        // The window is null if the test never got it open. The preferences window goes before its
        // parent, and the final pump handles events still queued before the next test starts.
        if (window != nullptr && closes == 0) {
            prefs_window_close(window);
        }
        gtk_widget_destroy(parent);
        gui_pump();
    }
    // A static member, since the window calls back through a C function pointer; open() passes the
    // fixture as data. The width is read from the store inside the callback to show that it was
    // saved before the call, not after.
    static void on_close(gpointer data, gpointer) {
        auto *self = static_cast<PrefsFixture *>(data);
        self->closes++;
        pref_get_int(self->store.get(), "prefs.col1", &self->width_at_close);
    }
    std::string cell(int row, int col) const {
        // The text belongs to the list, so it is copied out. The pointer stays null for a cell
        // without text, which reads as an empty string.
        gchar *text = nullptr;
        gtk_clist_get_text(GTK_CLIST(st->list), row, col, &text);
        return text != nullptr ? text : "";
    }
    std::vector<std::string> column(int col) const {
        std::vector<std::string> out;
        for (int r = 0; r < GTK_CLIST(st->list)->rows; r++) {
            out.push_back(cell(r, col));
        }
        return out;
    }
    // Sorting, filtering and applying can move rows, so tests look the row up again by its key
    // instead of keeping an index. A key that is not listed gives -1.
    int row_of(const char *key) const {
        auto keys = column(0);
        for (size_t i = 0; i < keys.size(); i++) {
            if (keys[i] == key) {
                return int(i);
            }
        }
        return -1;
    }
    // Selects the row of key and opens its editor.
    void edit(const char *key) {
        int row = row_of(key);
        ASSERT_GE(row, 0) << key;
        // The editor opens for the selected row, so the selection has to come first.
        gtk_clist_select_row(GTK_CLIST(st->list), row, 0);
        prefs_window_edit(st);
        ASSERT_NE(st->edit_window, nullptr) << key;
        gui_pump();
    }
    // The raw text in the store, not the form shown in the list. The key must exist, because the
    // result of the lookup is used unchecked.
    std::string value(const char *key) const { return pref_find(store.get(), key)->value; }
    void filter(const char *text) {
        gtk_entry_set_text(GTK_ENTRY(st->filter_entry), text);
        // Activating the entry stands for pressing Return in it.
        gtk_widget_activate(st->filter_entry);
    }
};

using V = std::vector<std::string>;

TEST_F(PrefsFixture, ListsRowsWithStatusTypeAndValue) {
    pref_set_string(store.get(), "note_text", "a\nb\nc");
    // The row has three choices, 0 to 2, so 9 has no label and is shown with a question mark.
    pref_set_int(store.get(), "format", 9);
    open();
    EXPECT_EQ(column(0), (V{"auto_recalc", "cell_colour", "format", "grid_width", "note_text",
                            "num_thousands", "recent_file", "save_dir", "zoom_factor"}))
        << "the kit's prefs. rows are never listed";
    EXPECT_EQ(column(2), (V{"boolean", "RGB", "option", "integer", "string multi-line", "string",
                            "filename", "directory", "decimal"}));
    EXPECT_EQ(column(3),
              (V{"TRUE", "( 255 , 0 , 0 )", "( 9 ) = ?", "12", "a b c", ",", "", "", "1.5"}));
    EXPECT_EQ(cell(row_of("note_text"), 1), "user set");
    EXPECT_EQ(cell(row_of("grid_width"), 1), "default");
    EXPECT_EQ(gtk_window_get_focus(GTK_WINDOW(window)), st->filter_entry);
    EXPECT_TRUE(GTK_WIDGET_VISIBLE(st->arrows[0]));
    EXPECT_FALSE(GTK_WIDGET_VISIBLE(st->arrows[1]));
    EXPECT_EQ(GTK_CLIST(st->list)->column[0].width, 150) << "width from prefs.col1";

    if (getenv("TABRIX_SCREENSHOT_WAIT") != nullptr) {
        // Leaves the window up for an outside screenshot.
        gtk_window_move(GTK_WINDOW(window), 0, 0);
        // The variable is in seconds: 5 gives 50 rounds of a tenth of a second each. Pumping in
        // every round keeps the window drawn; a value that is not a number gives no wait.
        for (int i = 0; i < atoi(getenv("TABRIX_SCREENSHOT_WAIT")) * 10; i++) {
            gui_pump();
            g_usleep(100000);
        }
    }
}

TEST_F(PrefsFixture, FilterIgnoresCaseAndNeverShowsKitRows) {
    open();
    struct Case {
        const char *filter;
        V keys;
    } cases[] = {
        {"FORMAT", {"format"}},
        {"_F", {"recent_file", "zoom_factor"}},
        {"prefs", {}},
        {"PREFS.", {}},
        {"col", {"cell_colour"}},
        {"",
         {"auto_recalc", "cell_colour", "format", "grid_width", "note_text", "num_thousands",
          "recent_file", "save_dir", "zoom_factor"}},
    };
    // The filter matches any part of the key. "col" must find cell_colour alone, although the
    // store also holds prefs.col1.
    for (const Case &c : cases) {
        filter(c.filter);
        EXPECT_EQ(column(0), c.keys) << c.filter;
    }
    filter("nothing matches");
    prefs_window_edit(st);
    EXPECT_EQ(st->edit_window, nullptr) << "no selected row: Edit does nothing";
}

TEST_F(PrefsFixture, SortsByEachColumnBothWays) {
    open();
    // The list starts in ascending order of column 0, so the first click there already reverses
    // it. An up arrow marks descending order and a down arrow ascending.
    prefs_window_click_column(st, 0);
    EXPECT_EQ(cell(0, 0), "zoom_factor");
    EXPECT_EQ(GTK_ARROW(st->arrows[0])->arrow_type, GTK_ARROW_UP);
    // Moving to another column starts ascending again, whatever the previous direction was.
    prefs_window_click_column(st, 2);
    EXPECT_EQ(GTK_ARROW(st->arrows[2])->arrow_type, GTK_ARROW_DOWN);
    EXPECT_FALSE(GTK_WIDGET_VISIBLE(st->arrows[0]));
    EXPECT_TRUE(GTK_WIDGET_VISIBLE(st->arrows[2]));
    EXPECT_EQ(column(2).front(), "RGB") << "byte order puts capitals first";
    EXPECT_EQ(column(2).back(), "string multi-line");
    prefs_window_click_column(st, 2);
    EXPECT_EQ(column(2).front(), "string multi-line");
    pref_set_int(store.get(), "grid_width", 50);
    // The store was changed behind the window's back, so the filter is run again to refill the
    // rows before they are sorted by status.
    filter("");
    prefs_window_click_column(st, 1);
    EXPECT_EQ(cell(0, 1), "default");
    prefs_window_click_column(st, 1);
    EXPECT_EQ(cell(0, 1), "user set");
    EXPECT_EQ(cell(0, 0), "grid_width");
}

TEST_F(PrefsFixture, EachEditorAppliesItsValue) {
    open();
    struct Case {
        const char *key;
        // The lambdas capture nothing, so they convert to this function pointer. They only change
        // the editor's widget; the store must not change until apply.
        void (*set)(GtkWidget *value);
        const char *stored;
        const char *shown;
    } cases[] = {
        {"grid_width",
         [](GtkWidget *w) { gtk_entry_set_text(GTK_ENTRY(w), "42"); }, // typed, not committed
         "42", "42"},
        {"zoom_factor", [](GtkWidget *w) { gtk_spin_button_set_value(GTK_SPIN_BUTTON(w), 2.25); },
         "2.25", "2.25"},
        {"auto_recalc", [](GtkWidget *w) { bmenu_select(w, 0); }, "0", "FALSE"},
        {"format", [](GtkWidget *w) { bmenu_select(w, 2); }, "2", "( 2 ) = Integer"},
        {"cell_colour", [](GtkWidget *w) { cpicker_set_colour(w, 0x00FF00, 255); }, "65280",
         "( 0 , 255 , 0 )"},
        {"num_thousands", [](GtkWidget *w) { gtk_entry_set_text(GTK_ENTRY(w), ".x"); }, ".", "."},
        {"note_text",
         [](GtkWidget *w) {
             gtk_text_buffer_set_text(gtk_text_view_get_buffer(GTK_TEXT_VIEW(w)), "x\ny", -1);
         },
         "x\ny", "x y"},
    };
    // Each apply must close its editor, store the text, refresh the row and run the callback
    // exactly once. For example 0x00FF00 is stored as 65280, and ".x" is cut to "." by the length
    // limit of 1.
    for (const Case &c : cases) {
        callback_calls = 0;
        edit(c.key);
        c.set(st->value_widget);
        prefs_window_apply(st);
        EXPECT_EQ(st->edit_window, nullptr);
        EXPECT_EQ(value(c.key), c.stored) << c.key;
        EXPECT_EQ(cell(row_of(c.key), 3), c.shown) << c.key;
        EXPECT_EQ(callback_calls, 1) << c.key;
        EXPECT_EQ(callback_key, c.key);
    }
    EXPECT_EQ(cell(row_of("grid_width"), 1), "user set");
    // The limit of num_thousands is the entry's maximum length.
    edit("num_thousands");
    EXPECT_EQ(gtk_entry_get_max_length(GTK_ENTRY(st->value_widget)), 1);
    prefs_window_cancel(st);
}

TEST_F(PrefsFixture, SpinRangeFromOptionsClampsTypedValues) {
    open();
    edit("grid_width");
    gtk_entry_set_text(GTK_ENTRY(st->value_widget), "5000");
    // Return has to commit the typed text before storing it: 5000 is limited to the upper end of
    // the range 1 to 100.
    gui_send_key(st->edit_window->window, GDK_Return);
    EXPECT_EQ(st->edit_window, nullptr) << "Return applies";
    EXPECT_EQ(value("grid_width"), "100");
}

TEST_F(PrefsFixture, FileAndDirectoryEditorsUseThePicker) {
    fs::path dir = fs::path(home_directory()) / "docs";
    fs::create_directories(dir / "inner");
    std::ofstream(dir / "book.tbx") << "x";
    pref_set_string(store.get(), "recent_file", (dir / "book.tbx").c_str());
    pref_set_string(store.get(), "save_dir", (dir / "inner").c_str());
    open();

    edit("recent_file");
    // For file and directory rows the editor window is the picker itself.
    GtkWidget *fp = st->edit_window;
    ASSERT_NE(fpick_current_dir(fp), nullptr);
    EXPECT_EQ(std::string(fpick_current_dir(fp)), dir.string() + "/");
    EXPECT_STREQ(fpick_get_path(st->edit_window, 1), "book.tbx");
    // The name need not exist on disk; the result is the directory shown plus this name.
    fpick_set_path(st->edit_window, "other.tbx", 1);
    gtk_button_clicked(GTK_BUTTON(fpick_part(fp, FPICK_PART_OK)));
    EXPECT_EQ(st->edit_window, nullptr);
    EXPECT_EQ(value("recent_file"), (dir / "other.tbx").string());
    EXPECT_EQ(cell(row_of("recent_file"), 3), (dir / "other.tbx").string());

    edit("save_dir");
    fp = st->edit_window;
    ASSERT_NE(fpick_current_dir(fp), nullptr);
    EXPECT_EQ(std::string(fpick_current_dir(fp)), (dir / "inner").string() + "/");
    EXPECT_FALSE(GTK_WIDGET_VISIBLE(fpick_part(fp, FPICK_PART_NAME)));
    // Going up from docs/inner shows docs, and a directory row stores the directory on display
    // with its trailing slash, although the value it started from had none.
    fpick_enter(fp, "..");
    gtk_button_clicked(GTK_BUTTON(fpick_part(fp, FPICK_PART_OK)));
    EXPECT_EQ(value("save_dir"), dir.string() + "/") << "the directory that is shown";

    edit("save_dir");
    gtk_button_clicked(GTK_BUTTON(fpick_part(st->edit_window, FPICK_PART_CANCEL)));
    EXPECT_EQ(st->edit_window, nullptr);
    EXPECT_EQ(value("save_dir"), dir.string() + "/");
    const char *hist = nullptr;
    ASSERT_EQ(pref_get_string(store.get(), "prefs.fpick_dir_1", &hist), 0);
    EXPECT_EQ(std::string(hist), dir.string() + "/") << "the picker keeps its rows under prefs.";
}

TEST_F(PrefsFixture, ResetRestoresDefaultAndRunsCallback) {
    pref_set_int(store.get(), "grid_width", 77);
    open();
    EXPECT_EQ(cell(row_of("grid_width"), 1), "user set");
    edit("grid_width");
    // Zeroed after the direct write of 77, so that the count covers the reset alone.
    callback_calls = 0;
    prefs_window_reset(st);
    EXPECT_EQ(st->edit_window, nullptr);
    EXPECT_EQ(value("grid_width"), "12");
    EXPECT_EQ(cell(row_of("grid_width"), 1), "default");
    EXPECT_EQ(cell(row_of("grid_width"), 3), "12");
    EXPECT_EQ(callback_calls, 1);
}

TEST_F(PrefsFixture, ValuesThatDoNotConvertFallBack) {
    pref_store_load(store.get(), "/nonexistent"); // keeps the store; values below bypass types
    std::string path = std::string(home_directory()) / fs::path("bad.prefs");
    // The typed setters could not store such text, so it comes in through a file. The assertion
    // after the load makes sure the bad values really arrived, as the checks below would otherwise
    // run on defaults.
    std::ofstream(path) << "{ grid_width\n\t\"abc\"\n}\n{ cell_colour\n\t\"zz\"\n}\n"
                           "{ format\n\t\"7\"\n}\n{ zoom_factor\n\t\"q\"\n}\n";
    pref_store_load(store.get(), path.c_str());
    ASSERT_EQ(value("grid_width"), "abc");
    open();
    EXPECT_EQ(cell(row_of("cell_colour"), 3), "?");
    EXPECT_EQ(cell(row_of("format"), 3), "( 7 ) = ?");
    edit("format");
    EXPECT_EQ(bmenu_get_selected(st->value_widget), 0) << "the first choice stays selected";
    // Cancelled, since applying would replace the stored 7 with the first choice.
    prefs_window_cancel(st);
    edit("grid_width");
    EXPECT_EQ(gtk_spin_button_get_value_as_int(GTK_SPIN_BUTTON(st->value_widget)), 1)
        << "0 clamped into the row's range";
    // Applying without a change still writes what the editor shows: "abc" reads as 0, is limited
    // to 1, and 1 is stored. In the same way "q" becomes 0.5, while "zz" becomes colour 0, which
    // has no range.
    prefs_window_apply(st);
    EXPECT_EQ(value("grid_width"), "1");
    edit("zoom_factor");
    prefs_window_apply(st);
    EXPECT_EQ(value("zoom_factor"), "0.5");
    edit("cell_colour");
    prefs_window_apply(st);
    EXPECT_EQ(value("cell_colour"), "0");
}

TEST_F(PrefsFixture, EscapeStoresWidthsAndGeometryBeforeCallback) {
    open();
    // List column 0 is stored under prefs.col1. 123 differs from the default of 150, so a width
    // that was not saved would show.
    gtk_clist_set_column_width(GTK_CLIST(st->list), 0, 123);
    gui_pump();
    // The key is dispatched directly, so the close and its callback are finished when this
    // returns. After it the window pointer is no longer valid and only the store is checked.
    gui_send_key(window->window, GDK_Escape);
    EXPECT_EQ(closes, 1);
    EXPECT_EQ(width_at_close, 123);
    EXPECT_EQ(gui_find_window("Preferences"), nullptr);
    int w = 0;
    EXPECT_EQ(pref_get_int(store.get(), "prefs.window_w", &w), 0);
    EXPECT_GT(w, 0);
    EXPECT_TRUE(pref_is_user_set(pref_find(store.get(), "prefs.col1")));
}

TEST_F(PrefsFixture, DoubleClickAndReturnOpenEditorsThatCancel) {
    open();
    int row = row_of("grid_width");
    // The event type is what tells a double click from a plain selection, which must not open an
    // editor.
    GdkEvent *ev = gdk_event_new(GDK_2BUTTON_PRESS);
    g_signal_emit_by_name(st->list, "select_row", row, 0, ev);
    gdk_event_free(ev);
    ASSERT_NE(st->edit_window, nullptr);
    // The state can be looked up from the editor window as well as from the main one.
    EXPECT_EQ(prefs_window_state(st->edit_window), st);
    EXPECT_STREQ(gtk_window_get_title(GTK_WINDOW(st->edit_window)), "Edit Preference");
    gui_send_key(st->edit_window->window, GDK_Escape);
    EXPECT_EQ(st->edit_window, nullptr);
    EXPECT_EQ(value("grid_width"), "12");
    int w = 0;
    // Cancelling drops the value but still saves the editor's size, under a key of its own.
    EXPECT_EQ(pref_get_int(store.get(), "prefs.edit.window_w", &w), 0);
    EXPECT_GT(w, 0);

    // The focus starts in the filter entry, where Return would run the filter, so it is moved to
    // the list first.
    gtk_widget_grab_focus(st->list);
    gui_send_key(window->window, GDK_Return);
    ASSERT_NE(st->edit_window, nullptr);
    gui_wm_close(st->edit_window);
    // The close request travels through the X server and arrives later, unlike the keys sent
    // above, so the test has to wait for it.
    EXPECT_TRUE(gui_wait([&] { return st->edit_window == nullptr; })) << "closing cancels";
}

} // namespace

/*
 * Drives the file picker through a live GTK display against a small directory tree with fixed
 * sizes and times, and checks its list, sorting, history, stored settings and path limits. The
 * fixture builds that tree under the home directory, opens a picker over a fresh preference store,
 * and gives the tests helpers that read cells back and emit row selections. Destroying a picker
 * writes its settings into the store, so a test that changes a preference destroys the open picker
 * first. Calls that open a dialog return only once it is closed, so a timer started beforehand has
 * to answer it. The last two tests do without the fixture and manage their own store and windows.
 */
#include "widgets/fpick.h"

#include "gui_util.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "kit/file_util.h"
#include "kit/prefs.h"
#include "widgets/vorn.h"

namespace fs = std::filesystem;

namespace {

// The stream is a temporary, so it is flushed and closed at the end of its statement. Only then
// does utimes set the times; a write reaching the disk later would replace mtime with the current
// time.
void make_file(const fs::path &p, size_t bytes, time_t mtime) {
    std::ofstream(p) << std::string(bytes, 'x');
    struct timeval tv[2] = {{mtime, 0}, {mtime, 0}};
    utimes(p.c_str(), tv);
}

// Clicks the first button of the next alert titled "Error" and records its message.
struct AlertCatcher {
    // Holds the text of the last label that find_label met, since each label overwrites the one
    // before.
    std::string message;
    // Counts the ticks that found an alert. Tests expect exactly 1, which also shows that the
    // first answer closed it.
    int seen = 0;
    guint source = 0;
    // The timer gets a raw pointer to this object, so the object must outlive the source; the
    // destructor ends both together. Tests read the results straight after the call that raised
    // the alert, so the tick has to run inside the main loop of that call.
    AlertCatcher() { source = g_timeout_add(20, tick, this); }
    ~AlertCatcher() { g_source_remove(source); }
    // Walks the widget tree depth first, calling itself through gtk_container_foreach. Buttons are
    // containers too, and are skipped so that their captions don't replace the message.
    static void find_label(GtkWidget *w, gpointer data) {
        auto *self = static_cast<AlertCatcher *>(data);
        if (GTK_IS_LABEL(w)) {
            self->message = gtk_label_get_text(GTK_LABEL(w));
        } else if (GTK_IS_CONTAINER(w) && !GTK_IS_BUTTON(w)) {
            gtk_container_foreach(GTK_CONTAINER(w), find_label, data);
        }
    }
    static void click_first(GtkWidget *w, gpointer) {
        if (GTK_IS_BUTTON(w)) {
            gtk_button_clicked(GTK_BUTTON(w));
        }
    }
    // Polls for the alert every 20 ms. The message is read before the click, because the click may
    // destroy the dialog and its labels.
    static gboolean tick(gpointer data) {
        auto *self = static_cast<AlertCatcher *>(data);
        GtkWidget *alert = gui_find_window("Error");
        if (alert != nullptr && GTK_IS_DIALOG(alert)) {
            self->seen++;
            find_label(GTK_DIALOG(alert)->vbox, self);
            gtk_container_foreach(GTK_CONTAINER(GTK_DIALOG(alert)->action_area), click_first,
                                  nullptr);
        }
        // TRUE keeps the source installed, which the destructor relies on when it removes it by
        // id.
        return TRUE;
    }
};

// Gives each test its own tree, preference store, parent window and open picker. A test may
// destroy the picker and call open again with other flags, as long as the member then holds a live
// picker or null for TearDown.
struct FpickFixture : testing::Test {
    GtkWidget *parent = nullptr;
    GtkWidget *picker = nullptr;
    // Must outlive the picker, which writes its settings here when destroyed. As a member it is
    // released only after TearDown has run.
    PrefStorePtr prefs{pref_store_new(nullptr)};
    fs::path dir;
    // Number of times the picker has reported OK, counted by on_ok.
    int oks = 0;
    // The OK callback receives just a widget and no user data, so it reaches the running fixture
    // through this pointer.
    static FpickFixture *current;

    // The keys have to be registered before open, since the picker reads its settings from them.
    // Only the preferences and the directory tree come first; the parent window must exist by then
    // as well, because fpick_new returns null without one.
    void SetUp() override {
        gui_init();
        current = this;
        ASSERT_EQ(fpick_register_prefs(prefs.get(), "main_"), 0);
        dir = fs::path(home_directory()) / "pick";
        fs::create_directories(dir / "sub");
        fs::create_directories(dir / "Zdir");
        fs::create_directories(dir / ".hdir");
        // The three visible files differ in size, type and time, so each column sorts them in its
        // own way. Sizes 999 and 1000 would change places if they were compared as text, and the
        // dot entries are there for the hidden toggle.
        make_file(dir / "big.dat", 1234567, 1600000000);
        make_file(dir / "small.txt", 999, 1500000000);
        make_file(dir / "mid.csv", 1000, 1700000000);
        make_file(dir / ".hidden", 3, 1400000000);
        parent = gtk_window_new(GTK_WINDOW_TOPLEVEL);
        gtk_window_move(GTK_WINDOW(parent), 3000, 0);
        gtk_widget_show(parent);
        open(FPICK_LOAD);
    }
    // Replaces the picker member without destroying an earlier one, so the caller does that first.
    // Setup with on_ok comes before the window is shown, and the pump lets GTK handle the pending
    // events before a test looks at focus or sends keys.
    void open(int flags) {
        picker = fpick_new("Load File", flags, parent, prefs.get(), "main_");
        ASSERT_NE(picker, nullptr);
        fpick_setup(picker, nullptr, on_ok, nullptr);
        // Other test processes read pixels from the shared display: stay off its
        // visible area.
        gtk_window_move(GTK_WINDOW(picker), 3000, 0);
        gtk_widget_show(picker);
        gui_pump();
    }
    // The picker goes before its parent and while the preference store is still alive. Null means
    // that a test has already destroyed it.
    void TearDown() override {
        if (picker != nullptr) {
            fpick_destroy(picker);
        }
        gtk_widget_destroy(parent);
        gui_pump();
        // With an error code, remove_all reports a failure there instead of throwing out of
        // TearDown.
        std::error_code ec;
        fs::remove_all(dir, ec);
    }
    static void on_ok(GtkWidget *) { current->oks++; }

    // A GtkCList cell that carries an icon has another type than a plain text cell, and each type
    // has its own getter. The text belongs to the list, so it is copied into the returned string;
    // a cell without text gives "".
    std::string cell(int row, int col) const {
        GtkCList *clist = GTK_CLIST(fpick_part(picker, FPICK_PART_LIST));
        gchar *text = nullptr;
        if (gtk_clist_get_cell_type(clist, row, col) == GTK_CELL_PIXTEXT) {
            guint8 spacing;
            GdkPixmap *pm;
            GdkBitmap *mask;
            gtk_clist_get_pixtext(clist, row, col, &text, &spacing, &pm, &mask);
        } else {
            gtk_clist_get_text(clist, row, col, &text);
        }
        return text != nullptr ? text : "";
    }
    // Reads column 0 from top to bottom, so the result shows the sort order and includes the
    // parent row.
    std::vector<std::string> names() const {
        std::vector<std::string> out;
        for (int r = 0; r < GTK_CLIST(fpick_part(picker, FPICK_PART_LIST))->rows; r++) {
            out.push_back(cell(r, 0));
        }
        return out;
    }
    // Compares with the text shown in the list and returns the first match, or -1 if there is
    // none. Rows move with each sort or new listing, so look the row up again afterwards.
    int row_of(const std::string &name) const {
        auto n = names();
        for (size_t i = 0; i < n.size(); i++) {
            if (n[i] == name) {
                return int(i);
            }
        }
        return -1;
    }
    void list_prepared() { ASSERT_EQ(fpick_list_dir(picker, dir.c_str()), FPICK_LISTED); }
    // Imitates a mouse click by emitting the list's own signal. The event type is what tells a
    // single click, GDK_BUTTON_PRESS, from a double one, GDK_2BUTTON_PRESS; the column is always
    // 0.
    void select(int row, GdkEventType type) {
        GdkEvent *ev = gdk_event_new(type);
        g_signal_emit_by_name(fpick_part(picker, FPICK_PART_LIST), "select_row", row, 0, ev);
        gdk_event_free(ev);
    }
};
FpickFixture *FpickFixture::current = nullptr;

using V = std::vector<std::string>;

// Tab and Shift+Tab move the focus into and out of the list (whose title buttons take no
// focus) and never into GTK's own title traversal, which crashed on Shift+Tab.
TEST_F(FpickFixture, TabsEnterAndLeaveTheListWithoutItsTitles) {
    GtkWidget *list = fpick_part(picker, FPICK_PART_LIST);
    gtk_widget_grab_focus(list);
    gui_pump();
    ASSERT_TRUE(gtk_widget_is_focus(list));
    // The focus goes back to the list at the start of each pass, so both directions are tried from
    // the same place.
    for (GtkDirectionType direction : {GTK_DIR_TAB_BACKWARD, GTK_DIR_TAB_FORWARD}) {
        gtk_widget_grab_focus(list);
        gtk_widget_child_focus(picker, direction);
        gui_pump();
        GtkWidget *focus = gtk_window_get_focus(GTK_WINDOW(picker));
        EXPECT_NE(focus, list) << direction;
        EXPECT_TRUE(focus == nullptr || !GTK_IS_BUTTON(focus) ||
                    gtk_widget_get_parent(focus) != list)
            << "a title button took the focus";
    }
    // Coming back, the list itself takes the focus.
    gtk_widget_grab_focus(fpick_part(picker, FPICK_PART_NAME));
    // The number of steps is bounded so that a focus chain which never reaches the list fails the
    // test instead of looping forever.
    for (int i = 0; i < 8 && !gtk_widget_is_focus(list); i++) {
        gtk_widget_child_focus(picker, GTK_DIR_TAB_BACKWARD);
    }
    EXPECT_TRUE(gtk_widget_is_focus(list));
}

TEST_F(FpickFixture, OpensWithSettingsFromPreferences) {
    // An active case button stands for case-insensitive sorting, the default here; clicking it off
    // gives the case-sensitive order.
    EXPECT_TRUE(
        gtk_toggle_button_get_active(GTK_TOGGLE_BUTTON(fpick_tool(picker, FPICK_TOOL_CASE))));
    EXPECT_FALSE(
        gtk_toggle_button_get_active(GTK_TOGGLE_BUTTON(fpick_tool(picker, FPICK_TOOL_HIDDEN))));
    const int widths[4] = {250, 64, 80, 150};
    for (int i = 0; i < 4; i++) {
        EXPECT_EQ(GTK_CLIST(fpick_part(picker, FPICK_PART_LIST))->column[i].width, widths[i]);
        // The arrow marks the sort column, so a fresh picker is sorted by name.
        EXPECT_EQ(GTK_WIDGET_VISIBLE(fpick_sort_arrow(picker, i)), i == 0);
    }
    EXPECT_FALSE(GTK_CLIST(fpick_part(picker, FPICK_PART_LIST))->column[4].visible);
    EXPECT_GE(GTK_CLIST(fpick_part(picker, FPICK_PART_LIST))->row_height, 16);
    EXPECT_EQ(gtk_window_get_focus(GTK_WINDOW(picker)), fpick_part(picker, FPICK_PART_LIST));
    // A window manager keeps the modal picker above the window it belongs to.
    EXPECT_EQ(gtk_window_get_transient_for(GTK_WINDOW(picker)), GTK_WINDOW(parent));
    // Destroying comes before the preferences are set, because it stores the old picker's settings
    // and would overwrite them. Keys count columns from 1 and the list from 0, so main_fpick_col2
    // is column[1].
    fpick_destroy(picker);
    pref_set_int(prefs.get(), "main_fpick_show_hidden", 1);
    pref_set_int(prefs.get(), "main_fpick_col2", 99);
    open(FPICK_FOCUS_NAME);
    EXPECT_TRUE(
        gtk_toggle_button_get_active(GTK_TOGGLE_BUTTON(fpick_tool(picker, FPICK_TOOL_HIDDEN))));
    EXPECT_EQ(GTK_CLIST(fpick_part(picker, FPICK_PART_LIST))->column[1].width, 99);
    EXPECT_EQ(gtk_window_get_focus(GTK_WINDOW(picker)), fpick_part(picker, FPICK_PART_NAME));
    fpick_destroy(picker);
    pref_set_int(prefs.get(), "main_fpick_show_hidden", 0);
    pref_set_int(prefs.get(), "main_fpick_col2", 64);
    open(FPICK_LOAD);

    fpick_set_path(picker, (dir / "mid.csv").c_str(), 0);
    if (getenv("TABRIX_SCREENSHOT_WAIT") != nullptr) {
        // Leaves the picker up for an outside screenshot.
        gtk_window_move(GTK_WINDOW(picker), 0, 0);
        gtk_window_resize(GTK_WINDOW(picker), 600, 500);
        // Each pass sleeps for a tenth of a second, so a value of 5 gives 50 passes, or about five
        // seconds with the events still being handled.
        for (int i = 0; i < atoi(getenv("TABRIX_SCREENSHOT_WAIT")) * 10; i++) {
            gui_pump();
            g_usleep(100000);
        }
    }
}

TEST_F(FpickFixture, ListsDirectoryWithSizesTypesAndDotdot) {
    list_prepared();
    // The current directory is kept with a trailing slash, which the other tests count on when
    // they append names to it.
    EXPECT_EQ(std::string(fpick_current_dir(picker)), dir.string() + "/");
    EXPECT_EQ(names(), (V{FPICK_DOTDOT, "sub", "Zdir", "big.dat", "mid.csv", "small.txt"}))
        << "hidden entries left out, directories first, names case-insensitively";
    // The parent row is plain text, while a directory row has an icon beside its name. That is why
    // cell has to ask for the type.
    EXPECT_EQ(gtk_clist_get_cell_type(GTK_CLIST(fpick_part(picker, FPICK_PART_LIST)), 0, 0),
              GTK_CELL_TEXT);
    EXPECT_EQ(gtk_clist_get_cell_type(GTK_CLIST(fpick_part(picker, FPICK_PART_LIST)), 1, 0),
              GTK_CELL_PIXTEXT);
    int big = row_of("big.dat");
    // Sizes are padded on the left so that they line up: 11 spaces and the 9 characters of
    // "1,234,567" make 20.
    EXPECT_EQ(cell(big, 1), std::string(11, ' ') + "1,234,567");
    EXPECT_EQ(cell(big, 2), "DAT");
    EXPECT_EQ(cell(row_of("sub"), 1), "");
    EXPECT_EQ(cell(row_of("sub"), 2), "");
    EXPECT_EQ(cell(0, 1), "");
    // The expected text is built with localtime as well, so the check holds in whatever time zone
    // the test runs.
    EXPECT_EQ(cell(row_of("mid.csv"), 3), [] {
        char buf[64];
        time_t t = 1700000000;
        strftime(buf, sizeof buf, "%Y-%m-%d   %H:%M.%S", localtime(&t));
        return std::string(buf);
    }());
    // Listing a directory puts it at the front of the history.
    EXPECT_STREQ(fpick_history(picker, 0), fpick_current_dir(picker));

    ASSERT_EQ(fpick_list_dir(picker, "/"), FPICK_LISTED);
    EXPECT_NE(cell(0, 0), FPICK_DOTDOT) << "no parent row in the root";
    EXPECT_EQ(row_of(FPICK_DOTDOT), -1);
}

TEST_F(FpickFixture, HiddenToggleListsDotEntries) {
    list_prepared();
    gtk_button_clicked(GTK_BUTTON(fpick_tool(picker, FPICK_TOOL_HIDDEN)));
    EXPECT_EQ(fpick_shows_hidden(picker), 1);
    EXPECT_EQ(names(), (V{FPICK_DOTDOT, ".hdir", "sub", "Zdir", ".hidden", "big.dat", "mid.csv",
                          "small.txt"}));
}

TEST_F(FpickFixture, SortsByEveryColumnBothWays) {
    list_prepared();
    // The cases build on each other, as each click starts from the state the one before left. The
    // picker opens sorted by name ascending, so the first click on column 0 reverses it; a second
    // click on the same column reverses the order again. The parent row stays on top and
    // directories stay ahead of files in both directions.
    struct Case {
        int column;
        V expect;
    } cases[] = {
        {0, {FPICK_DOTDOT, "Zdir", "sub", "small.txt", "mid.csv", "big.dat"}},
        {1, {FPICK_DOTDOT, "sub", "Zdir", "small.txt", "mid.csv", "big.dat"}},
        {1, {FPICK_DOTDOT, "Zdir", "sub", "big.dat", "mid.csv", "small.txt"}},
        {2, {FPICK_DOTDOT, "sub", "Zdir", "mid.csv", "big.dat", "small.txt"}},
        {2, {FPICK_DOTDOT, "Zdir", "sub", "small.txt", "big.dat", "mid.csv"}},
        {3, {FPICK_DOTDOT, "mid.csv", "big.dat", "small.txt"}},
        {3, {FPICK_DOTDOT, "small.txt", "big.dat", "mid.csv"}},
    };
    int n = 0;
    for (const Case &c : cases) {
        fpick_click_column(picker, c.column);
        V got = names();
        if (c.column == 3) {
            // Directory times depend on this run; check the files and the fixed rows.
            got.erase(got.begin() + 1, got.begin() + 3);
            EXPECT_TRUE(row_of("sub") <= 2 && row_of("Zdir") <= 2);
        }
        EXPECT_EQ(got, c.expect) << "case " << n;
        GtkArrow *arrow = GTK_ARROW(fpick_sort_arrow(picker, c.column));
        int descending = 0;
        EXPECT_EQ(fpick_sort_column(picker, &descending), c.column);
        // The arrow points down for ascending order and up for descending.
        EXPECT_EQ(arrow->arrow_type, descending ? GTK_ARROW_UP : GTK_ARROW_DOWN);
        EXPECT_TRUE(GTK_WIDGET_VISIBLE(fpick_sort_arrow(picker, c.column)));
        for (int other = 0; other < 4; other++) {
            if (other != c.column) {
                EXPECT_FALSE(GTK_WIDGET_VISIBLE(fpick_sort_arrow(picker, other)));
            }
        }
        n++;
    }
    int descending = 0;
    EXPECT_EQ(fpick_sort_column(picker, &descending), 3);
    // For the time column, descending means oldest first: the last case ends with small.txt, the
    // file with the lowest time, ahead of the others.
    EXPECT_EQ(descending, 1);
}

TEST_F(FpickFixture, CaseToggleSortsCaseSensitively) {
    list_prepared();
    gtk_button_clicked(GTK_BUTTON(fpick_tool(picker, FPICK_TOOL_CASE)));
    // Compared by byte, "Z" (90) comes before "s" (115), so the two directories change places. The
    // files are all lower case and keep their order.
    EXPECT_EQ(names(), (V{FPICK_DOTDOT, "Zdir", "sub", "big.dat", "mid.csv", "small.txt"}));
}

TEST_F(FpickFixture, EnteringAndHistory) {
    list_prepared();
    const std::string top = dir.string() + "/";
    ASSERT_EQ(fpick_enter(picker, "sub"), FPICK_LISTED);
    EXPECT_EQ(std::string(fpick_current_dir(picker)), top + "sub/");
    // The directory is empty, so only the parent row is left.
    EXPECT_EQ(names(), V{FPICK_DOTDOT});
    select(0, GDK_2BUTTON_PRESS); // the "/ .." row
    EXPECT_EQ(std::string(fpick_current_dir(picker)), top);
    EXPECT_EQ(std::string(fpick_history(picker, 0)), top);
    EXPECT_EQ(std::string(fpick_history(picker, 1)), top + "sub/");
    // The top directory has been listed twice by now, so a history that merely added entries would
    // hold it in two slots.
    int copies = 0;
    for (int i = 0; i < FPICK_HISTORY; i++) {
        copies += top == fpick_history(picker, i);
    }
    EXPECT_EQ(copies, 1) << "revisiting moves the entry to the front";
    EXPECT_STREQ(gtk_entry_get_text(GTK_ENTRY(fpick_part(picker, FPICK_PART_DIR_ENTRY))),
                 top.c_str());

    // The combo collapses doubled slashes; an unreadable directory raises an alert and
    // puts the current directory back.
    gtk_entry_set_text(GTK_ENTRY(fpick_part(picker, FPICK_PART_DIR_ENTRY)),
                       (dir.string() + "//sub").c_str());
    fpick_combo_change(picker);
    EXPECT_EQ(std::string(fpick_current_dir(picker)), top + "sub/");
    {
        // The inner scope ends the timer right after the failing call, so it can't answer anything
        // later in the test.
        AlertCatcher alert;
        gtk_entry_set_text(GTK_ENTRY(fpick_part(picker, FPICK_PART_DIR_ENTRY)), "/no/such/dir");
        gtk_widget_activate(fpick_part(picker, FPICK_PART_DIR_ENTRY));
        EXPECT_EQ(alert.seen, 1);
        EXPECT_EQ(alert.message, "Could not access directory /no/such/dir");
    }
    EXPECT_EQ(std::string(fpick_current_dir(picker)), top + "sub/");
    EXPECT_EQ(std::string(fpick_history(picker, 0)), top + "sub/");
    EXPECT_STREQ(gtk_entry_get_text(GTK_ENTRY(fpick_part(picker, FPICK_PART_DIR_ENTRY))),
                 (top + "sub/").c_str());

    // A regular file is no directory: nothing changes.
    EXPECT_EQ(fpick_list_dir(picker, (dir / "big.dat").c_str()), FPICK_LIST_FAILED);
    EXPECT_EQ(std::string(fpick_current_dir(picker)), top + "sub/");
    gtk_button_clicked(GTK_BUTTON(fpick_tool(picker, FPICK_TOOL_UP)));
    EXPECT_EQ(std::string(fpick_current_dir(picker)), top);
}

TEST_F(FpickFixture, HistoryPersistsThroughPreferences) {
    list_prepared();
    fpick_enter(picker, "Zdir");
    fpick_click_column(picker, 2);
    fpick_destroy(picker);
    // Keeps TearDown from destroying the picker a second time if an ASSERT below ends the test
    // before open runs again.
    picker = nullptr;
    const char *saved = nullptr;
    // Stored history counts from 1 and starts with the newest: dir_1 is history entry 0, the
    // directory entered last, and dir_2 is the one it was entered from.
    ASSERT_EQ(pref_get_string(prefs.get(), "main_fpick_dir_1", &saved), 0);
    EXPECT_EQ(std::string(saved), dir.string() + "/Zdir/");
    ASSERT_EQ(pref_get_string(prefs.get(), "main_fpick_dir_2", &saved), 0);
    EXPECT_EQ(std::string(saved), dir.string() + "/");
    int w = 0;
    EXPECT_EQ(pref_get_int(prefs.get(), "main_fpick_col1", &w), 0);
    EXPECT_EQ(w, 250);
    open(FPICK_LOAD);
    EXPECT_EQ(std::string(fpick_history(picker, 0)), dir.string() + "/Zdir/");
    EXPECT_EQ(std::string(fpick_history(picker, 1)), dir.string() + "/");
}

TEST_F(FpickFixture, ChoosingFilesAndPaths) {
    fpick_set_path(picker, (dir / "mid.csv").c_str(), 0);
    EXPECT_EQ(std::string(fpick_current_dir(picker)), dir.string() + "/");
    // With 1 as the last argument fpick_get_path gives only the name, and with 0 the directory and
    // the name joined.
    EXPECT_STREQ(fpick_get_path(picker, 1), "mid.csv");
    // One click on a file only fills in its name, so oks stays 0; a double click also confirms and
    // raises it to 1.
    select(row_of("small.txt"), GDK_BUTTON_PRESS);
    EXPECT_STREQ(fpick_get_path(picker, 0), (dir / "small.txt").c_str());
    EXPECT_EQ(oks, 0);
    select(row_of("big.dat"), GDK_2BUTTON_PRESS);
    EXPECT_EQ(oks, 1);
    EXPECT_STREQ(fpick_get_path(picker, 0), (dir / "big.dat").c_str());
    select(row_of("sub"), GDK_BUTTON_PRESS);
    EXPECT_EQ(std::string(fpick_current_dir(picker)), dir.string() + "/")
        << "one click on a directory";

    // Return in the list: a file row clicks OK, a directory row enters it.
    gtk_widget_grab_focus(fpick_part(picker, FPICK_PART_LIST));
    gtk_clist_select_row(GTK_CLIST(fpick_part(picker, FPICK_PART_LIST)), row_of("mid.csv"), 0);
    gui_send_key(picker->window, GDK_Return);
    EXPECT_EQ(oks, 2);
    gui_send_key(picker->window, GDK_End);
    // The tree gives six rows, the parent row, two directories and three files, so End lands on
    // row 5.
    EXPECT_EQ(GPOINTER_TO_INT(GTK_CLIST(fpick_part(picker, FPICK_PART_LIST))->selection->data), 5);
    // Home goes to row 0 and Down to row 1, which is "sub", so the keypad Enter enters that
    // directory.
    gui_send_key(picker->window, GDK_Home);
    gui_send_key(picker->window, GDK_Down);
    gui_send_key(picker->window, GDK_KP_Enter);
    EXPECT_EQ(std::string(fpick_current_dir(picker)), dir.string() + "/sub/");

    // When the directory part can't be listed, the picker falls back to the root and drops the
    // name too.
    fpick_set_path(picker, "/no/such/dir/file.tbx", 0);
    EXPECT_STREQ(fpick_current_dir(picker), "/");
    EXPECT_STREQ(fpick_get_path(picker, 1), "");
    // Here the 1 makes the text a bare name, put into the name field as it is.
    fpick_set_path(picker, "typed name", 1);
    EXPECT_STREQ(fpick_get_path(picker, 1), "typed name");

    // Home lists the home directory and keeps the name.
    gtk_button_clicked(GTK_BUTTON(fpick_tool(picker, FPICK_TOOL_HOME)));
    EXPECT_EQ(std::string(fpick_current_dir(picker)), std::string(home_directory()) + "/");
    EXPECT_STREQ(fpick_get_path(picker, 1), "typed name");
}

TEST_F(FpickFixture, NonUtf8NameIsShownValidAndReturnedRaw) {
    // The byte 0xE9 followed by a dot is not valid UTF-8, though a file name on disk may contain
    // it.
    const std::string raw = "caf\xe9.tsv";
    make_file(dir / raw, 10, 1600000000);
    list_prepared();
    int row = -1;
    for (int r = 0; r < GTK_CLIST(fpick_part(picker, FPICK_PART_LIST))->rows; r++) {
        // The shown name differs from the raw bytes, so the row is found by its ASCII prefix and
        // row_of can't be used.
        if (cell(r, 0).rfind("caf", 0) == 0) {
            row = r;
        }
    }
    ASSERT_GE(row, 0);
    EXPECT_TRUE(g_utf8_validate(cell(row, 0).c_str(), -1, nullptr));
    EXPECT_EQ(cell(row, 2), "TSV");
    select(row, GDK_BUTTON_PRESS);
    EXPECT_TRUE(g_utf8_validate(fpick_get_path(picker, 1), -1, nullptr));
    // The full path must carry the original bytes, or it would not name the file on disk.
    EXPECT_EQ(std::string(fpick_get_path(picker, 0)), (dir / raw).string());
}

TEST_F(FpickFixture, VeryLongPathsAreCutNotOverrun) {
    std::string longname(3000, 'n');
    fpick_set_path(picker, ("/" + longname).c_str(), 0);
    EXPECT_STREQ(fpick_current_dir(picker), "/");
    EXPECT_EQ(strlen(fpick_get_path(picker, 1)), 256u) << "the name field holds 256 characters";
    gtk_entry_set_text(GTK_ENTRY(fpick_part(picker, FPICK_PART_DIR_ENTRY)),
                       ("/" + longname).c_str());
    {
        AlertCatcher alert;
        fpick_combo_change(picker);
        EXPECT_EQ(alert.seen, 1);
    }
    EXPECT_STREQ(fpick_current_dir(picker), "/");
    EXPECT_EQ(fpick_list_dir(picker, ("/" + longname).c_str()), FPICK_LIST_FAILED);
    // A deep existing directory chain whose paths outgrow the 2048-byte buffers:
    // entering stops where the path would be cut, and nothing is overrun.
    const std::string part(200, 'q');
    fs::path deep = dir;
    // Each level adds 201 bytes with its slash, so 11 levels make 2211, more than the buffers
    // hold, while each single name stays within the usual limit of 255.
    for (int i = 0; i < 11; i++) {
        deep /= part;
    }
    fs::create_directories(deep);
    ASSERT_EQ(fpick_list_dir(picker, dir.c_str()), FPICK_LISTED);
    int entered = 0;
    while (fpick_enter(picker, part.c_str()) == FPICK_LISTED) {
        entered++;
    }
    EXPECT_GT(entered, 5);
    // Reaching 11 would mean that the loop ended because the chain ran out and not because of the
    // length limit.
    EXPECT_LT(entered, 11);
    const size_t len = strlen(fpick_current_dir(picker));
    EXPECT_LE(len, size_t(FPICK_PATH_MAX - 1));
    // One more level, the name and its slash, would not have fitted, so the picker did not give up
    // early.
    EXPECT_GT(len + part.size() + 1, size_t(FPICK_PATH_MAX - 2)) << "stopped only at the limit";
    EXPECT_EQ(fpick_current_dir(picker)[len - 1], '/');
    // The directory now ends at most 201 bytes short of the limit, so a 256-character name is sure
    // to overflow the joined path. The result must then be cut to exactly FPICK_PATH_MAX - 1
    // characters, leaving room for the terminator.
    fpick_set_path(picker, std::string(256, 'f').c_str(), 1);
    EXPECT_EQ(strlen(fpick_get_path(picker, 0)), size_t(FPICK_PATH_MAX - 1));
}

TEST_F(FpickFixture, CreatesDirectoriesAndReportsFailure) {
    list_prepared();
    EXPECT_EQ(fpick_create_dir(picker, "fresh"), 0);
    EXPECT_TRUE(fs::is_directory(dir / "fresh"));
    EXPECT_NE(row_of("fresh"), -1) << "the list is refreshed";
    {
        AlertCatcher alert;
        // The directory exists from the call above, so creating it again fails, raises the alert
        // and returns 1.
        EXPECT_EQ(fpick_create_dir(picker, "fresh"), 1);
        EXPECT_EQ(alert.message, "Unable to create directory");
    }
    // Through the dialog: type a name and press OK.
    guint src = g_timeout_add(
        20,
        [](gpointer) -> gboolean {
            GtkWidget *d = gui_find_window("Create Directory");
            if (d == nullptr) {
                return TRUE;
            }
            GList *kids = gtk_container_get_children(GTK_CONTAINER(GTK_DIALOG(d)->vbox));
            for (GList *l = kids; l != nullptr; l = l->next) {
                if (GTK_IS_ENTRY(l->data)) {
                    gtk_entry_set_text(GTK_ENTRY(l->data), "via dialog");
                    gtk_widget_activate(GTK_WIDGET(l->data));
                }
            }
            // Frees only the list cells; the widgets still belong to the dialog.
            g_list_free(kids);
            gui_send_key(d->window, GDK_Return);
            return FALSE;
        },
        nullptr);
    gtk_button_clicked(GTK_BUTTON(fpick_tool(picker, FPICK_TOOL_CREATE)));
    (void)src;
    EXPECT_TRUE(fs::is_directory(dir / "via dialog"));
    EXPECT_NE(row_of("via dialog"), -1);
    // The same arrangement for cancelling: Escape must close the dialog, or the click below would
    // not return.
    guint esc = g_timeout_add(
        20,
        [](gpointer) -> gboolean {
            GtkWidget *d = gui_find_window("Create Directory");
            if (d == nullptr) {
                return TRUE;
            }
            gui_send_key(d->window, GDK_Escape);
            return FALSE;
        },
        nullptr);
    gtk_button_clicked(GTK_BUTTON(fpick_tool(picker, FPICK_TOOL_CREATE)));
    (void)esc;
    EXPECT_EQ(gui_find_window("Create Directory"), nullptr);
}

TEST_F(FpickFixture, DirectoriesOnlyHidesFilesAndName) {
    // The flags are given when a picker is made, so the fixture's picker is replaced by a new one.
    fpick_destroy(picker);
    open(FPICK_DIRS_ONLY);
    list_prepared();
    EXPECT_EQ(names(), (V{FPICK_DOTDOT, "sub", "Zdir"}));
    EXPECT_FALSE(GTK_WIDGET_VISIBLE(fpick_part(picker, FPICK_PART_NAME)));
}

TEST(FpickNew, NeedsParentAndRegistersPrefixedRows) {
    gui_init();
    PrefStorePtr prefs(pref_store_new(nullptr));
    // A null parent is refused with a null result instead of a picker without an owner window.
    EXPECT_EQ(fpick_new("x", 0, nullptr, prefs.get(), "main_"), nullptr);
    ASSERT_EQ(fpick_register_prefs(prefs.get(), "main_"), 0);
    // A null prefix registers the keys without one, next to the "main_" set in the same store;
    // "fpick_col4" below is such a key.
    ASSERT_EQ(fpick_register_prefs(prefs.get(), nullptr), 0);
    int v = 0;
    EXPECT_EQ(pref_get_int(prefs.get(), "main_fpick_window_w", &v), 0);
    EXPECT_EQ(v, 600);
    EXPECT_EQ(pref_get_int(prefs.get(), "fpick_col4", &v), 0);
    EXPECT_EQ(v, 150);
    EXPECT_NE(pref_find(prefs.get(), "main_fpick_dir_16"), nullptr);
}

// Two pickers open at once, each over its own keys: each reads and stores its own
// settings, whichever was made last.
TEST(FpickNew, PickersOpenAtOnceKeepTheirOwnSettings) {
    gui_init();
    PrefStorePtr prefs(pref_store_new(nullptr));
    ASSERT_EQ(fpick_register_prefs(prefs.get(), "a_"), 0);
    ASSERT_EQ(fpick_register_prefs(prefs.get(), "b_"), 0);
    // Each pair of values differs, so a picker that read or wrote the other's keys would show it.
    pref_set_int(prefs.get(), "a_fpick_col1", 111);
    pref_set_int(prefs.get(), "a_fpick_case_insensitive", 0);
    pref_set_int(prefs.get(), "b_fpick_col1", 222);
    pref_set_int(prefs.get(), "b_fpick_case_insensitive", 1);
    GtkWidget *parent_a = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    GtkWidget *parent_b = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    GtkWidget *a = fpick_new("A", FPICK_LOAD, parent_a, prefs.get(), "a_");
    GtkWidget *b = fpick_new("B", FPICK_LOAD, parent_b, prefs.get(), "b_");
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(fpick_sorts_case_insensitive(a), 0);
    EXPECT_EQ(fpick_sorts_case_insensitive(b), 1);
    EXPECT_EQ(gtk_window_get_transient_for(GTK_WINDOW(a)), GTK_WINDOW(parent_a));
    // Changes only the first picker, after the second was made. Destroying it must store 123 under
    // "a_" and leave the 222 under "b_" alone, while the second picker is still open.
    gtk_clist_set_column_width(GTK_CLIST(fpick_part(a, FPICK_PART_LIST)), 0, 123);
    fpick_destroy(a);
    int v = 0;
    EXPECT_EQ(pref_get_int(prefs.get(), "a_fpick_col1", &v), 0);
    EXPECT_EQ(v, 123);
    EXPECT_EQ(pref_get_int(prefs.get(), "a_fpick_case_insensitive", &v), 0);
    EXPECT_EQ(v, 0);
    EXPECT_EQ(pref_get_int(prefs.get(), "b_fpick_col1", &v), 0);
    EXPECT_EQ(v, 222) << "the first picker wrote over the second's keys";
    fpick_destroy(b);
    EXPECT_EQ(pref_get_int(prefs.get(), "b_fpick_case_insensitive", &v), 0);
    EXPECT_EQ(v, 1);
    gtk_widget_destroy(parent_a);
    gtk_widget_destroy(parent_b);
    gui_pump();
}

} // namespace

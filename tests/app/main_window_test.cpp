// The main window built as the program builds it, driven through its entries, selectors
// and menu handlers under the test display.
#include "engine/cell_text_of.h"
#include "widgets/gui_util.h"

#include "app/app_state.h"
#include "app/commands.h"
#include "app/editing.h"
#include "app/main_window.h"
#include "app/menu.h"
#include "display/font.h"
#include "display/sheet_view.h"
#include "engine/book.h"
#include "engine/cell.h"
#include "engine/sheet.h"
#include "engine/ui_hooks.h"
#include "kit/prefs.h"
#include "widgets/bmenu.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

// Answers every "Error" alert that opens (alerts wait in their own main-loop iterations)
// and keeps the messages they showed.
struct AlertCatcher {
    std::vector<std::string> messages;
    guint source = 0;

    AlertCatcher() { source = g_timeout_add(20, close_alerts, this); }
    ~AlertCatcher() { g_source_remove(source); }

    static void find_label(GtkWidget *widget, gpointer data) {
        std::string *text = static_cast<std::string *>(data);
        if (GTK_IS_LABEL(widget) && text->empty()) {
            *text = gtk_label_get_text(GTK_LABEL(widget)); // the message comes before buttons
        } else if (GTK_IS_CONTAINER(widget)) {
            gtk_container_foreach(GTK_CONTAINER(widget), find_label, data);
        }
    }
    static void press_button(GtkWidget *widget, gpointer) {
        if (GTK_IS_BUTTON(widget)) {
            gtk_button_clicked(GTK_BUTTON(widget));
        }
    }
    static gboolean close_alerts(gpointer data) {
        AlertCatcher *catcher = static_cast<AlertCatcher *>(data);
        GList *windows = gtk_window_list_toplevels();
        for (GList *l = windows; l != nullptr; l = l->next) {
            GtkWidget *w = GTK_WIDGET(l->data);
            const char *title = gtk_window_get_title(GTK_WINDOW(w));
            if (GTK_IS_DIALOG(w) && GTK_WIDGET_VISIBLE(w) && title != nullptr &&
                strcmp(title, "Error") == 0) {
                std::string text;
                find_label(GTK_DIALOG(w)->vbox, &text);
                catcher->messages.push_back(text);
                gtk_container_foreach(GTK_CONTAINER(GTK_DIALOG(w)->action_area), press_button,
                                      nullptr);
            }
        }
        g_list_free(windows);
        return TRUE;
    }
};

// One window for the whole suite: the application state is the process's own.
class MainWindowTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        ASSERT_NO_FATAL_FAILURE(gui_init());
        font_library_init();
        // Saved values of rows that other modules register, read at start-up.
        std::string path = std::string(g_get_home_dir()) + "/.tabrix";
        FILE *file = fopen(path.c_str(), "w");
        ASSERT_NE(file, nullptr);
        fputs("{ main_fpick_window_w\n\t\"640\"\n}\n{ prefs.col1\n\t\"99\"\n}\n", file);
        fclose(file);
        ASSERT_EQ(app_prefs_create(), 0);
        ASSERT_EQ(main_window_build(), 0);
        install_ui_hooks();
        ASSERT_EQ(apply_font_prefs(nullptr, 0, app.prefs), 0);
        gtk_widget_show(app.window);
        gui_pump();
    }
    static void TearDownTestSuite() {
        // As after the main loop: the window still exists while the program shuts down.
        sheet_view_set_sheet(app.view, nullptr);
        GtkWidget *window = app.window;
        app_shutdown();
        gtk_widget_destroy(window);
        gui_pump();
    }
    void SetUp() override {
        start_new_book();
        set_aggregate(0);
        gui_pump();
    }

    // Types text into the cell text entry at (row, col) and presses Enter.
    static void enter(int row, int col, const char *text) {
        set_cursor(row, col, 1, 1);
        gtk_entry_set_text(GTK_ENTRY(app.text_entry), text);
        gtk_widget_activate(app.text_entry);
    }
    // Presses a key in the sheet view (or another widget) as GTK delivers it there; true
    // when it was handled.
    static bool key(guint keyval, guint state = 0, GtkWidget *widget = app.view) {
        GdkEventKey event{};
        event.type = GDK_KEY_PRESS;
        event.window = widget->window;
        event.send_event = TRUE;
        event.state = state;
        event.keyval = keyval;
        gboolean handled = FALSE;
        g_signal_emit_by_name(widget, "key_press_event", &event, &handled);
        return handled != FALSE;
    }
    // A button press (or, with motion, a drag with that button held) at (x, y) of an area.
    static bool press(int area, int x, int y, guint button, bool motion = false, guint state = 0,
                      GdkEventType type = GDK_BUTTON_PRESS) {
        GtkWidget *widget = sheet_view_get(app.view)->area[area];
        gboolean handled = FALSE;
        if (motion) {
            GdkEventMotion event{};
            event.type = GDK_MOTION_NOTIFY;
            event.window = widget->window;
            event.x = x;
            event.y = y;
            event.state = button == 1 ? GDK_BUTTON1_MASK : GDK_BUTTON3_MASK;
            g_signal_emit_by_name(widget, "motion_notify_event", &event, &handled);
        } else {
            GdkEventButton event{};
            event.type = type;
            event.window = widget->window;
            event.x = x;
            event.y = y;
            event.button = button;
            event.state = state;
            g_signal_emit_by_name(widget, "button_press_event", &event, &handled);
        }
        return handled != FALSE;
    }
    static std::string ref() { return gtk_entry_get_text(GTK_ENTRY(app.ref_entry)); }
    static std::string entry() { return gtk_entry_get_text(GTK_ENTRY(app.text_entry)); }
    static std::string label() { return gtk_label_get_text(GTK_LABEL(app.status_label)); }
    static bool label_shown() { return GTK_WIDGET_VISIBLE(app.status_label); }
    // Chooses entry index of the aggregate selector as the user does.
    static void choose(int index) { bmenu_select(app.aggregate_selector, index); }
};

TEST_F(MainWindowTest, StatusLabelShowsTheChosenAggregateOfTheSelection) {
    enter(1, 1, "1.5");
    enter(2, 1, "2");
    enter(3, 1, "4");
    enter(1, 2, "text");
    set_selection(1, 1, 3, 2, 0, 0);
    struct Case {
        int index;
        const char *text;
    } cases[] = {
        {1, "7.5"}, {2, "1.5"}, {3, "4"}, {4, "2.5"}, {5, "2"}, {6, "3"}, {7, "4"},
    };
    for (const Case &c : cases) {
        choose(c.index);
        EXPECT_TRUE(label_shown()) << c.index;
        EXPECT_EQ(label(), c.text) << c.index;
    }
    // Corners given from the larger one still name the same block.
    choose(1);
    set_selection(3, 2, 2, 1, 0, 0);
    EXPECT_EQ(label(), "6");
    // An average over a block without numbers fails as a cell's formula would.
    choose(4);
    set_selection(1, 2, 1, 3, 0, 0);
    EXPECT_EQ(label(), "err:9");
    choose(0);
    EXPECT_FALSE(label_shown());
}

TEST_F(MainWindowTest, StatusLabelFollowsUndoAndRedo) {
    choose(1);
    enter(1, 1, "10");
    enter(2, 1, "5");
    set_selection(1, 1, 2, 1, 0, 0);
    EXPECT_EQ(label(), "15");
    // Undo and redo put the cursor back on the cell they change, and the label follows.
    menu_undo(nullptr, nullptr, 0);
    gui_pump();
    EXPECT_EQ(app_sheet()->prefs.cursor_r1, 2);
    EXPECT_EQ(label(), "0");
    menu_redo(nullptr, nullptr, 0);
    gui_pump();
    EXPECT_EQ(label(), "5");
    set_selection(1, 1, 2, 1, 0, 0);
    EXPECT_EQ(label(), "15");
}

// The default 400 pixels leave the selector no room beside the menu bar; a window as wide
// as the top row wants shows all three.
TEST_F(MainWindowTest, TopRowGivesTheSheetSelectorRoomBesideTheMenuBar) {
    GtkRequisition top;
    gtk_widget_size_request(gtk_widget_get_parent(app.sheet_selector), &top);
    gtk_window_resize(GTK_WINDOW(app.window), top.width, 400);
    GtkRequisition row;
    gtk_widget_size_request(gtk_widget_get_parent(app.sheet_selector), &row);
    // The X server answers the resize asynchronously.
    for (int i = 0; i < 200 && app.window->allocation.width < row.width; i++) {
        gui_pump();
        g_usleep(10000);
    }
    ASSERT_TRUE(GTK_WIDGET_VISIBLE(app.sheet_selector));
    EXPECT_STREQ(bmenu_item_name(app.sheet_selector, 0), "Sheet 1");
    const GtkAllocation &sel = app.sheet_selector->allocation;
    const GtkAllocation &agg = app.aggregate_selector->allocation;
    GtkRequisition want;
    gtk_widget_size_request(app.sheet_selector, &want);
    EXPECT_GE(sel.width, want.width);
    EXPECT_LE(sel.x + sel.width, agg.x);
    EXPECT_LE(agg.x + agg.width, app.window->allocation.width);
}

TEST_F(MainWindowTest, StoreHoldsThePickersRowsUnderMainAndTheKitsRows) {
    int value = 0;
    EXPECT_EQ(pref_get_int(app.prefs, "main_fpick_window_w", &value), 0);
    EXPECT_EQ(value, 640);
    EXPECT_EQ(pref_get_int(app.prefs, "main_fpick_show_hidden", &value), 0);
    EXPECT_EQ(value, 0);
    EXPECT_EQ(pref_get_int(app.prefs, "prefs.col1", &value), 0);
    EXPECT_EQ(value, 99);
    EXPECT_EQ(pref_find(app.prefs, "fpick_window_w"), nullptr);
}

TEST_F(MainWindowTest, UndoHooksReachTheSelectorAndTheView) {
    EXPECT_EQ(ui_selector_find("Sheet 1"), 0);
    EXPECT_EQ(ui_selector_find("Sheet 2"), -1);
    EXPECT_STREQ(ui_selector_item_name(0), "Sheet 1");
    ASSERT_NE(app_sheet(), nullptr);
    ui_show_no_sheet();
    EXPECT_EQ(app_sheet(), nullptr);
}

// The font rows' change handler: a custom font without a file name is the built-in font of
// that size, a file that cannot be opened is reported once and replaced by the 8x16 font.
TEST_F(MainWindowTest, FontPreferencesChooseTheFontAndFallBack) {
    AlertCatcher alerts;
    ASSERT_EQ(pref_set_int(app.prefs, "main_font_size", 20), 0);
    ASSERT_EQ(pref_set_int(app.prefs, "main_font_type", 2), 0);
    ASSERT_NE(app.font, nullptr);
    EXPECT_EQ(app.font->kind, FONT_KIND_BITMAP);
    EXPECT_EQ(app.font->height, 8);
    EXPECT_TRUE(alerts.messages.empty());
    EXPECT_EQ(sheet_view_get(app.view)->geometry.font, app.font);

    ASSERT_EQ(pref_set_string(app.prefs, "main_font_filename", "/nonexistent/font.ttf"), 0);
    ASSERT_EQ(alerts.messages.size(), 1u);
    EXPECT_EQ(alerts.messages[0], "Unable to open font file /nonexistent/font.ttf size 20.");
    EXPECT_EQ(app.font->kind, FONT_KIND_BITMAP);
    EXPECT_EQ(app.font->height, 16);

    // A size of 0 leaves a font file at the size it opens with.
    const char *dejavu = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
    if (g_file_test(dejavu, G_FILE_TEST_EXISTS)) {
        TextFontPtr reference(font_open(dejavu, 0));
        ASSERT_NE(reference, nullptr);
        ASSERT_EQ(pref_set_string(app.prefs, "main_font_filename", dejavu), 0);
        ASSERT_EQ(pref_set_int(app.prefs, "main_font_size", 0), 0);
        EXPECT_EQ(app.font->kind, FONT_KIND_SCALABLE);
        EXPECT_EQ(app.font->height, reference->height);
    }

    ASSERT_EQ(pref_set_int(app.prefs, "main_font_type", 0), 0);
    EXPECT_EQ(app.font->height, 8);
    ASSERT_EQ(pref_set_int(app.prefs, "main_font_type", 1), 0);
    EXPECT_EQ(app.font->height, 16);
    EXPECT_EQ(alerts.messages.size(), 1u);
    pref_reset(app.prefs, "main_font_filename");
    pref_reset(app.prefs, "main_font_size");
}

TEST_F(MainWindowTest, KeysMoveFromTheActiveCellAndCtrlSearchesFromTheFarCorner) {
    enter(1, 3, "x");
    enter(7, 5, "y");
    struct Case {
        int r1, c1, r2, c2; // selection before the key
        guint keyval, state;
        const char *ref; // cell reference entry after it
    } cases[] = {
        {2, 2, 5, 4, GDK_Down, 0, "r3c2"},
        {2, 2, 5, 4, GDK_KP_Enter, 0, "r3c2"},
        {2, 2, 5, 4, GDK_Down, GDK_SHIFT_MASK, "r2c2 : r6c4"},
        {2, 2, 5, 4, GDK_Home, 0, "r5c1"},
        {2, 2, 5, 4, GDK_End, GDK_CONTROL_MASK, "r7c5"},
        {2, 2, 5, 4, GDK_Up, GDK_SHIFT_MASK, "r2c2 : r4c4"},
        {1, 1, 1, 1, GDK_Left, 0, "r1c1"},
        {1, 1, 1, 1, GDK_Right, GDK_CONTROL_MASK, "r1c3"},
        {1, 3, 1, 3, GDK_Right, GDK_CONTROL_MASK, "r1c1000000000"},
        {1, 3, 1, 3, GDK_Left, GDK_CONTROL_MASK, "r1c1"},
        {2, 1, 2, 1, GDK_Down, GDK_CONTROL_MASK, "r7c1"},
        {7, 1, 7, 1, GDK_Down, GDK_CONTROL_MASK, "r1000000000c1"},
        {1000000000, 1, 1000000000, 1, GDK_Up, GDK_CONTROL_MASK, "r7c1"},
        {3, 1, 3, 1, GDK_Up, GDK_CONTROL_MASK, "r1c1"},
        {4, 4, 4, 4, GDK_Home, GDK_CONTROL_MASK, "r1c1"},
        // Tab steps sideways from the active cell; Shift+Tab goes back, never extends.
        {2, 2, 5, 4, GDK_Tab, 0, "r2c3"},
        {2, 2, 5, 4, GDK_ISO_Left_Tab, GDK_SHIFT_MASK, "r2c1"},
        {3, 1, 3, 1, GDK_ISO_Left_Tab, GDK_SHIFT_MASK, "r3c1"},
    };
    for (const Case &c : cases) {
        set_selection(c.r1, c.c1, c.r2, c.c2, 1, 1);
        EXPECT_TRUE(key(c.keyval, c.state)) << c.ref;
        EXPECT_EQ(ref(), c.ref);
    }
    // A search that finds nothing to move to is still the key's.
    set_cursor(1, 1, 1, 1);
    EXPECT_TRUE(key(GDK_Up, GDK_CONTROL_MASK));
    EXPECT_EQ(ref(), "r1c1");
    // Ctrl+Tab is GTK's, to move the focus out of the sheet.
    EXPECT_FALSE(key(GDK_Tab, GDK_CONTROL_MASK));
    EXPECT_EQ(ref(), "r1c1");
}

TEST_F(MainWindowTest, TypingInTheSheetStartsAnEditUnlessTheCellIsLocked) {
    set_cursor(1, 1, 1, 1);
    ASSERT_TRUE(key(GDK_5));
    EXPECT_EQ(entry(), "5");
    EXPECT_EQ(gtk_window_get_focus(GTK_WINDOW(app.window)), app.text_entry);
    gtk_widget_activate(app.text_entry);
    EXPECT_EQ(ref(), "r2c1");
    const Cell *cell = sheet_get_cell(app_sheet(), 1, 1);
    ASSERT_NE(cell, nullptr);
    EXPECT_EQ(cell->value, 5);
    // Keys with Ctrl or Alt that move nothing are left to others.
    EXPECT_FALSE(key(GDK_a, GDK_CONTROL_MASK));
    EXPECT_FALSE(key(GDK_a, GDK_MOD1_MASK));

    // A locked sheet or cell takes the key and says why in the status label.
    app_sheet()->prefs.locked = 1;
    update_cell_text_entry();
    EXPECT_FALSE(GTK_WIDGET_IS_SENSITIVE(app.text_entry));
    EXPECT_TRUE(key(GDK_7));
    EXPECT_EQ(entry(), "");
    EXPECT_TRUE(label_shown());
    EXPECT_EQ(label(), "Sheet is locked");
    EXPECT_NE(gtk_window_get_focus(GTK_WINDOW(app.window)), app.text_entry);
    app_sheet()->prefs.locked = 0;
    cell_prefs_change(sheet_make_cell(app_sheet(), 2, 3), [](CellPrefs &p) { p.locked = 1; });
    set_cursor(2, 3, 1, 1);
    EXPECT_FALSE(label_shown()) << "moving on clears the message";
    EXPECT_TRUE(key(GDK_7));
    EXPECT_EQ(label(), "Cell r2c3 is locked");
    menu_edit_cell(nullptr, nullptr, 0);
    EXPECT_NE(gtk_window_get_focus(GTK_WINDOW(app.window)), app.text_entry);
    set_cursor(1, 1, 1, 1);
    app_sheet()->prefs.locked = 1;
    update_cell_text_entry();
    app_book()->prefs.disable_locks = 1;
    update_cell_text_entry();
    EXPECT_TRUE(key(GDK_7));
    EXPECT_EQ(entry(), "7");
    app_book()->prefs.disable_locks = 0;
    app_sheet()->prefs.locked = 0;
    update_cell_text_entry();
}

TEST_F(MainWindowTest, EntriesShowTextCellsQuotedAndTakeAbsoluteReferences) {
    enter(1, 1, "'12");
    set_cursor(1, 1, 1, 1);
    EXPECT_EQ(entry(), "'12");

    gtk_entry_set_text(GTK_ENTRY(app.ref_entry), "r2c3:r10c5");
    gtk_widget_activate(app.ref_entry);
    const SheetPrefs &p = app_sheet()->prefs;
    EXPECT_EQ(ref(), "r2c3 : r10c5");
    EXPECT_EQ(p.cursor_r1, 2);
    EXPECT_EQ(p.cursor_c1, 3);
    // Relative references are ignored and the typed text stays.
    for (const char *text : {"r[1]c1", "r0c1", "nonsense"}) {
        gtk_entry_set_text(GTK_ENTRY(app.ref_entry), text);
        gtk_widget_activate(app.ref_entry);
        EXPECT_EQ(ref(), text);
        EXPECT_EQ(p.cursor_r1, 2);
        EXPECT_EQ(p.cursor_c2, 5);
    }
    gtk_entry_set_text(GTK_ENTRY(app.ref_entry), "r4c4 : r[1]c1");
    gtk_widget_activate(app.ref_entry);
    EXPECT_EQ(ref(), "r4c4");

    // A failed formula has its text up to the error selected.
    enter(1, 2, "=1+(2*");
    set_cursor(1, 2, 1, 1);
    const Cell *cell = sheet_get_cell(app_sheet(), 1, 2);
    ASSERT_NE(cell, nullptr);
    ASSERT_EQ(cell->type, CELL_TYPE_FORMULA_ERROR);
    gint start = -1;
    gint end = -1;
    ASSERT_TRUE(gtk_editable_get_selection_bounds(GTK_EDITABLE(app.text_entry), &start, &end));
    EXPECT_EQ(start, 0);
    // The error may lie just past the last character.
    EXPECT_EQ(end, std::min(6, static_cast<int>(cell->value / 1000)));
    EXPECT_GT(end, 0);
}

// Built-in 8x16 font: columns 80 pixels wide, rows 16 high; the panes start at r1c1.
TEST_F(MainWindowTest, MouseSelectsCellsAndWholeRowsOrColumnsAndTheWheelScrolls) {
    enter(6, 4, "x");
    set_cursor(1, 1, 1, 1);
    struct Case {
        int area, x, y;
        guint button;
        bool motion;
        const char *ref;
    } cases[] = {
        {3, 85, 37, 1, false, "r3c2"},
        {3, 250, 5, 3, false, "r1c2 : r3c4"}, // corner 1 stays r3c2
        {3, 5, 100, 1, true, "r3c1 : r7c2"},
        {6, 170, 3, 1, false, "r1c3 : r6c3"}, // column header: rows 1 to the last used
        {6, 5, 3, 3, false, "r1c1 : r6c3"},   // button 3: from the active cell's column
        {6, 250, 3, 1, true, "r1c3 : r6c4"},  // drag from the active cell's column
        {8, 5, 40, 1, false, "r3c1 : r3c4"},  // row header: columns 1 to the last used
        {8, 5, 90, 3, false, "r3c1 : r6c4"},  // button 3: from the active cell's row
        {8, 5, -20, 1, true, "r1c1 : r3c4"},  // above the pane: its first row
        {3, 5, 5, 2, false, "r1c1 : r3c4"},   // other buttons do nothing
    };
    for (const Case &c : cases) {
        bool handled = press(c.area, c.x, c.y, c.button, c.motion);
        EXPECT_EQ(handled, c.button != 2) << c.ref;
        EXPECT_EQ(ref(), c.ref);
    }

    SheetView *view = sheet_view_get(app.view);
    GtkAdjustment *adj = view->vadj;
    int step = std::max(1, sheet_view_rows_per_page(view) / 8);
    GtkWidget *area = view->area[7];
    auto wheel = [area](GdkScrollDirection direction) {
        GdkEventScroll event{};
        event.type = GDK_SCROLL;
        event.window = area->window;
        event.direction = direction;
        gboolean handled = FALSE;
        g_signal_emit_by_name(area, "scroll_event", &event, &handled);
        return handled != FALSE;
    };
    set_cursor(1, 1, 1, 1);
    ASSERT_EQ(adj->value, 1);
    EXPECT_TRUE(wheel(GDK_SCROLL_DOWN));
    EXPECT_EQ(adj->value, 1 + step);
    EXPECT_EQ(app_sheet()->prefs.start_row, 1 + step);
    EXPECT_TRUE(wheel(GDK_SCROLL_UP));
    EXPECT_TRUE(wheel(GDK_SCROLL_UP));
    EXPECT_EQ(adj->value, 1);
    EXPECT_FALSE(wheel(GDK_SCROLL_LEFT));
    // Near the end one step short of the last position goes all the way.
    gtk_adjustment_set_value(adj, adj->upper - adj->page_size - step);
    EXPECT_TRUE(wheel(GDK_SCROLL_DOWN));
    EXPECT_EQ(adj->value, adj->upper - adj->page_size);
}

TEST_F(MainWindowTest, TabCommitsSidewaysDoubleClickEditsShiftClickExtends) {
    struct Case {
        int row, col;
        const char *typed;
        guint keyval, state;
        const char *ref; // where the cursor goes
    } cases[] = {
        {2, 2, "a", GDK_Tab, 0, "r2c3"},
        {2, 3, "b", GDK_ISO_Left_Tab, GDK_SHIFT_MASK, "r2c2"},
        {4, 1, "c", GDK_ISO_Left_Tab, GDK_SHIFT_MASK, "r4c1"}, // nothing left of column 1
        {5, 7, "=1+1", GDK_KP_Tab, 0, "r5c8"},
    };
    for (const Case &c : cases) {
        set_cursor(c.row, c.col, 1, 1);
        gtk_widget_grab_focus(app.text_entry);
        gtk_entry_set_text(GTK_ENTRY(app.text_entry), c.typed);
        EXPECT_TRUE(key(c.keyval, c.state, app.text_entry)) << c.typed;
        EXPECT_EQ(ref(), c.ref);
        const Cell *cell = sheet_get_cell(app_sheet(), c.row, c.col);
        ASSERT_NE(cell, nullptr) << c.typed;
        EXPECT_STREQ(TextOf(cell), c.typed);
        EXPECT_NE(gtk_window_get_focus(GTK_WINDOW(app.window)), app.text_entry);
    }
    EXPECT_DOUBLE_EQ(sheet_get_cell(app_sheet(), 5, 7)->value, 2);
    EXPECT_EQ(app.changed, 1);

    // Double-click: the two presses put the cursor there, the double press opens the edit.
    enter(3, 2, "12.5");
    set_cursor(1, 1, 1, 1);
    ASSERT_TRUE(press(3, 85, 37, 1));
    ASSERT_TRUE(press(3, 85, 37, 1));
    EXPECT_TRUE(press(3, 85, 37, 1, false, 0, GDK_2BUTTON_PRESS));
    EXPECT_EQ(ref(), "r3c2");
    EXPECT_EQ(gtk_window_get_focus(GTK_WINDOW(app.window)), app.text_entry);
    EXPECT_EQ(entry(), "12.5");
    EXPECT_EQ(gtk_editable_get_position(GTK_EDITABLE(app.text_entry)), 4);
    focus_sheet();

    // Shift+click extends from the active cell, which stays.
    set_cursor(3, 2, 1, 1);
    EXPECT_TRUE(press(3, 250, 5, 1, false, GDK_SHIFT_MASK));
    EXPECT_EQ(ref(), "r1c2 : r3c4");
    EXPECT_EQ(app_sheet()->prefs.cursor_r1, 3);
    EXPECT_EQ(app_sheet()->prefs.cursor_c1, 2);
}

TEST_F(MainWindowTest, StockItemsWithoutAKeyTakeNoneOfTheStockAccelerators) {
    auto *group =
        static_cast<GtkAccelGroup *>(g_object_get_data(G_OBJECT(app.window), "tbx.accel_group"));
    ASSERT_NE(group, nullptr);
    struct Case {
        guint key;
        GdkModifierType mods;
        guint count; // menu items bound to it
    } cases[] = {
        {GDK_o, GDK_CONTROL_MASK, 1},                                   // only File > Open
        {GDK_s, GdkModifierType(GDK_CONTROL_MASK | GDK_SHIFT_MASK), 1}, // only Save As
        {GDK_n, GDK_CONTROL_MASK, 1},                                   // Sheet > New has Ctrl+T
        {GDK_t, GDK_CONTROL_MASK, 1},
    };
    for (const Case &c : cases) {
        guint n = 0;
        gtk_accel_group_query(group, c.key, c.mods, &n);
        EXPECT_EQ(n, c.count) << gdk_keyval_name(c.key);
    }
}

TEST_F(MainWindowTest, MenuItemsFollowTheFocusTheHistoryTheLockAndTheRecentFiles) {
    auto sensitive = [](int index) { return GTK_WIDGET_SENSITIVE(app.menu_items[index]) != 0; };
    for (int i = 0; i < APP_MENU_ITEMS; i++) {
        ASSERT_NE(app.menu_items[i], nullptr) << i;
    }
    EXPECT_EQ(app.menu_items[MENU_ITEM_UNDO], gtk_item_factory_get_item(app.factory, "/Edit/Undo"));
    EXPECT_EQ(app.menu_items[MENU_ITEM_COLUMN_DELETE],
              gtk_item_factory_get_item(app.factory, "/Column/Delete"));

    // Editing keys belong to an entry while it has the focus.
    gtk_widget_grab_focus(app.text_entry);
    update_menu_sensitivity();
    for (int i = MENU_ITEM_CUT; i <= MENU_ITEM_COLUMN_DELETE; i++) {
        EXPECT_FALSE(sensitive(i)) << i;
    }
    focus_sheet();
    update_menu_sensitivity();
    for (int i = MENU_ITEM_CUT; i <= MENU_ITEM_COLUMN_DELETE; i++) {
        EXPECT_TRUE(sensitive(i)) << i;
    }

    // A new book has nothing to undo.
    EXPECT_FALSE(sensitive(MENU_ITEM_UNDO));
    EXPECT_FALSE(sensitive(MENU_ITEM_REDO));
    enter(1, 1, "1");
    EXPECT_TRUE(sensitive(MENU_ITEM_UNDO));
    menu_undo(nullptr, nullptr, 0);
    EXPECT_FALSE(sensitive(MENU_ITEM_UNDO));
    EXPECT_TRUE(sensitive(MENU_ITEM_REDO));

    GtkCheckMenuItem *locked = GTK_CHECK_MENU_ITEM(app.menu_items[MENU_ITEM_SHEET_LOCKED]);
    app_sheet()->prefs.locked = 1;
    update_menu_sensitivity();
    EXPECT_TRUE(gtk_check_menu_item_get_active(locked));
    EXPECT_EQ(app_sheet()->prefs.locked, 1);
    app_sheet()->prefs.locked = 0;
    update_menu_sensitivity();
    EXPECT_FALSE(gtk_check_menu_item_get_active(locked));
    EXPECT_EQ(app_sheet()->prefs.locked, 0);
    // Following the sheet is no change of the book; the user's toggle is one (book files
    // keep the lock).
    app.changed = 0;
    app_sheet()->prefs.locked = 1;
    update_menu_sensitivity();
    EXPECT_EQ(app.changed, 0);
    gtk_check_menu_item_set_active(locked, FALSE);
    EXPECT_EQ(app_sheet()->prefs.locked, 0);
    EXPECT_EQ(app.changed, 1);
    EXPECT_NE(std::string(gtk_window_get_title(GTK_WINDOW(app.window))).find("(Modified)"),
              std::string::npos);
    app.changed = 0;
    gtk_check_menu_item_set_active(locked, TRUE);
    EXPECT_EQ(app_sheet()->prefs.locked, 1);
    EXPECT_EQ(app.changed, 1);
    EXPECT_FALSE(GTK_WIDGET_IS_SENSITIVE(app.text_entry));
    gtk_check_menu_item_set_active(locked, FALSE);

    // An empty third name leaves a gap before the fourth.
    auto visible = [](int n) {
        return GTK_WIDGET_VISIBLE(app.menu_items[MENU_ITEM_RECENT_FIRST + n - 1]) != 0;
    };
    rebuild_recent_menu();
    EXPECT_FALSE(GTK_WIDGET_VISIBLE(app.menu_items[MENU_ITEM_SEP_RECENT]));
    ASSERT_EQ(pref_set_string(app.prefs, "main_file4", "/tmp/b.tsv"), 0);
    rebuild_recent_menu();
    EXPECT_TRUE(GTK_WIDGET_VISIBLE(app.menu_items[MENU_ITEM_SEP_RECENT]));
    EXPECT_FALSE(visible(3));
    EXPECT_TRUE(visible(4));
    EXPECT_FALSE(visible(5));
    GtkWidget *label = gtk_bin_get_child(GTK_BIN(app.menu_items[MENU_ITEM_RECENT_FIRST + 3]));
    EXPECT_STREQ(gtk_label_get_text(GTK_LABEL(label)), "/tmp/b.tsv");
    pref_reset(app.prefs, "main_file4");
    rebuild_recent_menu();
    EXPECT_FALSE(visible(4));
    EXPECT_FALSE(GTK_WIDGET_VISIBLE(app.menu_items[MENU_ITEM_SEP_RECENT]));
}

} // namespace

// Each block command is one step of the program's undo history.
TEST_F(MainWindowTest, ClearAndCutUndoAsOneStep) {
    enter(1, 1, "1");
    enter(2, 1, "2");
    enter(1, 2, "x");
    set_selection(1, 1, 2, 2, 0, 0);
    menu_clear(nullptr, nullptr, 0);
    gui_pump();
    EXPECT_EQ(sheet_get_cell(app_sheet(), 1, 1), nullptr);
    EXPECT_EQ(sheet_get_cell(app_sheet(), 1, 2), nullptr);
    menu_undo(nullptr, nullptr, 0);
    gui_pump();
    ASSERT_NE(sheet_get_cell(app_sheet(), 2, 1), nullptr);
    EXPECT_EQ(sheet_get_cell(app_sheet(), 2, 1)->value, 2);
    EXPECT_STREQ(TextOf(sheet_get_cell(app_sheet(), 1, 2)), "x");
    set_selection(1, 1, 1, 2, 0, 0);
    menu_cut(nullptr, nullptr, 0);
    gui_pump();
    EXPECT_EQ(sheet_get_cell(app_sheet(), 1, 2), nullptr);
    menu_undo(nullptr, nullptr, 0);
    gui_pump();
    ASSERT_NE(sheet_get_cell(app_sheet(), 1, 2), nullptr);
    EXPECT_STREQ(TextOf(sheet_get_cell(app_sheet(), 1, 2)), "x");
}

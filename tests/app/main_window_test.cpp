// The main window built as the program builds it, driven through its entries, selectors
// and menu handlers under the test display.
#include "app/app_state.h"
#include "app/commands.h"
#include "app/editing.h"
#include "app/main_window.h"
#include "display/font.h"
#include "display/sheet_view.h"
#include "engine/sheet.h"
#include "engine/ui_hooks.h"
#include "kit/prefs.h"
#include "widgets/bmenu.h"

#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <cstdio>
#include <string>

namespace {

void pump() {
    gdk_flush();
    while (gtk_events_pending()) {
        gtk_main_iteration();
    }
}

// One window for the whole suite: the application state is the process's own.
class MainWindowTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        ASSERT_TRUE(gtk_init_check(nullptr, nullptr)) << "no X display (run under xvfb-run -a)";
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
        pump();
    }
    static void TearDownTestSuite() {
        sheet_view_set_sheet(app.view, nullptr);
        gtk_widget_destroy(app.window);
        pump();
        app_shutdown();
    }
    void SetUp() override {
        start_new_book();
        set_aggregate(0);
        pump();
    }

    // Types text into the cell text entry at (row, col) and presses Enter.
    static void enter(int row, int col, const char *text) {
        set_cursor(row, col, 1, 1);
        gtk_entry_set_text(GTK_ENTRY(app.text_entry), text);
        gtk_widget_activate(app.text_entry);
    }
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
    pump();
    EXPECT_EQ(app_sheet()->prefs.cursor_r1, 2);
    EXPECT_EQ(label(), "0");
    menu_redo(nullptr, nullptr, 0);
    pump();
    EXPECT_EQ(label(), "5");
    set_selection(1, 1, 2, 1, 0, 0);
    EXPECT_EQ(label(), "15");
}

TEST_F(MainWindowTest, TopRowGivesTheSheetSelectorRoomBesideTheMenuBar) {
    gtk_window_resize(GTK_WINDOW(app.window), 400, 400);
    pump();
    main_window_fit_top_row();
    GtkRequisition row;
    gtk_widget_size_request(gtk_widget_get_parent(app.sheet_selector), &row);
    // The X server answers the resize asynchronously.
    for (int i = 0; i < 200 && app.window->allocation.width < row.width; i++) {
        pump();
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

} // namespace

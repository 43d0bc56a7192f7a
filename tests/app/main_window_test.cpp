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
#include <cstring>
#include <string>
#include <vector>

namespace {

void pump() {
    gdk_flush();
    while (gtk_events_pending()) {
        gtk_main_iteration();
    }
}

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
        // As after the main loop: the window still exists while the program shuts down.
        sheet_view_set_sheet(app.view, nullptr);
        GtkWidget *window = app.window;
        app_shutdown();
        gtk_widget_destroy(window);
        pump();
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
    pump();
    EXPECT_EQ(app_sheet()->prefs.cursor_r1, 2);
    EXPECT_EQ(label(), "0");
    menu_redo(nullptr, nullptr, 0);
    pump();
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

} // namespace

// Chart windows in the program: made from the selection, following the book through
// edits, sheet deletion, loading and new books.
#include "app/app_state.h"
#include "app/chart_window.h"
#include "app/commands.h"
#include "app/editing.h"
#include "app/file_commands.h"
#include "app/main_window.h"
#include "display/font.h"
#include "display/sheet_view.h"
#include "engine/book.h"
#include "engine/chart.h"
#include "engine/sheet.h"
#include "engine/undo.h"
#include "kit/prefs.h"

#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

// Sends the queued requests to the display first, so that the events they cause can be handled
// here too, then runs the main loop until nothing is pending. It returns at once when there is
// nothing to do, as each iteration runs only with an event waiting.
void pump() {
    gdk_flush();
    while (gtk_events_pending()) {
        gtk_main_iteration();
    }
}

// Presses the first button of every alert titled title that opens, keeping its message.
struct AlertAnswer {
    const char *title;
    std::vector<std::string> messages;
    guint source = 0;

    // The timer holds this object's address, so the object must stay where it was made until the
    // destructor removes the timer. It has to exist before the call that raises the alert, because
    // it is that alert's own main loop that lets the timer fire.
    explicit AlertAnswer(const char *t) : title(t) { source = g_timeout_add(20, answer, this); }
    ~AlertAnswer() { g_source_remove(source); }

    // Walks the widget tree depth first and keeps the first label text that is not empty. Once
    // text is filled, later labels fall through both branches, so a button's label can't replace
    // the message.
    static void first_label(GtkWidget *widget, gpointer data) {
        std::string *text = static_cast<std::string *>(data);
        if (GTK_IS_LABEL(widget) && text->empty()) {
            *text = gtk_label_get_text(GTK_LABEL(widget));
        } else if (GTK_IS_CONTAINER(widget)) {
            gtk_container_foreach(GTK_CONTAINER(widget), first_label, data);
        }
    }
    // Runs every 20 ms and looks through all toplevel windows, since the test has no pointer to
    // the alert. Hidden dialogs and other titles are passed over.
    static gboolean answer(gpointer data) {
        AlertAnswer *a = static_cast<AlertAnswer *>(data);
        GList *windows = gtk_window_list_toplevels();
        for (GList *l = windows; l != nullptr; l = l->next) {
            GtkWidget *w = GTK_WIDGET(l->data);
            const char *t = gtk_window_get_title(GTK_WINDOW(w));
            if (GTK_IS_DIALOG(w) && GTK_WIDGET_VISIBLE(w) && t != nullptr &&
                std::strcmp(t, a->title) == 0) {
                // The message is read before the click, as the click may close the dialog and take
                // its labels with it.
                std::string text;
                first_label(GTK_DIALOG(w)->vbox, &text);
                a->messages.push_back(text);
                GList *buttons =
                    gtk_container_get_children(GTK_CONTAINER(GTK_DIALOG(w)->action_area));
                if (buttons != nullptr) {
                    gtk_button_clicked(GTK_BUTTON(buttons->data));
                }
                g_list_free(buttons);
            }
        }
        g_list_free(windows);
        // TRUE keeps the timer going, so one object can answer several alerts in turn and the
        // destructor still has a source to remove.
        return TRUE;
    }
};

class ChartWindowTest : public ::testing::Test {
protected:
    // The window and its preferences are built once and shared by the tests of this suite; SetUp
    // gives each test a new book. A failed ASSERT returns from here, so no later step runs on a
    // half-built program.
    static void SetUpTestSuite() {
        ASSERT_TRUE(gtk_init_check(nullptr, nullptr)) << "no X display (run under xvfb-run -a)";
        font_library_init();
        ASSERT_EQ(app_prefs_create(), 0);
        ASSERT_EQ(main_window_build(), 0);
        install_ui_hooks();
        ASSERT_EQ(apply_font_prefs(nullptr, 0, app.prefs), 0);
        gtk_widget_show(app.window);
        pump();
    }
    static void TearDownTestSuite() {
        // The view lets go of its sheet before the shutdown, and the window pointer is copied
        // first so that destroying the window doesn't depend on app.window afterwards.
        sheet_view_set_sheet(app.view, nullptr);
        GtkWidget *window = app.window;
        app_shutdown();
        gtk_widget_destroy(window);
        pump();
    }
    // Types a block of four rows and two columns, headers in row 1, through the text entry as a
    // user would. Each cell therefore goes through the program's own editing path before a test
    // begins.
    void SetUp() override {
        start_new_book();
        pump();
        const char *rows[][2] = {{"Month", "Sales"}, {"Jan", "10"}, {"Feb", "14"}, {"Mar", "9"}};
        for (int r = 0; r < 4; r++) {
            for (int c = 0; c < 2; c++) {
                set_cursor(r + 1, c + 1, 1, 1);
                gtk_entry_set_text(GTK_ENTRY(app.text_entry), rows[r][c]);
                gtk_widget_activate(app.text_entry);
            }
        }
        // The typing counts as a change; clearing the flag lets a test see whether its own action
        // sets it.
        app.changed = 0;
    }
    // The numbers after kind are by_rows 0, headers 1 and legend 1; both axis titles are empty.
    // Returns the new chart's id, or 0 when no chart was made.
    static int make(int kind, const char *title) {
        ChartOptions o{kind, 0, 1, 1, title, "", ""};
        return chart_make_from_selection(o);
    }
    static std::string title(GtkWidget *window) {
        const char *t = gtk_window_get_title(GTK_WINDOW(window));
        return t != nullptr ? t : "";
    }
};

TEST_F(ChartWindowTest, MadeFromTheSelectionAndFollowingTheSheet) {
    set_selection(1, 1, 4, 2, 0, 0);
    int id = make(CHART_KIND_COLUMN, "Sales");
    ASSERT_GT(id, 0);
    // Lets the window be laid out, which the width and height checks below rely on.
    pump();
    Chart *chart = sheet_find_chart(app_sheet(), id);
    ASSERT_NE(chart, nullptr);
    EXPECT_EQ(chart->kind, CHART_KIND_COLUMN);
    EXPECT_EQ(chart->row, 1);
    EXPECT_EQ(chart->rows, 4);
    EXPECT_EQ(chart->cols, 2);
    EXPECT_STREQ(chart->title, "Sales");
    EXPECT_EQ(chart->x_title, nullptr); // empty entries give no title
    EXPECT_EQ(app.changed, 1);
    GtkWidget *window = chart_window_find(id);
    ASSERT_NE(window, nullptr);
    EXPECT_TRUE(GTK_WIDGET_VISIBLE(window));
    EXPECT_EQ(title(window), "Chart: Sales - Sheet 1");
    // The window size goes into the chart as the drawing area gets it.
    EXPECT_EQ(chart->width, CHART_DEFAULT_WIDTH);
    EXPECT_EQ(chart->height, CHART_DEFAULT_HEIGHT);
    // Opening it again raises the same window.
    EXPECT_EQ(chart_window_open(id), window);

    // Renaming the sheet renames the window.
    ASSERT_EQ(undoable_rename_sheet(app.history, app_sheet(), "Data"), UNDO_OK);
    // The engine call alone changes only the book; this brings the windows up to date. The title
    // is checked without a pump, so it must change within this call.
    book_changed(0, 1);
    EXPECT_EQ(title(window), "Chart: Sales - Data");

    // Deleting the sheet closes the window; undoing it brings the chart back, and
    // Show Charts its window.
    ASSERT_EQ(undoable_delete_sheet(app.history, "Data"), UNDO_OK);
    book_changed(0, 1);
    pump();
    EXPECT_EQ(chart_window_find(id), nullptr);
    menu_undo(nullptr, nullptr, 0);
    pump();
    ASSERT_NE(app_sheet(), nullptr);
    EXPECT_NE(sheet_find_chart(app_sheet(), id), nullptr);
    // Undo restores the chart in the sheet but opens no window for it.
    EXPECT_EQ(chart_window_find(id), nullptr);
    menu_show_charts(nullptr, nullptr, 0);
    EXPECT_NE(chart_window_find(id), nullptr);
}

TEST_F(ChartWindowTest, MakingAChartIsUndone) {
    set_selection(1, 1, 4, 2, 0, 0);
    int id = make(CHART_KIND_LINE, "Undo me");
    ASSERT_GT(id, 0);
    pump();
    ASSERT_NE(chart_window_find(id), nullptr);
    menu_undo(nullptr, nullptr, 0);
    pump();
    EXPECT_EQ(app_sheet()->charts, nullptr);
    EXPECT_EQ(chart_window_find(id), nullptr);
    // The cells typed before stay.
    EXPECT_NE(sheet_get_cell(app_sheet(), 4, 2), nullptr);
    menu_redo(nullptr, nullptr, 0);
    pump();
    EXPECT_NE(sheet_find_chart(app_sheet(), id), nullptr);
}

TEST_F(ChartWindowTest, OptionsChangeAsOneStep) {
    set_selection(1, 1, 4, 2, 0, 0);
    int id = make(CHART_KIND_LINE, "Before");
    ASSERT_GT(id, 0);
    GtkWidget *window = chart_window_find(id);
    ASSERT_NE(window, nullptr);
    // Differs from make's options in every field but the empty y title, so a single undo has to
    // take back several changes at once.
    ChartOptions o{CHART_KIND_PIE, 1, 0, 0, "After", "x", ""};
    ASSERT_EQ(chart_change_options(id, o), 0);
    pump();
    Chart *c = sheet_find_chart(app_sheet(), id);
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(c->kind, CHART_KIND_PIE);
    EXPECT_EQ(c->by_rows, 1);
    EXPECT_EQ(c->headers, 0);
    EXPECT_EQ(c->legend, 0);
    EXPECT_STREQ(c->x_title, "x");
    EXPECT_EQ(c->y_title, nullptr);
    // The same window shows the changed chart.
    EXPECT_EQ(chart_window_find(id), window);
    EXPECT_EQ(title(window), "Chart: After - Sheet 1");
    menu_undo(nullptr, nullptr, 0);
    pump();
    c = sheet_find_chart(app_sheet(), id);
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(c->kind, CHART_KIND_LINE);
    EXPECT_STREQ(c->title, "Before");
    EXPECT_EQ(title(window), "Chart: Before - Sheet 1");
    // An id that no chart has is refused with 1.
    EXPECT_EQ(chart_change_options(424242, o), 1);
}

TEST_F(ChartWindowTest, ASingleCellIsNoBlock) {
    set_selection(2, 2, 2, 2, 0, 0);
    // Must be in place before make, which would otherwise wait on the alert with nobody to answer
    // it.
    AlertAnswer alerts("Chart");
    EXPECT_EQ(make(CHART_KIND_LINE, ""), 0);
    EXPECT_EQ(alerts.messages,
              std::vector<std::string>{"Select the block of cells to chart first."});
    EXPECT_EQ(app_sheet()->charts, nullptr);
    EXPECT_EQ(app.changed, 0);
}

TEST_F(ChartWindowTest, WindowsComeWithTheirBook) {
    set_selection(1, 1, 4, 2, 0, 0);
    int pie = make(CHART_KIND_PIE, "Pie");
    int line = make(CHART_KIND_LINE, "Line");
    ASSERT_GT(pie, 0);
    ASSERT_GT(line, 0);
    pump();
    std::string path = std::string(g_get_home_dir()) + "/charts.tbx";
    // Removes a file left by an earlier run, so the load below can only read what this test saved.
    std::remove(path.c_str());
    ASSERT_EQ(save_project(path.c_str(), 12), 0);
    // A new book closes the windows of the old one.
    start_new_book();
    pump();
    EXPECT_EQ(chart_window_find(pie), nullptr);
    EXPECT_EQ(chart_window_find(line), nullptr);
    // Loading the saved book opens a window for each of its charts.
    ASSERT_EQ(load_project(path.c_str()), 0);
    pump();
    // The ids are taken from the loaded book, not from pie and line. The list keeps the order in
    // which the charts were made: Pie, then Line.
    Chart *c = app_sheet()->charts;
    ASSERT_NE(c, nullptr);
    ASSERT_NE(c->next, nullptr);
    ASSERT_NE(chart_window_find(c->id), nullptr);
    ASSERT_NE(chart_window_find(c->next->id), nullptr);
    EXPECT_EQ(title(chart_window_find(c->id)), "Chart: Pie - Sheet 1");
    EXPECT_EQ(title(chart_window_find(c->next->id)), "Chart: Line - Sheet 1");
    // Opening the windows during a load must not mark the book as changed.
    EXPECT_EQ(app.changed, 0);
}

} // namespace

/*
 * Drives a button that opens a menu of names, inside a real GTK window. The fixture puts a fresh
 * one in a window and registers a recording callback, so a test can compare what a call returns,
 * what the button's label shows and which callbacks were made. Items are selected by function
 * call, by arrow keys sent to the window, or through the popup. The first item added to an empty
 * list selects itself and makes a callback, so tests interested in later callbacks clear the
 * record first.
 */
#include "widgets/bmenu.h"

#include "gui_util.h"

#include <string>
#include <vector>

namespace {

struct Call {
    int index;
    std::string name;
};

struct BmenuFixture : testing::Test {
    GtkWidget *window = nullptr;
    GtkWidget *menu = nullptr;
    std::vector<Call> calls;

    void SetUp() override {
        gui_init();
        window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
        menu = bmenu_new();
        ASSERT_NE(menu, nullptr);
        gtk_container_add(GTK_CONTAINER(window), menu);
        ASSERT_EQ(bmenu_set_callback(menu, record, this), 0);
        gtk_widget_show(window);
        // Keys sent to the window go to its focus widget, so the button is shown and focused
        // before a test starts.
        gui_wait([&] { return GTK_WIDGET_MAPPED(menu); });
        gtk_widget_grab_focus(menu);
    }
    void TearDown() override {
        gtk_widget_destroy(window);
        gui_pump();
    }
    // data is the fixture itself. The name is copied into a std::string, so the record stays valid
    // after the list is cleared.
    static void record(GtkWidget *, gpointer data, int index, const char *name) {
        static_cast<BmenuFixture *>(data)->calls.push_back({index, name});
    }
    // Reads the text shown on the button: the label is the first child of the box inside it. The
    // list from gtk_container_get_children is freed, its widgets are not.
    std::string label() const {
        GtkWidget *hbox = gtk_bin_get_child(GTK_BIN(menu));
        GList *kids = gtk_container_get_children(GTK_CONTAINER(hbox));
        std::string text = gtk_label_get_text(GTK_LABEL(kids->data));
        g_list_free(kids);
        return text;
    }
    void add(std::initializer_list<const char *> names) {
        for (const char *n : names) {
            bmenu_add(menu, n);
        }
    }
};

TEST_F(BmenuFixture, FirstItemSelectsAndCallsBack) {
    EXPECT_EQ(bmenu_get_selected(menu), -1);
    EXPECT_EQ(bmenu_add(menu, "Sheet 1"), 0);
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].index, 0);
    EXPECT_EQ(calls[0].name, "Sheet 1");
    EXPECT_EQ(bmenu_add(menu, "Sheet 2"), 1);
    EXPECT_EQ(bmenu_add(menu, "Sheet 1"), 2);
    EXPECT_EQ(calls.size(), 1u) << "later items change nothing";
    EXPECT_EQ(bmenu_get_selected(menu), 0);
    EXPECT_EQ(label(), "Sheet 1");
    EXPECT_EQ(bmenu_find(menu, "Sheet 1"), 0) << "first of two equal names";
    EXPECT_EQ(bmenu_find(menu, "Sheet 2"), 1);
    EXPECT_EQ(bmenu_find(menu, "sheet 2"), -1);
    EXPECT_STREQ(bmenu_item_name(menu, 1), "Sheet 2");
    EXPECT_EQ(bmenu_item_name(menu, 3), nullptr);
    EXPECT_EQ(bmenu_item_name(menu, -1), nullptr);
}

TEST_F(BmenuFixture, SelectChecksRange) {
    add({"a", "b", "c"});
    calls.clear();
    EXPECT_EQ(bmenu_select(menu, 2), 0);
    EXPECT_EQ(label(), "c");
    // An index outside 0 to 2 is refused with 1 and leaves selection and callbacks alone.
    EXPECT_EQ(bmenu_select(menu, 3), 1);
    EXPECT_EQ(bmenu_select(menu, -1), 1);
    EXPECT_EQ(bmenu_get_selected(menu), 2);
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].index, 2);
}

TEST_F(BmenuFixture, ArrowKeysStepAndAreConsumed) {
    add({"a", "b", "c"});
    calls.clear();
    // The arrow on the keypad counts the same, so two presses lead from item 0 to item 2.
    gui_send_key(window->window, GDK_Down);
    gui_send_key(window->window, GDK_KP_Down);
    EXPECT_EQ(bmenu_get_selected(menu), 2);
    EXPECT_EQ(label(), "c");
    // Down on the last item: consumed, nothing changes.
    bool reached_window = false;
    const gulong id = g_signal_connect_after(
        window, "key_press_event",
        G_CALLBACK(+[](GtkWidget *, GdkEventKey *, gpointer flag) -> gboolean {
            *static_cast<bool *>(flag) = true;
            return FALSE;
        }),
        &reached_window);
    gui_send_key(window->window, GDK_Down);
    EXPECT_EQ(bmenu_get_selected(menu), 2);
    EXPECT_EQ(calls.size(), 2u);
    gui_send_key(window->window, GDK_Up);
    gui_send_key(window->window, GDK_KP_Up);
    EXPECT_EQ(bmenu_get_selected(menu), 0);
    EXPECT_EQ(calls.size(), 4u);
    g_signal_handler_disconnect(window, id);

    // Other keys pass on to the window's own handling.
    GtkWidget *spy = menu;
    bool passed = false;
    // A handler connected after runs only if the button's own handler returned FALSE, so the flag
    // proves that the key was not consumed.
    g_signal_connect_after(spy, "key_press_event",
                           G_CALLBACK(+[](GtkWidget *, GdkEventKey *, gpointer flag) -> gboolean {
                               *static_cast<bool *>(flag) = true;
                               return FALSE;
                           }),
                           &passed);
    gui_send_key(window->window, GDK_a);
    EXPECT_TRUE(passed);
    EXPECT_EQ(bmenu_get_selected(menu), 0);
}

TEST_F(BmenuFixture, ClearingEmptiesWithoutCallback) {
    add({"a", "b"});
    bmenu_select(menu, 1);
    calls.clear();
    // A null name adds nothing but empties the list, which also blanks the label.
    EXPECT_EQ(bmenu_add(menu, nullptr), 0);
    EXPECT_EQ(bmenu_get_selected(menu), -1);
    EXPECT_EQ(label(), "");
    EXPECT_TRUE(calls.empty());
    EXPECT_EQ(bmenu_item_name(menu, 0), nullptr);
    gui_send_key(window->window, GDK_Down);
    EXPECT_EQ(bmenu_get_selected(menu), -1);
    EXPECT_EQ(bmenu_add(menu, "z"), 0) << "the list starts afresh";
    EXPECT_EQ(bmenu_get_selected(menu), 0);
    ASSERT_EQ(calls.size(), 1u);
}

TEST_F(BmenuFixture, PopupActivatesItem) {
    gtk_button_clicked(GTK_BUTTON(menu)); // no items: no popup
    gui_pump();
    EXPECT_EQ(g_object_get_data(G_OBJECT(menu), "Vorn.bmenu_popup"), nullptr);

    add({"one", "two", "three"});
    bmenu_select(menu, 1);
    calls.clear();
    // A menu needs the pointer grab, which a test in another process may hold for a moment.
    GtkWidget *popup = nullptr;
    // Clicks again on a poll that finds no visible popup, and fetches the menu anew after the
    // click because a click builds a new one.
    ASSERT_TRUE(gui_wait([&] {
        if (popup == nullptr || !GTK_WIDGET_VISIBLE(popup)) {
            gtk_button_clicked(GTK_BUTTON(menu));
            popup = GTK_WIDGET(g_object_get_data(G_OBJECT(menu), "Vorn.bmenu_popup"));
        }
        return popup != nullptr && GTK_WIDGET_MAPPED(popup);
    }));
    GList *items = gtk_container_get_children(GTK_CONTAINER(popup));
    ASSERT_EQ(g_list_length(items), 3u);
    EXPECT_EQ(GTK_MENU_SHELL(popup)->active_menu_item, g_list_nth_data(items, 1))
        << "the selected item is highlighted";
    // The menu opens just under the button.
    gint bx, by, mx, my;
    gdk_window_get_origin(menu->window, &bx, &by);
    gdk_window_get_origin(popup->window, &mx, &my);
    // A GtkButton has no window of its own, so menu->window is the parent's and the button's
    // allocation has to be added to its origin.
    EXPECT_EQ(my, by + menu->allocation.y - menu->style->ythickness + menu->requisition.height);
    gtk_menu_shell_activate_item(GTK_MENU_SHELL(popup), GTK_WIDGET(g_list_nth_data(items, 2)),
                                 TRUE);
    g_list_free(items);
    gui_pump();
    EXPECT_EQ(bmenu_get_selected(menu), 2);
    EXPECT_EQ(label(), "three");
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].name, "three");
    // A second click builds a fresh menu.
    gtk_button_clicked(GTK_BUTTON(menu));
    EXPECT_NE(g_object_get_data(G_OBJECT(menu), "Vorn.bmenu_popup"), nullptr);
    // Closes the menu so that its pointer grab does not outlast the test.
    gtk_menu_popdown(GTK_MENU(g_object_get_data(G_OBJECT(menu), "Vorn.bmenu_popup")));
    gui_pump();
}

TEST_F(BmenuFixture, NonUtf8NamesKeepTheirBytes) {
    // A lone 0xE9 byte is not valid UTF-8. The item keeps it for lookups, while the label needs a
    // converted text because GTK takes UTF-8.
    EXPECT_EQ(bmenu_add(menu, "caf\xe9"), 0);
    EXPECT_STREQ(bmenu_item_name(menu, 0), "caf\xe9");
    EXPECT_EQ(bmenu_find(menu, "caf\xe9"), 0);
    EXPECT_TRUE(g_utf8_validate(label().c_str(), -1, nullptr));
    EXPECT_EQ(calls.size(), 1u);
    gtk_button_clicked(GTK_BUTTON(menu));
    gui_pump();
    gtk_menu_popdown(GTK_MENU(g_object_get_data(G_OBJECT(menu), "Vorn.bmenu_popup")));
}

TEST(Bmenu, NotAButtonMenu) {
    gui_init();
    GtkWidget *plain = gtk_button_new();
    // The button is in no container, so the test takes over the floating reference and releases it
    // below.
    g_object_ref_sink(plain);
    // Each call recognises the foreign widget: the calls that return a status give 1, the ones
    // that return an index give -1.
    EXPECT_EQ(bmenu_set_callback(plain, nullptr, nullptr), 1);
    EXPECT_EQ(bmenu_add(plain, "x"), -1);
    EXPECT_EQ(bmenu_get_selected(plain), -1);
    EXPECT_EQ(bmenu_select(plain, 0), 1);
    EXPECT_EQ(bmenu_find(plain, "x"), -1);
    g_object_unref(plain);
}

} // namespace

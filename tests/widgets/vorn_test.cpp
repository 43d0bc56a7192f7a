/*
 * Exercises the widget helpers on live GTK 2 windows: alerts, window geometry kept in preferences,
 * file-name encoding, arrow-key steps, the framed pixmap and the packing helpers. vorn_alert
 * blocks in its own main loop, so the alert tests first plant a timer that finds the dialog by its
 * title and answers it from inside that loop. The framed pixmap tests share a fixture that shows
 * one 40 x 30 image area and counts its expose events. Tests that create widgets call gui_init
 * first, and they wait or pump events before checking what the window system reports back.
 */
#include "widgets/vorn.h"

#include "gui_util.h"
#include "kit/prefs.h"
#include "widgets/colour.h"

#include <cstdlib>
#include <string>
#include <vector>

namespace {

// ----- alert

enum AlertAction { CLICK_1, CLICK_2, CLICK_3, ESCAPE, WM_CLOSE };

// Shared between run_alert, on whose stack it lives, and the timer callback answer_alert. It must
// therefore outlive the timer source.
struct AlertScript {
    const char *title; // as shown
    AlertAction action;
    // Set once the action has been sent. The callback then returns FALSE and GLib drops the
    // source, so run_alert removes the source itself only while this is false.
    bool done;
    // Number of polls that did not find the dialog mapped; at 20 ms a poll, the limit of 100 is
    // passed after about two seconds.
    int tries;
};

// Any dialog of this process, so that a test whose alert cannot be found ends.
GtkWidget *any_dialog() {
    // The caller owns the list but holds no references on the windows in it, so g_list_free is the
    // whole cleanup. With several visible dialogs the last one in the list is returned.
    GList *list = gtk_window_list_toplevels();
    GtkWidget *found = nullptr;
    for (GList *l = list; l != nullptr; l = l->next) {
        if (GTK_IS_DIALOG(l->data) && GTK_WIDGET_VISIBLE(GTK_WIDGET(l->data))) {
            found = GTK_WIDGET(l->data);
        }
    }
    g_list_free(list);
    return found;
}

// Returns the buttons in the order of the action area's children. The tests rely on that order
// matching the button arguments of vorn_alert, since CLICK_1 to CLICK_3 are used as indexes into
// this vector.
std::vector<GtkWidget *> action_buttons(GtkWidget *dialog) {
    std::vector<GtkWidget *> out;
    GList *kids = gtk_container_get_children(GTK_CONTAINER(GTK_DIALOG(dialog)->action_area));
    for (GList *l = kids; l != nullptr; l = l->next) {
        out.push_back(GTK_WIDGET(l->data));
    }
    g_list_free(kids);
    return out;
}

// Clicks the way a pointer does: enter, press and release on the button's input window.
void click_button(GtkWidget *button) {
    // A GTK 2 button receives its pointer events on a separate input window, not on the window it
    // is drawn in.
    GdkWindow *win = GTK_BUTTON(button)->event_window;
    // The enter event is needed: a GTK 2 button emits "clicked" on release only if it believes the
    // pointer is inside, and it learns that from the crossing event.
    GdkEvent *enter = gdk_event_new(GDK_ENTER_NOTIFY);
    // gdk_event_free drops a reference on the event's window, so the event has to own one.
    enter->crossing.window = GDK_WINDOW(g_object_ref(win));
    enter->crossing.send_event = TRUE;
    enter->crossing.x = 2;
    enter->crossing.y = 2;
    enter->crossing.mode = GDK_CROSSING_NORMAL;
    enter->crossing.detail = GDK_NOTIFY_ANCESTOR;
    gtk_main_do_event(enter);
    gdk_event_free(enter);
    gui_send_button(win, GDK_BUTTON_PRESS, 2, 2, 1);
    // The release carries the button 1 mask because X reports the modifier state as it was just
    // before the event.
    gui_send_button(win, GDK_BUTTON_RELEASE, 2, 2, 1, GDK_BUTTON1_MASK);
}

// Timer callback that polls for the scripted alert. Returning TRUE asks for another poll,
// returning FALSE ends the source; the action is sent at most once.
gboolean answer_alert(gpointer data) {
    AlertScript *script = static_cast<AlertScript *>(data);
    GtkWidget *dialog = gui_find_window(script->title);
    // A dialog can exist before it is mapped. Waiting for the map makes sure that it has a window
    // to send events to.
    if (dialog == nullptr || !GTK_WIDGET_MAPPED(dialog)) {
        // The counter goes up on every miss, but giving up also needs a dialog to destroy.
        // Destroying it is what lets the blocked vorn_alert return, so the test fails instead of
        // hanging.
        if (++script->tries > 100 && any_dialog() != nullptr) {
            ADD_FAILURE() << "alert \"" << script->title << "\" not found";
            gtk_widget_destroy(any_dialog());
            return FALSE;
        }
        return TRUE; // not up yet
    }
    std::vector<GtkWidget *> buttons = action_buttons(dialog);
    switch (script->action) {
    case CLICK_1:
    case CLICK_2:
    case CLICK_3:
        // The enum starts at 0, so its value is the index itself: CLICK_3 is 2 and picks the third
        // button. The bound guards against alerts with fewer buttons.
        if (size_t(script->action) < buttons.size()) {
            click_button(buttons[size_t(script->action)]);
        }
        break;
    case ESCAPE:
        gui_send_key(dialog->window, GDK_Escape);
        break;
    case WM_CLOSE:
        gui_wm_close(dialog);
        break;
    }
    script->done = true;
    return FALSE;
}

// Runs one alert from start to answer and returns what vorn_alert returned. The timer has to be
// added before the call, because the call does not return until the alert is answered.
int run_alert(AlertAction action, const char *b1, const char *b2, const char *b3,
              const char *title = "Warning", const char *message = "Something happened.") {
    // Titles that are not UTF-8 are shown repaired.
    gchar *shown = g_utf8_make_valid(title, -1);
    // The script looks for the repaired title, while vorn_alert below gets the raw bytes; the two
    // differ only for titles that are not valid UTF-8.
    AlertScript script = {shown, action, false, 0};
    const guint id = g_timeout_add(20, answer_alert, &script);
    const int result = vorn_alert(title, message, b1, b2, b3, nullptr);
    // The script still points at this text, but no main loop runs between here and the removal of
    // the source, so the callback cannot read it after the free.
    g_free(shown);
    if (!script.done) {
        g_source_remove(id);
    }
    // Handles the events left over from closing the dialog, so that a later search by title does
    // not meet a window that is on its way out.
    gui_pump();
    return result;
}

// Buttons answer with their position counted from 1. Escape answers like the first button, even
// when it is the only one, and closing the window gives a value of its own.
TEST(VornAlert, AnswersByButtonEscapeAndWindowClose) {
    gui_init();
    struct Case {
        AlertAction action;
        const char *b2;
        const char *b3;
        int expected;
    } cases[] = {
        {CLICK_1, nullptr, nullptr, 1},
        {CLICK_1, "Cancel", "Help", 1},
        {CLICK_2, "Cancel", "Help", 2},
        {CLICK_3, "Cancel", "Help", 3},
        {ESCAPE, "Cancel", "Help", 1},
        {ESCAPE, nullptr, nullptr, 1},
        {WM_CLOSE, "Cancel", nullptr, VORN_ALERT_CLOSED},
    };
    // The cases share the title "Warning", so an alert left open by one could be found and
    // answered by the next; hence the check after each run.
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << "action " << c.action);
        EXPECT_EQ(run_alert(c.action, "OK", c.b2, c.b3), c.expected);
        EXPECT_EQ(gui_find_window("Warning"), nullptr) << "alert left open";
    }
}

// Callers can treat 2 as the one confirming answer: Escape falls together with NO and gives 1.
TEST(VornAlert, NoYesGivesTwoOnlyForYes) {
    gui_init();
    EXPECT_EQ(run_alert(CLICK_2, "NO", "YES", nullptr), 2);
    EXPECT_EQ(run_alert(CLICK_1, "NO", "YES", nullptr), 1);
    EXPECT_EQ(run_alert(ESCAPE, "NO", "YES", nullptr), 1);
}

TEST(VornAlert, NonUtf8TextIsShownWithoutHarm) {
    gui_init();
    EXPECT_EQ(run_alert(CLICK_1, "O\xffK", nullptr, nullptr, "Bad \xc3("), 1);
    // Covers the remaining texts: a button label made up solely of an invalid byte and a message
    // ending in one. The second button must still answer 2.
    EXPECT_EQ(run_alert(CLICK_2, "A", "\xfe", nullptr, "Bad \xc3(", "caf\xe9"), 2);
    // Called directly, with no timer to answer it: an alert without buttons has to return at once,
    // or this line would block.
    EXPECT_EQ(vorn_alert("Error", "no buttons", nullptr, nullptr, nullptr, nullptr),
              VORN_ALERT_CLOSED);
}

// An alert opened while another waits (from a timer) answers only itself: the first
// stays open until its own button is pressed.
TEST(VornAlert, NestedAlertAnswersOnlyItself) {
    gui_init();
    struct Nest {
        int inner;
        bool outer_open_after;
    } nest = {0, false};
    // A lambda without captures converts to the plain function pointer that GLib wants, so its
    // state travels through the data pointer to nest.
    const auto open_inner = [](gpointer data) -> gboolean {
        Nest *n = static_cast<Nest *>(data);
        GtkWidget *outer = gui_find_window("Outer");
        if (outer == nullptr || !GTK_WIDGET_MAPPED(outer)) {
            return TRUE;
        }
        // This starts a second main loop inside a callback of the outer alert's loop. GLib does
        // not dispatch a source again while its callback is still running, so open_inner is not
        // re-entered meanwhile.
        n->inner = run_alert(CLICK_2, "A", "B", nullptr, "Inner");
        // Looked up afresh, because the earlier pointer would be stale if answering the inner
        // alert had closed the outer one as well.
        outer = gui_find_window("Outer");
        n->outer_open_after = outer != nullptr;
        if (outer != nullptr) {
            // Presses "One" so that the outer call can return; this is where the 1 expected below
            // comes from.
            gtk_button_clicked(GTK_BUTTON(action_buttons(outer)[0]));
        }
        return FALSE;
    };
    g_timeout_add(20, open_inner, &nest);
    EXPECT_EQ(vorn_alert("Outer", "Waiting.", "One", "Two", nullptr, nullptr), 1);
    EXPECT_EQ(nest.inner, 2);
    EXPECT_TRUE(nest.outer_open_after);
    gui_pump();
    EXPECT_EQ(gui_find_window("Outer"), nullptr);
}

// ----- geometry keys

TEST(VornGeometry, KeysFromBase) {
    char keys[4][128];
    ASSERT_TRUE(vorn_geometry_keys("main_window", keys));
    EXPECT_STREQ(keys[0], "main_window_x");
    EXPECT_STREQ(keys[1], "main_window_y");
    EXPECT_STREQ(keys[2], "main_window_w");
    EXPECT_STREQ(keys[3], "main_window_h");
    // With "_h" and the terminator, a base of 120 characters takes 123 of the 128 bytes. A base of
    // 121 would fit too but is refused, so the limit is on the base and not on the buffer.
    const std::string base120(120, 'b');
    ASSERT_TRUE(vorn_geometry_keys(base120.c_str(), keys));
    EXPECT_EQ(std::string(keys[3]), base120 + "_h");
    EXPECT_FALSE(vorn_geometry_keys(std::string(121, 'b').c_str(), keys));
    EXPECT_FALSE(vorn_geometry_keys(nullptr, keys));
}

// Registers the kit's rows in a store created without a table, then checks the defaults by key.
TEST(VornPrefs, KitRowsAndDefaults) {
    PrefStorePtr store(pref_store_new(nullptr));
    ASSERT_EQ(vorn_register_prefs(store.get()), 0);
    EXPECT_NE(vorn_register_prefs(nullptr), 0);
    struct Case {
        const char *key;
        int value;
    } ints[] = {
        {"prefs.col1", 150},
        {"prefs.col4", 50},
        {"prefs.window_w", 600},
        {"prefs.window_h", 500},
        {"prefs.file.window_x", 0},
        {"prefs.file.window_h", 500},
        {"prefs.color.window_w", 100},
        {"prefs.color.window_h", 100},
        {"prefs.edit.window_w", 400},
        {"prefs.edit.window_h", 100},
        {"prefs.fpick_case_insensitive", 1},
        {"prefs.fpick_show_hidden", 0},
        {"prefs.fpick_col1", 250},
        {"prefs.fpick_col4", 150},
    };
    for (const Case &c : ints) {
        // None of the expected values is negative, so -1 left in place would show that the getter
        // wrote nothing.
        int v = -1;
        EXPECT_EQ(pref_get_int(store.get(), c.key, &v), 0) << c.key;
        EXPECT_EQ(v, c.value) << c.key;
    }
    // The palette rows hold the picker's built-in colours.
    for (int i = 1; i <= CPICK_PALETTE_SIZE; i++) {
        char key[32];
        snprintf(key, sizeof key, "prefs.cpick_pal_%i", i);
        int v = -1;
        ASSERT_EQ(pref_get_int(store.get(), key, &v), 0) << key;
        // Keys count from 1 and the array from 0: prefs.cpick_pal_1 holds
        // CPICK_PALETTE_DEFAULTS[0].
        EXPECT_EQ(v, CPICK_PALETTE_DEFAULTS[i - 1]) << key;
        EXPECT_EQ(pref_find(store.get(), key)->row->type, PREF_TYPE_RGB);
    }
    for (int i = 1; i <= 16; i++) {
        char key[32];
        snprintf(key, sizeof key, "prefs.fpick_dir_%i", i);
        const char *dir = nullptr;
        ASSERT_EQ(pref_get_string(store.get(), key, &dir), 0) << key;
        EXPECT_STREQ(dir, "");
        // The value alone does not tell the type, so it is read from the row itself.
        EXPECT_EQ(pref_find(store.get(), key)->row->type, PREF_TYPE_DIRECTORY);
    }
}

// Stores the geometry of a shown window, restores it into a new one, and then restores from rows
// that are malformed or absent.
TEST(VornGeometry, StoreAndRestoreThroughPreferences) {
    gui_init();
    // The defaults 0, 0, 50 and 60 all differ from the geometry used below, so a store that wrote
    // nothing could not pass. The row with a null key ends the table.
    static const PrefTable rows[] = {
        {"test_window_x", PREF_TYPE_INT, "0", nullptr, nullptr, 0, nullptr},
        {"test_window_y", PREF_TYPE_INT, "0", nullptr, nullptr, 0, nullptr},
        {"test_window_w", PREF_TYPE_INT, "50", nullptr, nullptr, 0, nullptr},
        {"test_window_h", PREF_TYPE_INT, "60", nullptr, nullptr, 0, nullptr},
        {nullptr, 0, nullptr, nullptr, nullptr, 0, nullptr},
    };
    PrefStorePtr store(pref_store_new(rows));
    GtkWidget *win = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_default_size(GTK_WINDOW(win), 230, 120);
    gtk_window_move(GTK_WINDOW(win), 310, 220);
    gtk_widget_show(win);
    // Moving a window is a request that the window system carries out later. Storing before it has
    // arrived would save some other position.
    ASSERT_TRUE(gui_wait([&] {
        gint x, y;
        gdk_window_get_root_origin(win->window, &x, &y);
        return x == 310 && y == 220;
    }));
    vorn_geometry_store(win, store.get(), "test_window");
    int v[4];
    const char *keys[4] = {"test_window_x", "test_window_y", "test_window_w", "test_window_h"};
    for (int i = 0; i < 4; i++) {
        ASSERT_EQ(pref_get_int(store.get(), keys[i], &v[i]), 0);
    }
    EXPECT_EQ(v[0], 310);
    EXPECT_EQ(v[1], 220);
    EXPECT_EQ(v[2], 230);
    EXPECT_EQ(v[3], 120);
    gtk_widget_destroy(win);

    win = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    vorn_geometry_restore(win, store.get(), "test_window");
    gint w, h;
    // The restored size can be read before the window is shown; the position can be checked only
    // once there is a window on the screen.
    gtk_window_get_default_size(GTK_WINDOW(win), &w, &h);
    EXPECT_EQ(w, 230);
    EXPECT_EQ(h, 120);
    gtk_widget_show(win);
    EXPECT_TRUE(gui_wait([&] {
        gint x, y;
        gdk_window_get_root_origin(win->window, &x, &y);
        return x == 310 && y == 220;
    }));
    gtk_widget_destroy(win);

    // Missing rows read as 0; a value that does not convert too. Neither is an error.
    pref_store_mute(store.get());
    const std::string path = std::string(getenv("HOME")) + "/geom.txt";
    FILE *f = fopen(path.c_str(), "w");
    ASSERT_NE(f, nullptr);
    // Replaces both stored sizes: a width that is not a number and a negative height.
    fputs("{ test_window_w\n\t\"wide\"\n}\n{ test_window_h\n\t\"-40\"\n}\n", f);
    fclose(f);
    pref_store_load(store.get(), path.c_str());
    win = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    // Sizes that no restore here would produce, so a value left untouched is told apart from a
    // restored one.
    gtk_window_set_default_size(GTK_WINDOW(win), 77, 88);
    vorn_geometry_restore(win, store.get(), "test_window");
    // GTK keeps a default size of 0 as 1 pixel; the window still gets its natural size.
    gtk_window_get_default_size(GTK_WINDOW(win), &w, &h);
    EXPECT_EQ(w, 1);
    // The negative height ends up as -1, which to GTK means that no default size is set.
    EXPECT_EQ(h, -1);
    vorn_geometry_restore(win, store.get(), "other_window");
    gtk_window_get_default_size(GTK_WINDOW(win), &w, &h);
    // The store has no rows for this base, so width and height both read as 0 and become 1 as
    // above.
    EXPECT_EQ(w, 1);
    EXPECT_EQ(h, 1);
    // An over-long base does nothing at all.
    gtk_window_set_default_size(GTK_WINDOW(win), 77, 88);
    vorn_geometry_restore(win, store.get(), std::string(121, 'b').c_str());
    gtk_window_get_default_size(GTK_WINDOW(win), &w, &h);
    // The base of 121 characters is refused by the key builder, so the 77 set just before
    // survives.
    EXPECT_EQ(w, 77);
    vorn_geometry_store(win, store.get(), "test_window"); // not realized: nothing
    gtk_widget_destroy(win);
}

// ----- encoding

TEST(VornEncoding, FailedConversionKeepsSource) {
    // The C locale names files in UTF-8, so invalid bytes cannot convert.
    unsetenv("G_FILENAME_ENCODING");
    char buf[2048];
    EXPECT_STREQ(vorn_locale_to_utf8(buf, "caf\xe9", sizeof buf), "caf\xe9");
    // Without a buffer the result is newly allocated and the caller frees it with g_free; the size
    // argument is then 0.
    char *dup = vorn_locale_to_utf8(nullptr, "caf\xe9", 0);
    EXPECT_STREQ(dup, "caf\xe9");
    g_free(dup);
    EXPECT_STREQ(vorn_utf8_to_locale(buf, "plain", sizeof buf), "plain");
    // A null source gives an empty string in the buffer rather than a null pointer.
    EXPECT_STREQ(vorn_locale_to_utf8(buf, nullptr, sizeof buf), "");
}

// GLib reads the file-name charset once per process, so the conversion runs in a
// fresh child process with the charset set before anything else.
static bool converts_latin1() {
    // Must come before the first conversion in the process, as a charset that GLib has already
    // read would stay in force.
    setenv("G_FILENAME_ENCODING", "ISO-8859-1", 1);
    char buf[2048];
    // In ISO-8859-1 the byte E9 is U+00E9, which UTF-8 writes as C3 A9. The second half of the
    // function goes the opposite way and must give E9 again.
    const bool there = strcmp(vorn_locale_to_utf8(buf, "caf\xe9", sizeof buf), "caf\xc3\xa9") == 0;
    char *back = vorn_utf8_to_locale(nullptr, "caf\xc3\xa9", 0);
    const bool back_ok = strcmp(back, "caf\xe9") == 0;
    g_free(back);
    return there && back_ok;
}

TEST(VornEncoding, ConvertsWithTheFileNameCharset) {
    // The threadsafe style starts the test program anew for the child. A child that was merely
    // forked would inherit a charset read by earlier tests.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The child reports its result through the exit status alone, so a failed conversion shows up
    // here as status 1.
    EXPECT_EXIT(exit(converts_latin1() ? 0 : 1), testing::ExitedWithCode(0), "");
}

TEST(VornEncoding, LongTextIsCutAndTerminated) {
    unsetenv("G_FILENAME_ENCODING");
    std::vector<char> buf(2048, 'x');
    const std::string ascii(3000, 'a');
    vorn_locale_to_utf8(buf.data(), ascii.c_str(), buf.size());
    // One of the 2048 bytes goes to the terminator, which leaves 2047 for text.
    EXPECT_EQ(strlen(buf.data()), 2047u);
    // A cut never splits a UTF-8 character.
    std::string wide;
    for (int i = 0; i < 1500; i++) {
        wide += "\xc3\xa9";
    }
    vorn_locale_to_utf8(buf.data(), wide.c_str(), buf.size());
    // Each character here takes two bytes. A plain cut at 2047 would keep half of the 1024th, so
    // the text ends after 1023 characters, at 2046 bytes.
    EXPECT_EQ(strlen(buf.data()), 2046u);
    EXPECT_TRUE(g_utf8_validate(buf.data(), -1, nullptr));
    char small[4];
    vorn_utf8_to_locale(small, "abcdef", sizeof small);
    EXPECT_STREQ(small, "abc");
}

// ----- arrow keys

TEST(VornArrowStep, StepsByKeyAndModifier) {
    // Shift turns the step of 1 into the large step passed to the function, here 16. Control
    // cancels that even when Shift is held, while Mod1 changes nothing. Keypad arrows behave like
    // the ordinary ones.
    struct Case {
        guint key;
        guint state;
        int dx, dy;
        bool arrow;
    } cases[] = {
        {GDK_Left, 0, -1, 0, true},
        {GDK_KP_Left, GDK_SHIFT_MASK, -16, 0, true},
        {GDK_Right, GDK_SHIFT_MASK, 16, 0, true},
        {GDK_KP_Right, 0, 1, 0, true},
        {GDK_Up, GDK_SHIFT_MASK, 0, -16, true},
        {GDK_KP_Up, 0, 0, -1, true},
        {GDK_Down, GDK_SHIFT_MASK | GDK_CONTROL_MASK, 0, 1, true},
        {GDK_KP_Down, GDK_CONTROL_MASK, 0, 1, true},
        {GDK_Down, GDK_SHIFT_MASK | GDK_MOD1_MASK, 0, 16, true},
        {GDK_a, GDK_SHIFT_MASK, 0, 0, false},
        {GDK_Return, 0, 0, 0, false},
    };
    for (const Case &c : cases) {
        GdkEventKey ev = {};
        ev.type = GDK_KEY_PRESS;
        ev.keyval = c.key;
        ev.state = c.state;
        // The 99s show that both outputs are written in every case: a key that is not an arrow
        // must set them to 0 as well as return false.
        int dx = 99;
        int dy = 99;
        EXPECT_EQ(vorn_arrow_step(&ev, 16, &dx, &dy), c.arrow) << c.key;
        EXPECT_EQ(dx, c.dx) << c.key;
        EXPECT_EQ(dy, c.dy) << c.key;
    }
}

// ----- framed pixmap

struct FramedFixture : testing::Test {
    GtkWidget *window = nullptr;
    GtkWidget *area = nullptr;
    // Raised by count_expose. A test sets it back to 0 after pumping, so that earlier drawing is
    // not counted.
    int exposes = 0;

    void SetUp() override {
        gui_init();
        window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
        area = framed_pixmap_new(40, 30);
        gtk_container_add(GTK_CONTAINER(window), area);
        // The handler keeps a pointer to the fixture. TearDown destroys the window, and the area
        // with it, before the fixture goes away.
        g_signal_connect(area, "expose_event", G_CALLBACK(count_expose), this);
        gtk_widget_show(window);
        // A GTK 2 widget starts with an allocation of 1 x 1, so a width above 1 means that the
        // real layout has been done.
        gui_wait([&] { return GTK_WIDGET_MAPPED(area) && area->allocation.width > 1; });
    }
    void TearDown() override {
        if (window != nullptr) {
            gtk_widget_destroy(window);
        }
        gui_pump();
    }
    // Tests that read the screen run in parallel processes: each takes a place where
    // no other test's window lies.
    void place(int x, int y) {
        gtk_window_move(GTK_WINDOW(window), x, y);
        ASSERT_TRUE(gui_wait([&] {
            gint wx, wy;
            gdk_window_get_origin(window->window, &wx, &wy);
            return wx == x && wy == y;
        }));
        // Screen grabs read what is visible, so the window must not lie under another one.
        gdk_window_raise(window->window);
        gui_pump();
    }
    static gboolean count_expose(GtkWidget *, GdkEventExpose *, gpointer data) {
        static_cast<FramedFixture *>(data)->exposes++;
        // FALSE lets the signal go on to the other handlers; TRUE would stop it there.
        return FALSE;
    }
};

TEST_F(FramedFixture, RequisitionPlacesImageAtHalfFrame) {
    FramedPixmap *fp = framed_pixmap_record(area);
    ASSERT_NE(fp, nullptr);
    GtkRequisition req;
    gtk_widget_size_request(area, &req);
    EXPECT_EQ(req.width, 40 + fp->frame_w);
    EXPECT_EQ(req.height, 30 + fp->frame_h);
    gint line = 0;
    gint pad = 0;
    gtk_widget_style_get(area, "focus-line-width", &line, "focus-padding", &pad, nullptr);
    // frame_w covers both sides: focus line, focus padding and style thickness twice, plus one
    // pixel of frame line each side. With values 1, 1 and 2 that is 4 + 4 + 2 = 10, and the image
    // starts at 5.
    EXPECT_EQ(fp->frame_w, 2 * (line + pad) + 2 * area->style->xthickness + 2);
    EXPECT_EQ(area->allocation.width, req.width);
    EXPECT_EQ(fp->origin_x, fp->frame_w / 2);
    EXPECT_EQ(fp->origin_y, fp->frame_h / 2);
    EXPECT_EQ(fp->visible_w, 40);
    EXPECT_EQ(fp->visible_h, 30);

    // More room centres the image; less room clips it.
    GtkAllocation big = {0, 0, 101, 30 + fp->frame_h};
    gtk_widget_size_allocate(area, &big);
    // Integer division: 61 spare pixels put the image at 30, with the odd pixel on the right.
    EXPECT_EQ(fp->origin_x, (101 - 40) / 2);
    EXPECT_EQ(fp->visible_w, 40);
    GtkAllocation tiny = {0, 0, 20, 3};
    gtk_widget_size_allocate(area, &tiny);
    // When the room is too small, the origin stays at half the frame and the visible part shrinks
    // instead. It stops at 0, as the height of 3 shows, and does not go negative.
    EXPECT_EQ(fp->origin_x, fp->frame_w / 2);
    EXPECT_EQ(fp->visible_w, 20 - fp->frame_w);
    EXPECT_EQ(fp->visible_h, 0);
}

TEST_F(FramedFixture, DrawsImageAndFrameOnScreen) {
    place(200, 900);
    // A value that locate would not yield for this point, so that an untouched output can be
    // recognised.
    int ix = -7;
    int iy = -7;
    EXPECT_EQ(framed_pixmap_record(area)->backing, nullptr);
    EXPECT_FALSE(framed_pixmap_locate(area, 10, 10, &ix, &iy));
    EXPECT_EQ(ix, -7) << "untouched without a backing pixmap";
    framed_pixmap_put_rgb(area, 0, 0, 1, 1, reinterpret_cast<const unsigned char *>("\1\2\3"),
                          3); // no backing yet

    // This call creates the backing pixmap; until then the record holds none, as checked above.
    ASSERT_NE(framed_pixmap_backing(area), nullptr);
    gtk_widget_queue_draw(area); // the frame is drawn by the next full expose
    FramedPixmap *fp = framed_pixmap_record(area);
    std::vector<unsigned char> img(40 * 30 * 3);
    for (size_t i = 0; i < img.size(); i++) {
        // The factor 7 makes neighbouring bytes and neighbouring rows differ, so swapped channels
        // or a wrong row stride would show up in the comparison.
        img[i] = static_cast<unsigned char>(i * 7);
    }
    framed_pixmap_put_rgb(area, 0, 0, 40, 30, img.data(), 40 * 3);
    framed_pixmap_fill(area, 30, 20, 10, 10, 0x12AB34);
    gui_pump();

    std::vector<unsigned char> shot(40 * 30 * 3);
    ASSERT_NE(vorn_grab_rgb(area->window, nullptr, shot.data(), fp->origin_x, fp->origin_y, 40, 30),
              nullptr);
    for (int y = 0; y < 30; y++) {
        for (int x = 0; x < 40; x++) {
            const size_t i = size_t(3 * (y * 40 + x));
            // The same corner that the fill covered: columns 30 to 39 and rows 20 to 29.
            const bool filled = x >= 30 && y >= 20;
            const unsigned char expect[3] = {filled ? static_cast<unsigned char>(0x12) : img[i],
                                             filled ? static_cast<unsigned char>(0xAB) : img[i + 1],
                                             filled ? static_cast<unsigned char>(0x34)
                                                    : img[i + 2]};
            ASSERT_EQ(memcmp(&shot[i], expect, 3), 0) << x << "," << y;
        }
    }
    // Without a buffer the grab allocates one, which is freed below. The pixel read lies
    // diagonally just outside the image's upper left corner.
    unsigned char *frame =
        vorn_grab_rgb(area->window, nullptr, nullptr, fp->origin_x - 1, fp->origin_y - 1, 1, 1);
    ASSERT_NE(frame, nullptr);
    EXPECT_EQ(frame[0] + frame[1] + frame[2], 0) << "frame pixel is black";
    g_free(frame);

    EXPECT_TRUE(framed_pixmap_locate(area, fp->origin_x + 5, fp->origin_y + 6, &ix, &iy));
    EXPECT_EQ(ix, 5);
    EXPECT_EQ(iy, 6);
    // With a backing pixmap the position is written even when the point lies outside, here -1, and
    // only the return value tells. The right edge is exclusive: column 40 is outside.
    EXPECT_FALSE(framed_pixmap_locate(area, fp->origin_x - 1, fp->origin_y, &ix, &iy));
    EXPECT_EQ(ix, -1);
    EXPECT_FALSE(framed_pixmap_locate(area, fp->origin_x + 40, fp->origin_y, &ix, &iy));
}

TEST_F(FramedFixture, CursorMovesRedrawOnlyOnChange) {
    place(400, 900);
    ASSERT_NE(framed_pixmap_backing(area), nullptr);
    // Bitmap rows are padded to whole bytes with the lowest bit leftmost, so 1F sets the five
    // pixels of a row. The same bits serve as image and mask, which makes the whole bar visible.
    static const char bits[2] = {0x1F, 0x1F}; // 5 x 2 bar
    ASSERT_EQ(framed_pixmap_cursor_image(area, bits, bits, 5, 2, 2, 1, false), 1);
    FramedPixmap *fp = framed_pixmap_record(area);
    // The image is placed so that its hot spot (2, 1) falls on the cursor position, which is still
    // (0, 0).
    EXPECT_EQ(fp->cimage_x, fp->origin_x - 2);
    EXPECT_EQ(fp->cimage_y, fp->origin_y - 1);
    framed_pixmap_fill(area, 0, 0, 40, 30, 0x000000);
    framed_pixmap_cursor_to(area, 10, 10);
    gui_pump();
    // Position 10 less the hot spot gives 8 across and 9 down. The bar thus covers columns 8 to 12
    // and rows 9 and 10, which includes the pixel grabbed below.
    EXPECT_EQ(fp->cimage_x, fp->origin_x + 8);
    EXPECT_EQ(fp->cimage_y, fp->origin_y + 9);

    // The cursor image is white on black, shown only where the mask is set.
    unsigned char px[3];
    ASSERT_NE(vorn_grab_rgb(area->window, nullptr, px, fp->origin_x + 10, fp->origin_y + 10, 1, 1),
              nullptr);
    EXPECT_EQ(px[0] + px[1] + px[2], 3 * 255);

    exposes = 0;
    framed_pixmap_cursor_to(area, 10, 10);
    gui_pump();
    EXPECT_EQ(exposes, 0) << "same position must not redraw";
    framed_pixmap_cursor_to(area, 20, 5);
    gui_pump();
    EXPECT_GT(exposes, 0);

    GtkWidget *loose = framed_pixmap_new(4, 4); // never realized
    // No container takes this widget, so the test sinks the floating reference and releases it
    // itself.
    g_object_ref_sink(loose);
    EXPECT_EQ(framed_pixmap_cursor_image(loose, bits, bits, 5, 2, 0, 0, false), 0);
    EXPECT_EQ(framed_pixmap_backing(loose), nullptr);
    gtk_widget_destroy(loose);
    g_object_unref(loose);
    // The calls must also put up with a widget that is not a framed pixmap: no backing is
    // returned, and moving the cursor does nothing harmful.
    GtkWidget *plain = gtk_label_new("x");
    g_object_ref_sink(plain);
    EXPECT_EQ(framed_pixmap_backing(plain), nullptr);
    framed_pixmap_cursor_to(plain, 1, 1);
    g_object_unref(plain);
}

// ----- construction helpers

TEST(VornPacking, PaddingsAndOptions) {
    gui_init();
    GtkWidget *box = gtk_hbox_new(FALSE, 0);
    g_object_ref_sink(box);
    struct Case {
        GtkWidget *(*fn)(GtkWidget *, GtkWidget *);
        gboolean expand;
        guint pad;
        GtkPackType pack;
    } cases[] = {
        {vorn_pack_fill, TRUE, 5, GTK_PACK_START}, {vorn_pack_fill0, TRUE, 0, GTK_PACK_START},
        {vorn_pack5, FALSE, 5, GTK_PACK_START},    {vorn_pack0, FALSE, 0, GTK_PACK_START},
        {vorn_pack_end5, FALSE, 5, GTK_PACK_END},  {vorn_pack_end0, FALSE, 0, GTK_PACK_END},
    };
    for (const Case &c : cases) {
        GtkWidget *w = gtk_label_new("x");
        // The helpers return the child they packed, so a widget can be created and packed in one
        // expression.
        EXPECT_EQ(c.fn(box, w), w);
        gboolean expand, fill;
        guint pad;
        GtkPackType pack;
        gtk_box_query_child_packing(GTK_BOX(box), w, &expand, &fill, &pad, &pack);
        EXPECT_EQ(expand, c.expand);
        // In all six helpers fill goes together with expand, so one column of the table serves for
        // both.
        EXPECT_EQ(fill, c.expand);
        EXPECT_EQ(pad, c.pad);
        EXPECT_EQ(pack, c.pack);
    }
    GtkWidget *spin = vorn_spin_new(5, 0, 9);
    GtkAdjustment *adj = gtk_spin_button_get_adjustment(GTK_SPIN_BUTTON(spin));
    EXPECT_EQ(gtk_adjustment_get_value(adj), 5);
    // The page step stays 10 even though the range 0 to 9 is smaller.
    EXPECT_EQ(gtk_adjustment_get_page_increment(adj), 10);
    EXPECT_TRUE(gtk_spin_button_get_numeric(GTK_SPIN_BUTTON(spin)));
    gtk_widget_destroy(spin);
    GtkWidget *button = vorn_button_new("Go", 3, box, true);
    EXPECT_TRUE(GTK_WIDGET_VISIBLE(button));
    EXPECT_EQ(gtk_container_get_border_width(GTK_CONTAINER(button)), 3u);
    GtkWidget *sep = vorn_add_separator(box, -2, 10);
    gint sw, sh;
    gtk_widget_get_size_request(sep, &sw, &sh);
    EXPECT_EQ(sh, 10);
    g_object_unref(box);
}

} // namespace

namespace {

TEST(VornHelpers, CursorClistWindowAndTable) {
    gui_init();
    static const char bits[8] = {0x18, 0x18, 0x18, 0x7E, 0x7E, 0x18, 0x18, 0x18};
    GdkCursor *cursor = vorn_cursor_from_bitmaps(bits, bits, 8, 8, 3, 3);
    ASSERT_NE(cursor, nullptr);
    // This type marks a cursor built from bitmaps, as opposed to one of the stock shapes.
    EXPECT_EQ(gdk_cursor_get_cursor_type(cursor), GDK_CURSOR_IS_PIXMAP);
    gdk_cursor_unref(cursor);

    GtkWidget *clist = gtk_clist_new(2);
    g_object_ref_sink(clist);
    vorn_clist_reorderable(clist);
    EXPECT_TRUE(GTK_CLIST_REORDERABLE(GTK_CLIST(clist)));
    g_object_unref(clist);

    GtkWidget *parent = vorn_window_new(GTK_WINDOW_TOPLEVEL, "Parent", GTK_WIN_POS_NONE, false);
    GtkWidget *dialog = vorn_window_new(GTK_WINDOW_TOPLEVEL, "Child", GTK_WIN_POS_CENTER, true);
    EXPECT_STREQ(gtk_window_get_title(GTK_WINDOW(dialog)), "Child");
    EXPECT_TRUE(gtk_window_get_modal(GTK_WINDOW(dialog)));
    EXPECT_FALSE(GTK_WIDGET_VISIBLE(dialog));
    gtk_window_set_transient_for(GTK_WINDOW(dialog), GTK_WINDOW(parent));
    // Set by the "destroy" handler. The plus sign in front of the lambda turns it into the
    // function pointer that G_CALLBACK can cast.
    bool destroyed = false;
    g_signal_connect(dialog, "destroy", G_CALLBACK(+[](GtkWidget *, gpointer flag) {
                         *static_cast<bool *>(flag) = true;
                     }),
                     &destroyed);
    vorn_dialog_destroy(dialog);
    EXPECT_TRUE(destroyed);

    GtkWidget *box = gtk_vbox_new(FALSE, 0);
    gtk_container_add(GTK_CONTAINER(parent), box);
    GtkWidget *table = vorn_table_new(2, 2, 4, box);
    EXPECT_EQ(gtk_container_get_border_width(GTK_CONTAINER(table)), 4u);
    // The arguments after the table are row, column and padding: row 1 is read back as top-attach
    // and 2 as the horizontal padding.
    GtkWidget *label = vorn_table_label("Name", table, 1, 0, 2, 3);
    guint top = 9;
    guint xpad = 0;
    gtk_container_child_get(GTK_CONTAINER(table), label, "top-attach", &top, "x-padding", &xpad,
                            nullptr);
    EXPECT_EQ(top, 1u);
    EXPECT_EQ(xpad, 2u);
    gfloat xalign, yalign;
    gtk_misc_get_alignment(GTK_MISC(label), &xalign, &yalign);
    // Labels are set to the left edge and centred vertically.
    EXPECT_EQ(xalign, 0.0f);
    EXPECT_EQ(yalign, 0.5f);

    GtkWidget *area = vorn_pack0(box, gtk_drawing_area_new());
    gtk_widget_show_all(parent);
    gui_pump();
    vorn_unbuffered(area);
    EXPECT_FALSE(GTK_WIDGET_DOUBLE_BUFFERED(area));
    // Takes the box, table, label and drawing area along, since the parent holds them all.
    gtk_widget_destroy(parent);
}

} // namespace

/*
 * Drives a complete colour picker in a real window through spin buttons, hex entry, mouse, arrow
 * keys, drag and drop and screen picking. These inputs lead to one shared colour, so the fixture
 * has a check that the number fields agree with cpicker_get_colour and another that the cursors
 * sit where the colour functions put them. A handler on color_changed counts announcements, since
 * setting a colour from the program must be silent while a user's edit is announced once. The
 * preference store outlives a single picker, which lets a test close one and open another over it.
 */
#include "widgets/cpicker.h"

#include "gui_util.h"
#include "kit/prefs.h"
#include "widgets/colour.h"
#include "widgets/vorn.h"

#include <cstdio>
#include <string>
#include <vector>

namespace {

struct PickerFixture : testing::Test {
    // Kept by the fixture rather than by open_picker, so palette changes survive closing one
    // picker and opening the next.
    PrefStorePtr prefs{pref_store_new(nullptr)};
    GtkWidget *window = nullptr;
    GtkWidget *picker = nullptr;
    ColourPicker *cp = nullptr;
    int changes = 0;

    void SetUp() override {
        gui_init();
        ASSERT_EQ(vorn_register_prefs(prefs.get()), 0);
        open_picker();
    }
    void TearDown() override {
        close_picker();
        gui_pump();
    }
    // Builds a picker over the fixture's store; a test may call it again after close_picker. It
    // returns with the pictures mapped and the counter at 0, so signals from the construction are
    // not counted.
    void open_picker() {
        window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
        // Away from the other tests' windows, which open at the top left.
        gtk_window_move(GTK_WINDOW(window), 900, 40);
        picker = cpicker_new(window, prefs.get(), "prefs.");
        cp = CPICKER(picker);
        gtk_container_add(GTK_CONTAINER(window), picker);
        g_signal_connect(picker, "color_changed", G_CALLBACK(count_change), this);
        gtk_widget_show_all(window);
        ASSERT_TRUE(gui_wait([&] { return GTK_WIDGET_MAPPED(cp->areas[CPICK_AREA_SWATCH]); }));
        gui_focus_window(window);
        changes = 0;
    }
    void close_picker() {
        if (window != nullptr) {
            gtk_widget_destroy(window);
            window = nullptr;
        }
    }
    static void count_change(GtkWidget *, gpointer data) {
        static_cast<PickerFixture *>(data)->changes++;
    }

    int spin(int n) const {
        return gtk_spin_button_get_value_as_int(GTK_SPIN_BUTTON(cp->controls[n]));
    }
    int spin_rgb() const {
        return (spin(CPICK_RED) << 16) | (spin(CPICK_GREEN) << 8) | spin(CPICK_BLUE);
    }
    std::string hex() const { return gtk_entry_get_text(GTK_ENTRY(cp->controls[CPICK_HEX])); }

    // Every control shows the same colour: the RGB spins, the hex entry and the picker's
    // own answer; the HSV spins either derive from RGB or (after an HSV edit) give it.
    void expect_agree(bool hsv_given) {
        int op = -1;
        // Comes before the fields are read, since this call also commits text typed into a spin
        // button.
        const int rgb = cpicker_get_colour(picker, &op);
        EXPECT_EQ(spin_rgb(), rgb);
        char want[16];
        snprintf(want, sizeof want, "#%06X", rgb);
        EXPECT_EQ(hex(), want);
        EXPECT_EQ(spin(CPICK_OPACITY), op);
        int h, s, v, r, g, b;
        // The integer conversions are not exact inverses: with value 0, for instance, hue and
        // saturation cannot be recovered from black. So the check converts in the direction of the
        // last edit, from HSV to RGB or from RGB to HSV.
        if (hsv_given) {
            cpick_hsv_to_rgb(spin(CPICK_HUE), spin(CPICK_SATURATION), spin(CPICK_VALUE), &r, &g,
                             &b);
            EXPECT_EQ((r << 16) | (g << 8) | b, rgb);
        } else {
            cpick_rgb_to_hsv(rgb >> 16, (rgb >> 8) & 0xFF, rgb & 0xFF, &h, &s, &v);
            EXPECT_EQ(spin(CPICK_HUE), h);
            EXPECT_EQ(spin(CPICK_SATURATION), s);
            EXPECT_EQ(spin(CPICK_VALUE), v);
        }
    }
    // Recomputes the cursor positions from the spin values, for a 128 x 128 square and 128 pixel
    // strips. The strips are compared by y alone.
    void expect_cursors() {
        const FramedPixmap *sq = framed_pixmap_record(cp->areas[CPICK_AREA_SQUARE]);
        int x, y;
        cpick_sv_cursor(128, 128, spin(CPICK_VALUE), spin(CPICK_SATURATION), &x, &y);
        EXPECT_EQ(sq->cursor_x, x);
        EXPECT_EQ(sq->cursor_y, y);
        const FramedPixmap *hue = framed_pixmap_record(cp->areas[CPICK_AREA_HUE]);
        EXPECT_EQ(hue->cursor_y, cpick_strip_cursor(128, spin(CPICK_HUE), CPICK_HUE_MAX));
        const FramedPixmap *op = framed_pixmap_record(cp->areas[CPICK_AREA_OPACITY]);
        EXPECT_EQ(op->cursor_y, cpick_strip_cursor(128, spin(CPICK_OPACITY), 255));
    }
    // Image pixel (x, y) of an area, read back from the X server. The area's own
    // image is read, since other tests' windows may cover this one on the screen.
    int area_pixel(int area, int x, int y) {
        // Repaints may still be queued after a change, so pending events run first.
        gui_pump();
        GtkWidget *w = cp->areas[area];
        unsigned char px[3] = {0, 0, 0};
        EXPECT_NE(vorn_grab_rgb(w->window, framed_pixmap_backing(w), px, x, y, 1, 1), nullptr);
        return (px[0] << 16) | (px[1] << 8) | px[2];
    }
    // Clicks at image position (x, y). The image may be offset inside its window, so origin_x and
    // origin_y are added. The release carries the button mask because the button still counts as
    // down at that moment.
    void press(int area, int x, int y, guint button = 1) {
        GtkWidget *w = cp->areas[area];
        const FramedPixmap *fp = framed_pixmap_record(w);
        gui_send_button(w->window, GDK_BUTTON_PRESS, fp->origin_x + x, fp->origin_y + y, button);
        gui_send_button(w->window, GDK_BUTTON_RELEASE, fp->origin_x + x, fp->origin_y + y, button,
                        GDK_BUTTON1_MASK);
    }
    // Emits the drop signal directly, without a real drag. vals holds 16 bit numbers in the order
    // red, green, blue, opacity. The selection borrows the vector's memory, which is enough
    // because the handlers finish before this function returns.
    void drop(int area, int x, int y, std::vector<guint16> vals) {
        GtkWidget *w = cp->areas[area];
        const FramedPixmap *fp = framed_pixmap_record(w);
        GtkSelectionData sel = {};
        sel.target = gdk_atom_intern("application/x-color", FALSE);
        sel.type = sel.target;
        sel.format = 16;
        sel.data = reinterpret_cast<guchar *>(vals.data());
        sel.length = gint(vals.size() * 2);
        g_signal_emit_by_name(w, "drag_data_received", nullptr, fp->origin_x + x, fp->origin_y + y,
                              &sel, 0u, 0u);
    }
};

TEST_F(PickerFixture, BuildsWithInitialStateAndSetsWithoutSignal) {
    EXPECT_TRUE(GTK_WIDGET_HAS_FOCUS(cp->controls[CPICK_RED]));
    EXPECT_EQ(spin(CPICK_SATURATION), 255);
    EXPECT_EQ(spin(CPICK_OPACITY), 128) << "spin starts at 128 though the record holds 255";
    int op = 0;
    EXPECT_EQ(cpicker_get_colour(picker, &op), 0);
    EXPECT_EQ(op, 255);

    // Setting the colour from the program updates the fields and pictures but sends no signal.
    cpicker_set_colour(picker, 0xFF0000, 255);
    EXPECT_EQ(changes, 0);
    EXPECT_EQ(spin(CPICK_HUE), 0);
    EXPECT_EQ(spin(CPICK_SATURATION), 255);
    EXPECT_EQ(spin(CPICK_VALUE), 255);
    expect_agree(false);
    expect_cursors();
    EXPECT_EQ(area_pixel(CPICK_AREA_SWATCH, 127, 5), 0xFF0000) << "new half";
    EXPECT_EQ(area_pixel(CPICK_AREA_SWATCH, 0, 0), 0x000000) << "old half still black";
    EXPECT_EQ(area_pixel(CPICK_AREA_SQUARE, 127, 0), 0xFF0000);

    cpicker_set_colour(picker, 0x0000FF, 100);
    EXPECT_EQ(spin(CPICK_HUE), 1020);
    expect_agree(false);
    expect_cursors();
    // The whole shown swatch half and square match the pictures drawn by the rules.
    std::vector<unsigned char> sw(128 * 24 * 3);
    cpick_draw_swatch(sw.data(), 128, 24, true, 0, 0, 255, 100);
    for (int x : {64, 70, 90, 127}) {
        for (int y : {0, 9, 23}) {
            const unsigned char *p = &sw[static_cast<size_t>(3 * (y * 128 + x))];
            EXPECT_EQ(area_pixel(CPICK_AREA_SWATCH, x, y), (p[0] << 16) | (p[1] << 8) | p[2]);
        }
    }
    std::vector<unsigned char> sq(128 * 128 * 3);
    cpick_draw_sv_square(sq.data(), 128, 128, 1020);
    for (int x : {0, 40, 127}) {
        for (int y : {0, 64, 127}) {
            const unsigned char *p = &sq[static_cast<size_t>(3 * (y * 128 + x))];
            EXPECT_EQ(area_pixel(CPICK_AREA_SQUARE, x, y), (p[0] << 16) | (p[1] << 8) | p[2]);
        }
    }
    cpicker_set_old_colour(picker, 0x00FF00, 255);
    EXPECT_EQ(area_pixel(CPICK_AREA_SWATCH, 3, 3), 0x00FF00);
    EXPECT_EQ(changes, 0);

    // A grey resets the hue, so the square is drawn for red.
    cpicker_set_colour(picker, 0x808080, 255);
    EXPECT_EQ(spin(CPICK_HUE), 0);
    EXPECT_EQ(spin(CPICK_SATURATION), 0);
    EXPECT_EQ(area_pixel(CPICK_AREA_SQUARE, 127, 0), 0xFF0000);
    EXPECT_EQ(changes, 0);
}

TEST_F(PickerFixture, SpinButtonsDriveEachOther) {
    cpicker_set_colour(picker, 0x000000, 255);
    // The steps build on each other. hsv_given tells which side was edited last and so has to be
    // taken as given.
    struct Step {
        int control;
        int value;
        bool hsv_given;
    } steps[] = {
        {CPICK_BLUE, 255, false},     {CPICK_RED, 40, false},   {CPICK_HUE, 510, true},
        {CPICK_SATURATION, 99, true}, {CPICK_VALUE, 200, true}, {CPICK_GREEN, 7, false},
    };
    for (const Step &s : steps) {
        SCOPED_TRACE(s.control);
        changes = 0;
        // One edit rewrites several other fields; the count of 1 shows that these follow-up
        // changes are not announced separately.
        gtk_spin_button_set_value(GTK_SPIN_BUTTON(cp->controls[s.control]), s.value);
        EXPECT_EQ(changes, 1);
        EXPECT_EQ(spin(s.control), s.value);
        changes = 0;
        expect_agree(s.hsv_given);
        EXPECT_EQ(changes, 0) << "reading commits nothing new";
        expect_cursors();
    }
    // The square follows hue edits.
    gtk_spin_button_set_value(GTK_SPIN_BUTTON(cp->controls[CPICK_HUE]), 765);
    // The top right corner has full saturation and value, so it shows the pure hue: 765 is cyan.
    EXPECT_EQ(area_pixel(CPICK_AREA_SQUARE, 127, 0), 0x00FFFF);

    // The same value again is no change; opacity changes only the swatch.
    changes = 0;
    gtk_spin_button_set_value(GTK_SPIN_BUTTON(cp->controls[CPICK_HUE]), 765);
    EXPECT_EQ(changes, 0);
    const int rgb = spin_rgb();
    gtk_spin_button_set_value(GTK_SPIN_BUTTON(cp->controls[CPICK_OPACITY]), 0);
    EXPECT_EQ(changes, 1);
    EXPECT_EQ(spin_rgb(), rgb);
    int op = -1;
    cpicker_get_colour(picker, &op);
    EXPECT_EQ(op, 0);
    expect_cursors();
}

TEST_F(PickerFixture, TypedValuesAreClampedAndCommitted) {
    cpicker_set_colour(picker, 0x000000, 255);
    GtkWidget *red = cp->controls[CPICK_RED];
    gtk_widget_grab_focus(red);
    gtk_entry_set_text(GTK_ENTRY(red), "300");
    // Return commits the text, and the spin button limits 300 to 255.
    gui_send_key(window->window, GDK_Return);
    EXPECT_EQ(spin(CPICK_RED), 255);
    EXPECT_EQ(changes, 1);
    EXPECT_EQ(cpicker_get_colour(picker, nullptr), 0xFF0000);

    // Typed but not yet committed: reading the colour commits it.
    gtk_entry_set_text(GTK_ENTRY(cp->controls[CPICK_GREEN]), "17");
    changes = 0;
    EXPECT_EQ(cpicker_get_colour(picker, nullptr), 0xFF1100);
    EXPECT_EQ(changes, 1);
    expect_agree(false);
}

TEST_F(PickerFixture, HexEntryOnFocusOut) {
    cpicker_set_colour(picker, 0x123456, 255);
    GtkWidget *entry = cp->controls[CPICK_HEX];
    GtkWidget *other = cp->controls[CPICK_RED];
    // The cases run in order on one picker, so the second finds its colour already set and
    // announces nothing. Text that is no colour, and an empty entry, keep the previous one. The
    // last case has four digits a channel: 0x00FF / 0xFFFF * 255 = 0.99, which rounds to 1.
    struct Case {
        const char *text;
        int expected_rgb;
        int expected_changes;
    } cases[] = {
        {"#00FF00", 0x00FF00, 1},       {"#00FF00", 0x00FF00, 0},
        {"garbage#", 0x00FF00, 0},      {"", 0x00FF00, 0},
        {"#fff", 0xFFFFFF, 1},          {"red", 0xFF0000, 1},
        {"#0000000000ff", 0x000001, 1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text);
        // The entry is read on focus out, so it has to gain the focus first. The counter is reset
        // after the text is set, which leaves the commit alone to be counted.
        gtk_widget_grab_focus(entry);
        gui_pump();
        gtk_entry_set_text(GTK_ENTRY(entry), c.text);
        changes = 0;
        gtk_widget_grab_focus(other); // leaving the entry
        gui_pump();
        EXPECT_EQ(changes, c.expected_changes);
        EXPECT_EQ(cpicker_get_colour(picker, nullptr), c.expected_rgb);
    }
    expect_agree(false);
    expect_cursors();
}

TEST_F(PickerFixture, AreasSelectByMouse) {
    cpicker_set_colour(picker, 0x000000, 255);
    // Square: value from x, saturation from y.
    press(CPICK_AREA_SQUARE, 127, 0);
    EXPECT_EQ(changes, 1);
    EXPECT_EQ(spin(CPICK_VALUE), 255);
    EXPECT_EQ(spin(CPICK_SATURATION), 255);
    EXPECT_TRUE(GTK_WIDGET_HAS_FOCUS(cp->areas[CPICK_AREA_SQUARE]));
    expect_agree(true);
    // Both coordinates are limited to 127, the bottom right pixel: full value, no saturation.
    press(CPICK_AREA_SQUARE, 500, 500); // clamped into the area
    EXPECT_EQ(spin(CPICK_VALUE), 255);
    EXPECT_EQ(spin(CPICK_SATURATION), 0);
    EXPECT_EQ(framed_pixmap_record(cp->areas[CPICK_AREA_SQUARE])->cursor_y, 127);

    // Hue strip: top is 1529, bottom 0.
    changes = 0;
    cpicker_set_colour(picker, 0xFF0000, 255);
    press(CPICK_AREA_HUE, 12, 0);
    EXPECT_EQ(spin(CPICK_HUE), CPICK_HUE_MAX);
    EXPECT_EQ(changes, 1);
    expect_agree(true);
    press(CPICK_AREA_HUE, 12, 127);
    EXPECT_EQ(spin(CPICK_HUE), 0);
    press(CPICK_AREA_HUE, 12, 42);
    // 42 * 1529 / 127 = 505, so the hue is 1024, and the cursor computed back from it lands on row
    // 42 again.
    EXPECT_EQ(spin(CPICK_HUE), 1529 - 42 * 1529 / 127);
    EXPECT_EQ(framed_pixmap_record(cp->areas[CPICK_AREA_HUE])->cursor_y, 42);
    EXPECT_EQ(changes, 3);

    // Opacity strip.
    press(CPICK_AREA_OPACITY, 3, 127);
    EXPECT_EQ(spin(CPICK_OPACITY), 0);
    EXPECT_EQ(changes, 4);

    // Palette: column 0 row 2 is palette colour 3 (yellow); the same colour again is no change.
    press(CPICK_AREA_PALETTE, 5, 2 * 16 + 5);
    // Squares are 16 pixels wide and are numbered from 1 down the columns, 8 to a column: number =
    // column * 8 + row + 1.
    EXPECT_EQ(cpicker_get_colour(picker, nullptr), 0xFFFF00);
    EXPECT_EQ(spin(CPICK_OPACITY), 0) << "opacity kept";
    EXPECT_EQ(changes, 5);
    press(CPICK_AREA_PALETTE, 6, 2 * 16 + 6);
    EXPECT_EQ(changes, 5);
    press(CPICK_AREA_PALETTE, 16 + 3, 7 * 16 + 3); // colour 16
    EXPECT_EQ(cpicker_get_colour(picker, nullptr), 0x6DB649);
    expect_agree(false);
    // Swatch: nothing.
    press(CPICK_AREA_SWATCH, 100, 10);
    EXPECT_EQ(changes, 6);

    // Dragging with a button held selects continuously; without one it does nothing.
    GtkWidget *sq = cp->areas[CPICK_AREA_SQUARE];
    const FramedPixmap *fp = framed_pixmap_record(sq);
    // The button mask in the motion event alone makes it a selection; the bottom left pixel has
    // value 0.
    gui_send_motion(sq->window, fp->origin_x + 0, fp->origin_y + 127, GDK_BUTTON1_MASK);
    EXPECT_EQ(spin(CPICK_VALUE), 0);
    EXPECT_EQ(changes, 7);
    gui_send_motion(sq->window, fp->origin_x + 60, fp->origin_y + 60, 0);
    EXPECT_EQ(changes, 7);
}

TEST_F(PickerFixture, ArrowKeysOnAreas) {
    cpicker_set_colour(picker, 0xFF0000, 200);
    gtk_widget_grab_focus(cp->areas[CPICK_AREA_HUE]);
    gui_send_key(window->window, GDK_Up, GDK_SHIFT_MASK);
    // The hue step is 8, and Shift makes it 16 times larger: 0 + 128 here, then 128 - 8 = 120
    // below.
    EXPECT_EQ(spin(CPICK_HUE), 128);
    EXPECT_EQ(changes, 1);
    expect_agree(true);
    expect_cursors();
    gui_send_key(window->window, GDK_Down);
    EXPECT_EQ(spin(CPICK_HUE), 120);
    gui_send_key(window->window, GDK_Left); // ignored on strips
    EXPECT_EQ(changes, 2);
    // The first step would reach 120 - 128 and stops at 0; the other two find 0 already there.
    for (int i = 0; i < 3; i++) {
        gui_send_key(window->window, GDK_Down, GDK_SHIFT_MASK);
    }
    EXPECT_EQ(spin(CPICK_HUE), 0);
    EXPECT_EQ(changes, 3) << "clamped steps that change nothing emit nothing";

    gtk_widget_grab_focus(cp->areas[CPICK_AREA_SQUARE]);
    gui_send_key(window->window, GDK_Left, GDK_SHIFT_MASK);
    gui_send_key(window->window, GDK_Down);
    // On the square the step is 1, or 16 with Shift: 255 - 16 = 239 and 255 - 1 = 254.
    EXPECT_EQ(spin(CPICK_VALUE), 239);
    EXPECT_EQ(spin(CPICK_SATURATION), 254);
    EXPECT_EQ(changes, 5);
    expect_agree(true);
    expect_cursors();

    gtk_widget_grab_focus(cp->areas[CPICK_AREA_OPACITY]);
    gui_send_key(window->window, GDK_Up);
    EXPECT_EQ(spin(CPICK_OPACITY), 201);
    // Left and Right mean nothing on a strip, so the count stays at 6.
    gui_send_key(window->window, GDK_Right);
    EXPECT_EQ(changes, 6);
    expect_cursors();
    // Tab still moves the focus away: only arrows are taken.
    gui_send_key(window->window, GDK_Tab);
    EXPECT_FALSE(GTK_WIDGET_HAS_FOCUS(cp->areas[CPICK_AREA_OPACITY]));
}

TEST_F(PickerFixture, DropsOnSwatchAndPalette) {
    cpicker_set_colour(picker, 0x000000, 255);
    // New half: becomes current and is announced.
    drop(CPICK_AREA_SWATCH, 100, 5, {0x1234, 0xFFFF, 0x8080, 0x7F7F});
    EXPECT_EQ(changes, 1);
    int op = 0;
    // The 16 bit values are reduced to 8 bits: 0x1234 becomes 0x12 and 0x8080 becomes 0x80.
    EXPECT_EQ(cpicker_get_colour(picker, &op), 0x12FF80);
    EXPECT_EQ(op, 0x7F);
    expect_agree(false);
    // Old half: only the old colour.
    drop(CPICK_AREA_SWATCH, 10, 5, {0, 0, 0xFFFF, 0xFFFF});
    EXPECT_EQ(changes, 1);
    EXPECT_EQ(area_pixel(CPICK_AREA_SWATCH, 10, 5), 0x0000FF);
    // Wrong sizes are ignored.
    drop(CPICK_AREA_SWATCH, 100, 5, {1, 2, 3});
    // A dropped colour needs exactly four values; three and five are both refused.
    drop(CPICK_AREA_SWATCH, 100, 5, {1, 2, 3, 4, 5});
    EXPECT_EQ(changes, 1);
    EXPECT_EQ(cpicker_get_colour(picker, nullptr), 0x12FF80);

    // Palette square 9 (column 1, row 0) keeps the colour in the preferences.
    drop(CPICK_AREA_PALETTE, 16 + 8, 8, {0xABAB, 0xCDCD, 0xEFEF, 0xFFFF});
    // A new palette colour is not a new current colour, so nothing is announced.
    EXPECT_EQ(changes, 1);
    int stored = 0;
    // The key is the picker's prefix followed by cpick_pal_ and the square's number.
    EXPECT_EQ(pref_get_int(prefs.get(), "prefs.cpick_pal_9", &stored), 0);
    EXPECT_EQ(stored, 0xABCDEF);
    EXPECT_EQ(area_pixel(CPICK_AREA_PALETTE, 16 + 1, 1), 0xABCDEF);

    // A new picker shows it there.
    close_picker();
    open_picker();
    EXPECT_EQ(area_pixel(CPICK_AREA_PALETTE, 16 + 8, 8), 0xABCDEF);
    EXPECT_EQ(area_pixel(CPICK_AREA_PALETTE, 8, 8), 0x000000);
    press(CPICK_AREA_PALETTE, 16 + 8, 8);
    EXPECT_EQ(cpicker_get_colour(picker, nullptr), 0xABCDEF);
}

TEST_F(PickerFixture, BadPaletteValuesFallBackToDefaults) {
    // The old picker is closed first, so that the next one is built from the loaded values.
    close_picker();
    const std::string path = std::string(getenv("HOME")) + "/pal.txt";
    FILE *f = fopen(path.c_str(), "w");
    ASSERT_NE(f, nullptr);
    // Square 2 gets a text that is no number and square 4 decimal 255, which is 0x0000FF.
    fputs("{ prefs.cpick_pal_2\n\t\"not a colour\"\n}\n{ prefs.cpick_pal_4\n\t\"255\"\n}\n", f);
    fclose(f);
    ASSERT_EQ(pref_store_load(prefs.get(), path.c_str()), 0);
    open_picker();
    // Square 2 is row 1 of the first column, hence y = 17; square 4 is row 3, y = 49.
    EXPECT_EQ(area_pixel(CPICK_AREA_PALETTE, 1, 16 + 1), 0xFF0000) << "default kept";
    EXPECT_EQ(area_pixel(CPICK_AREA_PALETTE, 1, 3 * 16 + 1), 0x0000FF) << "stored value";

    // Without a store the built-in palette is used and drops only repaint.
    close_picker();
    // Built by hand, because open_picker would pass the fixture's store.
    window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    picker = cpicker_new(nullptr, nullptr, nullptr);
    cp = CPICKER(picker);
    gtk_container_add(GTK_CONTAINER(window), picker);
    gtk_widget_show_all(window);
    ASSERT_TRUE(gui_wait([&] { return GTK_WIDGET_MAPPED(cp->areas[CPICK_AREA_PALETTE]); }));
    EXPECT_EQ(area_pixel(CPICK_AREA_PALETTE, 1, 16 + 1), 0xFF0000);
    drop(CPICK_AREA_PALETTE, 1, 1, {0xFFFF, 0, 0, 0xFFFF});
    EXPECT_EQ(area_pixel(CPICK_AREA_PALETTE, 1, 1), 0x000000);
}

// A picker made later, over no store, leaves the first one's palette store alone.
TEST_F(PickerFixture, EachPickerKeepsItsOwnPaletteStore) {
    GtkWidget *second = cpicker_new(nullptr, nullptr, "other.");
    // Takes over the floating reference, as this picker is never put into a container.
    g_object_ref_sink(second);
    // Dropped on the first picker after the second was made; the colour must still go to the first
    // one's store and prefix.
    drop(CPICK_AREA_PALETTE, 16 + 8, 8, {0x0101, 0x0202, 0x0303, 0xFFFF});
    int stored = 0;
    EXPECT_EQ(pref_get_int(prefs.get(), "prefs.cpick_pal_9", &stored), 0);
    EXPECT_EQ(stored, 0x010203);
    EXPECT_EQ(CPICKER(second)->prefs, nullptr);
    EXPECT_STREQ(CPICKER(second)->prefix, "other.");
    gtk_widget_destroy(second);
    g_object_unref(second);
}

TEST_F(PickerFixture, DragOffersTheColourUnderTheStart) {
    cpicker_set_colour(picker, 0x000000, 255);
    GtkWidget *pal = cp->areas[CPICK_AREA_PALETTE];
    const FramedPixmap *fp = framed_pixmap_record(pal);
    // Press on palette colour 2 (red), then move past the drag threshold.
    gui_send_button(pal->window, GDK_BUTTON_PRESS, fp->origin_x + 3, fp->origin_y + 16 + 3, 1);
    // The press just arms the drag; it starts once the pointer has moved far enough.
    EXPECT_TRUE(cp->drag_armed);
    changes = 0;
    // 37 pixels down, onto square 4. The drag still offers red, since the colour is that of the
    // pressed square and not the one under the pointer.
    gui_send_motion(pal->window, fp->origin_x + 3, fp->origin_y + 16 + 40, GDK_BUTTON1_MASK);
    EXPECT_FALSE(cp->drag_armed) << "the drag has begun";
    EXPECT_EQ(changes, 0) << "a drag selects nothing";
    GtkSelectionData sel = {};
    sel.target = gdk_atom_intern("application/x-color", FALSE);
    // Asks for the data as a drop target would, here with a selection set up by hand. Four 16 bit
    // values are 8 bytes.
    g_signal_emit_by_name(pal, "drag_data_get", nullptr, &sel, 0u, 0u);
    ASSERT_EQ(sel.length, 8);
    EXPECT_EQ(sel.format, 16);
    guint16 vals[4];
    memcpy(vals, sel.data, sizeof vals);
    // The data was allocated for this selection when the handler filled it, so the test frees it.
    g_free(sel.data);
    EXPECT_EQ(vals[0], 0xFFFF);
    EXPECT_EQ(vals[1], 0);
    EXPECT_EQ(vals[2], 0);
    EXPECT_EQ(vals[3], 0xFFFF);
    // A drag in progress grabs pointer and keyboard, and no real release ends this one, so the
    // test lets go of them.
    gdk_pointer_ungrab(GDK_CURRENT_TIME);
    gdk_keyboard_ungrab(GDK_CURRENT_TIME);
}

TEST_F(PickerFixture, ScreenPickReadsThePixelUnderThePointer) {
    cpicker_set_colour(picker, 0x000000, 77);
    gui_pump();
    // Escape ends the grab without picking.
    gtk_button_clicked(GTK_BUTTON(cp->pick_button));
    // A nonzero handler id means that the pick is running. The click is repeated until the grab
    // succeeds.
    ASSERT_TRUE(gui_wait([&] {
        if (cp->pick_handlers[0] == 0) {
            gtk_button_clicked(GTK_BUTTON(cp->pick_button)); // another test held the grab
        }
        return cp->pick_handlers[0] != 0;
    }));
    gui_send_key(window->window, GDK_a); // consumed, no pick
    EXPECT_NE(cp->pick_handlers[0], 0u);
    gui_send_key(window->window, GDK_Escape);
    EXPECT_EQ(cp->pick_handlers[0], 0u);
    EXPECT_EQ(changes, 0);

    // Point at palette colour 15 and release a button. The window gets a place of
    // its own so that no other test's window covers the pixel.
    gtk_window_move(GTK_WINDOW(window), 1040, 700);
    // Moving a window is asynchronous, so the origin is polled before screen positions are
    // computed from it.
    ASSERT_TRUE(gui_wait([&] {
        gint x, y;
        gdk_window_get_origin(window->window, &x, &y);
        return x == 1040 && y == 700;
    }));
    gdk_window_raise(window->window);
    GtkWidget *pal = cp->areas[CPICK_AREA_PALETTE];
    const FramedPixmap *fp = framed_pixmap_record(pal);
    gint ox, oy;
    gdk_window_get_origin(pal->window, &ox, &oy);
    // Centre of column 1, row 6, which is square 8 + 6 + 1 = 15.
    gdk_display_warp_pointer(gdk_display_get_default(), gdk_screen_get_default(),
                             ox + fp->origin_x + 16 + 8, oy + fp->origin_y + 6 * 16 + 8);
    gui_pump();
    ASSERT_TRUE(gui_wait([&] {
        if (cp->pick_handlers[0] == 0) {
            gtk_button_clicked(GTK_BUTTON(cp->pick_button));
        }
        return cp->pick_handlers[0] != 0;
    }));
    // The event's own position is (0, 0); the colour must come from where the pointer really is on
    // the screen.
    gui_send_button(window->window, GDK_BUTTON_RELEASE, 0, 0, 1, GDK_BUTTON1_MASK);
    EXPECT_EQ(cp->pick_handlers[0], 0u) << "grab ended";
    EXPECT_EQ(changes, 1);
    int op = 0;
    EXPECT_EQ(cpicker_get_colour(picker, &op), 0xDB9200);
    EXPECT_EQ(op, 77);
    expect_agree(false);
}

TEST_F(PickerFixture, OpacityControlsHide) {
    cpicker_show_opacity(picker, false);
    EXPECT_FALSE(GTK_WIDGET_VISIBLE(cp->areas[CPICK_AREA_OPACITY]));
    EXPECT_FALSE(GTK_WIDGET_VISIBLE(cp->controls[CPICK_OPACITY]));
    EXPECT_FALSE(GTK_WIDGET_VISIBLE(cp->opacity_label));
    gtk_widget_show_all(window); // shows only the picker itself, not its hidden parts
    EXPECT_FALSE(GTK_WIDGET_VISIBLE(cp->areas[CPICK_AREA_OPACITY]));
    cpicker_show_opacity(picker, true);
    EXPECT_TRUE(GTK_WIDGET_VISIBLE(cp->controls[CPICK_OPACITY]));
    // Calls on other widgets do nothing.
    GtkWidget *label = gtk_label_new("x");
    g_object_ref_sink(label);
    cpicker_set_colour(label, 0xFFFFFF, 255);
    // A widget that is no picker gives 0, even after an attempt to set white.
    EXPECT_EQ(cpicker_get_colour(label, nullptr), 0);
    g_object_unref(label);
}

} // namespace

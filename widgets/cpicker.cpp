/*
 * Implements a GTK 2 colour picker that holds the current colour in one array, as RGB and as HSV,
 * beside a separate old colour. An edit sets one side of the array, converts it to the other,
 * refreshes the spin boxes and the hex entry, redraws what depends on it and emits color_changed.
 * Mouse, arrow keys, entries, drops and the screen dropper all feed this path. cpicker_set_colour
 * does the same work without the signal, so internal callers emit it themselves. Palette colours
 * are kept in the preference store rather than in the widget.
 */
#include "widgets/cpicker.h"

#include "kit/prefs.h"
#include "widgets/colour.h"
#include "widgets/vorn.h"

#include <gdk/gdkkeysyms.h>

#include <cstring>
#include <vector>

namespace {

// Leads the handlers of the spin adjustments and the hex entry back to their picker.
const char CPICKER_KEY[] = "Pigmo.cpicker";
const char COLOR_TARGET[] = "application/x-color";

const GtkTargetEntry color_target_entry = {const_cast<gchar *>(COLOR_TARGET), 0, 0};

// Turns ASCII art ('#' set) into X bitmap bytes, least significant bit first.
std::vector<char> xbm_from_art(const char *const *art, int w, int h) {
    // Rows are padded to whole bytes: 17 pixels take (17 + 7) / 8 = 3 bytes, so the dropper needs
    // 51. Each art row must have at least w characters.
    const int stride = (w + 7) / 8;
    std::vector<char> bits(size_t(stride * h), 0);
    for (int y = 0; y < h; y++) {
        for (int x = 0; x < w; x++) {
            if (art[y][x] == '#') {
                // Pixel 10 of a row is bit 2 of the row's second byte.
                bits[size_t(y * stride + x / 8)] |= char(1 << (x % 8));
            }
        }
    }
    return bits;
}

// A mask one pixel wider than the image all round, which gives the image a black outline.
std::vector<char> xbm_outline(const char *const *art, int w, int h) {
    const int stride = (w + 7) / 8;
    std::vector<char> bits(size_t(stride * h), 0);
    for (int y = 0; y < h; y++) {
        for (int x = 0; x < w; x++) {
            bool on = false;
            for (int dy = -1; dy <= 1 && !on; dy++) {
                for (int dx = -1; dx <= 1 && !on; dx++) {
                    const int ax = x + dx;
                    const int ay = y + dy;
                    // Neighbours outside the art count as unset, so the bounds must be tested
                    // before art is read. Where the image touches the edge, its outline is cut off
                    // there.
                    on = ax >= 0 && ay >= 0 && ax < w && ay < h && art[ay][ax] == '#';
                }
            }
            if (on) {
                bits[size_t(y * stride + x / 8)] |= char(1 << (x % 8));
            }
        }
    }
    return bits;
}

const int DROPPER_SIZE = 17;
const char *const dropper_art[DROPPER_SIZE] = {
    "............###..", "...........#####.", "..........######.", "........#######..",
    ".........#####...", "........#.###....", ".......#...#.....", "......#...#......",
    ".....#...#.......", "....#...#........", "...#...#.........", "..#...#..........",
    "..#..#...........", ".#..#............", ".#.#.............", "..#..............",
    "..#..............",
};

const int RING_SIZE = 9;
const char *const ring_art[RING_SIZE] = {
    ".........", "..#####..", ".##...##.", ".#.....#.", ".#.....#.",
    ".#.....#.", ".##...##.", "..#####..", ".........",
};

// Lets the public functions ignore a null widget or one of another type.
ColourPicker *picker_of(GtkWidget *widget) {
    if (widget == nullptr || !IS_CPICKER(widget)) {
        return nullptr;
    }
    return CPICKER(widget);
}

ColourPickerClass *class_of(ColourPicker *cp) {
    return G_TYPE_INSTANCE_GET_CLASS(cp, cpicker_get_type(), ColourPickerClass);
}

// Packs the channels as 0xRRGGBB: 255, 128, 0 gives 0xFF8000.
int current_rgb(const ColourPicker *cp) {
    return (cp->value[CPICK_RED] << 16) | (cp->value[CPICK_GREEN] << 8) | cp->value[CPICK_BLUE];
}

// Overwrites HSV, and a grey comes back with hue 0 and saturation 0, so it belongs only where RGB
// is the side that was set.
void derive_hsv(ColourPicker *cp) {
    cpick_rgb_to_hsv(cp->value[CPICK_RED], cp->value[CPICK_GREEN], cp->value[CPICK_BLUE],
                     &cp->value[CPICK_HUE], &cp->value[CPICK_SATURATION], &cp->value[CPICK_VALUE]);
}

// Leaves HSV as it is. A value of 0 turns the colour black, yet hue and saturation survive for
// when the value goes up again.
void derive_rgb(ColourPicker *cp) {
    cpick_hsv_to_rgb(cp->value[CPICK_HUE], cp->value[CPICK_SATURATION], cp->value[CPICK_VALUE],
                     &cp->value[CPICK_RED], &cp->value[CPICK_GREEN], &cp->value[CPICK_BLUE]);
}

void update_controls(ColourPicker *cp) {
    // Setting a spin button fires value_changed on its adjustment, and this flag makes
    // spin_changed ignore it. Without it, the first box set would start another conversion halfway
    // through the refresh.
    cp->updating = 1;
    for (int n = 0; n < CPICK_CONTROLS; n++) {
        if (n != CPICK_HEX) {
            gtk_spin_button_set_value(GTK_SPIN_BUTTON(cp->controls[n]), cp->value[n]);
        }
    }
    char hex[16];
    g_snprintf(hex, sizeof hex, "#%06X", current_rgb(cp));
    gtk_entry_set_text(GTK_ENTRY(cp->controls[CPICK_HEX]), hex);
    cp->updating = 0;
}

void draw_swatch_half(ColourPicker *cp, bool new_half) {
    const int w = cp->size[CPICK_AREA_SWATCH][0];
    const int h = cp->size[CPICK_AREA_SWATCH][1];
    // Sized for the whole swatch although one half gets filled, because cpick_draw_swatch places
    // pixels by their full-width position.
    std::vector<unsigned char> buf(size_t(w * h * 3));
    if (new_half) {
        cpick_draw_swatch(buf.data(), w, h, true, cp->value[CPICK_RED], cp->value[CPICK_GREEN],
                          cp->value[CPICK_BLUE], cp->value[CPICK_OPACITY]);
        // With a width of 128 the new half starts 192 bytes into each row of 384 bytes, hence the
        // offset pointer with the full stride.
        framed_pixmap_put_rgb(cp->areas[CPICK_AREA_SWATCH], w / 2, 0, w - w / 2, h,
                              buf.data() + 3 * (w / 2), 3 * w);
    } else {
        cpick_draw_swatch(buf.data(), w, h, false, cp->old_value[0], cp->old_value[1],
                          cp->old_value[2], cp->old_value[3]);
        framed_pixmap_put_rgb(cp->areas[CPICK_AREA_SWATCH], 0, 0, w / 2, h, buf.data(), 3 * w);
    }
}

void draw_square(ColourPicker *cp) {
    const int w = cp->size[CPICK_AREA_SQUARE][0];
    const int h = cp->size[CPICK_AREA_SQUARE][1];
    std::vector<unsigned char> buf(size_t(w * h * 3));
    // The picture depends on the hue alone, so a change of saturation or value needs no more than
    // a cursor move here.
    cpick_draw_sv_square(buf.data(), w, h, cp->value[CPICK_HUE]);
    framed_pixmap_put_rgb(cp->areas[CPICK_AREA_SQUARE], 0, 0, w, h, buf.data(), 3 * w);
}

void move_cursors(ColourPicker *cp) {
    int x, y;
    cpick_sv_cursor(cp->size[CPICK_AREA_SQUARE][0], cp->size[CPICK_AREA_SQUARE][1],
                    cp->value[CPICK_VALUE], cp->value[CPICK_SATURATION], &x, &y);
    framed_pixmap_cursor_to(cp->areas[CPICK_AREA_SQUARE], x, y);
    const int *hs = cp->size[CPICK_AREA_HUE];
    // On the strips the cursor stays in the middle column and its row carries the level.
    framed_pixmap_cursor_to(cp->areas[CPICK_AREA_HUE], hs[0] / 2,
                            cpick_strip_cursor(hs[1], cp->value[CPICK_HUE], CPICK_HUE_MAX));
    const int *os = cp->size[CPICK_AREA_OPACITY];
    framed_pixmap_cursor_to(cp->areas[CPICK_AREA_OPACITY], os[0] / 2,
                            cpick_strip_cursor(os[1], cp->value[CPICK_OPACITY], 255));
}

void emit_changed(ColourPicker *cp) {
    g_signal_emit(cp, class_of(cp)->color_changed, 0);
}

// Palette squares: index = column * 8 + row + 1.
int palette_index(const ColourPicker *cp, int x, int y) {
    // Sixteen squares in 2 columns make 8 rows, and a height of 128 makes squares of 16 pixels.
    // The point (20, 40) lies in column 1, row 2, which gives 1 * 8 + 2 + 1 = 11.
    const int rows = CPICK_PALETTE_SIZE / cp->palette_cols;
    const int side = cp->palette_h / rows;
    return (x / side) * rows + (y / side) + 1;
}

// Square 11 is stored under the prefix followed by cpick_pal_11, so pickers with different
// prefixes can keep separate palettes in one store.
void palette_key(const ColourPicker *cp, int index, char *key, size_t size) {
    g_snprintf(key, size, "%scpick_pal_%i", cp->prefix, index);
}

int palette_colour(const ColourPicker *cp, int index) {
    // index counts from 1, the array from 0.
    int colour = CPICK_PALETTE_DEFAULTS[index - 1];
    if (cp->prefs != nullptr) {
        char key[160];
        palette_key(cp, index, key, sizeof key);
        int stored = 0;
        // Any result but 0 leaves the built-in colour in place.
        if (pref_get_int(cp->prefs, key, &stored) == 0) {
            // Drops stored bits above the 24 that make up a colour.
            colour = stored & 0xFFFFFF;
        }
    }
    return colour;
}

void paint_palette_square(ColourPicker *cp, int index) {
    const int rows = CPICK_PALETTE_SIZE / cp->palette_cols;
    const int side = cp->palette_h / rows;
    // The reverse of palette_index: square 11 gives column 1, row 2, so its corner is at (16, 32).
    const int col = (index - 1) / rows;
    const int row = (index - 1) % rows;
    framed_pixmap_fill(cp->areas[CPICK_AREA_PALETTE], col * side, row * side, side, side,
                       palette_colour(cp, index));
}

// ----- value changes from the controls

void apply_change(ColourPicker *cp, int n) {
    switch (n) {
    case CPICK_RED:
    case CPICK_GREEN:
    case CPICK_BLUE:
    case CPICK_HEX:
        derive_hsv(cp);
        update_controls(cp);
        // A new RGB colour may have a new hue, which the square shows.
        draw_square(cp);
        break;
    case CPICK_HUE:
        derive_rgb(cp);
        update_controls(cp);
        draw_square(cp);
        break;
    // The hue stays, so the square's picture does too.
    case CPICK_SATURATION:
    case CPICK_VALUE:
        derive_rgb(cp);
        update_controls(cp);
        break;
    // Opacity takes no part in the conversions, and its own spin box already shows the new number.
    default:
        break;
    }
    move_cursors(cp);
    draw_swatch_half(cp, true);
    emit_changed(cp);
}

void spin_changed(GtkAdjustment *adj, gpointer data) {
    ColourPicker *cp = static_cast<ColourPicker *>(g_object_get_data(G_OBJECT(adj), CPICKER_KEY));
    const int n = GPOINTER_TO_INT(data);
    // True while update_controls is writing the boxes; value then already holds the numbers being
    // shown.
    if (cp == nullptr || cp->updating) {
        return;
    }
    const int v = int(gtk_adjustment_get_value(adj) + 0.5);
    // The adjustment holds a double. A change that rounds to the stored number ends here, without
    // a redraw or a signal.
    if (v == cp->value[n]) {
        return;
    }
    cp->value[n] = v;
    apply_change(cp, n);
}

gboolean hex_focus_out(GtkWidget *entry, GdkEventFocus *, gpointer) {
    ColourPicker *cp = static_cast<ColourPicker *>(g_object_get_data(G_OBJECT(entry), CPICKER_KEY));
    GdkColor c;
    // The parser takes colour names such as red as well as # forms. Text it cannot read leaves the
    // colour alone.
    if (cp == nullptr || !gdk_color_parse(gtk_entry_get_text(GTK_ENTRY(entry)), &c)) {
        return FALSE;
    }
    // Rounds 16-bit channels to 8 bits: 65535 gives 65663 / 257 = 255, and 32896 gives 33024 / 257
    // = 128.
    const int rgb[3] = {(c.red + 128) / 257, (c.green + 128) / 257, (c.blue + 128) / 257};
    // Merely leaving the entry must not derive HSV anew, which would, for example, reset the hue
    // kept for a grey to 0.
    if (rgb[0] == cp->value[CPICK_RED] && rgb[1] == cp->value[CPICK_GREEN] &&
        rgb[2] == cp->value[CPICK_BLUE]) {
        return FALSE;
    }
    cp->value[CPICK_RED] = rgb[0];
    cp->value[CPICK_GREEN] = rgb[1];
    cp->value[CPICK_BLUE] = rgb[2];
    apply_change(cp, CPICK_HEX);
    // FALSE lets the entry's own focus handling run as well.
    return FALSE;
}

// ----- areas

int area_index(const ColourPicker *cp, GtkWidget *widget) {
    for (int i = 0; i < CPICK_AREAS; i++) {
        if (cp->areas[i] == widget) {
            return i;
        }
    }
    return -1;
}

int clamp(int v, int lo, int hi) {
    return v < lo ? lo : (v > hi ? hi : v);
}

// Sets the colour from a point in an area, for presses and for motion with a button held. The
// swatch has no case of its own, so pressing it changes nothing and sends no signal.
void select_at(ColourPicker *cp, int area, int x, int y) {
    const int w = cp->size[area][0];
    const int h = cp->size[area][1];
    // A drag that leaves the area sticks to its edge, and the levels computed below stay in range.
    x = clamp(x, 0, w - 1);
    y = clamp(y, 0, h - 1);
    GtkWidget *widget = cp->areas[area];
    switch (area) {
    case CPICK_AREA_OPACITY:
        framed_pixmap_cursor_to(widget, w / 2, y);
        // The top row is opaque: with a height of 128, row 0 gives 255, row 64 gives 255 - 128 =
        // 127 and row 127 gives 0.
        cp->value[CPICK_OPACITY] = 255 - y * 255 / (h - 1);
        update_controls(cp);
        draw_swatch_half(cp, true);
        break;
    case CPICK_AREA_HUE:
        framed_pixmap_cursor_to(widget, w / 2, y);
        // Same rule over the hue range: row 64 of 128 gives 1529 - 770 = 759.
        cp->value[CPICK_HUE] = CPICK_HUE_MAX - y * CPICK_HUE_MAX / (h - 1);
        // Needs just the new hue, so it can run before the RGB side is derived.
        draw_square(cp);
        derive_rgb(cp);
        update_controls(cp);
        draw_swatch_half(cp, true);
        break;
    case CPICK_AREA_SQUARE:
        framed_pixmap_cursor_to(widget, x, y);
        // Truncates like the other levels; at this width cpick_sv_cursor leads from the result
        // back to the same pixel, so the cursor does not jump at the next move_cursors.
        cp->value[CPICK_VALUE] = x * 255 / (w - 1);
        cp->value[CPICK_SATURATION] = 255 - y * 255 / (h - 1);
        derive_rgb(cp);
        update_controls(cp);
        draw_swatch_half(cp, true);
        break;
    case CPICK_AREA_PALETTE: {
        const int colour = palette_colour(cp, palette_index(cp, x, y));
        // Picking the colour already shown sends no signal, which also keeps a drag within one
        // square quiet.
        if (colour == current_rgb(cp)) {
            return;
        }
        // Palette squares carry no opacity, so the current one is kept.
        cpicker_set_colour(GTK_WIDGET(cp), colour, cp->value[CPICK_OPACITY]);
        break;
    }
    default:
        return;
    }
    emit_changed(cp);
}

gboolean area_press(GtkWidget *widget, GdkEventButton *event, gpointer data) {
    ColourPicker *cp = static_cast<ColourPicker *>(data);
    const int area = area_index(cp, widget);
    int x = 0;
    int y = 0;
    const bool located = framed_pixmap_locate(widget, int(event->x), int(event->y), &x, &y);
    // A press arms a drag without starting it. The point is remembered because area_motion
    // measures the distance from it and takes the dragged colour from there.
    if ((area == CPICK_AREA_SWATCH || area == CPICK_AREA_PALETTE) && event->button == 1 &&
        located) {
        cp->drag_x = x;
        cp->drag_y = y;
        cp->drag_armed = 1;
    }
    // Gives the area the keyboard focus, so that the arrow keys reach area_key where it is
    // connected.
    gtk_widget_grab_focus(widget);
    // Without a backing pixmap there is no picture to select from.
    if (framed_pixmap_backing(widget) != nullptr) {
        select_at(cp, area, x, y);
    }
    return FALSE;
}

gboolean area_release(GtkWidget *, GdkEventButton *event, gpointer data) {
    // Matches area_press, which arms a drag for button 1 alone.
    if (event->button == 1) {
        static_cast<ColourPicker *>(data)->drag_armed = 0;
    }
    return FALSE;
}

// Takes a snapshot as red, green, blue and opacity. drag_data_get reads it later, so changes to
// the picker during the drag do not affect what is dropped.
void drag_colour_at(ColourPicker *cp, int area, int x, int y) {
    unsigned char *d = cp->drag_colour;
    if (area == CPICK_AREA_PALETTE) {
        const int colour = palette_colour(cp, palette_index(cp, x, y));
        d[0] = static_cast<unsigned char>(colour >> 16);
        d[1] = static_cast<unsigned char>(colour >> 8);
        d[2] = static_cast<unsigned char>(colour);
        // A palette colour travels as fully opaque.
        d[3] = 255;
        return;
    }
    const bool old_half = x < cp->size[CPICK_AREA_SWATCH][0] / 2;
    // Relies on the first three slots of value being red, green and blue, in that order.
    for (int i = 0; i < 3; i++) {
        d[i] = static_cast<unsigned char>(old_half ? cp->old_value[i] : cp->value[i]);
    }
    d[3] = static_cast<unsigned char>(old_half ? cp->old_value[3] : cp->value[CPICK_OPACITY]);
}

// drag_colour must be filled before this call, since both the icon and the data handed to the
// target come from it.
void begin_colour_drag(ColourPicker *cp, GtkWidget *widget, GdkEvent *event) {
    GdkDragContext *ctx =
        gtk_drag_begin(widget, class_of(cp)->drag_targets,
                       GdkDragAction(GDK_ACTION_COPY | GDK_ACTION_MOVE), 1, event);
    if (ctx == nullptr) {
        return;
    }
    GdkPixmap *icon = gdk_pixmap_new(widget->window, 48, 32, -1);
    GdkGC *gc = widget->style->black_gc;
    const unsigned char *d = cp->drag_colour;
    // Times 257 spreads 0..255 exactly over 0..65535.
    GdkColor c = {0, guint16(d[0] * 257), guint16(d[1] * 257), guint16(d[2] * 257)};
    gdk_gc_set_rgb_fg_color(gc, &c);
    gdk_draw_rectangle(icon, gc, TRUE, 0, 0, 48, 32);
    // This context belongs to the style, which other widgets share, so its colour is put back to
    // black.
    gdk_gc_set_foreground(gc, &widget->style->black);
    gtk_drag_set_icon_pixmap(ctx, gtk_widget_get_colormap(widget), icon, nullptr, -2, -2);
    // The drag holds its own reference to the icon.
    g_object_unref(icon);
}

gboolean area_motion(GtkWidget *widget, GdkEventMotion *event, gpointer data) {
    ColourPicker *cp = static_cast<ColourPicker *>(data);
    const int area = area_index(cp, widget);
    int wx = int(event->x);
    int wy = int(event->y);
    GdkModifierType state = GdkModifierType(event->state);
    // For a hint event the pointer has to be asked for its position, which also lets the next hint
    // arrive. The button state is refreshed along with it.
    if (event->is_hint) {
        gdk_window_get_pointer(event->window, &wx, &wy, &state);
    }
    // Disarms a drag even when the release did not reach area_release.
    if (!(state & GDK_BUTTON1_MASK)) {
        cp->drag_armed = 0;
    }
    int x = 0;
    int y = 0;
    if (framed_pixmap_backing(widget) == nullptr) {
        return FALSE;
    }
    framed_pixmap_locate(widget, wx, wy, &x, &y);
    if ((area == CPICK_AREA_SWATCH || area == CPICK_AREA_PALETTE) && cp->drag_armed) {
        if (gtk_drag_check_threshold(widget, cp->drag_x, cp->drag_y, x, y)) {
            // Cleared first, so one press starts at most one drag.
            cp->drag_armed = 0;
            // Uses the press point, not the current one: the pointer may have crossed into another
            // square or the other half of the swatch by now.
            drag_colour_at(cp, area, cp->drag_x, cp->drag_y);
            begin_colour_drag(cp, widget, reinterpret_cast<GdkEvent *>(event));
            return TRUE;
        }
    }
    // With any of the three buttons held, the selection follows the pointer.
    if (state & (GDK_BUTTON1_MASK | GDK_BUTTON2_MASK | GDK_BUTTON3_MASK)) {
        select_at(cp, area, x, y);
    }
    return FALSE;
}

gboolean area_key(GtkWidget *widget, GdkEventKey *event, gpointer data) {
    ColourPicker *cp = static_cast<ColourPicker *>(data);
    int dx, dy;
    // FALSE passes keys that are not arrow steps on to GTK.
    if (!vorn_arrow_step(event, 16, &dx, &dy)) {
        return FALSE;
    }
    const int area = area_index(cp, widget);
    int *v = cp->value;
    if (area == CPICK_AREA_SQUARE) {
        // dx raises the value and dy lowers the saturation, matching the square, where value grows
        // to the right and saturation falls downwards.
        const int value = clamp(v[CPICK_VALUE] + dx, 0, 255);
        const int sat = clamp(v[CPICK_SATURATION] - dy, 0, 255);
        // At the border the key still counts as handled, so the focus stays in the area, but no
        // signal goes out.
        if (value == v[CPICK_VALUE] && sat == v[CPICK_SATURATION]) {
            return TRUE;
        }
        v[CPICK_VALUE] = value;
        v[CPICK_SATURATION] = sat;
        derive_rgb(cp);
    } else if (area == CPICK_AREA_OPACITY) {
        const int op = clamp(v[CPICK_OPACITY] - dy, 0, 255);
        if (op == v[CPICK_OPACITY]) {
            return TRUE;
        }
        v[CPICK_OPACITY] = op;
    } else if (area == CPICK_AREA_HUE) {
        // Each unit of dy counts for 8 hue steps. At hue 10, a dy of 2 would give -6, which the
        // clamp turns into 0.
        const int hue = clamp(v[CPICK_HUE] - 8 * dy, 0, CPICK_HUE_MAX);
        if (hue == v[CPICK_HUE]) {
            return TRUE;
        }
        v[CPICK_HUE] = hue;
        draw_square(cp);
        derive_rgb(cp);
    } else {
        return TRUE;
    }
    // Reached only after a real change, with both sides of value in agreement, as the redraws
    // below expect.
    update_controls(cp);
    move_cursors(cp);
    draw_swatch_half(cp, true);
    emit_changed(cp);
    return TRUE;
}

// Paints an area's first picture as soon as its backing pixmap exists. The two strips do not
// depend on the colour, so this is the one place that draws them.
void area_realize(GtkWidget *widget, gpointer data) {
    ColourPicker *cp = static_cast<ColourPicker *>(data);
    const int area = area_index(cp, widget);
    const int w = cp->size[area][0];
    const int h = cp->size[area][1];
    if (framed_pixmap_backing(widget) == nullptr) {
        return;
    }
    std::vector<unsigned char> buf(size_t(w * h * 3));
    switch (area) {
    case CPICK_AREA_HUE:
        cpick_draw_hue_strip(buf.data(), w, h);
        framed_pixmap_put_rgb(widget, 0, 0, w, h, buf.data(), 3 * w);
        break;
    case CPICK_AREA_OPACITY:
        cpick_draw_opacity_strip(buf.data(), w, h);
        framed_pixmap_put_rgb(widget, 0, 0, w, h, buf.data(), 3 * w);
        break;
    case CPICK_AREA_PALETTE:
        // The squares are read from the preferences here, so the store and prefix must be set
        // before the widget is realized; cpicker_new does that before it returns.
        for (int i = 1; i <= CPICK_PALETTE_SIZE; i++) {
            paint_palette_square(cp, i);
        }
        break;
    default:
        // The square and the swatch depend on the colour. They start black and get their pictures
        // from draw_square and draw_swatch_half.
        framed_pixmap_fill(widget, 0, 0, w, h, 0x000000);
        break;
    }
    if (area == CPICK_AREA_SQUARE || area == CPICK_AREA_HUE || area == CPICK_AREA_OPACITY) {
        // Built once and shared by the cursors of the three areas in every picker.
        static const std::vector<char> ring = xbm_from_art(ring_art, RING_SIZE, RING_SIZE);
        static const std::vector<char> ring_mask = xbm_outline(ring_art, RING_SIZE, RING_SIZE);
        // A starting place in the middle until move_cursors or select_at puts the cursor on a
        // level.
        framed_pixmap_cursor_to(widget, w / 2, h / 2);
        framed_pixmap_cursor_image(widget, ring.data(), ring_mask.data(), RING_SIZE, RING_SIZE,
                                   RING_SIZE / 2, RING_SIZE / 2, false);
    }
}

// ----- drag and drop

void drag_data_get(GtkWidget *, GdkDragContext *, GtkSelectionData *sel, guint, guint,
                   gpointer data) {
    const ColourPicker *cp = static_cast<ColourPicker *>(data);
    guint16 vals[4];
    for (int i = 0; i < 4; i++) {
        // The target type carries four 16-bit channels, red, green, blue and opacity, so 255
        // becomes 65535.
        vals[i] = guint16(cp->drag_colour[i] * 257);
    }
    gtk_selection_data_set(sel, gdk_atom_intern(COLOR_TARGET, FALSE), 16,
                           reinterpret_cast<const guchar *>(vals), sizeof vals);
}

void drag_data_received(GtkWidget *widget, GdkDragContext *, gint wx, gint wy,
                        GtkSelectionData *sel, guint, guint, gpointer data) {
    ColourPicker *cp = static_cast<ColourPicker *>(data);
    const int area = area_index(cp, widget);
    int x = 0;
    int y = 0;
    // length counts bytes, so four 16-bit channels make 8. Data of any other size are ignored.
    if (sel == nullptr || sel->length != 8 || sel->data == nullptr ||
        framed_pixmap_backing(widget) == nullptr) {
        return;
    }
    framed_pixmap_locate(widget, wx, wy, &x, &y);
    // Keeps a drop on the frame within the picture, so palette_index cannot go beyond the last
    // square.
    x = clamp(x, 0, cp->size[area][0] - 1);
    y = clamp(y, 0, cp->size[area][1] - 1);
    guint16 vals[4];
    memcpy(vals, sel->data, sizeof vals);
    int c[4];
    for (int i = 0; i < 4; i++) {
        // Rounds back to 8 bits, so a colour sent by drag_data_get arrives unchanged: 128 travels
        // as 32896 and returns as 128.
        c[i] = (vals[i] + 128) / 257;
    }
    const int rgb = (c[0] << 16) | (c[1] << 8) | c[2];
    if (area == CPICK_AREA_PALETTE) {
        const int index = palette_index(cp, x, y);
        // The store has to be written before the square is painted, because paint_palette_square
        // reads the colour back from it. Without a store the square shows its built-in colour
        // again.
        if (cp->prefs != nullptr) {
            char key[160];
            palette_key(cp, index, key, sizeof key);
            pref_set_int(cp->prefs, key, rgb);
        }
        paint_palette_square(cp, index);
    } else if (x >= cp->size[CPICK_AREA_SWATCH][0] / 2) {
        // The right half takes the drop as the new colour, opacity included, and the signal is
        // sent here because cpicker_set_colour sends none.
        cpicker_set_colour(GTK_WIDGET(cp), rgb, c[3]);
        emit_changed(cp);
    } else {
        // The old colour is just for comparison, so changing it sends no signal.
        cpicker_set_old_colour(GTK_WIDGET(cp), rgb, c[3]);
    }
}

// ----- screen pick

void end_pick(ColourPicker *cp) {
    gdk_keyboard_ungrab(GDK_CURRENT_TIME);
    gdk_pointer_ungrab(GDK_CURRENT_TIME);
    for (gulong &h : cp->pick_handlers) {
        if (h != 0) {
            g_signal_handler_disconnect(cp->inner, h);
            h = 0;
        }
    }
    gtk_grab_remove(cp->inner);
}

void pick_now(ColourPicker *cp) {
    GdkWindow *root = gdk_get_default_root_window();
    gint x = 0;
    gint y = 0;
    gdk_window_get_pointer(root, &x, &y, nullptr);
    unsigned char pixel[3];
    // When the pixel cannot be read the pick goes on, and the user can try again or press Escape.
    if (vorn_grab_rgb(root, nullptr, pixel, x, y, 1, 1) == nullptr) {
        return;
    }
    // Ends the grabs before color_changed goes out, so its handlers do not run with pointer and
    // keyboard still grabbed.
    end_pick(cp);
    cpicker_set_colour(GTK_WIDGET(cp), (pixel[0] << 16) | (pixel[1] << 8) | pixel[2],
                       cp->value[CPICK_OPACITY]);
    emit_changed(cp);
}

// Any mouse button picks, since the event is not looked at.
gboolean pick_release(GtkWidget *, GdkEventButton *, gpointer data) {
    pick_now(static_cast<ColourPicker *>(data));
    return TRUE;
}

gboolean pick_key(GtkWidget *, GdkEventKey *event, gpointer data) {
    ColourPicker *cp = static_cast<ColourPicker *>(data);
    switch (event->keyval) {
    case GDK_space:
    case GDK_Return:
    case GDK_KP_Space:
    case GDK_KP_Enter:
        pick_now(cp);
        break;
    case GDK_Escape:
        end_pick(cp);
        break;
    default:
        break;
    }
    // Other keys are swallowed too, so typing during a pick does not reach the controls.
    return TRUE;
}

void pick_clicked(GtkWidget *, gpointer data) {
    ColourPicker *cp = static_cast<ColourPicker *>(data);
    GdkWindow *win = cp->inner->window;
    // A picker without a window cannot grab, and a set handler id means that a pick is already
    // under way.
    if (win == nullptr || cp->pick_handlers[0] != 0) {
        return;
    }
    if (gdk_keyboard_grab(win, FALSE, GDK_CURRENT_TIME) != GDK_GRAB_SUCCESS) {
        return;
    }
    static const std::vector<char> image = xbm_from_art(dropper_art, DROPPER_SIZE, DROPPER_SIZE);
    static const std::vector<char> mask = xbm_outline(dropper_art, DROPPER_SIZE, DROPPER_SIZE);
    // The hot spot (2, 16) is the lowest pixel of the dropper art, its tip.
    GdkCursor *cursor =
        vorn_cursor_from_bitmaps(image.data(), mask.data(), DROPPER_SIZE, DROPPER_SIZE, 2, 16);
    const GdkGrabStatus st = gdk_pointer_grab(
        win, FALSE,
        GdkEventMask(GDK_POINTER_MOTION_MASK | GDK_BUTTON_PRESS_MASK | GDK_BUTTON_RELEASE_MASK),
        nullptr, cursor, GDK_CURRENT_TIME);
    // The grab goes on using the cursor after this reference is gone.
    if (cursor != nullptr) {
        gdk_cursor_unref(cursor);
    }
    // A pick needs both grabs, so the keyboard is given back when the pointer cannot be had.
    if (st != GDK_GRAB_SUCCESS) {
        gdk_keyboard_ungrab(GDK_CURRENT_TIME);
        return;
    }
    // Sends the grabbed events to the inner box, where the two handlers below wait for them.
    // end_pick removes the grab again.
    gtk_grab_add(cp->inner);
    cp->pick_handlers[0] =
        g_signal_connect(cp->inner, "button_release_event", G_CALLBACK(pick_release), cp);
    cp->pick_handlers[1] = g_signal_connect(cp->inner, "key_press_event", G_CALLBACK(pick_key), cp);
}

// The dropper icon, made for owner's window when it is realized.
GtkWidget *dropper_image(GtkWidget *owner) {
    static const std::vector<char> image = xbm_from_art(dropper_art, DROPPER_SIZE, DROPPER_SIZE);
    static const std::vector<char> mask = xbm_outline(dropper_art, DROPPER_SIZE, DROPPER_SIZE);
    GdkWindow *win = nullptr;
    if (owner != nullptr && GTK_WIDGET_REALIZED(owner)) {
        win = owner->window;
    } else {
        // An owner without a window yet is no obstacle: the pixmap needs some drawable for its
        // depth, and the root window is there from the start.
        win = gdk_get_default_root_window();
    }
    GtkStyle *style = gtk_widget_get_default_style();
    // The set pixels come out white and the rest black; the mask then leaves just the outline of
    // that black visible.
    GdkPixmap *pix = gdk_pixmap_create_from_data(win, image.data(), DROPPER_SIZE, DROPPER_SIZE, -1,
                                                 &style->white, &style->black);
    GdkBitmap *bm = gdk_bitmap_create_from_data(win, mask.data(), DROPPER_SIZE, DROPPER_SIZE);
    GtkWidget *img = gtk_image_new_from_pixmap(pix, bm);
    // The image holds its own references to both.
    g_object_unref(pix);
    g_object_unref(bm);
    return img;
}

// ----- type

void grab_initial_focus(GtkWidget *, gpointer data) {
    gtk_widget_grab_focus(static_cast<ColourPicker *>(data)->controls[CPICK_RED]);
}

void cpicker_class_init(gpointer klass, gpointer) {
    GtkWidgetClass *wc = GTK_WIDGET_CLASS(klass);
    // Makes gtk_widget_show_all on a parent show the picker alone and not its children, so parts
    // hidden by cpicker_show_opacity stay hidden.
    wc->show_all = gtk_widget_show;
    ColourPickerClass *pc = static_cast<ColourPickerClass *>(klass);
    // One target list and one signal id serve all pickers; they are reached through class_of.
    pc->drag_targets = gtk_target_list_new(&color_target_entry, 1);
    pc->color_changed =
        g_signal_new("color_changed", G_TYPE_FROM_CLASS(klass), G_SIGNAL_RUN_FIRST, 0, nullptr,
                     nullptr, g_cclosure_marshal_VOID__VOID, G_TYPE_NONE, 0);
}

void attach_area(ColourPicker *cp, GtkWidget *table, int area, int col, int row) {
    GtkWidget *w = framed_pixmap_new(cp->size[area][0], cp->size[area][1]);
    // Stored before the handlers are connected, because they find their area by searching this
    // array.
    cp->areas[area] = w;
    gtk_table_attach(GTK_TABLE(table), w, guint(col), guint(col + 1), guint(row), guint(row + 1),
                     GtkAttachOptions(0), GtkAttachOptions(0), 0, 0);
    // Connected to run after the widget's own realize handling, since area_realize does nothing
    // without a backing pixmap.
    g_signal_connect_after(w, "realize", G_CALLBACK(area_realize), cp);
    g_signal_connect(w, "button_press_event", G_CALLBACK(area_press), cp);
    g_signal_connect(w, "button_release_event", G_CALLBACK(area_release), cp);
    g_signal_connect(w, "motion_notify_event", G_CALLBACK(area_motion), cp);
    // The swatch and the palette give and take colours by dragging; the other three areas are
    // stepped with the arrow keys instead. Drags out of them are started by area_motion.
    if (area == CPICK_AREA_SWATCH || area == CPICK_AREA_PALETTE) {
        gtk_drag_dest_set(w, GTK_DEST_DEFAULT_ALL, &color_target_entry, 1, GDK_ACTION_COPY);
        g_signal_connect(w, "drag_data_received", G_CALLBACK(drag_data_received), cp);
        g_signal_connect(w, "drag_data_get", G_CALLBACK(drag_data_get), cp);
    } else {
        g_signal_connect(w, "key_press_event", G_CALLBACK(area_key), cp);
    }
}

void cpicker_init(GTypeInstance *instance, gpointer) {
    ColourPicker *cp = reinterpret_cast<ColourPicker *>(instance);
    static const int sizes[CPICK_AREAS][2] = {
        {128, 24}, {128, 128}, {24, 128}, {32, 128}, {24, 128}};
    memcpy(cp->size, sizes, sizeof sizes);
    // With two columns this makes squares of 16 pixels, so the palette's picture is 32 by 128, the
    // size its area must have.
    cp->palette_h = 128;
    cp->palette_cols = 2;
    cp->value[CPICK_SATURATION] = 255;
    cp->value[CPICK_VALUE] = 255;
    cp->value[CPICK_OPACITY] = 255;
    // Slot 3 of the old colour is its opacity; the zeroed slots before it make it black.
    cp->old_value[3] = 255;

    cp->inner = gtk_hbox_new(FALSE, 2);
    gtk_widget_show(cp->inner);
    gtk_box_pack_start(GTK_BOX(cp), cp->inner, FALSE, FALSE, 0);
    GtkWidget *left = vorn_table_new(2, 4, 0, cp->inner);
    GtkWidget *right = vorn_table_new(8, 2, 0, cp->inner);

    attach_area(cp, left, CPICK_AREA_PALETTE, 0, 0);
    attach_area(cp, left, CPICK_AREA_SQUARE, 1, 0);
    attach_area(cp, left, CPICK_AREA_HUE, 2, 0);
    attach_area(cp, left, CPICK_AREA_OPACITY, 3, 0);
    attach_area(cp, left, CPICK_AREA_SWATCH, 1, 1);

    cp->pick_button = gtk_button_new(); // its icon comes with the owner, in cpicker_new
    gtk_widget_show(cp->pick_button);
    gtk_table_attach(GTK_TABLE(left), cp->pick_button, 2, 3, 1, 2, GTK_FILL, GTK_FILL, 2, 2);
    g_signal_connect(cp->pick_button, "clicked", G_CALLBACK(pick_clicked), cp);

    // This table, init, the controls array and value share one index, so their order must follow
    // the CPICK constants.
    static const char *const labels[CPICK_CONTROLS] = {"Red",        "Green", "Blue", "Hue",
                                                       "Saturation", "Value", "Hex",  "Opacity"};
    static const int init[CPICK_CONTROLS][3] = {{0, 0, 255},  {0, 0, 255},   {0, 0, 255},
                                                {0, 0, 1529}, {255, 0, 255}, {255, 0, 255},
                                                {0, 0, 0},    {128, 0, 255}};
    for (int n = 0; n < CPICK_CONTROLS; n++) {
        GtkWidget *label = vorn_table_label(labels[n], right, n, 0, 2, 2);
        gtk_misc_set_alignment(GTK_MISC(label), 1.0, 0.5);
        if (n == CPICK_OPACITY) {
            cp->opacity_label = label;
        }
        GtkWidget *control;
        if (n == CPICK_HEX) {
            control = gtk_entry_new();
            gtk_entry_set_width_chars(GTK_ENTRY(control), 9);
            gtk_widget_show(control);
            g_object_set_data(G_OBJECT(control), CPICKER_KEY, cp);
            g_signal_connect(control, "focus_out_event", G_CALLBACK(hex_focus_out), nullptr);
        } else {
            control = vorn_spin_new(init[n][0], init[n][1], init[n][2]);
            GtkAdjustment *adj = gtk_spin_button_get_adjustment(GTK_SPIN_BUTTON(control));
            // The user data of the handler is taken up by the control's number, so the picker
            // travels on the adjustment.
            g_object_set_data(G_OBJECT(adj), CPICKER_KEY, cp);
            g_signal_connect(adj, "value_changed", G_CALLBACK(spin_changed), GINT_TO_POINTER(n));
        }
        cp->controls[n] = control;
        gtk_table_attach(GTK_TABLE(right), control, 1, 2, guint(n), guint(n + 1), GTK_FILL,
                         GtkAttachOptions(0), 0, 0);
    }
    // Waits for realize before moving the focus to the first control.
    g_signal_connect(cp, "realize", G_CALLBACK(grab_initial_focus), cp);
}

} // namespace

GType cpicker_get_type() {
    static GType type = 0;
    // Registers the type on the first call and returns the same id afterwards.
    if (type == 0) {
        const GTypeInfo info = {sizeof(ColourPickerClass),
                                nullptr,
                                nullptr,
                                cpicker_class_init,
                                nullptr,
                                nullptr,
                                sizeof(ColourPicker),
                                0,
                                cpicker_init,
                                nullptr};
        type = g_type_register_static(GTK_TYPE_HBOX, "ColourPicker", &info, GTypeFlags(0));
    }
    return type;
}

GtkWidget *cpicker_new(GtkWidget *parent, PrefStore *prefs, const char *prefix) {
    GtkWidget *widget = GTK_WIDGET(g_object_new(cpicker_get_type(), nullptr));
    ColourPicker *cp = CPICKER(widget);
    // Only the pointer is stored, so the preferences must outlive the picker.
    cp->prefs = prefs;
    // A prefix too long for its field is cut short, and null counts as no prefix.
    g_strlcpy(cp->prefix, prefix != nullptr ? prefix : "", sizeof cp->prefix);
    GtkWidget *img = dropper_image(parent);
    gtk_widget_show(img);
    gtk_container_add(GTK_CONTAINER(cp->pick_button), img);
    return widget;
}

// Takes 0xRRGGBB and ignores higher bits, while the opacity is clamped. HSV is derived before
// anything is drawn, since the square and the cursors depend on it.
void cpicker_set_colour(GtkWidget *widget, int rgb, int opacity) {
    ColourPicker *cp = picker_of(widget);
    if (cp == nullptr) {
        return;
    }
    cp->value[CPICK_RED] = (rgb >> 16) & 0xFF;
    cp->value[CPICK_GREEN] = (rgb >> 8) & 0xFF;
    cp->value[CPICK_BLUE] = rgb & 0xFF;
    cp->value[CPICK_OPACITY] = clamp(opacity, 0, 255);
    derive_hsv(cp);
    update_controls(cp);
    draw_swatch_half(cp, true);
    draw_square(cp);
    move_cursors(cp);
}

void cpicker_set_old_colour(GtkWidget *widget, int rgb, int opacity) {
    ColourPicker *cp = picker_of(widget);
    if (cp == nullptr) {
        return;
    }
    cp->old_value[0] = (rgb >> 16) & 0xFF;
    cp->old_value[1] = (rgb >> 8) & 0xFF;
    cp->old_value[2] = rgb & 0xFF;
    cp->old_value[3] = clamp(opacity, 0, 255);
    // The old half depends on old_value alone, so the rest of the picker stays as it is.
    draw_swatch_half(cp, false);
}

int cpicker_get_colour(GtkWidget *widget, int *opacity) {
    ColourPicker *cp = picker_of(widget);
    if (cp == nullptr) {
        return 0;
    }
    // Commits text still being typed into the spin boxes from red to value before the colour is
    // read. A number changed this way goes through spin_changed, so color_changed may be sent from
    // inside this call.
    for (int n = CPICK_RED; n <= CPICK_VALUE; n++) {
        gtk_spin_button_update(GTK_SPIN_BUTTON(cp->controls[n]));
    }
    if (opacity != nullptr) {
        *opacity = cp->value[CPICK_OPACITY];
    }
    return current_rgb(cp);
}

void cpicker_show_opacity(GtkWidget *widget, bool show) {
    ColourPicker *cp = picker_of(widget);
    if (cp == nullptr) {
        return;
    }
    // The strip, the spin box and its label go together. The stored opacity is untouched, so
    // cpicker_get_colour still reports it while they are hidden.
    GtkWidget *parts[3] = {cp->areas[CPICK_AREA_OPACITY], cp->controls[CPICK_OPACITY],
                           cp->opacity_label};
    for (GtkWidget *w : parts) {
        if (show) {
            gtk_widget_show(w);
        } else {
            gtk_widget_hide(w);
        }
    }
}

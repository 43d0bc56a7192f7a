// The kit's preference rows and window geometry kept in preference stores.
#include "widgets/vorn.h"

#include "kit/prefs.h"
#include "widgets/fpick.h"

namespace {

// No row has a description, change handler or options.
#define VORN_ROW(key, type, def)                                                                   \
    { key, type, def, nullptr, nullptr, 0, nullptr }
// Adds four integer rows for one window, with the position defaulting to 0, 0. The base must be a
// string literal, because the suffixes are joined on at compile time: "prefs.window" gives
// "prefs.window_x" and so on.
#define VORN_GEOMETRY(base, w, h)                                                                  \
    VORN_ROW(base "_x", PREF_TYPE_INT, "0"), VORN_ROW(base "_y", PREF_TYPE_INT, "0"),              \
        VORN_ROW(base "_w", PREF_TYPE_INT, w), VORN_ROW(base "_h", PREF_TYPE_INT, h)

// Defaults are text even for numeric types. Colours are written in decimal, so 16711680 is
// 0xFF0000 and 65280 is 0x00FF00. The row with a null key ends the table and has to stay last.
const PrefTable vorn_prefs_table[] = {
    VORN_ROW("prefs.col1", PREF_TYPE_INT, "150"),
    VORN_ROW("prefs.col2", PREF_TYPE_INT, "70"),
    VORN_ROW("prefs.col3", PREF_TYPE_INT, "70"),
    VORN_ROW("prefs.col4", PREF_TYPE_INT, "50"),
    VORN_GEOMETRY("prefs.window", "600", "500"),
    VORN_GEOMETRY("prefs.file.window", "600", "500"),
    VORN_GEOMETRY("prefs.color.window", "100", "100"),
    VORN_GEOMETRY("prefs.edit.window", "400", "100"),
    // Same colours as the colour picker's built-in palette.
    VORN_ROW("prefs.cpick_pal_1", PREF_TYPE_RGB, "0"),
    VORN_ROW("prefs.cpick_pal_2", PREF_TYPE_RGB, "16711680"),
    VORN_ROW("prefs.cpick_pal_3", PREF_TYPE_RGB, "16776960"),
    VORN_ROW("prefs.cpick_pal_4", PREF_TYPE_RGB, "65280"),
    VORN_ROW("prefs.cpick_pal_5", PREF_TYPE_RGB, "255"),
    VORN_ROW("prefs.cpick_pal_6", PREF_TYPE_RGB, "16711935"),
    VORN_ROW("prefs.cpick_pal_7", PREF_TYPE_RGB, "65535"),
    VORN_ROW("prefs.cpick_pal_8", PREF_TYPE_RGB, "16777215"),
    VORN_ROW("prefs.cpick_pal_9", PREF_TYPE_RGB, "14408667"),
    VORN_ROW("prefs.cpick_pal_10", PREF_TYPE_RGB, "11974326"),
    VORN_ROW("prefs.cpick_pal_11", PREF_TYPE_RGB, "9605778"),
    VORN_ROW("prefs.cpick_pal_12", PREF_TYPE_RGB, "7171437"),
    VORN_ROW("prefs.cpick_pal_13", PREF_TYPE_RGB, "4802889"),
    VORN_ROW("prefs.cpick_pal_14", PREF_TYPE_RGB, "2368548"),
    VORN_ROW("prefs.cpick_pal_15", PREF_TYPE_RGB, "14389760"),
    VORN_ROW("prefs.cpick_pal_16", PREF_TYPE_RGB, "7190089"),
    {nullptr, 0, nullptr, nullptr, nullptr, 0, nullptr},
};

#undef VORN_GEOMETRY
#undef VORN_ROW

} // namespace

// Returns 1 for a null store or when the kit's own table cannot be added. Otherwise the file
// picker's result is passed on unchanged.
int vorn_register_prefs(PrefStore *store) {
    if (store == nullptr) {
        return 1;
    }
    // The file picker the kit's own windows open keeps its rows under the kit's prefix.
    if (pref_store_add_table(store, vorn_prefs_table, 0) != 0) {
        return 1;
    }
    return fpick_register_prefs(store, "prefs.");
}

// Call this before the window is first shown, since GTK uses the default size only for the first
// showing. Values 0, 0, 600, 500 ask for a 600 by 500 window at the top left of the screen.
void vorn_geometry_restore(GtkWidget *window, PrefStore *prefs, const char *base) {
    char keys[4][128];
    if (window == nullptr || !vorn_geometry_keys(base, keys)) {
        return;
    }
    // A missing row, or a value that does not convert, reads as 0.
    int v[4] = {0, 0, 0, 0};
    for (int i = 0; i < 4; i++) {
        // Each value is read on its own, so one failed read does not discard the other three.
        if (pref_get_int(prefs, keys[i], &v[i]) != 0) {
            v[i] = 0;
        }
    }
    // GTK refuses sizes below -1 ("unset"); 0 leaves the natural size.
    gtk_window_set_default_size(GTK_WINDOW(window), v[2] < -1 ? -1 : v[2], v[3] < -1 ? -1 : v[3]);
    gtk_window_move(GTK_WINDOW(window), v[0], v[1]);
}

void vorn_geometry_store(GtkWidget *window, PrefStore *prefs, const char *base) {
    char keys[4][128];
    // The GDK window exists only while the widget is realized, so the geometry must be stored
    // before the window is destroyed.
    if (window == nullptr || window->window == nullptr || !vorn_geometry_keys(base, keys)) {
        return;
    }
    gint w = 0;
    gint h = 0;
    gint x = 0;
    gint y = 0;
    gdk_drawable_get_size(window->window, &w, &h);
    // This origin includes the window manager's frame, matching what gtk_window_move places by
    // default. The client area's origin would shift the window by the frame's thickness on each
    // store and restore.
    gdk_window_get_root_origin(window->window, &x, &y);
    // Same order as the restore reads: x, y, width, height.
    const int v[4] = {x, y, w, h};
    for (int i = 0; i < 4; i++) {
        pref_set_int(prefs, keys[i], v[i]);
    }
}

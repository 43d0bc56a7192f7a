// The colour picker widget: saturation-value square, hue and opacity strips, a
// 16-colour palette kept in preferences, an old/new swatch, spin buttons, a hex
// entry and a screen pick. Every change made by the user emits "color_changed".
#pragma once

#include <gtk/gtk.h>

struct PrefStore;

// Control numbers: the six colour spin buttons, the hex entry, the opacity spin button.
enum {
    CPICK_RED,
    CPICK_GREEN,
    CPICK_BLUE,
    CPICK_HUE,
    CPICK_SATURATION,
    CPICK_VALUE,
    CPICK_HEX,
    CPICK_OPACITY,
    CPICK_CONTROLS
};

// Areas, each a framed pixmap.
enum {
    CPICK_AREA_SWATCH,
    CPICK_AREA_SQUARE,
    CPICK_AREA_HUE,
    CPICK_AREA_PALETTE,
    CPICK_AREA_OPACITY,
    CPICK_AREAS
};

struct ColourPicker {
    GtkHBox parent;
    GtkWidget *inner;                    // holds everything; takes the screen-pick grab
    GtkWidget *controls[CPICK_CONTROLS]; // spin buttons, and the entry at CPICK_HEX
    GtkWidget *opacity_label;
    GtkWidget *areas[CPICK_AREAS];
    int palette_h, palette_cols;
    int value[CPICK_CONTROLS]; // current colour by control number; CPICK_HEX unused
    int old_value[4];          // old red, green, blue, opacity
    int size[CPICK_AREAS][2];  // width, height of each area
    int updating;              // set while the picker writes its own controls
    int drag_x, drag_y, drag_armed;
    unsigned char drag_colour[4]; // red, green, blue, opacity
    GtkWidget *pick_button;
    gulong pick_handlers[2]; // screen-pick release and key handlers while grabbed
    PrefStore *prefs;        // borrowed; the palette's store, or none
    char prefix[128];        // of the palette's keys
};

// What every picker shares: the signal and the drag target list, made with the class.
struct ColourPickerClass {
    GtkHBoxClass parent_class;
    guint color_changed;         // the "color_changed" signal
    GtkTargetList *drag_targets; // the one target "application/x-color"
};

GType cpicker_get_type();
#define CPICKER(obj) (G_TYPE_CHECK_INSTANCE_CAST((obj), cpicker_get_type(), ColourPicker))
#define IS_CPICKER(obj) (G_TYPE_CHECK_INSTANCE_TYPE((obj), cpicker_get_type()))

// New picker; its palette lives in prefs under "<prefix>cpick_pal_1" ... "_16"
// (prefs may be null: built-in colours, drops are not stored). parent (may be null)
// supplies the window for the button icon. Each picker keeps its own store and prefix.
GtkWidget *cpicker_new(GtkWidget *parent, PrefStore *prefs, const char *prefix);
// Sets the current colour and opacity and updates every control; emits nothing.
void cpicker_set_colour(GtkWidget *widget, int rgb, int opacity);
// Sets the old colour shown in the left half of the swatch.
void cpicker_set_old_colour(GtkWidget *widget, int rgb, int opacity);
// Commits typed spin-button values and returns the current 0xRRGGBB (opacity if asked).
int cpicker_get_colour(GtkWidget *widget, int *opacity);
// Shows or hides the opacity strip, spin button and label.
void cpicker_show_opacity(GtkWidget *widget, bool show);

// The widget kit's small helpers: the modal alert, packing and construction
// shortcuts with the kit's fixed paddings, window geometry in preferences,
// file-name encoding, drawing helpers and the framed pixmap widget.
#pragma once

#include <gtk/gtk.h>

struct PrefStore;

// Answer of an alert closed by the window manager before any button was pressed.
constexpr int VORN_ALERT_CLOSED = 10;

// Modal alert with one to three buttons (button1 required; button2, button3 may be
// null); parent may be null. Blocks in nested main-loop iterations until answered.
// Returns 1, 2 or 3 for the button pressed (Escape = 1), 10 when the window was
// closed; 10 also when button1 is null (nothing is shown then).
int vorn_alert(const char *title, const char *message, const char *button1, const char *button2,
               const char *button3, GtkWidget *parent);

// Packing into a GtkBox; each returns the widget packed.
GtkWidget *vorn_pack_fill(GtkWidget *box, GtkWidget *widget);  // start, expand+fill, pad 5
GtkWidget *vorn_pack_fill0(GtkWidget *box, GtkWidget *widget); // start, expand+fill, pad 0
GtkWidget *vorn_pack5(GtkWidget *box, GtkWidget *widget);      // start, no expand, pad 5
GtkWidget *vorn_pack0(GtkWidget *box, GtkWidget *widget);      // start, no expand, pad 0
GtkWidget *vorn_pack_end5(GtkWidget *box, GtkWidget *widget);  // end, no expand, pad 5
GtkWidget *vorn_pack_end0(GtkWidget *box, GtkWidget *widget);  // end, no expand, pad 0

// Shown horizontal separator packed with vorn_pack0, size request (width, height);
// a dimension of -2 is left unchanged.
GtkWidget *vorn_add_separator(GtkWidget *box, int width, int height);
// Shown non-homogeneous table packed with vorn_pack0 into box.
GtkWidget *vorn_table_new(int rows, int columns, int border, GtkWidget *box);
// Shown left-justified label attached to one table cell, horizontal fill only.
GtkWidget *vorn_table_label(const char *text, GtkWidget *table, int row, int column, int xpad,
                            int ypad);
// Below a separator at the end of box, a row of two equal buttons at least 100 pixels
// wide: buttons[0] labelled first (the one that closes), buttons[1] labelled second.
void vorn_dialog_buttons(GtkWidget *box, const char *first, const char *second,
                         GtkWidget *buttons[2]);
// Shown button with a label, packed at the start of box (expand = fill = expand, pad 0).
GtkWidget *vorn_button_new(const char *label, int border, GtkWidget *box, bool expand);
// Shown numeric-only spin button over the adjustment, climb rate 1.
GtkWidget *vorn_spin_from_adjustment(GtkAdjustment *adjustment, int digits);
// Integer spin button: step 1, page 10.
GtkWidget *vorn_spin_new(int value, int min, int max);
// New window (not shown) with title, position policy and modality set.
GtkWidget *vorn_window_new(GtkWindowType type, const char *title, GtkWindowPosition position,
                           bool modal);
// Clears the transient parent, then destroys the window.
void vorn_dialog_destroy(GtkWidget *window);
// No double buffering, and no background clearing once realized.
void vorn_unbuffered(GtkWidget *widget);

// Window geometry under the preferences base_x, base_y, base_w, base_h (integers,
// declared by the window's owner). A base longer than 120 characters does nothing.
void vorn_geometry_restore(GtkWidget *window, PrefStore *prefs, const char *base);
void vorn_geometry_store(GtkWidget *window, PrefStore *prefs, const char *base);
// Writes the four geometry keys for base into keys[4] (128 bytes each); false when
// base is longer than 120 characters.
bool vorn_geometry_keys(const char *base, char keys[4][128]);

// Adds the kit's own preference rows to the store, the file picker's among them under
// "prefs."; 0 on success.
int vorn_register_prefs(PrefStore *store);

// File-name encoding <-> UTF-8. With dst null returns a new string (g_free) holding
// the conversion, or a copy of src when it fails. With dst given writes at most size
// bytes, always terminated, and returns dst. src null counts as "".
char *vorn_locale_to_utf8(char *dst, const char *src, size_t size);
char *vorn_utf8_to_locale(char *dst, const char *src, size_t size);

// Cursor from two X bitmaps (image white on black, mask); unref with gdk_cursor_unref.
GdkCursor *vorn_cursor_from_bitmaps(const char *image_bits, const char *mask_bits, int width,
                                    int height, int hot_x, int hot_y);
// Copies a rectangle of drawable (or of window when drawable is null) into packed RGB.
// A null buffer is allocated (g_free). Null on failure; only an allocated buffer is freed.
unsigned char *vorn_grab_rgb(GdkWindow *window, GdkDrawable *drawable, unsigned char *buffer, int x,
                             int y, int width, int height);
// Arrow keys (and keypad arrows) to a step: step with Shift alone, 1 otherwise.
// False with dx = dy = 0 for any other key.
bool vorn_arrow_step(const GdkEventKey *event, int step, int *dx, int *dy);
// Makes a CList reorderable by dragging rows.
void vorn_clist_reorderable(GtkWidget *clist);

// The framed pixmap's per-widget record, under the object data key "Pigmo.fpixmap".
struct FramedPixmap {
    int frame_w, frame_h;     // space requested around the image
    int image_w, image_h;     // fixed at creation
    int cursor_x, cursor_y;   // image coordinates
    int cursor_needs_focus;   // draw the cursor only while focused
    int origin_x, origin_y;   // image pixel (0,0) in widget coordinates
    int visible_w, visible_h; // image part shown
    int cimage_x, cimage_y;   // cursor image top-left: origin + cursor - hot spot
    int cimage_w, cimage_h;
    GdkPixmap *backing;
    GdkPixmap *cursor;
    GdkBitmap *cursor_mask;
};

// Shown focusable drawing area showing an off-screen image of width x height in a
// one-pixel frame.
GtkWidget *framed_pixmap_new(int width, int height);
// The record, or null when the widget is no framed pixmap.
FramedPixmap *framed_pixmap_record(GtkWidget *widget);
// Backing pixmap, created on the first call after realization; null before or without record.
GdkPixmap *framed_pixmap_backing(GtkWidget *widget);
// Draws packed RGB into the backing pixmap at image (x, y); nothing without backing.
void framed_pixmap_put_rgb(GtkWidget *widget, int x, int y, int width, int height,
                           const unsigned char *rgb, int rowstride);
// Fills an image rectangle with colour 0xRRGGBB; nothing without backing.
void framed_pixmap_fill(GtkWidget *widget, int x, int y, int width, int height, int colour);
// Sets (or clears, with null bits) the cursor image; 1, or 0 when not realized / no record.
int framed_pixmap_cursor_image(GtkWidget *widget, const char *image_bits, const char *mask_bits,
                               int width, int height, int hot_x, int hot_y, bool needs_focus);
// Moves the cursor to image (x, y), redrawing only what changed.
void framed_pixmap_cursor_to(GtkWidget *widget, int x, int y);
// Widget point to image point; true when it lies on the visible image. Without a backing
// pixmap returns false and leaves ix, iy untouched.
bool framed_pixmap_locate(GtkWidget *widget, int wx, int wy, int *ix, int *iy);

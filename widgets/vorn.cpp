/*
 * Provides modal alerts, box packing and widget construction shortcuts, file-name encoding
 * conversion, drawing helpers and an off-screen image widget on top of GTK 2. The alert spins the
 * main loop in place until a handler writes an answer through a pointer attached to the dialog.
 * The image widget keeps its state in a heap record attached to a drawing area, so its functions
 * start by looking that record up and do nothing without one. GTK's size request and allocation
 * set the image's place in the widget. Drawing then goes into a backing pixmap, which exists only
 * after framed_pixmap_backing has been called on the realized widget, and the expose handler
 * copies the damaged part to the window with the cursor on top.
 */
#include "widgets/vorn.h"

#include <gdk/gdkkeysyms.h>

#include <cstring>

// ---------------------------------------------------------------------------
// Alert

namespace {

// Object data of an alert's dialog: the int its vorn_alert call waits on, 0 while
// unanswered. Each alert has its own, so an alert opened while another waits (from a
// timer or an idle handler) answers only itself.
constexpr const char *ALERT_ANSWER = "Pigmo.alert_answer";

// Handles both the buttons' "clicked" and the dialog's "destroy"; data carries the answer code.
// The toplevel lookup leads from a button to its dialog and from the dialog to itself.
void alert_answer(GtkWidget *widget, gpointer data) {
    GtkWidget *dialog = gtk_widget_get_toplevel(widget);
    int *answer = static_cast<int *>(g_object_get_data(G_OBJECT(dialog), ALERT_ANSWER));
    // vorn_alert detaches the pointer before it destroys an answered dialog, so the "destroy" that
    // follows ends here instead of being taken for a close by the window manager.
    if (answer == nullptr) {
        return;
    }
    // The first answer wins: a second click before the waiting loop wakes up does not replace it.
    if (*answer == 0) {
        *answer = GPOINTER_TO_INT(data);
    }
    // Only the close path tears the dialog down here; after a button press vorn_alert does it. The
    // pointer is dropped first because it refers to a local variable of vorn_alert, which is about
    // to return.
    if (*answer == VORN_ALERT_CLOSED) {
        g_object_set_data(G_OBJECT(dialog), ALERT_ANSWER, nullptr);
        gtk_widget_destroy(dialog);
    }
}

// GTK expects UTF-8 for display; bytes that are not become replacement marks.
gchar *display_text(const char *text) {
    if (text == nullptr) {
        return g_strdup("");
    }
    // A length of -1 means the text is null-terminated. Every path returns a new string, so the
    // caller can release it with g_free in all cases.
    if (g_utf8_validate(text, -1, nullptr)) {
        return g_strdup(text);
    }
    return g_utf8_make_valid(text, -1);
}

} // namespace

int vorn_alert(const char *title, const char *message, const char *button1, const char *button2,
               const char *button3, GtkWidget *parent) {
    if (button1 == nullptr) {
        return VORN_ALERT_CLOSED;
    }
    GtkAccelGroup *accel = gtk_accel_group_new();
    GtkWidget *dialog = gtk_dialog_new();
    gchar *text = display_text(title);
    gtk_window_set_title(GTK_WINDOW(dialog), text);
    g_free(text);
    gtk_window_set_modal(GTK_WINDOW(dialog), TRUE);
    gtk_window_set_position(GTK_WINDOW(dialog), GTK_WIN_POS_CENTER);
    gtk_container_set_border_width(GTK_CONTAINER(dialog), 6);
    // Connected before the dialog is shown, so a close at any moment of the wait produces an
    // answer and ends the loop.
    g_signal_connect(dialog, "destroy", G_CALLBACK(alert_answer),
                     GINT_TO_POINTER(VORN_ALERT_CLOSED));

    text = display_text(message);
    GtkWidget *label = gtk_label_new(text);
    g_free(text);
    gtk_label_set_line_wrap(GTK_LABEL(label), TRUE);
    gtk_box_pack_start(GTK_BOX(GTK_DIALOG(dialog)->vbox), label, TRUE, FALSE, 8);
    gtk_widget_show(label);

    const char *names[3] = {button1, button2, button3};
    GtkWidget *first = nullptr;
    // Answer codes follow the parameter position, not the count of visible buttons: with button2
    // null and button3 given, the second button shown still answers 3.
    for (int i = 0; i < 3; i++) {
        if (names[i] == nullptr) {
            continue;
        }
        text = display_text(names[i]);
        GtkWidget *button = vorn_button_new(text, 2, GTK_DIALOG(dialog)->action_area, true);
        g_free(text);
        g_signal_connect(button, "clicked", G_CALLBACK(alert_answer), GINT_TO_POINTER(i + 1));
        if (first == nullptr) {
            first = button;
        }
    }
    // Escape clicks the first button and so answers 1. Without this accelerator GtkDialog's own
    // Escape binding would close the window and the answer would be 10. first cannot be null,
    // since button1 was checked on entry.
    gtk_widget_add_accelerator(first, "clicked", accel, GDK_Escape, GdkModifierType(0),
                               GtkAccelFlags(0));
    if (parent != nullptr) {
        gtk_window_set_transient_for(GTK_WINDOW(dialog), GTK_WINDOW(parent));
    }
    // The handlers write into this stack variable through the object data, so the pointer must be
    // detached before this function returns; each of the two ways out does that.
    int answer = 0;
    g_object_set_data(G_OBJECT(dialog), ALERT_ANSWER, &answer);
    gtk_widget_show(dialog);
    // Needs the dialog's GDK window, which exists only once the widget has been shown.
    gdk_window_raise(dialog->window);
    gtk_window_add_accel_group(GTK_WINDOW(dialog), accel);
    // The window holds its own reference to the group by now, so the creation reference can go.
    g_object_unref(accel);

    // Each iteration may run any handler of the program, timers and idle functions included, so
    // callers must expect their state to have changed when the alert returns.
    while (answer == 0) {
        gtk_main_iteration();
    }
    // For a closed alert the handler has already destroyed the dialog, and the pointer to it must
    // not be touched again.
    if (answer != VORN_ALERT_CLOSED) {
        g_object_set_data(G_OBJECT(dialog), ALERT_ANSWER, nullptr);
        gtk_widget_destroy(dialog);
    }
    return answer;
}

// ---------------------------------------------------------------------------
// Packing and construction

static GtkWidget *pack(GtkWidget *box, GtkWidget *widget, bool at_end, bool grow, int pad) {
    // grow serves as both the expand and the fill flag, so a child that receives extra space also
    // fills it.
    if (at_end) {
        gtk_box_pack_end(GTK_BOX(box), widget, grow, grow, static_cast<guint>(pad));
    } else {
        gtk_box_pack_start(GTK_BOX(box), widget, grow, grow, static_cast<guint>(pad));
    }
    return widget;
}

GtkWidget *vorn_pack_fill(GtkWidget *box, GtkWidget *widget) {
    return pack(box, widget, false, true, 5);
}
GtkWidget *vorn_pack_fill0(GtkWidget *box, GtkWidget *widget) {
    return pack(box, widget, false, true, 0);
}
GtkWidget *vorn_pack5(GtkWidget *box, GtkWidget *widget) {
    return pack(box, widget, false, false, 5);
}
GtkWidget *vorn_pack0(GtkWidget *box, GtkWidget *widget) {
    return pack(box, widget, false, false, 0);
}
GtkWidget *vorn_pack_end5(GtkWidget *box, GtkWidget *widget) {
    return pack(box, widget, true, false, 5);
}
GtkWidget *vorn_pack_end0(GtkWidget *box, GtkWidget *widget) {
    return pack(box, widget, true, false, 0);
}

// GTK reports an unset request as -1, and passing -1 back leaves that dimension at its natural
// size. vorn_dialog_buttons passes (-2, 10): the width stays unset and the height becomes 10.
GtkWidget *vorn_add_separator(GtkWidget *box, int width, int height) {
    GtkWidget *sep = vorn_pack0(box, gtk_hseparator_new());
    gtk_widget_show(sep);
    gint old_w = -1;
    gint old_h = -1;
    gtk_widget_get_size_request(sep, &old_w, &old_h);
    gtk_widget_set_size_request(sep, width == -2 ? old_w : width, height == -2 ? old_h : height);
    return sep;
}

GtkWidget *vorn_table_new(int rows, int columns, int border, GtkWidget *box) {
    GtkWidget *table = gtk_table_new(guint(rows), guint(columns), FALSE);
    vorn_pack0(box, table);
    gtk_widget_show(table);
    gtk_container_set_border_width(GTK_CONTAINER(table), guint(border));
    return table;
}

GtkWidget *vorn_table_label(const char *text, GtkWidget *table, int row, int column, int xpad,
                            int ypad) {
    GtkWidget *label = gtk_label_new(text);
    gtk_widget_show(label);
    // GTK_FILL without GTK_EXPAND gives the label the whole width of its column but does not make
    // the column claim spare space.
    gtk_table_attach(GTK_TABLE(table), label, guint(column), guint(column + 1), guint(row),
                     guint(row + 1), GTK_FILL, GtkAttachOptions(0), guint(xpad), guint(ypad));
    gtk_label_set_justify(GTK_LABEL(label), GTK_JUSTIFY_LEFT);
    // Justification only arranges the lines of a multi-line text relative to each other; this
    // alignment is what puts the text at the left edge of the cell, centred vertically.
    gtk_misc_set_alignment(GTK_MISC(label), 0.0, 0.5);
    return label;
}

GtkWidget *vorn_button_new(const char *label, int border, GtkWidget *box, bool expand) {
    GtkWidget *button = gtk_button_new_with_label(label);
    gtk_widget_show(button);
    gtk_box_pack_start(GTK_BOX(box), button, expand, expand, 0);
    gtk_container_set_border_width(GTK_CONTAINER(button), guint(border));
    return button;
}

// The row and its buttons are not shown here, unlike the separator, so the caller has to show
// them, for instance with gtk_widget_show_all on the window.
void vorn_dialog_buttons(GtkWidget *box, const char *first, const char *second,
                         GtkWidget *buttons[2]) {
    vorn_add_separator(box, -2, 10);
    GtkWidget *row = gtk_hbox_new(FALSE, 0);
    vorn_pack0(box, row);
    const char *labels[2] = {first, second};
    for (int i = 0; i < 2; i++) {
        buttons[i] = gtk_button_new_with_label(labels[i]);
        gtk_widget_set_size_request(buttons[i], 100, -1);
        gtk_box_pack_start(GTK_BOX(row), buttons[i], TRUE, TRUE, 5);
    }
}

GtkWidget *vorn_spin_from_adjustment(GtkAdjustment *adjustment, int digits) {
    GtkWidget *spin = gtk_spin_button_new(adjustment, 1.0, guint(digits));
    gtk_widget_show(spin);
    gtk_spin_button_set_numeric(GTK_SPIN_BUTTON(spin), TRUE);
    return spin;
}

GtkWidget *vorn_spin_new(int value, int min, int max) {
    // The last argument, a page size of 0, lets the value reach max; GTK limits an adjustment's
    // value to the upper bound minus the page size. The adjustment starts with a floating
    // reference that the spin button takes over.
    GtkObject *adj = gtk_adjustment_new(value, min, max, 1, 10, 0);
    return vorn_spin_from_adjustment(GTK_ADJUSTMENT(adj), 0);
}

GtkWidget *vorn_window_new(GtkWindowType type, const char *title, GtkWindowPosition position,
                           bool modal) {
    GtkWidget *window = gtk_window_new(type);
    gtk_window_set_title(GTK_WINDOW(window), title);
    gtk_window_set_position(GTK_WINDOW(window), position);
    gtk_window_set_modal(GTK_WINDOW(window), modal);
    return window;
}

void vorn_dialog_destroy(GtkWidget *window) {
    gtk_window_set_transient_for(GTK_WINDOW(window), nullptr);
    gtk_widget_destroy(window);
}

void vorn_unbuffered(GtkWidget *widget) {
    gtk_widget_set_double_buffered(widget, FALSE);
    // The background can only be removed from an existing GDK window. Called before realization,
    // this turns off double buffering alone, so it has to be called again afterwards for the
    // second effect.
    if (GTK_WIDGET_REALIZED(widget)) {
        gdk_window_set_back_pixmap(widget->window, nullptr, FALSE);
    }
}

// ---------------------------------------------------------------------------
// Geometry keys

bool vorn_geometry_keys(const char *base, char keys[4][128]) {
    // With 120 characters the key takes 120 + 2 for the suffix + 1 for the terminator = 123 bytes
    // and fits its 128-byte slot, so no key is ever truncated into another one. On false the array
    // is left unwritten.
    if (base == nullptr || strlen(base) > 120) {
        return false;
    }
    static const char letters[4] = {'x', 'y', 'w', 'h'};
    for (int i = 0; i < 4; i++) {
        g_snprintf(keys[i], 128, "%s_%c", base, letters[i]);
    }
    return true;
}

// ---------------------------------------------------------------------------
// Encoding

// Copies src into dst (size > 0), cutting at a UTF-8 character boundary when
// the cut text is UTF-8 so that what is displayed stays valid.
static char *copy_cut(char *dst, const char *src, size_t size, bool utf8) {
    size_t n = strlen(src);
    if (n >= size) {
        n = size - 1;
        if (utf8 && g_utf8_validate(src, -1, nullptr)) {
            // src[n] is the first byte to be dropped; while it is a continuation byte (10xxxxxx)
            // the cut lies inside a character, so it moves back to that character's lead byte.
            // Example: "aé" is 61 C3 A9; with size 3, n starts at 2, src[2] is A9, n becomes 1,
            // src[1] is C3, and only "a" is copied.
            while (n > 0 && (static_cast<unsigned char>(src[n]) & 0xC0) == 0x80) {
                n--;
            }
        }
    }
    memcpy(dst, src, n);
    dst[n] = '\0';
    return dst;
}

// Shared body of the two public conversions. When GLib cannot convert the name, the source bytes
// are used unchanged, so the caller gets a usable string but not necessarily one in the target
// encoding.
static char *convert(char *dst, const char *src, size_t size, bool to_utf8) {
    if (src == nullptr) {
        src = "";
    }
    gchar *out = to_utf8 ? g_filename_to_utf8(src, -1, nullptr, nullptr, nullptr)
                         : g_filename_from_utf8(src, -1, nullptr, nullptr, nullptr);
    // Ownership of out passes to the caller here; on the other paths it is a temporary freed
    // before the return.
    if (dst == nullptr) {
        return out != nullptr ? out : g_strdup(src);
    }
    // With no room even for the terminator nothing is written, which also keeps copy_cut's size -
    // 1 from wrapping around.
    if (size == 0) {
        g_free(out);
        return dst;
    }
    // Only UTF-8 output is cut at character boundaries; text in the file-name encoding is cut at
    // the byte limit.
    copy_cut(dst, out != nullptr ? out : src, size, to_utf8);
    g_free(out);
    return dst;
}

char *vorn_locale_to_utf8(char *dst, const char *src, size_t size) {
    return convert(dst, src, size, true);
}

char *vorn_utf8_to_locale(char *dst, const char *src, size_t size) {
    return convert(dst, src, size, false);
}

// ---------------------------------------------------------------------------
// Drawing helpers

GdkCursor *vorn_cursor_from_bitmaps(const char *image_bits, const char *mask_bits, int width,
                                    int height, int hot_x, int hot_y) {
    GdkColor white = {0, 0xFFFF, 0xFFFF, 0xFFFF};
    GdkColor black = {0, 0, 0, 0};
    GdkBitmap *image = gdk_bitmap_create_from_data(nullptr, image_bits, width, height);
    GdkBitmap *mask = gdk_bitmap_create_from_data(nullptr, mask_bits, width, height);
    GdkCursor *cursor = gdk_cursor_new_from_pixmap(image, mask, &white, &black, hot_x, hot_y);
    // The cursor does not depend on the two bitmaps once it has been created, so the references
    // taken here end here.
    g_object_unref(image);
    g_object_unref(mask);
    return cursor;
}

// A caller's buffer must hold width * height * 3 bytes, as rows are written without padding.
unsigned char *vorn_grab_rgb(GdkWindow *window, GdkDrawable *drawable, unsigned char *buffer, int x,
                             int y, int width, int height) {
    GdkDrawable *src = drawable != nullptr ? drawable : window;
    if (src == nullptr || width <= 0 || height <= 0) {
        return nullptr;
    }
    GdkColormap *cmap = gdk_drawable_get_colormap(src);
    // A pixmap may have no colormap of its own, and the pixel values cannot be turned into RGB
    // without one, so the screen's system colormap stands in.
    if (cmap == nullptr) {
        cmap = gdk_screen_get_system_colormap(gdk_drawable_get_screen(src));
    }
    unsigned char *out = buffer;
    if (out == nullptr) {
        out = static_cast<unsigned char *>(g_try_malloc(size_t(width) * size_t(height) * 3));
        if (out == nullptr) {
            return nullptr;
        }
    }
    GdkPixbuf *pix = gdk_pixbuf_get_from_drawable(nullptr, src, cmap, x, y, 0, 0, width, height);
    if (pix == nullptr) {
        if (buffer == nullptr) {
            g_free(out);
        }
        return nullptr;
    }
    const int channels = gdk_pixbuf_get_n_channels(pix);
    const int stride = gdk_pixbuf_get_rowstride(pix);
    const guchar *pixels = gdk_pixbuf_get_pixels(pix);
    // The pixbuf may pad its rows and carry a fourth channel, so source and destination advance
    // separately: pixel (col, row) is read at row * stride + channels * col and written at (row *
    // width + col) * 3.
    for (int row = 0; row < height; row++) {
        const guchar *s = pixels + row * stride;
        unsigned char *d = out + size_t(row) * size_t(width) * 3;
        for (int col = 0; col < width; col++) {
            d[3 * col] = s[channels * col];
            d[3 * col + 1] = s[channels * col + 1];
            d[3 * col + 2] = s[channels * col + 2];
        }
    }
    g_object_unref(pix);
    return out;
}

bool vorn_arrow_step(const GdkEventKey *event, int step, int *dx, int *dy) {
    // Other modifier bits such as Caps Lock are masked out before the comparison. Shift with
    // Control is not equal to Shift alone, so that combination moves by 1.
    const guint mods = event->state & (GDK_SHIFT_MASK | GDK_CONTROL_MASK);
    const int s = mods == GDK_SHIFT_MASK ? step : 1;
    *dx = 0;
    *dy = 0;
    switch (event->keyval) {
    case GDK_Left:
    case GDK_KP_Left:
        *dx = -s;
        return true;
    case GDK_Right:
    case GDK_KP_Right:
        *dx = s;
        return true;
    case GDK_Up:
    case GDK_KP_Up:
        *dy = -s;
        return true;
    case GDK_Down:
    case GDK_KP_Down:
        *dy = s;
        return true;
    default:
        return false;
    }
}

// GtkCList keeps the row being dragged under this key; dropping the entry at
// both ends of a drag avoids it going stale between drags.
static void clist_drop_source(GtkWidget *widget, GdkDragContext *, gpointer) {
    g_object_set_data(G_OBJECT(widget), "gtk-clist-drag-source", nullptr);
}

void vorn_clist_reorderable(GtkWidget *clist) {
    gtk_clist_set_reorderable(GTK_CLIST(clist), TRUE);
    g_signal_connect(clist, "drag_begin", G_CALLBACK(clist_drop_source), nullptr);
    g_signal_connect(clist, "drag_end", G_CALLBACK(clist_drop_source), nullptr);
}

// ---------------------------------------------------------------------------
// Framed pixmap

static const char FPIXMAP_KEY[] = "Pigmo.fpixmap";

FramedPixmap *framed_pixmap_record(GtkWidget *widget) {
    if (widget == nullptr) {
        return nullptr;
    }
    return static_cast<FramedPixmap *>(g_object_get_data(G_OBJECT(widget), FPIXMAP_KEY));
}

// Frees the record and the references it holds. The key is cleared first, so a repeated "destroy",
// or a late call on the widget, finds no record instead of freed memory.
static void fpixmap_destroy(GtkWidget *widget, gpointer) {
    FramedPixmap *fp = framed_pixmap_record(widget);
    if (fp == nullptr) {
        return;
    }
    g_object_set_data(G_OBJECT(widget), FPIXMAP_KEY, nullptr);
    if (fp->backing != nullptr) {
        g_object_unref(fp->backing);
    }
    if (fp->cursor != nullptr) {
        g_object_unref(fp->cursor);
    }
    if (fp->cursor_mask != nullptr) {
        g_object_unref(fp->cursor_mask);
    }
    g_free(fp);
}

static void fpixmap_size_request(GtkWidget *widget, GtkRequisition *req, gpointer) {
    FramedPixmap *fp = framed_pixmap_record(widget);
    if (fp == nullptr) {
        return;
    }
    gint line = 0;
    gint pad = 0;
    gtk_widget_style_get(widget, "focus-line-width", &line, "focus-padding", &pad, nullptr);
    const int f = line + pad;
    fp->frame_w = 2 * f + 2 * widget->style->xthickness + 2;
    fp->frame_h = 2 * f + 2 * widget->style->ythickness + 2;
    req->width = fp->image_w + fp->frame_w;
    req->height = fp->image_h + fp->frame_h;
}

// Places the image along one axis. With frame 10 and image 100, an allocation of 200 centres it at
// origin 50 with all 100 pixels visible; an allocation of 80 puts it at origin 5 with 70 visible,
// losing the far end. An allocation smaller than the frame gives 0 visible, never a negative size.
static void place_axis(int alloc, int frame, int image, int *origin, int *visible) {
    if (image < alloc - frame) {
        *origin = (alloc - image) / 2;
        *visible = image;
    } else {
        *origin = frame / 2;
        *visible = alloc - frame < 0 ? 0 : alloc - frame;
    }
}

static void fpixmap_size_allocate(GtkWidget *widget, GtkAllocation *alloc, gpointer) {
    FramedPixmap *fp = framed_pixmap_record(widget);
    if (fp == nullptr) {
        return;
    }
    // The hot spot is not stored, so the cursor image cannot be recomputed from the cursor
    // position; it is shifted by the change of origin instead, which keeps it at origin + cursor -
    // hot spot.
    const int ox = fp->origin_x;
    const int oy = fp->origin_y;
    place_axis(alloc->width, fp->frame_w, fp->image_w, &fp->origin_x, &fp->visible_w);
    place_axis(alloc->height, fp->frame_h, fp->image_h, &fp->origin_y, &fp->visible_h);
    fp->cimage_x += fp->origin_x - ox;
    fp->cimage_y += fp->origin_y - oy;
}

static GdkRectangle visible_rect(const FramedPixmap *fp) {
    return GdkRectangle{fp->origin_x, fp->origin_y, fp->visible_w, fp->visible_h};
}

static GdkRectangle cursor_rect(const FramedPixmap *fp) {
    return GdkRectangle{fp->cimage_x, fp->cimage_y, fp->cimage_w, fp->cimage_h};
}

static bool cursor_shown(GtkWidget *widget, const FramedPixmap *fp) {
    return fp->cursor != nullptr && (!fp->cursor_needs_focus || GTK_WIDGET_HAS_FOCUS(widget));
}

static gboolean fpixmap_expose(GtkWidget *widget, GdkEventExpose *event, gpointer) {
    FramedPixmap *fp = framed_pixmap_record(widget);
    if (fp == nullptr || !GTK_WIDGET_VISIBLE(widget) || !GTK_WIDGET_MAPPED(widget)) {
        return FALSE;
    }
    GdkGC *gc = widget->style->black_gc;
    if (fp->backing != nullptr) {
        // An unfilled GDK rectangle covers one pixel more than its width and height, so this
        // outline runs just outside the image: origin 5 with 70 visible draws columns 4 and 75
        // around image columns 5 to 74.
        gdk_draw_rectangle(widget->window, gc, FALSE, fp->origin_x - 1, fp->origin_y - 1,
                           fp->visible_w + 1, fp->visible_h + 1);
        GdkRectangle vis = visible_rect(fp);
        GdkRectangle part;
        if (gdk_rectangle_intersect(&event->area, &vis, &part)) {
            // Subtracting the origin turns widget coordinates into backing pixmap coordinates, and
            // only the damaged part of the visible image is copied.
            gdk_draw_drawable(widget->window, gc, fp->backing, part.x - fp->origin_x,
                              part.y - fp->origin_y, part.x, part.y, part.width, part.height);
            GdkRectangle cur = cursor_rect(fp);
            GdkRectangle cpart;
            if (cursor_shown(widget, fp) && gdk_rectangle_intersect(&cur, &part, &cpart)) {
                if (fp->cursor_mask != nullptr) {
                    // A clip mask is positioned relative to the drawable, so its origin must be
                    // moved to the cursor image's corner for mask and image to line up.
                    gdk_gc_set_clip_mask(gc, fp->cursor_mask);
                    gdk_gc_set_clip_origin(gc, fp->cimage_x, fp->cimage_y);
                }
                gdk_draw_drawable(widget->window, gc, fp->cursor, cpart.x - fp->cimage_x,
                                  cpart.y - fp->cimage_y, cpart.x, cpart.y, cpart.width,
                                  cpart.height);
                // The GC belongs to the widget's style and is shared with other drawing; a clip
                // left behind would cut off whatever is drawn with it next.
                gdk_gc_set_clip_mask(gc, nullptr);
                gdk_gc_set_clip_origin(gc, 0, 0);
            }
        }
    }
    if (GTK_WIDGET_HAS_FOCUS(widget)) {
        gtk_paint_focus(widget->style, widget->window, GtkStateType(GTK_WIDGET_STATE(widget)),
                        &event->area, widget, nullptr, 0, 0, widget->allocation.width - 1,
                        widget->allocation.height - 1);
    }
    return FALSE;
}

GtkWidget *framed_pixmap_new(int width, int height) {
    GtkWidget *area = gtk_drawing_area_new();
    GTK_WIDGET_SET_FLAGS(area, GTK_CAN_FOCUS);
    // The event mask has to be set before the widget is realized, which is why it happens at
    // creation.
    gtk_widget_set_events(area, GDK_ALL_EVENTS_MASK);
    FramedPixmap *fp = g_new0(FramedPixmap, 1);
    fp->image_w = width;
    fp->image_h = height;
    // Attached without a destroy notifier: the "destroy" handler connected below is what frees the
    // record.
    g_object_set_data(G_OBJECT(area), FPIXMAP_KEY, fp);
    g_signal_connect(area, "destroy", G_CALLBACK(fpixmap_destroy), nullptr);
    g_signal_connect(area, "expose_event", G_CALLBACK(fpixmap_expose), nullptr);
    g_signal_connect(area, "size_request", G_CALLBACK(fpixmap_size_request), nullptr);
    g_signal_connect(area, "size_allocate", G_CALLBACK(fpixmap_size_allocate), nullptr);
    gtk_widget_show(area);
    return area;
}

GdkPixmap *framed_pixmap_backing(GtkWidget *widget) {
    FramedPixmap *fp = framed_pixmap_record(widget);
    if (fp == nullptr || !GTK_WIDGET_REALIZED(widget)) {
        return nullptr;
    }
    // Depth -1 copies the depth of the widget's window, hence the need for realization. Nothing is
    // drawn into the new pixmap here, so the caller has to fill it before its content means
    // anything. The record keeps the reference; callers must not release it.
    if (fp->backing == nullptr) {
        fp->backing = gdk_pixmap_new(widget->window, fp->image_w, fp->image_h, -1);
    }
    return fp->backing;
}

void framed_pixmap_put_rgb(GtkWidget *widget, int x, int y, int width, int height,
                           const unsigned char *rgb, int rowstride) {
    FramedPixmap *fp = framed_pixmap_record(widget);
    if (fp == nullptr || fp->backing == nullptr) {
        return;
    }
    gdk_draw_rgb_image(fp->backing, widget->style->black_gc, x, y, width, height,
                       GDK_RGB_DITHER_NONE, const_cast<guchar *>(rgb), rowstride);
    // The queued area is in widget coordinates and may reach past the visible image; the expose
    // handler clips it.
    gtk_widget_queue_draw_area(widget, x + fp->origin_x, y + fp->origin_y, width, height);
}

void framed_pixmap_fill(GtkWidget *widget, int x, int y, int width, int height, int colour) {
    FramedPixmap *fp = framed_pixmap_record(widget);
    if (fp == nullptr || fp->backing == nullptr) {
        return;
    }
    GdkGC *gc = widget->style->black_gc;
    // Multiplying by 257 spreads 8 bits over 16 so that 0xFF becomes 0xFFFF. Colour 0xFF8000 gives
    // red 65535, green 0x80 * 257 = 32896 and blue 0.
    GdkColor c = {0, guint16(((colour >> 16) & 0xFF) * 257), guint16(((colour >> 8) & 0xFF) * 257),
                  guint16((colour & 0xFF) * 257)};
    gdk_gc_set_rgb_fg_color(gc, &c);
    gdk_draw_rectangle(fp->backing, gc, TRUE, x, y, width, height);
    // The style's GC is shared and the expose handler draws the frame with it, so its foreground
    // must go back to black.
    gdk_gc_set_foreground(gc, &widget->style->black);
    gtk_widget_queue_draw_area(widget, x + fp->origin_x, y + fp->origin_y, width, height);
}

int framed_pixmap_cursor_image(GtkWidget *widget, const char *image_bits, const char *mask_bits,
                               int width, int height, int hot_x, int hot_y, bool needs_focus) {
    FramedPixmap *fp = framed_pixmap_record(widget);
    if (fp == nullptr || !GTK_WIDGET_REALIZED(widget)) {
        return 0;
    }
    // The old images are released before new ones are made, so passing null image bits leaves no
    // cursor and cursor_shown then reports false.
    if (fp->cursor != nullptr) {
        g_object_unref(fp->cursor);
        fp->cursor = nullptr;
    }
    if (fp->cursor_mask != nullptr) {
        g_object_unref(fp->cursor_mask);
        fp->cursor_mask = nullptr;
    }
    fp->cursor_needs_focus = needs_focus;
    if (image_bits != nullptr) {
        fp->cursor = gdk_pixmap_create_from_data(widget->window, image_bits, width, height, -1,
                                                 &widget->style->white, &widget->style->black);
    }
    if (mask_bits != nullptr) {
        fp->cursor_mask = gdk_bitmap_create_from_data(widget->window, mask_bits, width, height);
    }
    fp->cimage_w = width;
    fp->cimage_h = height;
    // Example: origin 50, cursor at 20 and hot spot 8 put the image's left edge at 62. This is the
    // only place that uses the hot spot; later moves and allocations shift the result by
    // differences.
    fp->cimage_x = fp->origin_x + fp->cursor_x - hot_x;
    fp->cimage_y = fp->origin_y + fp->cursor_y - hot_y;
    if (fp->backing != nullptr) {
        // The old and new images may differ in size, so the whole widget is redrawn rather than
        // one rectangle.
        gtk_widget_queue_draw(widget);
    }
    return 1;
}

static void queue_clipped(GtkWidget *widget, const GdkRectangle &rect, const GdkRectangle &vis) {
    GdkRectangle part;
    if (gdk_rectangle_intersect(&rect, &vis, &part)) {
        gtk_widget_queue_draw_area(widget, part.x, part.y, part.width, part.height);
    }
}

void framed_pixmap_cursor_to(GtkWidget *widget, int x, int y) {
    FramedPixmap *fp = framed_pixmap_record(widget);
    if (fp == nullptr || (x == fp->cursor_x && y == fp->cursor_y)) {
        return;
    }
    // Taken before the move, since the place the cursor leaves must be repainted as well as the
    // one it reaches.
    const GdkRectangle old_rect = cursor_rect(fp);
    fp->cimage_x += x - fp->cursor_x;
    fp->cimage_y += y - fp->cursor_y;
    // The position is recorded even when no cursor is shown, so an image set later appears at the
    // right spot.
    fp->cursor_x = x;
    fp->cursor_y = y;
    if (fp->backing != nullptr && cursor_shown(widget, fp) && GTK_WIDGET_VISIBLE(widget)) {
        const GdkRectangle vis = visible_rect(fp);
        queue_clipped(widget, old_rect, vis);
        queue_clipped(widget, cursor_rect(fp), vis);
    }
}

bool framed_pixmap_locate(GtkWidget *widget, int wx, int wy, int *ix, int *iy) {
    FramedPixmap *fp = framed_pixmap_record(widget);
    if (fp == nullptr || fp->backing == nullptr) {
        return false;
    }
    *ix = wx - fp->origin_x;
    *iy = wy - fp->origin_y;
    // The coordinates are written even when the result is false, so a caller can follow a pointer
    // beyond the edge: with origin 5, widget x 3 gives image x -2. The test uses the visible size,
    // so the cut-off part of a larger image does not count.
    return *ix >= 0 && *iy >= 0 && *ix < fp->visible_w && *iy < fp->visible_h;
}

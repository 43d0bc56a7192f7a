// Helpers shared by the widget tests: GTK start-up on the test display, main-loop
// pumping and real events delivered through GTK's event dispatch.
#pragma once

// GoogleTest first: Xlib's macros (None, Bool) would clash with its names.
#include <gtest/gtest.h>

#include <gdk/gdkkeysyms.h>
#include <gdk/gdkx.h>
#include <gtk/gtk.h>

#include <cstring>
#include <string>

// Every GUI test needs the display; without one the test fails rather than passes.
inline void gui_init() {
    static bool ok = gtk_init_check(nullptr, nullptr);
    ASSERT_TRUE(ok) << "no X display (run under xvfb-run -a)";
}

inline void gui_pump() {
    gdk_flush();
    while (gtk_events_pending()) {
        gtk_main_iteration();
    }
}

// Pumps until cond() holds or about two seconds have passed.
template <typename Cond> bool gui_wait(Cond cond) {
    for (int i = 0; i < 200; i++) {
        gui_pump();
        if (cond()) {
            return true;
        }
        g_usleep(10000);
    }
    return cond();
}

// A key press sent through gtk_main_do_event to window (normally a toplevel's),
// with the hardware keycode filled in so that accelerators match it.
inline void gui_send_key(GdkWindow *window, guint keyval, guint state = 0) {
    GdkEvent *ev = gdk_event_new(GDK_KEY_PRESS);
    ev->key.window = GDK_WINDOW(g_object_ref(window));
    ev->key.send_event = TRUE;
    ev->key.time = GDK_CURRENT_TIME;
    ev->key.keyval = keyval;
    ev->key.state = state;
    GdkKeymapKey *keys = nullptr;
    gint n = 0;
    if (gdk_keymap_get_entries_for_keyval(nullptr, keyval, &keys, &n) && n > 0) {
        ev->key.hardware_keycode = guint16(keys[0].keycode);
        ev->key.group = guint8(keys[0].group);
    }
    g_free(keys);
    gtk_main_do_event(ev);
    gdk_event_free(ev);
}

// Fills what button and motion events share.
template <typename PointerEvent>
void gui_fill_pointer(PointerEvent &e, GdkWindow *window, int x, int y, guint state) {
    e.window = GDK_WINDOW(g_object_ref(window));
    e.send_event = TRUE;
    e.time = GDK_CURRENT_TIME;
    e.x = x;
    e.y = y;
    e.state = state;
    e.device = gdk_device_get_core_pointer();
}

inline void gui_send_button(GdkWindow *window, GdkEventType type, int x, int y, guint button,
                            guint state = 0) {
    GdkEvent *ev = gdk_event_new(type);
    gui_fill_pointer(ev->button, window, x, y, state);
    ev->button.button = button;
    gtk_main_do_event(ev);
    gdk_event_free(ev);
}

inline void gui_send_motion(GdkWindow *window, int x, int y, guint state) {
    GdkEvent *ev = gdk_event_new(GDK_MOTION_NOTIFY);
    gui_fill_pointer(ev->motion, window, x, y, state);
    gtk_main_do_event(ev);
    gdk_event_free(ev);
}

// Tells a toplevel it has the keyboard focus, as the X server does when a window
// manager activates it (there is none on the test display).
inline void gui_focus_window(GtkWidget *window) {
    GdkEvent *ev = gdk_event_new(GDK_FOCUS_CHANGE);
    ev->focus_change.window = GDK_WINDOW(g_object_ref(window->window));
    ev->focus_change.send_event = TRUE;
    ev->focus_change.in = TRUE;
    gtk_main_do_event(ev);
    gdk_event_free(ev);
}

// Asks the window to close the way a window manager does: a WM_DELETE_WINDOW
// client message through the X server.
inline void gui_wm_close(GtkWidget *window) {
    GdkEvent *ev = gdk_event_new(GDK_CLIENT_EVENT);
    ev->client.window = GDK_WINDOW(g_object_ref(window->window));
    ev->client.message_type = gdk_atom_intern("WM_PROTOCOLS", FALSE);
    ev->client.data_format = 32;
    ev->client.data.l[0] = long(gdk_x11_atom_to_xatom(gdk_atom_intern("WM_DELETE_WINDOW", FALSE)));
    ev->client.data.l[1] = GDK_CURRENT_TIME;
    gdk_event_send_client_message(ev, static_cast<GdkNativeWindow>(GDK_WINDOW_XID(window->window)));
    gdk_event_free(ev);
    gdk_flush();
}

// The first toplevel of this process with the given title, or null.
inline GtkWidget *gui_find_window(const char *title) {
    GList *list = gtk_window_list_toplevels();
    GtkWidget *found = nullptr;
    for (GList *l = list; l != nullptr; l = l->next) {
        const char *t = gtk_window_get_title(GTK_WINDOW(l->data));
        if (t != nullptr && strcmp(t, title) == 0 && GTK_WIDGET_VISIBLE(GTK_WIDGET(l->data))) {
            found = GTK_WIDGET(l->data);
            break;
        }
    }
    g_list_free(list);
    return found;
}

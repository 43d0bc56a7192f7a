/*
 * Builds a drop-down button from plain GTK 2 widgets and hangs its state on the button as object
 * data. The public functions other than bmenu_new look that state up through state_of and report
 * failure when it is absent. Popup picks, the arrow keys and the first item added all end in
 * bmenu_select, which sets the label and the index and then runs the callback. A click builds a
 * fresh popup from the item list; that popup lives until the next click or until the button is
 * destroyed, which also frees the items and the state.
 */
#include "widgets/bmenu.h"

#include <gdk/gdkkeysyms.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

const char BMENU_KEY[] = "Vorn.bmenu_data";
// The popup of the latest click; replacing it destroys the previous one.
const char BMENU_POPUP_KEY[] = "Vorn.bmenu_popup";
const char BMENU_INDEX_KEY[] = "Vorn.bmenu_index";

// Nodes and names come from malloc and strdup, so they are released with free; the state comes
// from g_try_malloc0 and goes with g_free.
struct BmenuItem {
    BmenuItem *next;
    char *name;
};

struct BmenuState {
    GtkWidget *button;
    GtkWidget *label;
    BmenuCallback callback;
    gpointer user_data;
    // Either -1 for no selection or an index below count.
    int selected;
    // Must equal the length of the list: item_at checks an index against this number alone before
    // it follows the next pointers.
    int count;
    BmenuItem *head;
    // Last node, which spares bmenu_add a walk; null exactly when the list is empty.
    BmenuItem *tail;
    gulong click_handler;
    gulong key_handler;
    int from_popup; // 1 while the callback runs for an item picked in the popup
};

BmenuState *state_of(GtkWidget *widget) {
    if (widget == nullptr) {
        return nullptr;
    }
    return static_cast<BmenuState *>(g_object_get_data(G_OBJECT(widget), BMENU_KEY));
}

BmenuItem *item_at(const BmenuState *st, int index) {
    if (index < 0 || index >= st->count) {
        return nullptr;
    }
    BmenuItem *it = st->head;
    for (int i = 0; i < index; i++) {
        it = it->next;
    }
    return it;
}

// Names are shown through Pango, which wants UTF-8; other bytes become marks.
void set_label_text(GtkWidget *label, const char *text) {
    if (g_utf8_validate(text, -1, nullptr)) {
        gtk_label_set_text(GTK_LABEL(label), text);
        return;
    }
    gchar *valid = g_utf8_make_valid(text, -1);
    gtk_label_set_text(GTK_LABEL(label), valid);
    g_free(valid);
}

// Leaves an empty list that bmenu_add can fill again. The label and the selected index are up to
// the caller.
void free_items(BmenuState *st) {
    BmenuItem *it = st->head;
    while (it != nullptr) {
        BmenuItem *next = it->next;
        free(it->name);
        free(it);
        it = next;
    }
    st->head = nullptr;
    st->tail = nullptr;
    st->count = 0;
}

void destroy_bmenu(GtkWidget *widget, gpointer) {
    BmenuState *st = state_of(widget);
    if (st == nullptr) {
        fputs("Vorn error: destroy_bmenu unable to find bmenu\n", stderr);
        return;
    }
    free_items(st);
    g_signal_handler_disconnect(widget, st->click_handler);
    g_signal_handler_disconnect(widget, st->key_handler);
    // From here on state_of returns null for this button. Clearing the popup key next runs
    // drop_popup on the last menu, if there is one.
    g_object_set_data(G_OBJECT(widget), BMENU_KEY, nullptr);
    g_object_set_data(G_OBJECT(widget), BMENU_POPUP_KEY, nullptr);
    g_free(st);
}

void item_activated(GtkWidget *item, gpointer data) {
    const int index = GPOINTER_TO_INT(g_object_get_data(G_OBJECT(item), BMENU_INDEX_KEY));
    BmenuState *st = state_of(GTK_WIDGET(data));
    if (st == nullptr) {
        return;
    }
    // bmenu_select runs the callback before it returns, so the flag covers exactly that call.
    st->from_popup = 1;
    bmenu_select(GTK_WIDGET(data), index);
    st->from_popup = 0;
}

// Runs on the button's next size allocation after a popup was positioned and makes a menu narrower
// than the button at least as wide. A menu of 80 under a button of 120 with a thickness of 2 is
// set to 122; the height of -1 stays natural.
void widen_menu_once(GtkWidget *button, GtkAllocation *alloc, gpointer data) {
    GtkWidget *menu = GTK_WIDGET(data);
    GtkRequisition req;
    gtk_widget_size_request(menu, &req);
    if (req.width < alloc->width) {
        gtk_widget_set_size_request(menu, alloc->width + button->style->xthickness, -1);
    }
    // Matches on both function and menu, so it also removes duplicates left by repeated
    // positioning of the same menu.
    g_signal_handlers_disconnect_by_func(button, reinterpret_cast<gpointer>(widen_menu_once), data);
}

void position_menu(GtkMenu *menu, gint *x, gint *y, gboolean *push_in, gpointer data) {
    GtkWidget *button = GTK_WIDGET(data);
    GtkRequisition req;
    gtk_widget_size_request(GTK_WIDGET(menu), &req);
    gint ox = 0;
    gint oy = 0;
    // A GTK 2 button draws in its parent's window, so its allocation has to be added to that
    // window's origin to get screen coordinates.
    gdk_window_get_origin(button->window, &ox, &oy);
    *x = ox + button->allocation.x - button->style->xthickness;
    *y = oy + button->allocation.y - button->style->ythickness + button->requisition.height;
    const int sw = gdk_screen_width();
    const int sh = gdk_screen_height();
    // On a screen 1000 wide, a menu of width 100 wanted at 950 moves to 899.
    if (*x + req.width > sw) {
        *x = sw - req.width - 1;
    }
    if (*y + req.height > sh) {
        *y = sh - req.height - 1;
    }
    // The checks against 0 come last, so a menu larger than the screen keeps its top left corner
    // visible.
    if (*x < 0) {
        *x = 0;
    }
    if (*y < 0) {
        *y = 0;
    }
    *push_in = FALSE;
    // Tied to the menu as an object, so the handler disappears with the menu if no allocation
    // comes first.
    g_signal_connect_object(button, "size_allocate", G_CALLBACK(widen_menu_once), menu,
                            GConnectFlags(0));
}

// Gives back the reference bmenu_clicked took with g_object_ref_sink; destroying comes first,
// while that reference still keeps the menu valid.
void drop_popup(gpointer data) {
    GtkWidget *menu = GTK_WIDGET(data);
    gtk_widget_destroy(menu);
    g_object_unref(menu);
}

void bmenu_clicked(GtkWidget *button, gpointer) {
    BmenuState *st = state_of(button);
    if (st == nullptr || st->count == 0) {
        return;
    }
    GtkWidget *menu = gtk_menu_new();
    g_object_ref_sink(menu);
    int index = 0;
    for (BmenuItem *it = st->head; it != nullptr; it = it->next, index++) {
        GtkWidget *item = gtk_menu_item_new_with_label("");
        set_label_text(gtk_bin_get_child(GTK_BIN(item)), it->name);
        // The position in the list is what item_activated later hands to bmenu_select.
        g_object_set_data(G_OBJECT(item), BMENU_INDEX_KEY, GINT_TO_POINTER(index));
        g_signal_connect(item, "activate", G_CALLBACK(item_activated), button);
        gtk_menu_shell_append(GTK_MENU_SHELL(menu), item);
        gtk_widget_show(item);
        // Highlights the selected item, or the last one when nothing is selected.
        if (index == st->selected || (st->selected < 0 && it->next == nullptr)) {
            gtk_menu_shell_select_item(GTK_MENU_SHELL(menu), item);
        }
    }
    g_object_set_data_full(G_OBJECT(button), BMENU_POPUP_KEY, menu, drop_popup);
    gtk_menu_popup(GTK_MENU(menu), nullptr, nullptr, position_menu, button, 0,
                   gtk_get_current_event_time());
}

// Steps the selection without wrapping: beyond either end bmenu_select refuses the index and
// nothing changes. The key still counts as handled, so it does not move the focus away.
gboolean bmenu_key(GtkWidget *button, GdkEventKey *event, gpointer) {
    BmenuState *st = state_of(button);
    if (st == nullptr) {
        return FALSE;
    }
    switch (event->keyval) {
    case GDK_Up:
    case GDK_KP_Up:
        bmenu_select(button, st->selected - 1);
        return TRUE;
    case GDK_Down:
    case GDK_KP_Down:
        bmenu_select(button, st->selected + 1);
        return TRUE;
    default:
        return FALSE;
    }
}

} // namespace

GtkWidget *bmenu_new() {
    BmenuState *st = static_cast<BmenuState *>(g_try_malloc0(sizeof(BmenuState)));
    if (st == nullptr) {
        return nullptr;
    }
    // The zeroed memory would otherwise mean that item 0 is selected.
    st->selected = -1;
    GtkWidget *button = gtk_button_new();
    GtkWidget *hbox = gtk_hbox_new(FALSE, 5);
    gtk_container_add(GTK_CONTAINER(button), hbox);
    st->button = button;
    st->label = gtk_label_new("");
    gtk_box_pack_start(GTK_BOX(hbox), st->label, FALSE, FALSE, 4);
    GtkWidget *arrow = gtk_arrow_new(GTK_ARROW_DOWN, GTK_SHADOW_IN);
    gtk_box_pack_end(GTK_BOX(hbox), arrow, FALSE, FALSE, 0);
    gtk_box_pack_end(GTK_BOX(hbox), gtk_vseparator_new(), FALSE, FALSE, 0);
    gtk_widget_show_all(button);
    g_object_set_data(G_OBJECT(button), BMENU_KEY, st);
    g_signal_connect(button, "destroy", G_CALLBACK(destroy_bmenu), nullptr);
    st->click_handler = g_signal_connect(button, "clicked", G_CALLBACK(bmenu_clicked), nullptr);
    st->key_handler = g_signal_connect(button, "key_press_event", G_CALLBACK(bmenu_key), nullptr);
    return button;
}

int bmenu_set_callback(GtkWidget *widget, BmenuCallback callback, gpointer user_data) {
    BmenuState *st = state_of(widget);
    if (st == nullptr) {
        return 1;
    }
    st->callback = callback;
    st->user_data = user_data;
    return 0;
}

int bmenu_add(GtkWidget *widget, const char *name) {
    BmenuState *st = state_of(widget);
    if (st == nullptr) {
        return -1;
    }
    // Clearing does not run the callback, although the selection changes.
    if (name == nullptr) {
        free_items(st);
        st->selected = -1;
        gtk_label_set_text(GTK_LABEL(st->label), "");
        return 0;
    }
    BmenuItem *it = static_cast<BmenuItem *>(malloc(sizeof(BmenuItem)));
    if (it == nullptr) {
        return -1;
    }
    it->name = strdup(name);
    if (it->name == nullptr) {
        free(it);
        return -1;
    }
    it->next = nullptr;
    if (st->tail == nullptr) {
        st->head = it;
    } else {
        st->tail->next = it;
    }
    st->tail = it;
    // count has to grow before bmenu_select is called, because item_at would refuse index 0 in a
    // list that still counts as empty.
    const int index = st->count++;
    // The callback, if already set, therefore runs inside this call, before the caller has the
    // index.
    if (index == 0) {
        bmenu_select(widget, 0);
    }
    return index;
}

const char *bmenu_item_name(GtkWidget *widget, int index) {
    BmenuState *st = state_of(widget);
    if (st == nullptr) {
        return nullptr;
    }
    BmenuItem *it = item_at(st, index);
    return it != nullptr ? it->name : nullptr;
}

int bmenu_get_selected(GtkWidget *widget) {
    BmenuState *st = state_of(widget);
    return st != nullptr ? st->selected : -1;
}

int bmenu_find(GtkWidget *widget, const char *name) {
    BmenuState *st = state_of(widget);
    if (st == nullptr || name == nullptr) {
        return -1;
    }
    int index = 0;
    for (BmenuItem *it = st->head; it != nullptr; it = it->next, index++) {
        if (strcmp(it->name, name) == 0) {
            return index;
        }
    }
    return -1;
}

int bmenu_select(GtkWidget *widget, int index) {
    BmenuState *st = state_of(widget);
    if (st == nullptr) {
        return 1;
    }
    BmenuItem *it = item_at(st, index);
    if (it == nullptr) {
        return 1;
    }
    set_label_text(st->label, it->name);
    // Stored before the callback runs, so bmenu_get_selected gives the new index inside it.
    // Selecting the current item again runs the callback again.
    st->selected = index;
    if (st->callback != nullptr) {
        st->callback(widget, st->user_data, index, it->name);
    }
    return 0;
}

int bmenu_choice_from_popup(GtkWidget *widget) {
    const BmenuState *st = state_of(widget);
    return st != nullptr ? st->from_popup : 0;
}

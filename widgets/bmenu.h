// The button menu: a button showing the selected item's name that pops up a
// menu of all items; Up and Down step through them while it has the focus.
#pragma once

#include <gtk/gtk.h>

// Called after every selection with the button, the user data, index and name.
typedef void (*BmenuCallback)(GtkWidget *widget, gpointer user_data, int index, const char *name);

// New shown button menu with no items, or null when memory runs out.
GtkWidget *bmenu_new();
// Sets the selection callback (may be null); 0, or 1 when widget is no button menu.
int bmenu_set_callback(GtkWidget *widget, BmenuCallback callback, gpointer user_data);
// Appends a copy of name and returns its index (the first item is selected at once);
// -1 on failure. A null name removes all items (selection -1, empty label) and returns 0.
int bmenu_add(GtkWidget *widget, const char *name);
// The item's name (owned by the menu), or null when index is out of range.
const char *bmenu_item_name(GtkWidget *widget, int index);
// The selected index, or -1.
int bmenu_get_selected(GtkWidget *widget);
// Index of the first item whose name equals name byte for byte, or -1.
int bmenu_find(GtkWidget *widget, const char *name);
// Selects an item: label, index, then the callback. 1 (nothing changed) when out of range.
int bmenu_select(GtkWidget *widget, int index);
// 1 while the callback runs for an item the user picked in the popup (not for
// bmenu_select calls or the Up and Down keys); 0 otherwise.
int bmenu_choice_from_popup(GtkWidget *widget);

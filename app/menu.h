// The main window's menu bar: the 100-entry item factory table, the 35 items kept
// after it is built, their sensitivity rules, the recent-file items and About.
#pragma once

#include <gtk/gtk.h>

// Handler convention of the menu table: (menu item, callback data, action).
typedef void (*MenuHandler)(GtkWidget *item, gpointer data, guint action);

// Number of entries in the menu table.
int menu_entry_count();
// The menu table (menu_entry_count() entries).
const GtkItemFactoryEntry *menu_entries();

// Creates the "<main>" item factory with accel_group, all entries, and fills
// app.factory and app.menu_items. Returns the menu bar widget.
GtkWidget *menu_build(GtkAccelGroup *accel_group);
// Applies the sensitivity and check rules to the looked-up items.
void update_menu_sensitivity();
// Shows "/File/1" ... "/File/20" for the non-empty "main_file%i" preferences.
void rebuild_recent_menu();
// Opens the About window over the main window.
void menu_about(GtkWidget *item, gpointer data, guint action);

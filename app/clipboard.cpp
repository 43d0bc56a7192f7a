// Clipboard commands. Copying, pasting and clearing blocks are not built yet; the
// menu entries exist so that their accelerators are reserved.
#include "app/commands.h"

void menu_cut(GtkWidget *, gpointer, guint) {}
void menu_copy(GtkWidget *, gpointer, guint) {}
void menu_copy_values(GtkWidget *, gpointer, guint) {}
void menu_paste(GtkWidget *, gpointer, guint) {}
void menu_paste_content(GtkWidget *, gpointer, guint) {}
void menu_paste_prefs(GtkWidget *, gpointer, guint) {}
void menu_clear(GtkWidget *, gpointer, guint) {}
void menu_clear_content(GtkWidget *, gpointer, guint) {}
void menu_clear_prefs(GtkWidget *, gpointer, guint) {}
void menu_row_insert_paste(GtkWidget *, gpointer, guint) {}
void menu_column_insert_paste(GtkWidget *, gpointer, guint) {}

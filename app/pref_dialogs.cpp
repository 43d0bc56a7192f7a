// Preference and colour dialogs. Not built yet; the menu entries exist.
#include "app/commands.h"

void menu_full_screen(GtkWidget *, gpointer, guint) {}
void menu_cell_prefs(GtkWidget *, gpointer, guint) {}
void menu_book_prefs(GtkWidget *, gpointer, guint) {}
void menu_program_prefs(GtkWidget *, gpointer, guint) {}
void menu_bold(GtkWidget *, gpointer, guint) {}
void menu_colour(GtkWidget *, gpointer, guint) {}

// Sortable CList columns shared by the file picker and the preferences window: a
// title with a sort arrow, the click rule and the sort itself.
#pragma once

#include <gtk/gtk.h>

// Gives column a title box (label at its start, a hidden down arrow with shadow in at
// its end) whose button takes no focus; returns the arrow.
GtkWidget *clist_sort_title(GtkCList *clist, int column, const char *title);
// A click on column's title: the sort column flips its direction, another column
// becomes the sort column, ascending. Only that column's arrow is shown, pointing down
// for ascending and up for descending.
void clist_sort_click(GtkWidget *const *arrows, int *sort_column, int *descending, int column);
// Sorts the list by column in the given direction.
void clist_sort_apply(GtkCList *clist, int column, int descending);

// The find pane. Searching is not built yet; the check item exists in the menu.
#include "app/commands.h"

void menu_find(GtkWidget *, gpointer, guint) {}

// Shows a colour picker and an alert for a few seconds, for screenshots of the
// widget kit under a virtual display. Not part of the test suite; build it against
// the widget and kit libraries (see the command in the commit that added it).
#include "kit/prefs.h"
#include "widgets/cpicker.h"
#include "widgets/vorn.h"

#include <gtk/gtk.h>

static gboolean close_alert(gpointer) {
    GList *list = gtk_window_list_toplevels();
    for (GList *l = list; l != nullptr; l = l->next) {
        if (GTK_IS_DIALOG(l->data)) {
            gtk_widget_destroy(GTK_WIDGET(l->data));
        }
    }
    g_list_free(list);
    return FALSE;
}

int main(int argc, char **argv) {
    gtk_init(&argc, &argv);
    PrefStorePtr prefs(pref_store_new(nullptr));
    vorn_register_prefs(prefs.get());
    GtkWidget *window = vorn_window_new(GTK_WINDOW_TOPLEVEL, "Colour", GTK_WIN_POS_NONE, false);
    gtk_window_move(GTK_WINDOW(window), 20, 20);
    GtkWidget *picker = cpicker_new(window, prefs.get(), "prefs.");
    gtk_container_add(GTK_CONTAINER(window), picker);
    gtk_widget_show_all(window);
    while (gtk_events_pending()) {
        gtk_main_iteration();
    }
    cpicker_set_colour(picker, 0x3080E0, 160);
    cpicker_set_old_colour(picker, 0xDB9200, 255);
    g_timeout_add(argc > 1 ? atoi(argv[1]) : 3000, close_alert, nullptr);
    const int answer =
        vorn_alert("Warning", "This book has unsaved changes.\nDo you really want to quit?",
                   "Cancel", "Quit", nullptr, window);
    gtk_widget_destroy(window);
    return answer == VORN_ALERT_CLOSED ? 0 : 1;
}

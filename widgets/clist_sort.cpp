// Sortable CList columns.
#include "widgets/clist_sort.h"

namespace {

// GTK's own Tab handling of a list whose title buttons cannot take the focus walks into
// them anyway and crashes on Shift+Tab; here a Tab simply enters or leaves the list.
gboolean on_list_focus(GtkWidget *list, GtkDirectionType direction, gpointer) {
    // Arrow-key movement stays with GTK.
    if (direction != GTK_DIR_TAB_FORWARD && direction != GTK_DIR_TAB_BACKWARD) {
        return FALSE;
    }
    // Keeps the list's own focus handler from running after this one.
    g_signal_stop_emission_by_name(list, "focus");
    // FALSE from a list that already has the focus lets its container go on to the next widget.
    if (gtk_widget_is_focus(list)) {
        return FALSE;
    }
    gtk_widget_grab_focus(list);
    return TRUE;
}

// Marks a list that already has the handler, since clist_sort_title is called once for each titled
// column.
const char *const FOCUS_KEY = "tbx.clist_sort_focus";

} // namespace

GtkWidget *clist_sort_title(GtkCList *clist, int column, const char *title) {
    if (g_object_get_data(G_OBJECT(clist), FOCUS_KEY) == nullptr) {
        g_signal_connect(clist, "focus", G_CALLBACK(on_list_focus), nullptr);
        g_object_set_data(G_OBJECT(clist), FOCUS_KEY, GINT_TO_POINTER(1));
    }
    GtkWidget *hbox = gtk_hbox_new(FALSE, 0);
    GtkWidget *label = gtk_label_new(title);
    gtk_widget_show(label);
    gtk_box_pack_start(GTK_BOX(hbox), label, FALSE, FALSE, 0);
    GtkWidget *arrow = gtk_arrow_new(GTK_ARROW_DOWN, GTK_SHADOW_IN);
    gtk_box_pack_end(GTK_BOX(hbox), arrow, FALSE, FALSE, 0);
    gtk_widget_show(hbox);
    gtk_clist_set_column_widget(clist, column, hbox);
    if (clist->column[column].button != nullptr) {
        gtk_widget_set_can_focus(clist->column[column].button, FALSE);
    }
    // Still hidden: clist_sort_click shows an arrow only when the sort column changes, so the
    // caller shows the one of the starting column.
    return arrow;
}

// arrows is indexed by column, and *sort_column must already be a valid index because its arrow
// gets hidden.
void clist_sort_click(GtkWidget *const *arrows, int *sort_column, int *descending, int column) {
    if (column == *sort_column) {
        *descending = !*descending;
    } else {
        gtk_widget_hide(arrows[*sort_column]);
        gtk_widget_show(arrows[column]);
        *sort_column = column;
        *descending = 0;
    }
    gtk_arrow_set(GTK_ARROW(arrows[column]), *descending ? GTK_ARROW_UP : GTK_ARROW_DOWN,
                  GTK_SHADOW_IN);
}

void clist_sort_apply(GtkCList *clist, int column, int descending) {
    // Column and direction are settings of the list that gtk_clist_sort reads, so they come first.
    gtk_clist_set_sort_column(clist, column);
    gtk_clist_set_sort_type(clist, descending ? GTK_SORT_DESCENDING : GTK_SORT_ASCENDING);
    gtk_clist_sort(clist);
}

/*
 * Prints, previews or exports the current sheet through a GtkPrintOperation and edits its page
 * setup. print_active_sheet first checks that a plan can be made, then runs the operation, whose
 * signals lead back here: begin-print makes the plan for the real paper and sets the page count,
 * draw-page draws from that plan, and preview opens a window with a plan of its own. The page
 * setup dialog is independent of this and writes its values into the sheet's preferences, from
 * which later plans read them. The handlers of a print run share a PrintJob, while each window
 * owns a heap object that its destroy handler deletes.
 */
#include "app/print_commands.h"

#include "app/app_state.h"
#include "app/commands.h"
#include "app/editing.h"
#include "engine/book.h"
#include "engine/sheet.h"
#include "interop/sheet_print.h"
#include "widgets/vorn.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace {

// Lives on the stack of print_active_sheet, so it is valid for the handlers only while that call
// runs. The plan is empty until on_begin_print fills it, which GTK does before the first
// draw-page.
struct PrintJob {
    Sheet *sheet;
    PrintBlock block;
    PrintPlan plan;
};

void on_begin_print(GtkPrintOperation *op, GtkPrintContext *context, gpointer data) {
    auto *job = static_cast<PrintJob *>(data);
    // The context measures the whole paper in points: the sheet's own margins apply.
    const double w = gtk_print_context_get_width(context);
    // The plan depends on the paper picked in the print dialog, which can differ from the sheet's
    // own setup, so it is made anew here. If that fails, the operation is cancelled before any
    // page count is set.
    const double h = gtk_print_context_get_height(context);
    if (!print_plan(job->sheet, job->block, print_setup_of(job->sheet), w, h, &job->plan)) {
        gtk_print_operation_cancel(op);
        return;
    }
    gtk_print_operation_set_n_pages(op, job->plan.pages());
}

// GTK counts pages from 0, and the number is handed on unchanged; the preview's page field counts
// the same way.
void on_draw_page(GtkPrintOperation *, GtkPrintContext *context, gint page, gpointer data) {
    auto *job = static_cast<PrintJob *>(data);
    print_draw_page(gtk_print_context_get_cairo_context(context), job->sheet,
                    sheet_name(job->sheet), job->plan, page);
}

GtkPageSetup *page_setup_of(const PrintSetup &setup) {
    // Indexed by setup.paper, so the order must match the paper numbers that the Page Setup combo
    // box stores, and the value must lie below PRINT_PAPER_COUNT.
    static const char *const GTK_PAPERS[PRINT_PAPER_COUNT] = {
        GTK_PAPER_NAME_A4, GTK_PAPER_NAME_LETTER, GTK_PAPER_NAME_LEGAL, GTK_PAPER_NAME_A3};
    GtkPageSetup *page = gtk_page_setup_new();
    GtkPaperSize *paper = gtk_paper_size_new(GTK_PAPERS[setup.paper]);
    gtk_page_setup_set_paper_size(page, paper);
    // The page setup keeps its own copy of the paper size, so this one can be freed. The page
    // setup returned belongs to the caller.
    gtk_paper_size_free(paper);
    gtk_page_setup_set_orientation(page, setup.landscape ? GTK_PAGE_ORIENTATION_LANDSCAPE
                                                         : GTK_PAGE_ORIENTATION_PORTRAIT);
    return page;
}

// --- Print preview: the pages in a window of our own, so no outside viewer is needed ---

struct Preview {
    // The preview holds the sheet and a plan directly, not the PrintJob, so that it does not
    // depend on the stack of print_active_sheet.
    Sheet *sheet;
    PrintPlan plan;
    int page;
    GtkWidget *area, *label;
    GtkPrintOperationPreview *operation; // referenced until the window closes
};

gboolean on_preview_expose(GtkWidget *area, GdkEventExpose *, gpointer data) {
    auto *p = static_cast<Preview *>(data);
    cairo_t *cr = gdk_cairo_create(area->window);
    const double w = area->allocation.width, h = area->allocation.height;
    cairo_set_source_rgb(cr, 0.5, 0.5, 0.5);
    cairo_paint(cr);
    // The page scaled to fit with a small border, centred.
    const double scale = std::min((w - 20) / p->plan.page_width, (h - 20) / p->plan.page_height);
    // Each side keeps 10 pixels of border. An area of 600 by 760 and a page of 500 by 740 give
    // min(580 / 500, 740 / 740) = 1, with offsets of 50 and 10. An area of 20 pixels or less in
    // either direction gives no positive scale, and only the grey ground is painted.
    if (scale > 0) {
        cairo_translate(cr, (w - p->plan.page_width * scale) / 2,
                        (h - p->plan.page_height * scale) / 2);
        cairo_scale(cr, scale, scale);
        cairo_rectangle(cr, 0, 0, p->plan.page_width, p->plan.page_height);
        cairo_set_source_rgb(cr, 1, 1, 1);
        cairo_fill(cr);
        print_draw_page(cr, p->sheet, sheet_name(p->sheet), p->plan, p->page);
    }
    cairo_destroy(cr);
    return TRUE;
}

void show_preview_page(Preview *p, int page) {
    // The buttons simply ask for one page less or more and rely on this limit: Previous on page 0
    // asks for -1 and stays on 0. The inner max keeps the upper bound from falling to -1 when the
    // plan has no pages. The label adds 1 for the reader.
    p->page = std::clamp(page, 0, std::max(p->plan.pages() - 1, 0));
    char text[64];
    std::snprintf(text, sizeof text, "Page %d of %d", p->page + 1, p->plan.pages());
    gtk_label_set_text(GTK_LABEL(p->label), text);
    gtk_widget_queue_draw(p->area);
}

void on_preview_previous(GtkWidget *, gpointer data) {
    auto *p = static_cast<Preview *>(data);
    show_preview_page(p, p->page - 1);
}

void on_preview_next(GtkWidget *, gpointer data) {
    auto *p = static_cast<Preview *>(data);
    show_preview_page(p, p->page + 1);
}

// Runs however the window is closed. The preview has to be ended while the reference taken in
// on_preview is still held; after that the reference and the Preview go.
void on_preview_destroy(GtkWidget *, gpointer data) {
    auto *p = static_cast<Preview *>(data);
    gtk_print_operation_preview_end_preview(p->operation);
    g_object_unref(p->operation);
    delete p;
}

// Returning TRUE tells GTK that the preview is handled here; FALSE, when no plan can be made,
// leaves it to GTK's own handling.
gboolean on_preview(GtkPrintOperation *, GtkPrintOperationPreview *preview,
                    GtkPrintContext *context, GtkWindow *, gpointer data) {
    auto *job = static_cast<PrintJob *>(data);
    auto *p = new Preview{job->sheet, PrintPlan(), 0, nullptr, nullptr, preview};
    if (!print_plan(job->sheet, job->block, print_setup_of(job->sheet), 0, 0, &p->plan)) {
        delete p;
        return FALSE;
    }
    // The window draws its own pages; the operation only needs a context to end with.
    cairo_surface_t *surface = cairo_image_surface_create(CAIRO_FORMAT_RGB24, 1, 1);
    cairo_t *cr = cairo_create(surface);
    // At 72 dots per inch one unit is one point. The context takes its own reference to cr, so the
    // drawing context and its surface can be released right away.
    gtk_print_context_set_cairo_context(context, cr, 72, 72);
    cairo_destroy(cr);
    cairo_surface_destroy(surface);
    // Keeps the operation alive after print_active_sheet drops its own reference;
    // on_preview_destroy gives this one back.
    g_object_ref(preview);
    GtkWidget *window =
        vorn_window_new(GTK_WINDOW_TOPLEVEL, "Print Preview", GTK_WIN_POS_CENTER, true);
    gtk_window_set_transient_for(GTK_WINDOW(window), GTK_WINDOW(app.window));
    gtk_window_set_default_size(GTK_WINDOW(window), 600, 760);
    g_signal_connect(window, "destroy", G_CALLBACK(on_preview_destroy), p);
    GtkWidget *vbox = gtk_vbox_new(FALSE, 0);
    gtk_container_add(GTK_CONTAINER(window), vbox);
    p->area = gtk_drawing_area_new();
    g_signal_connect(p->area, "expose-event", G_CALLBACK(on_preview_expose), p);
    vorn_pack_fill0(vbox, p->area);
    GtkWidget *buttons = gtk_hbox_new(FALSE, 0);
    vorn_pack5(vbox, buttons);
    g_signal_connect(vorn_button_new("Previous", 5, buttons, false), "clicked",
                     G_CALLBACK(on_preview_previous), p);
    g_signal_connect(vorn_button_new("Next", 5, buttons, false), "clicked",
                     G_CALLBACK(on_preview_next), p);
    p->label = vorn_pack5(buttons, gtk_label_new(""));
    GtkWidget *close = vorn_button_new("Close", 5, buttons, false);
    g_signal_connect_swapped(close, "clicked", G_CALLBACK(gtk_widget_destroy), window);
    // Needs both p->area and p->label, so it can only come after they are created.
    show_preview_page(p, 0);
    gtk_widget_show_all(window);
    return TRUE;
}

// --- Page Setup dialog ---

struct SetupDialog {
    GtkWidget *window;
    GtkWidget *paper, *landscape, *grid, *headers;
    GtkWidget *margins[4];
    GtkWidget *title_r1, *title_r2, *scale, *fit_wide;
};

// Puts the label in column 0 and the widget in column 1 of the row, then returns the widget so
// that callers can create, place and store it in one expression.
GtkWidget *labelled(GtkWidget *table, int row, const char *label, GtkWidget *widget) {
    vorn_table_label(label, table, row, 0, 5, 0);
    gtk_table_attach(GTK_TABLE(table), widget, 1, 2, static_cast<guint>(row),
                     static_cast<guint>(row + 1), GTK_FILL, GTK_FILL, 5, 2);
    return widget;
}

// The spin button's value, taking in a number typed but not yet entered.
int spin_value(GtkWidget *spin) {
    gtk_spin_button_update(GTK_SPIN_BUTTON(spin));
    return gtk_spin_button_get_value_as_int(GTK_SPIN_BUTTON(spin));
}

void on_setup_ok(GtkWidget *, gpointer data) {
    auto *d = static_cast<SetupDialog *>(data);
    Sheet *sheet = app_sheet();
    if (sheet != nullptr) {
        // Starts from the sheet's present setup, so whatever the dialog does not show is carried
        // over.
        PrintSetup s = print_setup_of(sheet);
        s.paper = gtk_combo_box_get_active(GTK_COMBO_BOX(d->paper));
        s.landscape = gtk_toggle_button_get_active(GTK_TOGGLE_BUTTON(d->landscape));
        s.grid = gtk_toggle_button_get_active(GTK_TOGGLE_BUTTON(d->grid));
        s.headers = gtk_toggle_button_get_active(GTK_TOGGLE_BUTTON(d->headers));
        for (int i = 0; i < 4; i++) {
            // Millimetres to points: 20 mm becomes 20 * 72 / 25.4 = 56.69. Opening the dialog
            // again turns that into 20.5 after its rounding term, which is cut to 20, so whole
            // millimetres survive the round trip.
            s.margin[i] = spin_value(d->margins[i]) * 72.0 / 25.4;
        }
        s.title_r1 = spin_value(d->title_r1);
        s.title_r2 = spin_value(d->title_r2);
        s.scale = spin_value(d->scale);
        s.fit_wide = spin_value(d->fit_wide);
        const SheetPrefs before = sheet->prefs;
        print_setup_store(sheet, s);
        // Compares the preferences byte by byte from before and after the store, so pressing OK
        // with a setup that leaves the same bytes does not mark the book as changed.
        if (memcmp(&before, &sheet->prefs, sizeof before) != 0) {
            app.changed = 1;
            update_window_title();
        }
    }
    // This runs on_setup_destroy, which deletes d, so d must not be used after it.
    gtk_widget_destroy(d->window);
}

void on_setup_destroy(GtkWidget *, gpointer data) {
    delete static_cast<SetupDialog *>(data);
}

} // namespace

// Without an export path the print dialog is shown; with one the pages go to that file and no
// dialog appears. Having no current sheet is reported as a cancel, without a message.
GtkPrintOperationResult print_active_sheet(const char *export_path) {
    Sheet *sheet = app_sheet();
    PrintJob job{sheet, PrintBlock(), PrintPlan()};
    if (sheet == nullptr) {
        return GTK_PRINT_OPERATION_RESULT_CANCEL;
    }
    if (!print_block_of(sheet, true, &job.block)) {
        // Goes back to a default block when print_block_of finds none, discarding whatever the
        // call may have left in it.
        job.block = PrintBlock();
    }
    PrintPlan check;
    // Only the success of this trial plan matters, and check is not used again. It lets a sheet
    // that is too large be reported before any dialog opens.
    if (!print_plan(sheet, job.block, print_setup_of(sheet), 0, 0, &check)) {
        vorn_alert("Error", "The sheet is too large to print.", "OK", nullptr, nullptr, app.window);
        return GTK_PRINT_OPERATION_RESULT_ERROR;
    }
    GtkPrintOperation *op = gtk_print_operation_new();
    GtkPageSetup *page = page_setup_of(print_setup_of(sheet));
    gtk_print_operation_set_default_page_setup(op, page);
    // The operation holds its own reference to the page setup.
    g_object_unref(page);
    // With the full page and points as the unit, the context's width and height cover the entire
    // paper, which on_begin_print relies on.
    gtk_print_operation_set_use_full_page(op, TRUE);
    gtk_print_operation_set_unit(op, GTK_UNIT_POINTS);
    gtk_print_operation_set_job_name(op, sheet_name(sheet));
    g_signal_connect(op, "begin-print", G_CALLBACK(on_begin_print), &job);
    g_signal_connect(op, "draw-page", G_CALLBACK(on_draw_page), &job);
    g_signal_connect(op, "preview", G_CALLBACK(on_preview), &job);
    GtkPrintOperationAction action = GTK_PRINT_OPERATION_ACTION_PRINT_DIALOG;
    if (export_path != nullptr) {
        gtk_print_operation_set_export_filename(op, export_path);
        action = GTK_PRINT_OPERATION_ACTION_EXPORT;
    }
    GError *error = nullptr;
    GtkPrintOperationResult result =
        gtk_print_operation_run(op, action, GTK_WINDOW(app.window), &error);
    if (result == GTK_PRINT_OPERATION_RESULT_ERROR) {
        char message[1024];
        // An over-long GTK message is cut to fit the buffer. The error pointer is tested, since it
        // is filled only when GTK supplies details.
        std::snprintf(message, sizeof message, "Unable to print: %s",
                      error != nullptr ? error->message : "unknown error");
        vorn_alert("Error", message, "OK", nullptr, nullptr, app.window);
    }
    if (error != nullptr) {
        g_error_free(error);
    }
    g_object_unref(op);
    return result;
}

void menu_file_print(GtkWidget *, gpointer, guint) {
    print_active_sheet(nullptr);
}

// Fills the dialog from the current sheet's setup; nothing is written back unless OK is pressed.
// The window is not waited for: this function returns and the handlers do the rest through d.
void menu_file_page_setup(GtkWidget *, gpointer, guint) {
    Sheet *sheet = app_sheet();
    if (sheet == nullptr) {
        return;
    }
    const PrintSetup s = print_setup_of(sheet);
    auto *d = new SetupDialog();
    d->window = vorn_window_new(GTK_WINDOW_TOPLEVEL, "Page Setup", GTK_WIN_POS_CENTER, TRUE);
    gtk_window_set_transient_for(GTK_WINDOW(d->window), GTK_WINDOW(app.window));
    g_signal_connect(d->window, "destroy", G_CALLBACK(on_setup_destroy), d);
    GtkWidget *vbox = gtk_vbox_new(FALSE, 0);
    gtk_container_add(GTK_CONTAINER(d->window), vbox);
    // Twelve rows, matching the row numbers 0 to 11 passed to labelled below. A new setting needs
    // a further row here.
    GtkWidget *table = vorn_table_new(12, 2, 5, vbox);
    d->paper = gtk_combo_box_new_text();
    for (int p = 0; p < PRINT_PAPER_COUNT; p++) {
        gtk_combo_box_append_text(GTK_COMBO_BOX(d->paper), print_paper_name(p));
    }
    gtk_combo_box_set_active(GTK_COMBO_BOX(d->paper), s.paper);
    labelled(table, 0, "Paper", d->paper);
    d->landscape = labelled(table, 1, "", gtk_check_button_new_with_label("Landscape"));
    gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(d->landscape), s.landscape);
    // The order top, right, bottom, left is that of PrintSetup's margin array, since on_setup_ok
    // writes the values back by the same index.
    static const char *const MARGINS[4] = {"Top margin (mm)", "Right margin (mm)",
                                           "Bottom margin (mm)", "Left margin (mm)"};
    for (int i = 0; i < 4; i++) {
        // Points to millimetres, with 0.5 added so that the cast rounds to the nearest: 56.69
        // points gives 20 and not 19 if the product falls just short.
        const int mm = static_cast<int>(s.margin[i] * 25.4 / 72.0 + 0.5);
        d->margins[i] = labelled(table, 2 + i, MARGINS[i], vorn_spin_new(mm, 0, 200));
    }
    d->grid = labelled(table, 6, "", gtk_check_button_new_with_label("Grid lines"));
    gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(d->grid), s.grid);
    d->headers = labelled(table, 7, "", gtk_check_button_new_with_label("Row and column headers"));
    gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(d->headers), s.headers);
    d->title_r1 =
        labelled(table, 8, "Repeat rows from", vorn_spin_new(s.title_r1, 0, SHEET_MAX_ROW));
    d->title_r2 = labelled(table, 9, "Repeat rows to", vorn_spin_new(s.title_r2, 0, SHEET_MAX_ROW));
    d->scale = labelled(table, 10, "Scale (%)", vorn_spin_new(s.scale, 10, 400));
    d->fit_wide =
        labelled(table, 11, "Fit to pages wide (0: off)", vorn_spin_new(s.fit_wide, 0, 100));
    GtkWidget *buttons = gtk_hbox_new(TRUE, 0);
    vorn_pack5(vbox, buttons);
    GtkWidget *cancel = vorn_button_new("Cancel", 5, buttons, true);
    GtkWidget *ok = vorn_button_new("OK", 5, buttons, true);
    // Cancel only destroys the window, and the destroy handler then frees d. The swapped
    // connection passes the window, not the button, to gtk_widget_destroy.
    g_signal_connect_swapped(cancel, "clicked", G_CALLBACK(gtk_widget_destroy), d->window);
    g_signal_connect(ok, "clicked", G_CALLBACK(on_setup_ok), d);
    gtk_widget_show_all(d->window);
}

// Printing: File > Print ... through GTK's print dialog (with its preview and "Print to
// File"), and File > Page Setup ..., which keeps the page setup with the active sheet.
#pragma once

#include <gtk/gtk.h>

// Prints the selection (when it spans more than one cell) or the sheet's used area. With
// export_path, writes the pages to that PDF file without a dialog instead. The GTK result.
GtkPrintOperationResult print_active_sheet(const char *export_path);

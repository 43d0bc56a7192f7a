// Writing a book as an XLSX workbook: sheets with their names and the active sheet,
// numbers, texts, dates (1900 system), formulas in A1 form with their values as cached
// results, bold, colours, number formats, horizontal alignment, column widths and frozen
// panes. Charts are not written. The writing is a loadable module (xlsx_write.so, see
// kit/module_loader.h), loaded on the first save.
#pragma once

#include "kit/module_loader.h"

#include <string>

struct Book;
struct OfficeSaveReport;

// Results of xlsx_save besides 0.
enum {
    XLSX_ERR_ARGUMENT = 1,
    XLSX_ERR_BEYOND = 2, // cells lie beyond the XLSX grid and clip was not given
    XLSX_ERR_MEMORY = 11,
    XLSX_ERR_MODULE = 12, // the writer's module could not be loaded (xlsx_write_ready says why)
    XLSX_ERR_WRITE = 100, // the workbook could not be written (100 + the library's code)
};

// Writes book to path as XLSX. Cells beyond 1,048,576 rows or 16,384 columns fail the save
// with XLSX_ERR_BEYOND unless clip is set, when they are left out and counted. report
// (when given) receives what was not carried exactly. 0 on success.
int xlsx_save(const Book *book, const char *path, bool clip, OfficeSaveReport *report);

// Loads the writer's module: true, or false with *why naming the module and the reason.
bool xlsx_write_ready(std::string *why);

// The writer module's table, and its entry point.
struct XlsxWriteModule {
    ModuleHeader header;
    int (*save)(const Book *book, const char *path, bool clip, OfficeSaveReport *report);
};
extern "C" const ModuleHeader *tabrix_xlsx_write_module();

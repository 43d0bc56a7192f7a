// Reading XLSX and ODS workbooks into books. The parsing is liborcus's; this module turns what
// it reports into sheets, cells and cell preferences, and no other module sees its types.
// The reading is a loadable module (spreadsheet_read.so, see kit/module_loader.h), loaded on
// the first workbook read; telling a workbook needs no module.
#pragma once

#include "kit/module_loader.h"

#include <cstdint>
#include <string>

struct Book;

// What a read carried over and what it could not.
struct SpreadsheetReadReport {
    int formulas = 0;      // formula cells in the file
    int formulas_kept = 0; // of them, translated and kept as formulas
    int merged_ranges = 0; // content a book cannot hold, counted for the warning
    int conditional_formats = 0;
    int defined_names = 0;
    int charts = 0;
    int images = 0;
    int comments = 0;
    int array_formulas = 0;
    bool too_large = false;     // the read failed on the load limit
    bool out_of_memory = false; // the read failed for want of memory
    bool unavailable = false;   // the reader's module could not be loaded
    std::string reason;         // why the read failed
    std::string warning;        // one line naming what was not carried over, or empty
};

// The file type (FILE_TYPE_XLSX, FILE_TYPE_ODS) of the ZIP archive at path judged by its
// entries: "[Content_Types].xml" with "xl/workbook.xml", or a "mimetype" entry naming an
// OpenDocument spreadsheet; 0 for anything else (including files that are not archives).
int spreadsheet_detect(const char *path);

// Reads the archive at path as type (FILE_TYPE_XLSX or FILE_TYPE_ODS) into a new book
// (caller frees), or none with report->reason set. The entries may declare at most
// max_load_size uncompressed bytes together (checked before anything is inflated), and
// the sheets may hold at most as many cells as that many bytes could describe. Formulas
// hold the file's cached values; one that cannot be expressed here, or whose value here
// differs from the cached one, becomes a value cell. No recalculation happens here.
Book *spreadsheet_read(const char *path, int type, int64_t max_load_size,
                       SpreadsheetReadReport *report);

// The reader module's table, and its entry point.
struct SpreadsheetReadModule {
    ModuleHeader header;
    Book *(*read)(const char *path, int type, int64_t max_load_size, SpreadsheetReadReport *report);
};
extern "C" const ModuleHeader *tabrix_spreadsheet_read_module();

// Writing a book as an OpenDocument spreadsheet: a ZIP archive with "mimetype" stored first
// and uncompressed, META-INF/manifest.xml, content.xml (sheets, cells, cell and column
// styles), styles.xml and settings.xml (active sheet, cursor, frozen panes).
#pragma once

struct Book;
struct OfficeSaveReport;

// Results of ods_save besides 0 and the ZIP writer's codes.
enum { ODS_ERR_ARGUMENT = 1, ODS_ERR_MEMORY = 11 };

// Writes book to path as ODS. report (when given) receives what was not carried exactly.
// 0 on success.
int ods_save(const Book *book, const char *path, OfficeSaveReport *report);

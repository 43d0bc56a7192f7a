// Sheet text files: one sheet as tab-separated text (TSV), comma-separated text (CSV,
// written only) or ledger text (a header line, then "row<TAB>col<TAB>content" per cell),
// holding either what was typed or the computed values, TSV and ledger optionally gzip.
// Only cell texts travel; cell, row and column preferences are kept by book files alone.
#pragma once

#include "kit/file_util.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>

struct ZipStream;

struct Sheet;

// File type numbers shared with the book files (11-14), as the file commands list them.
enum {
    FILE_TYPE_TSV_CONTENT = 1,
    FILE_TYPE_TSV_GZ_CONTENT = 2,
    FILE_TYPE_TSV_VALUE = 3,
    FILE_TYPE_TSV_GZ_VALUE = 4,
    FILE_TYPE_CSV_CONTENT = 5,
    FILE_TYPE_CSV_VALUE = 6,
    FILE_TYPE_LEDGER = 7,
    FILE_TYPE_LEDGER_GZ = 8,
    FILE_TYPE_LEDGER_VALUE = 9,
    FILE_TYPE_LEDGER_GZ_VALUE = 10,
    FILE_TYPE_TSV_BOOK = 11,
    FILE_TYPE_TSV_BOOK_VALUE = 12,
    FILE_TYPE_LEDGER_BOOK = 13,
    FILE_TYPE_LEDGER_BOOK_VALUE = 14,
    // Formats shared with other programs, read and written outside the engine.
    FILE_TYPE_CSV = 15,
    FILE_TYPE_XLSX = 16,
    FILE_TYPE_ODS = 17,
    FILE_TYPE_PDF = 18, // written only
};

// The first line of every ledger text, 20 bytes.
#define SHEET_LEDGER_HEADER "ledger\t==!\"$TBX\tTSV\n"
enum { SHEET_LEDGER_HEADER_LENGTH = 20 };

// Writes the cells of rows and columns from 1 to path as file type 1-10. 0 on success;
// non-zero for a missing sheet, an empty path, another type, or a failed open or write
// (a partly written file then stays).
int sheet_save(const Sheet *sheet, const char *path, int type);

// Writes the bytes sheet_save writes for file type 1, 3, 5, 6, 7 or 9 to stream as the
// cells are visited, holding no more than a small buffer. 0, or 1 when a write failed.
int sheet_save_stream(const Sheet *sheet, FILE *stream, int type);

// New malloc'd, zero-terminated block (caller frees) holding the bytes sheet_save writes
// for file type 1, 3, 5, 6, 7 or 9 (not gzip); *length receives their count. None for a
// missing argument, another type, or no memory.
char *sheet_save_text(const Sheet *sheet, int type, size_t *length);
// As sheet_save_text; *formulas (when given) receives 1 when the sheet shows a formula whose
// value the value types (3, 6, 9) write in place of its text, so that their text differs
// from the content text; else 0.
char *sheet_save_text_noting(const Sheet *sheet, int type, size_t *length, int *formulas);

// Writes the bytes sheet_save_text gives into stream (zip_stream_write) as they are made,
// so that the whole text is never in memory at once. *formulas (when given) as
// sheet_save_text_noting. 0; 1 for a refused argument, want of memory or a stream that
// refused its bytes.
int sheet_save_zip_stream(const Sheet *sheet, int type, ZipStream *stream, int *formulas);

// Reads a TSV or ledger file (gzip detected) into a new sheet, converting from charset
// (none: taken as UTF-8) when the text is not valid UTF-8. Stores 1, 2 (gzip TSV), 7 or
// 8 (gzip ledger) in *type when given. None when the path is empty or missing, the file
// cannot be read, or the text cannot be parsed.
Sheet *sheet_load(const char *path, const char *charset, int *type);

// As sheet_load; *settled (when given) receives 1 when a recalculation of the loaded sheet,
// alone in its book, is known to change nothing: cells arrived in ascending row-major order
// and every formula succeeded reading only cells before it (see formula_evaluate_ordered).
Sheet *sheet_load_settled(const char *path, const char *charset, int *type, int *settled);

// Parses length bytes of text (ledger when it starts with the ledger header, else TSV)
// into a new sheet, never reading past length; text is scratch space and may be changed.
// Stores 1 or 7 in *type when given. None when the charset conversion fails or a TSV
// field cannot be stored.
Sheet *sheet_parse(char *text, size_t length, const char *charset, int *type);

// One non-empty field of a TSV text: its column (from 1) and its bytes in the text.
struct SheetTextField {
    int64_t col;
    const char *text;
    size_t length;
};

// Receives the non-empty fields of one row (from 1) in ascending columns; count > 0. A long
// row may come in several calls with the same row number. Nonzero stops the reading.
typedef int (*SheetTextRowVisit)(int64_t row, const SheetTextField *fields, size_t count,
                                 void *user_data);

// Splits length bytes of TSV text as sheet_parse does (a tab or a zero byte ends a field,
// "\n", "\r" or "\r\n" a row) and hands each row holding a field to visit, in order,
// never reading past length. Returns what the last visit returned (0 when every row was
// visited); the fields point into text, which is not changed.
int sheet_tsv_rows(const char *text, size_t length, SheetTextRowVisit visit, void *user_data);
// The fields of length bytes of TSV text, split as sheet_tsv_rows does, that are not
// empty: the cells the text makes.
size_t sheet_tsv_count_fields(const char *text, size_t length);

// Why sheet_parse_checked failed.
enum {
    SHEET_PARSE_OK = 0,
    SHEET_PARSE_ERR_TEXT = 1,    // a field cannot be stored (a place beyond the sheet)
    SHEET_PARSE_ERR_CHARSET = 2, // the conversion from the character set failed
    SHEET_PARSE_ERR_MEMORY = 3,  // memory ran out: nothing of the text is kept
};

// As sheet_parse; *status receives a SHEET_PARSE_* code. Every cell of the text is stored
// or the parse fails: want of memory never yields part of a sheet.
Sheet *sheet_parse_checked(char *text, size_t length, const char *charset, int *type, int *status);

// How sheet_load_checked reads a file.
struct SheetLoadOptions {
    const char *charset = nullptr; // converted from when the text is not UTF-8
    int64_t max_size = -1;         // the most bytes the text (after gzip) may have; -1 any
    bool gzip_fallback = false;    // a broken gzip file is read as its raw bytes
    // A plain TSV file of at least this many bytes is read and parsed in parts of this
    // size, so that its whole text never sits in memory beside the sheet; 0: always whole.
    size_t part_size = size_t{4} << 20;
};

enum {
    SHEET_LOAD_OK = 0,
    SHEET_LOAD_ERR_READ = 1,      // cannot be read (file.error_number may say why)
    SHEET_LOAD_ERR_TOO_LARGE = 2, // the text exceeds max_size (file.size holds its size)
    SHEET_LOAD_ERR_MEMORY = 3,
    SHEET_LOAD_ERR_GZIP = 4, // gzip signature, but no gzip stream that decompresses
    SHEET_LOAD_ERR_TEXT = 5, // the text cannot be parsed
};

struct SheetLoadResult {
    int status = SHEET_LOAD_OK;
    int type = 0;    // as sheet_load reports it
    int settled = 0; // as sheet_load_settled reports it
    FileLoadResult file;
};

// As sheet_load_settled, with a bound, a reason for every failure (result, when given) and
// no silent fallback to the raw bytes of a broken gzip file unless asked.
Sheet *sheet_load_checked(const char *path, const SheetLoadOptions &options,
                          SheetLoadResult *result);

// 1 when sheet is too large for the TSV and CSV layouts, which write every empty row and
// column up to the last cell: a missing sheet, a last row above 1,000,000, a last column
// above 100,000 or their product above 10,000,000. Else 0.
int sheet_too_large_for_tsv(const Sheet *sheet);

// Name of file type 1-18 ("TSV content" ... "Ledger Book (+value)", "CSV", "XLSX", "ODS",
// "PDF"); "?" for others.
const char *file_type_name(int type);
// 1 for the types that hold the cell texts of one sheet and nothing else (no other
// sheets, no preferences); 0 for book types and unknown numbers.
int file_type_single_sheet(int type);

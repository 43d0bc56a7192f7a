// Comma-separated text as other programs write and read it: a reader for the CSV files
// people have (quoted fields, any common separator, any line end, a byte order mark, text
// that is not UTF-8) and a writer (type 15) whose output spreadsheets and scripts read back
// to the same values.
#pragma once

#include <cstddef>
#include <string>

struct Sheet;

// How a CSV text is read.
struct CsvReadOptions {
    char separator = 0; // the field separator; 0 detects it (csv_detect_separator)
    // A field such as "1,5", "-2,25e3" or "1.234,5" is the number 1.5, -2250, 1234.5.
    bool decimal_comma = false;
    // The text's character set when it is known (as "UTF-16" from its mark); none: UTF-8,
    // or ISO-8859-1 when the text is not valid UTF-8.
    const char *charset = nullptr;
};

// The separator of the length bytes at text: among comma, semicolon, tab and "|", the one
// that splits the most of the first 100 records into the same number of fields (more than
// one); earlier ones in that order win ties, comma coming last with decimal_comma; comma
// when none splits any record.
char csv_detect_separator(const char *text, size_t length, bool decimal_comma);

// The separator named by text: "auto" or "" (0, detect), "tab", or one character other
// than a double quote, CR or LF. 0 and *separator set, or 1 (nothing stored).
int csv_separator_parse(const char *text, char *separator);

// Reads length bytes of CSV into a new sheet from row 1, column 1. A UTF-8 byte order mark
// is skipped; text that is not UTF-8 is read as ISO-8859-1 (unless options name its
// character set). Fields are stored as typed
// text (numbers, dates, text), but a field that begins with "=" or an apostrophe is
// stored as that very text. Malformed
// quoting is read as Python's csv module reads it (a quote that never closes runs to the
// end; a stray quote is kept as a character). text is scratch space and may be changed.
// *settled (when given) receives 1: nothing read needs recalculation. None when a field
// cannot be stored (no memory, or beyond the sheet's limits).
Sheet *csv_parse(char *text, size_t length, const CsvReadOptions &options, int *settled);

// csv_parse of the whole file at path. None when it cannot be read or parsed.
Sheet *csv_load(const char *path, const CsvReadOptions &options, int *settled);

// The cells of sheet from row 1, column 1 as CSV: comma, LF after every row, UTF-8
// without a byte order mark. A field is quoted only when it holds a comma, a double quote,
// CR or LF, or begins or ends with a space. Numbers and formula values are written as the
// shortest text that reads back to the same double, dates and times as ISO 8601, texts
// as they are, failed formulas as the error text they show. 0, or 1 when memory runs out.
int csv_write_text(const Sheet *sheet, std::string *out);

// Writes sheet to path as csv_write_text does. 0, or 1 for a missing argument or a failed
// open or write (a partly written file then stays).
int csv_save(const Sheet *sheet, const char *path);

// 1 when path names a CSV file: its name ends in ".csv" in any case.
int csv_path_is_csv(const char *path);

// What a Tabrix cell, column and sheet look like in the office spreadsheet files (XLSX,
// ODS): number formats as a neutral description and as a format code, day numbers as
// 1900-system serials, column widths as character widths, sheet names and texts those
// files accept, and the cells that lie beyond a file's grid. Shared by the writers (and
// readers) of those files; nothing here knows a file layout.
#pragma once

#include <string>
#include <vector>

struct Book;
struct Cell;
struct CellPrefs;
struct Sheet;

// One element of a date/time pattern.
enum OfficeDatePart {
    OFFICE_DATE_LITERAL, // text taken as it is
    OFFICE_DATE_DAY,
    OFFICE_DATE_DAY2,
    OFFICE_DATE_WEEKDAY_SHORT,
    OFFICE_DATE_WEEKDAY_LONG,
    OFFICE_DATE_MONTH,
    OFFICE_DATE_MONTH2,
    OFFICE_DATE_MONTH_SHORT,
    OFFICE_DATE_MONTH_LONG,
    OFFICE_DATE_YEAR, // all digits
    OFFICE_DATE_YEAR2,
    OFFICE_DATE_HOUR,
    OFFICE_DATE_HOUR2,
    OFFICE_DATE_MINUTE,
    OFFICE_DATE_MINUTE2,
    OFFICE_DATE_SECOND,
    OFFICE_DATE_SECOND2,
};

struct OfficeDateToken {
    OfficeDatePart part;
    std::string text; // OFFICE_DATE_LITERAL only
};

enum OfficeFormatKind {
    OFFICE_FORMAT_GENERAL,
    OFFICE_FORMAT_FIXED, // decimals places, maybe grouped
    OFFICE_FORMAT_PERCENT,
    OFFICE_FORMAT_SCIENTIFIC,
    OFFICE_FORMAT_DATETIME,
    OFFICE_FORMAT_TEXT, // the text as it is (a text cell, or a number shown by its text)
};

// How a cell's value is shown, in terms both file families can express.
struct OfficeFormat {
    OfficeFormatKind kind = OFFICE_FORMAT_GENERAL;
    int decimals = 0;     // FIXED, PERCENT, SCIENTIFIC
    bool grouped = false; // thousands separator (FIXED, PERCENT)
    std::vector<OfficeDateToken> date;
    std::string prefix; // shown before and after the value
    std::string suffix;
    // Set when the cell's own format has no equivalent (hexadecimal, binary) and is shown
    // as General instead.
    bool approximated = false;
};

// The shown format of cell, following the display rules of the sheet: type 6 cells and
// the Datetime format give DATETIME (the default pattern y-m-d), Hexadecimal and Binary
// become General (approximated set), General with a thousands separator becomes FIXED with
// as many decimals as value needs (up to 8 significant digits).
OfficeFormat office_format_of(const Cell &cell);
// The date/time pattern split into tokens (runs longer than a token take the longest token
// and go on; a backslash makes the next character literal). An empty pattern gives y-m-d.
std::vector<OfficeDateToken> office_date_tokens(const char *pattern);
// The format code of format as spreadsheet files write it ("General", "0.00", "#,##0",
// "0.0%", "0.00E+00", "yyyy-mm-dd hh:mm", "@", with quoted prefix and suffix).
std::string office_format_code(const OfficeFormat &format);
// A string that is equal for equal formats, for sharing one style among cells.
std::string office_format_key(const OfficeFormat &format);

// The look of a cell besides its number format.
struct OfficeLook {
    bool bold = false;
    int align = 0;       // 0 by kind, 1 left, 2 centre, 3 right
    int foreground = 0;  // 0xRRGGBB
    int background = -1; // 0xRRGGBB, or -1 for the plain (white) background
    bool plain() const { return !bold && align == 0 && foreground == 0 && background < 0; }
};
// The look of prefs, and a string equal for equal looks with the same number format (its
// code or style name), for sharing one style among cells.
OfficeLook office_look_of(const CellPrefs &prefs);
std::string office_look_key(const OfficeLook &look, const std::string &number);

// A Tabrix column width (units of one character) as a character width, and back.
double office_width_chars(int width);
int office_width_from_chars(double chars);
// A character width as the length of a column in inches, and back: seven points a
// character, as ODS files measure their columns.
double office_chars_to_inches(double chars);
double office_inches_to_chars(double inches);
// An XLSX stored column width as a character width: the stored width holds five pixels of
// padding besides seven pixels a character (libxlsxwriter adds them when writing).
double office_chars_from_xlsx_width(double stored);

// text made valid for an XML file: invalid UTF-8 and the control characters XML cannot
// hold (all below 0x20 but tab, line feed and carriage return) become U+FFFD. Returns text
// itself when it needs no change, else scratch's contents. *changed (when given) is set to
// 1 when something was replaced.
const char *office_clean_text(const char *text, std::string &scratch, int *changed = nullptr);

// Names for the sheets of an office file, in the book's sheet order: each at most
// max_chars characters (XLSX: 31), none of []:*?/\ (each becomes "_"), no leading or
// trailing apostrophe, no two equal when compared without case (later ones get " (2)",
// " (3)" ...). *renamed receives how many names had to change, *renamed_names (when given)
// the Tabrix names of those sheets.
std::vector<std::string> office_sheet_names(const Book &book, int max_chars, int *renamed,
                                            std::vector<std::string> *renamed_names = nullptr);
// The position of the book's active sheet in its sheet order (0 when it names none).
size_t office_active_index(const Book &book);

// The number of cells (rows and columns from 1) of sheet that lie beyond max_row rows or
// max_col columns. Costs in proportion to the cells out there.
long long office_cells_beyond(const Sheet *sheet, int max_row, int max_col);
// The same summed over the sheets of book.
long long office_book_cells_beyond(const Book *book, int max_row, int max_col);
// The number of charts of sheet.
long long office_sheet_charts(const Sheet *sheet);

// The rows and columns an XLSX sheet has.
enum { OFFICE_XLSX_ROWS = 1048576, OFFICE_XLSX_COLS = 16384 };

// What a writer could not carry exactly, for the one warning after a save.
struct OfficeSaveReport {
    long long formulas = 0;        // formulas written as formulas
    long long formula_values = 0;  // formulas written as their value (no form in the file)
    long long approximated = 0;    // cells whose format has no equivalent (shown as General)
    long long cleaned_texts = 0;   // texts whose invalid characters were replaced
    long long truncated_texts = 0; // texts cut to the file's longest text
    long long cells_left_out = 0;  // cells beyond the file's grid (saved with clipping)
    long long charts = 0;          // charts, which the files are written without
    int renamed_sheets = 0;        // sheet names changed to what the file allows
};

// One line naming everything report lists as not carried over exactly, or empty.
std::string office_report_warning(const OfficeSaveReport &report, const char *type_name);

// Formula dialects of the office files.
enum OfficeDialect { OFFICE_DIALECT_XLSX, OFFICE_DIALECT_ODS };

// The formula of a cell at (row, col) as the file writes it: A1 references and the file's
// function names (XLSX without the leading "=", ODS with "of:="). False when the formula has
// no form in the file, or names one of renamed (the Tabrix names of sheets the file knows
// under another name); it is then saved as its value. Also false when memory ran out
// meanwhile, which *out_of_memory (when given) then tells.
bool office_formula_text(const char *formula, int row, int col, OfficeDialect dialect,
                         const std::vector<std::string> &renamed, std::string *out,
                         bool *out_of_memory = nullptr);

// The sentence naming how many cells lie beyond the XLSX grid ("3 cells lie beyond the
// XLSX grid of 1,048,576 rows x 16,384 columns and would be left out").
std::string office_beyond_message(long long cells, const char *type_name);

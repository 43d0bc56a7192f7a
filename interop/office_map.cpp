/*
 * Turns cells, column widths, sheet names and formulas into the terms that spreadsheet files use,
 * and counts or words what a save would lose. For a number format, office_format_of reduces a cell
 * to a neutral OfficeFormat, with office_date_tokens splitting any date pattern, and
 * office_format_code renders that as a code string which also serves as the key for sharing
 * styles. Sheet names have to be settled before formulas, because office_formula_text takes the
 * list of renamed sheets that office_sheet_names collects. Nothing is remembered between calls:
 * results travel in return values, out-parameters and the caller's scratch string.
 */
#include "interop/office_map.h"

#include "engine/book.h"
#include "engine/cell.h"
#include "engine/chart.h"
#include "engine/formula_a1.h"
#include "engine/sheet.h"

#include <glib.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <set>

namespace {

// Pulls a count outside 0 to 10 to the nearer end, so -1 gives 0 and 12 gives 10.
int clamp_decimals(int n) {
    return n < 0 ? 0 : n > 10 ? 10 : n;
}

// A pattern letter's tokens by run length; a longer run takes the longest token first.
struct Run {
    char letter;
    int longest;
    OfficeDatePart parts[4]; // by length 1 ... longest
};

// Letters are case-sensitive: m is the month and M the minute. The length of a run minus one
// indexes parts, so longest must not exceed the number of parts listed for that letter.
const Run RUNS[] = {
    {'d',
     4,
     {OFFICE_DATE_DAY, OFFICE_DATE_DAY2, OFFICE_DATE_WEEKDAY_SHORT, OFFICE_DATE_WEEKDAY_LONG}},
    {'m',
     4,
     {OFFICE_DATE_MONTH, OFFICE_DATE_MONTH2, OFFICE_DATE_MONTH_SHORT, OFFICE_DATE_MONTH_LONG}},
    {'y', 2, {OFFICE_DATE_YEAR, OFFICE_DATE_YEAR2}},
    {'H', 2, {OFFICE_DATE_HOUR, OFFICE_DATE_HOUR2}},
    {'M', 2, {OFFICE_DATE_MINUTE, OFFICE_DATE_MINUTE2}},
    {'S', 2, {OFFICE_DATE_SECOND, OFFICE_DATE_SECOND2}},
};

// Neighbouring literal characters are joined into one token, so literal_code judges and quotes a
// whole stretch such as " at " at once instead of letter by letter.
void add_literal(std::vector<OfficeDateToken> &tokens, const char *text, size_t length) {
    if (!tokens.empty() && tokens.back().part == OFFICE_DATE_LITERAL) {
        tokens.back().text.append(text, length);
    } else {
        tokens.push_back({OFFICE_DATE_LITERAL, std::string(text, length)});
    }
}

// Text in double quotes; a quote inside closes the string, is escaped and reopens it.
std::string quoted(const std::string &text) {
    std::string out = "\"";
    for (char c : text) {
        if (c == '"') {
            // For the text a"b the result is "a"\""b": the first string closes after a, the quote
            // stands escaped on its own, and a new string opens for b.
            out += "\"\\\"\"";
        } else {
            out += c;
        }
    }
    out += '"';
    return out;
}

// The table is indexed by the enum value, so its order must follow OfficeDatePart exactly. Months
// and minutes share m and mm, as usual in spreadsheet codes, where a neighbouring hour or second
// tells them apart.
const char *part_code(OfficeDatePart part) {
    static const char *const CODES[] = {"",   "d",   "dd",   "ddd",  "dddd", "m",
                                        "mm", "mmm", "mmmm", "yyyy", "yy",   "h",
                                        "hh", "m",   "mm",   "s",    "ss"};
    return CODES[part];
}

std::string literal_code(const std::string &text) {
    // Separators that every reader takes as themselves; anything else is quoted so that a
    // letter is never read as a token.
    if (text.find_first_not_of(" -/:.,()") == std::string::npos) {
        return text;
    }
    return quoted(text);
}

// Two grouped decimals give "#,##0.00"; with none the point is left out as well, giving "#,##0" or
// "0".
std::string number_code(int decimals, bool grouped) {
    std::string code = grouped ? "#,##0" : "0";
    if (decimals > 0) {
        code += '.';
        code.append(static_cast<size_t>(decimals), '0');
    }
    return code;
}

bool forbidden_in_sheet_name(gunichar c) {
    return c == '[' || c == ']' || c == ':' || c == '*' || c == '?' || c == '/' || c == '\\';
}

} // namespace

std::vector<OfficeDateToken> office_date_tokens(const char *pattern) {
    std::vector<OfficeDateToken> tokens;
    // Null and empty patterns both end here, with the same tokens that "y-m-d" would produce.
    if (pattern == nullptr || pattern[0] == '\0') {
        tokens = {{OFFICE_DATE_YEAR, ""},
                  {OFFICE_DATE_LITERAL, "-"},
                  {OFFICE_DATE_MONTH, ""},
                  {OFFICE_DATE_LITERAL, "-"},
                  {OFFICE_DATE_DAY, ""}};
        return tokens;
    }
    const char *p = pattern;
    while (*p != '\0') {
        // A backslash at the very end has nothing to escape; it fails this test, matches no run
        // below and is kept as a literal.
        if (*p == '\\' && p[1] != '\0') {
            // Only one byte is taken. The remaining bytes of a multi-byte UTF-8 character match no
            // pattern letter, so they follow as literals and add_literal joins them to this one.
            add_literal(tokens, p + 1, 1);
            p += 2;
            continue;
        }
        const Run *run = nullptr;
        for (const Run &r : RUNS) {
            if (r.letter == *p) {
                run = &r;
            }
        }
        if (run == nullptr) {
            add_literal(tokens, p, 1);
            p++;
            continue;
        }
        int length = 1;
        // The run stops at the longest token and the outer loop goes on with the rest: "ddddd"
        // becomes the long weekday followed by a plain day. The terminating zero differs from the
        // letter, so the scan cannot pass the end.
        while (length < run->longest && p[length] == *p) {
            length++;
        }
        tokens.push_back({run->parts[length - 1], ""});
        p += length;
    }
    return tokens;
}

// The cell's type is judged before its format: errors and texts return early, and only the other
// types reach the switch. Fields that do not apply to the chosen kind keep their defaults.
OfficeFormat office_format_of(const Cell &cell) {
    const CellPrefs &prefs = *cell_prefs(&cell);
    OfficeFormat f;
    // Returning before the prefix and suffix are read leaves an error as plain General, without
    // surrounding texts.
    if (cell.type == CELL_TYPE_FORMULA_ERROR) {
        return f;
    }
    if (prefs.text_prefix != nullptr) {
        f.prefix = prefs.text_prefix;
    }
    if (prefs.text_suffix != nullptr) {
        f.suffix = prefs.text_suffix;
    }
    // Only the presence of a separator counts; its own text is not carried into the format.
    bool grouped = prefs.num_thousands != nullptr;
    int decimals = clamp_decimals(prefs.num_decimal_places);
    if (cell.type == CELL_TYPE_TEXT) {
        // A text shows as itself whatever the format; only its text format and the
        // surrounding texts need carrying.
        if (prefs.format == CELL_FORMAT_TEXT || !f.prefix.empty() || !f.suffix.empty()) {
            f.kind = OFFICE_FORMAT_TEXT;
        }
        return f;
    }
    switch (prefs.format) {
    case CELL_FORMAT_TEXT:
        f.kind = OFFICE_FORMAT_TEXT;
        break;
    case CELL_FORMAT_FIXED:
        f.kind = OFFICE_FORMAT_FIXED;
        f.decimals = decimals;
        f.grouped = grouped;
        break;
    case CELL_FORMAT_HEX:
    case CELL_FORMAT_BINARY:
        // The kind stays General and the flag alone records the loss; a prefix or suffix read
        // above is still kept.
        f.approximated = true;
        break;
    case CELL_FORMAT_SCIENTIFIC:
        f.kind = OFFICE_FORMAT_SCIENTIFIC;
        f.decimals = decimals;
        break;
    case CELL_FORMAT_PERCENT:
        f.kind = OFFICE_FORMAT_PERCENT;
        f.decimals = decimals;
        f.grouped = grouped;
        break;
    case CELL_FORMAT_DATETIME:
        f.kind = OFFICE_FORMAT_DATETIME;
        break;
    default:
        // A date cell gets a date format only from here or from the explicit Datetime case. With
        // Fixed or Percent chosen, its day number is shown as a number.
        if (cell.type == CELL_TYPE_DATETIME) {
            f.kind = OFFICE_FORMAT_DATETIME;
        } else if (grouped && std::isfinite(cell.value)) {
            // General shows eight significant digits; grouped, that is a fixed format with
            // the decimals this value shows.
            char text[64];
            // 1234.5 prints as "1234.5" and gets one decimal, so its code is "#,##0.0"; 123456789
            // prints as "1.2345679e+08" and stays General. As the decimals come from the value,
            // two cells with the same preferences can get different formats here.
            std::snprintf(text, sizeof text, "%.8g", cell.value);
            if (std::strchr(text, 'e') == nullptr) {
                const char *point = std::strchr(text, '.');
                f.kind = OFFICE_FORMAT_FIXED;
                f.grouped = true;
                f.decimals = point != nullptr ? static_cast<int>(std::strlen(point + 1)) : 0;
            }
        }
        break;
    }
    if (f.kind == OFFICE_FORMAT_DATETIME) {
        // A time of day alone under the default pattern would show the date of day 0; the
        // files show its time instead.
        bool time_only = cell.value >= 0 && cell.value < 1;
        const char *pattern = prefs.format_datetime;
        f.date = office_date_tokens(pattern == nullptr && time_only ? "HH:MM:SS" : pattern);
    }
    return f;
}

// Builds the code of the value first and then puts the quoted texts around it, so a prefix of "$"
// with two fixed decimals gives "$"0.00 with the quotes included.
std::string office_format_code(const OfficeFormat &format) {
    std::string code;
    switch (format.kind) {
    case OFFICE_FORMAT_GENERAL:
        code = "General";
        break;
    case OFFICE_FORMAT_FIXED:
        code = number_code(format.decimals, format.grouped);
        break;
    case OFFICE_FORMAT_PERCENT:
        code = number_code(format.decimals, format.grouped) + "%";
        break;
    case OFFICE_FORMAT_SCIENTIFIC:
        // Grouping is passed as false whatever the format says, because the scientific code has no
        // place for a separator.
        code = number_code(format.decimals, false) + "E+00";
        break;
    case OFFICE_FORMAT_DATETIME:
        for (const OfficeDateToken &t : format.date) {
            code += t.part == OFFICE_DATE_LITERAL ? literal_code(t.text) : part_code(t.part);
        }
        break;
    case OFFICE_FORMAT_TEXT:
        code = "@";
        break;
    }
    if (!format.prefix.empty()) {
        code = quoted(format.prefix) + code;
    }
    if (!format.suffix.empty()) {
        code += quoted(format.suffix);
    }
    return code;
}

// The code alone is the key, so the approximated flag does not take part: a hexadecimal cell
// shares the style of a plain General one, and its loss must be counted per cell, not per style.
std::string office_format_key(const OfficeFormat &format) {
    return office_format_code(format);
}

OfficeLook office_look_of(const CellPrefs &prefs) {
    OfficeLook look;
    look.bold = prefs.bold_text != 0;
    // A value outside 1 to 3 falls back to 0, alignment by kind of cell.
    look.align =
        prefs.align_horizontal >= 1 && prefs.align_horizontal <= 3 ? prefs.align_horizontal : 0;
    look.foreground = prefs.color_foreground & 0xFFFFFF;
    // The bits above the 24 colour bits are masked off before the comparison, so they cannot make
    // a default background look like a chosen one.
    int background = prefs.color_background & 0xFFFFFF;
    look.background = background == CELL_COLOR_BACKGROUND_DEFAULT ? -1 : background;
    return look;
}

// Bold, centred, black text on the plain background with code "0.00" gives "1|2|0|-1|0.00". The
// number part comes last, so a "|" inside it cannot be mistaken for a boundary between the earlier
// fields.
std::string office_look_key(const OfficeLook &look, const std::string &number) {
    return std::to_string(look.bold) + "|" + std::to_string(look.align) + "|" +
           std::to_string(look.foreground) + "|" + std::to_string(look.background) + "|" + number;
}

double office_width_chars(int width) {
    return width;
}

// Rounds to whole characters, 8.43 to 8, and keeps the result within 1 to 10000, so a width of
// zero read from a file still yields a visible column.
int office_width_from_chars(double chars) {
    long rounded = std::lround(chars);
    return rounded < 1 ? 1 : rounded > 10000 ? 10000 : static_cast<int>(rounded);
}

// Ten characters are 70 points, or about 0.97 inches at 72 points to the inch.
double office_chars_to_inches(double chars) {
    return chars * 7 / 72;
}

double office_inches_to_chars(double inches) {
    return inches < 0 ? 0 : inches * 72 / 7;
}

// The padding is 5/7 of a character, about 0.71, so a stored 9.14 is about 8.43 characters. A
// stored width smaller than the padding gives 0 rather than a negative width.
double office_chars_from_xlsx_width(double stored) {
    double chars = stored - 5.0 / 7;
    return chars < 0 ? 0 : chars;
}

// The result points either into text or into scratch, so it lasts only as long as that string
// stays alive and unchanged. Null gives an empty string and counts as unchanged.
const char *office_clean_text(const char *text, std::string &scratch, int *changed) {
    if (changed != nullptr) {
        *changed = 0;
    }
    if (text == nullptr) {
        return "";
    }
    bool controls = false;
    // Checking single bytes is enough, since every byte of a multi-byte UTF-8 character is 0x80 or
    // above.
    for (const unsigned char *p = reinterpret_cast<const unsigned char *>(text); *p != 0; p++) {
        if (*p < 0x20 && *p != '\t' && *p != '\n' && *p != '\r') {
            controls = true;
            break;
        }
    }
    bool valid = g_utf8_validate(text, -1, nullptr);
    if (valid && !controls) {
        return text;
    }
    // The copy is made before scratch is cleared, so text may itself point into scratch. Both
    // branches allocate with GLib, which lets one g_free serve either.
    gchar *fixed = valid ? g_strdup(text) : g_utf8_make_valid(text, -1);
    scratch.clear();
    for (const char *p = fixed; *p != '\0'; p++) {
        unsigned char c = static_cast<unsigned char>(*p);
        if (c < 0x20 && c != '\t' && c != '\n' && c != '\r') {
            scratch += "\xEF\xBF\xBD";
        } else {
            scratch += *p;
        }
    }
    g_free(fixed);
    if (changed != nullptr) {
        *changed = 1;
    }
    return scratch.c_str();
}

std::vector<std::string> office_sheet_names(const Book &book, int max_chars, int *renamed,
                                            std::vector<std::string> *renamed_names) {
    // The callback is a lambda without captures, so everything it needs or gathers travels in this
    // struct through user_data.
    struct Walk {
        int max_chars;
        std::vector<std::string> *renamed_names;
        std::vector<std::string> names;
        std::set<std::string> folded; // taken names, compared without case
        int renamed = 0;
    } walk;
    walk.max_chars = max_chars;
    walk.renamed_names = renamed_names;
    book_for_each_sheet(
        const_cast<Book *>(&book),
        [](Sheet *, const char *name, void *user_data) {
            Walk &w = *static_cast<Walk *>(user_data);
            std::string scratch;
            // Cleaning comes first because the g_utf8 stepping below relies on valid UTF-8.
            const char *valid = office_clean_text(name, scratch);
            std::string base;
            int length = 0;
            // The limit counts characters, not bytes, so accented letters cost no more than plain
            // ones.
            for (const char *p = valid; *p != '\0' && length < w.max_chars;
                 p = g_utf8_next_char(p)) {
                gunichar c = g_utf8_get_char(p);
                if (forbidden_in_sheet_name(c)) {
                    base += '_';
                } else {
                    base.append(p, static_cast<size_t>(g_utf8_next_char(p) - p));
                }
                length++;
            }
            if (!base.empty() && base.front() == '\'') {
                base.front() = '_';
            }
            // The ends are checked after the cut to max_chars, because shortening can leave an
            // inner apostrophe as the last character.
            if (!base.empty() && base.back() == '\'') {
                base.back() = '_';
            }
            // Several empty names all become "Sheet" and are then told apart by the numbering
            // below.
            if (base.empty()) {
                base = "Sheet";
            }
            std::string candidate = base;
            for (int n = 2;; n++) {
                std::unique_ptr<gchar, decltype(&g_free)> fold(
                    g_utf8_casefold(candidate.c_str(), -1), g_free);
                // The insertion both tests the name and reserves it, so the loop ends with
                // candidate already taken for the sheets that follow.
                bool taken = !w.folded.insert(fold.get()).second;
                if (!taken) {
                    break;
                }
                std::string tail = " (" + std::to_string(n) + ")";
                // Keep within the length by shortening the base.
                std::string head = base;
                // With a limit of 31, " (2)" takes four characters and leaves 27 for the head.
                // Each try starts again from base, so tails never pile up, and whole characters
                // are removed so that none is split.
                while (g_utf8_strlen(head.c_str(), -1) + static_cast<long>(tail.size()) >
                       w.max_chars) {
                    head.erase(static_cast<size_t>(g_utf8_prev_char(head.c_str() + head.size()) -
                                                   head.c_str()));
                }
                candidate = head + tail;
            }
            // The comparison is with the book's own name, so any cause of change counts: cleaning,
            // cutting, replacing or numbering. The old name is recorded, as that is what formulas
            // still contain.
            if (candidate != name) {
                w.renamed++;
                if (w.renamed_names != nullptr) {
                    w.renamed_names->push_back(name);
                }
            }
            w.names.push_back(candidate);
            return 0;
        },
        &walk);
    if (renamed != nullptr) {
        *renamed = walk.renamed;
    }
    return walk.names;
}

// The index advances once for each sheet before the match. An active name that matches no sheet
// leaves found at 0, which selects the first sheet.
size_t office_active_index(const Book &book) {
    struct Walk {
        const char *active;
        size_t index;
        size_t found;
    } walk{book.prefs.active_sheet, 0, 0};
    if (walk.active == nullptr) {
        return 0;
    }
    book_for_each_sheet(
        const_cast<Book *>(&book),
        [](Sheet *, const char *name, void *user_data) {
            Walk &w = *static_cast<Walk *>(user_data);
            if (std::strcmp(name, w.active) == 0) {
                w.found = w.index;
                return 1;
            }
            w.index++;
            return 0;
        },
        &walk);
    return walk.found;
}

// The first scan takes the rows past max_row at full width, the second only rows 1 to max_row in
// the columns past max_col, so a cell beyond both limits is counted once.
long long office_cells_beyond(const Sheet *sheet, int max_row, int max_col) {
    long long count = 0;
    SheetVisit tally = [](Sheet *, Cell *, int, int, void *user_data) {
        ++*static_cast<long long *>(user_data);
        return 0;
    };
    Sheet *s = const_cast<Sheet *>(sheet);
    // When the file has at least as many rows as a sheet can have, nothing can lie beyond them and
    // the scan is skipped.
    if (max_row < SHEET_MAX_ROW) {
        sheet_scan(s, max_row + 1, 1, 0, 0, tally, &count);
    }
    if (max_col < SHEET_MAX_COL) {
        sheet_scan(s, 1, max_col + 1, max_row, 0, tally, &count);
    }
    return count;
}

long long office_sheet_charts(const Sheet *sheet) {
    long long count = 0;
    for (const Chart *c = sheet != nullptr ? sheet->charts : nullptr; c != nullptr; c = c->next) {
        count++;
    }
    return count;
}

long long office_book_cells_beyond(const Book *book, int max_row, int max_col) {
    struct Walk {
        int max_row, max_col;
        long long count;
    } walk{max_row, max_col, 0};
    if (book == nullptr) {
        return 0;
    }
    book_for_each_sheet(
        const_cast<Book *>(book),
        [](Sheet *sheet, const char *, void *user_data) {
            Walk &w = *static_cast<Walk *>(user_data);
            w.count += office_cells_beyond(sheet, w.max_row, w.max_col);
            return 0;
        },
        &walk);
    return walk.count;
}

std::string office_report_warning(const OfficeSaveReport &report, const char *type_name) {
    std::string out;
    // Counts of zero or less add nothing, and the separator is written only between entries. Two
    // charts and one renamed sheet give "2 charts left out; 1 sheet renamed".
    auto add = [&out](long long count, const char *one, const char *many) {
        if (count <= 0) {
            return;
        }
        if (!out.empty()) {
            out += "; ";
        }
        out += std::to_string(count) + " " + (count == 1 ? one : many);
    };
    add(report.cells_left_out, "cell beyond the grid left out", "cells beyond the grid left out");
    add(report.charts, "chart left out", "charts left out");
    add(report.formula_values, "formula saved as its value", "formulas saved as their values");
    add(report.approximated, "hexadecimal or binary format saved as General",
        "hexadecimal or binary formats saved as General");
    add(report.renamed_sheets, "sheet renamed", "sheets renamed");
    add(report.truncated_texts, "text shortened to 32,767 characters",
        "texts shortened to 32,767 characters");
    add(report.cleaned_texts, "text with characters the file cannot hold replaced",
        "texts with characters the file cannot hold replaced");
    // An empty result tells the caller that nothing was lost. Formulas written as formulas are not
    // listed, since they are carried over.
    if (out.empty()) {
        return out;
    }
    return std::string("saved as ") + type_name + " with " + out;
}

// *out is written only when the result is true; on false the caller's string is untouched.
bool office_formula_text(const char *formula, int row, int col, OfficeDialect dialect,
                         const std::vector<std::string> &renamed, std::string *out,
                         bool *out_of_memory) {
    if (out_of_memory != nullptr) {
        *out_of_memory = false;
    }
    if (formula == nullptr) {
        return false;
    }
    // A formula names a sheet as 'name' with its apostrophes doubled; one naming a renamed
    // sheet would point at nothing in the file.
    for (const std::string &name : renamed) {
        // A sheet called Year's is searched for as 'Year''s'. The search is plain text over the
        // whole formula, so a match anywhere is enough to have the value saved instead.
        std::string quoted_name = "'";
        for (char c : name) {
            quoted_name += c;
            if (c == '\'') {
                quoted_name += c;
            }
        }
        quoted_name += "'";
        if (std::strstr(formula, quoted_name.c_str()) != nullptr) {
            return false;
        }
    }
    FormulaA1Result result = formula_to_a1(
        formula, dialect == OFFICE_DIALECT_ODS ? FORMULA_A1_ODS : FORMULA_A1_XLSX, row, col);
    if (result.status != FORMULA_A1_OK) {
        // Lack of memory arrives as a syntax status with the detail "memory"; telling it apart
        // lets a caller abandon the save instead of storing a value in place of the formula.
        if (out_of_memory != nullptr) {
            *out_of_memory = result.status == FORMULA_A1_SYNTAX && result.detail == "memory";
        }
        return false;
    }
    *out = std::move(result.text);
    return true;
}

std::string office_beyond_message(long long cells, const char *type_name) {
    std::string count = std::to_string(cells);
    // Commas go in from the right, so the positions further left stay valid: 1234567 becomes
    // 1234,567 and then 1,234,567. Stopping at 0 keeps 123 from getting a leading comma.
    for (int i = static_cast<int>(count.size()) - 3; i > 0; i -= 3) {
        count.insert(static_cast<size_t>(i), ",");
    }
    return count + (cells == 1 ? " cell lies" : " cells lie") + " beyond the " + type_name +
           " grid of 1,048,576 rows x 16,384 columns and would be left out";
}

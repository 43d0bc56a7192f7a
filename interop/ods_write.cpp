#include "interop/ods_write.h"

#include "engine/book.h"
#include "engine/cell.h"
#include "engine/sheet.h"
#include "interop/office_map.h"
#include "interop/office_style_memo.h"
#include "kit/date_util.h"
#include "kit/zip.h"

#include <glib.h>

#include <algorithm>
#include <cassert>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <new>
#include <string>
#include <unordered_map>
#include <vector>

namespace {

const char MIMETYPE[] = "application/vnd.oasis.opendocument.spreadsheet";

const char NAMESPACES[] =
    " xmlns:office=\"urn:oasis:names:tc:opendocument:xmlns:office:1.0\""
    " xmlns:style=\"urn:oasis:names:tc:opendocument:xmlns:style:1.0\""
    " xmlns:text=\"urn:oasis:names:tc:opendocument:xmlns:text:1.0\""
    " xmlns:table=\"urn:oasis:names:tc:opendocument:xmlns:table:1.0\""
    " xmlns:fo=\"urn:oasis:names:tc:opendocument:xmlns:xsl-fo-compatible:1.0\""
    " xmlns:number=\"urn:oasis:names:tc:opendocument:xmlns:datastyle:1.0\""
    " xmlns:of=\"urn:oasis:names:tc:opendocument:xmlns:of:1.2\""
    " office:version=\"1.2\"";

const char MANIFEST[] =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
    "<manifest:manifest xmlns:manifest=\"urn:oasis:names:tc:opendocument:xmlns:manifest:1.0\""
    " manifest:version=\"1.2\">\n"
    " <manifest:file-entry manifest:full-path=\"/\" manifest:version=\"1.2\""
    " manifest:media-type=\"application/vnd.oasis.opendocument.spreadsheet\"/>\n"
    " <manifest:file-entry manifest:full-path=\"content.xml\" manifest:media-type=\"text/xml\"/>\n"
    " <manifest:file-entry manifest:full-path=\"styles.xml\" manifest:media-type=\"text/xml\"/>\n"
    " <manifest:file-entry manifest:full-path=\"settings.xml\" manifest:media-type=\"text/xml\"/>\n"
    "</manifest:manifest>\n";

// content.xml as it is written: into a ZipStream, whose pieces are deflated on worker
// threads meanwhile, so that the largest part of a file never sits in memory whole. Throws
// StreamRefused when the stream takes no more (memory having run out, mostly).
struct StreamRefused {
    int rc;
};

class Pieces {
public:
    explicit Pieces(ZipStream *stream) : stream_(stream) {}

    Pieces &append(const char *text, size_t length) {
        // Most appends are a few bytes: they gather here, and the stream copies them on in
        // runs.
        if (length <= sizeof buffer_ - used_) {
            std::memcpy(buffer_ + used_, text, length);
            used_ += length;
            return *this;
        }
        flush();
        write(text, length);
        return *this;
    }
    Pieces &operator+=(const char *text) { return append(text, std::strlen(text)); }
    Pieces &operator+=(const std::string &text) { return append(text.data(), text.size()); }
    Pieces &operator+=(char c) { return append(&c, 1); }

    // Hands on what gathered; the stream adds its last piece when it is finished.
    void flush() {
        write(buffer_, used_);
        used_ = 0;
    }

private:
    void write(const char *text, size_t length) {
        if (int rc = zip_stream_write(stream_, text, length)) {
            throw StreamRefused{rc};
        }
    }
    ZipStream *stream_;
    char buffer_[16384];
    size_t used_ = 0;
};

// Appends text with the five XML specials escaped. text is valid UTF-8 without control
// characters (office_clean_text).
template <typename Out> void append_escaped(Out &out, const char *text) {
    if (std::strpbrk(text, "&<>'\"") == nullptr) {
        out += text;
        return;
    }
    gchar *escaped = g_markup_escape_text(text, -1);
    out += escaped;
    g_free(escaped);
}

template <typename Out> void append_escaped(Out &out, const std::string &text) {
    append_escaped(out, text.c_str());
}

// A number as its shortest text that reads back the same.
void append_number(Pieces &out, double value) {
    char text[32];
    std::to_chars_result r = std::to_chars(text, text + sizeof text, value);
    out.append(text, static_cast<size_t>(r.ptr - text));
}

// What a cell's preferences come to in the file.
struct CellStyle {
    std::string name; // the cell style, or empty for the default look
    OfficeFormatKind kind = OFFICE_FORMAT_GENERAL;
    bool approximated = false;
};

struct Writer {
    std::string data_styles; // number, date and text styles of content.xml
    std::string styles;      // cell and column styles, which name the data styles
    Pieces *body = nullptr;  // content.xml, in the second pass
    OfficeStyleMemo<CellStyle> memo;
    std::unordered_map<std::string, std::string> cell_styles; // look key -> style name
    std::map<std::string, std::string> number_styles;         // format key -> data style name
    std::map<int, std::string> column_styles;                 // width -> column style name
    std::vector<std::string> renamed; // Tabrix names of the sheets renamed for the file
    OfficeSaveReport report;
    std::string scratch;
    std::string formula;
    // The walk through one sheet's cells.
    long long row = 0; // the row whose element is open, 0 before the first
    long long col = 0; // the last column written in that row
};

void append_date_part(std::string &out, const OfficeDateToken &t) {
    static const char *const ELEMENTS[] = {
        nullptr,
        "<number:day/>",
        "<number:day number:style=\"long\"/>",
        "<number:day-of-week/>",
        "<number:day-of-week number:style=\"long\"/>",
        "<number:month/>",
        "<number:month number:style=\"long\"/>",
        "<number:month number:textual=\"true\"/>",
        "<number:month number:style=\"long\" number:textual=\"true\"/>",
        "<number:year number:style=\"long\"/>",
        "<number:year/>",
        "<number:hours/>",
        "<number:hours number:style=\"long\"/>",
        "<number:minutes/>",
        "<number:minutes number:style=\"long\"/>",
        "<number:seconds/>",
        "<number:seconds number:style=\"long\"/>",
    };
    if (t.part != OFFICE_DATE_LITERAL) {
        out += ELEMENTS[t.part];
        return;
    }
    out += "<number:text>";
    append_escaped(out, t.text);
    out += "</number:text>";
}

void append_text_element(std::string &out, const std::string &text) {
    if (text.empty()) {
        return;
    }
    out += "<number:text>";
    append_escaped(out, text);
    out += "</number:text>";
}

void append_number_element(std::string &out, const OfficeFormat &f) {
    out += "<number:number number:decimal-places=\"" + std::to_string(f.decimals) +
           "\" number:min-decimal-places=\"" + std::to_string(f.decimals) +
           "\" number:min-integer-digits=\"1\"";
    if (f.grouped) {
        out += " number:grouping=\"true\"";
    }
    out += "/>";
}

// The data style for format (made on first use), or empty for General without texts.
std::string data_style(Writer &w, const OfficeFormat &f) {
    if (f.kind == OFFICE_FORMAT_GENERAL && f.prefix.empty() && f.suffix.empty()) {
        return "";
    }
    std::string key = office_format_key(f);
    auto it = w.number_styles.find(key);
    if (it != w.number_styles.end()) {
        return it->second;
    }
    std::string name = "N" + std::to_string(w.number_styles.size() + 1);
    static const char *const ELEMENTS[] = {"number-style", "number-style", "percentage-style",
                                           "number-style", "date-style",   "text-style"};
    const char *element = ELEMENTS[f.kind];
    std::string &out = w.data_styles;
    out += std::string("<number:") + element + " style:name=\"" + name + "\"";
    if (f.kind == OFFICE_FORMAT_DATETIME) {
        out += " number:automatic-order=\"false\"";
    }
    out += ">";
    append_text_element(out, f.prefix);
    switch (f.kind) {
    case OFFICE_FORMAT_GENERAL:
        out += "<number:number number:min-integer-digits=\"1\"/>";
        break;
    case OFFICE_FORMAT_FIXED:
    case OFFICE_FORMAT_PERCENT:
        append_number_element(out, f);
        break;
    case OFFICE_FORMAT_SCIENTIFIC:
        out += "<number:scientific-number number:decimal-places=\"" + std::to_string(f.decimals) +
               "\" number:min-integer-digits=\"1\" number:min-exponent-digits=\"2\"/>";
        break;
    case OFFICE_FORMAT_DATETIME:
        for (const OfficeDateToken &t : f.date) {
            append_date_part(out, t);
        }
        break;
    case OFFICE_FORMAT_TEXT:
        out += "<number:text-content/>";
        break;
    }
    append_text_element(out, (f.kind == OFFICE_FORMAT_PERCENT ? "%" : "") + f.suffix);
    out += std::string("</number:") + element + ">";
    w.number_styles.emplace(key, name);
    return name;
}

void append_colour(std::string &out, const char *attribute, int colour) {
    char text[16];
    std::snprintf(text, sizeof text, "#%06x", colour & 0xFFFFFF);
    out += std::string(" ") + attribute + "=\"" + text + "\"";
}

// The cell style for a cell's look (made on first use), or empty for the default look.
std::string cell_style(Writer &w, const CellPrefs &prefs, const OfficeFormat &f) {
    std::string data = data_style(w, f);
    OfficeLook look = office_look_of(prefs);
    if (data.empty() && look.plain()) {
        return "";
    }
    std::string key = office_look_key(look, data);
    auto it = w.cell_styles.find(key);
    if (it != w.cell_styles.end()) {
        return it->second;
    }
    std::string name = "ce" + std::to_string(w.cell_styles.size() + 1);
    std::string &out = w.styles;
    out += "<style:style style:name=\"" + name +
           "\" style:family=\"table-cell\" style:parent-style-name=\"Default\"";
    if (!data.empty()) {
        out += " style:data-style-name=\"" + data + "\"";
    }
    out += ">";
    if (look.background >= 0 || look.align != 0) {
        out += "<style:table-cell-properties";
        if (look.background >= 0) {
            append_colour(out, "fo:background-color", look.background);
        }
        if (look.align != 0) {
            // The paragraph's alignment counts only with a fixed alignment source.
            out += " style:text-align-source=\"fix\"";
        }
        out += "/>";
    }
    if (look.align != 0) {
        static const char *const SIDES[] = {"", "start", "center", "end"};
        out += std::string("<style:paragraph-properties fo:text-align=\"") + SIDES[look.align] +
               "\"/>";
    }
    if (look.bold || look.foreground != 0) {
        out += "<style:text-properties";
        if (look.bold) {
            out += " fo:font-weight=\"bold\"";
        }
        if (look.foreground != 0) {
            append_colour(out, "fo:color", look.foreground);
        }
        out += "/>";
    }
    out += "</style:style>";
    w.cell_styles.emplace(key, name);
    return name;
}

// A text as paragraphs: line breaks start a new paragraph, tabs and runs of spaces
// become their elements so that readers keep them.
void append_paragraphs(Pieces &out, const char *text) {
    out += "<text:p>";
    // Most texts are one paragraph with nothing to escape or keep: they go as they are.
    size_t plain_length = std::strcspn(text, "\t\n\r&<>'\"");
    if (text[plain_length] == '\0' && text[0] != ' ' && std::strstr(text, "  ") == nullptr) {
        out.append(text, plain_length);
        out += "</text:p>";
        return;
    }
    std::string run;
    bool start = true;
    for (const char *p = text;; p++) {
        char c = *p;
        if (c == ' ') {
            size_t n = 1;
            while (p[n] == ' ') {
                n++;
            }
            size_t plain = start ? 0 : 1;
            run.append(plain, ' ');
            if (n > plain) {
                append_escaped(out, run);
                run.clear();
                out += "<text:s text:c=\"" + std::to_string(n - plain) + "\"/>";
            }
            p += n - 1;
            start = false;
            continue;
        }
        if (c == '\0' || c == '\n' || c == '\r' || c == '\t') {
            append_escaped(out, run);
            run.clear();
            if (c == '\0') {
                break;
            }
            if (c == '\t') {
                out += "<text:tab/>";
                start = false;
                continue;
            }
            if (c == '\r' && p[1] == '\n') {
                p++;
            }
            out += "</text:p><text:p>";
            start = true;
            continue;
        }
        run += c;
        start = false;
    }
    out += "</text:p>";
}

void append_repeat(Pieces &out, const char *attribute, long long count) {
    if (count > 1) {
        out += " table:";
        out += attribute;
        out += "=\"";
        out += std::to_string(count);
        out += "\"";
    }
}

// Moves the walk to (row, col): closes the open row and writes empty rows and cells
// between the last written position and the new one.
void move_to(Writer &w, long long row, long long col) {
    Pieces &out = *w.body;
    if (row != w.row) {
        if (w.row != 0) {
            out += "</table:table-row>";
        }
        long long gap = row - w.row - 1;
        if (gap > 0) {
            out += "<table:table-row";
            append_repeat(out, "number-rows-repeated", gap);
            out += "><table:table-cell/></table:table-row>";
        }
        out += "<table:table-row>";
        w.row = row;
        w.col = 0;
    }
    long long gap = col - w.col - 1;
    if (gap > 0) {
        out += "<table:table-cell";
        append_repeat(out, "number-columns-repeated", gap);
        out += "/>";
    }
    w.col = col;
}

// The value attributes of a date or time, or false when the day number has no date the
// files can write (negative, too large, or in year 0 other than its time of day alone).
bool append_date_value(Pieces &out, double day_number) {
    int day = 0, month = 0, year = 0, hour = 0, minute = 0, second = 0;
    if (date_from_day_number(day_number, &day, &month, &year, &hour, &minute, &second) != 0 ||
        (day_number >= 1 && (year < 1 || year > 9999))) {
        return false;
    }
    char text[160];
    if (day_number < 1) {
        std::snprintf(text, sizeof text,
                      " office:value-type=\"time\" office:time-value=\"PT%02dH%02dM%02dS\"", hour,
                      minute, second);
    } else {
        std::snprintf(
            text, sizeof text,
            " office:value-type=\"date\" office:date-value=\"%04d-%02d-%02dT%02d:%02d:%02d\"", year,
            month, day, hour, minute, second);
    }
    out += text;
    return true;
}

// The value attributes of a number shown in format f.
void append_value(Pieces &out, double value, OfficeFormatKind kind) {
    if (kind == OFFICE_FORMAT_DATETIME && append_date_value(out, value)) {
        return;
    }
    out += kind == OFFICE_FORMAT_PERCENT ? " office:value-type=\"percentage\" office:value=\""
                                         : " office:value-type=\"float\" office:value=\"";
    append_number(out, value);
    out += "\"";
}

const char *clean(Writer &w, const char *text) {
    int changed = 0;
    const char *result = office_clean_text(text, w.scratch, &changed);
    w.report.cleaned_texts += changed;
    return result;
}

// The style of cell, made on first use.
const CellStyle &style_of(Writer &w, const Cell &cell) {
    const CellPrefs *prefs = cell_prefs(&cell);
    return w.memo.get(cell, prefs, [&] {
        OfficeFormat f = office_format_of(cell);
        return CellStyle{cell_style(w, *prefs, f), f.kind, f.approximated};
    });
}

int collect_cell_style(Sheet *, Cell *cell, int, int, void *user_data) {
    style_of(*static_cast<Writer *>(user_data), *cell);
    return 0;
}

int write_cell(Sheet *, Cell *cell, int row, int col, void *user_data) {
    Writer &w = *static_cast<Writer *>(user_data);
    const CellStyle &style = style_of(w, *cell);
    w.report.approximated += style.approximated;
    OfficeFormatKind kind = style.kind;
    move_to(w, row, col);
    Pieces &out = *w.body;
    out += "<table:table-cell";
    if (!style.name.empty()) {
        out += " table:style-name=\"";
        out += style.name;
        out += "\"";
    }
    double value = cell->value;
    // A number's text goes out only where it shows as text, so it is written only then.
    CellTextBuffer buffer;
    const char *text =
        cell->type != CELL_TYPE_NUMBER || kind == OFFICE_FORMAT_TEXT || !std::isfinite(value)
            ? cell_text(cell, &buffer)
            : nullptr;
    switch (cell->type) {
    case CELL_TYPE_TEXT:
        out += " office:value-type=\"string\">";
        append_paragraphs(out, clean(w, text != nullptr ? text : ""));
        out += "</table:table-cell>";
        return 0;
    case CELL_TYPE_NUMBER:
    case CELL_TYPE_DATETIME:
        if (text != nullptr && (kind == OFFICE_FORMAT_TEXT || !std::isfinite(value))) {
            out += " office:value-type=\"string\">";
            append_paragraphs(out, clean(w, text));
            out += "</table:table-cell>";
            return 0;
        }
        append_value(out, value, kind);
        out += "/>";
        return 0;
    case CELL_TYPE_FORMULA:
    case CELL_TYPE_FORMULA_LIVE:
    case CELL_TYPE_FORMULA_ERROR: {
        bool failed = cell->type == CELL_TYPE_FORMULA_ERROR;
        bool out_of_memory = false;
        bool translated =
            text != nullptr && office_formula_text(text, row, col, OFFICE_DIALECT_ODS, w.renamed,
                                                   &w.formula, &out_of_memory);
        if (out_of_memory) {
            throw std::bad_alloc(); // not a formula without a form in the file
        }
        if (translated) {
            w.report.formulas++;
            out += " table:formula=\"";
            append_escaped(out, clean(w, w.formula.c_str()));
            out += "\"";
        } else {
            w.report.formula_values++;
        }
        if (!failed && std::isfinite(value)) {
            append_value(out, value, kind);
        }
        out += "/>";
        return 0;
    }
    default:
        out += "/>";
        return 0;
    }
}

// The column style for a width (made on first use).
std::string column_style(Writer &w, int width) {
    auto it = w.column_styles.find(width);
    if (it != w.column_styles.end()) {
        return it->second;
    }
    std::string name = "co" + std::to_string(w.column_styles.size() + 1);
    char length[32];
    std::snprintf(length, sizeof length, "%.4fin",
                  office_chars_to_inches(office_width_chars(width)));
    w.styles += "<style:style style:name=\"" + name +
                "\" style:family=\"table-column\"><style:table-column-properties "
                "style:column-width=\"" +
                length + "\"/></style:style>";
    w.column_styles.emplace(width, name);
    return name;
}

struct ColumnWalk {
    Writer *writer;
    long long last = 0; // the last column written
};

int write_column(Sheet *, Cell *cell, int, int col, void *user_data) {
    ColumnWalk &c = *static_cast<ColumnWalk *>(user_data);
    Writer &w = *c.writer;
    int width = cell_prefs(cell)->width;
    if (width == 0) {
        return 0;
    }
    Pieces &out = *w.body;
    long long gap = col - c.last - 1;
    if (gap > 0) {
        out += "<table:table-column";
        append_repeat(out, "number-columns-repeated", gap);
        out += "/>";
    }
    out += "<table:table-column";
    if (width < 0) {
        out += " table:visibility=\"collapse\"";
    } else {
        out += " table:style-name=\"";
        out += column_style(w, width);
        out += "\"";
    }
    out += "/>";
    c.last = col;
    return 0;
}

int collect_column_style(Sheet *, Cell *cell, int, int, void *user_data) {
    int width = cell_prefs(cell)->width;
    if (width > 0) {
        column_style(*static_cast<Writer *>(user_data), width);
    }
    return 0;
}

// The first pass: every style a sheet uses, in the order the second pass meets them, so
// that the styles go before the tables in the file as they are first named in them.
int collect_styles(Sheet *sheet, const char *, void *user_data) {
    sheet_scan(sheet, 0, 1, 1, 0, collect_column_style, user_data);
    sheet_scan(sheet, 1, 1, 0, 0, collect_cell_style, user_data);
    return 0;
}

struct SheetJob {
    Writer *writer;
    const std::vector<std::string> *names;
    size_t index;
};

// The second pass: a sheet's table.
int write_sheet(Sheet *sheet, const char *, void *user_data) {
    SheetJob &job = *static_cast<SheetJob *>(user_data);
    Writer &w = *job.writer;
    Pieces &out = *w.body;
    out += "<table:table table:name=\"";
    append_escaped(out, (*job.names)[job.index++]);
    out += "\">";
    ColumnWalk columns{&w};
    sheet_scan(sheet, 0, 1, 1, 0, write_column, &columns);
    if (columns.last == 0) {
        out += "<table:table-column/>"; // a table holds at least one column
    }
    w.row = 0;
    w.col = 0;
    sheet_scan(sheet, 1, 1, 0, 0, write_cell, &w);
    if (w.row != 0) {
        out += "</table:table-row>";
    } else {
        out += "<table:table-row><table:table-cell/></table:table-row>";
    }
    out += "</table:table>";
    w.report.charts += office_sheet_charts(sheet);
    return 0;
}

void config_item(std::string &out, const char *name, const char *type, const std::string &value) {
    out += std::string("<config:config-item config:name=\"") + name + "\" config:type=\"" + type +
           "\">";
    append_escaped(out, value);
    out += "</config:config-item>";
}

// settings.xml: per sheet its cursor, scroll position and frozen panes; the active sheet.
std::string settings_xml(const Book &book, const std::vector<std::string> &names,
                         const std::string &active) {
    struct Walk {
        std::string out;
        const std::vector<std::string> *names;
        size_t index = 0;
    } walk;
    walk.names = &names;
    walk.out = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
               "<office:document-settings"
               " xmlns:office=\"urn:oasis:names:tc:opendocument:xmlns:office:1.0\""
               " xmlns:config=\"urn:oasis:names:tc:opendocument:xmlns:config:1.0\""
               " office:version=\"1.2\"><office:settings>"
               "<config:config-item-set config:name=\"ooo:view-settings\">"
               "<config:config-item-map-indexed config:name=\"Views\">"
               "<config:config-item-map-entry>";
    config_item(walk.out, "ViewId", "string", "view1");
    walk.out += "<config:config-item-map-named config:name=\"Tables\">";
    book_for_each_sheet(
        const_cast<Book *>(&book),
        [](Sheet *sheet, const char *, void *user_data) {
            Walk &w = *static_cast<Walk *>(user_data);
            const std::string &file_name = (*w.names)[w.index++];
            const SheetPrefs &p = sheet->prefs;
            std::string &out = w.out;
            out += "<config:config-item-map-entry config:name=\"";
            append_escaped(out, file_name);
            out += "\">";
            auto number = [](int value) { return std::to_string(value < 0 ? 0 : value); };
            config_item(out, "CursorPositionX", "int", number(p.cursor_c1 - 1));
            config_item(out, "CursorPositionY", "int", number(p.cursor_r1 - 1));
            int cols = p.split_c1 != 0 ? p.split_c2 : 0;
            int rows = p.split_r1 != 0 ? p.split_r2 : 0;
            config_item(out, "HorizontalSplitMode", "short", cols > 0 ? "2" : "0");
            config_item(out, "VerticalSplitMode", "short", rows > 0 ? "2" : "0");
            config_item(out, "HorizontalSplitPosition", "int", number(cols));
            config_item(out, "VerticalSplitPosition", "int", number(rows));
            config_item(out, "ActiveSplitRange", "short", rows > 0 ? "2" : "3");
            config_item(out, "PositionLeft", "int", "0");
            config_item(out, "PositionRight", "int", number(std::max(p.start_col - 1, cols)));
            config_item(out, "PositionTop", "int", "0");
            config_item(out, "PositionBottom", "int", number(std::max(p.start_row - 1, rows)));
            out += "</config:config-item-map-entry>";
            return 0;
        },
        &walk);
    walk.out += "</config:config-item-map-named>";
    if (!active.empty()) {
        config_item(walk.out, "ActiveTable", "string", active);
    }
    walk.out += "</config:config-item-map-entry></config:config-item-map-indexed>"
                "</config:config-item-set></office:settings></office:document-settings>\n";
    return walk.out;
}

std::string styles_xml() {
    return std::string("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<office:document-styles") +
           NAMESPACES +
           "><office:styles><style:default-style style:family=\"table-cell\"/>"
           "<style:style style:name=\"Default\" style:family=\"table-cell\"/>"
           "</office:styles></office:document-styles>\n";
}

using ZipStreamPtr = std::unique_ptr<ZipStream, void (*)(ZipStream *)>;

// content.xml into stream: the styles that the first pass collected, then the tables.
void write_content(Writer &w, const Book &book, const std::vector<std::string> &names,
                   ZipStream *stream) {
    book_for_each_sheet(const_cast<Book *>(&book), collect_styles, &w);
    const size_t styles_known =
        w.cell_styles.size() + w.number_styles.size() + w.column_styles.size();
    Pieces content(stream);
    w.body = &content;
    content += "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<office:document-content";
    content += NAMESPACES;
    content += "><office:automatic-styles>";
    content += w.data_styles;
    content += w.styles;
    content += "</office:automatic-styles><office:body><office:spreadsheet>";
    if (names.empty()) {
        // A spreadsheet holds at least one table; XLSX gets the same from its library.
        content += "<table:table table:name=\"Sheet1\"><table:table-column/><table:table-row>"
                   "<table:table-cell/></table:table-row></table:table>";
    } else {
        SheetJob job{&w, &names, 0};
        book_for_each_sheet(const_cast<Book *>(&book), write_sheet, &job);
    }
    content += "</office:spreadsheet></office:body></office:document-content>\n";
    content.flush();
    w.body = nullptr;
    // The tables name only styles the first pass found, which the file already holds.
    assert(w.cell_styles.size() + w.number_styles.size() + w.column_styles.size() == styles_known);
    (void)styles_known;
}

// The parts of the file in its order, content.xml written into its stream as it is made.
// The texts stay parts' until the archive is closed.
struct Parts {
    std::string mimetype;
    std::string manifest;
    std::string styles;
    std::string settings;
    ZipStreamPtr content{nullptr, zip_stream_free};
};

ZipEntry part(const char *name, const std::string *text, ZipStream *stream) {
    ZipEntry e{};
    e.name = const_cast<char *>(name);
    if (text != nullptr) {
        e.data = const_cast<char *>(text->data());
        e.size = text->size();
    }
    e.stream = stream;
    e.compress = 1;
    return e;
}

int write_parts(const Book &book, ZipWriter *zip, Parts &parts, OfficeSaveReport *report) {
    try {
        Writer w;
        std::vector<std::string> names =
            office_sheet_names(book, 1000, &w.report.renamed_sheets, &w.renamed);
        parts.mimetype = MIMETYPE;
        parts.manifest = MANIFEST;
        ZipEntry head[] = {part("mimetype", &parts.mimetype, nullptr),
                           part("META-INF/manifest.xml", &parts.manifest, nullptr)};
        // "mimetype" is stored as it is, for readers that look for it at a fixed offset.
        head[0].compress = 0;
        if (int rc = zip_writer_add(zip, head, sizeof head / sizeof head[0])) {
            return rc;
        }
        parts.content.reset(zip_writer_stream(zip, "content.xml"));
        if (parts.content == nullptr) {
            return ODS_ERR_MEMORY;
        }
        write_content(w, book, names, parts.content.get());
        parts.styles = styles_xml();
        std::string active = names.empty() ? "" : names[office_active_index(book)];
        parts.settings = settings_xml(book, names, active);
        if (report != nullptr) {
            *report = w.report;
        }
        ZipEntry rest[] = {part("content.xml", nullptr, parts.content.get()),
                           part("styles.xml", &parts.styles, nullptr),
                           part("settings.xml", &parts.settings, nullptr)};
        return zip_writer_add(zip, rest, sizeof rest / sizeof rest[0]);
    } catch (const std::bad_alloc &) {
        return ODS_ERR_MEMORY;
    } catch (const StreamRefused &refused) {
        return refused.rc;
    }
}

} // namespace

int ods_save(const Book *book, const char *path, OfficeSaveReport *report) {
    if (book == nullptr || path == nullptr) {
        return ODS_ERR_ARGUMENT;
    }
    return zip_write_archive<Parts>(
        path, [&](ZipWriter *zip, Parts &parts) { return write_parts(*book, zip, parts, report); });
}

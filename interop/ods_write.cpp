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
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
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

// The tables of content.xml, by far the largest part of a file. One block that realloc
// grows (large blocks by remapping their pages, so growing never holds two copies) with
// room left in front for the document's head, which is known only after the tables.
// Throws std::bad_alloc when memory runs out.
class Body {
public:
    Body() { reserve(FRONT + (1 << 20)); }
    ~Body() { std::free(block_); }
    Body(const Body &) = delete;
    Body &operator=(const Body &) = delete;

    Body &append(const char *text, size_t length) {
        if (end_ + length > capacity_) {
            reserve(std::max(capacity_ * 2, end_ + length));
        }
        std::memcpy(block_ + end_, text, length);
        end_ += length;
        return *this;
    }
    Body &append(size_t count, char c) {
        if (end_ + count > capacity_) {
            reserve(std::max(capacity_ * 2, end_ + count));
        }
        std::memset(block_ + end_, c, count);
        end_ += count;
        return *this;
    }
    Body &operator+=(const char *text) { return append(text, std::strlen(text)); }
    Body &operator+=(const std::string &text) { return append(text.data(), text.size()); }
    Body &operator+=(char c) { return append(1, c); }

    // Puts head in front of what was written.
    void prepend(const std::string &head) {
        if (head.size() > start_) {
            size_t shift = head.size() - start_;
            if (end_ + shift > capacity_) {
                reserve(end_ + shift);
            }
            std::memmove(block_ + start_ + shift, block_ + start_, end_ - start_);
            start_ += shift;
            end_ += shift;
        }
        start_ -= head.size();
        std::memcpy(block_ + start_, head.data(), head.size());
    }
    void clear() { end_ = start_ = FRONT; }
    char *data() { return block_ + start_; }
    size_t size() const { return end_ - start_; }

private:
    static constexpr size_t FRONT = 65536;
    void reserve(size_t capacity) {
        void *grown = std::realloc(block_, capacity);
        if (grown == nullptr) {
            throw std::bad_alloc();
        }
        block_ = static_cast<char *>(grown);
        capacity_ = capacity;
    }
    char *block_ = nullptr;
    size_t capacity_ = 0;
    size_t start_ = FRONT;
    size_t end_ = FRONT;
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
void append_number(Body &out, double value) {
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
    Body body;               // the tables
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
void append_paragraphs(Body &out, const char *text) {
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

void append_repeat(Body &out, const char *attribute, long long count) {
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
    if (row != w.row) {
        if (w.row != 0) {
            w.body += "</table:table-row>";
        }
        long long gap = row - w.row - 1;
        if (gap > 0) {
            w.body += "<table:table-row";
            append_repeat(w.body, "number-rows-repeated", gap);
            w.body += "><table:table-cell/></table:table-row>";
        }
        w.body += "<table:table-row>";
        w.row = row;
        w.col = 0;
    }
    long long gap = col - w.col - 1;
    if (gap > 0) {
        w.body += "<table:table-cell";
        append_repeat(w.body, "number-columns-repeated", gap);
        w.body += "/>";
    }
    w.col = col;
}

// The value attributes of a date or time, or false when the day number has no date the
// files can write (negative, too large, or in year 0 other than its time of day alone).
bool append_date_value(Body &out, double day_number) {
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
void append_value(Body &out, double value, OfficeFormatKind kind) {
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

int write_cell(Sheet *, Cell *cell, int row, int col, void *user_data) {
    Writer &w = *static_cast<Writer *>(user_data);
    const CellPrefs *prefs = cell_prefs(cell);
    const CellStyle &style = w.memo.get(*cell, prefs, [&] {
        OfficeFormat f = office_format_of(*cell);
        return CellStyle{cell_style(w, *prefs, f), f.kind, f.approximated};
    });
    w.report.approximated += style.approximated;
    OfficeFormatKind kind = style.kind;
    move_to(w, row, col);
    Body &out = w.body;
    out += "<table:table-cell";
    if (!style.name.empty()) {
        out += " table:style-name=\"";
        out += style.name;
        out += "\"";
    }
    const char *text = cell->text;
    double value = cell->value;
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
        bool translated = text != nullptr && office_formula_text(text, row, col, OFFICE_DIALECT_ODS,
                                                                 w.renamed, &w.formula);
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
    long long gap = col - c.last - 1;
    if (gap > 0) {
        w.body += "<table:table-column";
        append_repeat(w.body, "number-columns-repeated", gap);
        w.body += "/>";
    }
    w.body += "<table:table-column";
    if (width < 0) {
        w.body += " table:visibility=\"collapse\"";
    } else {
        w.body += " table:style-name=\"";
        w.body += column_style(w, width);
        w.body += "\"";
    }
    w.body += "/>";
    c.last = col;
    return 0;
}

struct SheetJob {
    Writer *writer;
    const std::vector<std::string> *names;
    size_t index;
};

int write_sheet(Sheet *sheet, const char *, void *user_data) {
    SheetJob &job = *static_cast<SheetJob *>(user_data);
    Writer &w = *job.writer;
    w.body += "<table:table table:name=\"";
    append_escaped(w.body, (*job.names)[job.index++]);
    w.body += "\">";
    ColumnWalk columns{&w};
    sheet_scan(sheet, 0, 1, 1, 0, write_column, &columns);
    if (columns.last == 0) {
        w.body += "<table:table-column/>"; // a table holds at least one column
    }
    w.row = 0;
    w.col = 0;
    sheet_scan(sheet, 1, 1, 0, 0, write_cell, &w);
    if (w.row != 0) {
        w.body += "</table:table-row>";
    } else {
        w.body += "<table:table-row><table:table-cell/></table:table-row>";
    }
    w.body += "</table:table>";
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

struct Entry {
    const char *name;
    const char *data;
    size_t size;
    int compress;
};

struct ArchiveJob {
    const Entry *entries;
    size_t count;
    size_t next;
};

int next_entry(ZipEntry *entry, void *user_data) {
    ArchiveJob &job = *static_cast<ArchiveJob *>(user_data);
    if (job.next == job.count) {
        return ZIP_STOP;
    }
    const Entry &e = job.entries[job.next++];
    entry->name = const_cast<char *>(e.name);
    entry->data = const_cast<char *>(e.data);
    entry->size = e.size;
    entry->compress = e.compress;
    return 0;
}

} // namespace

int ods_save(const Book *book, const char *path, OfficeSaveReport *report) {
    if (book == nullptr || path == nullptr) {
        return ODS_ERR_ARGUMENT;
    }
    try {
        Writer w;
        std::vector<std::string> names =
            office_sheet_names(*book, 1000, &w.report.renamed_sheets, &w.renamed);
        SheetJob job{&w, &names, 0};
        book_for_each_sheet(const_cast<Book *>(book), write_sheet, &job);
        if (names.empty()) {
            // A spreadsheet holds at least one table; XLSX gets the same from its library.
            w.body.clear();
            w.body += "<table:table table:name=\"Sheet1\"><table:table-column/><table:table-row>"
                      "<table:table-cell/></table:table-row></table:table>";
        }
        // The styles are known only after the cells: they go in front of the tables, which
        // stay where they are (no second copy of the largest part).
        std::string head =
            std::string("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<office:document-content") +
            NAMESPACES + "><office:automatic-styles>" + w.data_styles + w.styles +
            "</office:automatic-styles><office:body><office:spreadsheet>";
        Body &content = w.body;
        content.prepend(head);
        content += "</office:spreadsheet></office:body></office:document-content>\n";
        std::string mimetype = MIMETYPE;
        std::string manifest = MANIFEST;
        std::string styles = styles_xml();
        std::string active = names.empty() ? "" : names[office_active_index(*book)];
        std::string settings = settings_xml(*book, names, active);
        const Entry entries[] = {
            {"mimetype", mimetype.data(), mimetype.size(), 0},
            {"META-INF/manifest.xml", manifest.data(), manifest.size(), 1},
            {"content.xml", content.data(), content.size(), 1},
            {"styles.xml", styles.data(), styles.size(), 1},
            {"settings.xml", settings.data(), settings.size(), 1},
        };
        ArchiveJob archive{entries, sizeof entries / sizeof entries[0], 0};
        if (report != nullptr) {
            *report = w.report;
        }
        return zip_write(path, next_entry, &archive);
    } catch (const std::bad_alloc &) {
        return ODS_ERR_MEMORY;
    }
}

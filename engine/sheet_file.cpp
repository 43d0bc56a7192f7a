#include "engine/sheet_file.h"

#include "engine/cell.h"
#include "engine/sheet.h"
#include "engine/sheet_fill.h"
#include "kit/file_util.h"
#include "kit/text_util.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

namespace {

enum Layout { LAYOUT_TSV, LAYOUT_CSV, LAYOUT_LEDGER };

struct TypeInfo {
    Layout layout;
    bool values;
    bool gzip;
};

bool type_info(int type, TypeInfo *info) {
    static const TypeInfo table[10] = {
        {LAYOUT_TSV, false, false},    {LAYOUT_TSV, false, true},    {LAYOUT_TSV, true, false},
        {LAYOUT_TSV, true, true},      {LAYOUT_CSV, false, false},   {LAYOUT_CSV, true, false},
        {LAYOUT_LEDGER, false, false}, {LAYOUT_LEDGER, false, true}, {LAYOUT_LEDGER, true, false},
        {LAYOUT_LEDGER, true, true},
    };
    if (type < 1 || type > 10) {
        return false;
    }
    *info = table[type - 1];
    return true;
}

// Buffered writer over a stdio file that remembers the first failure, so the cell walk
// can stop at once and the caller reports it.
class Writer {
public:
    explicit Writer(FILE *file) : file_(file) {}

    bool failed() const { return failed_; }

    void put(const char *data, size_t n) {
        if (failed_) {
            return;
        }
        if (used_ + n > sizeof buffer_) {
            flush();
            if (n > sizeof buffer_) {
                failed_ = failed_ || std::fwrite(data, 1, n, file_) != n;
                return;
            }
        }
        std::memcpy(buffer_ + used_, data, n);
        used_ += n;
    }
    void put(const char *text) { put(text, std::strlen(text)); }
    void put_char(char c) { put(&c, 1); }

    // count copies of c; gaps of many empty rows or columns cost no more than their bytes.
    void put_repeated(char c, uint64_t count) {
        char block[4096];
        std::memset(block, c, sizeof block);
        while (count > 0 && !failed_) {
            size_t n = count < sizeof block ? static_cast<size_t>(count) : sizeof block;
            put(block, n);
            count -= n;
        }
    }

    void flush() {
        if (used_ > 0 && !failed_) {
            failed_ = std::fwrite(buffer_, 1, used_, file_) != used_;
        }
        used_ = 0;
    }

private:
    FILE *file_;
    char buffer_[1 << 16];
    size_t used_ = 0;
    bool failed_ = false;
};

struct SaveState {
    Writer *writer;
    TypeInfo info;
    int64_t row; // current position of the TSV/CSV writer
    int64_t col;
};

bool writes_value(const SaveState &s, const Cell *cell) {
    return s.info.values &&
           (cell->type == CELL_TYPE_FORMULA || cell->type == CELL_TYPE_FORMULA_LIVE);
}

void put_number(Writer *w, double v) {
    char number[64];
    std::snprintf(number, sizeof number, "%.14g", v);
    w->put(number);
}

void put_csv_quoted(Writer *w, const char *text) {
    for (const char *p = text; *p != '\0';) {
        const char *quote = std::strchr(p, '"');
        if (quote == nullptr) {
            w->put(p);
            return;
        }
        w->put(p, static_cast<size_t>(quote - p) + 1);
        w->put_char('"');
        p = quote + 1;
    }
}

int save_visit(Sheet *, Cell *cell, int row, int col, void *user_data) {
    SaveState &s = *static_cast<SaveState *>(user_data);
    Writer *w = s.writer;
    if (s.info.layout == LAYOUT_LEDGER) {
        if (cell->text == nullptr) {
            return 0;
        }
        char position[32];
        std::snprintf(position, sizeof position, "%u\t%u\t", static_cast<unsigned>(row),
                      static_cast<unsigned>(col));
        w->put(position);
        if (writes_value(s, cell)) {
            put_number(w, cell->value);
        } else {
            w->put(cell->text);
        }
        w->put_char('\n');
        return w->failed() ? 1 : 0;
    }
    const char separator = s.info.layout == LAYOUT_CSV ? ',' : '\t';
    if (row > s.row) {
        w->put_repeated('\n', static_cast<uint64_t>(row - s.row));
        s.row = row;
        s.col = 1;
    }
    if (col > s.col) {
        w->put_repeated(separator, static_cast<uint64_t>(col - s.col));
        s.col = col;
    }
    if (cell->text != nullptr) {
        if (s.info.layout == LAYOUT_CSV) {
            w->put("\"'", 2);
            if (writes_value(s, cell)) {
                put_number(w, cell->value);
            } else {
                put_csv_quoted(w, cell->text);
            }
            w->put_char('"');
        } else if (writes_value(s, cell)) {
            put_number(w, cell->value);
        } else {
            // The apostrophe keeps a text that looks like a number text when read back.
            if (cell->type == CELL_TYPE_TEXT) {
                w->put_char('\'');
            }
            w->put(cell->text);
        }
    }
    return w->failed() ? 1 : 0;
}

int recompress(const char *path) {
    int64_t length = 0;
    char *data = file_load(path, &length, 0, nullptr);
    if (data == nullptr) {
        return 1;
    }
    int rc = file_save(path, data, length, FILE_SAVE_GZIP);
    std::free(data);
    return rc;
}

bool is_ledger_header(const char *text, size_t length) {
    return length >= SHEET_LEDGER_HEADER_LENGTH &&
           std::memcmp(text, SHEET_LEDGER_HEADER, SHEET_LEDGER_HEADER_LENGTH) == 0;
}

char *find_byte(char *p, char *end, char c) {
    return static_cast<char *>(std::memchr(p, c, static_cast<size_t>(end - p)));
}

// Strict decimal conversion of the bytes [p, end) (white space around the digits allowed),
// done in place: the byte at end is zeroed for the conversion and put back.
bool parse_position(char *p, char *end, int *value) {
    if (std::memchr(p, '\0', static_cast<size_t>(end - p)) != nullptr) {
        return false;
    }
    char saved = *end;
    *end = '\0';
    int v = 0;
    int rc = text_to_int(p, &v, nullptr, 1);
    *end = saved;
    if (rc != 0 || v <= 0) {
        return false;
    }
    *value = v;
    return true;
}

// Stores content [p, end) at (row, col). The text is zero-terminated in place for the call
// and restored, unless it runs to the end of the buffer, where no byte may be touched.
Cell *store_content(SheetFill *fill, int64_t row, int64_t col, char *p, char *end,
                    const char *buffer_end) {
    if (row > SHEET_MAX_ROW || col > SHEET_MAX_COL) {
        return nullptr;
    }
    if (end == buffer_end) {
        std::string copy(p, static_cast<size_t>(end - p));
        return sheet_fill_cell(fill, static_cast<int>(row), static_cast<int>(col), copy.c_str());
    }
    char saved = *end;
    *end = '\0';
    Cell *cell = sheet_fill_cell(fill, static_cast<int>(row), static_cast<int>(col), p);
    *end = saved;
    return cell;
}

// Ledger lines after the header. Returns false when a well-formed line could not be
// stored; the text is then exactly as it was on entry.
bool parse_ledger(Sheet *sheet, char *text, size_t length) {
    char *end = text + length;
    char *p = text + SHEET_LEDGER_HEADER_LENGTH;
    SheetFill fill = sheet_fill_start(sheet);
    while (p < end) {
        char *line_end = find_byte(p, end, '\n');
        if (line_end == nullptr) {
            line_end = end;
        }
        // Fields never reach into the next line: a line without both tabs is malformed.
        char *tab1 = find_byte(p, line_end, '\t');
        if (tab1 == nullptr) {
            return true;
        }
        char *tab2 = find_byte(tab1 + 1, line_end, '\t');
        if (tab2 == nullptr) {
            return true;
        }
        int row = 0;
        int col = 0;
        if (!parse_position(p, tab1, &row) || !parse_position(tab1 + 1, tab2, &col)) {
            return true;
        }
        char *content = tab2 + 1;
        char *content_end = line_end;
        if (line_end < end && content_end > content && content_end[-1] == '\r') {
            content_end--;
        }
        if (store_content(&fill, row, col, content, content_end, end) == nullptr) {
            return false;
        }
        p = line_end < end ? line_end + 1 : end;
    }
    return true;
}

bool parse_tsv(Sheet *sheet, char *text, size_t length) {
    // Bytes that end a field.
    static const struct Table {
        bool ends[256];
        Table() : ends{} { ends['\t'] = ends['\n'] = ends['\r'] = ends[0] = true; }
    } table;
    char *end = text + length;
    char *p = text;
    SheetFill fill = sheet_fill_start(sheet);
    int64_t row = 1;
    int64_t col = 1;
    while (p < end) {
        char *q = p;
        while (q < end && !table.ends[static_cast<unsigned char>(*q)]) {
            q++;
        }
        char delimiter = q < end ? *q : '\0';
        if (q > p && store_content(&fill, row, col, p, q, end) == nullptr) {
            return false;
        }
        if (q == end) {
            break;
        }
        p = q + 1;
        if (delimiter == '\n' || delimiter == '\r') {
            if (delimiter == '\r' && p < end && *p == '\n') {
                p++;
            }
            row++;
            col = 1;
        } else {
            col++;
        }
    }
    return true;
}

} // namespace

int sheet_save(const Sheet *sheet, const char *path, int type) {
    TypeInfo info;
    if (sheet == nullptr || path == nullptr || path[0] == '\0' || !type_info(type, &info)) {
        return 1;
    }
    FILE *file = std::fopen(path, "w");
    if (file == nullptr) {
        return 1;
    }
    auto writer = std::make_unique<Writer>(file);
    SaveState state{writer.get(), info, 1, 1};
    if (info.layout == LAYOUT_LEDGER) {
        writer->put(SHEET_LEDGER_HEADER, SHEET_LEDGER_HEADER_LENGTH);
    }
    // The walk only reads; the visit signature is shared with walks that edit cells.
    int rc = sheet_scan(const_cast<Sheet *>(sheet), 1, 1, 0, 0, save_visit, &state);
    if (info.layout != LAYOUT_LEDGER) {
        writer->put_char('\n');
    }
    writer->flush();
    bool failed = rc != 0 || writer->failed();
    if (std::fclose(file) != 0) {
        failed = true;
    }
    if (failed) {
        return 1;
    }
    return info.gzip ? recompress(path) : 0;
}

Sheet *sheet_load(const char *path, const char *charset, int *type) {
    if (path == nullptr || path[0] == '\0') {
        return nullptr;
    }
    int64_t length = 0;
    int kind = 0;
    char *data = file_load(path, &length, FILE_LOAD_TERMINATE | FILE_LOAD_GZIP, &kind);
    if (data == nullptr) {
        return nullptr;
    }
    int parsed_type = 0;
    Sheet *sheet = sheet_parse(data, static_cast<size_t>(length), charset, &parsed_type);
    std::free(data);
    if (sheet != nullptr && type != nullptr) {
        *type = kind == FILE_KIND_GZIP ? parsed_type + 1 : parsed_type;
    }
    return sheet;
}

Sheet *sheet_parse(char *text, size_t length, const char *charset, int *type) {
    if (text == nullptr && length > 0) {
        return nullptr;
    }
    char *converted = nullptr;
    if (charset != nullptr && length > 0) {
        // Validity is judged up to the first zero byte, and only within length.
        size_t n = strnlen(text, length);
        if (n > 0 && !utf8_text_valid(text, static_cast<int>(n))) {
            std::string terminated(text, n);
            if (text_convert_charset(terminated.c_str(), charset, &converted, "UTF-8") != 0) {
                return nullptr;
            }
            text = converted;
            length = std::strlen(converted);
        }
    }
    SheetPtr sheet(sheet_new());
    int parsed_type = FILE_TYPE_TSV_CONTENT;
    bool ok = sheet != nullptr;
    if (ok && is_ledger_header(text, length)) {
        if (parse_ledger(sheet.get(), text, length)) {
            parsed_type = FILE_TYPE_LEDGER;
        } else {
            // A cell that cannot be stored (beyond the sheet's limits or out of memory)
            // means this is no ledger we can hold: show the text as it stands instead.
            sheet.reset(sheet_new());
            ok = sheet != nullptr && parse_tsv(sheet.get(), text, length);
        }
    } else if (ok) {
        ok = parse_tsv(sheet.get(), text, length);
    }
    std::free(converted);
    if (!ok) {
        return nullptr;
    }
    if (type != nullptr) {
        *type = parsed_type;
    }
    return sheet.release();
}

const char *file_type_name(int type) {
    static const char *const names[] = {
        "TSV content",  "TSV.gz content",
        "TSV value",    "TSV.gz value",
        "CSV content",  "CSV value",
        "Ledger",       "Ledger.gz",
        "Ledger value", "Ledger.gz value",
        "TSV Book",     "TSV Book (+value)",
        "Ledger Book",  "Ledger Book (+value)",
    };
    if (type < 1 || type > 14) {
        return "?";
    }
    return names[type - 1];
}

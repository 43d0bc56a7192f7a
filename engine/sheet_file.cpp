#include "engine/sheet_file.h"

#include "engine/cell.h"
#include "engine/sheet.h"
#include "engine/sheet_fill.h"
#include "kit/file_util.h"
#include "kit/text_util.h"
#include "kit/zip.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <new>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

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

// Buffered writer over a stdio file, a ZIP stream, or (both none) into a growing malloc'd
// block, that remembers the first failure, so the cell walk can stop at once and the caller
// reports it.
class Writer {
public:
    Writer() : file_(nullptr) {}
    explicit Writer(FILE *file) : file_(file) {}
    explicit Writer(ZipStream *stream) : file_(nullptr), stream_(stream) {}
    ~Writer() { std::free(block_); }

    // The block written so far (memory writers), now the caller's; none after a failure.
    char *take_block(size_t *length) {
        flush();
        if (failed_ || !reserve(1)) {
            return nullptr;
        }
        block_[block_used_] = '\0';
        *length = block_used_;
        char *out = block_;
        block_ = nullptr;
        return out;
    }

    bool failed() const { return failed_; }

    void put(const char *data, size_t n) {
        if (failed_) {
            return;
        }
        if (used_ + n > sizeof buffer_) {
            flush();
            if (n > sizeof buffer_) {
                emit(data, n);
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
        if (count <= sizeof buffer_ - used_) {
            std::memset(buffer_ + used_, c, count); // the usual gap of one
            used_ += count;
            return;
        }
        char block[4096];
        std::memset(block, c, sizeof block);
        while (count > 0 && !failed_) {
            size_t n = count < sizeof block ? count : sizeof block;
            put(block, n);
            count -= n;
        }
    }

    void flush() {
        if (used_ > 0) {
            emit(buffer_, used_);
        }
        used_ = 0;
    }

private:
    // The buffer's way out, taken once per 64 KiB: kept out of put so that put stays small.
    __attribute__((noinline)) void emit(const char *data, size_t n) {
        if (failed_) {
            return;
        }
        if (file_ != nullptr) {
            failed_ = std::fwrite(data, 1, n, file_) != n;
            return;
        }
        if (stream_ != nullptr) {
            failed_ = zip_stream_write(stream_, data, n) != 0;
            return;
        }
        if (!reserve(n)) {
            failed_ = true;
            return;
        }
        std::memcpy(block_ + block_used_, data, n);
        block_used_ += n;
    }

    // Room for n more bytes in the block, which at least doubles.
    bool reserve(size_t n) {
        if (block_size_ - block_used_ >= n) {
            return true;
        }
        size_t size = std::max(block_used_ + n, 2 * block_size_ + 4096);
        auto *grown = static_cast<char *>(std::realloc(block_, size));
        if (grown == nullptr) {
            return false;
        }
        block_ = grown;
        block_size_ = size;
        return true;
    }

    char *block_ = nullptr;
    size_t block_size_ = 0;
    size_t block_used_ = 0;
    FILE *file_;
    ZipStream *stream_ = nullptr;
    char buffer_[1 << 16];
    size_t used_ = 0;
    bool failed_ = false;
};

struct SaveState {
    Writer *writer;
    TypeInfo info;
    int64_t row; // current position of the TSV/CSV writer; the ledger writer's last row
    int64_t col;
    char row_prefix[16]; // ledger: the last row's number and a tab
    size_t row_prefix_length;
    bool formula_values; // a formula whose value a value layout writes was met
};

// Writes the decimal digits of n at out (room for 10) and returns their count.
size_t put_decimal(char *out, unsigned n) {
    char digits[10];
    size_t count = 0;
    do {
        digits[count++] = static_cast<char>('0' + n % 10);
        n /= 10;
    } while (n != 0);
    for (size_t i = 0; i < count; i++) {
        out[i] = digits[count - 1 - i];
    }
    return count;
}

bool writes_value(const SaveState &s, const Cell *cell) {
    return s.info.values &&
           (cell->type == CELL_TYPE_FORMULA || cell->type == CELL_TYPE_FORMULA_LIVE);
}

// "%.14g" of v. Whole numbers below 10^14 print as their plain digits there (exact in a
// double, no exponent), which is worth doing by hand: they are the common values.
void put_number(Writer *w, double v) {
    if (v > -1e14 && v < 1e14 && v == static_cast<double>(static_cast<int64_t>(v))) {
        char digits[24];
        char *end = digits + sizeof digits;
        char *p = end;
        int64_t n = static_cast<int64_t>(v);
        uint64_t u = n < 0 ? static_cast<uint64_t>(-n) : static_cast<uint64_t>(n);
        do {
            *--p = static_cast<char>('0' + u % 10);
            u /= 10;
        } while (u != 0);
        if (n < 0 || std::signbit(v)) {
            *--p = '-';
        }
        w->put(p, static_cast<size_t>(end - p));
        return;
    }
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
    CellTextBuffer buffer;
    size_t length = 0;
    const char *text = cell_text_sized(cell, &buffer, &length);
    if (text != nullptr &&
        (cell->type == CELL_TYPE_FORMULA || cell->type == CELL_TYPE_FORMULA_LIVE)) {
        s.formula_values = true;
    }
    if (s.info.layout == LAYOUT_LEDGER) {
        if (text == nullptr) {
            return 0;
        }
        // The row's part of the position is the same for all the cells of a row.
        if (row != s.row) {
            s.row = row;
            s.row_prefix_length = put_decimal(s.row_prefix, static_cast<unsigned>(row));
            s.row_prefix[s.row_prefix_length++] = '\t';
        }
        char position[40];
        std::memcpy(position, s.row_prefix, s.row_prefix_length);
        size_t n = s.row_prefix_length;
        n += put_decimal(position + n, static_cast<unsigned>(col));
        position[n++] = '\t';
        w->put(position, n);
        if (writes_value(s, cell)) {
            put_number(w, cell->value);
        } else {
            w->put(text, length);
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
    if (text != nullptr) {
        if (s.info.layout == LAYOUT_CSV) {
            w->put("\"'", 2);
            if (writes_value(s, cell)) {
                put_number(w, cell->value);
            } else {
                put_csv_quoted(w, text);
            }
            w->put_char('"');
        } else if (writes_value(s, cell)) {
            put_number(w, cell->value);
        } else {
            // The apostrophe keeps a text that looks like a number text when read back.
            if (cell->type == CELL_TYPE_TEXT) {
                w->put_char('\'');
            }
            w->put(text, length);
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

// Stores content [p, end) at (row, col).
Cell *store_content(SheetFill *fill, int64_t row, int64_t col, const char *p, const char *end) {
    if (row > SHEET_MAX_ROW || col > SHEET_MAX_COL) {
        return nullptr;
    }
    return sheet_fill_cell(fill, static_cast<int>(row), static_cast<int>(col), p,
                           static_cast<size_t>(end - p));
}

// Why storing a text stopped.
enum StoreResult { STORE_OK = 0, STORE_LIMIT = 1, STORE_MEMORY = 2 };

// Stores content [p, end) at (row, col): STORE_LIMIT for a place beyond the sheet.
StoreResult store_at(SheetFill *fill, int64_t row, int64_t col, const char *p, const char *end) {
    if (row > SHEET_MAX_ROW || col > SHEET_MAX_COL) {
        return STORE_LIMIT;
    }
    return store_content(fill, row, col, p, end) != nullptr ? STORE_OK : STORE_MEMORY;
}

// Ledger lines after the header. Returns why a well-formed line could not be stored; the
// text is then exactly as it was on entry.
StoreResult store_ledger_lines(SheetFill *fill, char *text, size_t length) {
    char *end = text + length;
    char *p = text + SHEET_LEDGER_HEADER_LENGTH;
    while (p < end) {
        char *line_end = find_byte(p, end, '\n');
        if (line_end == nullptr) {
            line_end = end;
        }
        // Fields never reach into the next line: a line without both tabs is malformed.
        char *tab1 = find_byte(p, line_end, '\t');
        if (tab1 == nullptr) {
            return STORE_OK;
        }
        char *tab2 = find_byte(tab1 + 1, line_end, '\t');
        if (tab2 == nullptr) {
            return STORE_OK;
        }
        int row = 0;
        int col = 0;
        if (!parse_position(p, tab1, &row) || !parse_position(tab1 + 1, tab2, &col)) {
            return STORE_OK;
        }
        char *content = tab2 + 1;
        char *content_end = line_end;
        if (line_end < end && content_end > content && content_end[-1] == '\r') {
            content_end--;
        }
        if (StoreResult rc = store_at(fill, row, col, content, content_end)) {
            return rc;
        }
        p = line_end < end ? line_end + 1 : end;
    }
    return STORE_OK;
}

// Whether c ends a TSV field: a tab, a line end or a zero byte, all below 0x0e.
bool ends_tsv_field(unsigned char c) {
    const unsigned enders = 1u << '\t' | 1u << '\n' | 1u << '\r' | 1u << '\0';
    return c < 0x0e && (enders >> c & 1u) != 0;
}

// The first byte at or after p that ends a TSV field, or end.
const char *tsv_field_end(const char *p, const char *end) {
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
    // Eight bytes at a time: the lowest flag marks the first byte below 0x0e, which all
    // four enders are; one that is none of them is content, and the search goes on.
    const uint64_t ones = 0x0101010101010101u;
    while (end - p >= 8) {
        uint64_t v;
        std::memcpy(&v, p, sizeof v);
        uint64_t low = (v - ones * 0x0e) & ~v & (ones * 0x80);
        if (low == 0) {
            p += 8;
            continue;
        }
        p += __builtin_ctzll(low) / 8;
        if (ends_tsv_field(static_cast<unsigned char>(*p))) {
            return p;
        }
        p++;
    }
#endif
    while (p < end && !ends_tsv_field(static_cast<unsigned char>(*p))) {
        p++;
    }
    return p;
}

// Bit i set when byte p[i] ends a TSV field, for the 64 bytes at p.
uint64_t tsv_enders(const char *p) {
    uint64_t mask = 0;
#if defined(__SSE2__)
    for (int i = 0; i < 4; i++) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i *>(p + 16 * i));
        const __m128i enders = _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(v, _mm_set1_epi8('\t')),
                                                         _mm_cmpeq_epi8(v, _mm_set1_epi8('\n'))),
                                            _mm_or_si128(_mm_cmpeq_epi8(v, _mm_set1_epi8('\r')),
                                                         _mm_cmpeq_epi8(v, _mm_setzero_si128())));
        mask |= uint64_t{static_cast<uint16_t>(_mm_movemask_epi8(enders))} << (16 * i);
    }
#else
    for (int i = 0; i < 64; i++) {
        mask |= uint64_t{ends_tsv_field(static_cast<unsigned char>(p[i]))} << i;
    }
#endif
    return mask;
}

// Finds the ends of the fields of a text one after the other, 64 bytes at a time: each
// field then costs a bit scan of the block's mask of enders.
class TsvFieldEnds {
public:
    TsvFieldEnds(const char *text, const char *end) : block_(text), scanned_(text), end_(end) {}
    // tsv_field_end(p, end), for p at or after the last call's p.
    const char *next(const char *p) {
        while (true) {
            if (p < scanned_) {
                if (uint64_t later = mask_ >> (p - block_)) {
                    return p + __builtin_ctzll(later);
                }
                p = scanned_;
            }
            if (end_ - p < 64) {
                return tsv_field_end(p, end_);
            }
            block_ = p;
            scanned_ = p + 64;
            mask_ = tsv_enders(p);
        }
    }

private:
    const char *block_;   // mask_ stands for the 64 bytes from here
    const char *scanned_; // to here
    const char *end_;
    uint64_t mask_ = 0;
};

// The TSV reader from (*row, *col) on, which it leaves where the text ends, so that a text
// read in parts, each ending before a field's end, gives what the whole text gives.
int tsv_rows_from(const char *text, size_t length, int64_t *row_at, int64_t *col_at,
                  SheetTextRowVisit visit, void *user_data) {
    // A row's fields gather here; a very long row is handed on in parts, so the list never
    // grows beyond a few pages whatever the text.
    constexpr size_t batch = 1024;
    SheetTextField fields[batch];
    size_t count = 0;
    const char *end = text + length;
    const char *p = text;
    int64_t row = *row_at;
    int64_t col = *col_at;
    TsvFieldEnds field_ends(text, end);
    while (p < end) {
        const char *q = field_ends.next(p);
        if (q > p) {
            fields[count++] = SheetTextField{col, p, static_cast<size_t>(q - p)};
        }
        char delimiter = q < end ? *q : '\n';
        bool row_ends = delimiter == '\n' || delimiter == '\r';
        if (count == batch || (row_ends && count > 0)) {
            if (int rc = visit(row, fields, count, user_data)) {
                return rc;
            }
            count = 0;
        }
        if (q == end) {
            break;
        }
        p = q + 1;
        if (row_ends) {
            if (delimiter == '\r' && p < end && *p == '\n') {
                p++;
            }
            row++;
            col = 1;
        } else {
            col++;
        }
    }
    *row_at = row;
    *col_at = col;
    return count > 0 ? visit(row, fields, count, user_data) : 0;
}

} // namespace

// A field starts at a byte that is no ender after one that is (or at the start): counted
// from the masks of enders, 64 bytes at a time.
size_t sheet_tsv_count_fields(const char *text, size_t length) {
    size_t count = 0;
    uint64_t before = 1; // the place before the text counts as an ender
    size_t i = 0;
    for (; length - i >= 64; i += 64) {
        const uint64_t enders = tsv_enders(text + i);
        count += static_cast<size_t>(__builtin_popcountll(~enders & (enders << 1 | before)));
        before = enders >> 63;
    }
    for (; i < length; i++) {
        const uint64_t ender = ends_tsv_field(static_cast<unsigned char>(text[i])) ? 1 : 0;
        count += before & (ender ^ 1);
        before = ender;
    }
    return count;
}

namespace {

// Stores the fields of a TSV text, or of its parts one after the other, through fill.
struct TsvStore {
    SheetFill *fill;
    int64_t row = 1; // where the next part goes on
    int64_t col = 1;
    StoreResult result = STORE_OK; // why a field could not be stored

    static int visit(int64_t row, const SheetTextField *fields, size_t count, void *ud) {
        auto *t = static_cast<TsvStore *>(ud);
        for (size_t i = 0; i < count; i++) {
            const SheetTextField &f = fields[i];
            t->result = store_at(t->fill, row, f.col, f.text, f.text + f.length);
            if (t->result != STORE_OK) {
                return 1;
            }
        }
        return 0;
    }
    // The next part: length bytes ending where a field ends, or at the text's end.
    StoreResult store(const char *text, size_t length) {
        cell_reserve(sheet_tsv_count_fields(text, length));
        tsv_rows_from(text, length, &row, &col, visit, this);
        return result;
    }
};

// The fields of a TSV text, stored through fill; why one could not be stored.
StoreResult store_tsv_fields(SheetFill *fill, char *text, size_t length) {
    TsvStore store{fill};
    return store.store(text, length);
}

// Stores a text into sheet with one of the two readers above. *settled is cleared unless
// recalculating the sheet is known to change nothing.
StoreResult fill_sheet(Sheet *sheet, StoreResult (*store)(SheetFill *, char *, size_t), char *text,
                       size_t length, bool *settled) {
    SheetFill fill = sheet_fill_start(sheet);
    StoreResult stored = STORE_MEMORY;
    try {
        stored = store(&fill, text, length);
    } catch (const std::bad_alloc &) {
        stored = STORE_MEMORY;
    }
    if (sheet_fill_finish(&fill) != 0 && stored == STORE_OK) {
        stored = STORE_MEMORY;
    }
    *settled = !fill.unordered;
    return stored;
}

// sheet_parse, also telling whether the parsed sheet is settled (see sheet_load_settled)
// and why it failed (SHEET_PARSE_*).
Sheet *parse_sheet(char *text, size_t length, const char *charset, int *type, bool *settled,
                   int *status) {
    *settled = false;
    *status = SHEET_PARSE_ERR_TEXT;
    if (text == nullptr && length > 0) {
        return nullptr;
    }
    char *converted = nullptr;
    // The whole length is judged and converted, zero bytes included: a stray zero byte
    // must not cut off the text after it.
    if (charset != nullptr && length > 0 && !utf8_span_valid(text, length)) {
        size_t converted_length = 0;
        int rc = text_convert_charset_length(text, length, charset, &converted, &converted_length,
                                             "UTF-8");
        if (rc != 0) {
            *status = rc == -1 ? SHEET_PARSE_ERR_MEMORY : SHEET_PARSE_ERR_CHARSET;
            return nullptr;
        }
        text = converted;
        length = converted_length;
    }
    SheetPtr sheet(sheet_new());
    int parsed_type = FILE_TYPE_TSV_CONTENT;
    StoreResult stored = sheet != nullptr ? STORE_OK : STORE_MEMORY;
    if (stored == STORE_OK && is_ledger_header(text, length)) {
        stored = fill_sheet(sheet.get(), store_ledger_lines, text, length, settled);
        if (stored == STORE_OK) {
            parsed_type = FILE_TYPE_LEDGER;
        } else if (stored == STORE_LIMIT) {
            // A cell beyond the sheet's limits means this is no ledger we can hold: show the
            // text as it stands instead. Want of memory is never papered over this way.
            sheet.reset(sheet_new());
            stored = sheet == nullptr
                         ? STORE_MEMORY
                         : fill_sheet(sheet.get(), store_tsv_fields, text, length, settled);
        }
    } else if (stored == STORE_OK) {
        stored = fill_sheet(sheet.get(), store_tsv_fields, text, length, settled);
    }
    std::free(converted);
    if (stored != STORE_OK) {
        *settled = false;
        *status = stored == STORE_MEMORY ? SHEET_PARSE_ERR_MEMORY : SHEET_PARSE_ERR_TEXT;
        return nullptr;
    }
    if (type != nullptr) {
        *type = parsed_type;
    }
    *status = SHEET_PARSE_OK;
    return sheet.release();
}

} // namespace

namespace {

// Writes the sheet as a text layout; false when the walk or the writer failed. *formulas
// (when given) tells whether a value layout would write a value for a formula.
bool write_sheet(const Sheet *sheet, const TypeInfo &info, Writer *writer,
                 bool *formulas = nullptr) {
    SaveState state{writer, info, info.layout == LAYOUT_LEDGER ? -1 : 1, 1, {}, 0, false};
    if (info.layout == LAYOUT_LEDGER) {
        writer->put(SHEET_LEDGER_HEADER, SHEET_LEDGER_HEADER_LENGTH);
    }
    // The walk only reads; the visit signature is shared with walks that edit cells.
    int rc = sheet_scan(const_cast<Sheet *>(sheet), 1, 1, 0, 0, save_visit, &state);
    if (info.layout != LAYOUT_LEDGER) {
        writer->put_char('\n');
    }
    writer->flush();
    if (formulas != nullptr) {
        *formulas = state.formula_values;
    }
    return rc == SHEET_SCAN_DONE && !writer->failed();
}

} // namespace

int sheet_tsv_rows(const char *text, size_t length, SheetTextRowVisit visit, void *user_data) {
    if (text == nullptr || visit == nullptr) {
        return 0;
    }
    int64_t row = 1;
    int64_t col = 1;
    return tsv_rows_from(text, length, &row, &col, visit, user_data);
}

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
    bool failed = !write_sheet(sheet, info, writer.get());
    if (std::fclose(file) != 0) {
        failed = true;
    }
    if (failed) {
        return 1;
    }
    return info.gzip ? recompress(path) : 0;
}

int sheet_save_stream(const Sheet *sheet, FILE *stream, int type) {
    TypeInfo info;
    if (sheet == nullptr || stream == nullptr || !type_info(type, &info) || info.gzip) {
        return 1;
    }
    auto writer = std::make_unique<Writer>(stream);
    return write_sheet(sheet, info, writer.get()) ? 0 : 1;
}

char *sheet_save_text(const Sheet *sheet, int type, size_t *length) {
    return sheet_save_text_noting(sheet, type, length, nullptr);
}

char *sheet_save_text_noting(const Sheet *sheet, int type, size_t *length, int *formulas) {
    TypeInfo info;
    if (sheet == nullptr || length == nullptr || !type_info(type, &info) || info.gzip) {
        return nullptr;
    }
    try {
        auto writer = std::make_unique<Writer>();
        bool met = false;
        if (!write_sheet(sheet, info, writer.get(), &met)) {
            return nullptr;
        }
        if (formulas != nullptr) {
            *formulas = met ? 1 : 0;
        }
        return writer->take_block(length);
    } catch (const std::bad_alloc &) {
        return nullptr;
    }
}

int sheet_save_zip_stream(const Sheet *sheet, int type, ZipStream *stream, int *formulas) {
    TypeInfo info;
    if (sheet == nullptr || stream == nullptr || !type_info(type, &info) || info.gzip) {
        return 1;
    }
    try {
        auto writer = std::make_unique<Writer>(stream);
        bool met = false;
        bool ok = write_sheet(sheet, info, writer.get(), &met);
        if (ok) {
            writer->flush();
            ok = !writer->failed();
        }
        if (formulas != nullptr) {
            *formulas = met ? 1 : 0;
        }
        return ok ? 0 : 1;
    } catch (const std::bad_alloc &) {
        return 1;
    }
}

Sheet *sheet_load(const char *path, const char *charset, int *type) {
    return sheet_load_settled(path, charset, type, nullptr);
}

Sheet *sheet_load_settled(const char *path, const char *charset, int *type, int *settled) {
    SheetLoadOptions options;
    options.charset = charset;
    options.gzip_fallback = true;
    SheetLoadResult result;
    Sheet *sheet = sheet_load_checked(path, options, &result);
    if (sheet != nullptr && type != nullptr) {
        *type = result.type;
    }
    if (settled != nullptr) {
        *settled = result.settled;
    }
    return sheet;
}

namespace {

enum StreamResult { STREAM_DONE, STREAM_FAILED, STREAM_NOT_TAKEN };

// The last byte in [text, end) that ends a TSV field, or none.
const char *last_field_end(const char *text, const char *end) {
    while (end > text) {
        if (ends_tsv_field(static_cast<unsigned char>(*--end))) {
            return end;
        }
    }
    return nullptr;
}

// Reads the plain file of size bytes at fd as TSV in parts of options.part_size bytes,
// each parsed up to its last field end while the rest waits for the next part. On
// STREAM_DONE *out holds the sheet and r is filled in; STREAM_FAILED says why in r;
// STREAM_NOT_TAKEN (a gzip or ledger file, or a text to convert from its character set)
// leaves the whole file to the caller.
StreamResult stream_tsv(int fd, int64_t size, const SheetLoadOptions &options, SheetLoadResult &r,
                        Sheet **out) {
    struct Buffer {
        char *data = nullptr;
        ~Buffer() { std::free(data); }
    } buffer;
    size_t capacity = options.part_size;
    buffer.data = static_cast<char *>(std::malloc(capacity));
    SheetPtr sheet(sheet_new());
    if (buffer.data == nullptr || sheet == nullptr) {
        r.status = SHEET_LOAD_ERR_MEMORY;
        return STREAM_FAILED;
    }
    SheetFill fill = sheet_fill_start(sheet.get());
    TsvStore store{&fill};
    size_t kept = 0;   // bytes at the buffer's start still to parse
    int64_t taken = 0; // bytes read from the file
    bool first = true;
    for (;;) {
        if (kept == capacity) {
            // One field longer than the buffer: it grows until the field ends in it.
            auto *grown = static_cast<char *>(std::realloc(buffer.data, 2 * capacity));
            if (grown == nullptr) {
                r.status = SHEET_LOAD_ERR_MEMORY;
                return STREAM_FAILED;
            }
            buffer.data = grown;
            capacity *= 2;
        }
        size_t want = static_cast<size_t>(
            std::min<int64_t>(static_cast<int64_t>(capacity - kept), size - taken));
        ssize_t got = want > 0 ? read(fd, buffer.data + kept, want) : 0;
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got < 0 || (got == 0 && taken < size)) {
            r.status = SHEET_LOAD_ERR_READ;
            r.file.status = FILE_LOAD_ERR_READ;
            return STREAM_FAILED;
        }
        taken += got;
        const char *text = buffer.data;
        const char *end = text + kept + static_cast<size_t>(got);
        if (first && end - text < SHEET_LEDGER_HEADER_LENGTH && taken < size) {
            kept = static_cast<size_t>(end - text); // too little to tell a ledger yet
            continue;
        }
        if (first) {
            first = false;
            const auto *b = reinterpret_cast<const unsigned char *>(text);
            if ((end - text >= 2 && b[0] == 0x1F && b[1] == 0x8B) ||
                is_ledger_header(text, static_cast<size_t>(end - text))) {
                return STREAM_NOT_TAKEN;
            }
        }
        const bool last = taken == size;
        // Up to the last field end the text parses as it would whole; a part cut there
        // never splits a field, a line end or a character.
        const char *cut = last ? end : last_field_end(text, end);
        if (!last && cut != nullptr && cut > text && *cut == '\n' && cut[-1] == '\r') {
            cut--; // the two bytes of a line end go into one part
        }
        if (cut == nullptr) {
            kept = static_cast<size_t>(end - text);
            continue;
        }
        const size_t length = static_cast<size_t>(cut - text);
        if (options.charset != nullptr && !utf8_span_valid(text, length)) {
            return STREAM_NOT_TAKEN; // the whole text is converted, as one
        }
        StoreResult stored = STORE_MEMORY;
        try {
            stored = store.store(text, length);
        } catch (const std::bad_alloc &) {
            stored = STORE_MEMORY;
        }
        if (stored != STORE_OK) {
            r.status = stored == STORE_MEMORY ? SHEET_LOAD_ERR_MEMORY : SHEET_LOAD_ERR_TEXT;
            return STREAM_FAILED;
        }
        if (last) {
            break;
        }
        kept = static_cast<size_t>(end - cut);
        std::memmove(buffer.data, cut, kept);
    }
    if (sheet_fill_finish(&fill) != 0) {
        r.status = SHEET_LOAD_ERR_MEMORY;
        return STREAM_FAILED;
    }
    r.status = SHEET_LOAD_OK;
    r.type = FILE_TYPE_TSV_CONTENT;
    r.settled = fill.unordered ? 0 : 1;
    r.file.status = FILE_LOAD_OK;
    r.file.length = size;
    r.file.size = size;
    *out = sheet.release();
    return STREAM_DONE;
}

// Reads path in parts when it is a plain TSV file large enough (see stream_tsv); false when
// it is left to the whole-file reader, with r as it was on entry.
bool load_in_parts(const char *path, const SheetLoadOptions &options, SheetLoadResult &r,
                   Sheet **out) {
    if (options.part_size == 0) {
        return false;
    }
    int fd = open(path, O_RDONLY | O_CLOEXEC);
    struct stat st;
    bool fits = fd >= 0 && fstat(fd, &st) == 0 && S_ISREG(st.st_mode) &&
                st.st_size >= static_cast<off_t>(options.part_size) &&
                (options.max_size < 0 || st.st_size <= options.max_size);
    StreamResult result = STREAM_NOT_TAKEN;
    if (fits) {
        SheetLoadResult attempt = r;
        result = stream_tsv(fd, st.st_size, options, attempt, out);
        if (result != STREAM_NOT_TAKEN) {
            r = attempt;
        }
    }
    if (fd >= 0) {
        close(fd);
    }
    return result != STREAM_NOT_TAKEN;
}

} // namespace

Sheet *sheet_load_checked(const char *path, const SheetLoadOptions &options,
                          SheetLoadResult *result) {
    SheetLoadResult scratch;
    SheetLoadResult &r = result != nullptr ? *result : scratch;
    r = SheetLoadResult();
    r.status = SHEET_LOAD_ERR_READ;
    if (path == nullptr || path[0] == '\0') {
        return nullptr;
    }
    Sheet *streamed = nullptr;
    if (load_in_parts(path, options, r, &streamed)) {
        return streamed;
    }
    FileLoadOptions file_options;
    file_options.flags = FILE_LOAD_TERMINATE | FILE_LOAD_GZIP;
    file_options.max_size = options.max_size;
    file_options.gzip_fallback = options.gzip_fallback;
    char *data = file_load_checked(path, file_options, &r.file);
    if (data == nullptr) {
        r.status = r.file.status == FILE_LOAD_ERR_TOO_LARGE ? SHEET_LOAD_ERR_TOO_LARGE
                   : r.file.status == FILE_LOAD_ERR_MEMORY  ? SHEET_LOAD_ERR_MEMORY
                   : r.file.status == FILE_LOAD_ERR_GZIP    ? SHEET_LOAD_ERR_GZIP
                                                            : SHEET_LOAD_ERR_READ;
        return nullptr;
    }
    int parsed_type = 0;
    bool parsed_settled = false;
    int status = 0;
    Sheet *sheet = parse_sheet(data, static_cast<size_t>(r.file.length), options.charset,
                               &parsed_type, &parsed_settled, &status);
    std::free(data);
    if (sheet == nullptr) {
        r.status = status == SHEET_PARSE_ERR_MEMORY ? SHEET_LOAD_ERR_MEMORY : SHEET_LOAD_ERR_TEXT;
        return nullptr;
    }
    r.status = SHEET_LOAD_OK;
    r.type = r.file.kind == FILE_KIND_GZIP ? parsed_type + 1 : parsed_type;
    r.settled = parsed_settled ? 1 : 0;
    return sheet;
}

Sheet *sheet_parse(char *text, size_t length, const char *charset, int *type) {
    int status = 0;
    return sheet_parse_checked(text, length, charset, type, &status);
}

Sheet *sheet_parse_checked(char *text, size_t length, const char *charset, int *type, int *status) {
    bool settled = false;
    int scratch = 0;
    return parse_sheet(text, length, charset, type, &settled,
                       status != nullptr ? status : &scratch);
}

int sheet_too_large_for_tsv(const Sheet *sheet) {
    int rows = 0;
    int cols = 0;
    if (sheet == nullptr || sheet_extent(sheet, &rows, &cols) != 0) {
        return 1;
    }
    return rows > 1000000 || cols > 100000 || int64_t{rows} * cols > 10000000 ? 1 : 0;
}

int file_type_single_sheet(int type) {
    return (type >= FILE_TYPE_TSV_CONTENT && type <= FILE_TYPE_LEDGER_GZ_VALUE) ||
                   type == FILE_TYPE_CSV
               ? 1
               : 0;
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
        "CSV",          "XLSX",
        "ODS",          "PDF",
    };
    if (type < 1 || type > FILE_TYPE_PDF) {
        return "?";
    }
    return names[type - 1];
}

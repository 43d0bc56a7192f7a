#include "interop/csv.h"

#include "engine/cell.h"
#include "engine/cell_format.h"
#include "engine/sheet.h"
#include "engine/sheet_fill.h"
#include "kit/date_util.h"
#include "kit/file_util.h"
#include "kit/text_util.h"

#include <charconv>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <new>
#include <strings.h>

namespace {

// Records looked at when detecting the separator.
constexpr int DETECT_RECORDS = 100;
// Written text is handed to the file in blocks of about this size.
constexpr size_t WRITE_BLOCK = 1 << 16;

const char *skip_line_end(const char *p, const char *end) {
    if (*p == '\r' && p + 1 < end && p[1] == '\n') {
        return p + 2;
    }
    return p + 1;
}

// The bytes that end an unquoted field: the separator, CR and LF.
struct Enders {
    explicit Enders(char separator) {
        std::memset(table, 0, sizeof table);
        table[static_cast<unsigned char>(separator)] = true;
        table[static_cast<unsigned char>('\n')] = true;
        table[static_cast<unsigned char>('\r')] = true;
    }
    const char *find(const char *p, const char *end) const {
        while (p < end && !table[static_cast<unsigned char>(*p)]) {
            p++;
        }
        return p;
    }
    bool table[256];
};

// Splits [p, end) into records of fields as Python's csv module does with its default
// dialect and strict off. sink.field(data, length) receives each field (false stops the
// scan and makes it fail); sink.record_end() ends each record, a blank line being a record
// without fields (false stops the scan early). The data of a field is valid only during
// the call. False when sink.field refused a field.
template <class Sink> bool scan_csv(const char *p, const char *end, char separator, Sink &sink) {
    const Enders enders(separator);
    std::string scratch;
    while (p < end) {
        if (*p == '\n' || *p == '\r') {
            p = skip_line_end(p, end);
            if (!sink.record_end()) {
                return true;
            }
            continue;
        }
        for (;;) {
            const char *data = p;
            size_t length = 0;
            if (p < end && *p == '"') {
                const char *q = p + 1;
                auto *quote =
                    static_cast<const char *>(std::memchr(q, '"', static_cast<size_t>(end - q)));
                const char *after = quote != nullptr ? quote + 1 : end;
                if (after == end || enders.table[static_cast<unsigned char>(*after)]) {
                    // The usual quoted field: nothing to undouble.
                    data = q;
                    length = static_cast<size_t>((quote != nullptr ? quote : end) - q);
                    p = after;
                } else {
                    scratch.clear();
                    for (;;) {
                        if (quote == nullptr) {
                            // A quote that never closes takes the rest of the text.
                            scratch.append(q, static_cast<size_t>(end - q));
                            p = end;
                            break;
                        }
                        scratch.append(q, static_cast<size_t>(quote - q));
                        q = quote + 1;
                        if (q < end && *q == '"') {
                            scratch += '"';
                            q++;
                            quote = static_cast<const char *>(
                                std::memchr(q, '"', static_cast<size_t>(end - q)));
                            continue;
                        }
                        // After the closing quote the field goes on unquoted up to its end,
                        // any quote in it being a plain character.
                        p = enders.find(q, end);
                        scratch.append(q, static_cast<size_t>(p - q));
                        break;
                    }
                    data = scratch.data();
                    length = scratch.size();
                }
            } else {
                p = enders.find(p, end);
                length = static_cast<size_t>(p - data);
            }
            if (!sink.field(data, length)) {
                return false;
            }
            if (p < end && *p == separator) {
                p++;
                continue; // a separator at the very end still gives an empty last field
            }
            if (p < end) {
                p = skip_line_end(p, end);
            }
            if (!sink.record_end()) {
                return true;
            }
            break;
        }
    }
    return true;
}

// Counts, over the first records, how many have each field count above one.
struct CountSink {
    int fields = 0;
    int records = 0;
    std::map<int, int> counts;
    bool field(const char *, size_t) {
        fields++;
        return true;
    }
    bool record_end() {
        if (fields > 1) {
            counts[fields]++;
        }
        fields = 0;
        return ++records < DETECT_RECORDS;
    }
};

// The field as the sheet reads numbers, when it is a number written with a decimal comma
// and perhaps full stops between groups of three digits ("1,5", " -2,25e3 ", "1.234,5",
// "12.345.678"): the comma made a full stop, the group marks and spaces left out. False
// for any other field, which is read as typed.
bool decimal_comma_number(const char *data, size_t length, std::string *out) {
    size_t i = 0;
    auto skip_digits = [&]() {
        size_t from = i;
        while (i < length && data[i] >= '0' && data[i] <= '9') {
            i++;
        }
        return i - from;
    };
    auto skip_blanks = [&]() {
        while (i < length && (data[i] == ' ' || data[i] == '\t')) {
            i++;
        }
    };
    out->clear();
    skip_blanks();
    if (i < length && (data[i] == '+' || data[i] == '-')) {
        out->push_back(data[i++]);
    }
    size_t start = i;
    size_t whole = skip_digits();
    out->append(data + start, whole);
    bool grouped = false;
    while (i < length && data[i] == '.') {
        if (whole == 0 || (!grouped && whole > 3)) {
            return false;
        }
        start = ++i;
        if (skip_digits() != 3) {
            return false;
        }
        out->append(data + start, 3);
        grouped = true;
    }
    bool comma = i < length && data[i] == ',';
    if (comma) {
        start = ++i;
        size_t fraction = skip_digits();
        if (whole == 0 && fraction == 0) {
            return false;
        }
        out->push_back('.');
        out->append(data + start, fraction);
    }
    if (!comma && !grouped) {
        return false; // nothing to change: typed text reads it
    }
    if (i < length && (data[i] == 'e' || data[i] == 'E')) {
        start = i++;
        if (i < length && (data[i] == '+' || data[i] == '-')) {
            i++;
        }
        if (skip_digits() == 0) {
            return false;
        }
        out->append(data + start, i - start);
    }
    skip_blanks();
    return i == length;
}

// Stores each field through the sheet filler as typed text.
struct StoreSink {
    StoreSink(SheetFill *target, bool comma) : fill(target), decimal_comma(comma) {}
    SheetFill *fill;
    bool decimal_comma;
    int64_t row = 1;
    int64_t col = 1;
    std::string typed;

    bool field(const char *data, size_t length) {
        int64_t at = col++;
        length = strnlen(data, length); // a cell's text ends at a zero byte
        if (length == 0) {
            return true;
        }
        if (row > SHEET_MAX_ROW || at > SHEET_MAX_COL) {
            return false;
        }
        if (data[0] == '=' || data[0] == '\'') {
            // A CSV brings data, never formulas: the apostrophe of typed text keeps this
            // field a text, a leading apostrophe of its own included.
            typed.assign("'");
            typed.append(data, length);
            data = typed.data();
            length = typed.size();
        } else if (decimal_comma && decimal_comma_number(data, length, &typed)) {
            data = typed.data();
            length = typed.size();
        }
        return sheet_fill_cell(fill, static_cast<int>(row), static_cast<int>(at), data, length) !=
               nullptr;
    }
    bool record_end() {
        row++;
        col = 1;
        return true;
    }
};

// --- Writing ---

// Written text gathers in a block and goes on to the file, or to the caller's string, in
// pieces of about WRITE_BLOCK bytes. A piece asks for room first (room), or is copied with
// the checks of append.
class Output {
public:
    // Room kept past WRITE_BLOCK: what room may ask for at once.
    static constexpr size_t SPARE = 256;

    Output(std::string *text, FILE *file)
        : text_(text), file_(file), block_(new char[WRITE_BLOCK + SPARE]), at_(block_.get()) {}
    // Where n bytes (at most SPARE) can be written now; advance past those written.
    char *room(size_t n) {
        if (free_bytes() < n) {
            hand_on();
        }
        return at_;
    }
    void advance(size_t n) { at_ += n; }
    void append(const char *p, size_t n) {
        while (n > free_bytes()) {
            const size_t part = free_bytes();
            std::memcpy(at_, p, part);
            at_ += part;
            p += part;
            n -= part;
            hand_on();
        }
        std::memcpy(at_, p, n);
        at_ += n;
    }
    void append(size_t n, char c) {
        while (n > free_bytes()) {
            const size_t part = free_bytes();
            std::memset(at_, c, part);
            at_ += part;
            n -= part;
            hand_on();
        }
        std::memset(at_, c, n);
        at_ += n;
    }
    Output &operator+=(char c) {
        *room(1) = c;
        at_++;
        return *this;
    }
    // Hands on what gathered once a block is full, or always (a file then gets it at once).
    // False once writing to the file failed.
    bool pass(bool always = false) {
        if (always || at_ - block_.get() >= static_cast<ptrdiff_t>(WRITE_BLOCK)) {
            hand_on();
        }
        return !failed_;
    }

private:
    size_t free_bytes() const {
        return WRITE_BLOCK + SPARE - static_cast<size_t>(at_ - block_.get());
    }
    void hand_on() {
        const auto n = static_cast<size_t>(at_ - block_.get());
        if (file_ == nullptr) {
            text_->append(block_.get(), n);
        } else if (!failed_ && std::fwrite(block_.get(), 1, n, file_) != n) {
            failed_ = true;
        }
        at_ = block_.get();
    }

    std::string *text_; // where everything goes when there is no file
    FILE *file_;
    std::unique_ptr<char[]> block_;
    char *at_;
    bool failed_ = false;
};

// Appends the shortest digits that read back as v: plain notation for decimal exponents
// from -4 to 15, else scientific ("1e+16", "1.5e-07").
void put_number(Output &out, double v) {
    char sci[64];
    auto done = std::to_chars(sci, sci + sizeof sci, v, std::chars_format::scientific);
    const char *end = done.ptr;
    const char *e = end - 1;
    while (e > sci && *e != 'e') {
        e--;
    }
    if (*e != 'e') { // inf and nan
        out.append(sci, static_cast<size_t>(end - sci));
        return;
    }
    int exponent = 0;
    for (const char *p = e + 2; p < end; p++) {
        exponent = exponent * 10 + (*p - '0');
    }
    if (e[1] == '-') {
        exponent = -exponent;
    }
    if (exponent < -4 || exponent > 15) {
        out.append(sci, static_cast<size_t>(end - sci));
        return;
    }
    const char *p = sci;
    if (*p == '-') {
        out += '-';
        p++;
    }
    char digits[24];
    int n = 0;
    for (; p < e; p++) {
        if (*p != '.') {
            digits[n++] = *p;
        }
    }
    if (exponent < 0) {
        out.append("0.000", static_cast<size_t>(1 - exponent));
        out.append(digits, static_cast<size_t>(n));
        return;
    }
    int whole = exponent + 1;
    if (n <= whole) {
        out.append(digits, static_cast<size_t>(n));
        out.append(static_cast<size_t>(whole - n), '0');
        return;
    }
    out.append(digits, static_cast<size_t>(whole));
    out += '.';
    out.append(digits + whole, static_cast<size_t>(n - whole));
}

bool is_digit(char c) {
    return c >= '0' && c <= '9';
}

// Writes what put_number writes for the value of a number cell typed as a plain decimal
// ([+-]digits[.digits]: "-12.5", "0.0001", "452.00", "007", "+.5"): its digits without the
// plus sign and the needless zeros, when at most 15 are left and the plain notation is what
// put_number takes. No two decimals of at most 15 digits read as the same double, so none
// shorter reads as this one. False, nothing written, for any other text.
bool put_plain_decimal(Output &out, const char *text) {
    const char *p = text;
    const bool negative = *p == '-';
    if (*p == '-' || *p == '+') {
        p++;
    }
    const char *whole = p;
    while (is_digit(*p)) {
        p++;
    }
    const char *whole_end = p;
    const char *fraction = p;
    if (*p == '.') {
        fraction = ++p;
        while (is_digit(*p)) {
            p++;
        }
    }
    const char *fraction_end = p;
    if (*p != '\0' || (whole == whole_end && fraction == fraction_end)) {
        return false;
    }
    while (whole < whole_end && *whole == '0') {
        whole++;
    }
    while (fraction_end > fraction && fraction_end[-1] == '0') {
        fraction_end--;
    }
    const auto whole_digits = static_cast<size_t>(whole_end - whole);
    const auto fraction_digits = static_cast<size_t>(fraction_end - fraction);
    // Zeros between the point and the first digit: below 0.0001 the scientific form is written.
    size_t zeros = 0;
    while (whole_digits == 0 && zeros < fraction_digits && fraction[zeros] == '0') {
        zeros++;
    }
    if (whole_digits + fraction_digits - zeros > 15 || zeros >= 4) {
        return false;
    }
    if (negative) {
        out += '-';
    }
    if (whole_digits == 0) {
        out += '0';
    }
    out.append(whole, whole_digits);
    if (fraction_digits > 0) {
        out += '.';
        out.append(fraction, fraction_digits);
    }
    return true;
}

// "2026-12-25", "12:30:00" (a time alone, below one day) or "2026-12-25 12:30:00".
void put_datetime(Output &out, double v) {
    int day = 0;
    int month = 0;
    int year = 0;
    int hour = 0;
    int minute = 0;
    int second = 0;
    if (date_from_day_number(v, &day, &month, &year, &hour, &minute, &second) != 0) {
        put_number(out, v);
        return;
    }
    char text[64];
    int n = 0;
    if (v >= 1) {
        n = std::snprintf(text, sizeof text, "%04d-%02d-%02d", year, month, day);
    }
    if (v < 1 || hour != 0 || minute != 0 || second != 0) {
        n += std::snprintf(text + n, sizeof text - static_cast<size_t>(n), "%s%02d:%02d:%02d",
                           n > 0 ? " " : "", hour, minute, second);
    }
    out.append(text, static_cast<size_t>(n));
}

// Bytes that make a field need quotes wherever they stand.
struct QuoteBytes {
    QuoteBytes() {
        std::memset(table, 0, sizeof table);
        for (char byte : {',', '"', '\r', '\n'}) {
            table[static_cast<unsigned char>(byte)] = true;
        }
    }
    bool table[256];
};
const QuoteBytes QUOTE_BYTES;

// The quoted form of text: quotes doubled.
void put_quoted(Output &out, const char *text) {
    out += '"';
    for (const char *p = text; *p != '\0'; p++) {
        if (*p == '"') {
            out += '"';
        }
        out += *p;
    }
    out += '"';
}

void put_text(Output &out, const char *text, bool alone) {
    // A text is copied as it is looked at; one that needs quotes is written again.
    char *copy = out.room(Output::SPARE);
    size_t length = 0;
    bool quote = false;
    for (; text[length] != '\0'; length++) {
        if (length == Output::SPARE) {
            length += std::strlen(text + length); // too long to copy ahead: looked at first
            for (const char *p = text; *p != '\0'; p++) {
                quote = quote || QUOTE_BYTES.table[static_cast<unsigned char>(*p)];
            }
            copy = nullptr;
            break;
        }
        const auto c = static_cast<unsigned char>(text[length]);
        quote |= QUOTE_BYTES.table[c];
        copy[length] = static_cast<char>(c);
    }
    if (length == 0) {
        // An empty text alone on its line would read back as a blank line.
        if (alone) {
            out.append("\"\"", 2);
        }
        return;
    }
    // A text that begins with U+FEFF would begin the file as a byte order mark.
    quote = quote || text[0] == ' ' || text[length - 1] == ' ' ||
            std::strncmp(text, "\xEF\xBB\xBF", 3) == 0;
    if (quote) {
        put_quoted(out, text);
    } else if (copy != nullptr) {
        out.advance(length);
    } else {
        out.append(text, length);
    }
}

struct WriteState {
    WriteState(std::string *text, FILE *target) : out(text, target) {}
    Output out;
    int64_t row = 1;
    int64_t col = 1;
    bool wrote = false; // a cell was written, so the last row needs its line end
    CellFormatBuffer format;
};

// Writes what comes before the cell at (row, col): the line ends and commas of any gap.
__attribute__((noinline)) void put_gap(WriteState &s, int64_t row, int64_t col) {
    Output &out = s.out;
    if (row > s.row) {
        out.append(static_cast<size_t>(row - s.row), '\n');
        s.row = row;
        s.col = 1;
    }
    if (col > s.col) {
        out.append(static_cast<size_t>(col - s.col), ',');
        s.col = col;
    }
}

// Writes every cell but the plain numbers and texts the visit writes itself.
__attribute__((noinline)) void put_other(WriteState &s, const Cell *cell, int col) {
    Output &out = s.out;
    CellTextBuffer buffer;
    switch (cell->type) {
    case CELL_TYPE_NUMBER: {
        if (!put_plain_decimal(out, cell_text(cell, &buffer))) {
            put_number(out, cell->value);
        }
        break;
    }
    case CELL_TYPE_FORMULA:
    case CELL_TYPE_FORMULA_LIVE:
        put_number(out, cell->value);
        break;
    case CELL_TYPE_DATETIME:
        put_datetime(out, cell->value);
        break;
    case CELL_TYPE_FORMULA_ERROR:
        put_text(out, cell_format_text(cell, nullptr, &s.format), false);
        break;
    default:
        put_text(out, cell_text(cell, &buffer), col == 1);
        break;
    }
}

int write_visit(Sheet *, Cell *cell, int row, int col, void *user_data) {
    WriteState &s = *static_cast<WriteState *>(user_data);
    if (!cell_has_text(cell) || cell->type == CELL_TYPE_NONE) {
        return 0; // formatting alone brings no data
    }
    Output &out = s.out;
    s.wrote = true;
    if (row == s.row && col == s.col + 1) {
        out += ','; // the usual step
        s.col = col;
    } else {
        put_gap(s, row, col);
    }
    const uintptr_t places = cell_number_marker_places(cell->stored_text);
    if (cell->type == CELL_TYPE_NUMBER && places < CELL_NUMBER_ANY) {
        // Written in place: its digits are not read back.
        out.advance(cell_number_marked_put(cell->value, static_cast<unsigned>(places),
                                           out.room(CELL_NUMBER_TEXT_MAX)));
    } else if (cell->type == CELL_TYPE_TEXT && places > CELL_NUMBER_ANY) {
        put_text(out, cell->stored_text, col == 1); // a text of its own
    } else {
        put_other(s, cell, col);
    }
    return out.pass() ? 0 : 1;
}

bool write_sheet(const Sheet *sheet, WriteState &s) {
    // The walk only reads; the visit signature is shared with walks that edit cells.
    int rc = sheet_scan(const_cast<Sheet *>(sheet), 1, 1, 0, 0, write_visit, &s);
    if (rc != 0) {
        return false;
    }
    if (s.wrote) {
        s.out += '\n';
    }
    return s.out.pass(true);
}

} // namespace

char csv_detect_separator(const char *text, size_t length, bool decimal_comma) {
    // Where commas are decimal marks a tie goes to the others.
    const char *candidates = decimal_comma ? ";\t|," : ",;\t|";
    char best = ',';
    int best_records = 0;
    for (const char *c = candidates; *c != '\0'; c++) {
        char separator = *c;
        CountSink sink;
        scan_csv(text, text + length, separator, sink);
        for (const auto &count : sink.counts) {
            if (count.second > best_records) {
                best_records = count.second;
                best = separator;
            }
        }
    }
    return best;
}

int csv_separator_parse(const char *text, char *separator) {
    if (text == nullptr || separator == nullptr) {
        return 1;
    }
    if (text[0] == '\0' || std::strcmp(text, "auto") == 0) {
        *separator = 0;
        return 0;
    }
    if (std::strcmp(text, "tab") == 0) {
        *separator = '\t';
        return 0;
    }
    if (text[1] != '\0' || text[0] == '"' || text[0] == '\r' || text[0] == '\n') {
        return 1;
    }
    *separator = text[0];
    return 0;
}

Sheet *csv_parse(char *text, size_t length, const CsvReadOptions &options, int *settled) {
    if (settled != nullptr) {
        *settled = 0;
    }
    if (text == nullptr && length > 0) {
        return nullptr;
    }
    if (length >= 3 && std::memcmp(text, "\xEF\xBB\xBF", 3) == 0) {
        text += 3;
        length -= 3;
    }
    SheetPtr sheet(sheet_new());
    if (sheet == nullptr) {
        return nullptr;
    }
    // A text in a known character set, or one that is not UTF-8, is read converted; zero
    // bytes stay where they are.
    const char *from = options.charset;
    if (from == nullptr && length > 0 && !utf8_text_valid(text, static_cast<int>(length))) {
        from = "ISO-8859-1";
    }
    std::unique_ptr<char, decltype(&std::free)> converted(nullptr, &std::free);
    if (from != nullptr && length > 0) {
        char *raw = nullptr;
        size_t raw_length = 0;
        if (text_convert_charset_length(text, length, from, &raw, &raw_length, "UTF-8") != 0) {
            return nullptr;
        }
        converted.reset(raw);
        text = raw;
        length = raw_length;
    }
    try {
        char separator = options.separator != 0
                             ? options.separator
                             : csv_detect_separator(text, length, options.decimal_comma);
        SheetFill fill = sheet_fill_start(sheet.get());
        StoreSink sink(&fill, options.decimal_comma);
        bool ok = scan_csv(text, text + length, separator, sink);
        if (sheet_fill_finish(&fill) != 0 || !ok) {
            return nullptr;
        }
    } catch (const std::bad_alloc &) {
        return nullptr;
    }
    if (settled != nullptr) {
        *settled = 1; // no formulas: a recalculation would find nothing to do
    }
    return sheet.release();
}

Sheet *csv_load(const char *path, const CsvReadOptions &options, int *settled) {
    if (settled != nullptr) {
        *settled = 0;
    }
    if (path == nullptr || path[0] == '\0') {
        return nullptr;
    }
    int64_t length = 0;
    char *data = file_load(path, &length, FILE_LOAD_TERMINATE, nullptr);
    if (data == nullptr) {
        return nullptr;
    }
    Sheet *sheet = csv_parse(data, static_cast<size_t>(length), options, settled);
    std::free(data);
    return sheet;
}

int csv_write_text(const Sheet *sheet, std::string *out) {
    if (sheet == nullptr || out == nullptr) {
        return 1;
    }
    try {
        out->clear();
        WriteState state(out, nullptr);
        return write_sheet(sheet, state) ? 0 : 1;
    } catch (const std::bad_alloc &) {
        return 1;
    }
}

int csv_save(const Sheet *sheet, const char *path) {
    if (sheet == nullptr || path == nullptr || path[0] == '\0') {
        return 1;
    }
    FILE *file = std::fopen(path, "wb");
    if (file == nullptr) {
        return 1;
    }
    bool ok = false;
    try {
        WriteState state(nullptr, file);
        ok = write_sheet(sheet, state);
    } catch (const std::bad_alloc &) {
        ok = false;
    }
    if (std::fclose(file) != 0) {
        ok = false;
    }
    return ok ? 0 : 1;
}

int csv_path_is_csv(const char *path) {
    if (path == nullptr) {
        return 0;
    }
    size_t n = std::strlen(path);
    return n >= 4 && strcasecmp(path + n - 4, ".csv") == 0 ? 1 : 0;
}

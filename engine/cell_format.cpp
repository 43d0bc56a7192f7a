/*
 * Turns a cell's type, value and preferences into the text a sheet displays, written into a buffer
 * the caller supplies. cell_format_text first settles one display kind from type and format, and
 * that kind then drives both the fallback alignment and the way the value is printed. The printed
 * number or date is built in a scratch buffer, because the prefix has to reach the output before
 * it; body and suffix follow, cut at a character boundary if room runs out. Error cells leave this
 * path early and get neither prefix nor suffix. Digit grouping works on text that is already
 * printed, so it also serves as a separate function on plain strings.
 */
#include "engine/cell_format.h"

#include "engine/cell.h"
#include "kit/date_util.h"

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <new>

namespace {

enum Kind {
    KIND_ERROR,
    KIND_TEXT,
    KIND_GENERAL,
    KIND_FIXED,
    KIND_HEX,
    KIND_BINARY,
    KIND_SCIENTIFIC,
    KIND_PERCENT,
    KIND_DATETIME,
};

// Date patterns stop growing past this many bytes, well inside the display buffer.
constexpr size_t DATE_OUTPUT_LIMIT = 2012;
// Weekday and month names are cut to this many bytes (plus terminator).
constexpr size_t NAME_SIZE = 32;
// Grouped numbers are built in a buffer of this size.
constexpr size_t GROUP_SIZE = 64;
// Precisions beyond the documented ranges would only pad with digits nobody asked for.
constexpr int MAX_DECIMALS = 10;
constexpr int MAX_ZEROS = 32;

// The order decides: an error or text cell keeps its kind whatever its format says, so a text cell
// formatted as Fixed still shows its text. For the rest an explicit format wins over the type, and
// a date cell formatted as Hex prints its day number in hex. The type is asked again only when the
// format is General or not a known value.
Kind cell_kind(const Cell *cell) {
    if (cell->type == CELL_TYPE_FORMULA_ERROR) {
        return KIND_ERROR;
    }
    if (cell->type == CELL_TYPE_TEXT) {
        return KIND_TEXT;
    }
    switch (cell_prefs(cell)->format) {
    case CELL_FORMAT_TEXT:
        return KIND_TEXT;
    case CELL_FORMAT_FIXED:
        return KIND_FIXED;
    case CELL_FORMAT_HEX:
        return KIND_HEX;
    case CELL_FORMAT_BINARY:
        return KIND_BINARY;
    case CELL_FORMAT_SCIENTIFIC:
        return KIND_SCIENTIFIC;
    case CELL_FORMAT_PERCENT:
        return KIND_PERCENT;
    case CELL_FORMAT_DATETIME:
        return KIND_DATETIME;
    default:
        break;
    }
    return cell->type == CELL_TYPE_DATETIME ? KIND_DATETIME : KIND_GENERAL;
}

// Used only when the preferences hold no alignment from 1 to 3.
int default_alignment(Kind kind) {
    switch (kind) {
    case KIND_ERROR:
    case KIND_TEXT:
    case KIND_DATETIME:
        return CELL_FORMAT_ALIGN_LEFT;
    default:
        return CELL_FORMAT_ALIGN_RIGHT;
    }
}

int clamp(int v, int lo, int hi) {
    return v < lo ? lo : (v > hi ? hi : v);
}

// Truncation toward zero that stays defined for values no integer can hold: NaN gives 0,
// and values beyond the range saturate.
int64_t truncate_int64(double v) {
    if (std::isnan(v)) {
        return 0;
    }
    // The literal rounds to 2^63 as a double, which is one past INT64_MAX, so >= is needed: 2^63
    // itself must not reach the cast, where it would be undefined.
    if (v >= 9223372036854775807.0) {
        return INT64_MAX;
    }
    if (v <= -9223372036854775808.0) {
        return INT64_MIN;
    }
    return static_cast<int64_t>(v);
}

// Groups the integer digits of a printed number in place with the cell's separator. The
// exponent forms of "%g" are left alone: their digits are not an integer part to group.
void group_number(char *text, size_t size, const char *separator) {
    if (separator == nullptr || separator[0] == '\0') {
        return;
    }
    // A separator byte of a multi-byte character would break the text's UTF-8.
    if (static_cast<unsigned char>(separator[0]) >= 0x80) {
        return;
    }
    if (std::strpbrk(text, "eE") != nullptr) {
        return;
    }
    // Grouping goes through a second buffer, and when the result does not fit there the call fails
    // and text stays as printed, without separators.
    char grouped[GROUP_SIZE];
    if (text_group_thousands(grouped, text, sizeof grouped, separator[0], '-', '.', 3, 0) == 0) {
        std::snprintf(text, size, "%s", grouped);
    }
}

// Appends numbers and names to out (capacity size), cutting at the buffer's end.
struct DateWriter {
    char *out;
    size_t size;
    size_t len;

    // Keeps len below size and out zero-terminated, which is what makes size - 1 - len safe from
    // wrapping. Once the buffer is full, n becomes 0 and further calls add nothing.
    void put(const char *s) {
        size_t n = std::strlen(s);
        if (len + n >= size) {
            n = size - 1 - len;
        }
        std::memcpy(out + len, s, n);
        len += n;
        out[len] = '\0';
    }
    void put_char(char c) {
        char s[2] = {c, '\0'};
        put(s);
    }
    // One letter: the plain number; two: its last two digits.
    void put_part(int v, size_t letters) {
        char s[16];
        // For the year 2026 one letter gives "2026" and two give "26"; for the day 7 they give "7"
        // and "07".
        std::snprintf(s, sizeof s, letters == 1 ? "%i" : "%02i", letters == 1 ? v : v % 100);
        put(s);
    }
};

// Both arguments are checked whichever name fmt asks for, so a caller must pass a valid stand-by
// for the one it does not use: format_datetime gives month 1 with a weekday and weekday 0 with a
// month. The names come from strftime and so follow the process's locale.
void put_name(DateWriter &w, const char *fmt, int weekday, int month) {
    if (weekday < 0 || weekday > 6 || month < 1 || month > 12) {
        // A value that is not a date has no names to show.
        return;
    }
    struct tm tm_value;
    std::memset(&tm_value, 0, sizeof tm_value);
    tm_value.tm_wday = weekday;
    tm_value.tm_mon = month - 1;
    tm_value.tm_mday = 1;
    tm_value.tm_year = 100;
    char name[NAME_SIZE];
    // strftime returns 0 when the name does not fit and leaves the array's contents unspecified,
    // so it is emptied before being put.
    if (std::strftime(name, sizeof name, fmt, &tm_value) == 0) {
        name[0] = '\0';
    }
    w.put(name);
}

void format_datetime(double v, const char *pattern, char *out, size_t size) {
    int day = 0, month = 0, year = 0, hour = 0, minute = 0, second = 0;
    int weekday = -1;
    if (date_from_day_number(v, &day, &month, &year, &hour, &minute, &second) == 0) {
        weekday = date_weekday(v);
    } else {
        // With a value that has no date the parts are all 0 and weekday stays -1: numbers print as
        // zeros, put_name prints nothing, and the form without a pattern reads "0-0-0".
        day = month = year = hour = minute = second = 0;
    }
    if (pattern == nullptr || pattern[0] == '\0') {
        std::snprintf(out, size, "%i-%i-%i", year, month, day);
        return;
    }
    DateWriter w{out, size, 0};
    out[0] = '\0';
    const char *p = pattern;
    // The limit is tested between pattern items, so the last item may run past it; DateWriter
    // still stops at the buffer's end.
    while (*p != '\0' && w.len <= DATE_OUTPUT_LIMIT) {
        char c = *p;
        // A backslash makes the next byte literal, so "\d" prints the letter d. One at the very
        // end of the pattern has nothing to escape and prints itself.
        if (c == '\\') {
            if (p[1] == '\0') {
                w.put_char(c);
                p++;
            } else {
                w.put_char(p[1]);
                p += 2;
            }
            continue;
        }
        // Counts how often the letter repeats. Each case sets used to the part it consumes, and
        // the rest of a longer run is read as a new item: "ddddd" gives the full weekday name
        // followed by the day number.
        size_t run = 1;
        while (p[run] == c) {
            run++;
        }
        size_t used = 1;
        switch (c) {
        case 'd':
        case 'm': {
            used = run < 4 ? run : 4;
            bool is_day = c == 'd';
            if (used <= 2) {
                w.put_part(is_day ? day : month, used);
            } else if (is_day) {
                put_name(w, used == 3 ? "%a" : "%A", weekday, 1);
            } else {
                put_name(w, used == 3 ? "%b" : "%B", 0, month);
            }
            break;
        }
        // Case matters here: M is the minute, while the m handled above is the month.
        case 'y':
        case 'H':
        case 'M':
        case 'S':
            used = run < 2 ? run : 2;
            w.put_part(c == 'y' ? year : c == 'H' ? hour : c == 'M' ? minute : second, used);
            break;
        default:
            w.put_char(c);
            break;
        }
        p += used;
    }
}

// A date cell in the General format without a pattern: its date, its time of day when
// it has one, and the time alone for a value below one day ("12:30", "2026-12-25 12:30",
// seconds only when there are some).
void format_general_datetime(double v, char *out, size_t size) {
    int day = 0, month = 0, year = 0, hour = 0, minute = 0, second = 0;
    if (date_from_day_number(v, &day, &month, &year, &hour, &minute, &second) != 0) {
        // The conversion fails there again, so this yields the "0-0-0" form.
        format_datetime(v, nullptr, out, size);
        return;
    }
    bool time_only = v < 1;
    size_t len = 0;
    out[0] = '\0';
    if (!time_only) {
        std::snprintf(out, size, "%i-%i-%i", year, month, day);
        len = std::strlen(out);
        // Midnight on a dated value is dropped, leaving the date alone. With time_only this return
        // is not reached, since otherwise the text would be empty; midnight then reads "0:00".
        if (hour == 0 && minute == 0 && second == 0) {
            return;
        }
    }
    std::snprintf(out + len, size - len, "%s%i:%02i", time_only ? "" : " ", hour, minute);
    if (second != 0) {
        len = std::strlen(out);
        std::snprintf(out + len, size - len, ":%02i", second);
    }
}

void format_binary(double v, int zeros, char *out, size_t size) {
    // Keeps the low 32 bits in two's complement, so -1 prints as 32 ones and fractions are cut
    // toward zero first.
    uint32_t bits = static_cast<uint32_t>(static_cast<uint64_t>(truncate_int64(v)));
    char digits[33];
    int n = 0;
    bool started = false;
    for (int bit = 31; bit >= 0; bit--) {
        bool one = (bits >> bit) & 1u;
        started = started || one;
        if (started) {
            digits[n++] = one ? '1' : '0';
        }
    }
    // Zero has no leading one to start the output, so its single digit is added here.
    if (n == 0) {
        digits[n++] = '0';
    }
    digits[n] = '\0';
    zeros = clamp(zeros, 0, MAX_ZEROS);
    // zeros is a minimum total width, not a count of extra zeros: 5 with zeros 8 is "101" plus a
    // pad of 5, "00000101". The precision cannot take more than the literal holds, so raising
    // MAX_ZEROS means lengthening the literal too.
    int pad = zeros > n ? zeros - n : 0;
    std::snprintf(out, size, "%.*s%s", pad, "00000000000000000000000000000000", digits);
}

// Prints the bare value, without prefix or suffix, into out. For an error it leaves out empty, and
// for text the caller ignores the result.
void format_part(const Cell *cell, Kind kind, char *out, size_t size) {
    const CellPrefs &prefs = *cell_prefs(cell);
    double v = cell->value;
    out[0] = '\0';
    switch (kind) {
    case KIND_TEXT: // put whole by the caller
    case KIND_GENERAL:
        std::snprintf(out, size, "%.8g", v);
        group_number(out, size, prefs.num_thousands);
        break;
    case KIND_FIXED:
    case KIND_PERCENT: {
        double shown = kind == KIND_PERCENT ? v * 100.0 : v;
        // The test is on v, not on the percentage. Larger magnitudes switch to "%.8g", which gives
        // an exponent form that group_number leaves alone: 2e15 as a percentage becomes "2e+17%".
        if (std::fabs(v) > 1e15) {
            std::snprintf(out, size, "%.8g", shown);
        } else {
            std::snprintf(out, size, "%.*f", clamp(prefs.num_decimal_places, 0, MAX_DECIMALS),
                          shown);
        }
        group_number(out, size, prefs.num_thousands);
        // The sign must come after grouping, which counts everything up to the decimal point as
        // digits: "1234%" would turn into "12,34%".
        if (kind == KIND_PERCENT) {
            size_t len = std::strlen(out);
            std::snprintf(out + len, size - len, "%%");
        }
        break;
    }
    case KIND_HEX: {
        // Like the binary form this shows the low 32 bits, so -1 is "FFFFFFFF"; 255 with num_zeros
        // 4 is "00FF".
        uint32_t low = static_cast<uint32_t>(static_cast<uint64_t>(truncate_int64(v)));
        // A precision of 0 would print zero as nothing at all.
        std::snprintf(out, size, "%.*X", clamp(prefs.num_zeros, 1, MAX_ZEROS), low);
        break;
    }
    case KIND_BINARY:
        format_binary(v, prefs.num_zeros, out, size);
        break;
    case KIND_SCIENTIFIC:
        std::snprintf(out, size, "%.*e", clamp(prefs.num_decimal_places, 0, MAX_DECIMALS), v);
        break;
    case KIND_DATETIME:
        // An explicit Datetime format without a pattern prints the date alone; only a date cell
        // that got here without that format also shows its time of day.
        if (prefs.format == CELL_FORMAT_GENERAL &&
            (prefs.format_datetime == nullptr || prefs.format_datetime[0] == '\0')) {
            format_general_datetime(v, out, size);
        } else {
            format_datetime(v, prefs.format_datetime, out, size);
        }
        break;
    case KIND_ERROR:
        break;
    }
}

// Appends s to out (length *len, capacity size) without splitting a UTF-8 character.
void append_whole(char *out, size_t size, size_t *len, const char *s) {
    size_t n = std::strlen(s);
    if (*len + n >= size) {
        n = size - 1 - *len;
        // s[n] is the first byte left out. If it is a continuation byte (10xxxxxx) the cut falls
        // inside a character, so n moves back to that character's start: a two-byte character with
        // one byte of room is dropped whole.
        while (n > 0 && (static_cast<unsigned char>(s[n]) & 0xC0) == 0x80) {
            n--;
        }
    }
    std::memcpy(out + *len, s, n);
    *len += n;
    out[*len] = '\0';
}

} // namespace

// Returns buffer's text, valid as long as the buffer is, or none when there is nothing to show.
// The alignment is set even then, so a caller can pass no buffer to ask for the alignment alone.
const char *cell_format_text(const Cell *cell, int *alignment, CellFormatBuffer *buffer) {
    if (cell == nullptr) {
        if (alignment != nullptr) {
            *alignment = CELL_FORMAT_ALIGN_LEFT;
        }
        return nullptr;
    }
    const CellPrefs *prefs = cell_prefs(cell);
    Kind kind = cell_kind(cell);
    if (alignment != nullptr) {
        int align = prefs->align_horizontal;
        *alignment = align >= 1 && align <= 3 ? align : default_alignment(kind);
    }
    // A cell without a text shows nothing, whatever its value. A number marker counts as a text,
    // so numbers stored without a copy pass.
    if (cell->type == CELL_TYPE_NONE || !cell_has_text(cell) || buffer == nullptr) {
        return nullptr;
    }
    char *out = buffer->text;
    if (kind == KIND_ERROR) {
        int64_t v = truncate_int64(cell->value);
        // Error values are position * 1000 + code; keep both parts within int range.
        long long code = v % 1000;
        // A value of 12003 splits into code 3 and position 12 and reads "Err:3,12".
        long long position = v / 1000;
        std::snprintf(out, CELL_FORMAT_TEXT_SIZE, "Err:%lli,%lli", code, position);
        return out;
    }
    char part[CELL_FORMAT_TEXT_SIZE];
    format_part(cell, kind, part, sizeof part);
    size_t len = 0;
    out[0] = '\0';
    if (prefs->text_prefix != nullptr) {
        append_whole(out, CELL_FORMAT_TEXT_SIZE, &len, prefs->text_prefix);
    }
    // cell_text may write a number's text into typed, which therefore has to live until the append
    // is done. The result is not none here, because cell_has_text was tested above.
    CellTextBuffer typed;
    append_whole(out, CELL_FORMAT_TEXT_SIZE, &len,
                 kind == KIND_TEXT ? cell_text(cell, &typed) : part);
    if (prefs->text_suffix != nullptr) {
        append_whole(out, CELL_FORMAT_TEXT_SIZE, &len, prefs->text_suffix);
    }
    return out;
}

// Copies source to destination with a separator between groups of integer digits, counted from the
// right. Returns 0, or -1 with destination untouched. With "-1234567.5", groups of 3 and ',' the
// digits run from 1 to 8, two separators are added and the result is "-1,234,567.5".
int text_group_thousands(char *destination, const char *source, size_t size, char separator,
                         char sign, char decimal_point, int group_size, int pad) {
    if (destination == nullptr || source == nullptr || size == 0 || group_size < 1) {
        return -1;
    }
    size_t src_len = std::strlen(source);
    const char *sign_at = std::strchr(source, sign);
    // strchr finds the terminator when asked for a zero byte, so a sign of '\0', meaning no sign,
    // has to be undone here.
    if (sign == '\0') {
        sign_at = nullptr;
    }
    const char *point_at = decimal_point != '\0' ? std::strrchr(source, decimal_point) : nullptr;
    size_t start = sign_at != nullptr ? static_cast<size_t>(sign_at - source) + 1 : 0;
    size_t end = point_at != nullptr ? static_cast<size_t>(point_at - source) : src_len;
    // Happens when the sign stands after the decimal point; digits below would wrap around.
    if (start > end) {
        return -1;
    }
    size_t digits = end - start;
    // The - 1 avoids a leading separator: 6 digits in groups of 3 take one, 7 take two.
    size_t separators = digits > 0 ? (digits - 1) / static_cast<size_t>(group_size) : 0;
    size_t out_len = src_len + separators;
    if (out_len > size - 1) {
        return -1;
    }
    // Built aside first: destination may be source.
    char local[256];
    char *tmp = out_len < sizeof local ? local : new (std::nothrow) char[out_len + 1];
    if (tmp == nullptr) {
        return -1;
    }
    size_t o = 0;
    std::memcpy(tmp, source, start);
    o = start;
    for (size_t i = 0; i < digits; i++) {
        size_t left = digits - i;
        if (i > 0 && left % static_cast<size_t>(group_size) == 0) {
            tmp[o++] = separator;
        }
        tmp[o++] = source[start + i];
    }
    std::memcpy(tmp + o, source + end, src_len - end);
    o += src_len - end;
    tmp[o] = '\0';
    // Padding right-aligns the text to size - 1 characters: "1,234" with size 8 gets two leading
    // spaces. The earlier length check keeps spaces from wrapping.
    if (pad) {
        size_t spaces = size - 1 - o;
        std::memset(destination, ' ', spaces);
        std::memcpy(destination + spaces, tmp, o + 1);
    } else {
        std::memcpy(destination, tmp, o + 1);
    }
    if (tmp != local) {
        delete[] tmp;
    }
    return 0;
}

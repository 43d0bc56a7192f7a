#include "kit/text_util.h"

#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <iconv.h>
#include <new>
#include <vector>

namespace {

char *copy_bytes(const char *text, size_t length) {
    char *copy = static_cast<char *>(malloc(length + 1));
    if (!copy) {
        return nullptr;
    }
    memcpy(copy, text, length);
    copy[length] = 0;
    return copy;
}

unsigned char fold(unsigned char c) {
    return static_cast<unsigned char>(tolower(c));
}

} // namespace

// Numbers

int text_is_blank(const char *text) {
    if (!text) {
        return 0;
    }
    for (; *text; text++) {
        if (!isspace(static_cast<unsigned char>(*text))) {
            return 1;
        }
    }
    return 0;
}

namespace {

// Shared tail of the conversions: a conversion that read something, reported no error
// and (when strict) is followed only by white space stores its outputs.
template <typename Number>
int finish_conversion(const char *text, char *stop, bool in_range, Number result, Number *value,
                      char **end, int strict) {
    if (stop == text || errno || !in_range || (strict && text_is_blank(stop))) {
        return 1;
    }
    if (value) {
        *value = result;
    }
    if (end) {
        *end = stop;
    }
    return 0;
}

} // namespace

int text_to_int(const char *text, int *value, char **end, int strict) {
    if (!text) {
        return 1;
    }
    char *stop = nullptr;
    errno = 0;
    long result = strtol(text, &stop, 10);
    // long is wider than int here, so the int range is checked separately.
    bool in_range = result >= INT_MIN && result <= INT_MAX;
    return finish_conversion(text, stop, in_range, static_cast<int>(result), value, end, strict);
}

int text_to_double(const char *text, double *value, char **end, int strict) {
    if (!text) {
        return 1;
    }
    char *stop = nullptr;
    errno = 0;
    double result = strtod(text, &stop);
    return finish_conversion(text, stop, true, result, value, end, strict);
}

char *text_field(const char *text, const char *separators, int n) {
    if (!text || !separators || n < 0) {
        return nullptr;
    }
    const char *start = text;
    for (int i = 0; i < n; i++) {
        const char *separator = strpbrk(start, separators);
        if (!separator) {
            return nullptr;
        }
        start = separator + 1;
    }
    return copy_bytes(start, strcspn(start, separators));
}

int text_field_to_double(const char *text, const char *separators, int n, double *value) {
    char *field = text_field(text, separators, n);
    if (!field) {
        return 1;
    }
    int result = text_to_double(field, value, nullptr, 0);
    free(field);
    return result;
}

// UTF-8

int utf8_char_encode(char *buffer, int code_point) {
    if (!buffer || code_point < 0 || code_point > 0x10FFFF ||
        (code_point >= 0xD800 && code_point <= 0xDFFF)) {
        return 0;
    }
    unsigned char *out = reinterpret_cast<unsigned char *>(buffer);
    unsigned c = static_cast<unsigned>(code_point);
    int length;
    if (c < 0x80) {
        out[0] = static_cast<unsigned char>(c);
        length = 1;
    } else if (c < 0x800) {
        out[0] = static_cast<unsigned char>(0xC0 | (c >> 6));
        out[1] = static_cast<unsigned char>(0x80 | (c & 0x3F));
        length = 2;
    } else if (c < 0x10000) {
        out[0] = static_cast<unsigned char>(0xE0 | (c >> 12));
        out[1] = static_cast<unsigned char>(0x80 | ((c >> 6) & 0x3F));
        out[2] = static_cast<unsigned char>(0x80 | (c & 0x3F));
        length = 3;
    } else {
        out[0] = static_cast<unsigned char>(0xF0 | (c >> 18));
        out[1] = static_cast<unsigned char>(0x80 | ((c >> 12) & 0x3F));
        out[2] = static_cast<unsigned char>(0x80 | ((c >> 6) & 0x3F));
        out[3] = static_cast<unsigned char>(0x80 | (c & 0x3F));
        length = 4;
    }
    out[length] = 0;
    return length;
}

namespace {

// Number of bytes a character starting with lead occupies; bytes 80-BF count as one so
// that the legality check rejects them.
int utf8_sequence_length(unsigned char lead) {
    if (lead < 0xC0) {
        return 1;
    }
    if (lead < 0xE0) {
        return 2;
    }
    if (lead < 0xF0) {
        return 3;
    }
    if (lead < 0xF8) {
        return 4;
    }
    return lead < 0xFC ? 5 : 6;
}

// Decodes the character at bytes, of which only available may be read. -1 when it is
// ill-formed or does not fit.
int utf8_decode_bounded(const unsigned char *bytes, size_t available, int *code_point) {
    int length = utf8_sequence_length(bytes[0]);
    if (length > 4 || static_cast<size_t>(length) > available ||
        !utf8_char_legal(reinterpret_cast<const char *>(bytes), length)) {
        return -1;
    }
    if (code_point) {
        static const unsigned char lead_mask[] = {0, 0x7F, 0x1F, 0x0F, 0x07};
        int c = bytes[0] & lead_mask[length];
        for (int i = 1; i < length; i++) {
            c = (c << 6) | (bytes[i] & 0x3F);
        }
        *code_point = c;
    }
    return length;
}

} // namespace

int utf8_char_legal(const char *bytes, int length) {
    if (!bytes || length < 1 || length > 4) {
        return 0;
    }
    const unsigned char *b = reinterpret_cast<const unsigned char *>(bytes);
    unsigned char lead = b[0];
    // A legal lead byte also fixes the length: one character, exactly length bytes.
    if ((lead >= 0x80 && lead <= 0xC1) || lead > 0xF4 || utf8_sequence_length(lead) != length) {
        return 0;
    }
    for (int i = 1; i < length; i++) {
        if (b[i] < 0x80 || b[i] > 0xBF) {
            return 0;
        }
    }
    if (length >= 3) {
        if ((lead == 0xE0 && b[1] < 0xA0) || (lead == 0xED && b[1] > 0x9F) ||
            (lead == 0xF0 && b[1] < 0x90) || (lead == 0xF4 && b[1] > 0x8F)) {
            return 0;
        }
    }
    return 1;
}

int utf8_char_decode(const char *text, int *code_point) {
    if (!text) {
        return -1;
    }
    const unsigned char *bytes = reinterpret_cast<const unsigned char *>(text);
    if (bytes[0] < 0x80) {
        if (code_point) {
            *code_point = bytes[0];
        }
        return 1;
    }
    // Read only the bytes the lead byte asks for, and none past a zero byte.
    size_t needed = static_cast<size_t>(utf8_sequence_length(bytes[0]));
    size_t available = 1;
    while (available < needed && available < 4 && bytes[available]) {
        available++;
    }
    return utf8_decode_bounded(bytes, available, code_point);
}

int utf8_text_valid(const char *text, int length) {
    if (!text) {
        return 0;
    }
    return utf8_span_valid(text, length > 0 ? static_cast<size_t>(length) : strlen(text));
}

int utf8_span_valid(const char *text, size_t size) {
    if (!text) {
        return 0;
    }
    const unsigned char *bytes = reinterpret_cast<const unsigned char *>(text);
    for (size_t i = 0; i < size;) {
        // Sixteen ASCII bytes at a time: none has its top bit.
        uint64_t two[2];
        if (size - i >= sizeof two) {
            std::memcpy(two, bytes + i, sizeof two);
            if (((two[0] | two[1]) & 0x8080808080808080u) == 0) {
                i += sizeof two;
                continue;
            }
        }
        if (bytes[i] < 0x80) {
            i++;
            continue;
        }
        int step = utf8_decode_bounded(bytes + i, size - i, nullptr);
        if (step < 0) {
            return 0;
        }
        i += static_cast<size_t>(step);
    }
    return 1;
}

// Matching

const char *text_find_nocase(const char *text, const char *pattern) {
    if (!text || !pattern) {
        return nullptr;
    }
    const unsigned char *p = reinterpret_cast<const unsigned char *>(pattern);
    if (!p[0]) {
        return text;
    }
    unsigned char first = fold(p[0]);
    for (const unsigned char *t = reinterpret_cast<const unsigned char *>(text); *t; t++) {
        if (fold(*t) != first) {
            continue;
        }
        size_t i = 1;
        while (p[i] && t[i] && fold(t[i]) == fold(p[i])) {
            i++;
        }
        if (!p[i]) {
            return reinterpret_cast<const char *>(t);
        }
        if (!t[i]) {
            return nullptr; // the text is shorter than the pattern from here on
        }
    }
    return nullptr;
}

namespace {

// One pattern position: a literal byte (already lower-cased when folding) or "?".
struct WildToken {
    unsigned char byte;
    bool any;
};

// The pattern between two stars. The first segment is anchored at the start of the text
// and the last one at its end; every other one floats after the previous.
struct WildSegment {
    std::vector<WildToken> tokens;
};

// Byte mapping applied to both sides before comparing: identity or lower case. A table
// keeps the locale's mapping out of the inner loop.
struct ByteMap {
    unsigned char to[256];
};

bool segment_matches_at(const WildSegment &segment, const unsigned char *text, const ByteMap &map) {
    for (const WildToken &token : segment.tokens) {
        if (!token.any && map.to[*text] != token.byte) {
            return false;
        }
        text++;
    }
    return true;
}

// Offset of the first literal token of a segment, or -1 when it has none.
long first_literal(const WildSegment &segment) {
    for (size_t i = 0; i < segment.tokens.size(); i++) {
        if (!segment.tokens[i].any) {
            return static_cast<long>(i);
        }
    }
    return -1;
}

// Splits pattern at its stars. Returns -3 when a star is followed only by a lone
// backslash; that can only be the last segment.
int wild_compile(const char *pattern, const ByteMap &map, std::vector<WildSegment> &segments) {
    segments.emplace_back();
    for (const char *p = pattern; *p; p++) {
        char c = *p;
        if (c == '*') {
            segments.emplace_back();
            continue;
        }
        WildToken token{0, false};
        if (c == '?') {
            token.any = true;
        } else {
            if (c == '\\' && p[1]) {
                c = *++p;
                c = c == 'r' ? '\r' : c == 't' ? '\t' : c == 'n' ? '\n' : c;
            } else if (c == '\\' && segments.size() > 1) {
                bool only_wild = true;
                for (const WildToken &t : segments.back().tokens) {
                    only_wild = only_wild && t.any;
                }
                if (only_wild) {
                    return -3;
                }
            }
            unsigned char byte = static_cast<unsigned char>(c);
            token.byte = map.to[byte];
        }
        segments.back().tokens.push_back(token);
    }
    return 0;
}

} // namespace

// Greedy matching over the segments between stars: placing each floating segment at its
// leftmost occurrence never loses a match, so no backtracking across stars is needed and
// the cost stays near text length times pattern length.
int text_wildcard_match(const char *text, const char *pattern, int flags) {
    if (!text || !pattern) {
        return -2;
    }
    ByteMap map;
    for (int c = 0; c < 256; c++) {
        unsigned char byte = static_cast<unsigned char>(c);
        map.to[c] = flags & TEXT_WILDCARD_CASE ? byte : fold(byte);
    }
    try {
        std::vector<WildSegment> segments;
        int compiled = wild_compile(pattern, map, segments);
        const unsigned char *t = reinterpret_cast<const unsigned char *>(text);
        size_t length = strlen(text);
        size_t last = segments.size() - 1;
        long result = -1;
        auto note = [&result](const WildSegment &segment, size_t at) {
            long literal = first_literal(segment);
            if (result < 0 && literal >= 0) {
                result = static_cast<long>(at) + literal;
            }
        };

        const WildSegment &head = segments[0];
        if (head.tokens.size() > length || !segment_matches_at(head, t, map)) {
            return -1;
        }
        note(head, 0);
        size_t position = head.tokens.size();
        if (last == 0) {
            return position == length ? static_cast<int>(result < 0 ? 0 : result) : -1;
        }
        for (size_t i = 1; i < last; i++) {
            const WildSegment &segment = segments[i];
            size_t size = segment.tokens.size();
            size_t at = position;
            while (at + size <= length && !segment_matches_at(segment, t + at, map)) {
                at++;
            }
            if (at + size > length) {
                return -1; // later placements of earlier segments cannot help
            }
            note(segment, at);
            position = at + size;
        }
        if (compiled) {
            return -3; // reached only once everything before that star has matched
        }
        const WildSegment &tail = segments[last];
        size_t size = tail.tokens.size();
        if (position + size > length || !segment_matches_at(tail, t + length - size, map)) {
            return -1;
        }
        note(tail, length - size);
        if (result > INT_MAX) {
            result = INT_MAX;
        }
        return static_cast<int>(result < 0 ? 0 : result);
    } catch (const std::bad_alloc &) {
        return -3;
    }
}

// Strings

int text_replace_copy(char **slot, const char *text) {
    if (!slot) {
        return 1;
    }
    char *copy = nullptr;
    if (text) {
        copy = copy_bytes(text, strlen(text));
        if (!copy) {
            return 1;
        }
    }
    free(*slot);
    *slot = copy;
    return 0;
}

char *text_join(const char *separator, const char *const *list) {
    if (!list || !list[0]) {
        return nullptr;
    }
    size_t separator_length = separator ? strlen(separator) : 0;
    size_t total = 0;
    for (size_t i = 0; list[i]; i++) {
        total += strlen(list[i]) + (i ? separator_length : 0);
    }
    char *joined = static_cast<char *>(malloc(total + 1));
    if (!joined) {
        return nullptr;
    }
    char *out = joined;
    for (size_t i = 0; list[i]; i++) {
        if (i && separator_length) {
            memcpy(out, separator, separator_length);
            out += separator_length;
        }
        size_t length = strlen(list[i]);
        memcpy(out, list[i], length);
        out += length;
    }
    *out = 0;
    return joined;
}

char *text_append_bounded(char *buffer, const char *text, size_t size) {
    if (!buffer || size == 0) {
        return buffer;
    }
    // The existing string need not be terminated inside the buffer.
    size_t used = strnlen(buffer, size);
    if (text && used < size - 1) {
        size_t length = strnlen(text, size - 1 - used);
        memcpy(buffer + used, text, length);
        buffer[used + length] = 0;
    }
    buffer[size - 1] = 0;
    return buffer;
}

int text_convert_charset(const char *text, const char *from, char **new_text, const char *to) {
    if (!text) {
        return -666;
    }
    return text_convert_charset_length(text, strlen(text), from, new_text, nullptr, to);
}

int text_convert_charset_length(const char *text, size_t length, const char *from, char **new_text,
                                size_t *new_length, const char *to) {
    if (!text || !from || !new_text || !to) {
        return -666;
    }
    iconv_t converter = iconv_open(to, from);
    if (converter == reinterpret_cast<iconv_t>(-1)) {
        return -2;
    }
    // Room for the common case (one to two bytes per input byte); grown when iconv asks.
    size_t size = length + length / 2 + 16;
    char *buffer = static_cast<char *>(malloc(size));
    char *in = const_cast<char *>(text);
    size_t in_left = length;
    size_t used = 0;
    int rc = buffer ? 0 : -1;
    bool flushing = false;
    while (rc == 0) {
        char *out = buffer + used;
        size_t out_left = size - 1 - used; // the last byte stays for the terminator
        // A stateful target (ISO-2022-JP, UTF-7) must return to its initial shift state.
        size_t converted = flushing ? iconv(converter, nullptr, nullptr, &out, &out_left)
                                    : iconv(converter, &in, &in_left, &out, &out_left);
        used = static_cast<size_t>(out - buffer);
        if (converted == static_cast<size_t>(-1) && errno == E2BIG) {
            size_t bigger = size + size / 2 + 16;
            char *grown = bigger > size ? static_cast<char *>(realloc(buffer, bigger)) : nullptr;
            if (!grown) {
                rc = -1;
                break;
            }
            buffer = grown;
            size = bigger;
            continue;
        }
        if (converted != 0 || in_left) {
            rc = -3;
        } else if (flushing) {
            break;
        }
        flushing = true;
    }
    iconv_close(converter);
    if (rc != 0) {
        free(buffer);
        return rc;
    }
    buffer[used] = '\0';
    if (char *shrunk = static_cast<char *>(realloc(buffer, used + 1))) {
        buffer = shrunk;
    }
    *new_text = buffer;
    if (new_length) {
        *new_length = used;
    }
    return 0;
}

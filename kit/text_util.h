// Text utilities shared by every layer: number conversion, field extraction, UTF-8
// encoding and checking, case-insensitive and wildcard matching, and string builders.
// Strings are zero-terminated bytes; every returned new string is owned by the caller
// and released with free(). Numbers follow the process's numeric locale.
#pragma once

#include <cstddef>

// Flag bits of text_wildcard_match.
enum {
    TEXT_WILDCARD_CASE = 1, // compare bytes as they are; clear: after lower-case mapping
};

// Numbers

// 0 when text holds only white space (or nothing) up to its end, 1 otherwise.
int text_is_blank(const char *text);

// Base-10 int conversion with strtol rules: 0 on success (value and, when end is given,
// the position after the number stored), 1 when no digit was read, on overflow, or, with
// strict, when anything but white space follows. Outputs are untouched on failure.
int text_to_int(const char *text, int *value, char **end, int strict);

// Real conversion with strtod rules (hex, inf, nan accepted); fails like text_to_int and
// also when strtod reports overflow or underflow.
int text_to_double(const char *text, double *value, char **end, int strict);

// New string holding field n (from 0) of text, where each byte in separators ends a
// field; null when an argument is missing, n < 0, there are too few fields, or no memory.
char *text_field(const char *text, const char *separators, int n);

// 0 when field n exists and starts with a real (trailing bytes allowed), 1 otherwise.
int text_field_to_double(const char *text, const char *separators, int n, double *value);

// UTF-8

// Writes code point as 1-4 bytes plus a zero byte into buffer (room for 5) and returns
// the byte count; 0 and nothing written for surrogates, values above 10FFFF or no buffer.
int utf8_char_encode(char *buffer, int code_point);

// 1 when the length bytes (1-4) form exactly one well-formed UTF-8 character, else 0.
int utf8_char_legal(const char *bytes, int length);

// Length (1-4) of the character at text, storing its code point when asked; -1 when it
// is ill-formed, truncated by a zero byte, a surrogate or above 10FFFF.
int utf8_char_decode(const char *text, int *code_point);

// 1 when every byte >= 80 starts a decodable character. length <= 0: up to the zero byte;
// otherwise exactly length bytes, zero bytes included as plain characters.
int utf8_text_valid(const char *text, int length);
// 1 when all size bytes at text (zero bytes included) are valid UTF-8, else 0.
int utf8_span_valid(const char *text, size_t size);

// Matching

// First occurrence of pattern in text comparing lower-cased bytes; text itself for an
// empty pattern; null when not found or an argument is missing.
const char *text_find_nocase(const char *text, const char *pattern);

// Anchored wildcard match ("?" one byte, "*" any run, "\" escapes, "\r" "\t" "\n").
// >= 0 on a match (offset where the first literal part matched, 0 when none), -1 no match,
// -2 missing argument, -3 no memory or a "*" followed only by a lone backslash.
int text_wildcard_match(const char *text, const char *pattern, int flags);

// Strings

// Replaces the owned string in *slot by a copy of text (or null); 0 on success, 1 when
// slot is missing or the copy fails (the slot is then unchanged).
int text_replace_copy(char **slot, const char *text);

// New string of the null-terminated list joined by separator (none: concatenated); null
// when list or its first entry is missing, or no memory.
char *text_join(const char *separator, const char *const *list);

// Appends text to the string in buffer keeping it within size bytes with its terminator;
// always zeroes buffer[size - 1]. Returns buffer.
char *text_append_bounded(char *buffer, const char *text, size_t size);

// Converts text from charset from to charset to with one iconv call into a new string in
// *new_text. 0 ok, -666 missing argument, -1 no memory, -2 no converter, -3 conversion
// error or irreversible conversion, -4 the result could not be shrunk.
int text_convert_charset(const char *text, const char *from, char **new_text, const char *to);
// As text_convert_charset for the length bytes at text, zero bytes included; the result is
// zero-terminated and *new_length (when given) receives its length without the terminator.
int text_convert_charset_length(const char *text, size_t length, const char *from, char **new_text,
                                size_t *new_length, const char *to);

/*
 * Checks the text helpers mainly with tables that pair an input with its expected result, each row
 * traced so that a failure names its input. UTF-8 validation and wildcard matching are also
 * compared with simple, slow reference versions on random input from fixed seeds, which makes a
 * failure repeatable. Output variables are often preset to a marker value to show that a failed
 * call leaves them alone. Some inputs sit in heap blocks of their exact size so that reading too
 * far can be detected.
 */
#include "kit/text_util.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>

namespace {

// The helpers return memory that is released with free(), so the default deleter of
// std::unique_ptr, which uses delete, would not match.
struct FreeDeleter {
    void operator()(char *p) const { free(p); }
};
using OwnedText = std::unique_ptr<char, FreeDeleter>;

// Here 0 means yes and 1 means no, the reverse of the utf8_*_valid functions below. A null text
// counts as blank.
TEST(TextIsBlank, WhiteSpaceOnlyIsBlank) {
    EXPECT_EQ(text_is_blank(""), 0);
    EXPECT_EQ(text_is_blank(" \t\r\n\v\f"), 0);
    EXPECT_EQ(text_is_blank(nullptr), 0);
    EXPECT_EQ(text_is_blank("  x "), 1);
}

TEST(TextToInt, Table) {
    struct Case {
        const char *text;
        int strict;
        int result;
        int value;
        size_t end;
    };
    // The last column is the offset at which parsing stopped. For "  +7  " it is 4, just past the
    // digit, although strict mode also accepted the blanks after it. "12abc" stops at 2 when
    // lenient and is refused when strict. Failing rows ignore the last two columns.
    const Case cases[] = {
        {"42", 1, 0, 42, 2},
        {"  +7  ", 1, 0, 7, 4},
        {"-2147483648", 1, 0, INT_MIN, 11},
        {"2147483647", 1, 0, INT_MAX, 10},
        {"2147483648", 0, 1, 0, 0},
        {"-2147483649", 0, 1, 0, 0},
        {"99999999999999999999999", 0, 1, 0, 0},
        {"12abc", 0, 0, 12, 2},
        {"12abc", 1, 1, 0, 0},
        {"", 0, 1, 0, 0},
        {"  ", 0, 1, 0, 0},
        {"-", 0, 1, 0, 0},
        {"0x10", 0, 0, 0, 1}, // base 10: stops at the x
        {"1.5", 1, 1, 0, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text);
        // No row expects -99, so finding it again after a failure proves that nothing was stored;
        // the null end pointer serves the same purpose.
        int value = -99;
        char *end = nullptr;
        ASSERT_EQ(text_to_int(c.text, &value, &end, c.strict), c.result);
        if (c.result == 0) {
            EXPECT_EQ(value, c.value);
            EXPECT_EQ(static_cast<size_t>(end - c.text), c.end);
        } else {
            EXPECT_EQ(value, -99);
            EXPECT_EQ(end, nullptr);
        }
    }
    EXPECT_EQ(text_to_int(nullptr, nullptr, nullptr, 0), 1);
    // Both outputs are optional, so a caller can use the function purely as a check.
    EXPECT_EQ(text_to_int("5", nullptr, nullptr, 1), 0);
}

TEST(TextToDouble, Table) {
    struct Case {
        const char *text;
        int strict;
        int result;
        double value;
    };
    const Case cases[] = {
        {"1e3", 1, 0, 1000},
        {"  -0.5  ", 1, 0, -0.5},
        {" 42 ", 1, 0, 42},
        {"0x1p4", 1, 0, 16},
        {"1.7976931348623157e308", 1, 0, DBL_MAX},
        {"12abc", 1, 1, 0},
        {"12abc", 0, 0, 12},
        {"", 1, 1, 0},
        {"", 0, 1, 0},
        {".", 0, 1, 0},
        {"1,5", 1, 1, 0}, // "," is not the decimal separator in the C locale
        {"1,5", 0, 0, 1},
        {"1e309", 0, 1, 0},  // overflow
        {"-1e309", 0, 1, 0}, // overflow
        {"1e-400", 0, 1, 0}, // underflow
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text);
        double value = -99;
        ASSERT_EQ(text_to_double(c.text, &value, nullptr, c.strict), c.result);
        // Exact comparison is fine because each expected value is the double its text converts to.
        // For the overflow rows it also shows that no infinity is stored along with the error.
        EXPECT_EQ(value, c.result ? -99 : c.value);
    }
    double value = 0;
    char *end = nullptr;
    // A spelled-out infinity is accepted while "1e309" is refused: the error is about range, not
    // about the result being infinite.
    ASSERT_EQ(text_to_double("INFINITY", &value, &end, 1), 0);
    EXPECT_TRUE(std::isinf(value));
    // Leading blanks and mixed case are accepted. Parsing has to be lenient here because of the
    // trailing "x", and end is left at the blank before it.
    ASSERT_EQ(text_to_double(" nAn x", &value, &end, 0), 0);
    EXPECT_TRUE(std::isnan(value));
    EXPECT_STREQ(end, " x");
    EXPECT_EQ(text_to_double(nullptr, &value, nullptr, 0), 1);
}

TEST(TextField, FieldsAndMissingFields) {
    struct Case {
        const char *text;
        const char *separators;
        int n;
        const char *field; // nullptr: no field
    };
    // Fields count from 0 and each separator character ends one, so "a,,b" has an empty field 1
    // and "a," an empty last field. An empty text still has field 0. Any character of the
    // separator list splits: "a;b,c" with ",;" gives "c" as field 2.
    const Case cases[] = {
        {"a,,b", ",", 0, "a"},    {"a,,b", ",", 1, ""},      {"a,,b", ",", 2, "b"},
        {"a,b", ",", 2, nullptr}, {"a,b", ",", -1, nullptr}, {"a;b,c", ",;", 2, "c"},
        {"", ",", 0, ""},         {"abc", "", 0, "abc"},     {"a,", ",", 1, ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.text) + " #" + std::to_string(c.n));
        // An empty field comes back as an allocated empty string, a missing one as null, and the
        // unique_ptr copes with both.
        OwnedText field(text_field(c.text, c.separators, c.n));
        if (c.field) {
            ASSERT_NE(field, nullptr);
            EXPECT_STREQ(field.get(), c.field);
        } else {
            EXPECT_EQ(field, nullptr);
        }
    }
    EXPECT_EQ(text_field(nullptr, ",", 0), nullptr);
    EXPECT_EQ(text_field("a", nullptr, 0), nullptr);
}

TEST(TextFieldToDouble, LenientNumberAtFieldStart) {
    double value = 0;
    EXPECT_EQ(text_field_to_double("x\t2.5kg\ty", "\t", 1, &value), 0);
    EXPECT_EQ(value, 2.5);
    // The marker must outlast three different failures: a field without a number, an empty field
    // and a field that does not exist.
    value = 7;
    EXPECT_EQ(text_field_to_double("x\tkg\ty", "\t", 1, &value), 1);
    EXPECT_EQ(text_field_to_double("x\t\ty", "\t", 1, &value), 1);
    EXPECT_EQ(text_field_to_double("x", "\t", 1, &value), 1);
    EXPECT_EQ(value, 7);
}

// UTF-8

TEST(Utf8, EncodeBoundaries) {
    struct Case {
        int code_point;
        const char *bytes; // nullptr: rejected
    };
    // The rows sit on both sides of each change in length and of the surrogate gap. As an example,
    // 0xE9 is 00011 101001 in groups of five and six bits, which gives 0xC0 + 0x03 = 0xC3 and 0x80
    // + 0x29 = 0xA9.
    const Case cases[] = {
        {0x41, "A"},
        {0x7F, "\x7F"},
        {0x80, "\xC2\x80"},
        {0xE9, "\xC3\xA9"},
        {0x7FF, "\xDF\xBF"},
        {0x800, "\xE0\xA0\x80"},
        {0xD7FF, "\xED\x9F\xBF"},
        {0xD800, nullptr},
        {0xDFFF, nullptr},
        {0xE000, "\xEE\x80\x80"},
        {0xFFFF, "\xEF\xBF\xBF"},
        {0x10000, "\xF0\x90\x80\x80"},
        {0x10FFFF, "\xF4\x8F\xBF\xBF"},
        {0x110000, nullptr},
        {-1, nullptr},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.code_point);
        // Four bytes for the longest character and one for the terminating zero that the encoder
        // adds.
        char buffer[5];
        // The filler exposes a missing terminator, and shows that a rejected code point leaves the
        // buffer untouched.
        memset(buffer, 'z', sizeof buffer);
        int length = utf8_char_encode(buffer, c.code_point);
        if (!c.bytes) {
            EXPECT_EQ(length, 0);
            EXPECT_EQ(buffer[0], 'z');
            continue;
        }
        ASSERT_EQ(length, static_cast<int>(strlen(c.bytes)));
        const size_t with_next = static_cast<size_t>(length) + 1;
        // Compares one byte more than the character, so the terminator is checked as well.
        EXPECT_EQ(std::string(buffer, with_next), std::string(c.bytes, with_next));
        int decoded = -1;
        EXPECT_EQ(utf8_char_decode(buffer, &decoded), length);
        EXPECT_EQ(decoded, c.code_point);
        EXPECT_EQ(utf8_char_legal(buffer, length), 1);
    }
    EXPECT_EQ(utf8_char_encode(nullptr, 0x41), 0);
}

TEST(Utf8, EveryCodePointRoundTrips) {
    char buffer[5];
    for (int c = 0; c <= 0x10FFFF; c++) {
        int length = utf8_char_encode(buffer, c);
        // The surrogates are the only values in the loop that must be refused. ASSERT is used
        // throughout so that a broken encoder stops at the first value instead of reporting over a
        // million.
        if (c >= 0xD800 && c <= 0xDFFF) {
            ASSERT_EQ(length, 0) << c;
            continue;
        }
        int decoded = -1;
        ASSERT_EQ(utf8_char_decode(buffer, &decoded), length) << c;
        ASSERT_EQ(decoded, c);
        ASSERT_EQ(utf8_text_valid(buffer, length), 1) << c;
    }
}

TEST(Utf8, IllFormedSequences) {
    const char *bad[] = {
        "\x80",             // lone continuation
        "\xBF",             //
        "\xC0\x80",         // overlong NUL
        "\xC1\xBF",         // overlong
        "\xE0\x9F\xBF",     // overlong three-byte
        "\xED\xA0\x80",     // surrogate D800
        "\xF0\x8F\xBF\xBF", // overlong four-byte
        "\xF4\x90\x80\x80", // above 10FFFF
        "\xF5\x80\x80\x80", // lead above F4
        "\xF8\x88\x80\x80\x80",
        "\xFC\x84\x80\x80\x80\x80",
        "\xFF",
        "\xC3",         // truncated by the terminator
        "\xE2\x82",     //
        "\xC3\x41",     // continuation missing
        "\xE2\x28\xA1", //
    };
    for (const char *b : bad) {
        // The bytes are printed in escaped form, since they are not valid text for the test log.
        SCOPED_TRACE(testing::PrintToString(std::string(b)));
        int code_point = 12345;
        EXPECT_EQ(utf8_char_decode(b, &code_point), -1);
        // The decoder must not store a partial result when it rejects a sequence.
        EXPECT_EQ(code_point, 12345);
        EXPECT_EQ(utf8_char_decode(b, nullptr), -1);
        EXPECT_EQ(utf8_text_valid(b, 0), 0);
        int length = static_cast<int>(strlen(b));
        // The five- and six-byte forms exceed the longest legal character; the next test covers a
        // length of 5.
        if (length <= 4) {
            EXPECT_EQ(utf8_char_legal(b, length), 0);
        }
    }
    EXPECT_EQ(utf8_char_decode(nullptr, nullptr), -1);
    // Inside longer ASCII spans, at every place against the blocks a span is judged in, and
    // beside a well-formed character that stays so.
    for (size_t at = 0; at <= 34; at++) {
        for (const char *b : bad) {
            // The padding always totals 40 bytes, so only the position of the bad bytes changes.
            // At least six 'b's follow them, which means a truncated sequence here runs into an
            // ordinary letter and not into the end of the span.
            std::string span = std::string(at, 'a') + b + std::string(40 - at, 'b');
            ASSERT_EQ(utf8_span_valid(span.data(), span.size()), 0) << at << " " << b;
        }
        std::string good = std::string(at, 'a') + "\xE2\x82\xAC" + std::string(40 - at, 'b');
        ASSERT_EQ(utf8_span_valid(good.data(), good.size()), 1) << at;
        // Cut inside the character: only the span counts, not the bytes after it.
        ASSERT_EQ(utf8_span_valid(good.data(), at + 2), 0) << at;
    }
}

TEST(Utf8, LegalNeedsExactlyOneCharacterOfTheGivenLength) {
    EXPECT_EQ(utf8_char_legal("\xC3\xA9", 2), 1);
    EXPECT_EQ(utf8_char_legal("\xC3\xA9", 1), 0);
    // Two valid characters are not one character of length two, so this fails although the bytes
    // are valid text.
    EXPECT_EQ(utf8_char_legal("ab", 2), 0);
    EXPECT_EQ(utf8_char_legal("a", 0), 0);
    EXPECT_EQ(utf8_char_legal("\xF0\x90\x80\x80", 5), 0);
    EXPECT_EQ(utf8_char_legal(nullptr, 1), 0);
    EXPECT_EQ(utf8_char_legal("\xED\x9F\xBF", 3), 1);
    EXPECT_EQ(utf8_char_legal("\xF4\x8F\xBF\xBF", 4), 1);
}

TEST(Utf8, TextValidWithLength) {
    // Zero bytes inside a counted text are plain characters.
    const char with_zero[] = {'a', 0, '\xC3', '\xA9', 0, 'b'};
    // A positive length counts bytes, zeros included. A length of 0, or the -1 used further down,
    // means up to the terminating zero instead, so such a call needs terminated text.
    EXPECT_EQ(utf8_text_valid(with_zero, sizeof with_zero), 1);
    EXPECT_EQ(utf8_text_valid(with_zero, 0), 1); // only "a"
    // A zero byte cannot continue a character.
    const char broken_by_zero[] = {'a', '\xC3', 0, '\xA9'};
    EXPECT_EQ(utf8_text_valid(broken_by_zero, sizeof broken_by_zero), 0);
    // A character cut by the length is invalid, and nothing beyond the length is read:
    // the heap copy has no terminator, so the sanitizer catches any overread.
    std::unique_ptr<char[]> exact(new char[3]{'x', '\xE2', '\x82'});
    EXPECT_EQ(utf8_text_valid(exact.get(), 3), 0);
    EXPECT_EQ(utf8_text_valid(exact.get(), 1), 1);
    std::unique_ptr<char[]> euro(new char[3]{'\xE2', '\x82', '\xAC'});
    EXPECT_EQ(utf8_text_valid(euro.get(), 3), 1);
    int code_point = 0;
    // The decoder takes no length, so the lead byte alone must tell it to stop after three. The
    // value is 0x2 * 4096 + 0x02 * 64 + 0x2C = 0x20AC.
    EXPECT_EQ(utf8_char_decode(euro.get(), &code_point), 3); // reads no fourth byte
    EXPECT_EQ(code_point, 0x20AC);
    EXPECT_EQ(utf8_text_valid("na\xC3\xAFve caf\xC3\xA9", -1), 1);
    EXPECT_EQ(utf8_text_valid("", 0), 1);
    // Null is invalid even with length 0, unlike the empty string above.
    EXPECT_EQ(utf8_text_valid(nullptr, 0), 0);
}

// Well-formedness by the table of byte ranges for each sequence shape.
bool oracle_valid(const unsigned char *b, size_t n) {
    // Both bounds are inclusive, one pair for each byte position; entries from length onwards are
    // unused.
    struct Shape {
        unsigned char lo[4], hi[4];
        size_t length;
    };
    // The lead byte ranges do not overlap, so at most one shape can fit and their order does not
    // matter. The narrowed second bytes carry the special rules: 0xA0 after 0xE0 and 0x90 after
    // 0xF0 keep out overlong forms, 0x9F after 0xED keeps out surrogates, and 0x8F after 0xF4 ends
    // the range at 0x10FFFF.
    static const Shape shapes[] = {
        {{0x00}, {0x7F}, 1},
        {{0xC2, 0x80}, {0xDF, 0xBF}, 2},
        {{0xE0, 0xA0, 0x80}, {0xE0, 0xBF, 0xBF}, 3},
        {{0xE1, 0x80, 0x80}, {0xEC, 0xBF, 0xBF}, 3},
        {{0xED, 0x80, 0x80}, {0xED, 0x9F, 0xBF}, 3},
        {{0xEE, 0x80, 0x80}, {0xEF, 0xBF, 0xBF}, 3},
        {{0xF0, 0x90, 0x80, 0x80}, {0xF0, 0xBF, 0xBF, 0xBF}, 4},
        {{0xF1, 0x80, 0x80, 0x80}, {0xF3, 0xBF, 0xBF, 0xBF}, 4},
        {{0xF4, 0x80, 0x80, 0x80}, {0xF4, 0x8F, 0xBF, 0xBF}, 4},
    };
    // Advances by whole characters. No backtracking is needed, because the lead byte settles the
    // shape.
    for (size_t i = 0; i < n;) {
        size_t step = 0;
        for (const Shape &shape : shapes) {
            // Tested before any byte is looked at: a shape that would run past n starts out as not
            // fitting, and the inner loop then reads nothing.
            bool fits = i + shape.length <= n;
            for (size_t k = 0; fits && k < shape.length; k++) {
                fits = b[i + k] >= shape.lo[k] && b[i + k] <= shape.hi[k];
            }
            if (fits) {
                step = shape.length;
                break;
            }
        }
        if (!step) {
            return false;
        }
        i += step;
    }
    return true;
}

TEST(Utf8, RandomBytesAgreeWithRangeTable) {
    std::mt19937 random(7);
    // Bytes biased towards lead and continuation values so that valid texts occur too.
    const unsigned char pool[] = {0x00, 0x41, 0x7F, 0x80, 0x8F, 0x90, 0x9F, 0xA0, 0xBF, 0xC0, 0xC2,
                                  0xDF, 0xE0, 0xE1, 0xED, 0xEF, 0xF0, 0xF3, 0xF4, 0xF5, 0xF8, 0xFF};
    int valid = 0;
    for (int i = 0; i < 50000; i++) {
        // One to six bytes, enough for a four-byte character with neighbours. It must not be 0,
        // which would make utf8_text_valid() look for a terminator that these buffers do not have.
        size_t n = 1 + random() % 6;
        // Exactly n bytes on the heap, no terminator: any overread is a sanitizer error.
        std::unique_ptr<unsigned char[]> bytes(new unsigned char[n]);
        for (size_t k = 0; k < n; k++) {
            bytes[k] = pool[random() % sizeof pool];
        }
        bool expected = oracle_valid(bytes.get(), n);
        valid += expected;
        ASSERT_EQ(utf8_text_valid(reinterpret_cast<const char *>(bytes.get()), static_cast<int>(n)),
                  expected ? 1 : 0)
            << testing::PrintToString(std::string(bytes.get(), bytes.get() + n));
        if (n <= 4) {
            // The decoder relies on a terminator to stop at a cut-off character, so it gets a
            // terminated copy instead of the exact-size block.
            std::string terminated(bytes.get(), bytes.get() + n);
            bool one =
                expected && utf8_char_decode(terminated.c_str(), nullptr) == static_cast<int>(n);
            // Decoding covers the first character only, so its length equals n just when that
            // character is the whole input. The bytes 41 41 are valid text, but decoding gives 1,
            // not 2, and utf8_char_legal() must return 0.
            ASSERT_EQ(
                utf8_char_legal(reinterpret_cast<const char *>(bytes.get()), static_cast<int>(n)),
                one && (n == 1 || bytes[0] >= 0x80) ? 1 : 0);
        }
    }
    // Guards the test itself: if nearly all random inputs were invalid, a validator that always
    // said no would almost pass.
    EXPECT_GT(valid, 1000);
}

// Matching

TEST(TextFindNocase, FindsFirstOccurrence) {
    const char *text = "Hello World, hello";
    // Results are pointers into the searched text, so they are compared as addresses. "hello" also
    // occurs at offset 13, but the first occurrence at 0 must win.
    EXPECT_EQ(text_find_nocase(text, "WORLD"), text + 6);
    EXPECT_EQ(text_find_nocase(text, "hello"), text);
    EXPECT_EQ(text_find_nocase(text, "lo w"), text + 3);
    EXPECT_EQ(text_find_nocase(text, ""), text);
    EXPECT_EQ(text_find_nocase(text, "hellos"), nullptr);
    EXPECT_EQ(text_find_nocase("aab", "ab"), static_cast<const char *>("aab") + 1);
    EXPECT_EQ(text_find_nocase("", "a"), nullptr);
    EXPECT_EQ(text_find_nocase(nullptr, "a"), nullptr);
    EXPECT_EQ(text_find_nocase(text, nullptr), nullptr);
}

TEST(TextWildcardMatch, Table) {
    struct Case {
        const char *text;
        const char *pattern;
        int flags;
        int result; // -1 no match, -3 error, otherwise the offset
    };
    // The pattern has to cover the whole text, so "ab" and "bc" both fail on "abc". In the
    // matching rows the offset is where the first literal character of the pattern matched, or 0
    // if it has none: "?a*" gives 1 on "xAbC". For "*ab?" on "abcabd" the try at 0 leaves "abd"
    // over, so the star grows and the result is 3.
    const Case cases[] = {
        {"report.txt", "*.TXT", 0, 6},
        {"report.txt", "*.TXT", TEXT_WILDCARD_CASE, -1},
        {"abc", "a?c", 0, 0},
        {"ac", "a?c", 0, -1},
        {"a*b", "a\\*b", TEXT_WILDCARD_CASE, 0},
        {"axb", "a\\*b", TEXT_WILDCARD_CASE, -1},
        {"abc", "ab", 0, -1},
        {"abc", "bc", 0, -1},
        {"", "", 0, 0},
        {"", "*", 0, 0},
        {"abc", "*", 0, 0},
        {"", "?", 0, -1},
        {"abc", "***", 0, 0},
        {"abc", "*?", 0, 0},
        {"abc", "*??*?", 0, 0},
        {"ab", "*???", 0, -1},
        {"x\ty", "x\\ty", 0, 0},
        {"x\r\n", "x\\r\\n", 0, 0},
        {"a?b", "a\\?b", 0, 0},
        {"axb", "a\\?b", 0, -1},
        {"a\\", "a\\", 0, 0}, // a lone backslash without a star is itself
        {"abc", "*\\", 0, -3},
        {"abc", "a*?\\", 0, -3},
        {"abc", "x*\\", 0, -1}, // fails before the star is reached
        {"mississippi", "m*iss*ppi", 0, 0},
        {"mississippi", "*iss*ppi", 0, 1},
        {"mississippi", "*sip*", 0, 6},
        {"mississippi", "*issip", 0, -1},
        {"aaa", "*aa", 0, 1},
        {"abcabd", "*ab?", 0, 3},
        {"ABC", "a*c", 0, 0},
        {"ABC", "a*c", TEXT_WILDCARD_CASE, -1},
        {"xAbC", "?a*", 0, 1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.text) + " ~ " + c.pattern);
        int result = text_wildcard_match(c.text, c.pattern, c.flags);
        EXPECT_EQ(result, c.result);
    }
    // Null arguments have their own code, apart from -1 for no match and -3 for a bad pattern.
    EXPECT_EQ(text_wildcard_match(nullptr, "*", 0), -2);
    EXPECT_EQ(text_wildcard_match("a", nullptr, 0), -2);
}

// The matching rules written as the plain recursive search over occurrences, on an
// alphabet small enough that random cases hit every branch.
bool reference_match(const std::string &text, size_t t, const std::string &pattern, size_t p,
                     bool nocase) {
    // tolower() is defined only for EOF and unsigned char values, hence the casts: a plain char
    // may be negative.
    auto same = [nocase](char a, char b) {
        return nocase ? tolower(static_cast<unsigned char>(a)) ==
                            tolower(static_cast<unsigned char>(b))
                      : a == b;
    };
    if (p == pattern.size()) {
        return t == text.size();
    }
    if (pattern[p] == '*') {
        // The bound includes text.size(), so a star can take nothing or all of the rest; with "<"
        // the pattern "*" would fail on an empty text.
        for (size_t start = t; start <= text.size(); start++) {
            if (reference_match(text, start, pattern, p + 1, nocase)) {
                return true;
            }
        }
        return false;
    }
    // Has to come after the star, which may still match at the end of the text; everything below
    // consumes a character.
    if (t == text.size()) {
        return false;
    }
    if (pattern[p] == '?') {
        return reference_match(text, t + 1, pattern, p + 1, nocase);
    }
    char literal = pattern[p];
    size_t width = 1;
    // A backslash makes the next character literal, and at the very end of the pattern it stands
    // for itself. The escapes \t, \r and \n from the table are not modelled here, which is fine as
    // long as the random alphabet has none of those letters.
    if (literal == '\\' && p + 1 < pattern.size()) {
        literal = pattern[p + 1];
        width = 2;
    }
    return same(text[t], literal) && reference_match(text, t + 1, pattern, p + width, nocase);
}

TEST(TextWildcardMatch, AgreesWithRecursiveSearchOnRandomCases) {
    std::mt19937 random(20240521);
    const char text_alphabet[] = "abAB*";
    const char pattern_alphabet[] = "abAB*?\\";
    for (int i = 0; i < 20000; i++) {
        std::string text, pattern;
        // Texts have 0 to 8 characters and patterns 0 to 6, short enough for the exponential
        // search. The divisors 5 and 7 leave out the terminating zero of each alphabet.
        for (auto n = random() % 9; n > 0; n--) {
            text += text_alphabet[random() % 5];
        }
        for (auto n = random() % 7; n > 0; n--) {
            pattern += pattern_alphabet[random() % 7];
        }
        size_t last_star = pattern.find_last_of('*');
        // True when only '?' and stars lie between the last star and a final backslash. In "a*?\"
        // the first other character after the star is at 3, the last position, so the case is
        // skipped. In "*a\" it is the 'a' at 1, so the case is kept and the backslash is literal.
        bool lone_backslash_after_star =
            last_star != std::string::npos && pattern.back() == '\\' &&
            pattern.find_first_not_of("*?", last_star) == pattern.size() - 1;
        if (lone_backslash_after_star) {
            continue; // an error, covered by the table
        }
        for (int flags : {0, int(TEXT_WILDCARD_CASE)}) {
            bool expected = reference_match(text, 0, pattern, 0, flags == 0);
            int result = text_wildcard_match(text.c_str(), pattern.c_str(), flags);
            // Only match or no match is compared, because the reference yields no offset; the
            // offset is merely checked to lie within the text.
            ASSERT_EQ(result >= 0, expected)
                << '"' << text << "\" ~ \"" << pattern << "\" " << flags;
            ASSERT_LE(result, static_cast<int>(text.size()));
        }
    }
}

// Retrying each star on failure would mean an astronomical number of ways to spread 30 stars over
// 100,000 letters. The test finishes only if the matcher avoids that search. The added "b" forces
// the worst case, since the text contains none.
TEST(TextWildcardMatch, ManyStarsOnLongTextStillAnswer) {
    std::string text(100000, 'a');
    std::string pattern;
    for (int i = 0; i < 30; i++) {
        pattern += "*a";
    }
    EXPECT_EQ(text_wildcard_match(text.c_str(), (pattern + "b").c_str(), 0), -1);
    EXPECT_EQ(text_wildcard_match(text.c_str(), pattern.c_str(), 0), 0);
}

// Strings

TEST(TextReplaceCopy, ReplacesOwnedString) {
    // Starts as null because the function treats the old value as its own. The last successful
    // call sets it back to null, so the test needs no free().
    char *slot = nullptr;
    ASSERT_EQ(text_replace_copy(&slot, "first"), 0);
    EXPECT_STREQ(slot, "first");
    const char *second = "second";
    ASSERT_EQ(text_replace_copy(&slot, second), 0);
    EXPECT_STREQ(slot, "second");
    // A different address proves that the slot holds a copy and not the caller's pointer.
    EXPECT_NE(slot, second);
    ASSERT_EQ(text_replace_copy(&slot, nullptr), 0);
    EXPECT_EQ(slot, nullptr);
    EXPECT_EQ(text_replace_copy(nullptr, "x"), 1);
}

TEST(TextJoin, JoinsListWithSeparator) {
    // Null ends the list, so the empty string is a real item and gets its separators: "a, bc, ,
    // d".
    const char *three[] = {"a", "bc", "", "d", nullptr};
    OwnedText joined(text_join(", ", three));
    EXPECT_STREQ(joined.get(), "a, bc, , d");
    joined.reset(text_join(nullptr, three));
    EXPECT_STREQ(joined.get(), "abcd");
    const char *one[] = {"only", nullptr};
    joined.reset(text_join("-", one));
    EXPECT_STREQ(joined.get(), "only");
    const char *none[] = {nullptr};
    // An empty list yields null, not an empty string, so callers have to tell the two apart.
    EXPECT_EQ(text_join("-", none), nullptr);
    EXPECT_EQ(text_join("-", nullptr), nullptr);
}

TEST(TextAppendBounded, KeepsWithinSize) {
    char buffer[8] = "abc";
    EXPECT_EQ(text_append_bounded(buffer, "de", sizeof buffer), buffer);
    EXPECT_STREQ(buffer, "abcde");
    // The size is that of the whole buffer, terminator included. With "abcde" in place, 8 - 1 - 5
    // = 2 characters fit, so only "fg" is added.
    text_append_bounded(buffer, "fghij", sizeof buffer);
    EXPECT_STREQ(buffer, "abcdefg");
    text_append_bounded(buffer, "x", sizeof buffer);
    EXPECT_STREQ(buffer, "abcdefg");
    // An unterminated buffer is cut at its last byte, never read beyond.
    std::unique_ptr<char[]> full(new char[4]{'w', 'x', 'y', 'z'});
    text_append_bounded(full.get(), "q", 4);
    EXPECT_STREQ(full.get(), "wxy");
    // With a size of 1 there is room for the terminator alone, so the existing character is
    // overwritten.
    char one[1] = {'k'};
    text_append_bounded(one, "q", 1);
    EXPECT_EQ(one[0], 0);
    EXPECT_EQ(text_append_bounded(nullptr, "q", 4), nullptr);
}

TEST(TextConvertCharset, ConvertsAndReportsFailures) {
    char *out = nullptr;
    // The source charset comes before the output pointer and the target charset after it, so the
    // two are easily swapped.
    ASSERT_EQ(text_convert_charset("caf\xE9", "ISO-8859-1", &out, "UTF-8"), 0);
    OwnedText owned(out);
    EXPECT_STREQ(out, "caf\xC3\xA9");
    out = nullptr;
    ASSERT_EQ(text_convert_charset("", "UTF-8", &out, "ISO-8859-1"), 0);
    owned.reset(out);
    EXPECT_STREQ(out, "");
    // A stateful target ends back in its initial state.
    out = nullptr;
    // ESC $ B switches to the two-byte set, F| is the single character in it, and ESC ( B returns
    // to ASCII before the x.
    ASSERT_EQ(text_convert_charset("\xE6\x97\xA5x", "UTF-8", &out, "ISO-2022-JP"), 0);
    owned.reset(out);
    EXPECT_STREQ(out, "\x1B$BF|\x1B(Bx");

    // Cleared so that the null check below proves that none of the failing calls stored a pointer.
    out = nullptr;
    EXPECT_EQ(text_convert_charset("\xC3", "UTF-8", &out, "ISO-8859-1"), -3); // truncated
    // Well-formed input can fail with -3 as well: the euro sign does not exist in ISO-8859-1.
    EXPECT_EQ(text_convert_charset("\xE2\x82\xAC", "UTF-8", &out, "ISO-8859-1"), -3);
    EXPECT_EQ(text_convert_charset("x", "NO-SUCH-CHARSET", &out, "UTF-8"), -2);
    EXPECT_EQ(out, nullptr);
    EXPECT_EQ(text_convert_charset(nullptr, "UTF-8", &out, "UTF-8"), -666);
    EXPECT_EQ(text_convert_charset("x", nullptr, &out, "UTF-8"), -666);
    EXPECT_EQ(text_convert_charset("x", "UTF-8", nullptr, "UTF-8"), -666);
    EXPECT_EQ(text_convert_charset("x", "UTF-8", &out, nullptr), -666);
}

TEST(TextConvertCharset, ByLengthCoversZeroBytesAndGrowsTheBuffer) {
    // A zero byte in the middle no longer ends the text.
    const char latin[] = "caf\xE9\0na\xEFve";
    char *out = nullptr;
    size_t length = 0;
    // The - 1 drops the terminator of the literal but keeps the zero byte inside. Ten bytes go in
    // and twelve come out, because the two accented letters take two bytes each in UTF-8.
    ASSERT_EQ(
        text_convert_charset_length(latin, sizeof latin - 1, "ISO-8859-1", &out, &length, "UTF-8"),
        0);
    OwnedText owned(out);
    EXPECT_EQ(std::string(out, length), std::string("caf\xC3\xA9\0na\xC3\xAFve", 12));
    // Four bytes out for every byte in: the buffer grows as often as iconv asks.
    std::string wide(10000, 'x');
    out = nullptr;
    // Naming the byte order means that no byte order mark is written, so the length is exactly 4 *
    // 10000.
    ASSERT_EQ(
        text_convert_charset_length(wide.data(), wide.size(), "UTF-8", &out, &length, "UTF-32LE"),
        0);
    owned.reset(out);
    ASSERT_EQ(length, 40000u);
    EXPECT_EQ(std::string(out + 39996, 4), std::string("x\0\0\0", 4));
    // A terminating zero follows the result but is not counted in length.
    EXPECT_EQ(out[length], '\0');
}

TEST(TextConvertCharset, WidestTargetFitsTheBuffer) {
    std::string text(1000, '\x7F');
    char *out = nullptr;
    // Each character becomes four bytes, and an iconv that puts a byte order mark before plain
    // UTF-32 needs four more: 4004 for this text. The output contains zero bytes, so only the
    // return code is checked.
    ASSERT_EQ(text_convert_charset(text.c_str(), "ISO-8859-1", &out, "UTF-32"), 0);
    free(out);
}

} // namespace

#include "kit/typed_text.h"

#include "kit/date_util.h"
#include "kit/text_util.h"

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace {

// The digits after the point of the plain decimal [sign]start ... end (point at point or
// none) of at most 15 digits when it is the shortest writing of its value; -1 when not.
// Two such decimals lie further apart than a double's rounding interval, so no shorter
// decimal reads as the same double: the shortest writing is this one unless it has a
// needless character or the exponent form is shorter.
int shortest_places(const char *begin, const char *start, const char *point, const char *end) {
    const auto whole = static_cast<int>((point != nullptr ? point : end) - start);
    const int fraction = point != nullptr ? static_cast<int>(end - point - 1) : 0;
    if ((start != begin && *begin == '+') || whole == 0 || (point != nullptr && fraction == 0) ||
        (whole > 1 && *start == '0') || (fraction > 0 && end[-1] == '0')) {
        return -1; // "+5", ".5", "5.", "007", "1.50"
    }
    int significant = 0;
    if (*start != '0') {
        if (fraction > 0) {
            return fraction; // the exponent form is 4 longer: "12.5" against "1.25e+01"
        }
        significant = whole;
        while (significant > 1 && start[significant - 1] == '0') {
            significant--; // "1200": 2 significant digits
        }
    } else if (fraction == 0) {
        return 0; // "0", "-0"
    } else {
        int zeros = 0;
        while (point[1 + zeros] == '0') {
            zeros++;
        }
        significant = fraction - zeros;
    }
    // "d.ddde-XX": the exponent has two digits for at most 15 digits.
    const int exponent_form = (significant == 1 ? 1 : significant + 1) + 4;
    const int fixed_form = whole + (fraction > 0 ? fraction + 1 : 0);
    return fixed_form <= exponent_form ? fraction : -1;
}

// Decimal texts of the plain form [+-]digits[.digits] with at most 15 digits, converted
// exactly: the digits make an integer below 2^53 and the divisor a power of ten that is
// exact in a double, so one correctly rounded division gives what strtod gives. False for
// any other text, which then takes the general path. *shortest as typed_text_kind's.
bool plain_decimal(const char *p, const char *end, double *value, int *shortest) {
    const char *begin = p;
    static const double powers[] = {1e0, 1e1, 1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                    1e8, 1e9, 1e10, 1e11, 1e12, 1e13, 1e14, 1e15};
    if (end - p > 17) { // sign, 15 digits and a point at the most
        return false;
    }
    bool negative = p < end && *p == '-';
    if (p < end && (*p == '-' || *p == '+')) {
        p++;
    }
    uint64_t mantissa = 0;
    const char *start = p;
    for (unsigned d; p < end && (d = static_cast<unsigned>(*p) - '0') <= 9; p++) {
        mantissa = mantissa * 10 + d;
    }
    const char *point = nullptr;
    if (p < end && *p == '.') {
        point = p++;
        for (unsigned d; p < end && (d = static_cast<unsigned>(*p) - '0') <= 9; p++) {
            mantissa = mantissa * 10 + d;
        }
    }
    size_t digits = static_cast<size_t>(p - start) - (point != nullptr ? 1 : 0);
    if (p != end || digits == 0 || digits > 15) {
        return false;
    }
    int fraction = point != nullptr ? static_cast<int>(p - point - 1) : 0;
    if (shortest != nullptr) {
        *shortest = shortest_places(begin, start, point, end);
    }
    double v = static_cast<double>(mantissa);
    if (fraction > 0) {
        v /= powers[fraction];
    }
    *value = negative ? -v : v;
    return true;
}

// True when the text can be neither a number nor a date/time: the conversions used for
// those read leading white space, a sign, digits, a point, "inf", "nan" or "0x", so a
// text opening with any other letter fails both at its first byte.
bool plain_word(unsigned char c) {
    bool letter = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
    return letter && c != 'i' && c != 'I' && c != 'n' && c != 'N';
}

// The general conversions, on a zero-terminated text.
int general_kind(const char *text, double *value) {
    if (text_to_double(text, value, nullptr, 1) == 0) {
        if (std::isfinite(*value)) {
            return TYPED_NUMBER;
        }
        *value = 0;
        return TYPED_TEXT;
    }
    if (text_to_datetime(text, value) == 0) {
        return TYPED_DATETIME;
    }
    *value = 0;
    return TYPED_TEXT;
}

// general_kind of the length bytes at text. Kept out of line, so that its stack copy costs
// nothing to the plain words and decimals most texts are.
__attribute__((noinline)) int general_kind_of_span(const char *text, size_t length, double *value) {
    // The general conversions want a terminated text; numbers and dates are short, so a
    // copy on the stack serves nearly all of them.
    char local[128];
    char *copy = length < sizeof local ? local : static_cast<char *>(std::malloc(length + 1));
    if (copy == nullptr) {
        return TYPED_TEXT; // no memory to look closer: kept as typed
    }
    std::memcpy(copy, text, length);
    copy[length] = '\0';
    int kind = general_kind(copy, value);
    if (copy != local) {
        std::free(copy);
    }
    return kind;
}

} // namespace

int typed_text_kind(const char *text, size_t length, double *value, int *shortest) {
    *value = 0;
    if (shortest != nullptr) {
        *shortest = -2;
    }
    if (length == 0 || plain_word(static_cast<unsigned char>(text[0]))) {
        return TYPED_TEXT;
    }
    if (plain_decimal(text, text + length, value, shortest)) {
        return TYPED_NUMBER;
    }
    return general_kind_of_span(text, length, value);
}

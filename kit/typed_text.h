// What a typed text stands for when it opens with neither an apostrophe nor "=": a number,
// a date/time or plain text. Shared by the sheet's typing path and the sheet text readers,
// so that a value reads the same whichever way it arrives.
#pragma once

#include <cstddef>

// Kinds of typed_text_kind.
enum {
    TYPED_TEXT = 0,     // plain text; value 0
    TYPED_NUMBER = 1,   // a finite number (strtod rules, hex included)
    TYPED_DATETIME = 2, // a date and/or time (text_to_datetime); value the day number
};

// The kind of the length bytes at text (no zero byte need follow them; a zero byte among
// them ends the text there) and its value in *value: the number, the day number, or 0 for
// text. Words that strtod reads as not-a-number or infinity ("nan", "Inf") are text.
// *shortest, when given, tells whether a number's text is the shortest writing of its value
// as std::to_chars writes it: for a plain decimal ([-]digits[.digits]) of at most 15 digits,
// its digits after the point when it is (no '+', no needless zero, no longer than the
// exponent form), else -1; -2 for any other text, where only writing the value tells.
int typed_text_kind(const char *text, size_t length, double *value, int *shortest = nullptr);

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
int typed_text_kind(const char *text, size_t length, double *value);

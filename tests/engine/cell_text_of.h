// A cell's text for checks, read as the program reads it (a number cell may keep no text of
// its own): a temporary whose buffer holds the writing of a number cell's value, so use it
// within the expression that makes it.
#pragma once

#include "engine/cell.h"

class TextOf {
public:
    explicit TextOf(const Cell *cell) : text_(cell_text(cell, &buffer_)) {}
    explicit TextOf(const CellPtr &cell) : TextOf(cell.get()) {}
    TextOf(const TextOf &) = delete;
    TextOf &operator=(const TextOf &) = delete;
    operator const char *() const { return text_; }
    const char *get() const { return text_; }
    // The text, or fallback for none.
    const char *or_else(const char *fallback) const { return text_ != nullptr ? text_ : fallback; }

private:
    CellTextBuffer buffer_;
    const char *text_;
};

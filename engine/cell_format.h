// Cell text formatting: the text a sheet shows for a cell and the side of the cell that
// text sits on. The cell's stored text is never changed by formatting.
#pragma once

#include <cstddef>

struct Cell;

// Horizontal alignment codes reported by cell_format_text.
enum {
    CELL_FORMAT_ALIGN_LEFT = 1,
    CELL_FORMAT_ALIGN_CENTRE = 2,
    CELL_FORMAT_ALIGN_RIGHT = 3,
};

// Display text is never longer than this, terminator included.
enum { CELL_FORMAT_TEXT_SIZE = 2048 };

// Scratch space for one formatted text; each view keeps one so that texts of different
// views do not overwrite each other.
struct CellFormatBuffer {
    char text[CELL_FORMAT_TEXT_SIZE];
};

// Display text of cell, in buffer; valid until the next call with the same buffer. Null
// when the cell is missing or has no text, or without a buffer. *alignment (when given)
// receives 1 left, 2 centre or 3 right, with or without a buffer.
const char *cell_format_text(const Cell *cell, int *alignment, CellFormatBuffer *buffer);

// Writes source into destination with separator put between groups of group_size integer
// digits (the digits between the first sign character and the last decimal point); with pad
// the result is right-justified with spaces in size - 1 places. Source and destination may
// be the same. 0, or -1 (destination unchanged) when group_size < 1, the sign character
// follows the decimal point, or the result does not fit in size - 1 bytes.
int text_group_thousands(char *destination, const char *source, size_t size, char separator,
                         char sign, char decimal_point, int group_size, int pad);

// Sheet renderer: the pixel geometry of rows and columns and the composition of column
// headers, row headers and cell blocks into packed RGB buffers (3 bytes a pixel, red first).
// Nothing here knows the window system: each drawing hands its finished buffers to a
// RenderArea, whose output function puts them on screen (or anywhere else).
#pragma once

#include <memory>

struct Sheet;
struct TextFont;
struct TextImage;

// How the renderer and the view see a sheet. Owned by the view; sheet and font are borrowed
// and either may be absent.
struct SheetGeometry {
    Sheet *sheet;
    TextFont *font;
    int column_unit;      // pixels per unit of column width
    int row_header_width; // pixels
};

// Header colour table indices.
enum {
    RENDER_HEADER_EVEN = 0,
    RENDER_HEADER_ODD = 1,
    RENDER_HEADER_SELECTED = 2,
    RENDER_HEADER_LABEL = 3,
    RENDER_HEADER_LABEL_SELECTED = 4,
};

// Colours as 0xRRGGBB.
extern const int render_column_header_colours[5];
extern const int render_row_header_colours[5];
enum {
    RENDER_CELL_BACKGROUND = 0xFFFFFF,
    RENDER_SELECTION_BACKGROUND = 0x143C78, // 20, 60, 120
    RENDER_SELECTED_TEXT = 0xFFFFFF,
};

// A buffer bigger than this many bytes is treated as one that cannot be allocated.
enum { RENDER_MAX_BUFFER_BYTES = 1 << 30 };

// Receives one finished block: width * height pixels, row stride 3 * width, to be put with
// its top-left corner at (x, y) of the drawing area. The block may reach outside the
// exposed rectangle (a cell row is always a whole line high); the receiver clips.
typedef void (*RenderOutput)(void *data, int x, int y, int width, int height,
                             const unsigned char *rgb);

// The drawing area a drawing paints into.
struct RenderArea {
    RenderOutput output;
    void *data;
};

// Line height of the geometry's font, at least 1 (1 without a font).
int render_line_height(const SheetGeometry *geometry);

// (row - first_row) * line height, clamped to the int range.
int row_y_offset(int first_row, const SheetGeometry *geometry, int row);
// first_row for y < 0, else first_row + y / line height, at most the last sheet row.
int row_at_y(int first_row, const SheetGeometry *geometry, int y);
// Pixel width of a column: width setting w > 0 gives w * unit, 0 gives 10 * unit, < 0 gives 0
// (hidden). Clamped to the int range; never negative.
int column_width_px(const SheetGeometry *geometry, int column);
// Sum of the widths of columns first_col ... column - 1; 0 when column <= first_col. Costs
// in proportion to the width settings in that range, not to its size.
int column_x_offset(int first_col, const SheetGeometry *geometry, int column);
// The column whose span [offset, offset + width) holds x (first_col for x < 0), searching with
// the unit raised to at least 1 pixel; at most the last sheet column.
int column_at_x(int first_col, const SheetGeometry *geometry, int x);

// Columns first ... last covering a pixel span, with each one's x offset (from first_col)
// and pixel width; count = last - first + 1 entries in each array.
struct VisibleColumns {
    int first;
    int last;
    int count;
    std::unique_ptr<int[]> xs;
    std::unique_ptr<int[]> ws;

    // Offset and width of entry i, 0 <= i < count.
    int x_at(int i) const { return xs[static_cast<size_t>(i)]; }
    int width_at(int i) const { return ws[static_cast<size_t>(i)]; }
};

// Fills out for the pixel span [x, x + width - 1] (a width below 1 counts as 1). 0; 1 when
// the arrays cannot be allocated or an argument is missing.
int visible_columns(int first_col, const SheetGeometry *geometry, int x, int width,
                    VisibleColumns *out);

// Blends columns sx ... sx + len - 1 of the image's coverage, landing at (px, py), in colour
// 0xRRGGBB into the RGB buffer whose top-left pixel is at (bx, by) and which is bw x bh. The
// span is clipped to the buffer and to the image; pixels of coverage 0 are left alone, others
// become (colour * v + old * (255 - v)) / 255 per channel.
void blend_coverage(const TextImage *image, int px, int py, int sx, int len, int colour,
                    unsigned char *rgb, int bx, int by, int bw, int bh);

// Each drawing paints the rectangle (x, y, w, h), in the area's own coordinates, of a pane
// whose first column and/or row is given, and returns 0; or 1 when a buffer could not be
// allocated or the geometry or its font is missing, and then nothing is drawn. An empty
// rectangle draws nothing and returns 0.
int draw_column_header(const RenderArea *area, int first_col, const SheetGeometry *geometry, int x,
                       int y, int w, int h);
int draw_row_header(const RenderArea *area, int first_row, const SheetGeometry *geometry, int x,
                    int y, int w, int h);
// Cells with their backgrounds, the selection and their texts, one buffer a line high per
// sheet row; long texts run over free neighbouring columns.
int draw_cells(const RenderArea *area, int first_row, int first_col, const SheetGeometry *geometry,
               int x, int y, int w, int h);

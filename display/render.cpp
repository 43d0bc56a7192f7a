#include "display/render.h"

#include "display/font.h"
#include "engine/cell.h"
#include "engine/cell_format.h"
#include "engine/sheet.h"

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <new>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

const int render_column_header_colours[5] = {0xC8C8BE, 0xC8C8BE, 0x000064, 0x000000, 0xFFFFFF};
const int render_row_header_colours[5] = {0xC8C8BE, 0xC8C8BE, 0x000064, 0x000000, 0xFFFFFF};

namespace {

// Every pixel computation runs in 64 bits and is clamped back here, so huge width settings
// and far-away rows or columns can never overflow.
int clamp_int(long long v) {
    return v < INT_MIN ? INT_MIN : v > INT_MAX ? INT_MAX : static_cast<int>(v);
}

int clamp_col(long long c) {
    return c < 0 ? 0 : c > SHEET_MAX_COL ? SHEET_MAX_COL : static_cast<int>(c);
}

// A cell of a row with its column; cell none at the row's end.
struct Found {
    const Cell *cell;
    int col;
};

// The row's first cell at column col or after it.
Found cell_from(const SheetRow *row, long long col) {
    Found f{nullptr, 0};
    if (col <= SHEET_MAX_COL) {
        f.cell = sheet_row_cell_from(row, static_cast<int>(std::max(col, 0LL)), &f.col);
    }
    return f;
}

// The row's last cell before column col.
Found cell_before(const SheetRow *row, int col) {
    Found f{nullptr, 0};
    f.cell = sheet_row_cell_before(row, col, &f.col);
    return f;
}

// Widths as the geometry functions see them. For the position search the unit is raised to
// at least 1 pixel, so every default column advances the search.
struct WidthRule {
    long long unit;
    long long default_width;
};

WidthRule width_rule(const SheetGeometry *geometry, bool search) {
    long long unit = geometry != nullptr ? geometry->column_unit : 0;
    if (search && unit < 1) {
        unit = 1;
    }
    if (unit < 0) {
        unit = 0;
    }
    return {unit, 10 * unit};
}

long long setting_width(const WidthRule &rule, int setting) {
    if (setting > 0) {
        return std::min<long long>(setting * rule.unit, INT_MAX);
    }
    return setting == 0 ? rule.default_width : 0;
}

// Row 0 holds the column width settings.
const SheetRow *width_settings(const SheetGeometry *geometry) {
    return geometry != nullptr ? sheet_row(geometry->sheet, 0) : nullptr;
}

long long column_width(const SheetGeometry *geometry, const WidthRule &rule, int column) {
    const Found f = cell_from(width_settings(geometry), column);
    return setting_width(rule,
                         f.cell != nullptr && f.col == column ? cell_prefs(f.cell)->width : 0);
}

// Column offset that may be negative: columns left of first_col lie left of the pane.
long long signed_x_offset(int first_col, const SheetGeometry *geometry, int column) {
    if (column >= first_col) {
        return column_x_offset(first_col, geometry, column);
    }
    return -static_cast<long long>(column_x_offset(column, geometry, first_col));
}

int line_height_of(const TextFont *font) {
    return font != nullptr && font->height > 0 ? font->height : 1;
}

unsigned char channel(int colour, int shift) {
    return static_cast<unsigned char>((colour >> shift) & 0xFF);
}

// One destination pixel under coverage v of colour c, whose channels sit in the 16-bit lanes
// 0, 1 and 2 of c3. The three channels are mixed at once in those lanes: no lane can carry into
// the next, because every lane stays below 65536 (255 * 255 + 255 at most). Branch-free: v = 0
// leaves the pixel as it was and v = 255 gives the colour exactly, the division being exact.
inline void blend_pixel(unsigned char *d, unsigned v, uint64_t c3) {
    const uint64_t ones = 0x0000000100010001ULL;
    const uint64_t old =
        d[0] | static_cast<uint64_t>(d[1]) << 16 | static_cast<uint64_t>(d[2]) << 32;
    const uint64_t x = c3 * v + old * (255 - v);
    const uint64_t y = (x + ones + ((x >> 8) & 0x000000FF00FF00FFULL)) >> 8;
    d[0] = static_cast<unsigned char>(y);
    d[1] = static_cast<unsigned char>(y >> 16);
    d[2] = static_cast<unsigned char>(y >> 32);
}

#ifdef __SSE2__
// The colour repeated over 24 bytes (eight pixels), as three vectors of eight 16-bit lanes.
struct ColourLanes {
    __m128i a, b, c;
};

ColourLanes colour_lanes_of(const unsigned char *c) {
    return {_mm_setr_epi16(c[0], c[1], c[2], c[0], c[1], c[2], c[0], c[1]),
            _mm_setr_epi16(c[2], c[0], c[1], c[2], c[0], c[1], c[2], c[0]),
            _mm_setr_epi16(c[1], c[2], c[0], c[1], c[2], c[0], c[1], c[2])};
}

// (colour * v + old * (255 - v)) / 255 in eight 16-bit lanes; exact for the lanes' range.
inline __m128i mix_lanes(__m128i colour, __m128i v, __m128i old) {
    const __m128i full = _mm_set1_epi16(255), one = _mm_set1_epi16(1);
    const __m128i x =
        _mm_add_epi16(_mm_mullo_epi16(colour, v), _mm_mullo_epi16(old, _mm_sub_epi16(full, v)));
    return _mm_srli_epi16(_mm_add_epi16(_mm_add_epi16(x, one), _mm_srli_epi16(x, 8)), 8);
}

// Blends eight pixels (24 bytes at d) under the eight coverage bytes at v, the same rule as
// blend_pixel for every pixel.
inline void blend_eight(unsigned char *d, const unsigned char *v, const ColourLanes &colour) {
    const __m128i zero = _mm_setzero_si128();
    const __m128i cover = _mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i *>(v)),
                                            zero); // v0 ... v7
    // Each coverage lane repeated three times: v0 v0 v0 v1 | v1 v1 v2 v2 | ... | v7 v7 v7.
    const __m128i low = _mm_unpacklo_epi64(cover, cover), high = _mm_unpackhi_epi64(cover, cover);
    const __m128i va = _mm_shufflehi_epi16(_mm_shufflelo_epi16(low, _MM_SHUFFLE(1, 0, 0, 0)),
                                           _MM_SHUFFLE(2, 2, 1, 1));
    const __m128i vb = _mm_shufflehi_epi16(_mm_shufflelo_epi16(cover, _MM_SHUFFLE(3, 3, 3, 2)),
                                           _MM_SHUFFLE(1, 0, 0, 0));
    const __m128i vc = _mm_shufflehi_epi16(_mm_shufflelo_epi16(high, _MM_SHUFFLE(2, 2, 1, 1)),
                                           _MM_SHUFFLE(3, 3, 3, 2));
    const __m128i old16 = _mm_loadu_si128(reinterpret_cast<const __m128i *>(d));
    const __m128i old8 = _mm_loadl_epi64(reinterpret_cast<const __m128i *>(d + 16));
    const __m128i ra = mix_lanes(colour.a, va, _mm_unpacklo_epi8(old16, zero));
    const __m128i rb = mix_lanes(colour.b, vb, _mm_unpackhi_epi8(old16, zero));
    const __m128i rc = mix_lanes(colour.c, vc, _mm_unpacklo_epi8(old8, zero));
    _mm_storeu_si128(reinterpret_cast<__m128i *>(d), _mm_packus_epi16(ra, rb));
    _mm_storel_epi64(reinterpret_cast<__m128i *>(d + 16), _mm_packus_epi16(rc, rc));
}
#endif

// Fills n pixels with one colour, doubling the filled part with each copy.
void fill_pixels(unsigned char *p, long long n, int colour) {
    if (n <= 0) {
        return;
    }
    p[0] = channel(colour, 16);
    p[1] = channel(colour, 8);
    p[2] = channel(colour, 0);
    long long done = 1;
    while (done < n) {
        long long step = std::min(done, n - done);
        std::memcpy(p + 3 * done, p, static_cast<size_t>(3 * step));
        done += step;
    }
}

// Fills pane pixels [lo, hi) of a buffer row whose first pixel is pane x bx and which is bw
// pixels wide.
void fill_span(unsigned char *row, int bx, int bw, long long lo, long long hi, int colour) {
    lo = std::max<long long>(lo, bx);
    hi = std::min<long long>(hi, static_cast<long long>(bx) + bw);
    if (hi > lo) {
        fill_pixels(row + 3 * (lo - bx), hi - lo, colour);
    }
}

// Copies the first pixel row of a w x h buffer to all others.
void copy_first_row(unsigned char *rgb, int w, int h) {
    const size_t stride = static_cast<size_t>(w) * 3;
    for (size_t y = 1; y < static_cast<size_t>(h); y++) {
        std::memcpy(rgb + y * stride, rgb, stride);
    }
}

using Buffer = std::unique_ptr<unsigned char[]>;

Buffer allocate_rgb(int w, int h) {
    const long long bytes = 3LL * w * h;
    if (w <= 0 || h <= 0 || bytes > RENDER_MAX_BUFFER_BYTES) {
        return nullptr;
    }
    return Buffer(new (std::nothrow) unsigned char[static_cast<size_t>(bytes)]);
}

// The selection rectangle, corners ordered; empty without a sheet.
struct Selection {
    bool present = false;
    int r1 = 0, r2 = 0, c1 = 0, c2 = 0;

    bool has_row(int r) const { return present && r >= r1 && r <= r2; }
    bool has_col(int c) const { return present && c >= c1 && c <= c2; }
    bool has(int r, int c) const { return has_row(r) && has_col(c); }
};

Selection selection_of(const Sheet *sheet) {
    Selection s;
    if (sheet == nullptr) {
        return s;
    }
    const SheetPrefs &p = sheet->prefs;
    s.present = true;
    s.r1 = std::min(p.cursor_r1, p.cursor_r2);
    s.r2 = std::max(p.cursor_r1, p.cursor_r2);
    s.c1 = std::min(p.cursor_c1, p.cursor_c2);
    s.c2 = std::max(p.cursor_c1, p.cursor_c2);
    return s;
}

// Renders a number label ("%i") with the font; none when it cannot be rendered.
TextImagePtr render_label(TextLayout *layout, long long n) {
    char text[32];
    std::snprintf(text, sizeof text, "%lld", n);
    layout->text = text;
    TextImagePtr image(text_render(layout));
    layout->text = "";
    return image;
}

int clamp_first(int first) {
    return first < 1 ? 1 : first > SHEET_MAX_ROW ? SHEET_MAX_ROW : first;
}

} // namespace

int render_line_height(const SheetGeometry *geometry) {
    return line_height_of(geometry != nullptr ? geometry->font : nullptr);
}

int row_y_offset(int first_row, const SheetGeometry *geometry, int row) {
    return clamp_int((static_cast<long long>(row) - first_row) * render_line_height(geometry));
}

int row_at_y(int first_row, const SheetGeometry *geometry, int y) {
    if (y < 0) {
        return first_row;
    }
    const long long row = static_cast<long long>(first_row) + y / render_line_height(geometry);
    const long long last = std::max<long long>(first_row, SHEET_MAX_ROW);
    return static_cast<int>(std::min(row, last));
}

int column_width_px(const SheetGeometry *geometry, int column) {
    return clamp_int(column_width(geometry, width_rule(geometry, false), column));
}

int column_x_offset(int first_col, const SheetGeometry *geometry, int column) {
    first_col = clamp_col(first_col);
    column = clamp_col(column);
    if (column <= first_col) {
        return 0;
    }
    const WidthRule rule = width_rule(geometry, false);
    long long sum = (static_cast<long long>(column) - first_col) * rule.default_width;
    // Only columns with a width setting differ from the default: visit just those.
    const SheetRow *settings = width_settings(geometry);
    for (Found f = cell_from(settings, first_col); f.cell != nullptr && f.col < column;
         f = cell_from(settings, f.col + 1LL)) {
        sum += setting_width(rule, cell_prefs(f.cell)->width) - rule.default_width;
    }
    return clamp_int(sum);
}

int column_at_x(int first_col, const SheetGeometry *geometry, int x) {
    first_col = clamp_col(first_col);
    if (x < 0) {
        return first_col;
    }
    const WidthRule rule = width_rule(geometry, true);
    const SheetRow *settings = width_settings(geometry);
    long long col = first_col;
    long long pos = 0; // left edge of col
    Found f = cell_from(settings, first_col);
    while (col < SHEET_MAX_COL) {
        // Columns col ... next setting - 1 all have the default width.
        const long long set_col = f.cell != nullptr ? f.col : SHEET_MAX_COL + 1LL;
        const long long run = (set_col - col) * rule.default_width;
        if (x < pos + run) {
            return clamp_col(col + (x - pos) / rule.default_width);
        }
        if (f.cell == nullptr) {
            break;
        }
        pos += run;
        col = set_col;
        pos += setting_width(rule, cell_prefs(f.cell)->width);
        if (x < pos) {
            return clamp_col(col);
        }
        col++;
        f = cell_from(settings, col);
    }
    return SHEET_MAX_COL;
}

int visible_columns(int first_col, const SheetGeometry *geometry, int x, int width,
                    VisibleColumns *out) {
    if (geometry == nullptr || out == nullptr) {
        return 1;
    }
    const long long end = static_cast<long long>(x) + std::max(width, 1) - 1;
    const int first = column_at_x(first_col, geometry, x);
    const int last = std::max(first, column_at_x(first_col, geometry, clamp_int(end)));
    const int count = last - first + 1;
    std::unique_ptr<int[]> xs(new (std::nothrow) int[static_cast<size_t>(count)]);
    std::unique_ptr<int[]> ws(new (std::nothrow) int[static_cast<size_t>(count)]);
    if (!xs || !ws) {
        return 1;
    }
    long long offset = column_x_offset(first_col, geometry, first);
    for (int i = 0; i < count; i++) {
        const int column_width = column_width_px(geometry, first + i);
        xs[static_cast<size_t>(i)] = clamp_int(offset);
        ws[static_cast<size_t>(i)] = column_width;
        offset += column_width;
    }
    out->first = first;
    out->last = last;
    out->count = count;
    out->xs = std::move(xs);
    out->ws = std::move(ws);
    return 0;
}

void blend_coverage(const TextImage *image, int px, int py, int sx, int len, int colour,
                    unsigned char *rgb, int bx, int by, int bw, int bh) {
    if (image == nullptr || image->coverage == nullptr || rgb == nullptr) {
        return;
    }
    // Destination columns [x0, x1) and rows [y0, y1), in the buffer's outer coordinates;
    // destination pixel x takes source column x - px + sx.
    long long x0 = std::max<long long>(px, bx);
    long long x1 =
        std::min<long long>(static_cast<long long>(px) + len, static_cast<long long>(bx) + bw);
    x0 = std::max<long long>(x0, static_cast<long long>(px) - sx);
    x1 = std::min<long long>(x1, static_cast<long long>(px) - sx + image->width);
    const long long y0 = std::max<long long>(py, by);
    const long long y1 = std::min<long long>(static_cast<long long>(py) + image->height,
                                             static_cast<long long>(by) + bh);
    if (x0 >= x1 || y0 >= y1) {
        return;
    }
    const unsigned char c[3] = {channel(colour, 16), channel(colour, 8), channel(colour, 0)};
    const uint64_t c3 =
        c[0] | static_cast<uint64_t>(c[1]) << 16 | static_cast<uint64_t>(c[2]) << 32;
#ifdef __SSE2__
    const ColourLanes colour_lanes = colour_lanes_of(c);
#endif
    const long long n = x1 - x0;
    for (long long y = y0; y < y1; y++) {
        const unsigned char *src = image->coverage + (y - py) * image->width + (x0 - px + sx);
        unsigned char *dst = rgb + ((y - by) * bw + (x0 - bx)) * 3;
        // Eight pixels at a time; text masks have many blank stretches, skipped at once.
        long long i = 0;
        for (; i + 8 <= n; i += 8) {
            uint64_t eight;
            std::memcpy(&eight, src + i, 8);
            if (eight == 0) {
                continue;
            }
#ifdef __SSE2__
            blend_eight(dst + 3 * i, src + i, colour_lanes);
#else
            for (int k = 0; k < 8; k++) {
                blend_pixel(dst + 3 * (i + k), src[i + k], c3);
            }
#endif
        }
        for (; i < n; i++) {
            blend_pixel(dst + 3 * i, src[i], c3);
        }
    }
}

int draw_column_header(const RenderArea *area, int first_col, const SheetGeometry *geometry, int x,
                       int y, int w, int h) {
    if (area == nullptr || geometry == nullptr || geometry->font == nullptr) {
        return 1;
    }
    if (w <= 0 || h <= 0) {
        return 0;
    }
    first_col = clamp_first(first_col);
    Buffer rgb = allocate_rgb(w, h);
    VisibleColumns cols;
    TextLayoutPtr layout(text_layout_new(geometry->font, "", TEXT_TYPE_RGB));
    if (!rgb || !layout || visible_columns(first_col, geometry, x, w, &cols) != 0) {
        return 1;
    }
    const int *colours = render_column_header_colours;
    const Selection sel = selection_of(geometry->sheet);
    fill_pixels(rgb.get(), w, colours[RENDER_HEADER_EVEN]);
    for (int i = 0; i < cols.count; i++) {
        const int c = cols.first + i;
        const int index = sel.has_col(c) ? RENDER_HEADER_SELECTED
                                         : (c % 2 ? RENDER_HEADER_ODD : RENDER_HEADER_EVEN);
        fill_span(rgb.get(), x, w, cols.x_at(i),
                  static_cast<long long>(cols.x_at(i)) + cols.width_at(i), colours[index]);
    }
    copy_first_row(rgb.get(), w, h);
    for (int i = 0; i < cols.count; i++) {
        const int c = cols.first + i;
        const int cw = cols.width_at(i);
        TextImagePtr label = cw > 0 ? render_label(layout.get(), c) : nullptr;
        if (!label) {
            continue;
        }
        const int colour =
            colours[sel.has_col(c) ? RENDER_HEADER_LABEL_SELECTED : RENDER_HEADER_LABEL];
        if (cw >= label->width) {
            blend_coverage(label.get(), cols.x_at(i) + (cw - label->width) / 2, 0, 0, label->width,
                           colour, rgb.get(), x, y, w, h);
        } else {
            // Too narrow: keep the last digits, flush left.
            blend_coverage(label.get(), cols.x_at(i), 0, label->width - cw, cw, colour, rgb.get(),
                           x, y, w, h);
        }
    }
    area->output(area->data, x, y, w, h, rgb.get());
    return 0;
}

int draw_row_header(const RenderArea *area, int first_row, const SheetGeometry *geometry, int x,
                    int y, int w, int h) {
    if (area == nullptr || geometry == nullptr || geometry->font == nullptr) {
        return 1;
    }
    if (w <= 0 || h <= 0) {
        return 0;
    }
    first_row = clamp_first(first_row);
    Buffer rgb = allocate_rgb(w, h);
    TextLayoutPtr layout(text_layout_new(geometry->font, "", TEXT_TYPE_RGB));
    if (!rgb || !layout) {
        return 1;
    }
    const int *colours = render_row_header_colours;
    const Selection sel = selection_of(geometry->sheet);
    const size_t stride = static_cast<size_t>(w) * 3;
    int previous = -1;
    for (int py = 0; py < h; py++) {
        unsigned char *pixel_row = rgb.get() + static_cast<size_t>(py) * stride;
        const int r = row_at_y(first_row, geometry, clamp_int(static_cast<long long>(y) + py));
        const int index = sel.has_row(r) ? RENDER_HEADER_SELECTED
                                         : (r % 2 ? RENDER_HEADER_ODD : RENDER_HEADER_EVEN);
        if (index == previous) {
            std::memcpy(pixel_row, pixel_row - stride, stride);
        } else {
            fill_pixels(pixel_row, w, colours[index]);
        }
        previous = index;
    }
    const int top = row_at_y(first_row, geometry, y);
    const int bottom = row_at_y(first_row, geometry, clamp_int(static_cast<long long>(y) + h - 1));
    for (long long r = top; r <= bottom; r++) {
        TextImagePtr label = render_label(layout.get(), r);
        if (!label) {
            continue;
        }
        const int colour = colours[sel.has_row(static_cast<int>(r)) ? RENDER_HEADER_LABEL_SELECTED
                                                                    : RENDER_HEADER_LABEL];
        blend_coverage(label.get(), (geometry->row_header_width - label->width) / 2,
                       row_y_offset(first_row, geometry, static_cast<int>(r)), 0, label->width,
                       colour, rgb.get(), x, y, w, h);
    }
    area->output(area->data, x, y, w, h, rgb.get());
    return 0;
}

namespace {

// One row of a cell block being composed: the line buffer (w x line height, its first pixel
// at pane x), the visible columns and which of them are occupied by text.
struct RowComposer {
    unsigned char *line;
    int x, w, line_height;
    const VisibleColumns *cols;
    unsigned char *occupied;
    const Selection *sel;
    bool row_selected;
    bool has_span;
    long long span_lo, span_hi; // selected visible columns, pixels, clipped to [x, x + w)
    TextLayout *layout;
    CellFormatBuffer *format;
};

// A cell's display text rendered with the font, and where it sits.
struct PlacedText {
    TextImagePtr image;
    int align = CELL_FORMAT_ALIGN_LEFT;
    long long tx = 0; // left end of the text
    long long tw = 0;
};

// Renders the cell's text placed in the cell span [cx, cx + cw); false when there is
// nothing to draw.
bool place_text(RowComposer &rc, const Cell *cell, long long cx, long long cw, PlacedText *out) {
    const char *text = cell_format_text(cell, &out->align, rc.format);
    if (text == nullptr || text[0] == '\0') {
        return false;
    }
    rc.layout->text = text;
    out->image.reset(text_render(rc.layout));
    rc.layout->text = "";
    if (!out->image) {
        return false;
    }
    out->tw = out->image->width;
    switch (out->align) {
    case CELL_FORMAT_ALIGN_CENTRE:
        // Truncating division, as for the header labels.
        out->tx = cx + (cw - out->tw) / 2;
        break;
    case CELL_FORMAT_ALIGN_RIGHT:
        out->tx = cx + cw - out->tw - 3;
        break;
    default:
        out->tx = cx + 3;
        break;
    }
    return true;
}

// Blends the text part over pane pixels [a, b) in colour; a bold second pass one pixel right
// stays left of limit.
void blend_part(RowComposer &rc, const PlacedText &t, long long a, long long b, long long limit,
                int colour, bool bold) {
    if (b <= a) {
        return;
    }
    const int sx = clamp_int(a - t.tx);
    blend_coverage(t.image.get(), clamp_int(a), 0, sx, clamp_int(b - a), colour, rc.line, rc.x, 0,
                   rc.w, rc.line_height);
    if (bold) {
        const long long b2 = std::min(b + 1, limit);
        if (b2 > a + 1) {
            blend_coverage(t.image.get(), clamp_int(a + 1), 0, sx, clamp_int(b2 - a - 1), colour,
                           rc.line, rc.x, 0, rc.w, rc.line_height);
        }
    }
}

// Draws the stretch [lo, hi) of a text owned by the cell at (row, col). Where it crosses the
// selected columns of a selected row it is split: the parts beside them take the cell's
// colour, the part over them is white for a selected owner and left out otherwise. limit is
// the right edge the bold pass must not pass.
void draw_stretch(RowComposer &rc, const PlacedText &t, const Cell *cell, int row, int col,
                  long long lo, long long hi, long long limit) {
    const CellPrefs *prefs = cell_prefs(cell);
    const int fg = prefs->color_foreground & 0xFFFFFF;
    const bool bold = prefs->bold_text != 0;
    if (hi <= lo) {
        return;
    }
    if (!rc.row_selected || !rc.has_span || hi <= rc.span_lo || lo >= rc.span_hi) {
        blend_part(rc, t, lo, hi, limit, fg, bold);
        return;
    }
    blend_part(rc, t, lo, std::min(hi, rc.span_lo), std::min(limit, rc.span_lo), fg, bold);
    if (rc.sel->has(row, col)) {
        blend_part(rc, t, std::max(lo, rc.span_lo), std::min(hi, rc.span_hi),
                   std::min(limit, rc.span_hi), RENDER_SELECTED_TEXT, bold);
    }
    blend_part(rc, t, std::max(lo, rc.span_hi), hi, limit, fg, bold);
}

long long col_left(const RowComposer &rc, int i) {
    return rc.cols->x_at(i);
}

long long col_right(const RowComposer &rc, int i) {
    return static_cast<long long>(rc.cols->x_at(i)) + rc.cols->width_at(i);
}

// Widens lo leftwards one free visible column at a time, starting left of column index i,
// until it reaches the text's left end; never past it.
long long extend_left(const RowComposer &rc, const PlacedText &t, int i, long long lo) {
    while (lo > t.tx && i > 0 && !rc.occupied[i - 1]) {
        i--;
        lo = col_left(rc, i);
    }
    return std::max(lo, t.tx);
}

// Widens hi rightwards one free visible column at a time after column index i, marking each
// taken column occupied, until it reaches the text's right end; never past it.
long long extend_right(RowComposer &rc, const PlacedText &t, int i, long long hi) {
    const long long end = t.tx + t.tw;
    while (hi < end && i + 1 < rc.cols->count && !rc.occupied[i + 1]) {
        i++;
        rc.occupied[i] = 1;
        hi = col_right(rc, i);
    }
    return std::min(hi, end);
}

// The bold pass may add its extra pixel only where the stretch was not cut.
long long bold_limit(const PlacedText &t, long long hi) {
    return hi < t.tx + t.tw ? hi : hi + 1;
}

// Text of a visible cell at column index i.
void draw_own_text(RowComposer &rc, const Cell *cell, int row, int i) {
    const long long cx = col_left(rc, i), cw = rc.cols->width_at(i);
    PlacedText t;
    if (cw <= 0 || !place_text(rc, cell, cx, cw, &t)) {
        return; // a hidden column shows nothing of its text
    }
    const int col = rc.cols->first + i;
    const bool cut_left = t.tx < cx;
    const bool cut_right = t.tx + t.tw > cx + cw;
    long long lo = cut_left ? cx : t.tx;
    long long hi = cut_right ? cx + cw : t.tx + t.tw;
    if (cut_left && t.align != CELL_FORMAT_ALIGN_LEFT) {
        lo = extend_left(rc, t, i, lo);
    }
    if (cut_right && t.align != CELL_FORMAT_ALIGN_RIGHT) {
        hi = extend_right(rc, t, i, hi);
    }
    draw_stretch(rc, t, cell, row, col, lo, hi, bold_limit(t, hi));
}

// Text of the nearest cell with text left of the visible columns, where it runs into a free
// first visible column.
void draw_text_from_left(RowComposer &rc, const SheetRow *cells, int first_col, int row,
                         const SheetGeometry *geometry) {
    const int c0 = rc.cols->first;
    if (rc.occupied[0] || c0 <= 1 || cells == nullptr) {
        return;
    }
    Found f = cell_before(cells, c0);
    while (f.cell != nullptr && f.col >= 1 && !cell_has_text(f.cell)) {
        f = cell_before(cells, f.col);
    }
    if (f.cell == nullptr || f.col < 1) {
        return;
    }
    const Cell *cell = f.cell;
    const int col = f.col;
    const long long cx = signed_x_offset(first_col, geometry, col);
    const long long cw = column_width_px(geometry, col);
    PlacedText t;
    if (cw <= 0 || !place_text(rc, cell, cx, cw, &t) || t.tx + t.tw <= col_left(rc, 0)) {
        return;
    }
    rc.occupied[0] = 1;
    const long long lo = std::max(t.tx, col_left(rc, 0));
    long long hi = std::min(t.tx + t.tw, col_right(rc, 0));
    hi = extend_right(rc, t, 0, hi);
    draw_stretch(rc, t, cell, row, col, lo, hi, bold_limit(t, hi));
}

// Text of the first cell with text right of the visible columns, where it runs into a free
// last visible column. Returns true when the visit of the row is over.
bool draw_text_from_right(RowComposer &rc, const Cell *cell, int row, int col,
                          const SheetGeometry *geometry) {
    const int n = rc.cols->count;
    if (rc.occupied[n - 1]) {
        return true;
    }
    const long long edge = col_right(rc, n - 1);
    const long long cx = edge + column_x_offset(rc.cols->last + 1, geometry, col);
    const long long cw = column_width_px(geometry, col);
    if (cw <= 0) {
        return true; // a hidden column's text stays hidden, and blocks what lies beyond
    }
    PlacedText t;
    if (!place_text(rc, cell, cx, cw, &t)) {
        return false;
    }
    if (t.tx < edge) {
        const long long lo = extend_left(rc, t, n - 1, std::max(t.tx, col_left(rc, n - 1)));
        const long long hi = std::min(t.tx + t.tw, edge);
        draw_stretch(rc, t, cell, row, col, lo, hi, bold_limit(t, hi));
    }
    return true;
}

void compose_row(RowComposer &rc, int row, int first_col, const SheetGeometry *geometry) {
    const VisibleColumns &cols = *rc.cols;
    fill_pixels(rc.line, rc.w, RENDER_CELL_BACKGROUND);
    std::memset(rc.occupied, 0, static_cast<size_t>(cols.count));
    rc.row_selected = rc.sel->has_row(row);
    if (rc.row_selected && rc.has_span) {
        fill_span(rc.line, rc.x, rc.w, rc.span_lo, rc.span_hi, RENDER_SELECTION_BACKGROUND);
    }
    const SheetRow *cells = sheet_row(geometry->sheet, row);
    for (Found f = cell_from(cells, cols.first); f.cell != nullptr && f.col <= cols.last;
         f = cell_from(cells, f.col + 1LL)) {
        const int i = f.col - cols.first;
        const Cell *cell = f.cell;
        if (cell_has_text(cell)) {
            rc.occupied[i] = 1;
        }
        const int bg = cell_prefs(cell)->color_background & 0xFFFFFF;
        if (bg != CELL_COLOR_BACKGROUND_DEFAULT && !rc.sel->has(row, cols.first + i)) {
            fill_span(rc.line, rc.x, rc.w, col_left(rc, i), col_right(rc, i), bg);
        }
    }
    copy_first_row(rc.line, rc.w, rc.line_height);
    if (cells == nullptr) {
        return;
    }
    draw_text_from_left(rc, cells, first_col, row, geometry);
    for (Found f = cell_from(cells, cols.first); f.cell != nullptr;
         f = cell_from(cells, f.col + 1LL)) {
        const Cell *cell = f.cell;
        if (!cell_has_text(cell)) {
            continue;
        }
        const int col = f.col;
        if (col <= cols.last) {
            draw_own_text(rc, cell, row, col - cols.first);
        } else if (draw_text_from_right(rc, cell, row, col, geometry)) {
            return;
        }
    }
}

} // namespace

int draw_cells(const RenderArea *area, int first_row, int first_col, const SheetGeometry *geometry,
               int x, int y, int w, int h) {
    if (area == nullptr || geometry == nullptr || geometry->font == nullptr) {
        return 1;
    }
    if (w <= 0 || h <= 0) {
        return 0;
    }
    first_row = clamp_first(first_row);
    first_col = clamp_first(first_col);
    const int line_height = render_line_height(geometry);
    const int top = row_at_y(first_row, geometry, y);
    const int bottom = row_at_y(first_row, geometry, clamp_int(static_cast<long long>(y) + h - 1));
    VisibleColumns cols;
    Buffer line = allocate_rgb(w, line_height);
    TextLayoutPtr layout(text_layout_new(geometry->font, "", TEXT_TYPE_RGB));
    std::unique_ptr<CellFormatBuffer> format(new (std::nothrow) CellFormatBuffer);
    if (!line || !layout || !format || visible_columns(first_col, geometry, x, w, &cols) != 0) {
        return 1;
    }
    std::unique_ptr<unsigned char[]> occupied(
        new (std::nothrow) unsigned char[static_cast<size_t>(cols.count)]);
    if (!occupied) {
        return 1;
    }
    const Selection sel = selection_of(geometry->sheet);
    RowComposer rc{};
    rc.line = line.get();
    rc.x = x;
    rc.w = w;
    rc.line_height = line_height;
    rc.cols = &cols;
    rc.occupied = occupied.get();
    rc.sel = &sel;
    rc.layout = layout.get();
    rc.format = format.get();
    const int sel_first = std::max(sel.c1, cols.first);
    const int sel_last = std::min(sel.c2, cols.last);
    if (sel.present && sel.r1 <= bottom && sel.r2 >= top && sel_first <= sel_last) {
        rc.has_span = true;
        rc.span_lo = std::max<long long>(col_left(rc, sel_first - cols.first), x);
        rc.span_hi = std::min(col_right(rc, sel_last - cols.first), static_cast<long long>(x) + w);
    }
    for (long long r = top; r <= bottom; r++) {
        const int row = static_cast<int>(r);
        compose_row(rc, row, first_col, geometry);
        area->output(area->data, x, row_y_offset(first_row, geometry, row), w, line_height,
                     line.get());
    }
    return 0;
}

// Composes a dense sample sheet (formats, colours, a selection, bold and overflowing texts)
// with the sheet renderer and writes it as PNG pictures, one per font, so that the renderer's
// output can be looked at without a display:
//   render_png OUTPUT_DIR [FONT_FILE]
// writes OUTPUT_DIR/sheet_8x16.png, sheet_8x8.png and, when FONT_FILE opens, sheet_file.png.
// Each picture shows the sheet from row 1, column 1 above the same sheet scrolled to column
// 3 in a narrower pane, where texts enter from both sides.
#include "display/font.h"
#include "display/render.h"
#include "engine/cell.h"
#include "engine/sheet.h"

#include <zlib.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

// An RGB image of three bytes a pixel, with rows stored top to bottom and no padding between them.
// The vector must be sized to 3 * w * h before at() is used.
struct Picture {
    int w, h;
    std::vector<unsigned char> rgb;

    // The pixel at (x, y), both inside the picture.
    unsigned char *at(int x, int y) { return &rgb[3 * static_cast<size_t>(y * w + x)]; }
    const unsigned char *at(int x, int y) const { return &rgb[3 * static_cast<size_t>(y * w + x)]; }
};

// A drawing area placed at (ox, oy) of a picture and clipped to (ox, oy, cw, ch).
struct Pane {
    Picture *picture;
    int ox, oy, cw, ch;

    // Callback through which the renderer delivers pixels. The data pointer is the Pane, x and y
    // count from the pane's corner, and rgb holds height rows of width tightly packed pixels.
    static void output(void *data, int x, int y, int width, int height, const unsigned char *rgb) {
        const Pane *p = static_cast<const Pane *>(data);
        for (int j = 0; j < height; j++) {
            for (int i = 0; i < width; i++) {
                const int ax = x + i, ay = y + j;
                // Blocks may cross the pane's edge and lose only the part outside. A block of
                // width 5 at x = -2 copies its columns 2 to 4 to pane columns 0 to 2.
                if (ax < 0 || ay < 0 || ax >= p->cw || ay >= p->ch) {
                    continue;
                }
                std::memcpy(p->picture->at(p->ox + ax, p->oy + ay), rgb + 3 * (j * width + i), 3);
            }
        }
    }
};

// Appends the number with its highest byte first, as PNG requires: 258 becomes 00 00 01 02.
void put_u32(std::string &out, unsigned v) {
    for (int shift = 24; shift >= 0; shift -= 8) {
        out += static_cast<char>(v >> shift & 255);
    }
}

// The length counts the data alone, while the checksum covers the four type letters and the data;
// hence the joined body.
void put_chunk(std::string &out, const char *type, const std::string &data) {
    put_u32(out, static_cast<unsigned>(data.size()));
    std::string body = std::string(type, 4) + data;
    out += body;
    put_u32(out, static_cast<unsigned>(crc32(0, reinterpret_cast<const Bytef *>(body.data()),
                                             static_cast<uInt>(body.size()))));
}

bool write_png(const Picture &p, const std::string &path) {
    std::string raw;
    for (int y = 0; y < p.h; y++) {
        // PNG expects a filter byte in front of each row, so a row takes 3 * w + 1 bytes.
        raw += '\0'; // no filter
        raw.append(reinterpret_cast<const char *>(p.at(0, y)), 3 * static_cast<size_t>(p.w));
    }
    // Goes in as the room available, the worst case for this input, and comes back from compress
    // as the bytes really used. The buffer is cut to that afterwards.
    uLongf packed_size = compressBound(raw.size());
    std::string packed(packed_size, '\0');
    if (compress(reinterpret_cast<Bytef *>(&packed[0]), &packed_size,
                 reinterpret_cast<const Bytef *>(raw.data()), raw.size()) != Z_OK) {
        return false;
    }
    packed.resize(packed_size);
    std::string header;
    put_u32(header, static_cast<unsigned>(p.w));
    put_u32(header, static_cast<unsigned>(p.h));
    // The explicit length is needed because the zero bytes would otherwise end the string early.
    header += std::string("\x08\x02\x00\x00\x00", 5); // 8-bit RGB, no interlace
    std::string png = "\x89PNG\r\n\x1a\n";
    put_chunk(png, "IHDR", header);
    put_chunk(png, "IDAT", packed);
    put_chunk(png, "IEND", "");
    FILE *f = std::fopen(path.c_str(), "wb");
    if (f == nullptr) {
        return false;
    }
    const bool ok = std::fwrite(png.data(), 1, png.size(), f) == png.size();
    // fclose comes first so that the file is closed even after a short write. Its result counts
    // too, as buffered data may fail to reach the disk only then.
    return std::fclose(f) == 0 && ok;
}

// The few cell preferences that the sample varies, by default black text on white. The pointers
// are borrowed and refer to string literals here.
struct Style {
    int align = 0, background = 0xFFFFFF, foreground = 0, format = 0, places = 0, zeros = 0;
    int bold = 0;
    const char *pattern = nullptr, *thousands = nullptr, *prefix = nullptr, *suffix = nullptr;
};

// Places a text with its style. A null text makes a cell that has preferences but no content, and
// a cell that cannot be made is left out silently.
void put(Sheet *sheet, int row, int col, const char *text, const Style &s = Style()) {
    Cell *cell =
        text != nullptr ? sheet_set_cell(sheet, row, col, text) : sheet_make_cell(sheet, row, col);
    if (cell == nullptr) {
        return;
    }
    // Starts from a copy of the defaults, so that fields which Style does not name keep their
    // usual values.
    CellPrefs p = *cell_prefs_default();
    p.align_horizontal = s.align;
    p.color_background = s.background;
    p.color_foreground = s.foreground;
    p.format = s.format;
    p.num_decimal_places = s.places;
    p.num_zeros = s.zeros;
    p.bold_text = s.bold;
    p.format_datetime = const_cast<char *>(s.pattern);
    p.num_thousands = const_cast<char *>(s.thousands);
    p.text_prefix = const_cast<char *>(s.prefix);
    p.text_suffix = const_cast<char *>(s.suffix);
    cell_prefs_set(cell, &p);
}

// Builds the sheet that all pictures show and hands it to the caller, who must free it; main does
// so through SheetPtr. Returns null when no sheet can be made.
Sheet *sample_sheet() {
    Sheet *sheet = sheet_new();
    if (sheet == nullptr) {
        return nullptr;
    }
    Style bold;
    bold.bold = 1;
    put(sheet, 1, 1, "Quarterly figures, a bold title running over empty cells", bold);
    Style head;
    head.background = 0xDDE8F8;
    head.bold = 1;
    head.align = 2;
    const char *heads[] = {"Item", "Amount", "Share", "Hex", "Binary", "Date", "Note"};
    for (int i = 0; i < 7; i++) {
        put(sheet, 3, 1 + i, heads[i], head);
    }
    Style money;
    money.format = 2;
    money.places = 2;
    money.thousands = ",";
    money.prefix = "$";
    Style share;
    share.format = 6;
    share.places = 1;
    Style hex;
    hex.format = 3;
    hex.zeros = 4;
    hex.foreground = 0x006000;
    Style binary;
    binary.format = 4;
    binary.zeros = 8;
    Style date;
    date.pattern = "d/m/y";
    // Copies the money style, so negative amounts differ from the others in colour alone.
    Style red = money;
    red.foreground = 0xC00000;
    const char *items[] = {"Apples", "Pears", "Cherries", "Plums", "Quinces", "Figs"};
    const char *amounts[] = {"1234.5", "98765.432", "-4321", "0.25", "1e16", "777"};
    const char *shares[] = {"0.256", "0.5", "0.0125", "1", "0.333", "0.1"};
    for (int i = 0; i < 6; i++) {
        const int r = 4 + i;
        put(sheet, r, 1, items[i]);
        // The sign is taken from the text, not from a parsed number: "-4321" in row 6 is the one
        // that turns red.
        put(sheet, r, 2, amounts[i], amounts[i][0] == '-' ? red : money);
        put(sheet, r, 3, shares[i], share);
        put(sheet, r, 4, std::to_string(255 * (i + 1)).c_str(), hex);
        put(sheet, r, 5, std::to_string(5 * i + 1).c_str(), binary);
        put(sheet, r, 6, (std::to_string(i + 1) + "/7/2004").c_str(), date);
    }
    put(sheet, 4, 7, "Left text that runs over its empty neighbours to the right");
    put(sheet, 5, 7, "stops");
    // Fills the neighbour of "stops", in contrast to row 4, where the cells to the right stay
    // empty and the text can run on.
    put(sheet, 5, 8, "at the next cell");
    Style right;
    right.align = 3;
    put(sheet, 6, 9, "right-aligned text running left", right);
    Style centre;
    centre.align = 2;
    centre.foreground = 0x800080;
    put(sheet, 7, 9, "centred text spilling out on both sides", centre);
    Style filled;
    filled.background = 0xFFF0A0;
    put(sheet, 8, 7, nullptr, filled); // a coloured cell without text
    put(sheet, 8, 8, "3.14159265358979", Style());
    put(sheet, 11, 1, "A long text under the selected block, split around it and cut by nothing");
    put(sheet, 12, 2, "=1/3");
    put(sheet, 12, 3, "=1/0");
    // The range covers exactly the six amounts placed by the loop above, in rows 4 to 9.
    put(sheet, 12, 4, "=sum(r4c2:r9c2)", money);
    Style bg;
    bg.background = 0xFFC0C0;
    put(sheet, 13, 1, "pink", bg);
    bg.background = 0xC0FFC0;
    bg.bold = 1;
    put(sheet, 13, 2, "green bold", bg);
    put(sheet, 13, 3, "'=not a formula");
    put(sheet, 14, 12, "1234567890123456789", right);
    put(sheet, 16, 9, "a right-aligned text of column 9 entering the scrolled pane from the right",
        right);
    put(sheet, 15, 1, "Text of column 1 entering the scrolled pane from the left");
    sheet_set_column_width(sheet, 10, 1, -1); // hidden
    put(sheet, 7, 10, "hidden column");
    sheet_set_column_width(sheet, 1, 1, 12);
    sheet_set_column_width(sheet, 5, 1, 12);
    // Selection: rows 10 ... 12, columns 2 ... 4, the active cell in the lower right.
    sheet->prefs.cursor_r1 = 12;
    // The first corner is the active cell and the second the opposite one, so the rows and columns
    // of the selection run backwards here.
    sheet->prefs.cursor_c1 = 4;
    sheet->prefs.cursor_r2 = 10;
    sheet->prefs.cursor_c2 = 2;
    return sheet;
}

// Draws headers and cells of a pane starting at (first_row, first_col) into the picture at
// (ox, oy), pw x ph pixels of cells.
bool draw_view(Picture &pic, const SheetGeometry &geo, int first_row, int first_col, int ox, int oy,
               int pw, int ph) {
    // The column header is one text line high; the row header has the width set in the geometry.
    const int lh = geo.font->height, rh = geo.row_header_width;
    // Paints the corner where the two headers would meet, as neither header pane reaches it.
    for (int y = oy; y < oy + lh; y++) {
        for (int x = ox; x < ox + rh; x++) {
            std::memset(pic.at(x, y), 230, 3);
        }
    }
    // Three panes side by side and below each other. Each is drawn from its own (0, 0), and the
    // offsets here move the result to its place in the picture.
    Pane colhead{&pic, ox + rh, oy, pw, lh}, rowhead{&pic, ox, oy + lh, rh, ph};
    Pane cells{&pic, ox + rh, oy + lh, pw, ph};
    RenderArea a1{&Pane::output, &colhead}, a2{&Pane::output, &rowhead};
    RenderArea a3{&Pane::output, &cells};
    // The drawing calls return 0 on success, and the first failure skips the rest.
    return draw_column_header(&a1, first_col, &geo, 0, 0, pw, lh) == 0 &&
           draw_row_header(&a2, first_row, &geo, 0, 0, rh, ph) == 0 &&
           draw_cells(&a3, first_row, first_col, &geo, 0, 0, pw, ph) == 0;
}

bool render(Sheet *sheet, TextFont *font, const std::string &path) {
    // The column unit and row header width as the sheet view derives them from the font.
    SheetGeometry geo{sheet, font, font->height, 0};
    TextLayoutPtr layout(text_layout_new(font, "01234567890", 3));
    if (layout && text_measure(layout.get()) == 0) {
        // Average width of the 11 characters measured, rounded to the nearest pixel: 88 gives 93 /
        // 11 = 8. If the measuring fails, the unit stays at the font height set above.
        geo.column_unit = (layout->width + 5) / 11;
    }
    geo.row_header_width = geo.column_unit * 5;
    const int lh = font->height;
    const int pw = 110 * geo.column_unit, ph = 16 * lh;
    const int pw2 = 60 * geo.column_unit, ph2 = 16 * lh;
    const int gap = 8;
    // Room for two views, each a header line and 16 text lines, with a gap between. With a unit of
    // 8 and a line height of 16 the picture is 920 x 552 pixels.
    Picture pic{geo.row_header_width + pw, 2 * lh + ph + gap + ph2, {}};
    // This grey stays visible in the gap and to the right of the narrower second view.
    pic.rgb.assign(3 * static_cast<size_t>(pic.w * pic.h), 120);
    if (!draw_view(pic, geo, 1, 1, 0, 0, pw, ph) ||
        !draw_view(pic, geo, 1, 3, 0, lh + ph + gap, pw2, ph2)) {
        return false;
    }
    return write_png(pic, path);
}

} // namespace

int main(int argc, char **argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: render_png OUTPUT_DIR [FONT_FILE]\n");
        return 2;
    }
    const std::string dir = argv[1];
    font_library_init();
    SheetPtr sheet(sample_sheet());
    // Without a sheet the loop skips every choice, so the failure is counted here to make the exit
    // status 1.
    int failures = sheet ? 0 : 1;
    struct Choice {
        const char *path;
        int n;
        const char *name;
    } choices[] = {{nullptr, 16, "sheet_8x16.png"},
                   {nullptr, 8, "sheet_8x8.png"},
                   {argc > 2 ? argv[2] : nullptr, 0, "sheet_file.png"}};
    for (const Choice &c : choices) {
        // A choice with neither a path nor a size is the font file that was not given on the
        // command line; leaving it out is not a failure.
        if (!sheet || (c.n == 0 && c.path == nullptr)) {
            continue;
        }
        TextFontPtr font(font_open(c.path, c.n));
        if (font && c.path != nullptr) {
            font_set_glyph_cache(font.get(), 256);
        }
        // Reached with a null font or after a failed render. Either way the failure is counted and
        // the remaining pictures are still tried.
        if (!font || !render(sheet.get(), font.get(), dir + "/" + c.name)) {
            std::fprintf(stderr, "render_png: could not write %s\n", c.name);
            failures++;
            continue;
        }
        std::printf("%s/%s\n", dir.c_str(), c.name);
    }
    // The sheet is released before the font library shuts down; the fonts are already gone, as
    // each lived for one pass of the loop.
    sheet.reset();
    font_library_done();
    return failures == 0 ? 0 : 1;
}

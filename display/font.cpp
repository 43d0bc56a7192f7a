/*
 * Turns one line of UTF-8 text into an 8-bit coverage mask, using either built-in bitmap tables or
 * glyphs rendered by FreeType. A font file is opened against a shared library handle, so that
 * handle must exist first, and it keeps its face, load flags and optional glyph cache together.
 * Rendering measures first: one pass finds the bounding box and the number of readable characters,
 * then a second pass over the same characters draws into a buffer of exactly that size. The
 * outcome of the latest operation is kept in one shared status value, which callers read when a
 * function returns null.
 */
#include "display/font.h"

#include <ft2build.h>
#include FT_FREETYPE_H

#include <climits>
#include <cstdlib>
#include <cstring>
#include <new>

#include "display/font_data.h"
#include "kit/text_util.h"

struct TextFontFile {
    FT_Face face;
    FT_Int32 load_flags;
    int size;       // requested pixel size, scalable faces only
    int slot_count; // 0 = no glyph cache
    GlyphSlot *slots;
};

namespace {

FT_Library g_library = nullptr;
int g_status = FONT_STATUS_OK;
long g_glyph_loads = 0;

// Index of pixel (row, col) in a buffer of rows width pixels wide; all three are non-negative.
size_t pixel_index(int row, int width, int col) {
    return static_cast<size_t>(row) * static_cast<size_t>(width) + static_cast<size_t>(col);
}

int set_status(int status) {
    g_status = status;
    return status;
}

// Reads the character at *pos into *code and moves *pos past it; false at the end of the
// text or at an undecodable sequence (which ends the text there).
bool next_char(const char **pos, unsigned *code) {
    const unsigned char *s = reinterpret_cast<const unsigned char *>(*pos);
    if (s[0] == 0)
        return false;
    // ASCII bytes stand for themselves and skip the decoder; only bytes from 0x80 up go through
    // it.
    if (s[0] < 0x80) {
        *code = s[0];
        *pos += 1;
        return true;
    }
    int code_point = 0;
    const int length = utf8_char_decode(*pos, &code_point);
    if (length < 0)
        return false;
    *code = static_cast<unsigned>(code_point);
    *pos += length;
    return true;
}

// Zeroing the slot also sets advance to 0, which is how glyph_get recognises an empty slot.
void slot_clear(GlyphSlot *slot) {
    free(slot->bitmap);
    *slot = GlyphSlot{};
}

void cache_free(TextFontFile *file) {
    for (int i = 0; i < file->slot_count; i++)
        free(file->slots[i].bitmap);
    delete[] file->slots;
    file->slots = nullptr;
    file->slot_count = 0;
}

// Replaces the cache with empty slots. The count is passed by value, so font_set_size can hand in
// the file's own slot_count even though cache_free zeroes that field first. If the allocation
// fails, the count stays 0 and glyph_get falls back to uncached loading.
int cache_build(TextFontFile *file, int slots) {
    cache_free(file);
    // The trailing parentheses zero every slot, so each starts with advance 0 and a null bitmap.
    file->slots = new (std::nothrow) GlyphSlot[static_cast<size_t>(slots)]();
    if (!file->slots)
        return FONT_STATUS_NO_MEMORY;
    file->slot_count = slots;
    return FONT_STATUS_OK;
}

// Loads code point `code` through FreeType into the empty slot. False when the glyph cannot
// be loaded or its bitmap cannot be allocated; the slot is then left empty.
bool slot_load(const TextFont *font, unsigned code, GlyphSlot *slot) {
    FT_Face face = font->file->face;
    // Counted before the attempt, so a load that fails is included.
    g_glyph_loads++;
    // FreeType returns index 0 for a code point the face lacks, and that index names the face's
    // missing-glyph shape. Such a character is therefore normally drawn as that shape instead of
    // ending the text.
    if (FT_Load_Glyph(face, FT_Get_Char_Index(face, code), font->file->load_flags))
        return false;
    const FT_GlyphSlot glyph = face->glyph;
    const FT_Bitmap &bitmap = glyph->bitmap;
    // Built in a local and copied to the slot only at the end, so an early return leaves the slot
    // empty.
    GlyphSlot loaded{};
    loaded.code = static_cast<int>(code);
    loaded.width = static_cast<int>(bitmap.width);
    loaded.rows = static_cast<int>(bitmap.rows);
    if (loaded.width >= 1 && loaded.rows >= 1) {
        loaded.left = glyph->bitmap_left;
        // FreeType measures bitmap_top upwards from the baseline, while the layout counts rows
        // down from the top of the line. Descender is negative and in 1/64 pixel: with descender
        // -192 and height 14 the baseline is at -3 + 14 = 11, so a bitmap_top of 9 gives top 2.
        loaded.top =
            static_cast<int>(face->size->metrics.descender >> 6) + font->height - glyph->bitmap_top;
    } else {
        loaded.width = loaded.rows = 0;
    }
    loaded.advance = static_cast<int>(glyph->advance.x >> 6);
    // An advance of 0 would make a loaded slot look empty, so zero-width characters still move the
    // pen by one pixel.
    if (loaded.advance < 1)
        loaded.advance = 1;
    if (loaded.width > 0) {
        const size_t bytes = pixel_index(loaded.rows, loaded.width, 0);
        loaded.bitmap = static_cast<unsigned char *>(calloc(bytes, 1));
        if (!loaded.bitmap)
            return false;
        for (int r = 0; r < loaded.rows; r++) {
            // Rows are stepped by pitch, which may include padding and so differ from the width;
            // the copy is packed to exactly width bytes per row.
            const unsigned char *src = bitmap.buffer + static_cast<ptrdiff_t>(r) * bitmap.pitch;
            unsigned char *dst = loaded.bitmap + pixel_index(r, loaded.width, 0);
            if (bitmap.pixel_mode == FT_PIXEL_MODE_GRAY) {
                memcpy(dst, src, static_cast<size_t>(loaded.width));
            } else if (bitmap.pixel_mode == FT_PIXEL_MODE_MONO) {
                // Mono bitmaps hold eight pixels per byte, highest bit leftmost: x = 10 reads byte
                // 1 with mask 0x80 >> 2 = 0x20.
                for (int x = 0; x < loaded.width; x++)
                    dst[x] = (src[x >> 3] & (0x80 >> (x & 7))) ? 255 : 0;
            }
            // Other pixel modes leave the glyph blank; it still advances.
        }
    }
    *slot = loaded;
    return true;
}

// Returns the glyph of `code`: from the cache, refilling its slot when another code point
// holds it, or, without a cache, freshly loaded into *scratch (freed by the caller). Null
// when the glyph cannot be loaded.
const GlyphSlot *glyph_get(const TextFont *font, unsigned code, GlyphSlot *scratch) {
    TextFontFile *file = font->file;
    if (file->slot_count == 0) {
        // Frees the previous character's bitmap, so a glyph returned through scratch is valid only
        // until the next call.
        slot_clear(scratch);
        return slot_load(font, code, scratch) ? scratch : nullptr;
    }
    // Code points that share a remainder evict each other: with 256 slots, 65 and 321 both use
    // slot 65. A returned pointer must not be kept across a later lookup, which may refill the
    // slot.
    GlyphSlot *slot = &file->slots[code % static_cast<unsigned>(file->slot_count)];
    if (slot->advance != 0 && slot->code == static_cast<int>(code))
        return slot;
    slot_clear(slot);
    return slot_load(font, code, slot) ? slot : nullptr;
}

// Bounds in text coordinates, both ends inclusive, so an extent is max - min + 1. The maxima start
// at half of INT_MIN so that this subtraction does not overflow while nothing has been added.
struct Box {
    int min_x = 0, min_y = 0; // the box always holds the pen's start and the line's top
    int max_x = INT_MIN / 2, max_y = INT_MIN / 2;
};

// Target of a drawing pass; the pixels are borrowed from text_render. With origin_x = -2, a glyph
// column at text x -2 lands in pixel column 0.
struct Canvas {
    unsigned char *pixels;
    int width, height;
    int origin_x, origin_y; // text coordinates of pixel (0, 0)
};

// OR-combines a glyph bitmap into the canvas at text position (x, y), clipped to the canvas.
void canvas_or(const Canvas &canvas, const GlyphSlot &glyph, int x, int y) {
    for (int r = 0; r < glyph.rows; r++) {
        const int cy = y + r - canvas.origin_y;
        if (cy < 0 || cy >= canvas.height)
            continue;
        for (int c = 0; c < glyph.width; c++) {
            const int cx = x + c - canvas.origin_x;
            if (cx >= 0 && cx < canvas.width)
                canvas.pixels[pixel_index(cy, canvas.width, cx)] |=
                    glyph.bitmap[pixel_index(r, glyph.width, c)];
        }
    }
}

// One pass over the text with a font file. Measuring (canvas null) widens *box and records
// how far the text goes; drawing stops after the characters the measuring pass consumed.
void file_pass(TextLayout *layout, Box *box, const Canvas *canvas, int max_chars) {
    const TextFont *font = layout->font;
    GlyphSlot scratch{};
    const char *pos = layout->text;
    int pen = 0;
    int chars = 0;
    unsigned code;
    while (chars < max_chars) {
        // next_char has already moved pos when glyph_get fails, so the start is kept to let stop
        // point at the character that could not be loaded.
        const char *at = pos;
        if (!next_char(&pos, &code)) {
            pos = at;
            break;
        }
        const GlyphSlot *glyph = glyph_get(font, code, &scratch);
        if (!glyph) {
            pos = at;
            break;
        }
        if (canvas) {
            if (glyph->width > 0)
                canvas_or(*canvas, *glyph, pen + glyph->left, glyph->top);
        } else {
            // A glyph without ink, such as a space, still claims its advance by the full line
            // height, so spaces count towards the width.
            int x = pen, y = 0, w = glyph->advance, h = font->height;
            if (glyph->width > 0) {
                x = pen + glyph->left;
                y = glyph->top;
                w = glyph->width;
                h = glyph->rows;
            }
            if (w > 0 && h > 0) {
                if (x < box->min_x)
                    box->min_x = x;
                if (y < box->min_y)
                    box->min_y = y;
                if (x + w - 1 > box->max_x)
                    box->max_x = x + w - 1;
                if (y + h - 1 > box->max_y)
                    box->max_y = y + h - 1;
            }
        }
        pen += glyph->advance;
        chars++;
    }
    // Releases the last uncached glyph; with a cache, scratch was never filled and this does
    // nothing.
    slot_clear(&scratch);
    if (!canvas) {
        layout->chars = chars;
        layout->stop = pos;
    }
}

// Converts the box into a size at least one line high. A single glyph with left -1 and width 6
// spans x -1 to 4, giving width 6. With no characters max_x keeps its very low start, the width
// comes out negative, and both dimensions become 0.
void file_measure(TextLayout *layout, Box *box) {
    *box = Box{};
    file_pass(layout, box, nullptr, INT_MAX);
    const int line = layout->font->height;
    if (box->max_y - box->min_y < line)
        box->max_y = box->min_y + line - 1;
    layout->width = box->max_x - box->min_x + 1;
    layout->height = box->max_y - box->min_y + 1;
    if (layout->width <= 0 || layout->height <= 0)
        layout->width = layout->height = 0;
}

void bitmap_measure(TextLayout *layout) {
    const char *pos = layout->text;
    int chars = 0;
    unsigned code;
    while (next_char(&pos, &code)) // leaves pos at the character it cannot read
        chars++;
    layout->chars = chars;
    layout->stop = pos;
    layout->width = chars > 0 ? 8 * chars : 0;
    layout->height = chars > 0 ? layout->font->height : 0;
}

// Needs the results of bitmap_measure: the buffer is 8 pixels wide per counted character, and the
// loop draws no more than that count.
void bitmap_draw(const TextLayout *layout, unsigned char *pixels) {
    const int h = layout->font->height;
    const unsigned char *table = h == 16 ? FONT_DATA_8X16 : FONT_DATA_8X8;
    const char *pos = layout->text;
    unsigned code;
    for (int i = 0; i < layout->chars && next_char(&pos, &code); i++) {
        // Only the low byte selects a glyph, so code point 0x141 shows glyph 0x41. In the 16-row
        // table that glyph starts at byte 65 * 16 = 1040.
        const unsigned char *glyph = table + (code & 0xFF) * static_cast<unsigned>(h);
        for (int r = 0; r < h; r++)
            for (int bit = 0; bit < 8; bit++)
                pixels[pixel_index(r, layout->width, i * 8 + bit)] =
                    (glyph[r] >> bit) & 1 ? 255 : 0;
    }
}

// Font files must also have their FreeType part, because glyph_get dereferences it unchecked.
bool layout_usable(const TextLayout *layout) {
    return layout && layout->font && layout->text &&
           (layout->font->kind == FONT_KIND_BITMAP || layout->font->file);
}

} // namespace

int font_library_init() {
    // A repeated call keeps the existing handle and just resets the status.
    if (!g_library && FT_Init_FreeType(&g_library)) {
        g_library = nullptr;
        set_status(FONT_STATUS_FREETYPE);
        return 0;
    }
    set_status(FONT_STATUS_OK);
    return 0;
}

void font_library_done() {
    if (g_library)
        FT_Done_FreeType(g_library);
    // Clearing the handle makes later font_open calls for files fail cleanly and lets
    // font_library_init create a new one.
    g_library = nullptr;
}

int font_last_status() {
    return g_status;
}

long font_glyph_load_count() {
    return g_glyph_loads;
}

TextFont *font_open(const char *path, int n) {
    TextFont *font = new (std::nothrow) TextFont{};
    if (!font) {
        set_status(FONT_STATUS_NO_MEMORY);
        return nullptr;
    }
    if (!path) {
        font->kind = FONT_KIND_BITMAP;
        font->height = n == 16 ? 16 : 8;
        set_status(FONT_STATUS_OK);
        return font;
    }
    font->file = new (std::nothrow) TextFontFile{};
    if (!font->file) {
        delete font;
        set_status(FONT_STATUS_NO_MEMORY);
        return nullptr;
    }
    FT_Face face = nullptr;
    if (!g_library || FT_New_Face(g_library, path, n, &face)) {
        // Freed by hand because font_close would pass a face that was never opened to
        // FT_Done_Face.
        delete font->file;
        delete font;
        set_status(FONT_STATUS_FREETYPE);
        return nullptr;
    }
    font->file->face = face;
    if (face->num_charmaps > 0)
        FT_Set_Charmap(face, face->charmaps[0]);
    // The kind must be set before font_set_size, which uses it to choose between scaling and
    // picking a strike.
    font->kind = FT_IS_SCALABLE(face) ? FONT_KIND_SCALABLE : FONT_KIND_FIXED;
    font->file->load_flags = FT_LOAD_RENDER | FT_LOAD_FORCE_AUTOHINT;
    // A face that takes no size has no line height, which every row of the sheet needs.
    const int status = font_set_size(font, 12);
    if (status != FONT_STATUS_OK || font->height <= 0) {
        font_close(font);
        // Stored after closing, keeping the reason from font_set_size; a size that was accepted
        // but gave no positive line height is reported as a FreeType failure.
        set_status(status != FONT_STATUS_OK ? status : FONT_STATUS_FREETYPE);
        return nullptr;
    }
    set_status(FONT_STATUS_OK);
    return font;
}

int font_set_size(TextFont *font, int size) {
    if (!font || size <= 0)
        return set_status(FONT_STATUS_BAD_ARGUMENT);
    if (font->kind == FONT_KIND_BITMAP) {
        font->height = size == 16 ? 16 : 8;
        return set_status(FONT_STATUS_OK);
    }
    TextFontFile *file = font->file;
    FT_Face face = file->face;
    if (font->kind == FONT_KIND_SCALABLE) {
        file->size = size;
        // The size is in 1/64 point and a resolution of 0 means 72 dpi, where a point equals a
        // pixel: size 12 is passed as 768. The zero height means the same as the width.
        if (FT_Set_Char_Size(face, static_cast<FT_F26Dot6>(size) * 64, 0, 0, 0))
            return set_status(FONT_STATUS_FREETYPE);
        font->height =
            static_cast<int>((face->size->metrics.ascender - face->size->metrics.descender) >> 6);
    } else {
        if (face->num_fixed_sizes < 1)
            return set_status(FONT_STATUS_FREETYPE);
        const FT_Bitmap_Size &strike = face->available_sizes[0];
        font->height = strike.height;
        if (FT_Set_Pixel_Sizes(face, static_cast<FT_UInt>(strike.width),
                               static_cast<FT_UInt>(strike.height)))
            return set_status(FONT_STATUS_NO_MEMORY);
    }
    // Cached bitmaps and advances belong to the old size, so the cache is rebuilt empty with the
    // same number of slots.
    if (file->slot_count > 0)
        return set_status(cache_build(file, file->slot_count));
    return set_status(FONT_STATUS_OK);
}

int font_set_glyph_cache(TextFont *font, int slots) {
    if (!font || font->kind == FONT_KIND_BITMAP || !font->file || slots < 256)
        return set_status(FONT_STATUS_BAD_ARGUMENT);
    const int status = cache_build(font->file, slots);
    if (font->kind == FONT_KIND_SCALABLE)
        FT_Set_Transform(font->file->face, nullptr, nullptr);
    return set_status(status);
}

void font_close(TextFont *font) {
    if (!font)
        return;
    if (font->file) {
        FT_Done_Face(font->file->face);
        cache_free(font->file);
        delete font->file;
    }
    delete font;
}

// Neither font nor text is checked here; a null one is rejected when the layout is measured or
// rendered.
TextLayout *text_layout_new(TextFont *font, const char *text, int type) {
    TextLayout *layout = new (std::nothrow) TextLayout{};
    if (!layout) {
        set_status(FONT_STATUS_NO_MEMORY);
        return nullptr;
    }
    layout->font = font;
    layout->text = text;
    layout->type = type == TEXT_TYPE_GREY ? TEXT_TYPE_GREY : TEXT_TYPE_RGB;
    set_status(FONT_STATUS_OK);
    return layout;
}

void text_layout_free(TextLayout *layout) {
    delete layout;
}

int text_measure(TextLayout *layout) {
    if (!layout_usable(layout))
        return set_status(FONT_STATUS_BAD_ARGUMENT);
    if (layout->font->kind == FONT_KIND_BITMAP) {
        bitmap_measure(layout);
    } else {
        // The box is needed only to place pixels, so measuring alone discards it.
        Box box;
        file_measure(layout, &box);
    }
    return set_status(FONT_STATUS_OK);
}

TextImage *text_render(TextLayout *layout) {
    if (!layout_usable(layout)) {
        set_status(FONT_STATUS_BAD_ARGUMENT);
        return nullptr;
    }
    Box box;
    if (layout->font->kind == FONT_KIND_BITMAP)
        bitmap_measure(layout);
    else
        file_measure(layout, &box);
    if (layout->width <= 0 || layout->height <= 0) {
        set_status(FONT_STATUS_NO_MEMORY);
        return nullptr;
    }
    TextImage *image = new (std::nothrow) TextImage{};
    const size_t bytes = pixel_index(layout->height, layout->width, 0);
    unsigned char *pixels = static_cast<unsigned char *>(calloc(bytes, 1));
    // Both allocations are tested together; delete and free accept null, so whichever one
    // succeeded is released.
    if (!image || !pixels) {
        delete image;
        free(pixels);
        set_status(FONT_STATUS_NO_MEMORY);
        return nullptr;
    }
    if (layout->font->kind == FONT_KIND_BITMAP) {
        bitmap_draw(layout, pixels);
    } else {
        // The box minimum becomes the canvas origin, so ink left of the pen's start or above the
        // line's top still falls inside the buffer.
        const Canvas canvas{pixels, layout->width, layout->height, box.min_x, box.min_y};
        file_pass(layout, nullptr, &canvas, layout->chars);
    }
    image->width = layout->width;
    image->height = layout->height;
    image->type = layout->type;
    // The image now owns the pixels; text_image_free releases them with free, matching calloc.
    image->coverage = pixels;
    set_status(FONT_STATUS_OK);
    return image;
}

void text_image_free(TextImage *image) {
    if (!image)
        return;
    free(image->coverage);
    delete image;
}

// Composing a full-screen cell pane (1920 x 1080) of a sheet whose every visible cell holds a
// number, against copying a 1920 x 1080 RGB buffer: the cost of one full redraw as a multiple
// of touching every pixel once.
#include <benchmark/benchmark.h>

#include "display/font.h"
#include "display/render.h"
#include "engine/sheet.h"

#include <chrono>
#include <cstring>
#include <string>
#include <vector>

namespace {

const int W = 1920, H = 1080;
const char *const DEJAVU = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";

// The frame the pane's row buffers are handed to, as the view hands them to the screen.
struct Frame {
    // Three bytes per pixel with no padding between rows, 6,220,800 bytes in all.
    std::vector<unsigned char> rgb = std::vector<unsigned char>(3 * W * H);

    // Drawing callback; data is the Frame given in the RenderArea. Only buffers that start at x 0
    // and span the full width are copied, and rows outside the frame are dropped: a 16-row buffer
    // at y 1072 has its first 8 rows copied and the other 8 skipped.
    static void output(void *data, int x, int y, int width, int height, const unsigned char *rgb) {
        Frame *f = static_cast<Frame *>(data);
        for (int j = 0; j < height; j++) {
            if (y + j >= 0 && y + j < H && x == 0 && width == W) {
                std::memcpy(&f->rgb[static_cast<size_t>(3 * W * (y + j))], rgb + 3 * W * j, 3 * W);
            }
        }
    }
};

// Fills rows x cols cells with numbers such as 1001.250000 for row 1, column 1. With rows 0 no
// cell is set, but the selection still is. The caller owns the sheet.
Sheet *number_sheet(int rows, int cols) {
    Sheet *sheet = sheet_new();
    for (int r = 1; r <= rows; r++) {
        for (int c = 1; c <= cols; c++) {
            sheet_set_cell(sheet, r, c, std::to_string(r * 1000.25 + c).c_str());
        }
    }
    // Selects rows 5 to 9 of columns 3 to 6, near the top left corner where the pane starts, so
    // that a redraw includes the selection.
    sheet->prefs.cursor_r1 = 5;
    sheet->prefs.cursor_c1 = 3;
    sheet->prefs.cursor_r2 = 9;
    sheet->prefs.cursor_c2 = 6;
    return sheet;
}

// Mean time of 200 copies of one frame's worth of bytes, the unit in which compose() states its
// cost.
double seconds_per_copy() {
    std::vector<unsigned char> a(3 * W * H, 1), b(3 * W * H);
    const int n = 200;
    auto t0 = std::chrono::steady_clock::now();
    for (int i = 0; i < n; i++) {
        // Changes the source on each round, so that the copies are not all of identical data and
        // cannot be folded into one.
        a[static_cast<size_t>(i)] = static_cast<unsigned char>(i);
        std::memcpy(b.data(), a.data(), a.size());
        benchmark::DoNotOptimize(b.data());
        benchmark::ClobberMemory();
    }
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count() / n;
}

void BM_CopyFrame(benchmark::State &state) {
    std::vector<unsigned char> a(3 * W * H, 1), b(3 * W * H);
    for (auto _ : state) {
        std::memcpy(b.data(), a.data(), a.size());
        benchmark::DoNotOptimize(b.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(a.size()));
}
BENCHMARK(BM_CopyFrame)->Unit(benchmark::kMillisecond);

// Keeps the row buffers where they are: composition alone, without the hand-off.
void discard(void *, int, int, int, int, const unsigned char *rgb) {
    benchmark::DoNotOptimize(rgb);
}

// Shared body of the compose benchmarks. A null path goes with a pixel size in n, while a font
// file is opened with n 0 and set to size 12 below. With numbers false the sheet has no cells;
// with hand_off false the row buffers go to discard() instead of the frame.
void compose(benchmark::State &state, const char *path, int n, bool numbers = true,
             bool hand_off = true) {
    font_library_init();
    TextFont *font = font_open(path, n);
    if (font == nullptr) {
        state.SkipWithError("font could not be opened");
        return;
    }
    if (path != nullptr) {
        font_set_glyph_cache(font, 256);
        font_set_size(font, 12);
    }
    // The sheet is filled in later, because its size depends on the column unit. The unit given
    // here stays in use if the sample text cannot be laid out or measured.
    SheetGeometry geo{nullptr, font, font->height, 5 * font->height};
    TextLayoutPtr layout(text_layout_new(font, "01234567890", 3));
    if (layout && text_measure(layout.get()) == 0) {
        // Mean width of the eleven sample characters, rounded to nearest by the added 5: a width
        // of 93 gives 8, and 94 gives 9.
        geo.column_unit = (layout->width + 5) / 11;
    }
    // Counts enough rows and columns to cover the pane, with two extra for partly visible ones and
    // the remainder of the division. With a font height of 16 that is 67 + 2 rows; with a unit of
    // 8, a column counts as 80 pixels, which gives 24 + 2 columns.
    const int rows = H / font->height + 2;
    const int cols = W / (10 * geo.column_unit) + 2;
    // Ten rows and columns beyond the count keep the right and bottom edges of the pane filled
    // with numbers.
    SheetPtr sheet(number_sheet(numbers ? rows + 10 : 0, cols + 10));
    geo.sheet = sheet.get();
    Frame frame;
    RenderArea area{hand_off ? &Frame::output : &discard, &frame};
    draw_cells(&area, 1, 1, &geo, 0, 0, W, H); // warm the glyph cache
    // Read after the warming draw, so that the counter below covers only glyphs loaded during the
    // measured frames.
    const long loads = font_glyph_load_count();
    const double copy = seconds_per_copy();
    // A clock of its own, since the ratio to the copy needs the time per frame as a number inside
    // this function.
    auto t0 = std::chrono::steady_clock::now();
    for (auto _ : state) {
        if (draw_cells(&area, 1, 1, &geo, 0, 0, W, H) != 0) {
            state.SkipWithError("draw_cells failed");
            break;
        }
        benchmark::DoNotOptimize(frame.rgb.data());
    }
    const double per_frame =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count() /
        double(state.iterations());
    state.counters["ratio_to_copy"] = per_frame / copy;
    state.counters["copy_ms"] = copy * 1e3;
    state.counters["freetype_loads_per_frame"] =
        double(font_glyph_load_count() - loads) / double(state.iterations());
    // Size of the grid computed above, margins included; it is the same whether or not the cells
    // hold numbers.
    state.counters["cells"] = double(rows) * cols;
    sheet.reset();
    font_close(font);
    font_library_done();
}

void BM_ComposeCells8x16(benchmark::State &state) {
    compose(state, nullptr, 16);
}
BENCHMARK(BM_ComposeCells8x16)->Unit(benchmark::kMillisecond);

// The same pane without any cell: backgrounds, the selection and the hand-off alone.
void BM_ComposeEmptyPane8x16(benchmark::State &state) {
    compose(state, nullptr, 16, false);
}
BENCHMARK(BM_ComposeEmptyPane8x16)->Unit(benchmark::kMillisecond);

void BM_ComposeCellsDejaVu12(benchmark::State &state) {
    compose(state, DEJAVU, 0);
}
BENCHMARK(BM_ComposeCellsDejaVu12)->Unit(benchmark::kMillisecond);

// Differs from BM_ComposeCells8x16 only in the callback, so the gap between the two is the cost of
// copying the rows into the frame.
void BM_ComposeOnly8x16(benchmark::State &state) {
    compose(state, nullptr, 16, true, false);
}
BENCHMARK(BM_ComposeOnly8x16)->Unit(benchmark::kMillisecond);

void BM_ComposeOnlyDejaVu12(benchmark::State &state) {
    compose(state, DEJAVU, 0, true, false);
}
BENCHMARK(BM_ComposeOnlyDejaVu12)->Unit(benchmark::kMillisecond);

// One number's coverage blended into a row buffer: the per-cell pixel work.
void BM_BlendNumber(benchmark::State &state) {
    font_library_init();
    // Arg 0 takes the font opened without a path at 16, arg 1 the DejaVu file.
    TextFont *font = state.range(0) ? font_open(DEJAVU, 0) : font_open(nullptr, 16);
    if (font == nullptr) {
        state.SkipWithError("font could not be opened");
        return;
    }
    if (state.range(0)) {
        font_set_glyph_cache(font, 256);
    }
    TextLayoutPtr layout(text_layout_new(font, "1001.25", 3));
    // Rendered once before the loop, so only the blending is timed.
    TextImage *image = text_render(layout.get());
    // A white buffer 200 pixels wide and one text line high. The same width and height are passed
    // to blend_coverage and must change together with this size.
    std::vector<unsigned char> row(static_cast<size_t>(3 * 200 * font->height), 255);
    for (auto _ : state) {
        // The buffer is not reset between passes, so from the second pass on the number is blended
        // over its own earlier result.
        blend_coverage(image, 3, 0, 0, image->width, 0, row.data(), 0, 0, 200, font->height);
        benchmark::DoNotOptimize(row.data());
    }
    text_image_free(image);
    font_close(font);
    font_library_done();
}
BENCHMARK(BM_BlendNumber)->Arg(0)->Arg(1);

} // namespace

BENCHMARK_MAIN();

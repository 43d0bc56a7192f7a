// Rendering one line of digits, as every cell and header label of a sheet redraw does.
#include <benchmark/benchmark.h>

#include "display/font.h"

namespace {

const char *const DIGITS = "0123456789";
const char *const DEJAVU = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";

// Renders DIGITS repeatedly and reports the glyphs loaded through FreeType per render after
// the first (warm-up) render: 0 means every glyph came from the cache.
void render_digits(benchmark::State &state, TextFont *font) {
    if (!font) {
        state.SkipWithError("font could not be opened");
        return;
    }
    TextLayoutPtr layout(text_layout_new(font, DIGITS, 3));
    text_image_free(text_render(layout.get()));
    const long loads_before = font_glyph_load_count();
    for (auto _ : state) {
        TextImage *image = text_render(layout.get());
        benchmark::DoNotOptimize(image);
        text_image_free(image);
    }
    state.counters["freetype_loads_per_render"] = benchmark::Counter(
        double(font_glyph_load_count() - loads_before) / double(state.iterations()));
    state.counters["width"] = layout->width;
}

void BM_Builtin8x16(benchmark::State &state) {
    TextFontPtr font(font_open(nullptr, 16));
    render_digits(state, font.get());
}

void BM_DejaVu12Cached(benchmark::State &state) {
    TextFontPtr font(font_open(DEJAVU, 0));
    if (font)
        font_set_glyph_cache(font.get(), 256);
    render_digits(state, font.get());
}

// Reference: the same font without a glyph cache loads every glyph twice per render.
void BM_DejaVu12Uncached(benchmark::State &state) {
    TextFontPtr font(font_open(DEJAVU, 0));
    render_digits(state, font.get());
}

BENCHMARK(BM_Builtin8x16);
BENCHMARK(BM_DejaVu12Cached);
BENCHMARK(BM_DejaVu12Uncached);

} // namespace

int main(int argc, char **argv) {
    font_library_init();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    font_library_done();
    return 0;
}

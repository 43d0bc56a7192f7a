// Committing one cell in the real main window until it is current: a number typed into
// the cell text entry and Return (its activate signal), which sets the cell through the
// undo history, recalculates what depends on it and redraws; the main loop is then run
// until every queued expose is drawn. Books of 100,000 and 1,000,000 formulas: one chain
// of =r[-1]c+1 edited at its top (every formula changes) and a hundred such columns
// edited at the top of one. Needs a display:
//   xvfb-run -a -s "-screen 0 1280x1024x24 -noreset" build/release/bench/bench_gui_recalc
#include "bench/gui_window.h"
#include "display/sheet_view.h"
#include "engine/book.h"
#include "engine/sheet.h"

#include <benchmark/benchmark.h>
#include <gtk/gtk.h>

#include <string>

namespace {

int filled_formulas = 0;
int filled_layout = -1;

// Shows a new sheet holding the layout: arg 1 = 0 one chain, 1 a hundred columns.
void fill(int layout, int formulas) {
    if (filled_layout == layout && filled_formulas == formulas) {
        return;
    }
    start_new_book();
    Sheet *sheet = app_sheet();
    const int cols = layout == 0 ? 1 : 100;
    const int rows = formulas / cols;
    for (int col = 1; col <= cols; col++) {
        sheet_set_cell(sheet, 1, col, "1");
    }
    for (int row = 2; row <= rows + 1; row++) {
        for (int col = 1; col <= cols; col++) {
            sheet_set_cell(sheet, row, col, "=r[-1]c+1");
        }
    }
    book_recalc(app_book(), 0);
    sheet_view_refresh_extent(sheet_view_get(app.view));
    gui_bench::settle();
    filled_layout = layout;
    filled_formulas = formulas;
}

void BM_CommitInWindow(benchmark::State &state) {
    const int formulas = static_cast<int>(state.range(0));
    const int layout = static_cast<int>(state.range(1));
    fill(layout, formulas);
    long n = 0;
    for (auto _ : state) {
        state.PauseTiming();
        set_cursor(1, 1, 1, 1);
        gtk_entry_set_text(GTK_ENTRY(app.text_entry), std::to_string(n++ % 7 + 2).c_str());
        gui_bench::settle();
        state.ResumeTiming();
        g_signal_emit_by_name(app.text_entry, "activate");
        gui_bench::settle();
    }
    const Sheet *sheet = app_sheet();
    const int rows = layout == 0 ? formulas : formulas / 100;
    const Cell *top = sheet_get_cell(sheet, 1, 1);
    const Cell *last = sheet_get_cell(sheet, rows + 1, 1);
    if (top == nullptr || last == nullptr || last->value != top->value + rows) {
        state.SkipWithError("the sheet is not current");
    }
}
BENCHMARK(BM_CommitInWindow)
    ->ArgNames({"formulas", "layout"})
    ->Args({100000, 0})
    ->Args({100000, 1})
    ->Args({1000000, 0})
    ->Args({1000000, 1})
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv) {
    benchmark::Initialize(&argc, argv);
    if (!gui_bench::start_program(&argc, &argv)) {
        return 1;
    }
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    gui_bench::stop_program();
    return 0;
}

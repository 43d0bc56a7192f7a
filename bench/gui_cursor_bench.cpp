// Key press to redraw in the real main window: one arrow or page key sent to the window, the
// main loop run until it is idle, every queued expose handled and the X server caught up
// (XSync), timed per press. Square sheets of filled cells (numbers, every seventh column
// words) of 10,000, 100,000 and 1,000,000 cells, the cursor starting in the middle;
// the time must stay flat as the sheet grows. Needs a display:
//   xvfb-run -a -s "-screen 0 1280x1024x24 -noreset" build/release/bench/bench_gui_cursor
// Counter "exposes" is the main pane's expose events per press (at least 1 shows that
// every press really redrew the grid).
#include "bench/gui_window.h"
#include "display/sheet_view.h"
#include "engine/sheet.h"

#include <benchmark/benchmark.h>
#include <gdk/gdkkeysyms.h>
#include <gtk/gtk.h>

#include <clocale>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

long main_pane_exposes = 0;

gboolean count_expose(GSignalInvocationHint *, guint, const GValue *values, gpointer) {
    SheetView *view = sheet_view_get(app.view);
    GObject *widget = static_cast<GObject *>(g_value_get_object(&values[0]));
    if (view != nullptr && widget == G_OBJECT(view->area[SHEET_VIEW_MAIN_PANE])) {
        main_pane_exposes++;
    }
    return TRUE;
}

// One key press delivered to the main window as GDK would deliver it from X.
void press(guint keyval) {
    GdkEvent *event = gdk_event_new(GDK_KEY_PRESS);
    event->key.window = GDK_WINDOW(g_object_ref(app.window->window));
    event->key.send_event = TRUE;
    event->key.time = GDK_CURRENT_TIME;
    event->key.state = 0;
    event->key.keyval = keyval;
    GdkKeymapKey *keys = nullptr;
    gint n = 0;
    if (gdk_keymap_get_entries_for_keyval(gdk_keymap_get_default(), keyval, &keys, &n) && n > 0) {
        event->key.hardware_keycode = static_cast<guint16>(keys[0].keycode);
        event->key.group = static_cast<guint8>(keys[0].group);
    }
    g_free(keys);
    gtk_main_do_event(event);
    gdk_event_free(event);
    gui_bench::settle();
}

int side_of(long cells) {
    return static_cast<int>(std::lround(std::sqrt(static_cast<double>(cells))));
}

// Fills rows and columns 1 ... side of the shown sheet, growing what is already there.
int filled_side = 0;
void fill_sheet(int side) {
    Sheet *sheet = app_sheet();
    char text[32];
    for (int r = 1; r <= side; r++) {
        for (int c = 1; c <= side; c++) {
            if (r <= filled_side && c <= filled_side) {
                continue;
            }
            if (c % 7 == 0) {
                std::snprintf(text, sizeof text, "word %d", r);
            } else {
                std::snprintf(text, sizeof text, "%d.%02d", r * 31 + c, c % 100);
            }
            sheet_set_cell(sheet, r, c, text);
        }
    }
    filled_side = std::max(filled_side, side);
    sheet_view_refresh_extent(sheet_view_get(app.view));
}

void move_cursor(benchmark::State &state, guint keyval) {
    const int side = side_of(state.range(0));
    if (filled_side < side) {
        fill_sheet(side);
    }
    const int middle = side / 2;
    set_cursor(middle, middle, 1, 1);
    gui_bench::settle();
    const Sheet *sheet = app_sheet();
    long exposes_before = main_pane_exposes;
    long presses = 0;
    for (auto _ : state) {
        const SheetPrefs &p = sheet->prefs;
        if (p.cursor_r1 >= side || p.cursor_c1 >= side) {
            state.PauseTiming();
            set_cursor(middle, middle, 1, 1);
            gui_bench::settle();
            exposes_before = main_pane_exposes;
            presses = 0;
            state.ResumeTiming();
        }
        press(keyval);
        presses++;
    }
    state.counters["cells"] = static_cast<double>(side) * side;
    state.counters["exposes"] =
        presses > 0
            ? static_cast<double>(main_pane_exposes - exposes_before) / static_cast<double>(presses)
            : 0;
}

void BM_KeyDown(benchmark::State &state) {
    move_cursor(state, GDK_Down);
}
void BM_KeyRight(benchmark::State &state) {
    move_cursor(state, GDK_Right);
}
void BM_KeyPageDown(benchmark::State &state) {
    move_cursor(state, GDK_Page_Down);
}
void sheet_sizes(benchmark::internal::Benchmark *b) {
    b->Arg(10000)->Arg(100000)->Arg(1000000)->UseRealTime()->Unit(benchmark::kMicrosecond);
}
BENCHMARK(BM_KeyDown)->Apply(sheet_sizes);
BENCHMARK(BM_KeyRight)->Apply(sheet_sizes);
BENCHMARK(BM_KeyPageDown)->Apply(sheet_sizes);

void count_exposes() {
    g_signal_add_emission_hook(g_signal_lookup("expose-event", GTK_TYPE_WIDGET), 0, count_expose,
                               nullptr, nullptr);
}

} // namespace

int main(int argc, char **argv) {
    benchmark::Initialize(&argc, argv);
    if (!gui_bench::start_program(&argc, &argv, count_exposes)) {
        return 1;
    }
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    gui_bench::stop_program();
    return 0;
}

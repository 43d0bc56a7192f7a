// The real main window for benchmarks: the program started up to a new book in a fresh
// HOME, and a main loop run until everything queued is drawn. Header-only; each GUI
// benchmark is its own program.
#pragma once

#include "app/app_state.h"
#include "app/editing.h"
#include "app/main_window.h"
#include "display/font.h"
#include "display/sheet_view.h"

#include <gtk/gtk.h>

#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace gui_bench {

// Runs the main loop until nothing is pending, then paints every invalid region and
// waits for the X server to have drawn it.
inline void settle() {
    while (gtk_events_pending()) {
        gtk_main_iteration_do(FALSE);
    }
    gdk_window_process_all_updates();
    gdk_flush();
    while (gtk_events_pending()) {
        gtk_main_iteration_do(FALSE);
    }
    gdk_window_process_all_updates();
    gdk_flush();
}

// The program's start-up, up to the window with a new book, in a fresh HOME.
// Extra set-up (signal hooks) runs once the window exists.
inline bool start_program(int *argc, char ***argv, void (*installed)() = nullptr) {
    char home_template[] = "/tmp/tabrix-bench-XXXXXX";
    const char *home = mkdtemp(home_template);
    if (home == nullptr) {
        return false;
    }
    setenv("HOME", home, 1);
    app = AppState();
    font_library_init();
    app_prefs_create();
    setenv("G_BROKEN_FILENAMES", "1", 1);
    if (!gtk_init_check(argc, argv)) {
        std::fprintf(stderr, "tabrix benchmark: no display\n");
        return false;
    }
    setlocale(LC_NUMERIC, "C");
    if (main_window_build() != 0) {
        return false;
    }
    install_ui_hooks();
    sheet_view_grab_focus(app.view);
    apply_font_prefs(nullptr, 0, app.prefs);
    gtk_window_resize(GTK_WINDOW(app.window), 960, 768);
    gtk_widget_show(app.window);
    start_new_book();
    if (installed != nullptr) {
        installed();
    }
    // Wait for the window to be mapped and drawn once.
    for (int i = 0; i < 200 && !GTK_WIDGET_MAPPED(app.window); i++) {
        settle();
        g_usleep(5000);
    }
    settle();
    return GTK_WIDGET_MAPPED(app.window);
}

// Shuts the program down and removes the fresh HOME.
inline void stop_program() {
    app_shutdown();
    const std::string home = getenv("HOME");
    std::remove((home + "/.tabrix").c_str());
    std::remove(home.c_str());
}

} // namespace gui_bench

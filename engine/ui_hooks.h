// The few things the engine's undo layer needs from the user interface, installed by
// the application at start-up. The engine never includes a window header.
#pragma once

struct UiHooks {
    // Shows a modal alert with one button; returns when it is dismissed.
    void (*alert)(void *user_data, const char *title, const char *message, const char *button);
    // Makes the sheet view show no sheet, so that the shown sheet may be deleted.
    void (*show_no_sheet)(void *user_data);
    // The index of the first item of the main window's sheet selector named name, or -1.
    int (*selector_find)(void *user_data, const char *name);
    // The selector item's name at index (owned by the selector), or none.
    const char *(*selector_item_name)(void *user_data, int index);
    void *user_data;
};

// Installs hooks (copied); a missing hooks record or a missing member falls back to the
// defaults: alerts written to the standard error stream, no view, an empty selector.
void ui_hooks_set(const UiHooks *hooks);

// Calls through the installed hooks.
void ui_alert(const char *title, const char *message, const char *button);
void ui_show_no_sheet();
int ui_selector_find(const char *name);
const char *ui_selector_item_name(int index);

// The installed user-interface hooks and their harmless defaults.
#include "engine/ui_hooks.h"

#include <cstdio>

namespace {

void default_alert(void *, const char *title, const char *message, const char *) {
    // A null title or message is printed as an empty string, because passing null for %s is
    // undefined behaviour. The button label has no place in this output and is ignored.
    std::fprintf(stderr, "%s: %s\n", title != nullptr ? title : "",
                 message != nullptr ? message : "");
}
void default_show_no_sheet(void *) {}
int default_selector_find(void *, const char *) {
    return -1;
}
const char *default_selector_item_name(void *, int) {
    return nullptr;
}

const UiHooks default_hooks = {default_alert, default_show_no_sheet, default_selector_find,
                               default_selector_item_name, nullptr};

// The one place the engine keeps the application's hooks.
UiHooks installed = default_hooks;

} // namespace

void ui_hooks_set(const UiHooks *hooks) {
    // The whole record is taken first and its gaps are filled afterwards, so no function pointer
    // in installed stays null and the ui_ functions below can call through it without testing.
    // user_data is kept as given, even null, and a default that fills a gap receives it too but
    // ignores it.
    installed = hooks != nullptr ? *hooks : default_hooks;
    if (installed.alert == nullptr) {
        installed.alert = default_alert;
    }
    if (installed.show_no_sheet == nullptr) {
        installed.show_no_sheet = default_show_no_sheet;
    }
    if (installed.selector_find == nullptr) {
        installed.selector_find = default_selector_find;
    }
    if (installed.selector_item_name == nullptr) {
        installed.selector_item_name = default_selector_item_name;
    }
}

void ui_alert(const char *title, const char *message, const char *button) {
    installed.alert(installed.user_data, title, message, button);
}

void ui_show_no_sheet() {
    installed.show_no_sheet(installed.user_data);
}

int ui_selector_find(const char *name) {
    return installed.selector_find(installed.user_data, name);
}

const char *ui_selector_item_name(int index) {
    return installed.selector_item_name(installed.user_data, index);
}

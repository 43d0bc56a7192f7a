// The main window's menu table: every entry of the menu bar in order.
#include "app/commands.h"
#include "app/menu.h"

namespace {

// Item factory entries take writable strings; the table never changes them.
constexpr gchar *s(const char *text) {
    // Only the type changes: the result points at the same literal, nothing is copied and nothing
    // has to be freed. Writing through it would be undefined behaviour, since string literals are
    // constant. The last field of a row, the extra data, is already a pointer to const in GTK, so
    // the stock ids there are given without this call.
    return const_cast<gchar *>(text);
}

// Casts a handler to the factory's generic callback type, which has no parameter list. The
// compiler therefore no longer checks the signature: a handler must itself accept the item, the
// data and the action, in the order menu_build asks GTK for. Choosing "/Column/Sort ..." for
// example calls menu_sort with the item, a null data pointer and action 1, while "/Row/Sort ..."
// calls the same handler with 0. The macro is undefined again after the table to keep its short
// name local.
#define H(f) reinterpret_cast<GtkItemFactoryCallback>(f)

// A row holds path, accelerator, handler, action, item type and extra data. GTK adds the rows in
// this order, so it is also the order on screen, and a branch row stands before its own items. The
// underscore in "/_Edit" marks the mnemonic and is left out of lookup paths such as "/Edit/Undo".
// If a path that menu_build looks up is renamed only here, the lookup gives null and the update
// functions skip that item. A null type makes a plain item; for a stock item the extra data is the
// stock id.
const GtkItemFactoryEntry MENU_TABLE[] = {
    {s("/_File"), nullptr, nullptr, 0, s("<Branch>"), nullptr},
    {s("/File/tear"), nullptr, nullptr, 0, s("<Tearoff>"), nullptr},
    {s("/File/New"), s("<control>N"), H(menu_file_new), 0, s("<StockItem>"), "gtk-new"},
    {s("/File/Open ..."), s("<control>O"), H(menu_file_open), 0, s("<StockItem>"), "gtk-open"},
    {s("/File/sep1"), nullptr, nullptr, 0, s("<Separator>"), nullptr},
    {s("/File/Save"), s("<control>S"), H(menu_file_save), 0, s("<StockItem>"), "gtk-save"},
    {s("/File/Save As ..."), s("<shift><control>S"), H(menu_file_save_as), 0, s("<StockItem>"),
     "gtk-save-as"},
    {s("/File/sepP"), nullptr, nullptr, 0, s("<Separator>"), nullptr},
    {s("/File/Page Setup ..."), nullptr, H(menu_file_page_setup), 0, s("<StockItem>"),
     "gtk-page-setup"},
    {s("/File/Print ..."), s("<shift><control>P"), H(menu_file_print), 0, s("<StockItem>"),
     "gtk-print"},
    {s("/File/sepR"), nullptr, nullptr, 0, s("<Separator>"), nullptr},
    {s("/File/1"), nullptr, H(menu_file_recent), 1, nullptr, nullptr},
    {s("/File/2"), nullptr, H(menu_file_recent), 2, nullptr, nullptr},
    {s("/File/3"), nullptr, H(menu_file_recent), 3, nullptr, nullptr},
    {s("/File/4"), nullptr, H(menu_file_recent), 4, nullptr, nullptr},
    {s("/File/5"), nullptr, H(menu_file_recent), 5, nullptr, nullptr},
    {s("/File/6"), nullptr, H(menu_file_recent), 6, nullptr, nullptr},
    {s("/File/7"), nullptr, H(menu_file_recent), 7, nullptr, nullptr},
    {s("/File/8"), nullptr, H(menu_file_recent), 8, nullptr, nullptr},
    {s("/File/9"), nullptr, H(menu_file_recent), 9, nullptr, nullptr},
    {s("/File/10"), nullptr, H(menu_file_recent), 10, nullptr, nullptr},
    {s("/File/11"), nullptr, H(menu_file_recent), 11, nullptr, nullptr},
    {s("/File/12"), nullptr, H(menu_file_recent), 12, nullptr, nullptr},
    {s("/File/13"), nullptr, H(menu_file_recent), 13, nullptr, nullptr},
    {s("/File/14"), nullptr, H(menu_file_recent), 14, nullptr, nullptr},
    {s("/File/15"), nullptr, H(menu_file_recent), 15, nullptr, nullptr},
    {s("/File/16"), nullptr, H(menu_file_recent), 16, nullptr, nullptr},
    {s("/File/17"), nullptr, H(menu_file_recent), 17, nullptr, nullptr},
    {s("/File/18"), nullptr, H(menu_file_recent), 18, nullptr, nullptr},
    {s("/File/19"), nullptr, H(menu_file_recent), 19, nullptr, nullptr},
    {s("/File/20"), nullptr, H(menu_file_recent), 20, nullptr, nullptr},
    {s("/File/sep3"), nullptr, nullptr, 0, s("<Separator>"), nullptr},
    {s("/File/Quit"), s("<control>Q"), H(menu_file_quit), 0, s("<StockItem>"), "gtk-quit"},
    {s("/_Edit"), nullptr, nullptr, 0, s("<Branch>"), nullptr},
    {s("/Edit/tear"), nullptr, nullptr, 0, s("<Tearoff>"), nullptr},
    {s("/Edit/Undo"), s("<control>Z"), H(menu_undo), 0, s("<StockItem>"), "gtk-undo"},
    {s("/Edit/Redo"), s("<control>R"), H(menu_redo), 0, s("<StockItem>"), "gtk-redo"},
    {s("/Edit/sep1"), nullptr, nullptr, 0, s("<Separator>"), nullptr},
    {s("/Edit/Cut"), s("<control>X"), H(menu_cut), 0, s("<StockItem>"), "gtk-cut"},
    {s("/Edit/Copy"), s("<control>C"), H(menu_copy), 0, s("<StockItem>"), "gtk-copy"},
    {s("/Edit/Copy As Values"), s("<shift><control>C"), H(menu_copy_values), 0, nullptr, nullptr},
    {s("/Edit/sep2"), nullptr, nullptr, 0, s("<Separator>"), nullptr},
    {s("/Edit/Paste"), s("<control>V"), H(menu_paste), 0, s("<StockItem>"), "gtk-paste"},
    {s("/Edit/Paste Content"), s("<control>F7"), H(menu_paste_content), 0, nullptr, nullptr},
    {s("/Edit/Paste Preferences"), s("F7"), H(menu_paste_prefs), 0, nullptr, nullptr},
    {s("/Edit/sep3"), nullptr, nullptr, 0, s("<Separator>"), nullptr},
    {s("/Edit/Clear"), s("Delete"), H(menu_clear), 0, s("<StockItem>"), "gtk-clear"},
    {s("/Edit/Clear Content"), s("BackSpace"), H(menu_clear_content), 0, nullptr, nullptr},
    {s("/Edit/Clear Preferences"), s("<control>BackSpace"), H(menu_clear_prefs), 0, nullptr,
     nullptr},
    {s("/Edit/sep4"), nullptr, nullptr, 0, s("<Separator>"), nullptr},
    {s("/Edit/Select All"), s("<control>A"), H(menu_select_all), 0, nullptr, nullptr},
    {s("/_Sheet"), nullptr, nullptr, 0, s("<Branch>"), nullptr},
    {s("/Sheet/tear"), nullptr, nullptr, 0, s("<Tearoff>"), nullptr},
    {s("/Sheet/New"), s("<control>T"), H(menu_sheet_new), 0, s("<StockItem>"), "gtk-new"},
    {s("/Sheet/Duplicate"), s("<shift><control>T"), H(menu_sheet_duplicate), 0, s("<StockItem>"),
     "gtk-copy"},
    {s("/Sheet/sep1"), nullptr, nullptr, 0, s("<Separator>"), nullptr},
    {s("/Sheet/Rename ..."), s("<control>F2"), H(menu_sheet_rename), 0, s("<StockItem>"),
     "gtk-edit"},
    {s("/Sheet/Delete"), s("<control>W"), H(menu_sheet_delete), 0, s("<StockItem>"), "gtk-delete"},
    {s("/Sheet/sep2"), nullptr, nullptr, 0, s("<Separator>"), nullptr},
    // An empty accelerator, not none: none would take the stock item's (File > Open's
    // Ctrl+O, Save As's Shift+Ctrl+S).
    {s("/Sheet/Import ..."), s(""), H(menu_sheet_import), 0, s("<StockItem>"), "gtk-open"},
    {s("/Sheet/Export ..."), s(""), H(menu_sheet_export), 0, s("<StockItem>"), "gtk-save-as"},
    {s("/Sheet/sep3"), nullptr, nullptr, 0, s("<Separator>"), nullptr},
    {s("/Sheet/Freeze Panes"), nullptr, H(menu_freeze_panes), 0, nullptr, nullptr},
    {s("/Sheet/Locked"), nullptr, H(menu_sheet_locked), 0, s("<ToggleItem>"), nullptr},
    {s("/Sheet/sep4"), nullptr, nullptr, 0, s("<Separator>"), nullptr},
    {s("/Sheet/Previous"), s("<control>Page_Up"), H(menu_sheet_previous), 0, nullptr, nullptr},
    {s("/Sheet/Next"), s("<control>Page_Down"), H(menu_sheet_next), 0, nullptr, nullptr},
    {s("/Sheet/sep5"), nullptr, nullptr, 0, s("<Separator>"), nullptr},
    {s("/Sheet/Recalculate Book"), s("F4"), H(menu_recalc_book), 0, nullptr, nullptr},
    {s("/Sheet/Recalculate"), s("F5"), H(menu_recalc), 0, s("<StockItem>"), "gtk-refresh"},
    {s("/Sheet/sep6"), nullptr, nullptr, 0, s("<Separator>"), nullptr},
    {s("/Sheet/Chart ..."), s("F12"), H(menu_chart), 0, nullptr, nullptr},
    {s("/Sheet/Show Charts"), nullptr, H(menu_show_charts), 0, nullptr, nullptr},
    {s("/_Row"), nullptr, nullptr, 0, s("<Branch>"), nullptr},
    {s("/Row/tear"), nullptr, nullptr, 0, s("<Tearoff>"), nullptr},
    {s("/Row/Insert"), s("<shift>Insert"), H(menu_row_insert), 0, s("<StockItem>"), "gtk-add"},
    {s("/Row/Insert Paste Height"), nullptr, H(menu_row_insert_paste), 0, nullptr, nullptr},
    {s("/Row/sep1"), nullptr, nullptr, 0, s("<Separator>"), nullptr},
    {s("/Row/Delete"), s("<shift>Delete"), H(menu_row_delete), 0, s("<StockItem>"), "gtk-delete"},
    {s("/Row/sep2"), nullptr, nullptr, 0, s("<Separator>"), nullptr},
    {s("/Row/Sort ..."), nullptr, H(menu_sort), 0, s("<StockItem>"), "gtk-sort-ascending"},
    {s("/_Column"), nullptr, nullptr, 0, s("<Branch>"), nullptr},
    {s("/Column/tear"), nullptr, nullptr, 0, s("<Tearoff>"), nullptr},
    {s("/Column/Insert"), s("<control>Insert"), H(menu_column_insert), 0, s("<StockItem>"),
     "gtk-add"},
    {s("/Column/Insert Paste Width"), nullptr, H(menu_column_insert_paste), 0, nullptr, nullptr},
    {s("/Column/sep1"), nullptr, nullptr, 0, s("<Separator>"), nullptr},
    {s("/Column/Delete"), s("<control>Delete"), H(menu_column_delete), 0, s("<StockItem>"),
     "gtk-delete"},
    {s("/Column/sep2"), nullptr, nullptr, 0, s("<Separator>"), nullptr},
    {s("/Column/Sort ..."), nullptr, H(menu_sort), 1, s("<StockItem>"), "gtk-sort-ascending"},
    {s("/Column/sep3"), nullptr, nullptr, 0, s("<Separator>"), nullptr},
    {s("/Column/Set Width ..."), s("F6"), H(menu_column_width), 0, nullptr, nullptr},
    {s("/_Options"), nullptr, nullptr, 0, s("<Branch>"), nullptr},
    {s("/Options/tear"), nullptr, nullptr, 0, s("<Tearoff>"), nullptr},
    {s("/Options/Full Screen"), s("F11"), H(menu_full_screen), 0, s("<ToggleItem>"), nullptr},
    {s("/Options/Find ..."), s("<control>F"), H(menu_find), 0, s("<ToggleItem>"), nullptr},
    {s("/Options/sep1"), nullptr, nullptr, 0, s("<Separator>"), nullptr},
    {s("/Options/Edit Cell"), s("F2"), H(menu_edit_cell), 0, s("<StockItem>"), "gtk-edit"},
    {s("/Options/Cell Preferences ..."), s("F3"), H(menu_cell_prefs), 0, s("<StockItem>"),
     "gtk-properties"},
    {s("/Options/Book Preferences ..."), s("<control>F3"), H(menu_book_prefs), 0, nullptr, nullptr},
    {s("/Options/Program Preferences ..."), s("<control>P"), H(menu_program_prefs), 0,
     s("<StockItem>"), "gtk-preferences"},
    {s("/Options/sep2"), nullptr, nullptr, 0, s("<Separator>"), nullptr},
    {s("/Options/Bold"), s("<control>B"), H(menu_bold), 0, s("<StockItem>"), "gtk-bold"},
    {s("/Options/Background Colour ..."), s("F8"), H(menu_colour), 0, s("<StockItem>"),
     "gtk-select-color"},
    {s("/Options/Foreground Colour ..."), s("F9"), H(menu_colour), 1, s("<StockItem>"),
     "gtk-color-picker"},
    {s("/Options/sep4"), nullptr, nullptr, 0, s("<Separator>"), nullptr},
    {s("/Options/About ..."), s("F1"), H(menu_about), 0, s("<StockItem>"), "gtk-about"},
};

#undef H

} // namespace

// Tells menu_build how many rows to hand to GTK. The table has no closing null row, so the number
// must always go together with the pointer from menu_entries; a larger number would make GTK read
// past the end, and a smaller one would leave out the last rows, starting with "/Options/About
// ...".
int menu_entry_count() {
    // Total bytes divided by the bytes of one row, so a row added to or removed from the table is
    // counted without further edits. This works only where MENU_TABLE is visible as an array; on
    // the pointer from menu_entries, sizeof would give the size of a pointer.
    return static_cast<int>(sizeof MENU_TABLE / sizeof MENU_TABLE[0]);
}

// Gives other files access to the table, whose own name is hidden in the unnamed namespace. The
// rows have static storage, so the pointer stays valid for the whole run and the caller must not
// free it. menu_build casts the const away to fit GTK's parameter type, but the rows are still
// constant objects and must only be read.
const GtkItemFactoryEntry *menu_entries() {
    // The array turns into a pointer to its first row, "/_File", and its length is lost here;
    // valid indices run from 0 to menu_entry_count() - 1.
    return MENU_TABLE;
}

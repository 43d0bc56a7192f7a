#!/bin/sh
# Preference and colour dialogs on the real program: cell preferences applied to a
# selection and undone step by step, values beyond their ranges, the lock refusal,
# Bold, both palettes, Book Preferences changing the book, Program Preferences and
# full-screen mode. Results are read from the window's pixels and entries.
. "$TABRIX_SOURCE_DIR/tests/e2e/commands_lib.sh"
e2e_start_x
cmd_big_window
SHOTS=${TABRIX_SHOTS:-$HOME}

# Window rectangle statistics: darkest grey level and the share of light pixels (0-1000).
crop() {
    eval "$(xdotool getwindowgeometry --shell "$E2E_WIN")"
    import -window root -crop "$3x$4+$((X + $1))+$((Y + $2))" -colorspace gray "$5" 2>/dev/null
}
darkest() {
    crop "$@" "$HOME/crop.png"
    convert "$HOME/crop.png" -format '%[fx:int(255*minima)]' info:-
}
light() {
    crop "$@" "$HOME/crop.png"
    convert "$HOME/crop.png" -threshold 50% -format '%[fx:int(1000*mean)]' info:-
}
# Cell rectangles (without the grid lines) for the built-in 8 x 16 font.
cell_x() { echo $((40 + 80 * ($1 - 1) + 1)); }
cell_y() { echo $((68 + 16 * ($1 - 1) + 1)); }
cell_light() { light "$(cell_x "$2")" "$(cell_y "$1")" 78 14; }
cell_pixel() { cmd_pixel $(($(cell_x "$2") + 39)) $(($(cell_y "$1") + 7)); }
# Pixel difference count between cells (r1, c1) and (r2, c2).
cell_diff() {
    crop "$(cell_x "$2")" "$(cell_y "$1")" 78 14 "$HOME/a.png"
    crop "$(cell_x "$4")" "$(cell_y "$3")" 78 14 "$HOME/b.png"
    compare -metric AE "$HOME/a.png" "$HOME/b.png" null: 2>&1 | cut -d' ' -f1
}

# In preferences window $1: filters by key $2, opens its editor and focuses it.
open_editor() {
    xdotool windowfocus "$1"
    e2e_sync 0.2
    xdotool mousemove --window "$1" 300 15 click 1
    xdotool key ctrl+a
    xdotool type --delay 10 "$2"
    xdotool key Return Tab Return
    ed=$(cmd_window "Edit Preference")
    xdotool windowfocus "$ed"
    e2e_sync 0.2
}
# Sets an integer or text preference $2 to $3 through the editor.
set_pref() {
    open_editor "$1" "$2"
    xdotool key ctrl+a
    xdotool type --delay 10 "$3"
    xdotool key Return
    e2e_sync 0.4
}
# Toggles a boolean preference, or steps an option by the keys given.
key_pref() {
    w=$1 key=$2
    shift 2
    open_editor "$w" "$key"
    for k in "$@"; do
        xdotool key "$k"
        sleep 0.1
    done
    xdotool windowfocus "$ed"
    xdotool key Return
    e2e_sync 0.4
}
close_prefs() {
    xdotool windowfocus "$1"
    xdotool key Escape
    e2e_sync 0.4
    e2e_focus
}

e2e_start

# --- Cell Preferences over a selection, each change one undo step ---
cmd_fill_down r1c1 12 5
cmd_fill_down r1c2 34
cmd_goto r10c10
white=$(cell_light 1 1)
[ "$(darkest 90 69 8 14)" -gt 200 ] || e2e_fail "the prefix place of r1c1 is not empty to begin with"
cmd_goto r1c1:r2c2
xdotool key F3
pw=$(cmd_window "Cell Preferences")
e2e_shot "$SHOTS/cell_prefs.png"
set_pref "$pw" num_zeros 5
set_pref "$pw" text_prefix '$'
# Beyond its range the number of decimal places stops at 10 (no message, no crash).
set_pref "$pw" num_decimal_places 99
key_pref "$pw" locked Down
close_prefs "$pw"
if grep -q "num_zeros\|text_prefix\|locked" "$HOME/.tabrix_prefs" 2>/dev/null; then
    e2e_fail "cell settings written to the dialog preference file"
fi
cmd_goto r10c10
e2e_shot "$SHOTS/cell_formats.png"
[ "$(darkest 90 69 8 14)" -lt 100 ] || e2e_fail "prefix not shown in r1c1"
cmd_expect_cell r1c1 "" "a locked cell cannot be edited"
cmd_expect_cell r3c3 "" "an empty cell outside the selection"
xdotool key ctrl+z
e2e_sync 0.3
cmd_expect_cell r1c1 "12" "lock undone"
cmd_expect_cell r2c1 "5" "lock undone, second row"
cmd_goto r10c10
[ "$(darkest 90 69 8 14)" -lt 100 ] || e2e_fail "the lock's undo took more"
xdotool key ctrl+z ctrl+z ctrl+z
e2e_sync 0.4
cmd_goto r10c10
[ "$(cell_light 1 1)" = "$white" ] || e2e_fail "prefix not undone"
# The filler text of the edit copy never reaches the sheet.
cmd_expect_cell r2c2 "" "empty cell of the selection"

# A locked sheet: Cell Preferences does not open.
cmd_menu s 7
xdotool key F3
e2e_answer_alert Error
cmd_no_window "Cell Preferences" || e2e_fail "cell preferences on a locked sheet"
cmd_menu s 7

# Locking cells that are already partly locked works on an unlocked sheet.
cmd_goto r1c1
xdotool key F3
pw=$(cmd_window "Cell Preferences")
key_pref "$pw" locked Down
close_prefs "$pw"
cmd_goto r1c1:r2c1
xdotool key F3
pw=$(cmd_window "Cell Preferences")
key_pref "$pw" locked Up
key_pref "$pw" locked Down
close_prefs "$pw"
cmd_expect_cell r2c1 "" "r2c1 locked"
xdotool key ctrl+z
e2e_sync 0.3
cmd_expect_cell r1c1 "12" "unlocking the partly locked cells worked"
xdotool key ctrl+z
e2e_sync 0.3
cmd_expect_cell r2c1 "5" "only r1c1 locked again"
cmd_expect_cell r1c1 "" "r1c1 locked again"
xdotool key ctrl+z
e2e_sync 0.3
cmd_expect_cell r1c1 "12" "every lock undone"

# --- Bold: the first corner decides for the whole selection ---
cmd_fill_down r5c1 wwww
cmd_fill_down r5c2 wwww
cmd_goto r10c10
plain=$(cell_light 5 1)
cmd_goto r5c1
xdotool key ctrl+b
cmd_goto r10c10
bold=$(cell_light 5 1)
[ "$bold" -lt "$plain" ] || e2e_fail "bold text is not heavier ($bold, $plain)"
cmd_goto r5c1:r5c2
xdotool key ctrl+b
cmd_goto r10c10
[ "$(cell_light 5 1)" = "$plain" ] || e2e_fail "bold first corner: bold stays on r5c1"
[ "$(cell_light 5 2)" = "$plain" ] || e2e_fail "bold first corner: r5c2 became bold"
cmd_goto r5c2:r5c1
xdotool key ctrl+b
cmd_goto r10c10
[ "$(cell_light 5 1)" = "$bold" ] || e2e_fail "bold for the whole selection, r5c1"
[ "$(cell_light 5 2)" = "$bold" ] || e2e_fail "bold for the whole selection, r5c2"

# --- Palettes ---
# Clicks swatch (row, column) of the palette window $1: 5 x 8 buttons of 34 pixels.
swatch() {
    xdotool mousemove --window "$1" $((34 * $3 - 17)) $((34 * $2 - 17)) click 1
    e2e_sync 0.4
}
cmd_goto r7c1:r7c2
xdotool key F8
cw=$(cmd_window "Background Colour")
e2e_shot "$SHOTS/palette.png"
swatch "$cw" 5 2
cmd_no_window "Background Colour" || e2e_fail "palette still open"
e2e_focus
cmd_goto r10c10
[ "$(cell_pixel 7 2)" = "FF0000" ] || e2e_fail "background colour: $(cell_pixel 7 2)"
cmd_goto r5c1:r5c2
xdotool key F9
cw=$(cmd_window "Foreground Colour")
swatch "$cw" 3 3
e2e_focus
cmd_goto r10c10
cmd_goto r3c2
cmd_menu s 6
cmd_goto r10c10
e2e_shot "$SHOTS/sheet_colours.png"
cmd_menu s 6
[ "$(cell_light 5 1)" != "$bold" ] || e2e_fail "foreground colour not applied"
# F8 (or Escape) in the palette cancels it.
cmd_goto r7c1
xdotool key F8
cw=$(cmd_window "Background Colour")
xdotool windowfocus "$cw"
xdotool key F8
e2e_sync 0.4
cmd_no_window "Background Colour" || e2e_fail "F8 did not cancel"
e2e_focus
xdotool key F8
cw=$(cmd_window "Background Colour")
xdotool windowfocus "$cw"
xdotool key Escape
e2e_sync 0.4
cmd_no_window "Background Colour" || e2e_fail "Escape did not cancel"
e2e_focus
cmd_goto r10c10
[ "$(cell_pixel 7 1)" = "FF0000" ] || e2e_fail "a cancelled palette changed the colour"
xdotool key ctrl+z
cmd_goto r10c10
[ "$(cell_light 5 1)" = "$bold" ] || e2e_fail "foreground colour not undone"
xdotool key ctrl+z
cmd_goto r10c10
[ "$(cell_pixel 7 1)" = "FFFFFF" ] || e2e_fail "background colour not undone"
e2e_quit_discard

# --- Book Preferences change the book ---
e2e_start
cmd_fill_down r1c1 1 =r1c1 1 5
xdotool key ctrl+F3
bw=$(cmd_window "Book Preferences")
e2e_shot "$SHOTS/book_prefs.png"
key_pref "$bw" auto_recalc Up
close_prefs "$bw"
case "$(e2e_title)" in *"(Modified)"*) ;; *) e2e_fail "auto_recalc change left the book unmarked" ;; esac
cmd_fill_down r1c1 5
cmd_goto r10c10
[ "$(cell_diff 2 1 3 1)" = "0" ] || e2e_fail "recalculated although auto_recalc is None"
xdotool key F5
e2e_sync 0.3
[ "$(cell_diff 2 1 4 1)" = "0" ] || e2e_fail "Recalculate did not update the formula"
# The book keeps the setting: reopening shows None.
xdotool key ctrl+F3
bw=$(cmd_window "Book Preferences")
key_pref "$bw" auto_recalc Down
close_prefs "$bw"
cmd_fill_down r1c1 7
cmd_fill_down r5c1 7
cmd_goto r10c10
[ "$(cell_diff 2 1 5 1)" = "0" ] || e2e_fail "auto_recalc Sheet does not recalculate"

# --- Program Preferences and full screen ---
xdotool key ctrl+p
pw=$(cmd_window "Program Preferences")
e2e_shot "$SHOTS/program_prefs.png"
eval "$(xdotool getwindowgeometry --shell "$pw")"
[ "$WIDTH" = 600 ] && [ "$HEIGHT" = 500 ] || e2e_fail "program preferences ${WIDTH}x$HEIGHT"
set_pref "$pw" main_font_size 9999
close_prefs "$pw"
# Full screen needs a window manager to take effect; here it must at least leave the
# program working.
xdotool key F11
e2e_sync 0.5
xdotool key F11
e2e_sync 0.3
cmd_expect_cell r1c1 "7" "after full screen on and off"
e2e_quit_discard
grep -A1 main_font_size "$HOME/.tabrix" | grep -q 128 || e2e_fail "font size not clamped to 128"
echo ok

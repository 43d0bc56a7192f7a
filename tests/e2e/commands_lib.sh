# Helpers shared by the sheet command, find and preference dialog tests, on top of
# lib.sh: a larger window, going to cells through the reference entry, reading the
# sheet name through the rename window, pixels of a screenshot and menu items.
. "$TABRIX_SOURCE_DIR/tests/e2e/lib.sh"

# A 900 x 600 window at the screen's corner for the next start.
cmd_big_window() {
    printf '{ main_window_w\n\t"900"\n}\n{ main_window_h\n\t"600"\n}\n' >>"$HOME/.tabrix"
}

# Types a reference ("r2c3" or "r1c1:r3c2") into the cell reference entry.
cmd_goto() {
    xdotool mousemove --window "$E2E_WIN" 78 39 click 1
    e2e_sync 0.1
    xdotool key ctrl+a
    xdotool type --delay 12 "$1"
    xdotool key Return
    e2e_settle 0.2
}

# Types each argument into the next cell down, starting at reference $1.
cmd_fill_down() {
    cmd_goto "$1"
    shift
    for t in "$@"; do
        xdotool type --delay 12 "$t"
        xdotool key Return
        e2e_sync 0.05
    done
    e2e_settle 0.2
}

# Asserts the text of the cell at reference $1.
cmd_expect_cell() {
    cmd_goto "$1"
    got=$(e2e_cell_text)
    [ "$got" = "$2" ] || e2e_fail "cell text of $1: expected '$2', got '$got' ($3)"
}

# Waits for a window titled exactly $1; prints its id.
cmd_window() {
    w=$(e2e_find_window "^$1\$" 10)
    [ -n "$w" ] || e2e_fail "no '$1' window"
    e2e_sync 0.3
    echo "$w"
}

# True when no window titled $1 is shown.
cmd_no_window() {
    [ -z "$(xdotool search --onlyvisible --name "^$1\$" 2>/dev/null | head -1)" ]
}

# The focused entry's whole text, through its own select-all and the primary selection;
# unlike e2e_entry_text the focus stays in the entry (no Escape).
cmd_entry_text() {
    e2e_clear_primary
    e2e_primary_text
}

# The current sheet's name, read from the rename window (which is then closed).
cmd_sheet_name() {
    xdotool key ctrl+F2
    w=$(cmd_window "Rename Sheet")
    e2e_focus_on "$w"
    cmd_entry_text
    xdotool key Escape
    e2e_wait_gone "Rename Sheet"
    e2e_focus
}

cmd_expect_sheet() {
    got=$(cmd_sheet_name)
    [ "$got" = "$1" ] || e2e_fail "sheet: expected '$1', got '$got' ($2)"
}

# Renames the current sheet to $1 and presses OK.
cmd_rename() {
    xdotool key ctrl+F2
    w=$(cmd_window "Rename Sheet")
    e2e_focus_on "$w"
    xdotool key ctrl+a BackSpace
    [ -n "$1" ] && xdotool type --delay 10 "$1"
    xdotool key Return
    e2e_sync 0.4
    # Without a window manager the focus does not return to the main window by itself.
    cmd_no_window "Rename Sheet" && e2e_focus
    return 0
}

# The colour "RRGGBB" of the screen pixel at window coordinates (x, y).
cmd_pixel() {
    eval "$(xdotool getwindowgeometry --shell "$E2E_WIN")"
    import -window root -crop "1x1+$((X + $1))+$((Y + $2))" -depth 8 txt:- 2>/dev/null |
        sed -n 's/.*#\([0-9A-Fa-f]\{6\}\).*/\1/p' | head -1
}

# Opens the top-level menu with mnemonic Alt+$1, moves down $2 items and activates.
cmd_menu() {
    xdotool key "alt+$1"
    e2e_sync 0.3
    i=0
    while [ "$i" -lt "$2" ]; do
        xdotool key Down
        e2e_sync 0.05
        i=$((i + 1))
    done
    xdotool key Return
    e2e_settle 0.4
}


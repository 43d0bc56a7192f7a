#!/bin/sh
# Editing as users of other spreadsheets expect, under a window manager because the
# keyboard focus and the stacking of windows are what is checked: Tab and Shift+Tab
# commit sideways, a double-click edits, Shift+click extends, the selectors give the keys
# back to the sheet, a locked sheet says why it refuses keys, the file picker stays above
# the main window, and Ctrl+O belongs to File > Open alone.
. "$TABRIX_SOURCE_DIR/tests/e2e/commands_lib.sh"
e2e_start_x
e2e_start_wm
D=$HOME
B="Tabrix 1.0.0"

# Closes the focused window titled $1 with Escape and waits until it is gone.
escape_from() {
    w=$(e2e_focused_window "$1")
    xdotool key Escape
    e2e_wait 10 "'$1' stayed after Escape" e2e_not_viewable "$w"
}

ref_is() { [ "$(e2e_ref_text)" = "$1" ]; }
# Waits until the cell reference entry shows $1; $2 describes the check.
expect_ref() { e2e_wait 10 "reference: expected '$1', got '$(e2e_ref_text)' ($2)" ref_is "$1"; }

width() { xwininfo -id "$E2E_WIN" | sed -n 's/.*Width: *//p'; }
# Whether the status label, at the end of the second row, shows any text: dark pixels
# (the entry beside it is light grey there when insensitive, white otherwise).
status_shown() {
    dark=$(e2e_darkest $(($(width) - 120)) 32 113 14)
    awk -v d="$dark" 'BEGIN { exit !(d < 0.5) }'
}
status_hidden() { ! status_shown; }

cmd_big_window
e2e_start
e2e_activate

# ----- Ctrl+O is File > Open's alone: Sheet > Import has no accelerator
xdotool key ctrl+o
escape_from "Load Project File"
e2e_gone "Import Project File" || e2e_fail "Ctrl+O opened Import"
e2e_activate

# ----- Tab commits and moves right, Shift+Tab commits and moves left
xdotool type "a"
xdotool key Tab
xdotool type "b"
xdotool key Tab
xdotool type "c"
xdotool key shift+Tab
expect_ref "r1c2" "Shift+Tab from r1c3"
xdotool type "d"
xdotool key Return
expect_ref "r2c2" "Return after the Tabs"
# Without an edit they step through the grid the same way.
xdotool key Tab Tab shift+Tab
expect_ref "r2c3" "Tab and Shift+Tab in the grid"

# ----- A double-click edits the cell, the text cursor at the end
e2e_click_cell 3 1
xdotool type "hello"
xdotool key Return
expect_ref "r4c1" "typed into r3c1"
xdotool mousemove --window "$E2E_WIN" "$(e2e_cell_x 1)" "$(e2e_cell_y 3)" click --repeat 2 --delay 80 1
xdotool type " world"
xdotool key Return
expect_ref "r4c1" "the edit of r3c1 committed"

# ----- Shift+click extends the selection from the active cell
e2e_click_cell 5 1
e2e_click_cell 7 3 1 shift
expect_ref "r5c1 : r7c3" "Shift+click"
e2e_click_cell 2 1

# ----- Typing into a locked sheet says why in the status label
e2e_wait 10 "status label shown before the lock" status_hidden
xdotool key alt+s
xdotool key --repeat 7 Down
xdotool key Return
e2e_wait_title "Untitled (Modified) [TSV Book (+value)]     $B" "locked"
xdotool type "x"
e2e_wait 10 "no word on the locked sheet" status_shown
xdotool key Down
e2e_wait 10 "the word stayed after moving on" status_hidden
xdotool key alt+s
xdotool key --repeat 7 Down
xdotool key Return

# ----- After a choice in a selector's popup the keys belong to the sheet again
e2e_click_cell 2 1
e2e_click "$(($(width) - 30))" 12
xdotool key Down Return # "Sum"
e2e_wait 10 "no aggregate shown" status_shown
xdotool key Down
expect_ref "r3c1" "Down after choosing the aggregate"
# The sheet selector (Pause opens it) while the reference entry has the focus.
xdotool key ctrl+t
xdotool mousemove --window "$E2E_WIN" 78 39 click 1
xdotool key Pause
xdotool key Up Return # back to "Sheet 1"
xdotool key Down
expect_ref "r4c1" "Down after choosing a sheet"

# ----- The file picker stays above the main window it belongs to
xdotool key alt+s
xdotool key --repeat 4 Down
xdotool key Return
picker=$(e2e_focused_window "Import Project File")
transient=$(xprop -id "$picker" WM_TRANSIENT_FOR | sed -n 's/.*window id # //p')
[ "$((transient))" = "$E2E_WIN" ] || e2e_fail "picker transient for '$transient', not $E2E_WIN"
# Clicking the main window raises it, yet the modal picker stays in front.
e2e_click_cell 10 6
stacked_above() {
    order=$(xprop -root _NET_CLIENT_LIST_STACKING | sed 's/.*# //; s/,//g')
    main_at=0 picker_at=0 i=0
    for w in $order; do
        i=$((i + 1))
        [ "$((w))" = "$E2E_WIN" ] && main_at=$i
        [ "$((w))" = "$picker" ] && picker_at=$i
    done
    [ "$picker_at" -gt "$main_at" ]
}
e2e_wait 5 "the picker fell behind the main window" stacked_above
e2e_activate "$picker"
escape_from "Import Project File"

# ----- What the keys and clicks stored
e2e_activate
xdotool key shift+ctrl+s
e2e_focused_window "Save Project File" >/dev/null
xdotool type "habits.tbx"
xdotool key Return
e2e_wait_title "habits.tbx [TSV Book (+value)]  - $D/    $B" "saved"
e2e_wait_print "$D/habits.tbx" "$(printf "'a\t'd\t'c\n\n'hello world")" --sheet "Sheet 1"
e2e_quit

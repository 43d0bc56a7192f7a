#!/bin/sh
# Sheet, row and column commands on the real program: naming of new and duplicated
# sheets, rename refusals and odd names, deleting and moving between sheets, locks,
# frozen panes, inserting and deleting rows and columns with undo, column widths and
# sorting rows and columns by several keys. Results are read back from the window.
# scenarios: names rename rows frozen sort
. "$TABRIX_SOURCE_DIR/tests/e2e/commands_lib.sh"
e2e_start_x
cmd_big_window
SHOTS=${TABRIX_SHOTS:-$HOME}

# Clicks at (x, y) inside window $1.
click_in() {
    xdotool mousemove --window "$1" "$2" "$3" click 1
    e2e_sync 0.25
}

# Darkest grey level (0-255) inside a rectangle of the window: text makes it low.
darkest() {
    eval "$(xdotool getwindowgeometry --shell "$E2E_WIN")"
    import -window root -crop "$3x$4+$((X + $1))+$((Y + $2))" -colorspace gray \
        -format '%[fx:int(255*minima)]' info:- 2>/dev/null
}

# Whether the darkest grey of that rectangle is below $5 ("lt") or above it ("gt").
darkest_is() { [ "$(darkest "$1" "$2" "$3" "$4")" -"$5" "$6" ]; }

# Waits for a dialog titled $1 and gives it the focus; prints its id.
focus_dialog() {
    w=$(cmd_window "$1")
    e2e_focus_on "$w"
    echo "$w"
}

# Closes the focused dialog titled $1 with Escape and returns to the main window.
close_dialog() {
    xdotool key Escape
    e2e_wait_gone "$1"
    e2e_focus
}

scenario_names() {
    # Freeze Panes at r1c1 sets no split, yet marks the book changed.
    xdotool key alt+s
    e2e_sync 0.3
    xdotool key Escape
    cmd_menu s 6
    case "$(e2e_title)" in *"(Modified)"*) ;; *) e2e_fail "freeze at r1c1 did not mark the book" ;; esac

    # Names of new and duplicated sheets.
    cmd_fill_down r1c1 a b c
    xdotool key ctrl+t
    cmd_expect_sheet "Sheet 2" "first new sheet"
    xdotool key ctrl+t
    cmd_expect_sheet "Sheet 3" "second new sheet"
    xdotool key ctrl+Page_Up
    cmd_expect_sheet "Sheet 2" "previous"
    # Deleting Sheet 2 selects the entry before it; the next new sheet fills the gap.
    xdotool key ctrl+w
    e2e_sync 0.4
    cmd_expect_sheet "Sheet 1" "after deleting Sheet 2"
    cmd_expect_cell r2c1 "'b" "Sheet 1 shown after the delete"
    xdotool key ctrl+t
    cmd_expect_sheet "Sheet 2" "gap filled"
    xdotool key ctrl+Page_Down
    cmd_expect_sheet "Sheet 3" "next"
    xdotool key ctrl+Page_Down
    cmd_expect_sheet "Sheet 3" "next at the last sheet"
    xdotool key ctrl+Page_Up ctrl+Page_Up ctrl+Page_Up
    cmd_expect_sheet "Sheet 1" "previous at the first sheet"

    xdotool key shift+ctrl+t
    e2e_sync 0.4
    cmd_expect_sheet "Sheet 1 (2)" "duplicate"
    cmd_expect_cell r3c1 "'c" "duplicate holds the cells"
    xdotool key shift+ctrl+t
    e2e_sync 0.4
    cmd_expect_sheet "Sheet 1 (3)" "duplicate of a duplicate"
    cmd_rename "Totals (1)"
    cmd_expect_sheet "Totals (1)" "renamed"
    xdotool key shift+ctrl+t
    e2e_sync 0.4
    cmd_expect_sheet "Totals (1) (2)" "a counter below 2 is part of the name"
    cmd_rename "Q (41)"
    xdotool key shift+ctrl+t
    e2e_sync 0.4
    cmd_expect_sheet "Q (42)" "counter taken over"
}

# Rename refusals and odd names, locks, deleting the first sheet.
scenario_rename() {
    cmd_fill_down r1c1 a b c
    xdotool key ctrl+t ctrl+Page_Up
    xdotool key shift+ctrl+t
    e2e_sync 0.4
    cmd_rename "Q (42)"
    cmd_expect_sheet "Q (42)" "renamed duplicate"
    xdotool key ctrl+F2
    w=$(focus_dialog "Rename Sheet")
    xdotool key ctrl+a BackSpace Return
    e2e_answer_alert Error
    cmd_window "Rename Sheet" >/dev/null
    e2e_focus_on "$w"
    xdotool key ctrl+a
    xdotool type --delay 10 "Sheet 1"
    xdotool key Return
    e2e_answer_alert Error
    e2e_focus_on "$w"
    close_dialog "Rename Sheet"
    cmd_expect_sheet "Q (42)" "refused renames keep the name"
    # Its own name is refused as well.
    cmd_rename "Q (42)"
    e2e_answer_alert Error
    focus_dialog "Rename Sheet" >/dev/null
    close_dialog "Rename Sheet"
    for name in 'a/b "quoted" '"'single'" \
        "$(printf 'L%.0s' $(seq 1 300))"; do
        cmd_rename "$name"
        cmd_expect_sheet "$name" "odd name kept"
    done

    # Locked sheet: delete, insert and rename are refused.
    locked_name=$(cmd_sheet_name)
    cmd_menu s 7
    xdotool key ctrl+w
    e2e_answer_alert Error
    xdotool key shift+Insert
    e2e_answer_alert Error
    xdotool key ctrl+Delete
    e2e_answer_alert Error
    xdotool key ctrl+F2
    e2e_answer_alert Error
    cmd_no_window "Rename Sheet" || e2e_fail "rename window on a locked sheet"
    cmd_menu s 7
    cmd_expect_sheet "$locked_name" "locked sheet not deleted"
    cmd_expect_cell r1c1 "'a" "insert and delete refused on a locked sheet"

    # Deleting the first sheet selects the new first sheet.
    xdotool key ctrl+Page_Up ctrl+Page_Up ctrl+Page_Up ctrl+Page_Up ctrl+Page_Up ctrl+Page_Up
    first=$(cmd_sheet_name)
    xdotool key ctrl+w
    e2e_sync 0.4
    now=$(cmd_sheet_name)
    [ "$now" != "$first" ] || e2e_fail "first sheet not deleted"
    xdotool key ctrl+Page_Up
    [ "$(cmd_sheet_name)" = "$now" ] || e2e_fail "the new first sheet is not selected"
    # Undo brings the deleted sheet back.
    xdotool key ctrl+z
    e2e_sync 0.4
    xdotool key ctrl+Page_Up ctrl+Page_Up ctrl+Page_Up ctrl+Page_Up ctrl+Page_Up ctrl+Page_Up
    [ "$(cmd_sheet_name)" = "$first" ] || e2e_fail "undo did not restore the first sheet"
}

# Rows and columns with undo; column widths shown, set, clamped and undone.
scenario_rows() {
    cmd_fill_down r1c1 a b c
    cmd_fill_down r1c2 x y z
    cmd_goto r2c1
    xdotool key shift+Insert
    e2e_sync 0.3
    cmd_expect_cell r2c1 "" "inserted row"
    cmd_expect_cell r3c1 "'b" "row moved down"
    cmd_expect_cell r4c2 "'z" "row moved down, column 2"
    xdotool key ctrl+z
    e2e_sync 0.3
    cmd_expect_cell r2c1 "'b" "insert undone"
    cmd_goto r1c1:r2c2
    xdotool key shift+Delete
    e2e_sync 0.3
    cmd_expect_cell r1c1 "'c" "two rows deleted"
    cmd_expect_cell r1c2 "'z" "two rows deleted, column 2"
    xdotool key ctrl+z
    e2e_sync 0.3
    cmd_expect_cell r1c1 "'a" "delete undone"
    cmd_goto r1c1:r1c2
    xdotool key ctrl+Insert
    e2e_sync 0.3
    cmd_expect_cell r1c3 "'a" "two columns inserted"
    cmd_expect_cell r1c4 "'x" "two columns inserted, second"
    cmd_goto r1c3
    xdotool key ctrl+Delete
    e2e_sync 0.3
    cmd_expect_cell r1c3 "'x" "column deleted"
    xdotool key ctrl+z ctrl+z
    e2e_sync 0.4
    cmd_expect_cell r1c1 "'a" "both column changes undone"
    cmd_expect_cell r1c2 "'x" "both column changes undone, column 2"
    xdotool key ctrl+r
    e2e_sync 0.3
    cmd_expect_cell r1c3 "'a" "redo of the column insert"
    xdotool key ctrl+z
    e2e_sync 0.3

    width_of() {
        cmd_goto "$1"
        xdotool key F6
        focus_dialog "Set Column Width" >/dev/null
        got=$(cmd_entry_text)
        close_dialog "Set Column Width"
        echo "$got"
}
set_width() {
    cmd_goto "$1"
    xdotool key F6
    focus_dialog "Set Column Width" >/dev/null
    xdotool key ctrl+a
    xdotool type --delay 10 "$2"
    xdotool key Return
    e2e_wait_gone "Set Column Width"
    e2e_focus
}
[ "$(width_of r1c2)" = "0" ] || e2e_fail "default width"
set_width r1c2:r1c3 20
[ "$(width_of r1c2)" = "20" ] || e2e_fail "width of column 2"
[ "$(width_of r1c3)" = "20" ] || e2e_fail "width of column 3"
set_width r1c4 250
[ "$(width_of r1c4)" = "100" ] || e2e_fail "width beyond the range is clamped"
xdotool key ctrl+z
e2e_sync 0.3
[ "$(width_of r1c4)" = "0" ] || e2e_fail "width undone"
xdotool key ctrl+z
e2e_sync 0.3
[ "$(width_of r1c2)" = "0" ] || e2e_fail "first width undone"
}

scenario_frozen() {
    cmd_fill_down r1c1 TTTTTTTT
    cmd_goto r3c3
    cmd_menu s 6
    cmd_goto r300c1
    e2e_wait 5 "row 1 scrolled away although frozen" darkest_is 44 70 70 12 lt 100
    e2e_shot "$SHOTS/frozen.png"
    cmd_menu s 6
    cmd_goto r300c1
    e2e_wait 5 "row 1 still shown after unfreezing" darkest_is 44 70 70 12 gt 200
}

open_sort() {
    cmd_goto "$1"
    cmd_menu "$2" 3
}

# Sorting rows and columns by several keys, the sort dialog's key list.
scenario_sort() {
    cmd_fill_down r1c1 3 1 2 1
    cmd_fill_down r1c2 d c b a
    cmd_fill_down r1c3 P q R s
    # A single selected row does nothing.
    open_sort r2c1:r2c3 r
    cmd_no_window "Sort Rows" || e2e_fail "sort dialog for one row"
    open_sort r1c1:r4c2 r
    w=$(cmd_window "Sort Rows")
    e2e_shot "$SHOTS/sort_dialog.png"
    e2e_focus_on "$w"
    xdotool key Return
    e2e_wait_gone "Sort Rows"
    e2e_focus
    cmd_expect_cell r1c2 "'a" "sorted by column 1 then 2"
    cmd_expect_cell r2c2 "'c" "sorted by column 1 then 2, second row"
    cmd_expect_cell r4c1 "3" "largest last"
    cmd_expect_cell r1c3 "'s" "cells outside the key columns move with their rows"
    # Reopening on the same selection keeps the keys: key 1 descending now.
    open_sort r1c1:r4c2 r
    w=$(cmd_window "Sort Rows")
    click_in "$w" 301 55
    click_in "$w" 317 204
    e2e_focus
    cmd_expect_cell r1c1 "3" "descending by column 1"
    cmd_expect_cell r3c2 "'a" "ties kept ascending by column 2"
    # Move key 2 (column 2, ascending) up: the sort is by column 2 first.
    open_sort r1c1:r4c2 r
    w=$(cmd_window "Sort Rows")
    click_in "$w" 50 61
    click_in "$w" 355 120
    click_in "$w" 317 204
    e2e_focus
    cmd_expect_cell r1c2 "'a" "column 2 first"
    cmd_expect_cell r4c2 "'d" "column 2 first, last row"
    # The keys moved with their rows: the list now starts with column 2.
    open_sort r1c1:r4c2 r
    w=$(focus_dialog "Sort Rows")
    click_in "$w" 355 22
    got=$(cmd_entry_text)
    [ "$got" = "2" ] || e2e_fail "first key after the move: '$got'"
    # An index beyond the range is clamped; keys beyond the used area keep the order.
    xdotool key ctrl+a
    xdotool type --delay 10 "99999999999"
    xdotool key Tab
    e2e_sync 0.2
    click_in "$w" 355 22
    got=$(cmd_entry_text)
    [ "$got" = "1000000000" ] || e2e_fail "key index not clamped: '$got'"
    xdotool key ctrl+a
    xdotool type --delay 10 "500000"
    xdotool key Tab
    click_in "$w" 50 61
    click_in "$w" 355 22
    xdotool key ctrl+a
    xdotool type --delay 10 "600000"
    xdotool key Return
    e2e_wait_gone "Sort Rows"
    e2e_focus
    cmd_expect_cell r2c1 "2" "keys beyond the used area keep the order"
    cmd_expect_cell r3c1 "1" "keys beyond the used area keep the order, row 3"
    # Dragging the second key above the first reorders the keys.
    open_sort r1c1:r4c2 r
    w=$(cmd_window "Sort Rows")
    xdotool mousemove --window "$w" 50 61 mousedown 1
    e2e_sync 0.2
    for y in 58 54 50 46 42 38; do
        xdotool mousemove --window "$w" 50 "$y"
        e2e_sync 0.1
    done
    xdotool mouseup 1
    e2e_sync 0.4
    click_in "$w" 50 43
    click_in "$w" 355 22
    got=$(cmd_entry_text)
    [ "$got" = "600000" ] || e2e_fail "first key after dragging: '$got'"
    e2e_focus_on "$w"
    xdotool key Escape
    e2e_sync 0.3
    cmd_no_window "Sort Rows" || e2e_fail "Escape did not close the sort dialog"
    e2e_focus
    # Undo of two sorts gives the descending order again.
    xdotool key ctrl+z ctrl+z
    e2e_sync 0.4
    cmd_expect_cell r1c1 "3" "two sorts undone"
    cmd_expect_cell r1c2 "'d" "two sorts undone, column 2"

    # Sorting columns by rows 10 and 11: numbers before texts.
    cmd_fill_down r10c1 z 1
    cmd_fill_down r10c2 5 2
    cmd_fill_down r10c3 m 3
    cmd_goto r10c1:r11c3
    cmd_menu c 3
    focus_dialog "Sort Columns" >/dev/null
    xdotool key Return
    e2e_wait_gone "Sort Columns"
    e2e_focus
    cmd_expect_cell r10c1 "5" "number column first"
    cmd_expect_cell r11c1 "2" "the column moved whole"
    cmd_expect_cell r10c3 "'z" "texts in order"
}

# Each scenario on a fresh program; all of them in turn without an argument.
for scenario in ${1:-names rename rows frozen sort}; do
    e2e_start
    "scenario_$scenario"
    e2e_quit_discard
done
echo ok

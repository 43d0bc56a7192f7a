#!/bin/sh
# Editing as a person does it: typing numbers, texts and formulas, moving with the
# keyboard and the mouse, inserting references by clicking, undo and redo.
. "$TABRIX_SOURCE_DIR/tests/e2e/lib.sh"
e2e_start_x
e2e_start

for n in 1 2 3; do
    e2e_type "$n"
    e2e_key Return
done
e2e_type "=sum(r1c1:r3c1)"
e2e_key Return
e2e_expect_ref "r5c1" "Return moves one row down"
e2e_key Up
e2e_expect_text "=sum(r1c1:r3c1)" "formula kept as typed"
case "$(e2e_title)" in
"Untitled (Modified) [TSV Book (+value)]     Tabrix 1.0.0") ;;
*) e2e_fail "title after editing: $(e2e_title)" ;;
esac

e2e_key Right
e2e_type "hello"
e2e_key Return Up
e2e_expect_text "'hello" "a text cell shows its apostrophe"

# Shift extends from the active cell, a plain arrow collapses next to it.
e2e_key shift+Down shift+Right
e2e_expect_ref "r4c2 : r5c3" "Shift+arrows"
e2e_key Down
e2e_expect_ref "r5c2" "Down after a selection"

# Ctrl searches, Home, End and the page keys.
e2e_key ctrl+Home
e2e_expect_ref "r1c1" "Ctrl+Home"
e2e_key ctrl+Down
e2e_expect_ref "r2c1" "Ctrl+Down to the next used row"
e2e_key ctrl+End
e2e_expect_ref "r4c2" "Ctrl+End to the last used cell"
e2e_key Home
e2e_expect_ref "r4c1" "Home"
e2e_key End
e2e_expect_ref "r4c2" "End"
e2e_key ctrl+Right
e2e_expect_ref "r4c1000000000" "Ctrl+Right past the last cell of the row"
e2e_key ctrl+Left ctrl+Left
e2e_expect_ref "r4c1" "Ctrl+Left back to the first cell"
e2e_key Page_Down
page_ref=$(e2e_ref_text)
[ "$page_ref" != "r4c1" ] || e2e_fail "Page_Down did not move"
e2e_key Page_Up
e2e_expect_ref "r4c1" "Page_Up returns"

# Mouse: cells, column and row headers (Ctrl+Home scrolls back to the top first).
e2e_key ctrl+Home
e2e_click_cell 2 2
e2e_expect_ref "r2c2" "click on a cell"
e2e_click_column_header 1
e2e_expect_ref "r1c1 : r4c1" "column header selects to the last used row"
e2e_click_row_header 3
e2e_expect_ref "r3c1 : r3c2" "row header selects to the last used column"
e2e_click_cell 1 1
e2e_click_cell 3 2 3
e2e_expect_ref "r1c1 : r3c2" "button 3 moves the far corner"

# Typing "=" starts an edit; clicks insert references relative to the active cell,
# Shift makes the row absolute, button 3 writes a range end.
e2e_click_cell 6 1
e2e_type "="
e2e_click_cell 1 1
e2e_type "+"
e2e_click_cell 3 2 1 shift
e2e_click_cell 3 1 3
e2e_key Return Up
e2e_expect_text "=R[-5]C+R3C[1]:R[-3]C" "inserted references"

# Undo takes the formula away, redo brings it back.
e2e_key ctrl+z
e2e_expect_text "" "undo"
e2e_key ctrl+r
e2e_expect_text "=R[-5]C+R3C[1]:R[-3]C" "redo"

e2e_shot "$HOME/filled.png"
e2e_quit_discard
echo ok

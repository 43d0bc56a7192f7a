#!/bin/sh
# Recalculation as a user meets it: an edit on Sheet 1 brings formulas on Sheet 2 that
# read it (directly and through a formula laid out before them) up to date at once,
# with no Recalculate, and so does undo. Values are read back through Copy As Values,
# which hands the selected block to other programs as text.
. "$TABRIX_SOURCE_DIR/tests/e2e/commands_lib.sh"
e2e_start_x
e2e_start

# Waits until Copy As Values of the block $1 hands out the text $2; $3 describes it.
expect_values() {
    cmd_goto "$1"
    want=$(printf "$2" | od -An -c | tr -s ' ')
    i=0
    while :; do
        xdotool key shift+ctrl+c
        e2e_sync
        got=$(timeout 10 xclip -o -selection clipboard 2>/dev/null | od -An -c | tr -s ' ')
        [ "$got" = "$want" ] && return 0
        i=$((i + 1))
        [ $i -gt 60 ] && e2e_fail "values of $1: expected '$want', got '$got' ($3)"
        sleep 0.1
    done
}

cmd_fill_down r1c1 1 "=r1c1+1"
xdotool key ctrl+t
cmd_expect_sheet "Sheet 2" "new sheet"
# r1c1 reads r2c1 below it, which reads Sheet 1.
cmd_fill_down r1c1 "=r2c1+1" "='Sheet 1'r2c1*10"
expect_values r1c1:r2c1 '21\n20\n' "after typing"

xdotool key ctrl+Page_Up
cmd_expect_sheet "Sheet 1" "back on Sheet 1"
cmd_fill_down r1c1 5
xdotool key ctrl+Page_Down
cmd_expect_sheet "Sheet 2" "on Sheet 2 again"
expect_values r1c1:r2c1 '61\n60\n' "after editing Sheet 1"

# Undo on Sheet 1 brings the old values back on Sheet 2 as well.
xdotool key ctrl+Page_Up
e2e_settle 0.3
xdotool key ctrl+z
e2e_settle 0.4
xdotool key ctrl+Page_Down
expect_values r1c1:r2c1 '21\n20\n' "after undoing the edit"

e2e_quit_discard

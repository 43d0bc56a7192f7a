#!/bin/sh
# The find pane on the real program: each option, the range rule, book mode, going to
# matches on other sheets, a list emptied when its sheet is gone, the match cap, odd
# patterns, and the options kept in the program preferences.
. "$TABRIX_SOURCE_DIR/tests/e2e/commands_lib.sh"
e2e_start_x
cmd_big_window
printf '{ find_pane_pos\n\t"520"\n}\n' >>"$HOME/.tabrix"
SHOTS=${TABRIX_SHOTS:-$HOME}

# Pane geometry with the split at 520: entry, Find, the four options, list rows.
OPTION_Y_WILDCARDS=41
OPTION_Y_CASE=62
OPTION_Y_VALUE=83
OPTION_Y_ALL=104
row_y() { echo $((153 + 18 * ($1 - 1))); }

# Searches for $1 through the entry and Return.
search() {
    xdotool mousemove --window "$E2E_WIN" 640 15 click 1
    sleep 0.1
    xdotool key ctrl+a
    xdotool type --delay 10 "$1"
    xdotool key Return
    e2e_settle 0.5
}
toggle() {
    xdotool mousemove --window "$E2E_WIN" 533 "$1" click 1
    e2e_sync 0.2
}
# Parks the cursor on r$1c$1, then chooses match $2: the reference it leads to.
choose() {
    cmd_goto "r$1c$1"
    xdotool mousemove --window "$E2E_WIN" 600 "$(row_y "$2")" click 1
    e2e_sync 0.4
    e2e_ref_text
}
expect_match() {
    got=$(choose 30 "$1")
    [ "$got" = "$2" ] || e2e_fail "match $1: expected $2, got '$got' ($3)"
}
expect_no_match() {
    got=$(choose 30 "$1")
    [ "$got" = "r30c30" ] || e2e_fail "match $1 exists, leads to '$got' ($2)"
}

e2e_start
cmd_fill_down r1c1 apple "Apple pie" banana
cmd_fill_down r1c2 pineapple
cmd_fill_down r5c1 1000
cmd_fill_down r3c3 apple
xdotool key ctrl+t
cmd_fill_down r7c3 "apple tart"
xdotool key ctrl+Page_Up
xdotool key ctrl+f
e2e_sync 0.4

# Plain: case-insensitive parts of the text, the whole sheet from a single cell.
search apple
expect_match 1 r1c1 "plain"
expect_match 3 r2c1 "plain, Apple pie"
expect_match 4 r3c3 "plain, the whole sheet"
expect_no_match 5 "plain: the other sheet is not searched"
# A 2 x 2 selection searches only those four cells.
cmd_goto r1c1:r2c2
search apple
expect_match 3 r2c1 "selection"
expect_no_match 4 "selection leaves out r3c3"
cmd_goto r1c1
# Case sensitive.
toggle $OPTION_Y_CASE
search apple
expect_match 2 r1c2 "case sensitive"
expect_match 3 r3c3 "case sensitive skips Apple pie"
expect_no_match 4 "case sensitive"
toggle $OPTION_Y_CASE
# Wildcards: anchored patterns.
toggle $OPTION_Y_WILDCARDS
search '?pple*'
expect_match 2 r2c1 "wildcards"
expect_match 3 r3c3 "wildcards"
expect_no_match 4 "wildcards skip pineapple"
search '*'
expect_match 6 r5c1 "star matches every text"
toggle $OPTION_Y_WILDCARDS
# Match Value: 1e3 finds the cell holding 1000.
toggle $OPTION_Y_VALUE
search 1e3
expect_match 1 r5c1 "match value"
expect_no_match 2 "match value"
search 'not a number'
expect_match 1 r1c1 "a text that is no number looks for 0, the value of texts"
toggle $OPTION_Y_VALUE
# All sheets: a match on Sheet 2 switches to it.
toggle $OPTION_Y_ALL
search apple
e2e_shot "$SHOTS/find_pane.png"
got=$(choose 30 5)
[ "$got" = "r7c3" ] || e2e_fail "match on Sheet 2 leads to '$got'"
cmd_expect_sheet "Sheet 2" "match on the other sheet"
expect_match 1 r1c1 "back on Sheet 1"
cmd_expect_sheet "Sheet 1" "match on the first sheet"
# Once Sheet 2 is gone, choosing its match empties the list.
xdotool key ctrl+Page_Down
xdotool key ctrl+w
e2e_sync 0.4
cmd_expect_sheet "Sheet 1" "after deleting Sheet 2"
expect_no_match 5 "match on the deleted sheet"
expect_no_match 1 "the list was emptied"
# Patterns at the edges: a very long one (the entry keeps 100 characters) and one made
# only of wildcards; neither upsets the program.
toggle $OPTION_Y_WILDCARDS
search "$(printf '*?%.0s' $(seq 1 80))"
expect_no_match 1 "a pattern longer than every text"
search "$(printf '*%.0s' $(seq 1 150))"
expect_match 1 r1c1 "only stars"
toggle $OPTION_Y_WILDCARDS
search "$(printf 'x%.0s' $(seq 1 150))"
xdotool mousemove --window "$E2E_WIN" 640 15 click 1
got=$(cmd_entry_text)
[ ${#got} -eq 100 ] || e2e_fail "search entry holds ${#got} characters"
search apple
e2e_quit_discard

# The options and the text are kept in the program preferences.
for key in find_all_sheets find_text; do
    grep -q "$key" "$HOME/.tabrix" || e2e_fail "$key not stored"
done
grep -A1 find_text "$HOME/.tabrix" | grep -q apple || e2e_fail "search text not stored"
if grep -q "find_wilcards\|find_case_sensitive\|find_value" "$HOME/.tabrix"; then
    e2e_fail "options switched off again are stored"
fi

# A single-sheet file with 10,005 matching cells: the list stops at 10,000, and the
# All Sheets option (restored from the preferences) is ignored.
seq 1 10005 | sed 's/^/x/' >"$HOME/many.tsv"
e2e_start "$HOME/many.tsv"
xdotool key ctrl+f
e2e_sync 0.4
xdotool mousemove --window "$E2E_WIN" 640 15 click 1
got=$(cmd_entry_text)
[ "$got" = "apple" ] || e2e_fail "search text not restored: '$got'"
search x
xdotool mousemove --window "$E2E_WIN" 600 "$(row_y 2)" click 1
e2e_sync 0.3
xdotool key ctrl+End
e2e_sync 0.8
e2e_shot "$SHOTS/find_many.png"
e2e_expect_ref r10000c1 "the last listed match"
e2e_quit
echo ok

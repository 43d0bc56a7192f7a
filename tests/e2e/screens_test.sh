#!/bin/sh
# The main window as it looks on start, filled, with a selection, with frozen panes,
# and the About window; checks a few pixels of each. Screenshots are kept in
# $TABRIX_SHOT_DIR when it is set.
. "$TABRIX_SOURCE_DIR/tests/e2e/lib.sh"
shots=${TABRIX_SHOT_DIR:-$HOME}
mkdir -p "$shots"
e2e_start_x
e2e_start

pixel() { convert "$1" -crop "1x1+$2+$3" -depth 8 txt:- | tail -1 | grep -o '#[0-9A-F]\{6\}'; }
expect_pixel() {
    got=$(pixel "$1" "$2" "$3")
    [ "$got" = "$4" ] || e2e_fail "$1 at $2,$3: expected $4, got $got"
}

e2e_shot "$shots/start.png"
# The active cell r1c1 is drawn in the selection colour, r2c2 white, the corner grey.
expect_pixel "$shots/start.png" 45 70 "#143C78"
expect_pixel "$shots/start.png" 150 92 "#FFFFFF"
expect_pixel "$shots/start.png" 10 58 "#E6E6E6"

e2e_key ctrl+Home
for row in "Item" "Apples" "Pears" "Plums" "Total"; do
    e2e_type "$row"
    e2e_key Return
done
e2e_key ctrl+Home Right
for v in Price 1.25 0.8 2.5 "=sum(r2c2:r4c2)"; do
    e2e_type "$v"
    e2e_key Return
done
# A note longer than its column runs on over the empty cells to its right.
e2e_click_cell 7 1
e2e_type "Prices checked on Monday morning"
e2e_key Return
e2e_key ctrl+Home
e2e_shot "$shots/filled.png"
darkest() { convert "$1" -crop "$2" -colorspace Gray -format "%[fx:minima.intensity]" info:; }
dark=$(darkest "$shots/filled.png" 78x14+201+165)
awk "BEGIN { exit !($dark < 0.5) }" || e2e_fail "no overflowing text in r7c3 (darkest $dark)"

e2e_click_cell 2 1
e2e_click_cell 4 2 3
e2e_shot "$shots/selection.png"
expect_pixel "$shots/selection.png" 150 110 "#143C78"
expect_pixel "$shots/selection.png" 250 110 "#FFFFFF"

# Freeze Panes from the Sheet menu with the cursor on r3c2: rows 1-2, column 1.
e2e_click_cell 3 2
e2e_click 109 12 1
e2e_click 155 198 1
e2e_key Down Down Down Down Down Down Down Down Down Down Down Down Down Down Down Down Down Down Down Down
e2e_shot "$shots/frozen.png"
# Rows 1-2 and column 1 stay: black separators below row 2 and right of column 1.
expect_pixel "$shots/frozen.png" 300 100 "#000000"
expect_pixel "$shots/frozen.png" 120 300 "#000000"

e2e_key F1
about=$(e2e_find_window '^About$' 20)
[ -n "$about" ] || e2e_fail "no About window"
e2e_sync 0.5
e2e_shot "$shots/about.png"
xdotool windowfocus "$about"
e2e_sync 0.2
xdotool key Escape
e2e_sync 0.3
[ -z "$(xdotool search --onlyvisible --name '^About$' || true)" ] || e2e_fail "About stays open"
e2e_focus
e2e_quit_discard
echo ok

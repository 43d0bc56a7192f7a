#!/bin/sh
# The clipboard as users meet it: text from another program pasted as a counted block
# (also megabytes of it), blocks handed to other programs as TSV, and blocks passed
# between two running instances through the token and the shared clipboard file.
# scenarios: text big instances
. "$TABRIX_SOURCE_DIR/tests/e2e/lib.sh"
e2e_start_x

CLIP="$HOME/.cache/tabrix/.tabrix_clip0"

# Moves the active cell to (row, col) from the top-left corner.
go() {
    xdotool key ctrl+Home
    i=1
    while [ $i -lt "$1" ]; do xdotool key Down; i=$((i + 1)); done
    i=1
    while [ $i -lt "$2" ]; do xdotool key Right; i=$((i + 1)); done
    e2e_settle 0.2
}

# Expects the cell at (row, col) to show text $3 in the cell text entry.
expect_cell() {
    go "$1" "$2"
    e2e_expect_text "$3" "r$1c$2: $4"
}

# Pastes at the active cell and waits for its first cell to show $1: the block comes from
# another process, so it may land after the key has been handled.
paste_here() {
    e2e_key ctrl+v
    e2e_wait_text "$1" 10 "paste from another program: $2"
}

xclip_get() { timeout 10 xclip -o -selection clipboard; }

# Whether the clipboard's text starts with $1.
clipboard_starts() { [ "$(xclip_get 2>/dev/null | head -c ${#1})" = "$1" ]; }

# Another program takes the clipboard with text $1 (xclip stays as its owner).
xclip_put() {
    printf '%s' "$1" | xclip -selection clipboard -i >/dev/null 2>&1
    e2e_wait 10 "xclip did not take the clipboard" clipboard_starts "$1"
}

no_file() { [ ! -e "$1" ]; }

# Makes the instance with window $1 and process $2 the one keys go to.
use() {
    E2E_WIN=$1
    E2E_PID=$2
    e2e_focus
}

# Starts a second instance beside the window $1 and sets E2E_WIN / E2E_PID to it.
start_second() {
    "$TABRIX" >"$HOME/stdout2.txt" 2>"$HOME/stderr2.txt" &
    E2E_PID=$!
    E2E_WIN=""
    i=0
    while [ -z "$E2E_WIN" ]; do
        i=$((i + 1))
        [ $i -gt 200 ] && e2e_fail "no second main window"
        sleep 0.1
        for w in $(xdotool search --onlyvisible --name 'Tabrix 1\.0\.0' 2>/dev/null); do
            [ "$w" != "$1" ] && E2E_WIN=$w
        done
    done
    e2e_focus
}

alive() { kill -0 "$1" 2>/dev/null || e2e_fail "$2 is gone ($3)"; }

# --- Text from another program: two lines, two fields and one, each ending in a line
# end, make a 2 x 2 block; pasted into a 4 x 4 selection it repeats in both directions.
scenario_text() {
    xclip_put "$(printf 'a\tb\nc\n')"
    use "$A_WIN" "$A_PID"
    e2e_key shift+Down shift+Down shift+Down shift+Right shift+Right shift+Right
    paste_here "'a" "pasted text"
    expect_cell 1 1 "'a" "pasted text"
    expect_cell 1 2 "'b" "second field"
    expect_cell 2 1 "'c" "second line"
    expect_cell 2 2 "" "short line leaves its cell empty"
    expect_cell 3 3 "'a" "block repeated across and down: its size is 2 x 2"
    expect_cell 4 4 "" "repeat keeps the block's empty cell"
    expect_cell 5 1 "" "the final line end adds no row"

    # Insert Paste Height / Width (Row and Column menus) insert as many rows / columns as
    # the block is high / wide.
    go 1 1
    e2e_key alt+r Down Return
    expect_cell 1 1 "" "two rows inserted"
    expect_cell 3 1 "'a" "block moved down by its height"
    e2e_key alt+c Down Return
    expect_cell 3 3 "'a" "block moved right by its width"
    e2e_key ctrl+a Delete
    expect_cell 3 3 "" "Clear empties the selection"
}

# --- Bad input: megabytes of text with a megabyte-long line; no crash, the block lands.
scenario_big() {
    python3 -c "
import sys
sys.stdout.write('head\t' + 'y' * 1000000 + '\n')
for i in range(60000):
    sys.stdout.write('%d\t2\t3\n' % i)
" >"$HOME/big.txt"
    xclip -selection clipboard -i "$HOME/big.txt" >/dev/null 2>&1
    e2e_wait 20 "xclip did not take the big text" clipboard_starts "head"
    go 1 1
    xdotool key ctrl+v
    e2e_wait_text "'head" 60 "first cell of a big paste"
    alive "$A_PID" "the program" "after a big paste"
    xdotool key ctrl+End
    e2e_settle 0.5
    e2e_wait_text "3" 10 "last cell of a big paste"
    e2e_expect_ref "r60001c3" "a big paste's extent"
    xdotool key ctrl+a Delete
    expect_cell 1 1 "" "big paste cleared"
}

# --- A block copied here reaches other programs as TSV content.
scenario_instances() {
    go 1 1
    e2e_type "1"
    e2e_key Return
    e2e_type "x"
    e2e_key Return
    go 1 2
    e2e_type "=r1c1*2"
    e2e_key Return
    e2e_type "=1/3"
    e2e_key Return
    go 1 1
    e2e_key shift+Down shift+Right ctrl+c
    want=$(printf "1\t=r1c1*2\n'x\t=1/3\n" | od -An -c | tr -s ' ')
    i=0
    while :; do
        got=$(xclip_get | head -c 200 | od -An -c | tr -s ' ')
        [ "$got" = "$want" ] && break
        i=$((i + 1))
        [ $i -gt 100 ] && e2e_fail "TSV for other programs: $got"
        sleep 0.1
    done
    [ ! -e "$CLIP" ] || e2e_fail "clipboard file written for a text request"
    ls -a "$HOME" "$HOME/.cache/tabrix" 2>/dev/null | grep -q 'tabrix_temp' && e2e_fail "text scratch file left behind"

    # --- Two instances: the second pastes the first one's block through the clipboard file.
    start_second "$A_WIN"
    B_WIN=$E2E_WIN
    B_PID=$E2E_PID
    go 1 1
    paste_here "1" "block from the other instance"
    expect_cell 1 1 "1" "block from the other instance"
    expect_cell 1 2 "=r1c1*2" "formula from the other instance"
    expect_cell 2 1 "'x" "text from the other instance"
    expect_cell 2 2 "=1/3" "second formula"
    [ -f "$CLIP" ] || e2e_fail "no clipboard file after the private request"
    "$TABRIX_CLI" print "$CLIP" --sheet clipboard >"$HOME/clip.tsv" || e2e_fail "clipboard file unreadable"
    printf "1\t=r1c1*2\n'x\t=1/3\n" | cmp -s - "$HOME/clip.tsv" || e2e_fail "clipboard file: $(cat "$HOME/clip.tsv")"
    cp "$CLIP" "$HOME/first_block.tbx"

    # A new block in the first instance (at once, maybe within the same second): the token
    # changes, so the second instance reads the new block.
    use "$A_WIN" "$A_PID"
    go 2 1
    e2e_key shift+Right ctrl+c
    use "$B_WIN" "$B_PID"
    go 5 1
    paste_here "'x" "the newer block"
    expect_cell 5 1 "'x" "the newer block, not the cached one"
    expect_cell 5 2 "=1/3" "the newer block's second cell"
    expect_cell 6 1 "" "the newer block is one row high"

    # The same block again comes from the cache: a planted older block in the clipboard
    # file is not read.
    cp "$HOME/first_block.tbx" "$CLIP"
    go 8 1
    paste_here "'x" "the cached block"
    expect_cell 8 1 "'x" "second paste of a block reads no file"

    # Copy As Values: one third becomes a number with 14 significant digits.
    use "$A_WIN" "$A_PID"
    go 2 2
    e2e_key ctrl+shift+c
    use "$B_WIN" "$B_PID"
    go 10 1
    paste_here "0.33333333333333" "Copy As Values"
    expect_cell 10 1 "0.33333333333333" "Copy As Values"

    # Another program takes the clipboard: the first instance removes its file, and its
    # text pastes in the second instance.
    xclip_put "from xclip"
    e2e_wait 10 "clipboard file kept after losing the clipboard" no_file "$CLIP"
    use "$B_WIN" "$B_PID"
    go 12 1
    paste_here "'from xclip" "text after the instances' blocks"
    expect_cell 12 1 "'from xclip" "text after the instances' blocks"

    # Cut in the second instance moves the cell; its file is gone once it quits.
    go 1 1
    e2e_key ctrl+x
    expect_cell 1 1 "" "Cut clears the cell"
    use "$A_WIN" "$A_PID"
    go 20 1
    paste_here "1" "cut block"
    expect_cell 20 1 "1" "cut block pasted in the first instance"
    [ -f "$CLIP" ] || e2e_fail "no clipboard file from the second instance"
    use "$B_WIN" "$B_PID"
    e2e_quit_discard
    [ ! -e "$CLIP" ] || e2e_fail "clipboard file left after the owner quit"
    alive "$A_PID" "the first instance" "at the end"
}

for scenario in ${1:-text big instances}; do
    e2e_start
    A_WIN=$E2E_WIN
    A_PID=$E2E_PID
    "scenario_$scenario"
    use "$A_WIN" "$A_PID"
    e2e_quit_discard
done
echo ok

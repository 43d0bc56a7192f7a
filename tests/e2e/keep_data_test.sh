#!/bin/sh
# Nothing is lost without a word: a save that keeps one sheet of a larger book asks
# first and leaves the book marked changed; the lose-changes prompt can save; locking a
# sheet is a change; typed names such as Nan stay text and a typed time shows as one;
# a failed start-up load leaves a whole new book. Run under a window manager, which
# gives new windows the focus as a desktop does.
. "$TABRIX_SOURCE_DIR/tests/e2e/lib.sh"
e2e_start_x
e2e_start_wm
D=$HOME
B="Tabrix 1.0.0"

# Answers the focused window titled $1 with its button $2 (the first has the focus,
# Tab moves on) and waits until that window is gone.
answer() {
    w=$(e2e_focused_window "$1")
    n=1
    while [ "$n" -lt "$2" ]; do
        xdotool key Tab
        n=$((n + 1))
    done
    xdotool key Return
    e2e_wait 10 "'$1' stayed after button $2" e2e_not_viewable "$w"
}

# In the focused save picker: file type $1 (1-14) in the chooser above the name field,
# then the name $2 in the field, and OK.
pick_type_and_name() {
    xdotool key shift+Tab
    xdotool key --repeat 13 Up
    [ "$1" -gt 1 ] && xdotool key --repeat $(($1 - 1)) Down
    xdotool key Tab ctrl+a BackSpace
    xdotool type "$2"
    xdotool key Return
}

# ----- A book of two sheets saved as TSV: asked first, then still marked changed
e2e_start
e2e_activate
xdotool type "a"
xdotool key Return ctrl+t
e2e_wait_title "Untitled (Modified) [TSV Book (+value)]     $B" "a new sheet"
xdotool type "b"
xdotool key Return
xdotool key shift+ctrl+s
e2e_focused_window "Save Project File" >/dev/null
pick_type_and_name 1 "two.tsv"
answer Warning 1 # Cancel: nothing written, the picker stays for another choice
[ ! -e "$D/two.tsv" ] || e2e_fail "Cancel still wrote the file"
picker=$(e2e_find_window "^Save Project File\$" 10)
[ -n "$picker" ] || e2e_fail "the picker closed after Cancel"
e2e_activate "$picker"
xdotool key Return
answer Warning 2 # Save Sheet Only
e2e_wait_title "two.tsv (Modified) [TSV content]  - $D/    $B" "saved one sheet of two"
e2e_wait_print "$D/two.tsv" "'b"
# Quitting still asks; Cancel Operation keeps the program.
xdotool key ctrl+q
answer Warning 1
e2e_running || e2e_fail "quit although the other sheet was never saved"

# ----- Save at the lose-changes prompt: under the book's name, then the quit goes on
e2e_activate
xdotool type "c"
xdotool key Return ctrl+q
answer Warning 3      # Save
answer Warning 2      # keep only this sheet
e2e_wait_exit
e2e_wait_print "$D/two.tsv" "$(printf "'b\n'c")"

# An untitled book asks for a name; cancelling the picker cancels the quit.
e2e_start
e2e_activate
xdotool type "5"
xdotool key Return ctrl+q
answer Warning 3
picker=$(e2e_focused_window "Save Project File")
xdotool key Escape
e2e_wait 10 "the picker stayed after Escape" e2e_not_viewable "$picker"
e2e_running || e2e_fail "quit although the save was cancelled"
e2e_wait_title "Untitled (Modified) [TSV Book (+value)]     $B" "cancelled save keeps the book"
e2e_activate
xdotool key ctrl+q
answer Warning 3
e2e_focused_window "Save Project File" >/dev/null
xdotool type "q.tbx"
xdotool key Return
e2e_wait_exit
e2e_wait_print "$D/q.tbx" "5"

# ----- Locking a sheet marks the book changed, and the saved book keeps the lock
e2e_start "$D/q.tbx"
e2e_activate
e2e_wait_title "q.tbx [TSV Book (+value)]  - $D/    $B" "opened"
xdotool key alt+s
xdotool key --repeat 7 Down
xdotool key Return
e2e_wait_title "q.tbx (Modified) [TSV Book (+value)]  - $D/    $B" "Sheet > Locked"
xdotool key ctrl+s
e2e_wait_title "q.tbx [TSV Book (+value)]  - $D/    $B" "saved"
unzip -p "$D/q.tbx" "q/prefs/book.txt" | grep -q 'locked="1"' || e2e_fail "lock not saved"
e2e_quit

# ----- Typed names that read as not-a-number stay text; a typed time shows as a time
e2e_start
e2e_activate
for t in Nan 5 "=sum(r1c1:r2c1)" 12:30 "-inf"; do
    xdotool type -- "$t"
    xdotool key Return
done
xdotool key shift+ctrl+s
e2e_focused_window "Save Project File" >/dev/null
pick_type_and_name 12 "typed.tbx"
e2e_wait_title "typed.tbx [TSV Book (+value)]  - $D/    $B" "saved"
e2e_wait_print "$D/typed.tbx" "$(printf 'Nan\n5\n5\n12:30\n-inf')" --display
e2e_quit

# ----- A file that cannot be loaded at start-up: the error over a whole new book
e2e_start "$D/missing.tbx"
error=$(e2e_find_window "^Error\$" 20)
[ -n "$error" ] || e2e_fail "no load error"
e2e_activate "$error"
# Behind it a whole new book: its title, and no aggregate shown at the end of the second
# row (none is chosen).
expect_new_book() {
    e2e_title_is "Untitled [TSV Book (+value)]     $B" || e2e_fail "title $1: $(e2e_title)"
    width=$(xwininfo -id "$E2E_WIN" | sed -n 's/.*Width: *//p')
    [ "$(e2e_darkest $((width - 120)) 32 100 14)" = 1 ] || e2e_fail "status label shown $1"
}
expect_new_book "behind the error"
answer Error 1
expect_new_book "after the error"
e2e_quit

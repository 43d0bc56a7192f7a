#!/bin/sh
# Charts in the real program: a chart made from a selection through Sheet > Chart ...
# opens in its own window, which shows what tabrix-cli draws for the same cells, follows an
# edit, its undo and a row insert, is deleted and undeleted, is saved with the book and
# comes back when the book is opened again.
. "$TABRIX_SOURCE_DIR/tests/e2e/lib.sh"
shots=${TABRIX_SHOT_DIR:-$HOME}
mkdir -p "$shots"
book="$HOME/sales.tbx"
printf 'Month\tSales\tCosts\nJan\t10\t7\nFeb\t14\t9\nMar\t12\t11\nApr\t18\t-3\n' >"$HOME/sales.tsv"
"$TABRIX_CLI" convert "$HOME/sales.tsv" "$book" || e2e_fail "cannot make the book"

e2e_start_x
e2e_start "$book"

# The window of the chart titled $1, waiting for it.
chart_window() {
    w=$(e2e_find_window "^Chart: $1 - Sheet 1\$" 20)
    [ -n "$w" ] || e2e_fail "no chart window '$1'"
    echo "$w"
}

# Saves with Ctrl+S and waits until the saved chart entry says $1 (a fragment of its text).
save_and_wait() {
    e2e_focus
    xdotool key ctrl+s
    i=0
    until unzip -p "$book" "sales/chart/Sheet 1" 2>/dev/null | grep -q "$1"; do
        i=$((i + 1))
        [ $i -gt 100 ] && e2e_fail "the saved book has no chart with '$1'"
        sleep 0.1
    done
    # The size the chart's drawing area had when it was saved.
    entry=$(unzip -p "$book" "sales/chart/Sheet 1")
    W=$(echo "$entry" | sed -n 's/.* width="\([0-9]*\)".*/\1/p')
    H=$(echo "$entry" | sed -n 's/.* height="\([0-9]*\)".*/\1/p')
}

# Pixels of the chart window's drawing area that differ from $2 (a PNG of W x H).
differing() {
    import -window "$1" -crop "${W}x${H}+0+0" +repage "$HOME/window.png"
    compare -metric AE -fuzz 25% "$HOME/window.png" "$2" null: 2>&1 | cut -d' ' -f1
}

# Waits until window $1 shows picture $2 (at most 1% of its pixels differ), up to 15 s.
expect_shows() {
    i=0
    while n=$(differing "$1" "$2") && [ "$n" -gt $((W * H / 100)) ]; do
        i=$((i + 1))
        [ $i -gt 150 ] && e2e_fail "chart window: $n pixels differ from $2 ($3)"
        sleep 0.1
    done
    cp "$HOME/window.png" "$shots/chart_$3.png"
}

# Select r1c1:r5c3 and make a (line) chart with a title.
e2e_key shift+Down shift+Down shift+Down shift+Down shift+Right shift+Right
xdotool key F12
dialog=$(e2e_find_window '^Chart$' 20)
[ -n "$dialog" ] || e2e_fail "no chart dialog"
e2e_focus_on "$dialog"
e2e_type "Sales chart"
e2e_key Return
win=$(chart_window "Sales chart")
case "$(e2e_title)" in *"(Modified)"*) ;; *) e2e_fail "a new chart did not mark the book" ;; esac

save_and_wait 'title="Sales chart"'
unzip -p "$book" "sales/chart/Sheet 1" | grep -q 'kind="line" range="r1c1:r5c3"' ||
    e2e_fail "saved chart: $(unzip -p "$book" "sales/chart/Sheet 1")"
"$TABRIX_CLI" chart "$book" --size "${W}x${H}" -o "$HOME/before.png" || e2e_fail "cli chart"
expect_shows "$win" "$HOME/before.png" before
e2e_shot "$shots/chart_screen.png"

# An edit in the sheet redraws the chart: Apr's costs become 30.
e2e_focus
e2e_key ctrl+Home Down Down Down Down Right Right
e2e_type "30"
e2e_key Return
save_and_wait 'title="Sales chart"'
"$TABRIX_CLI" get "$book" r5c3 | grep -q '30' || e2e_fail "the edit was not saved"
"$TABRIX_CLI" chart "$book" --size "${W}x${H}" -o "$HOME/after.png" || e2e_fail "cli chart"
n=$(compare -metric AE -fuzz 25% "$HOME/before.png" "$HOME/after.png" null: 2>&1 | cut -d' ' -f1)
[ "$n" -gt $((W * H / 100)) ] || e2e_fail "the edit changed only $n pixels of the chart"
expect_shows "$win" "$HOME/after.png" after_edit

# Undo brings the old picture back.
e2e_focus
xdotool key ctrl+z
expect_shows "$win" "$HOME/before.png" after_undo

# Inserting a row above the block moves the chart's cells down with it.
e2e_key ctrl+Home shift+Insert
save_and_wait 'range="r2c1:r6c3"'
expect_shows "$win" "$HOME/before.png" after_insert

# Delete Chart (confirmed) closes the window and takes the chart out of the book; undo
# brings it back.
eval "$(xdotool getwindowgeometry --shell "$win")"
xdotool mousemove --window "$win" 145 $((HEIGHT - 12)) click 1
e2e_alert_button "Delete Chart" 2 2
i=0
while xdotool search --onlyvisible --name '^Chart: ' >/dev/null 2>&1; do
    i=$((i + 1))
    [ $i -gt 50 ] && e2e_fail "Delete Chart did not close the chart window"
    sleep 0.1
done
e2e_focus
xdotool key ctrl+s
i=0
while unzip -l "$book" | grep -q 'chart/'; do
    i=$((i + 1))
    [ $i -gt 100 ] && e2e_fail "the deleted chart was saved"
    sleep 0.1
done
xdotool key ctrl+z
save_and_wait 'range="r2c1:r6c3"'
win=$(xdotool search --onlyvisible --name '^Chart: ' | head -1)
[ -z "$win" ] || e2e_fail "undo opened a chart window"

# Opening the book again opens the chart's window.
e2e_focus
e2e_quit
e2e_start "$book"
win=$(chart_window "Sales chart")
expect_shows "$win" "$HOME/before.png" reopened
# Escape closes the window and keeps the chart.
e2e_focus_on "$win"
xdotool key Escape
i=0
while xdotool search --onlyvisible --name '^Chart: ' >/dev/null 2>&1; do
    i=$((i + 1))
    [ $i -gt 50 ] && e2e_fail "Escape did not close the chart window"
    sleep 0.1
done
case "$(e2e_title)" in *"(Modified)"*) e2e_fail "closing a chart window changed the book" ;; esac
e2e_focus
e2e_quit

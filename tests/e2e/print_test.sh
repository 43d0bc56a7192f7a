#!/bin/sh
# Printing on the real program: Page Setup keeps landscape, headers and a repeated title
# row with the sheet (the book is changed, and the saved book holds them), and File > Print
# through GTK's print dialog to "Print to File" writes those pages as a PDF.
. "$TABRIX_SOURCE_DIR/tests/e2e/commands_lib.sh"
e2e_start_x
cli="$TABRIX_CLI"
{
    printf 'Name\tAmount\n'
    i=1
    while [ $i -le 120 ]; do
        printf 'Item %d\t%d\n' $i $((i * 3))
        i=$((i + 1))
    done
} >"$HOME/list.tsv"
"$cli" convert "$HOME/list.tsv" "$HOME/list.tbx" --type 11 || e2e_fail "convert"
e2e_start "$HOME/list.tbx"

# Runs the command "$2" ... until it succeeds, failing with "$1" after five seconds.
wait_until() {
    what="$1"
    shift
    i=0
    until "$@"; do
        i=$((i + 1))
        [ $i -gt 50 ] && e2e_fail "$what"
        sleep 0.1
    done
}
saved_setup() { unzip -p "$HOME/list.tbx" list/prefs/book.txt 2>/dev/null | grep -q "$1"; }
printed() { [ -s "$HOME/printed.pdf" ] && pdfinfo "$HOME/printed.pdf" >/dev/null 2>&1; }

# Clicks at ($2, $3) of the window $1.
click_in() {
    xdotool mousemove --window "$1" "$2" "$3" click 1
    e2e_sync 0.2
}
# Replaces the text of the spin button at ($2, $3) of window $1 by $4.
spin_in() {
    click_in "$1" "$2" "$3"
    xdotool key ctrl+a
    xdotool type --delay 20 "$4"
    xdotool key Tab
    sleep 0.1
}

xdotool key alt+f
e2e_sync 0.3
for k in Down Down Down Down Return; do
    xdotool key $k
    sleep 0.05
done
setup=$(cmd_window "Page Setup")
click_in "$setup" 197 50   # Landscape
click_in "$setup" 197 216  # Row and column headers
spin_in "$setup" 279 243 1 # repeat rows from 1
spin_in "$setup" 279 272 1 # to 1
click_in "$setup" 300 373  # OK
wait_until "Page Setup stayed open" cmd_no_window "Page Setup"
case "$(e2e_title)" in
*"(Modified)"*) ;;
*) e2e_fail "a new page setup marks the book changed: $(e2e_title)" ;;
esac
xdotool key ctrl+s
wait_until "the saved book lacks the page setup" saved_setup 'print_landscape="1"'
prefs=$(unzip -p "$HOME/list.tbx" list/prefs/book.txt)
for want in 'print_headers="1"' 'print_title_r1="1"' 'print_title_r2="1"'; do
    echo "$prefs" | grep -q "$want" || e2e_fail "saved page setup lacks $want: $prefs"
done

# File > Print, the "Print to File" printer, its name, Print.
xdotool key shift+ctrl+p
dialog=$(cmd_window "Print")
click_in "$dialog" 80 94
click_in "$dialog" 218 255
xdotool key ctrl+a
xdotool type --delay 10 "printed.pdf"
click_in "$dialog" 598 464
wait_until "no printed.pdf" printed
# 121 rows in landscape with a header row: 35 rows on the first page, 34 after the
# repeated title row: four pages.
pages=$(pdfinfo "$HOME/printed.pdf" | sed -n 's/^Pages: *//p')
[ "$pages" = 4 ] || e2e_fail "expected 4 pages, got $pages"
# (GTK's file printer turns landscape pages onto portrait paper; the count shows the
# landscape plan, which portrait would print on three pages.)
p=1
while [ $p -le 4 ]; do
    text=$(pdftotext -layout -f $p -l $p "$HOME/printed.pdf" -)
    echo "$text" | grep -q "Sheet 1 - Page $p of 4" || e2e_fail "footer of page $p"
    echo "$text" | grep -q 'Name' || e2e_fail "title row on page $p"
    p=$((p + 1))
done
pdftotext "$HOME/printed.pdf" - | grep -q 'Item 120' || e2e_fail "the last row is printed"

# Print Preview shows the pages in the program's own window (the landscape page across its
# middle): page 1, then 2, then closed.
xdotool key shift+ctrl+p
dialog=$(cmd_window "Print")
click_in "$dialog" 80 94
click_in "$dialog" 326 464
preview=$(cmd_window "Print Preview")
eval "$(xdotool getwindowgeometry --shell "$preview")"
page_shown() {
    px=$(import -window root -crop "1x1+$((X + WIDTH / 2))+$((Y + HEIGHT / 2))" -depth 8 txt:- |
        sed -n 's/.*#\([0-9A-Fa-f]\{6\}\).*/\1/p')
    [ "$px" = FFFFFF ]
}
wait_until "the preview shows no white page" page_shown
click_in "$preview" 105 $((HEIGHT - 32)) # Next
click_in "$preview" 250 $((HEIGHT - 32)) # Close
wait_until "the preview stayed open" cmd_no_window "Print Preview"
e2e_quit
echo "print test passed"

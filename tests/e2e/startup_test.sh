#!/bin/sh
# Start-up and shutdown: the first start opens a 400 x 400 untitled book and writes
# the preference file at exit; broken inputs never stop the program.
. "$TABRIX_SOURCE_DIR/tests/e2e/lib.sh"
e2e_start_x

# Passes when the main window is W x H pixels, with W between $1 and $2 and H = $3.
expect_size() {
    size=$(xdotool getwindowgeometry "$E2E_WIN" | sed -n 's/.*Geometry: //p')
    w=${size%x*}
    h=${size#*x}
    [ "$w" -ge "$1" ] && [ "$w" -le "$2" ] && [ "$h" -eq "$3" ] || e2e_fail "size $size ($4)"
}

[ ! -e "$HOME/.tabrix" ] || e2e_fail "preference file exists before the first start"
e2e_start
title=$(e2e_title)
[ "$title" = "Untitled [TSV Book (+value)]     Tabrix 1.0.0" ] || e2e_fail "title '$title'"
expect_size 400 400 400 "first start"
e2e_quit
[ -f "$HOME/.tabrix" ] || e2e_fail "no preference file written"

# Absurd geometry: a window of at least the minimum size, on the screen.
printf '{ main_window_w\n\t"-40"\n}\n{ main_window_h\n\t"99999999"\n}\n{ main_window_x\n\t"-7000"\n}\n' \
    >"$HOME/.tabrix"
e2e_start
geometry=$(xdotool getwindowgeometry "$E2E_WIN")
echo "$geometry" | grep -q "Position: 0,0" || e2e_fail "position: $geometry"
expect_size 100 600 768 "absurd geometry"
e2e_quit

# A corrupt preference file leaves the defaults.
printf '\001\002{{{ "garbage\n' >"$HOME/.tabrix"
e2e_start
expect_size 400 400 400 "corrupt preferences"
e2e_quit

# A font file that is not a font: one alert, then the built-in font.
printf 'not a font' >"$HOME/bad.ttf"
printf '{ main_font_type\n\t"2"\n}\n{ main_font_filename\n\t"%s"\n}\n' "$HOME/bad.ttf" >"$HOME/.tabrix"
"$TABRIX" >/dev/null 2>&1 &
E2E_PID=$!
e2e_answer_alert Error
E2E_WIN=$(e2e_find_window 'Tabrix 1\.0\.0' 20)
e2e_focus
e2e_type "7"
e2e_key Return Up
e2e_expect_text "7" "typing with the fallback font"
e2e_quit_discard

# A command-line file that cannot be loaded: an alert, then a new book.
rm -f "$HOME/.tabrix"
"$TABRIX" "$HOME/does-not-exist.tbx" >/dev/null 2>&1 &
E2E_PID=$!
e2e_answer_alert Error
E2E_WIN=$(e2e_find_window 'Tabrix 1\.0\.0' 20)
e2e_focus
title=$(e2e_title)
[ "$title" = "Untitled [TSV Book (+value)]     Tabrix 1.0.0" ] || e2e_fail "title '$title'"
e2e_quit
echo ok

# Shared helpers for end-to-end tests: a private X server, the real program, keys
# and clicks through xdotool, and the window's texts read back as a user sees them.
# Source it with TABRIX set; every helper is bounded in time.
set -eu

E2E_PID=""
E2E_XVFB=""
E2E_WIN=""

e2e_fail() {
    echo "FAIL: $*" >&2
    exit 1
}

e2e_cleanup() {
    [ -n "$E2E_PID" ] && kill "$E2E_PID" 2>/dev/null || true
    [ -n "$E2E_XVFB" ] && kill "$E2E_XVFB" 2>/dev/null || true
}

# Starts Xvfb on a display it picks itself (so tests started together never race for
# one) and exports DISPLAY.
e2e_start_x() {
    trap e2e_cleanup EXIT
    fifo="$HOME/.e2e_display"
    rm -f "$fifo"
    Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp 3>"$fifo" >/dev/null 2>&1 &
    E2E_XVFB=$!
    i=0
    while [ ! -s "$fifo" ]; do
        i=$((i + 1))
        [ $i -gt 300 ] && e2e_fail "Xvfb did not start"
        sleep 0.1
    done
    export DISPLAY=":$(head -1 "$fifo")"
    i=0
    while ! xdpyinfo >/dev/null 2>&1; do
        i=$((i + 1))
        [ $i -gt 300 ] && e2e_fail "Xvfb did not answer"
        sleep 0.1
    done
}

# The first shown window whose title matches the pattern $1, waiting up to $2 seconds for
# one; empty when none came.
e2e_find_window() {
    timeout "$2" xdotool search --sync --onlyvisible --name "$1" | head -1
}

# Starts the program with the given arguments and waits for its main window.
e2e_start() {
    "$TABRIX" "$@" >"$HOME/stdout.txt" 2>"$HOME/stderr.txt" &
    E2E_PID=$!
    E2E_WIN=$(e2e_find_window 'Tabrix 1\.0\.0' 60)
    [ -n "$E2E_WIN" ] || e2e_fail "no main window"
    e2e_focus
}

# Gives the X input focus to the main window (there is no window manager); keys are
# then sent through XTEST like a keyboard.
e2e_focus() {
    sleep 0.4
    xdotool windowfocus "$E2E_WIN"
    sleep 0.2
}

# Waits for a window titled exactly $1 and answers it with Return.
e2e_answer_alert() {
    alert=$(e2e_find_window "^$1\$" 20)
    [ -n "$alert" ] || e2e_fail "no '$1' alert"
    sleep 0.3
    xdotool windowfocus "$alert"
    sleep 0.2
    xdotool key Return
    sleep 0.3
}

e2e_settle() { sleep "${1:-0.3}"; }

e2e_key() {
    for k in "$@"; do
        xdotool key "$k"
        sleep 0.08
    done
    e2e_settle
}

e2e_type() {
    xdotool type --delay 30 "$1"
    e2e_settle
}

e2e_title() { xdotool getwindowname "$E2E_WIN"; }

# Clicks at window coordinates; extra arguments are modifier keys held meanwhile.
e2e_click() {
    x=$1 y=$2 button=${3:-1}
    shift 2
    if [ $# -gt 0 ]; then shift; fi
    xdotool mousemove --window "$E2E_WIN" "$x" "$y"
    for m in "$@"; do xdotool keydown "$m"; done
    xdotool click "$button"
    for m in "$@"; do xdotool keyup "$m"; done
    e2e_settle
}

# The text of an entry as the primary selection sees it: "$@" moves the focus into the
# entry, its own select-all (Ctrl+A) selects the text, Escape leaves it again.
e2e_entry_text() {
    printf '' | xclip -l 1 -selection primary -i >/dev/null 2>&1 || true
    "$@"
    sleep 0.15
    xdotool key ctrl+a
    sleep 0.2
    timeout 5 xclip -o -selection primary 2>/dev/null || true
    xdotool key Escape
    sleep 0.15
}

# The cell text entry, reached with Edit Cell (F2).
e2e_cell_text() { e2e_entry_text xdotool key F2; }

# Asserts that the cell text entry shows the text $1, asking again for up to $2 seconds
# (for work that may take a while); $3 describes the check.
e2e_wait_text() {
    until_s=$(($(date +%s) + $2))
    while got=$(e2e_cell_text) && [ "$got" != "$1" ]; do
        [ "$(date +%s)" -lt "$until_s" ] || e2e_fail "cell text: expected '$1', got '$got' ($3)"
        sleep 0.5
    done
}

# Asserts that the cell text entry shows the text $1 now; $2 describes the check.
e2e_expect_text() { e2e_wait_text "$1" 0 "$2"; }

# Clicks button $2 of $3 in the alert titled $1 (buttons share the bottom row).
e2e_alert_button() {
    alert=$(e2e_find_window "^$1\$" 20)
    [ -n "$alert" ] || e2e_fail "no '$1' alert"
    sleep 0.3
    eval "$(xdotool getwindowgeometry --shell "$alert")"
    xdotool mousemove --window "$alert" $((WIDTH * (2 * $2 - 1) / (2 * $3))) $((HEIGHT - 18))
    xdotool click 1
    sleep 0.3
}

# Ctrl+Q, answering "Lose Changes" when asked, and waits for the program to end.
e2e_quit_discard() {
    xdotool key ctrl+q
    e2e_alert_button Warning 2 2
    e2e_wait_exit
}

# Sends Ctrl+Q and waits (bounded) for the program to end.
e2e_quit() {
    xdotool key ctrl+q
    e2e_wait_exit
}

e2e_wait_exit() {
    i=0
    while kill -0 "$E2E_PID" 2>/dev/null; do
        i=$((i + 1))
        [ $i -gt 50 ] && { kill "$E2E_PID"; e2e_fail "program did not quit"; }
        sleep 0.1
    done
    wait "$E2E_PID" || e2e_fail "program exited with an error"
    E2E_PID=""
}

e2e_shot() { import -window root "$1"; }

# Window coordinates of the middle of cell (row, col) and of the headers, for the
# built-in 8x16 font with no frozen panes: 40-pixel row header, 80-pixel columns,
# 16-pixel rows, the grid starting 68 pixels below the window's top.
e2e_cell_x() { echo $((40 + 80 * ($1 - 1) + 40)); }
e2e_cell_y() { echo $((68 + 16 * ($1 - 1) + 8)); }
e2e_click_cell() {
    row=$1 col=$2
    shift 2
    if [ $# -eq 0 ]; then set -- 1; fi
    e2e_click "$(e2e_cell_x "$col")" "$(e2e_cell_y "$row")" "$@"
}
e2e_click_column_header() { e2e_click "$(e2e_cell_x "$1")" 60 "${2:-1}"; }
e2e_click_row_header() { e2e_click 20 "$(e2e_cell_y "$1")" "${2:-1}"; }

# The cell reference entry, reached by clicking it.
e2e_ref_text() { e2e_entry_text xdotool mousemove --window "$E2E_WIN" 78 39 click 1; }

e2e_expect_ref() {
    got=$(e2e_ref_text)
    [ "$got" = "$1" ] || e2e_fail "reference: expected '$1', got '$got' ($2)"
}

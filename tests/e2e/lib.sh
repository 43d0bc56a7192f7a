# Shared helpers for end-to-end tests: a private X server, the real program, keys
# and clicks through xdotool, and the window's texts read back as a user sees them.
# Source it with TABRIX set; every helper is bounded in time.
set -eu

E2E_PID=""
E2E_XVFB=""
E2E_WM=""
E2E_WIN=""

e2e_fail() {
    echo "FAIL: $*" >&2
    exit 1
}

e2e_cleanup() {
    [ -n "$E2E_PID" ] && kill "$E2E_PID" 2>/dev/null || true
    [ -n "$E2E_WM" ] && kill "$E2E_WM" 2>/dev/null || true
    [ -n "$E2E_XVFB" ] && kill "$E2E_XVFB" 2>/dev/null || true
}

# Starts Xvfb on a display it picks itself (so tests started together never race for
# one) and exports DISPLAY. It keeps running as it is between clients (-noreset): a
# server that resets when the last client leaves refuses the next program for a moment.
e2e_start_x() {
    trap e2e_cleanup EXIT
    fifo="$HOME/.e2e_display"
    rm -f "$fifo"
    Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp -noreset 3>"$fifo" >/dev/null 2>&1 &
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
    until_s=$(($(date +%s) + $2))
    while :; do
        found=$(xdotool search --onlyvisible --name "$1" 2>/dev/null | head -1)
        if [ -n "$found" ] || [ "$(date +%s)" -ge "$until_s" ]; then
            echo "$found"
            return 0
        fi
        sleep 0.05
    done
}

# Starts the program with the given arguments and waits for its main window.
e2e_start() {
    "$TABRIX" "$@" >"$HOME/stdout.txt" 2>"$HOME/stderr.txt" &
    E2E_PID=$!
    # Polled in short steps so that a program that died says so at once, with its words.
    i=0
    E2E_WIN=""
    while [ -z "$E2E_WIN" ]; do
        if ! kill -0 "$E2E_PID" 2>/dev/null; then
            status=0
            wait "$E2E_PID" || status=$?
            E2E_PID=""
            e2e_fail "the program ended (status $status) before its main window came:" \
                "$(tail -5 "$HOME/stderr.txt")"
        fi
        i=$((i + 1))
        [ $i -gt 60 ] && e2e_fail "no main window after 60 s: $(tail -5 "$HOME/stderr.txt")"
        E2E_WIN=$(e2e_find_window 'Tabrix 1\.0\.0' 1)
    done
    e2e_focus
}

# Waits (bounded) until the program has handled every key, click and focus change sent
# to it so far, and the redraws they caused: x_sync pings the main window and waits for
# the answer (all windows of the program share one event queue), for up to 30 seconds.
# Without x_sync it pauses for $1 seconds (0.3 by default) instead.
e2e_sync() {
    if [ -z "${TABRIX_X_SYNC:-}" ]; then
        sleep "${1:-0.3}"
    elif [ -n "$E2E_WIN" ]; then
        "$TABRIX_X_SYNC" "$E2E_WIN" 30 2>/dev/null || true
    fi
}

# Lets the program catch up with what was sent to it; $1 is the pause used when it cannot
# be asked.
e2e_settle() { e2e_sync "${1:-0.3}"; }

# Gives window $1 the X input focus and waits until it has it; keys are then sent
# through XTEST like a keyboard. Focus events come before any key sent afterwards.
e2e_take_focus() {
    xdotool windowfocus "$1" 2>/dev/null || true
    e2e_has_focus "$1"
}
e2e_focus_on() {
    e2e_sync 0.3
    e2e_wait 10 "window $1 never got the focus" e2e_take_focus "$1"
    e2e_sync 0.2
}

# Gives the X input focus to the main window (there is no window manager).
e2e_focus() { e2e_focus_on "$E2E_WIN"; }

# Waits for a window titled exactly $1 and answers it with Return.
e2e_answer_alert() {
    alert=$(e2e_find_window "^$1\$" 20)
    [ -n "$alert" ] || e2e_fail "no '$1' alert"
    e2e_focus_on "$alert"
    xdotool key Return
    e2e_sync
}

# Presses the keys one after another, each handled before the next is sent (a key may
# open a menu that takes the next ones).
e2e_key() {
    for k in "$@"; do
        xdotool key "$k"
        e2e_sync 0.08
    done
    e2e_settle
}

e2e_type() {
    xdotool type --delay 12 "$1"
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
    e2e_clear_primary
    "$@"
    e2e_sync 0.15
    e2e_primary_text
    xdotool key Escape
    e2e_sync 0.15
}

# A text no entry holds: it stands for "nothing selected" in the primary selection.
E2E_NO_TEXT="-e2e-nothing-selected-$$-"

e2e_primary_is_none() {
    [ "$(timeout 5 xclip -o -selection primary 2>/dev/null)" = "$E2E_NO_TEXT" ]
}

# Hands the primary selection to a stand-in that holds E2E_NO_TEXT until an entry takes
# the selection (it then ends), and waits until it holds it.
e2e_clear_primary() {
    printf '%s' "$E2E_NO_TEXT" | xclip -selection primary -i >/dev/null 2>&1 || true
    e2e_wait 10 "the primary selection was not taken over" e2e_primary_is_none
}

# Selects the whole text of the focused entry (Ctrl+A) and prints it as the primary
# selection holds it: empty when nothing could be selected. Call e2e_clear_primary first.
e2e_primary_text() {
    xdotool key ctrl+a
    e2e_sync 0.2
    got=$(timeout 5 xclip -o -selection primary 2>/dev/null) || true
    [ "$got" = "$E2E_NO_TEXT" ] || printf '%s' "$got"
}

# The cell text entry, reached with Edit Cell (F2).
e2e_cell_text() { e2e_entry_text xdotool key F2; }

# Asserts that the cell text entry shows the text $1, asking again for up to $2 seconds
# (for work that may take a while); $3 describes the check.
e2e_wait_text() {
    until_s=$(($(date +%s) + $2))
    while got=$(e2e_cell_text) && [ "$got" != "$1" ]; do
        [ "$(date +%s)" -lt "$until_s" ] || e2e_fail "cell text: expected '$1', got '$got' ($3)"
        sleep 0.1
    done
}

# Asserts that the cell text entry shows the text $1 now; $2 describes the check.
e2e_expect_text() { e2e_wait_text "$1" 0 "$2"; }

# Clicks button $2 of $3 in the alert titled $1 (buttons share the bottom row).
e2e_alert_button() {
    alert=$(e2e_find_window "^$1\$" 20)
    [ -n "$alert" ] || e2e_fail "no '$1' alert"
    e2e_sync 0.3
    eval "$(xdotool getwindowgeometry --shell "$alert")"
    xdotool mousemove --window "$alert" $((WIDTH * (2 * $2 - 1) / (2 * $3))) $((HEIGHT - 18))
    xdotool click 1
    e2e_sync
}

# Ctrl+Q, answering "Lose Changes" (the second of "Cancel Operation", "Lose Changes" and
# "Save") when asked, and waits for the program to end.
e2e_quit_discard() {
    xdotool key ctrl+q
    e2e_alert_button Warning 2 3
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

# ----- Waiting for conditions, and a window manager for tests where focus matters

# Runs the command "$3 ..." until it succeeds, for up to $1 seconds; fails with the
# message $2 when it never does.
e2e_wait() {
    limit=$1 what=$2
    shift 2
    until_s=$(($(date +%s) + limit))
    until "$@"; do
        [ "$(date +%s)" -lt "$until_s" ] || e2e_fail "$what"
        sleep 0.05
    done
}

# Whether window $1 is mapped and shown (xwininfo's map state).
e2e_viewable() { xwininfo -id "$1" 2>/dev/null | grep -q IsViewable; }
e2e_not_viewable() { ! e2e_viewable "$1"; }

e2e_wm_ready() { xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q "window id"; }

# Starts openbox on the test display and waits until it manages windows: it gives the
# focus to new windows and keeps transient windows above their parents, as desktops do.
e2e_start_wm() {
    openbox --sm-disable >"$HOME/openbox.log" 2>&1 &
    E2E_WM=$!
    e2e_wait 20 "openbox did not start" e2e_wm_ready
}

# Whether the X input focus is in window $1.
e2e_has_focus() { [ "$(xdotool getwindowfocus 2>/dev/null)" = "$1" ]; }

# Waits for a shown window titled exactly $1 that holds the keyboard focus (the window
# manager gives it to new windows); prints its id.
e2e_focused_window() {
    found=$(e2e_find_window "^$1\$" 20)
    [ -n "$found" ] || e2e_fail "no '$1' window"
    e2e_wait 10 "'$1' never got the focus" e2e_has_focus "$found"
    echo "$found"
}

# Activates window $1 (the main window by default) through the window manager and waits
# for its focus.
e2e_activate() {
    win=${1:-$E2E_WIN}
    xdotool windowactivate "$win" 2>/dev/null || true
    e2e_wait 10 "window $win never got the focus" e2e_has_focus "$win"
}

e2e_title_is() { [ "$(e2e_title)" = "$1" ]; }

# Waits until the main window's title is $1; $2 describes the check.
e2e_wait_title() {
    e2e_wait 20 "title: expected '$1', got '$(e2e_title)' ($2)" e2e_title_is "$1"
}

e2e_prints() { [ "$("$TABRIX_CLI" print "$@" 2>/dev/null)" = "$E2E_WANT" ]; }

# Waits until tabrix-cli prints file $1 (with the further arguments) as $2.
e2e_wait_print() {
    E2E_WANT=$2
    file=$1
    shift 2
    e2e_wait 20 "$file: expected '$E2E_WANT', got '$("$TABRIX_CLI" print "$file" "$@" 2>&1)'" \
        e2e_prints "$file" "$@"
}

e2e_gone() { [ -z "$(xdotool search --onlyvisible --name "^$1\$" 2>/dev/null | head -1)" ]; }

# Waits until no window titled exactly $1 is shown.
e2e_wait_gone() { e2e_wait 20 "'$1' still shown" e2e_gone "$1"; }

e2e_running() { kill -0 "$E2E_PID" 2>/dev/null; }

# The darkest grey (0 black ... 1 white, to two places) of the W x H pixels at window
# coordinates (X, Y): whether text is shown there.
e2e_darkest() {
    # xwininfo, not xdotool: under a window manager xdotool counts the frame twice.
    x0=$(xwininfo -id "$E2E_WIN" | sed -n 's/.*Absolute upper-left X: *//p')
    y0=$(xwininfo -id "$E2E_WIN" | sed -n 's/.*Absolute upper-left Y: *//p')
    import -window root -crop "$3x$4+$((x0 + $1))+$((y0 + $2))" -colorspace Gray \
        -format '%[fx:round(minima*100)/100]' info: 2>/dev/null
}

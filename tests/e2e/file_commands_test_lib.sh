# File dialog helpers for the file command tests, on top of lib.sh: the file picker
# reached through the menus' keys, its name field and its file type chooser.

# Waits for the window titled exactly $1 (a $2) and gives it the focus.
fc_focus_window() {
    found=$(e2e_find_window "^$1\$" 20)
    [ -n "$found" ] || e2e_fail "no '$1' $2"
    e2e_focus_on "$found"
}

fc_picker() { fc_focus_window "$1" picker; }

# Whether a window titled $1 is shown.
fc_shown() { xdotool search --onlyvisible --name "^$1\$" >/dev/null 2>&1; }

# Waits (bounded) until no window titled $1 is shown.
fc_gone() {
    i=0
    while fc_shown "$1"; do
        i=$((i + 1))
        [ $i -gt 50 ] && e2e_fail "'$1' still shown"
        sleep 0.1
    done
}

# Picks entry $1 (from 1) in the file type chooser above the name field, then returns to
# the field: when saving, file type $1.
fc_choose_type() {
    xdotool key shift+Tab
    e2e_sync 0.1
    for _ in 1 2 3 4 5 6 7 8 9 10 11 12 13 14 15 16 17 18 19; do xdotool key Up; done
    n=1
    while [ $n -lt "$1" ]; do
        xdotool key Down
        n=$((n + 1))
    done
    e2e_sync 0.1
    xdotool key Tab
    e2e_sync 0.1
}

fc_clipboard_is() { [ "$(timeout 5 xclip -o -selection clipboard 2>/dev/null)" = "$1" ]; }

# Replaces the name field's text with $1 and presses Return (OK). The name is pasted
# from the clipboard: typing non-ASCII letters through remapped keys is unreliable.
fc_enter_name() {
    printf '%s' "$1" | xclip -selection clipboard -i >/dev/null 2>&1
    e2e_wait 10 "the clipboard did not take '$1'" fc_clipboard_is "$1"
    xdotool key ctrl+a BackSpace ctrl+v
    e2e_sync 0.2
    xdotool key Return
    e2e_sync 0.6
}

# Save As through the picker: name $1 (in the picker's start directory), type $2.
fc_save_as() {
    xdotool key shift+ctrl+s
    fc_picker "Save Project File"
    fc_choose_type "$2"
    fc_enter_name "$1"
}

# From the list of a picker that opens a file, past the file type chooser into the name
# field.
fc_to_name() {
    xdotool key Tab Tab
    e2e_sync 0.1
}

# Open through the picker: name $1 in the picker's start directory, read as the file type
# chooser's entry $2 (default 1, "Automatic").
fc_open() {
    xdotool key ctrl+o
    fc_picker "Load Project File"
    fc_to_name
    [ "${2:-1}" = 1 ] || fc_choose_type "$2"
    fc_enter_name "$1"
}

# Sheet menu items by position below "New": Import is 4 down, Export 5.
fc_sheet_menu() {
    xdotool key alt+s
    e2e_sync 0.3
    n=0
    while [ $n -lt "$1" ]; do
        xdotool key Down
        e2e_sync 0.05
        n=$((n + 1))
    done
    xdotool key Return
    e2e_sync 0.3
}

# Recent file $1 of the File menu (below New, Open, Save, Save As, Page Setup and Print).
fc_recent() {
    xdotool key alt+f
    e2e_sync 0.3
    n=0
    while [ $n -lt $(($1 + 5)) ]; do
        xdotool key Down
        e2e_sync 0.05
        n=$((n + 1))
    done
    xdotool key Return
    e2e_sync 0.6
}

# Asserts the main window's title, waiting (bounded) for a slow load or save to end.
fc_expect_title() {
    i=0
    while got=$(e2e_title) && [ "$got" != "$1" ] && [ $i -lt 200 ]; do
        i=$((i + 1))
        sleep 0.1
    done
    [ "$got" = "$1" ] || e2e_fail "title: expected '$1', got '$got' ($2)"
}

# Asserts that tabrix-cli prints file $1 (with the further arguments) as $2.
fc_expect_print() {
    file=$1 want=$2
    shift 2
    got=$("$TABRIX_CLI" print "$file" "$@") || e2e_fail "tabrix-cli cannot load $file"
    [ "$got" = "$want" ] || e2e_fail "$file: expected '$want', got '$got'"
}

# Answers the alert titled $1 with its button $2 by keys: the first button has the
# focus, Tab moves to the next one, Return presses it.
fc_alert() {
    fc_focus_window "$1" alert
    n=1
    while [ $n -lt "$2" ]; do
        xdotool key Tab
        n=$((n + 1))
    done
    xdotool key Return
    e2e_sync 0.3
}

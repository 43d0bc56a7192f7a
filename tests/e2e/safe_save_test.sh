#!/bin/sh
# Saving never leaves a broken file: the program killed at random moments while it
# saves a large book, a disk that fills up, and places it may not write to.
# scenarios: kills_1 kills_2 kills_3 kills_4 full_disk no_write
. "$TABRIX_SOURCE_DIR/tests/e2e/lib.sh"
. "$TABRIX_SOURCE_DIR/tests/e2e/file_commands_test_lib.sh"
e2e_start_x
D=$HOME
B="Tabrix 1.0.0"

# Starts the program on file $1 through the shell commands $2 (limits, user), and waits
# for its window like e2e_start.
start_with() {
    sh -c "$2 \"\$0\" \"\$1\"" "$TABRIX" "$1" >"$D/stdout.txt" 2>"$D/stderr.txt" &
    E2E_PID=$!
    E2E_WIN=$(e2e_find_window "$B" 30)
    [ -n "$E2E_WIN" ] || e2e_fail "no main window for $1"
    e2e_focus
}

kill_program() {
    kill -9 "$E2E_PID" 2>/dev/null || true
    wait "$E2E_PID" 2>/dev/null || true
    E2E_PID=""
}

# Everything but the first cell of the book's sheet, and the first cell alone.
body_sum() { "$TABRIX_CLI" print "$1" | sed 1s/^[^\t]*// | md5sum; }
first_cell() { "$TABRIX_CLI" get "$1" r1c1 | cut -f5; }

# A large book: 300,000 cells of numbers, texts and formulas (60,000 and half the kills
# in the sanitizer build, whose every load and save is several times slower).
rows=100000
kills=20
if grep -q '^TABRIX_SANITIZE:BOOL=ON' "${TABRIX_BUILD_DIR:-.}/CMakeCache.txt" 2>/dev/null; then
    rows=20000
    kills=10
fi
make_book() {
    awk -v n="$rows" 'BEGIN { for (i = 1; i <= n; i++) print i "\ttext number " i "\t=r" i "c1*2" }' \
        >"$D/big.tsv"
    "$TABRIX_CLI" convert "$D/big.tsv" "$D/big.tbx" --type 12 || e2e_fail "cannot make the book"
}

# ----- killed while saving: the file is always the old or the new book. Kills $1 to $2
# (each with its own moment), of the $kills in all.
kills_while_saving() {
    make_book
    base=$(body_sum "$D/big.tbx")
    old=$(first_cell "$D/big.tbx")
    i=$1
    while [ $i -le "$2" ]; do
        start_with "$D/big.tbx" exec
        e2e_key ctrl+Home
        e2e_type "v$i"
        e2e_key Return
        xdotool key ctrl+s
        # Somewhere from before the save starts to after it has ended.
        sleep "0.$(awk -v s="$i" 'BEGIN { srand(s); printf "%03d", rand() * 900 }')"
        kill_program
        "$TABRIX_CLI" info "$D/big.tbx" >/dev/null || e2e_fail "kill $i left a broken book"
        now=$(first_cell "$D/big.tbx")
        [ "$now" = "$old" ] || [ "$now" = "v$i" ] || e2e_fail "kill $i: first cell '$now'"
        [ "$(body_sum "$D/big.tbx")" = "$base" ] || e2e_fail "kill $i: the rest of the book changed"
        old=$now
        i=$((i + 1))
    done
    # A kill during the write leaves its temporary file beside the book, never in its place.
    echo "kills during a write: $(ls "$D" | grep -c '^big\.tbx_[0-9][0-9][0-9]$' || true) of $(($2 - $1 + 1))"
    rm -f "$D"/big.tbx_[0-9][0-9][0-9]
}

# ----- a full disk: files may grow to 64 kB only (writes past that fail as on a full
# disk); the save fails with a message, the old file and the changed flag stay
full_disk() {
    make_book
    cp "$D/big.tbx" "$D/full.tbx"
    sum=$(md5sum <"$D/full.tbx")
    start_with "$D/full.tbx" "trap '' XFSZ; ulimit -f 128; exec"
    e2e_type "changed"
    e2e_key Return
    xdotool key ctrl+s
    fc_alert Error 1
    e2e_focus
    fc_expect_title "full.tbx (Modified) [TSV Book (+value)]  - $D/    $B" "after a full disk"
    [ "$(md5sum <"$D/full.tbx")" = "$sum" ] || e2e_fail "the full disk changed the old file"
    [ -z "$(ls "$D" | grep '^full\.tbx_')" ] || e2e_fail "a temporary file stayed after the full disk"
    kill_program
}

# ----- places the user may not write to (the superuser is not bound by permissions, so
# the program then runs as "nobody"), and a directory that cannot be read
no_write() {
    as_user=""
    W=$D
    if [ "$(id -u)" = 0 ]; then
        W=$(mktemp -d /tmp/tabrix-safe-XXXXXX)
        as_user="HOME=$W; export HOME; exec setpriv --reuid=65534 --regid=65534 --clear-groups --"
    fi
    mkdir -p "$W/ro" "$W/closed"
    printf 'old\n' >"$W/ro/old.tsv"
    printf 'old\n' >"$W/locked.tsv"
    printf 'secret\n' >"$W/closed/inside.tsv"
    [ "$W" = "$D" ] || chown -R 65534:65534 "$W"
    chmod 0444 "$W/locked.tsv"
    chmod 0555 "$W/ro"
    chmod 0000 "$W/closed"
    start_ro() {
        if [ -n "$as_user" ]; then start_with "$1" "$as_user"; else start_with "$1" exec; fi
    }
    for target in "$W/ro/old.tsv" "$W/locked.tsv"; do
        start_ro "$target"
        e2e_type "new"
        e2e_key Return
        xdotool key ctrl+s
        fc_alert Error 1
        e2e_focus
        case "$(e2e_title)" in
        *"(Modified)"*) ;;
        *) e2e_fail "the failed save of $target cleared the changed flag: $(e2e_title)" ;;
        esac
        [ "$(cat "$target")" = "old" ] || e2e_fail "$target was changed"
        [ -z "$(ls "$(dirname "$target")" | grep '_[0-9][0-9][0-9]$')" ] || e2e_fail "temporary file"
        kill_program
    done
    # Loading from the unreadable directory fails with a message and starts a new book.
    if [ -n "$as_user" ]; then
        sh -c "$as_user \"\$0\" \"\$1\"" "$TABRIX" "$W/closed/inside.tsv" >/dev/null 2>&1 &
    else
        "$TABRIX" "$W/closed/inside.tsv" >/dev/null 2>&1 &
    fi
    E2E_PID=$!
    fc_alert Error 1
    E2E_WIN=$(e2e_find_window "Untitled.*$B" 20)
    [ -n "$E2E_WIN" ] || e2e_fail "no new book after the unreadable directory"
    kill_program
    chmod 0700 "$W/closed" "$W/ro"
    [ "$W" = "$D" ] || rm -rf "$W"
}

# The kills come in four quarters, each its own test.
for scenario in ${1:-kills_1 kills_2 kills_3 kills_4 full_disk no_write}; do
    case $scenario in
    kills_[1-4])
        n=${scenario#kills_}
        kills_while_saving $(((n - 1) * kills / 4 + 1)) $((n * kills / 4))
        ;;
    full_disk) full_disk ;;
    no_write) no_write ;;
    esac
done
echo "safe save: ok"

#!/bin/sh
# The file commands as a person uses them: Save As in every file type through the
# picker and its type chooser, reopening, the lose-changes and overwrite questions,
# the recent files, Import and Export; and files that are no spreadsheet.
# scenarios: save_1 save_2 questions recent odd_files
. "$TABRIX_SOURCE_DIR/tests/e2e/lib.sh"
. "$TABRIX_SOURCE_DIR/tests/e2e/file_commands_test_lib.sh"
# File names are UTF-8, as on a usual desktop.
export LANG=C.UTF-8
e2e_start_x
D=$HOME
B="Tabrix 1.0.0"

# The name of file type $1 as the engine lists it.
type_name() { "$TABRIX_CLI" --help | sed -n "s/^ *$1  //p"; }
# The type a saved file of type $1 is read back as.
loaded_type() {
    case $1 in
    1 | 3 | 5 | 6) echo 1 ;; 2 | 4) echo 2 ;; 7 | 9) echo 7 ;; 8 | 10) echo 8 ;; *) echo "$1" ;;
    esac
}
is_value_type() { case $1 in 3 | 4 | 6 | 9 | 10) return 0 ;; esac; return 1; }

# ----- types $1 to $2 through Save As, checked by tabrix-cli, then types $3... reopened
save_types() {
    e2e_start
    e2e_type "7"
    e2e_key Return
    e2e_type "=r1c1*6"
    e2e_key Return
    e2e_key ctrl+Home Right
    e2e_type "two words"
    e2e_key Return
    t=$1
    while [ $t -le "$2" ]; do
        name="Bücher $t.dat"
        fc_save_as "$name" $t
        fc_gone "Save Project File"
        e2e_focus
        fc_expect_title "$name [$(type_name $t)]  - $D/    $B" "saved as type $t"
        [ ! -e "$D/${name}_000" ] || e2e_fail "temporary file left for type $t"
        case $t in
        # CSV is written only; every field is quoted and marked as text.
        5) got=$(cat "$D/$name"); want=$(printf '"\0477","\047two words"\n"\047=r1c1*6"') ;;
        6) got=$(cat "$D/$name"); want=$(printf '"\0477","\047two words"\n"\04742"') ;;
        *) got=$("$TABRIX_CLI" print "$D/$name") || e2e_fail "tabrix-cli cannot read type $t"
           if is_value_type $t; then want=$(printf "7\t'two words\n42"); else
               want=$(printf "7\t'two words\n=r1c1*6"); fi ;;
        esac
        [ "$got" = "$want" ] || e2e_fail "type $t file holds '$got'"
        t=$((t + 1))
    done
    # Book types keep the computed values beside the contents.
    for t in 12 14; do
        if [ "$t" -ge "$1" ] && [ "$t" -le "$2" ]; then
            fc_expect_print "$D/Bücher $t.dat" "$(printf "7\t'two words\n42")" --values
        fi
    done

    shift 2
    for t in "$@"; do
        name="Bücher $t.dat"
        fc_open "$name"
        fc_gone "Load Project File"
        e2e_focus
        fc_expect_title "$name [$(type_name "$(loaded_type $t)")]  - $D/    $B" "reopened type $t"
        e2e_key ctrl+Home Down
        if is_value_type $t; then e2e_expect_text "42" "type $t"; else
            e2e_expect_text "=r1c1*6" "type $t"; fi
    done
    e2e_quit
}

# ----- the lose-changes question, both ways
questions() {
    printf 'old\n' >"$D/old.tsv"
    "$TABRIX_CLI" convert "$D/old.tsv" "$D/Bücher 12.dat" --type 12 || e2e_fail "cannot make a book"
    e2e_start
    e2e_key Down
    e2e_type "changed"
    e2e_key Return
    xdotool key ctrl+o
    fc_alert Warning 1
    fc_shown "Load Project File" && e2e_fail "Cancel Operation still opened the picker"
    e2e_focus
    xdotool key ctrl+n
    fc_alert Warning 1
    e2e_focus
    e2e_key Up
    e2e_expect_text "'changed" "Cancel Operation keeps the book"
    xdotool key ctrl+n
    fc_alert Warning 2
    e2e_focus
    fc_expect_title "Untitled [TSV Book (+value)]     $B" "Lose Changes starts a new book"
    e2e_expect_text "" "the new book is empty"

    # ----- the overwrite question: NO returns to the picker with the name, YES replaces
    e2e_type "fresh"
    e2e_key Return
    fc_save_as "Bücher 12.dat" 12
    fc_alert "File Found" 1
    fc_picker "Save Project File"
    xdotool key Return # the name is still in the field
    fc_alert "File Found" 2
    fc_gone "Save Project File"
    e2e_focus
    fc_expect_print "$D/Bücher 12.dat" "'fresh"
    fc_expect_title "Bücher 12.dat [TSV Book (+value)]  - $D/    $B" "overwritten"
    # Cancel leaves everything as it was.
    xdotool key shift+ctrl+s
    fc_picker "Save Project File"
    xdotool key Escape
    fc_gone "Save Project File"
    e2e_focus
    fc_expect_title "Bücher 12.dat [TSV Book (+value)]  - $D/    $B" "cancelled"

    # ----- Export writes the sheet without touching the title; Import counts the sheets
    e2e_type "=2+3"
    e2e_key Return
    fc_sheet_menu 5
    fc_picker "Export Sheet"
    fc_choose_type 3
    fc_enter_name "exported.tsv"
    fc_gone "Export Sheet"
    e2e_focus
    fc_expect_title "Bücher 12.dat (Modified) [TSV Book (+value)]  - $D/    $B" "export"
    [ "$(cat "$D/exported.tsv")" = "$(printf "'fresh\n5")" ] || e2e_fail "exported: $(cat "$D/exported.tsv")"

    python3 - "$D/three.tbx" <<'EOF'
import sys, zipfile
with zipfile.ZipFile(sys.argv[1], "w") as z:
    for name in ("Sheet 1", "Two", "Three"):
        z.writestr("three/sheet/" + name, name + "\n")
EOF
    printf 'plain\ttext\n' >"$D/plain.tsv"
    xdotool key ctrl+o
    fc_alert Warning 2
    fc_picker "Load Project File"
    fc_to_name
    fc_enter_name "plain.tsv"
    fc_gone "Load Project File"
    e2e_focus
    fc_expect_title "plain.tsv [TSV content]  - $D/    $B" "text file loaded"
    fc_sheet_menu 4
    fc_picker "Import Project File"
    fc_to_name
    fc_enter_name "three.tbx"
    fc_alert Information 1
    fc_gone "Import Project File"
    e2e_focus
    # Two new sheets came in and the book became an untitled value book.
    fc_expect_title "Untitled (Modified) [TSV Book (+value)]     $B" "after import"
    fc_save_as "imported.tbx" 12
    fc_gone "Save Project File"
    e2e_focus
    info=$("$TABRIX_CLI" info "$D/imported.tbx" | cut -f1 | tr '\n' '|')
    [ "$info" = "12|Sheet 1|Three|Two|" ] || e2e_fail "imported book: $info"
    fc_expect_print "$D/imported.tbx" "$(printf "'plain\t'text")" --sheet "Sheet 1"
    fc_expect_print "$D/imported.tbx" "'Two" --sheet Two

    # ----- files that cannot be loaded: a message, the picker stays, the book is untouched
    mkdir "$D/a folder.tbx"
    xdotool key ctrl+o
    fc_picker "Load Project File"
    fc_to_name
    fc_enter_name "a folder.tbx"
    fc_alert Error 1
    fc_shown "Load Project File" || e2e_fail "the picker closed after a failed load"
    xdotool key Escape
    fc_gone "Load Project File"
    e2e_focus
    fc_expect_title "imported.tbx [TSV Book (+value)]  - $D/    $B" "failed load"
    e2e_quit
    grep -q "exported.tsv" "$HOME/.tabrix" || e2e_fail "the export is not among the recent files"
}

# ----- recent files: opening entry 5 moves it to the front, 6-20 stay
recent() {
    i=1
    : >"$HOME/.tabrix"
    while [ $i -le 20 ]; do
        echo $((i * 10)) >"$D/r$i.tsv"
        printf '{ main_file%s\n\t"%s"\n}\n' "$i" "$D/r$i.tsv" >>"$HOME/.tabrix"
        i=$((i + 1))
    done
    e2e_start
    fc_recent 5
    e2e_focus
    fc_expect_title "r5.tsv [TSV content]  - $D/    $B" "recent entry 5"
    e2e_expect_text "50" "recent file loaded"
    e2e_quit
    order=$(for i in $(seq 20); do
        grep -A1 "^{ main_file$i\$" "$HOME/.tabrix" | grep -o 'r[0-9]*\.tsv' | tr '\n' ' '
    done)
    want="r5.tsv r1.tsv r2.tsv r3.tsv r4.tsv r6.tsv r7.tsv r8.tsv r9.tsv r10.tsv r11.tsv r12.tsv r13.tsv r14.tsv r15.tsv r16.tsv r17.tsv r18.tsv r19.tsv r20.tsv "
    [ "$order" = "$want" ] || e2e_fail "recent files after opening entry 5: $order"
}

# ----- odd files named on the command line: ISO-8859-1 text and huge files load as text,
# binary data and a FIFO are refused with the message (and a new book starts)
odd_files() {
    cp "$TABRIX_TEST_DATA/latin1.tsv" "$D/latin 1.tsv"
    head -c 200000 /dev/urandom >"$D/noise.bin"
    awk 'BEGIN { for (i = 1; i <= 200000; i++) print i "\tsome text in the second column" }' \
        >"$D/huge.tsv"
    mkfifo "$D/pipe"
    e2e_start "$D/latin 1.tsv"
    fc_expect_title "latin 1.tsv [TSV content]  - $D/    $B" "ISO-8859-1 file"
    e2e_expect_text "'café" "ISO-8859-1 text converted"
    e2e_quit
    # refused_start FILE WHAT: the program started on FILE shows the load error, then a new book.
    refused_start() {
        "$TABRIX" "$1" >"$HOME/stdout.txt" 2>"$HOME/stderr.txt" &
        E2E_PID=$!
        fc_alert Error 1
        E2E_WIN=$(e2e_find_window "Untitled.*$B" 20)
        [ -n "$E2E_WIN" ] || e2e_fail "no new book after a failed start-up load: $2"
        e2e_focus
        e2e_quit
    }
    refused_start "$D/noise.bin" "binary data"
    e2e_start "$D/huge.tsv"
    fc_expect_title "huge.tsv [TSV content]  - $D/    $B" "huge file"
    e2e_key ctrl+End
    e2e_expect_ref "r200000c2" "every row of the huge file"
    e2e_quit
    refused_start "$D/pipe" "FIFO"
}

for scenario in ${1:-save_1 save_2 questions recent odd_files}; do
    case $scenario in
    save_1) save_types 1 7 1 2 3 7 ;;
    save_2) save_types 8 14 10 11 12 13 14 ;;
    *) "$scenario" ;;
    esac
done
echo "file commands: ok"

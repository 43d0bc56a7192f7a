#!/bin/sh
# CSV as a user meets it: a .csv file named on the command line opens as CSV; a file of
# another name opens as CSV when "CSV" is chosen as the picker's File Type; Save writes
# it back as CSV and Save As offers the CSV type.
. "$TABRIX_SOURCE_DIR/tests/e2e/lib.sh"
. "$TABRIX_SOURCE_DIR/tests/e2e/file_commands_test_lib.sh"
export LANG=C.UTF-8
e2e_start_x
D=$HOME
B="Tabrix 1.0.0"

printf '"Smith, John",12.5,"said ""hi"""\r\n=1+2,2026-12-25,"two\nlines"\r\n' >"$D/people.csv"
printf 'name;value\nbolt;1,5\nnut;2,25\n' >"$D/euro.txt"

# ----- from the command line
e2e_start "$D/people.csv"
fc_expect_title "people.csv [CSV]  - $D/    $B" "CSV named on the command line"
e2e_expect_text "'Smith, John" "quoted field with a comma"
e2e_key Right
e2e_expect_text "12.5" "a number"
e2e_key Right
e2e_expect_text "'said \"hi\"" "doubled quotes"
e2e_key Down Left Left
e2e_expect_text "'=1+2" "a field beginning with = stays text"
e2e_key Right
e2e_expect_text "2026-12-25" "an ISO date"

# ----- File > Open with the CSV type chosen (the entry after "Automatic")
fc_open "euro.txt" 2
fc_gone "Load Project File"
e2e_focus
fc_expect_title "euro.txt [CSV]  - $D/    $B" "opened as CSV"
e2e_key ctrl+Home Down Right
e2e_expect_text "'1,5" "semicolon detected, no decimal comma by default"

# ----- Save keeps the type: the file is now comma-separated
e2e_key ctrl+s
fc_expect_title "euro.txt [CSV]  - $D/    $B" "saved"
got=$(cat "$D/euro.txt")
want=$(printf 'name,value\nbolt,"1,5"\nnut,"2,25"')
[ "$got" = "$want" ] || e2e_fail "saved CSV holds '$got'"

# ----- Save As offers type 15, and the same file opens by its .csv name
e2e_key ctrl+Home
e2e_type "=2^0.5"
e2e_key Return
fc_save_as "root.csv" 15
fc_gone "Save Project File"
e2e_focus
fc_expect_title "root.csv [CSV]  - $D/    $B" "saved as CSV"
got=$(head -1 "$D/root.csv")
[ "$got" = "1.4142135623730951,value" ] || e2e_fail "formula value in CSV: '$got'"
e2e_quit
echo "csv: ok"

#!/bin/sh
# Saving a book as XLSX and ODS from the program: the question before cells beyond the XLSX
# grid are left out (Cancel writes nothing, Save writes the rest), the warning naming them
# after the save, the book still marked as changed, the files read back by openpyxl and
# odfpy, and both opened again in the program from its command line.
. "$TABRIX_SOURCE_DIR/tests/e2e/lib.sh"
. "$TABRIX_SOURCE_DIR/tests/e2e/file_commands_test_lib.sh"
e2e_start_x
D=$HOME
B="Tabrix 1.0.0"
PY=/usr/bin/python3

# The place of type name $1 in the chooser: its line among tabrix-cli's savable types.
type_position() {
    "$TABRIX_CLI" --help | sed -n '/^File types:/,$p' | tail -n +2 | grep -n "  $1\$" | cut -d: -f1
}

# A book whose one sheet has a bold cell at r1c1 and a cell one row below the XLSX grid.
$PY - "$D/far.tbx" <<'PY'
import sys, zipfile
with zipfile.ZipFile(sys.argv[1], "w") as z:
    z.writestr("far/sheet/S", "kept\t2\n" + "\n" * 1048575 + "below\n")
    z.writestr("far/prefs/book.txt", '{ book_prefs disable_locks="0" auto_recalc="1"\n'
               '\t{ sheet_prefs name="S"\n\t\t{ cell ref="r1c1" bold_text="1" }\n\t}\n}\n')
PY
e2e_start "$D/far.tbx"

xlsx=$(type_position XLSX)
[ -n "$xlsx" ] || e2e_fail "XLSX is not among the savable types"
fc_save_as "far.xlsx" "$xlsx"
fc_gone "Save Project File"
fc_focus_window Warning alert
[ -n "${E2E_SHOTS:-}" ] && e2e_shot "$E2E_SHOTS/office_save_question.png"
fc_alert Warning 1 # Cancel
fc_gone Warning
[ ! -e "$D/far.xlsx" ] || e2e_fail "Cancel wrote the file"

fc_save_as "far.xlsx" "$xlsx"
fc_gone "Save Project File"
fc_alert Warning 2 # Save the rest
fc_focus_window Warning alert # the warning after the save names the cell left out
[ -n "${E2E_SHOTS:-}" ] && e2e_shot "$E2E_SHOTS/office_save_warning.png"
fc_alert Warning 1
e2e_focus
# The cell left out is still only in the program: the book stays marked as changed.
fc_expect_title "far.xlsx (Modified) [XLSX]  - $D/    $B" "saved as XLSX without a cell"
$PY - "$D/far.xlsx" <<'PY' || e2e_fail "far.xlsx does not hold the kept cells"
import sys, openpyxl
ws = openpyxl.load_workbook(sys.argv[1])["S"]
assert (ws["A1"].value, ws["B1"].value, ws.max_row, ws["A1"].font.b) == ("kept", 2, 1, True)
PY

# ODS holds the far cell: no question, no warning.
fc_save_as "far.ods" "$(type_position ODS)"
fc_gone "Save Project File"
e2e_focus
fc_expect_title "far.ods [ODS]  - $D/    $B" "saved as ODS"
fc_shown Warning && e2e_fail "a warning for a save that left nothing out"
$PY - "$D/far.ods" <<'PY' || e2e_fail "far.ods does not hold the far cell"
import sys
from odf import opendocument
from odf.table import TableRow
rows = opendocument.load(sys.argv[1]).spreadsheet.getElementsByType(TableRow)
assert str(rows[-1]) == "below", str(rows[-1])
PY
e2e_quit

# The program opens what it wrote (through the workbook reader's module).
for f in far.xlsx:XLSX far.ods:ODS; do
    name=${f%:*}
    e2e_start "$D/$name"
    fc_expect_title "$name [${f#*:}]  - $D/    $B" "$name opened"
    e2e_expect_text "'kept" "r1c1 of $name"
    e2e_quit
done

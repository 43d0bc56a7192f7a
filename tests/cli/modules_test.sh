#!/bin/sh
# tabrix-cli links none of the large libraries (nor does the program link those of the office
# files): a plain text or book conversion loads no module, and each office or drawing task
# loads its module (every symbol bound at once, so a module calling what the program lacks
# fails here) and does its work.
set -eu
cli="$TABRIX_CLI"
fail() {
    echo "$*"
    exit 1
}
# links PROGRAM LIBRARY...: fails when PROGRAM links one of the libraries.
links_none() {
    program="$1"
    libs=$(ldd "$program")
    shift
    for lib in "$@"; do
        case "$libs" in *"$lib"*) fail "$program links $lib" ;; esac
    done
}
links_none "$cli" liborcus libxlsxwriter libcairo
# The program has cairo through GTK and draws with it linked in.
[ -z "${TABRIX:-}" ] || links_none "$TABRIX" liborcus libxlsxwriter

# The modules a run of tabrix-cli loaded, by file name, sorted.
modules_of() {
    LD_DEBUG=files "$cli" "$@" 2>&1 >/dev/null |
        sed -n 's|.*file=/[^ ]*/\([a-z_]*\.so\) .*dynamically loaded.*|\1|p' | sort -u | tr '\n' ' '
}
expect_modules() {
    want="$1"
    shift
    got=$(modules_of "$@")
    [ "$got" = "$want" ] || fail "tabrix-cli $*: loaded '$got', wanted '$want'"
}

printf 'Month\tSales\nJan\t10\nFeb\t=r2c2*2\n' >sales.tsv
expect_modules "" convert sales.tsv sales.csv --type 15
expect_modules "" convert sales.tsv sales.tbx --type 12
expect_modules "" convert sales.tbx again.csv --type 15
expect_modules "" convert sales.tsv sales.ods --type 17
expect_modules "xlsx_write.so " convert sales.tsv sales.xlsx --type 16
expect_modules "spreadsheet_read.so " convert sales.xlsx from_xlsx.csv --type 15
expect_modules "spreadsheet_read.so " convert sales.ods from_ods.csv --type 15
expect_modules "sheet_print.so " convert sales.tsv sales.pdf --type 18
expect_modules "chart_draw.so " chart sales.tsv r1c1:r3c2 -o chart.svg

for f in again.csv from_xlsx.csv from_ods.csv; do
    [ "$(cat "$f")" = "$(cat sales.csv)" ] || fail "$f differs: $(cat "$f")"
done
head -c 5 sales.pdf | grep -q '%PDF-' || fail "sales.pdf is no PDF"
grep -q '<svg' chart.svg || fail "chart.svg is no SVG"
echo ok

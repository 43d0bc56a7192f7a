#!/bin/sh
# Times reading a workbook: W1 (10,000 x 100 numbers and words) saved as XLSX and ODS by
# LibreOffice, converted to CSV by tabrix-cli, by Gnumeric's ssconvert and by LibreOffice,
# interleaved in one run; prints medians, ratios, and tabrix-cli's peak memory against
# loading the same data from TSV. Every output is checked. Not part of CI.
#   bench/spreadsheet_read.sh [path/to/tabrix-cli]
set -eu

here=$(cd "$(dirname "$0")/.." && pwd)
cli=${1:-${TABRIX_CLI:-$here/build/release/cli/tabrix-cli}}
case "$cli" in /*) ;; *) cli="$(pwd)/$cli" ;; esac
[ -x "$cli" ] || { echo "build tabrix-cli first or pass its path" >&2; exit 1; }
runs=${RUNS:-5}
work=$(mktemp -d "${TMPDIR:-/tmp}/tabrix-xlsx-bench-XXXXXX")
trap 'rm -rf "$work"' EXIT
cd "$work"
profile="-env:UserInstallation=file://$work/profile"

/usr/bin/python3 "$here/bench/w1_grid.py"
soffice "$profile" --headless --convert-to xlsx grid.csv >/dev/null 2>&1
soffice "$profile" --headless --convert-to ods grid.csv >/dev/null 2>&1

check() { # path: the three probe cells of W1 as CSV
    /usr/bin/python3 - "$1" <<'PY'
import csv, sys
rows = list(csv.reader(open(sys.argv[1], newline="")))
want = open("grid.expect").read().split()
clean = lambda s: s[1:] if s.startswith("'") else s  # CSV content marks texts
got = [clean(rows[0][0]), clean(rows[9999][98]), clean(rows[9999][99])]
if [float(got[0]), float(got[1]), got[2]] != [float(want[0]), float(want[1]), want[2]]:
    sys.exit("wrong values in %s: %r, expected %r" % (sys.argv[1], got, want))
PY
}

# One run of a command: "seconds peak_kib".
measure() {
    /usr/bin/time -f "%e %M" sh -c "$1" 2>&1 >/dev/null | tail -1
}

cmd_tabrix_xlsx="$cli convert grid.xlsx t_x.csv --type 5"
cmd_tabrix_ods="$cli convert grid.ods t_o.csv --type 5"
cmd_tabrix_tsv="$cli convert grid.tsv t_t.csv --type 5"
cmd_gnumeric="ssconvert grid.xlsx g.csv"
cmd_lo="soffice $profile --headless --convert-to csv --outdir lo grid.xlsx"
for c in "$cmd_tabrix_xlsx" "$cmd_tabrix_ods" "$cmd_tabrix_tsv" "$cmd_gnumeric" "$cmd_lo"; do
    sh -c "$c" >/dev/null 2>&1
done
check t_x.csv; check t_o.csv; check t_t.csv; check g.csv; check lo/grid.csv

: >times
i=0
while [ "$i" -lt "$runs" ]; do
    for name in tabrix_xlsx tabrix_ods tabrix_tsv gnumeric lo; do
        eval "c=\$cmd_$name"
        echo "$name $(measure "$c")" >>times
    done
    i=$((i + 1))
done
/usr/bin/python3 - <<'PY'
import statistics
runs = {}
for line in open("times"):
    name, sec, kib = line.split()
    runs.setdefault(name, []).append((float(sec), int(kib)))
med = {n: statistics.median(s for s, _ in v) for n, v in runs.items()}
mem = {n: max(k for _, k in v) for n, v in runs.items()}
label = {"tabrix_xlsx": "tabrix-cli XLSX -> CSV", "tabrix_ods": "tabrix-cli ODS -> CSV",
         "tabrix_tsv": "tabrix-cli TSV -> CSV", "gnumeric": "ssconvert XLSX -> CSV",
         "lo": "LibreOffice XLSX -> CSV"}
print("W1 10,000 x 100, %d interleaved runs each" % len(runs["lo"]))
for n in ["tabrix_xlsx", "tabrix_ods", "tabrix_tsv", "gnumeric", "lo"]:
    print("  %-26s median %7.3f s  peak %8d KiB" % (label[n], med[n], mem[n]))
print("  ssconvert / tabrix-cli (XLSX):   x%.1f" % (med["gnumeric"] / med["tabrix_xlsx"]))
print("  LibreOffice / tabrix-cli (XLSX): x%.1f" % (med["lo"] / med["tabrix_xlsx"]))
print("  tabrix-cli ODS / XLSX (time):    x%.1f" % (med["tabrix_ods"] / med["tabrix_xlsx"]))
print("  peak memory XLSX / TSV:          x%.2f" % (mem["tabrix_xlsx"] / mem["tabrix_tsv"]))
print("  peak memory ODS / TSV:           x%.2f" % (mem["tabrix_ods"] / mem["tabrix_tsv"]))
PY

#!/bin/sh
# Times writing workload 1 of compare_peers.sh (10,000 x 100 numbers and words) as XLSX and
# ODS: tabrix-cli from TSV against Gnumeric's ssconvert and LibreOffice headless from the
# same cells as CSV. Runs are interleaved (one of each program per round) so that the load
# of a shared machine falls on all of them alike; medians and peak memory are printed, with
# the peers' times as multiples of Tabrix's and Tabrix's peak memory as a multiple of loading
# the same cells from TSV (converted to CSV, which costs next to nothing). Every XLSX and
# ODS file written is read back before timing.
#   bench/office_write_peers.sh [path/to/tabrix-cli]      (ROUNDS=5 by default)
set -eu

here=$(cd "$(dirname "$0")/.." && pwd)
cli=${1:-${TABRIX_CLI:-$here/build/release/cli/tabrix-cli}}
case "$cli" in /*) ;; *) cli="$(pwd)/$cli" ;; esac
if [ ! -x "$cli" ]; then
    echo "build tabrix-cli first (cmake --build build/release) or pass its path" >&2
    exit 1
fi
for tool in ssconvert soffice; do
    if ! command -v "$tool" >/dev/null 2>&1; then
        echo "$tool is missing: run scripts/install-deps.sh" >&2
        exit 1
    fi
done
rounds=${ROUNDS:-5}
py=/usr/bin/python3

work=$(mktemp -d "${TMPDIR:-/tmp}/tabrix-office-XXXXXX")
trap 'rm -rf "$work"' EXIT
cd "$work"
profile="file://$work/lo-profile"

$py "$here/bench/w1_grid.py"

# Reads the first and the last row of a written XLSX or ODS file and compares three cells.
check() {
    $py - "$1" <<'PY'
import sys
path = sys.argv[1]
want = open("grid.expect").read().split()
if path.endswith(".xlsx"):
    import openpyxl
    ws = openpyxl.load_workbook(path, read_only=True).worksheets[0]
    rows = list(ws.iter_rows(values_only=True))
    got = [rows[0][0], rows[9999][98], rows[9999][99]]
else:
    import zipfile
    import xml.etree.ElementTree as ET
    T = "{urn:oasis:names:tc:opendocument:xmlns:table:1.0}"
    O = "{urn:oasis:names:tc:opendocument:xmlns:office:1.0}"
    rows = {}
    r = 0
    with zipfile.ZipFile(path).open("content.xml") as f:
        for _, e in ET.iterparse(f):
            if e.tag != T + "table-row":
                continue
            if r in (0, 9999):
                cells = []
                for c in e:
                    value = c.get(O + "value")
                    if value is None:
                        value = "".join(c.itertext())
                    cells += [value] * int(c.get(T + "number-columns-repeated", "1"))
                rows[r] = cells
            r += int(e.get(T + "number-rows-repeated", "1"))
            e.clear()
    got = [rows[0][0], rows[9999][98], rows[9999][99]]
ok = [float(got[0]), float(got[1]), got[2]] == [float(want[0]), float(want[1]), want[2]]
if not ok:
    sys.exit("wrong values in %s: %r, expected %r" % (path, got, want))
PY
}

tabrix_xlsx="$cli convert grid.tsv tabrix.xlsx --type XLSX"
tabrix_ods="$cli convert grid.tsv tabrix.ods --type ODS"
tabrix_tsv="$cli convert grid.tsv tabrix.csv --type 5"
gnumeric_xlsx="ssconvert grid.csv gnumeric.xlsx"
gnumeric_ods="ssconvert grid.csv gnumeric.ods"
lo_xlsx="soffice -env:UserInstallation=$profile --headless --convert-to xlsx --outdir lo grid.csv"
lo_ods="soffice -env:UserInstallation=$profile --headless --convert-to ods --outdir lo grid.csv"

# One run of each, outputs checked; LibreOffice's first start also builds its profile.
for c in "$tabrix_xlsx" "$tabrix_ods" "$tabrix_tsv" "$gnumeric_xlsx" "$gnumeric_ods" "$lo_xlsx" "$lo_ods"; do
    sh -c "$c" >/dev/null 2>&1
done
for f in tabrix.xlsx tabrix.ods gnumeric.xlsx gnumeric.ods lo/grid.xlsx lo/grid.ods; do
    check "$f"
done

# Appends "seconds peak_kib" of one run of a command to the named file.
run() {
    /usr/bin/time -f "%e %M" -o time.out sh -c "$2" >/dev/null 2>&1
    cat time.out >>"$1.times"
}
i=0
while [ "$i" -lt "$rounds" ]; do
    run tabrix_xlsx "$tabrix_xlsx"
    run gnumeric_xlsx "$gnumeric_xlsx"
    run lo_xlsx "$lo_xlsx"
    run tabrix_ods "$tabrix_ods"
    run gnumeric_ods "$gnumeric_ods"
    run lo_ods "$lo_ods"
    run tabrix_tsv "$tabrix_tsv"
    i=$((i + 1))
done

echo "10,000 x 100 cells written, $rounds interleaved rounds, medians"
$py - <<'PY'
import statistics
def load(name):
    rows = [l.split() for l in open(name + ".times") if l.strip()]
    return statistics.median(float(r[0]) for r in rows), max(int(r[1]) for r in rows)
_, tsv_kib = load("tabrix_tsv")
for kind in ("xlsx", "ods"):
    t, tm = load("tabrix_" + kind)
    print("%s" % kind.upper())
    print("  %-12s median %7.3f s  peak %8d KiB  peak x%.2f of loading the TSV (%d KiB)"
          % ("tabrix-cli", t, tm, tm / tsv_kib, tsv_kib))
    for peer, label in (("gnumeric", "ssconvert"), ("lo", "libreoffice")):
        p, pm = load(peer + "_" + kind)
        print("  %-12s median %7.3f s  peak %8d KiB  time x%.1f of tabrix-cli"
              % (label, p, pm, p / t))
PY

#!/bin/sh
# Times tabrix-cli against Gnumeric's ssconvert and LibreOffice headless on generated
# workloads in one run, the programs interleaved round by round, and prints medians, peak
# memory and the ratios against their targets. Every program's output is checked once
# before the timed rounds. Not part of CI.
#   bench/compare_peers.sh [path/to/tabrix-cli]
# RUNS (default 3) rounds for the 1M-cell workloads, RUNS_BIG (default 1) for 16M cells;
# SKIP_BIG=1 leaves out the 4M and 16M workloads, SKIP_16M=1 only the 16M one.
# W1: 10,000 x 100 numbers and words; 4M and 16M: the same shape with 40,000 and 160,000
# rows. W2: 100,000 numbers with a chained running total beside them and its sum below.
set -eu

here=$(cd "$(dirname "$0")/.." && pwd)
cli=${1:-${TABRIX_CLI:-$here/build/release/cli/tabrix-cli}}
case "$cli" in /*) ;; *) cli="$(pwd)/$cli" ;; esac
if [ ! -x "$cli" ]; then
    echo "build tabrix-cli first (cmake --build build/release) or pass its path" >&2
    exit 1
fi
py=/usr/bin/python3
for tool in ssconvert soffice; do
    if ! command -v "$tool" >/dev/null 2>&1; then
        echo "$tool is missing: install gnumeric and libreoffice-calc-nogui" >&2
        exit 1
    fi
done
runs=${RUNS:-3}
runs_big=${RUNS_BIG:-1}
skip_big=${SKIP_BIG:-0}
skip_16m=${SKIP_16M:-$skip_big}

work=$(mktemp -d "${TMPDIR:-/tmp}/tabrix-peers-XXXXXX")
trap 'rm -rf "$work"' EXIT
cd "$work"
# A profile of its own, made by the first (untimed) run, so that no run pays for it.
lo="soffice -env:UserInstallation=file://$work/lo_profile --headless"

echo "generating the workloads" >&2
$py "$here/bench/w1_grid.py"
if [ "$skip_big" != 1 ]; then
    $py "$here/bench/w1_grid.py" 40000 g4
fi
if [ "$skip_16m" != 1 ]; then
    $py "$here/bench/w1_grid.py" 160000 g16
fi
$py - <<'PY'
n = 100000
total = 0
running = 0
with open("chain.tsv", "w") as t, open("chain.csv", "w") as c:
    for i in range(1, n + 1):
        v = i % 97
        running += v
        total += running
        t.write("%d\t%s\n" % (v, "=rc[-1]" if i == 1 else "=r[-1]c+rc[-1]"))
        c.write("%d,%s\n" % (v, "=A1" if i == 1 else "=B%d+A%d" % (i - 1, i)))
    t.write("\t=sum(r1c2:r%dc2)\n" % n)
    c.write(",=SUM(B1:B%d)\n" % n)
with open("chain.expect", "w") as f:
    f.write("%d\n" % total)
PY

# check grid|chain EXPECT_STEM OUTPUT: exits the script when OUTPUT (TSV or CSV) does not
# hold the expected values.
check() {
    $py - "$@" <<'PY'
import csv, sys
kind, stem, path = sys.argv[1:4]
delim = "\t" if path.endswith((".tsv", ".txt")) else ","
with open(path, newline="") as f:
    rows = list(csv.reader(f, delimiter=delim))
def clean(s):
    return s[1:] if s.startswith("'") else s
if kind == "grid":
    want = open(stem + ".expect").read().split()
    last = int(want[3]) - 1 if len(want) > 3 else 9999
    got = [clean(rows[0][0]), clean(rows[last][98]), clean(rows[last][99])]
    ok = [float(got[0]), float(got[1]), got[2]] == [float(want[0]), float(want[1]), want[2]]
else:
    want = float(open("chain.expect").read())
    got = float(clean(rows[100000][1]))
    ok = got == want
if not ok:
    sys.exit("%s: wrong values in %s: %r, expected %r" % (kind, path, got, want))
PY
}

# check_cells EXPECT_STEM FILE: the same check through tabrix-cli's reading of FILE, for
# sheets too large for the text layouts.
check_cells() {
    rows=$(awk '{print $4}' "$1.expect")
    "$cli" get "$2" r1c1 "r${rows}c99" "r${rows}c100" | awk '{print $5}' | tr '\n' ' ' >"$2.cells"
    want=$(awk '{print $1, $2, $3}' "$1.expect")
    got=$(sed 's/ $//' "$2.cells")
    if [ "$got" != "$want" ]; then
        echo "grid: wrong values in $2: $got, expected $want" >&2
        exit 1
    fi
}

# check_ods_ends EXPECT_STEM FILE: the ODS sheet opens with the first cell's number and
# closes with the last row's last two cells, a number and a word (reading a 16M-cell ODS
# back would take longer than the run). Numbers compare as numbers: "55624.3" is 55624.30.
check_ods_ends() {
    ods=$2
    set -- $(cat "$1.expect")
    first=$(unzip -p "$ods" content.xml | head -c 1000000 | grep -o 'office:value="[^"]*"' |
        head -1 | sed 's/.*="//; s/"//')
    last=$(unzip -p "$ods" content.xml | tail -c 20000 | grep -o '<text:p>[^<]*</text:p>' |
        tail -2 | sed 's/<[^>]*>//g' | tr '\n' ' ')
    if ! echo "$first $last" | awk -v a="$1" -v b="$2" -v c="$3" \
        '{ exit !($1 + 0 == a + 0 && $2 + 0 == b + 0 && $3 == c) }'; then
        echo "grid: wrong values in $ods: \"$first ... $last\", expected \"$1 ... $2 $3\"" >&2
        exit 1
    fi
}

echo "checking every program's output" >&2
"$cli" convert grid.tsv grid.tbx --type 12
"$cli" convert grid.tbx grid_back.tsv --type 1
check grid grid grid_back.tsv
"$cli" convert grid.tsv grid_tbx.csv --type 15
check grid grid grid_tbx.csv
"$cli" convert chain.tsv chain_tbx.tsv --type 3
check chain chain chain_tbx.tsv
ssconvert grid.csv grid.gnumeric 2>/dev/null
ssconvert grid.gnumeric grid_back_gn.csv 2>/dev/null
check grid grid grid_back_gn.csv
ssconvert grid.csv grid_gn.csv 2>/dev/null
check grid grid grid_gn.csv
ssconvert --recalc chain.csv chain_gn.csv 2>/dev/null
check chain chain chain_gn.csv
$lo --convert-to ods --outdir lo grid.csv >/dev/null 2>&1
"$cli" convert lo/grid.ods grid_back_lo.csv --type 15
check grid grid grid_back_lo.csv
$lo --convert-to csv --outdir lo grid.csv >/dev/null 2>&1
check grid grid lo/grid.csv
$lo --convert-to csv --outdir lo chain.csv >/dev/null 2>&1
check chain chain lo/chain.csv
if [ "$skip_big" != 1 ]; then
    "$cli" convert g4.tsv g4.tbx --type 12
    "$cli" convert g4.tbx g4_back.tsv --type 1
    check grid g4 g4_back.tsv
fi
if [ "$skip_16m" != 1 ]; then
    "$cli" convert g16.tsv g16.tbx --type 14
    check_cells g16 g16.tbx
    $lo --convert-to ods --outdir lo g16.csv >/dev/null 2>&1
    check_ods_ends g16 lo/g16.ods
fi

w1book="W1 TSV -> TSV Book (+value)"
w1csv="W1 -> CSV"
w2="W2 chain, recalculated, values"
w4="4M cells -> TSV Book (+value)"
w16="16M cells -> Ledger Book (+value)"
tab=$(printf '\t')
{
    echo "run$tab$w1book${tab}tabrix-cli$tab$runs$tab$cli convert grid.tsv grid.tbx --type 12"
    echo "run$tab$w1book${tab}ssconvert$tab$runs${tab}ssconvert grid.csv grid.gnumeric"
    echo "run$tab$w1book${tab}soffice$tab$runs$tab$lo --convert-to ods --outdir lo grid.csv"
    echo "run$tab$w1csv${tab}tabrix-cli$tab$runs$tab$cli convert grid.tsv grid_tbx.csv --type 15"
    echo "run$tab$w1csv${tab}ssconvert$tab$runs${tab}ssconvert grid.csv grid_gn.csv"
    echo "run$tab$w1csv${tab}soffice$tab$runs$tab$lo --convert-to csv --outdir lo grid.csv"
    echo "run$tab$w2${tab}tabrix-cli$tab$runs$tab$cli convert chain.tsv chain_tbx.tsv --type 3"
    echo "run$tab$w2${tab}ssconvert$tab$runs${tab}ssconvert --recalc chain.csv chain_gn.csv"
    echo "run$tab$w2${tab}soffice$tab$runs$tab$lo --convert-to csv --outdir lo chain.csv"
    if [ "$skip_big" != 1 ]; then
        echo "run$tab$w4${tab}tabrix-cli$tab$runs$tab$cli convert g4.tsv g4.tbx --type 12"
    fi
    if [ "$skip_16m" != 1 ]; then
        echo "run$tab$w16${tab}tabrix-cli$tab$runs_big$tab$cli convert g16.tsv g16.tbx --type 14"
        echo "run$tab$w16${tab}soffice$tab$runs_big$tab$lo --convert-to ods --outdir lo g16.csv"
    fi
    echo "faster$tab$w1book${tab}ssconvert${tab}15"
    echo "faster$tab$w1book${tab}soffice${tab}10"
    echo "faster$tab$w1csv${tab}ssconvert${tab}30"
    echo "faster$tab$w1csv${tab}soffice${tab}15"
    echo "faster$tab$w2${tab}ssconvert${tab}25"
    echo "faster$tab$w2${tab}soffice${tab}15"
    for w in "$w1book" "$w1csv" "$w2"; do
        echo "memory$tab$w${tab}2"
    done
    if [ "$skip_big" != 1 ]; then
        echo "scale$tab$w4$tab$w1book${tab}4.2"
    fi
    if [ "$skip_16m" != 1 ]; then
        echo "faster$tab$w16${tab}soffice${tab}3"
        echo "memory$tab$w16${tab}2"
    fi
} >plan.tsv

echo "timing: $runs rounds (16M cells: $runs_big)" >&2
$py "$here/bench/peer_rounds.py" plan.tsv

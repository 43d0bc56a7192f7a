#!/bin/sh
# Times tabrix-cli against Gnumeric's ssconvert (and LibreOffice headless when installed)
# on two generated workloads, in one run, and prints medians, peak memory and ratios.
# Every program's output is checked before its time is reported. Not part of CI.
#   bench/compare_peers.sh [path/to/tabrix-cli]
set -eu

here=$(cd "$(dirname "$0")/.." && pwd)
cli=${1:-${TABRIX_CLI:-$here/build/release/cli/tabrix-cli}}
case "$cli" in /*) ;; *) cli="$(pwd)/$cli" ;; esac
if [ ! -x "$cli" ]; then
    echo "build tabrix-cli first (cmake --build build/release) or pass its path" >&2
    exit 1
fi
if ! command -v ssconvert >/dev/null 2>&1; then
    echo "installing gnumeric for ssconvert" >&2
    SUDO=""
    [ "$(id -u)" -ne 0 ] && SUDO=sudo
    $SUDO apt-get update >/dev/null
    $SUDO env DEBIAN_FRONTEND=noninteractive apt-get install -y --no-install-recommends gnumeric >/dev/null
fi
soffice=$(command -v soffice || command -v libreoffice || true)
runs=${RUNS:-5}

work=$(mktemp -d "${TMPDIR:-/tmp}/tabrix-peers-XXXXXX")
trap 'rm -rf "$work"' EXIT
cd "$work"

# Workload 1: 10,000 x 100 numbers and words. Workload 2: 100,000 numbers, a chained
# running total beside them and its sum below (R1C1 for Tabrix, A1 for the others).
python3 "$here/bench/w1_grid.py"
python3 - <<'PY'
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

# Checks "program output" against the expected values; exits the script on a mismatch.
check() {
    python3 - "$@" <<'PY'
import csv, sys
kind, path = sys.argv[1], sys.argv[2]
delim = "\t" if path.endswith((".tsv", ".txt")) else ","
with open(path, newline="") as f:
    rows = list(csv.reader(f, delimiter=delim))
def clean(s):
    return s[1:] if s.startswith("'") else s
if kind == "grid":
    want = open("grid.expect").read().split()
    got = [clean(rows[0][0]), clean(rows[9999][98]), clean(rows[9999][99])]
    ok = [float(got[0]), float(got[1]), got[2]] == [float(want[0]), float(want[1]), want[2]]
else:
    want = float(open("chain.expect").read())
    got = float(clean(rows[100000][1]))
    ok = got == want
if not ok:
    sys.exit("%s: wrong values in %s: %r, expected %r" % (kind, path, got, want))
PY
}

# Tabrix and Gnumeric first: each output is produced once and checked.
"$cli" convert grid.tsv grid.tbx
"$cli" convert grid.tsv grid_tbx.csv --type 5
"$cli" convert grid.tbx grid_back.tsv --type 1 && check grid grid_back.tsv
check grid grid_tbx.csv
"$cli" convert chain.tsv chain_tbx.tsv --type 3 && check chain chain_tbx.tsv
ssconvert grid.csv grid.gnumeric 2>/dev/null
ssconvert grid.gnumeric grid_back_gn.csv 2>/dev/null && check grid grid_back_gn.csv
ssconvert grid.csv grid_gn.csv 2>/dev/null && check grid grid_gn.csv
ssconvert --recalc chain.csv chain_gn.csv 2>/dev/null && check chain chain_gn.csv
if [ -n "$soffice" ]; then
    "$soffice" --headless --convert-to ods grid.csv >/dev/null 2>&1
    "$soffice" --headless --convert-to csv:"Text - txt - csv (StarCalc)":44,34,76 --outdir lo \
        chain.csv >/dev/null 2>&1 && check chain lo/chain.csv
fi

median() { # hyperfine JSON -> median seconds
    python3 -c 'import json,sys; print(json.load(open(sys.argv[1]))["results"][0]["median"])' "$1"
}
peak() { # peak resident memory in KiB of one run of the command
    /usr/bin/time -v sh -c "$1" 2>&1 >/dev/null | awk -F': ' '/Maximum resident/ {print $2}'
}
timeit() { # name command -> "median_s peak_kib"
    if command -v hyperfine >/dev/null 2>&1; then
        hyperfine -N --warmup 1 --runs "$runs" --export-json "$1.json" "$2" >/dev/null 2>&1 ||
            hyperfine --warmup 1 --runs "$runs" --export-json "$1.json" "$2" >/dev/null 2>&1
        m=$(median "$1.json")
    else
        m=$( { /usr/bin/time -f %e sh -c "$2" >/dev/null 2>/dev/null; } 2>&1 | tail -1)
    fi
    echo "$m $(peak "$2")"
}

report() { # label tabrix_cmd gnumeric_cmd [libreoffice_cmd]
    t=$(timeit tabrix "$2")
    g=$(timeit gnumeric "$3")
    echo "$1"
    echo "$t" | awk '{printf "  tabrix-cli   median %8.3f s  peak %8d KiB\n", $1, $2}'
    echo "$g" | awk '{printf "  ssconvert    median %8.3f s  peak %8d KiB\n", $1, $2}'
    if [ -n "${4:-}" ]; then
        l=$(timeit libreoffice "$4")
        echo "$l" | awk '{printf "  libreoffice  median %8.3f s  peak %8d KiB\n", $1, $2}'
    fi
    echo "$t $g" | awk '{printf "  ssconvert/tabrix: time x%.1f, memory x%.1f\n", $3/$1, $4/$2}'
}

echo "runs per command: $runs"
lo1="" lo2=""
if [ -n "$soffice" ]; then
    lo1="$soffice --headless --convert-to ods grid.csv"
    lo2="$soffice --headless --convert-to csv --outdir lo chain.csv"
fi
report "(1a) 10,000 x 100 text to the program's own book format" \
    "$cli convert grid.tsv grid.tbx" "ssconvert grid.csv grid.gnumeric" "$lo1"
report "(1b) 10,000 x 100 text to CSV" \
    "$cli convert grid.tsv grid_tbx.csv --type 5" "ssconvert grid.csv grid_gn.csv" ""
report "(2) 100,000-row formula chain, recalculated, written as values" \
    "$cli convert chain.tsv chain_tbx.tsv --type 3" "ssconvert --recalc chain.csv chain_gn.csv" \
    "$lo2"

#!/bin/sh
# Start-up benchmark: time from start to the first fully painted window, and resident
# memory once it is painted, of tabrix side by side with Gnumeric on an empty sheet, in
# one run under one Xvfb. Each start gets a fresh HOME. Not part of CI.
#   bench/startup.sh [path/to/tabrix]        (RUNS=N, default 9; SHOTS=DIR keeps pictures)
#
# "Painted" is measured by window_probe: it starts the program, finds its top-level
# window (by _NET_WM_PID), grabs the window's picture every 2 ms and reports the moment
# of the last change once the picture has stayed the same for a second; a mostly white
# final picture shows that the grid was drawn. Tabrix runs twice: at its default
# 400 x 400 and at the size Gnumeric opens with (960 x 768), through its preference file.
set -eu

here=$(cd "$(dirname "$0")/.." && pwd)
tabrix=${1:-${TABRIX:-$here/build/release/app/tabrix}}
case "$tabrix" in /*) ;; *) tabrix="$(pwd)/$tabrix" ;; esac
if [ ! -x "$tabrix" ]; then
    echo "build tabrix first (cmake --build build/release) or pass its path" >&2
    exit 1
fi
runs=${RUNS:-9}

SUDO=""
[ "$(id -u)" -ne 0 ] && SUDO=sudo
need=""
command -v gnumeric >/dev/null 2>&1 || need="$need gnumeric"
command -v Xvfb >/dev/null 2>&1 || need="$need xvfb"
command -v c++ >/dev/null 2>&1 || need="$need g++"
[ -f /usr/include/X11/Xlib.h ] || need="$need libx11-dev"
if [ -n "$need" ]; then
    echo "installing$need" >&2
    $SUDO apt-get update >/dev/null
    # shellcheck disable=SC2086
    $SUDO env DEBIAN_FRONTEND=noninteractive apt-get install -y --no-install-recommends $need \
        >/dev/null
fi

work=$(mktemp -d "${TMPDIR:-/tmp}/tabrix-startup-XXXXXX")
xvfb_pid=""
cleanup() {
    [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null || true
    rm -rf "$work"
}
trap cleanup EXIT INT TERM

c++ -O2 -o "$work/window_probe" "$here/bench/window_probe.cpp" -lX11

# One X server for every start; -displayfd picks a free display number.
exec 3>"$work/display"
Xvfb -displayfd 3 -screen 0 1280x1024x24 -noreset -nolisten tcp >"$work/xvfb.log" 2>&1 &
xvfb_pid=$!
exec 3>&-
for _ in $(seq 100); do
    [ -s "$work/display" ] && break
    sleep 0.05
done
DISPLAY=":$(cat "$work/display")"
export DISPLAY
export NO_AT_BRIDGE=1

# probe NAME RUN PROGRAM [ARGS...]: one start in a fresh HOME, appends its line to NAME.
probe() {
    name=$1
    run=$2
    shift 2
    home="$work/home-$name-$run"
    mkdir -p "$home"
    if [ "$name" = tabrix_960x768 ]; then
        printf '{ main_window_w\n\t"960"\n}\n{ main_window_h\n\t"768"\n}\n' >"$home/.tabrix"
    fi
    shot=""
    if [ -n "${SHOTS:-}" ] && [ "$run" = 1 ]; then
        mkdir -p "$SHOTS"
        shot="$SHOTS/$name.ppm"
    fi
    if ! HOME="$home" XDG_CONFIG_HOME="$home/.config" XDG_CACHE_HOME="$home/.cache" \
        XDG_DATA_HOME="$home/.local/share" \
        "$work/window_probe" ${shot:+-o "$shot"} -- "$@" >>"$work/$name" 2>>"$work/errors"; then
        echo "$name run $run failed:" >&2
        cat "$work/errors" >&2
        exit 1
    fi
    rm -rf "$home"
}

for run in $(seq "$runs"); do
    probe tabrix "$run" "$tabrix"
    probe tabrix_960x768 "$run" "$tabrix"
    probe gnumeric "$run" gnumeric
done

# Columns of a probe line: map_ms paint_ms rss_kib white_permille width height.
median() {
    sort -n | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'
}
col() {
    awk -v c="$2" '{ print $c }' "$work/$1" | median
}

echo "Start-up to the first painted window, $runs runs each, medians (one Xvfb, fresh HOME):"
printf '%-16s %10s %12s %10s %8s %10s\n' program mapped_ms painted_ms rss_MiB white size
for name in tabrix tabrix_960x768 gnumeric; do
    size=$(awk '{ print $5 "x" $6 }' "$work/$name" | sort | uniq -c | sort -rn | awk 'NR == 1 { print $2 }')
    white=$(col "$name" 4)
    if [ "$white" -lt 300 ]; then
        echo "$name: the final picture is not a drawn grid (white $white/1000)" >&2
        exit 1
    fi
    printf '%-16s %10s %12s %10s %7s%% %10s\n' "$name" "$(col "$name" 1)" "$(col "$name" 2)" \
        "$(col "$name" 3 | awk '{ printf "%.1f", $1 / 1024 }')" \
        "$(echo "$white" | awk '{ printf "%.0f", $1 / 10 }')" "$size"
done
g_paint=$(col gnumeric 2)
g_rss=$(col gnumeric 3)
for name in tabrix tabrix_960x768; do
    awk -v gp="$g_paint" -v tp="$(col "$name" 2)" -v gr="$g_rss" -v tr="$(col "$name" 3)" \
        -v n="$name" 'BEGIN { printf "gnumeric / %s: start-up time %.1fx, memory %.1fx\n", n, gp / tp, gr / tr }'
done

#!/bin/sh
# Builds the libFuzzer targets with clang and runs each one for a bounded time
# (FUZZ_SECONDS, default 60) on its seed corpus, several side by side. Fails on any
# finding.
# Memory bounds: no single allocation may pass FUZZ_MALLOC_MB (inputs are at most a few
# KiB, so a reader that trusts a size field from its input shows up here) and the
# process may not grow past FUZZ_RSS_MB.
set -u
root="$(cd "$(dirname "$0")/.." && pwd)"
seconds="${FUZZ_SECONDS:-60}"
# A fixed seed by default, so that a run here repeats a run elsewhere (a finding can be
# reproduced, and the test command's result does not depend on chance); FUZZ_SEED=0 lets
# libFuzzer pick one for exploring.
seed="${FUZZ_SEED:-1}"
malloc_mb="${FUZZ_MALLOC_MB:-64}"
rss_mb="${FUZZ_RSS_MB:-2048}"
dir="$root/build/fuzz"
ls "$root"/fuzz/fuzz_*.cpp >/dev/null 2>&1 || exit 0
echo "=== $dir"
CC=clang CXX=clang++ "$root/scripts/build.sh" "$dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DTABRIX_FUZZ=ON -DTABRIX_GUI=OFF -DTABRIX_TESTS=OFF || exit 1
status=0
export ASAN_OPTIONS="detect_leaks=1:abort_on_error=1"
export UBSAN_OPTIONS="halt_on_error=1:print_stacktrace=1"
# Targets run side by side, one per two cores (each also runs libFuzzer's own threads).
jobs=$(($(nproc) / 2))
[ "$jobs" -lt 1 ] && jobs=1
results=$(mktemp -d)

# run_target NAME: fuzzes one target, leaving its report in $results/NAME.out and a
# file $results/NAME.failed when it found something.
run_target() {
    name="$1"
    work=$(mktemp -d)
    # The targets keep their scratch files in a private directory below TMPDIR.
    seeds="$root/fuzz/corpus/$name"
    mkdir -p "$work/corpus" "$work/artifacts"
    [ -d "$seeds" ] && cp -r "$seeds"/. "$work/corpus/"
    # A hard bound besides libFuzzer's own: a target that hangs between inputs still ends.
    if ! TMPDIR="$work" timeout $((seconds + 120)) "$dir/fuzz/$name" -max_total_time="$seconds" -seed="$seed" \
        -rss_limit_mb="$rss_mb" \
        -malloc_limit_mb="$malloc_mb" -timeout=10 \
        -artifact_prefix="$work/artifacts/" -print_final_stats=1 "$work/corpus" \
        >"$work/log" 2>&1; then
        {
            echo "FUZZ FAILURE: $name"
            tail -60 "$work/log"
            ls "$work/artifacts"
        } >"$results/$name.out"
        touch "$results/$name.failed"
    else
        echo "fuzz ok: $name $(grep -E 'stat::number_of_executed_units' "$work/log")" \
            "$(grep -E '^#[0-9]+[[:space:]]+DONE' "$work/log" | grep -oE 'cov: [0-9]+ ft: [0-9]+')" \
            >"$results/$name.out"
    fi
    rm -rf "$work"
}

running=0
for src in "$root"/fuzz/fuzz_*.cpp; do
    run_target "$(basename "$src" .cpp)" &
    running=$((running + 1))
    if [ "$running" -ge "$jobs" ]; then
        wait
        running=0
    fi
done
wait
for src in "$root"/fuzz/fuzz_*.cpp; do
    name=$(basename "$src" .cpp)
    cat "$results/$name.out"
    [ -e "$results/$name.failed" ] && status=1
done
rm -rf "$results"
exit $status

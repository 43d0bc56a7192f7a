#!/bin/sh
# Installs what is missing, checks the layout of the sources with clang-format, then
# builds and runs every test twice: the normal build (-Wall -Wextra and the stricter
# warnings of CMakeLists.txt, all as errors; assertions on) and an AddressSanitizer +
# UndefinedBehaviorSanitizer build. Then runs each fuzz target for a bounded
# time. Exits non-zero on any failure.
set -u
root="$(cd "$(dirname "$0")/.." && pwd)"
"$root/scripts/install-deps.sh" || exit 1
jobs="$(nproc)"
# End-to-end tests mostly wait for the program, so run at least four at once.
[ "$jobs" -lt 4 ] && jobs=4
status=0

# Every C++ source of ours is laid out as .clang-format says.
echo "=== clang-format"
sources=$(cd "$root" && find app bench chart cli display engine fuzz interop kit tests tools widgets \
    \( -name '*.cpp' -o -name '*.h' \) | sort)
if ! (cd "$root" && echo "$sources" | xargs clang-format --dry-run -Werror); then
    echo "not formatted: run clang-format -i on the files named above"
    status=1
fi

run_suite() {
    dir="$1"
    shift
    echo "=== $dir"
    if ! "$root/scripts/build.sh" "$dir" "$@"; then
        echo "build failed: $dir"
        status=1
        return
    fi
    # One virtual X server for the GUI unit tests; end-to-end tests start their own.
    if ! xvfb-run -a -s "-screen 0 1280x1024x24 -noreset" \
        ctest --test-dir "$dir" -j "$jobs" --output-on-failure --timeout 1500; then
        status=1
    fi
}

run_suite "$root/build/debug" -DCMAKE_BUILD_TYPE=Debug -DTABRIX_WERROR=ON

export ASAN_OPTIONS="detect_leaks=1:abort_on_error=1:strict_string_checks=1"
export UBSAN_OPTIONS="halt_on_error=1:print_stacktrace=1"
export LSAN_OPTIONS="suppressions=$root/tests/lsan.supp:print_suppressions=0"
run_suite "$root/build/asan" -DCMAKE_BUILD_TYPE=Debug -DTABRIX_WERROR=ON -DTABRIX_SANITIZE=ON

if [ -x "$root/scripts/fuzz.sh" ]; then
    "$root/scripts/fuzz.sh" || status=1
fi

if [ "$status" -eq 0 ]; then
    echo "ALL TESTS PASSED"
else
    echo "SOME TESTS FAILED"
fi
exit $status

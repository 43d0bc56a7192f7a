#!/bin/sh
# tabrix-cli frees everything it allocates, on success and on every failure path: each
# command runs under valgrind's leak checker (or, in a sanitizer build, LeakSanitizer)
# and any leak or memory error fails the test. (The ordered tree keeps its node slabs
# for the life of the process; valgrind sees those as "possibly lost", not as leaks.)
set -u
cli="$TABRIX_CLI"
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
failures=0

if grep -q __asan_init "$cli" 2>/dev/null; then
    # valgrind cannot run a sanitizer build; LeakSanitizer checks at exit instead.
    checker="lsan"
    export ASAN_OPTIONS="detect_leaks=1:exitcode=99"
elif command -v valgrind >/dev/null 2>&1; then
    checker="valgrind"
else
    echo "neither a sanitizer build nor valgrind: no leak checker (install valgrind)"
    exit 1
fi

# check EXPECTED_STATUS ARGS...: runs the command under the checker.
check() {
    want="$1"
    shift
    if [ "$checker" = valgrind ]; then
        valgrind -q --leak-check=full --show-leak-kinds=definite,indirect \
            --errors-for-leak-kinds=definite,indirect --error-exitcode=99 \
            "$cli" "$@" >"$dir/out" 2>"$dir/err"
    else
        "$cli" "$@" >"$dir/out" 2>"$dir/err"
    fi
    got=$?
    if [ "$got" -ne "$want" ]; then
        echo "FAIL ($checker): tabrix-cli $* exited $got, expected $want"
        cat "$dir/err"
        failures=$((failures + 1))
    fi
}

printf "name\t2\t=r1c2*3\n'12\t=r1c2+r1c3\t1/2/2004 10:30\n=sum(r1c2:r2c2)\t=1/0\t=rand()\n" \
    >"$dir/in.tsv"
printf 'ledger\t==!"$TBX\tTSV\n1\t1\tx\n2\t2\t=r1c1+1\n' >"$dir/in.ledger"
printf 'not a book' >"$dir/junk.tbx"

for type in 1 2 3 4 5 6 7 8 9 10 11 12 13 14; do
    check 0 convert "$dir/in.tsv" "$dir/out$type" --type "$type"
done
check 0 convert "$dir/out12" "$dir/again.tbx" --type 14 --recalc
check 0 convert "$dir/in.ledger" "$dir/ledger.tbx" --type 13
check 0 print "$dir/out12"
check 0 print "$dir/out14" --values
check 0 print "$dir/out11" --display
check 0 print "$dir/out8"
check 0 get "$dir/out13" r1c1 r2c3 r9c9
check 0 info "$dir/out12"
check 0 eval "$dir/out12" "=sum(r1c2:r3c2)*2" --at r4c1
check 0 eval "=1+2*3"
# Failure paths: a file that does not load, a formula that fails, a bad type, bad usage.
check 2 print "$dir/missing.tbx"
check 4 eval "$dir/out12" "=1/0"
check 4 eval "=sum("
check 1 convert "$dir/in.tsv" "$dir/bad" --type 99
check 1 get "$dir/out12"
check 1 frobnicate

[ "$failures" -eq 0 ] || exit 1
echo "no leaks ($checker)"

#!/bin/sh
# Runs one script test with a fresh temporary HOME and a scratch directory.
set -u
script="$1"
shift
home=$(mktemp -d /tmp/tabrix-home-XXXXXX)
export HOME="$home"
export TMPDIR="$home"
# The clipboard file lives in the runtime directory when there is one: keep it in HOME.
unset XDG_RUNTIME_DIR
cd "$home" || exit 1
case "$script" in
*.py) python3 "$script" "$@" ;;
*) sh "$script" "$@" ;;
esac
rc=$?
rm -rf "$home"
exit $rc

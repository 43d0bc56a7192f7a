#!/bin/sh
# The options are answered byte for byte without touching the window system.
set -eu
unset DISPLAY
printf 'Tabrix 1.0.0\n\n' >expected_version
"$TABRIX" --version extra >got_version
cmp expected_version got_version || { echo "--version differs"; exit 1; }
printf 'Tabrix 1.0.0\n\nUsage: tabrix [option] [file]\n\nOptions:\n  --help          Output this help\n  --version       Output version information\n' >expected_help
"$TABRIX" --help >got_help
cmp expected_help got_help || { echo "--help differs"; exit 1; }
[ ! -e "$HOME/.tabrix" ] || { echo "options wrote preferences"; exit 1; }
echo ok

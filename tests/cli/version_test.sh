#!/bin/sh
# The command-line tool answers --version.
set -eu
out=$("$TABRIX_CLI" --version)
[ "$out" = "tabrix-cli 1.0.0" ] || { echo "unexpected: $out"; exit 1; }

#!/bin/sh
# Installs what is missing, builds Tabrix and starts it (arguments go to tabrix).
set -eu
root="$(cd "$(dirname "$0")/.." && pwd)"
"$root/scripts/install-deps.sh"
"$root/scripts/build.sh" "$root/build/release" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTABRIX_TESTS=OFF
exec "$root/build/release/app/tabrix" "$@"

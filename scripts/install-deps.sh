#!/bin/sh
# Installs, on Debian 12, every package Tabrix needs to build, run and test.
# Only what is missing is installed; uses sudo when not run as root.
set -eu
PACKAGES="g++ cmake ninja-build pkg-config make bison libgtk2.0-dev libx11-dev libfreetype-dev zlib1g-dev
libgtest-dev libgmock-dev googletest libbenchmark-dev xvfb xauth xdotool x11-utils imagemagick
clang libclang-rt-14-dev clang-format python3 zip unzip gzip xclip fonts-dejavu-core xfonts-base valgrind
libcairo2-dev poppler-utils libdeflate-dev openbox gnumeric liborcus-dev libreoffice-calc-nogui
python3-openpyxl python3-odf libglib2.0-dev libxlsxwriter-dev"
missing=""
for p in $PACKAGES; do
    if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
        missing="$missing $p"
    fi
done
[ -z "$missing" ] && exit 0
SUDO=""
[ "$(id -u)" -ne 0 ] && SUDO=sudo
echo "Installing:$missing"
$SUDO apt-get update
$SUDO env DEBIAN_FRONTEND=noninteractive apt-get install -y --no-install-recommends $missing

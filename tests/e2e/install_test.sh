#!/bin/sh
# Installing with DESTDIR puts both programs, their loadable modules, the desktop entry, the
# icon and the manual pages in place.
set -eu
dest="$HOME/dest"
DESTDIR="$dest" cmake --install "$TABRIX_BUILD_DIR" --prefix /usr >/dev/null
for f in bin/tabrix bin/tabrix-cli share/applications/tabrix.desktop share/pixmaps/tabrix.xpm \
    share/man/man1/tabrix.1 share/man/man1/tabrix-cli.1 lib/tabrix/spreadsheet_read.so \
    lib/tabrix/xlsx_write.so lib/tabrix/sheet_print.so lib/tabrix/chart_draw.so; do
    [ -s "$dest/usr/$f" ] || { echo "missing $f"; exit 1; }
done
grep -qx 'Exec=tabrix %f' "$dest/usr/share/applications/tabrix.desktop"
grep -qx 'Icon=tabrix' "$dest/usr/share/applications/tabrix.desktop"
"$dest/usr/bin/tabrix" --version | grep -qx 'Tabrix 1.0.0'
echo ok

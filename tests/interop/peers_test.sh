#!/bin/sh
# Workbooks written by LibreOffice, Gnumeric, openpyxl and odfpy open with their values,
# formulas and formats. The peers' Python modules belong to Debian's own interpreter.
exec /usr/bin/python3 "$TABRIX_SOURCE_DIR/tests/interop/peer_books.py" -v

#!/bin/sh
# Gnumeric reading Tabrix's CSV; openpyxl belongs to Debian's Python.
exec /usr/bin/python3 "$TABRIX_SOURCE_DIR/tests/interop/csv_gnumeric.py"

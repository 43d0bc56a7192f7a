#!/bin/sh
# Books written as XLSX and ODS, checked by openpyxl, odfpy, LibreOffice and Gnumeric.
# Debian's Python modules belong to its own interpreter.
exec /usr/bin/python3 "$TABRIX_SOURCE_DIR/tests/interop/office_write_check.py"

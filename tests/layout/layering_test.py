"""The layers of the source tree: each folder includes only its own headers and those of
the folders below it, and only the program's folders (and the sheet view widget) include
GTK. Reads every source file's #include lines; prints each breach."""
import os
import re
import sys

ROOT = os.environ["TABRIX_SOURCE_DIR"]

# The folders each folder's files may include, besides their own.
ALLOWED = {
    "kit": set(),
    "engine": {"kit"},
    "interop": {"kit", "engine"},
    "display": {"kit", "engine"},
    "chart": {"kit", "engine"},
    "widgets": {"kit"},
    "cli": {"kit", "engine", "interop", "display", "chart"},
    "app": {"kit", "engine", "interop", "display", "chart", "widgets"},
}
# Files above their folder's rule: the sheet view is the GTK widget of the display folder.
GTK_FILES = {"display/sheet_view.h", "display/sheet_view.cpp"}
EXTRA = {"display/sheet_view.h": {"widgets"}, "display/sheet_view.cpp": {"widgets"}}
GTK_FOLDERS = {"widgets", "app"}
GTK_HEADER = re.compile(r"#\s*include\s*<(gtk|gdk|gdk-pixbuf)/")
OUR_HEADER = re.compile(r'#\s*include\s*"([a-z_]+)/[^"]+"')

breaches = []
checked = 0
for folder in ALLOWED:
    for dirpath, _, names in os.walk(os.path.join(ROOT, folder)):
        for name in sorted(names):
            if not name.endswith((".h", ".cpp", ".c", ".y")):
                continue
            path = os.path.join(dirpath, name)
            rel = os.path.relpath(path, ROOT)
            checked += 1
            allowed = ALLOWED[folder] | {folder} | EXTRA.get(rel, set())
            with open(path, encoding="utf-8", errors="replace") as f:
                for number, line in enumerate(f, 1):
                    m = OUR_HEADER.search(line)
                    if m and m.group(1) in ALLOWED and m.group(1) not in allowed:
                        breaches.append("%s:%d includes %s/" % (rel, number, m.group(1)))
                    if GTK_HEADER.search(line) and folder not in GTK_FOLDERS and rel not in GTK_FILES:
                        breaches.append("%s:%d includes GTK" % (rel, number))

for b in breaches:
    print("FAIL:", b)
print("%d files checked" % checked)
print("%d passed, %d failed" % (0 if breaches else 1, 1 if breaches else 0))
sys.exit(1 if breaches or checked < 50 else 0)

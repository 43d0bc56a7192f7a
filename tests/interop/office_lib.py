"""Helpers for the office file tests: Tabrix book files written by hand, tabrix-cli, and the
peer programs (LibreOffice, Gnumeric) run on a batch of files at once."""
import os
import shutil
import subprocess
import zipfile

CLI = os.environ["TABRIX_CLI"]

# A private LibreOffice profile that recalculates every file it loads, so that the values
# it reports are its own, not the cached results the file carries.
RECALC_ALWAYS = """<?xml version="1.0" encoding="UTF-8"?>
<oor:items xmlns:oor="http://openoffice.org/2001/registry"
 xmlns:xs="http://www.w3.org/2001/XMLSchema"
 xmlns:xsi="http://www.w3.org/2001/XMLSchema-instance">
<item oor:path="/org.openoffice.Office.Calc/Formula/Load"><prop oor:name="OOXMLRecalcMode"
 oor:op="fuse"><value>0</value></prop></item>
<item oor:path="/org.openoffice.Office.Calc/Formula/Load"><prop oor:name="ODFRecalcMode"
 oor:op="fuse"><value>0</value></prop></item>
</oor:items>
"""


def write_book(path, sheets, prefs):
    """A TSV Book file: sheets maps names to TSV content, prefs is the book.txt text."""
    with zipfile.ZipFile(path, "w") as z:
        for name, text in sheets.items():
            z.writestr("book/sheet/" + name, text)
        z.writestr("book/prefs/book.txt", prefs)


def cli(*args):
    p = subprocess.run([CLI, *args], capture_output=True, text=True,
                       env={**os.environ, "LC_ALL": "C"})
    return p.returncode, p.stdout, p.stderr


def libreoffice_convert(files, out_dir, target="xlsx"):
    """Converts files with one LibreOffice start; returns the converted paths in order."""
    profile = os.path.join(os.environ["HOME"], "lo-profile")
    user = os.path.join(profile, "user")
    os.makedirs(user, exist_ok=True)
    with open(os.path.join(user, "registrymodifications.xcu"), "w") as f:
        f.write(RECALC_ALWAYS)
    os.makedirs(out_dir, exist_ok=True)
    subprocess.run(["soffice", "-env:UserInstallation=file://" + profile, "--headless",
                    "--norestore", "--convert-to", target, "--outdir", out_dir, *files],
                   capture_output=True, timeout=240, check=True)
    out = []
    for f in files:
        stem = os.path.splitext(os.path.basename(f))[0]
        out.append(os.path.join(out_dir, stem + "." + target))
    return out


def gnumeric_convert(source, target):
    """Converts source with ssconvert after recalculating it."""
    subprocess.run(["ssconvert", "--recalc", source, target], capture_output=True, timeout=120,
                   check=True)
    return target


def have_peers():
    return shutil.which("soffice") is not None and shutil.which("ssconvert") is not None

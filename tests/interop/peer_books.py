"""Workbooks written by other programs open in tabrix-cli with their values, formulas and
formats. openpyxl and odfpy write the sources from the definitions below; LibreOffice and
Gnumeric convert them, so every file checked here comes from a peer. Run with the Python that
has openpyxl and odfpy (Debian's /usr/bin/python3)."""
import datetime
import os
import subprocess
import sys
import tempfile
import unittest
import zipfile

import openpyxl
from openpyxl.styles import Alignment, Font, PatternFill
from odf.opendocument import OpenDocumentSpreadsheet
from odf.number import Number, NumberStyle, PercentageStyle, Text as NumberText
from odf.style import Style, TableColumnProperties
from odf.table import Table, TableCell, TableColumn, TableRow
from odf.text import P

CLI = os.environ["TABRIX_CLI"]


def day_number(d):
    """Tabrix's day number: days since 1 January of year 0."""
    whole = d.toordinal() + 365
    if isinstance(d, datetime.datetime):
        return whole + (d.hour * 3600 + d.minute * 60 + d.second) / 86400
    return whole


# (cell, A1 formula, value, R1C1 translation): formulas of every kind that translates.
FORMULAS = [
    ("B4", "SUM(B2:B3)", 2.05, "=sum(r[-2]c:r[-1]c)"),
    ("B5", "B2*2+Other!A1", 102.5, "=r[-3]c*2+'Other'r[-4]c[-1]"),
    ("B8", "IF(B2>1,1,0)+AVERAGE(B2:B3)", 2.025, "=if(r[-6]c>1,1,0)+average(r[-6]c:r[-5]c)"),
    ("B9", "COUNTIF(B2:B3,\">1\")", 1, "=countif(r[-7]c:r[-6]c,\">\",1)"),
    ("B10", "SUMIF(Other!A1:A3,\">150\",Other!B1:B3)", 13,
     "=sumif('Other'r[-9]c[-1]:r[-7]c[-1],\">\",150,#'Other'r1c2)"),
    ("B11", "VLOOKUP(200,Other!$A$1:$B$3,2,FALSE)", 6, "=vlookup(200,'Other'r1c1:r3c1,1)"),
    ("B12", "MOD(-7,3)", 2, "=-7-3*floor(-7/3)"),
    ("B13", "-2^2", 4, "=(-2)^2"),
    ("B14", "2^3^2", 64, "=(2^3)^2"),
    ("B15", "(B2>1)+1", 2, "=r[-13]c>1+1"),
    ("B16", "SUM(Other!A:A)", 600, "=sum('Other'r1c[-1]:r_c[-1])"),
    ("B17", "SUM(Other!1:1)", 105, "=sum('Other'r[-16]c1:r[-16]c_)"),
    ("B19", "DATE(2024,3,1)-C2", 30, "=date(2024,3,1)-r[-17]c[1]"),
    ("B20", "INT(-1.5)+$B$2+B$3", -2 + 1.25 + 0.8, "=floor(-1.5)+r2c2+r3c"),
    ("B21", "YEAR(C2)+MONTH(C3)", 2026, "=year(r[-19]c[1])+month(r[-18]c[1])"),
    ("B22", "MAX(B2:B3)-MIN(B2:B3)", 0.45, "=max(r[-20]c:r[-19]c)-min(r[-20]c:r[-19]c)"),
]
UNTRANSLATABLE = ("B18", "A2&A3", "ApplesPears")


def write_openpyxl(path):
    wb = openpyxl.Workbook()
    ws = wb.active
    ws.title = "Data"
    for ref, value in [("A1", "Item"), ("B1", "Price"), ("C1", "When"), ("A2", "Apples"),
                       ("B2", 1.25), ("A3", "Pears"), ("B3", 0.8), ("B6", 1234.5),
                       ("B7", 0.256)]:
        ws[ref] = value
    ws["C2"] = datetime.date(2024, 1, 31)
    ws["C2"].number_format = "yyyy-mm-dd"
    ws["C3"] = datetime.datetime(2024, 2, 29, 12, 30)
    ws["C3"].number_format = "yyyy-mm-dd hh:mm"
    ws["C4"] = "=C2+1"
    ws["C4"].number_format = "yyyy-mm-dd"
    ws["A1"].font = Font(bold=True, color="FF0000")
    ws["B1"].fill = PatternFill("solid", fgColor="FFFF00")
    ws["B1"].alignment = Alignment(horizontal="center")
    ws["B6"].number_format = "#,##0.00"
    ws["B7"].number_format = "0.0%"
    for ref, formula, _, _ in FORMULAS:
        ws[ref] = "=" + formula
    ws[UNTRANSLATABLE[0]] = "=" + UNTRANSLATABLE[1]
    ws.column_dimensions["A"].width = 20
    # a hidden column, holding a number in the Text format
    ws["D2"] = 7
    ws["D2"].number_format = "@"
    ws.column_dimensions["D"].hidden = True
    ws.freeze_panes = "B2"
    other = wb.create_sheet("Other")
    wb.active = 1
    for row, (a, b) in enumerate([(100, 5), (200, 6), (300, 7)], start=1):
        other.cell(row=row, column=1, value=a)
        other.cell(row=row, column=2, value=b)
    wb.save(path)


def write_odfpy(path):
    """A smaller book in OpenDocument form: values, formulas, a date, a percentage, a width."""
    doc = OpenDocumentSpreadsheet()
    pct = PercentageStyle(name="P1")
    pct.addElement(Number(decimalplaces="1", minintegerdigits="1"))
    pct.addElement(NumberText(text="%"))
    doc.automaticstyles.addElement(pct)
    pct_cell = Style(name="ce1", family="table-cell", datastylename="P1")
    doc.automaticstyles.addElement(pct_cell)
    wide = Style(name="co1", family="table-column")
    wide.addElement(TableColumnProperties(columnwidth="2in"))
    doc.automaticstyles.addElement(wide)
    data = Table(name="Data")
    data.addElement(TableColumn(stylename=wide))

    def row(*cells):
        tr = TableRow()
        for c in cells:
            tr.addElement(c)
        data.addElement(tr)

    def text(s):
        c = TableCell(valuetype="string")
        c.addElement(P(text=s))
        return c

    def number(v, **kw):
        return TableCell(valuetype="float", value=v, **kw)

    row(text("Item"), text("Price"))
    row(text("Apples"), number(1.25), TableCell(valuetype="date", datevalue="2024-01-31"))
    row(text("Pears"), number(0.8))
    row(TableCell(), TableCell(formula="of:=SUM([.B2:.B3])", valuetype="float", value=2.05))
    row(TableCell(), TableCell(formula="of:=[.B2]*2+[$Other.A1]", valuetype="float", value=102.5))
    row(TableCell(), TableCell(valuetype="percentage", value=0.256, stylename=pct_cell))
    row(TableCell(), TableCell(formula="of:=[.A2]&[.A3]", valuetype="string",
                               stringvalue="ApplesPears"))
    doc.spreadsheet.addElement(data)
    other = Table(name="Other")
    tr = TableRow()
    tr.addElement(TableCell(valuetype="float", value=100))
    other.addElement(tr)
    doc.spreadsheet.addElement(other)
    doc.save(path)


def cli(*args):
    p = subprocess.run([CLI, *args], capture_output=True, text=True,
                       env={**os.environ, "LC_ALL": "C"})
    return p.returncode, p.stdout, p.stderr


def cells(path, sheet, *refs):
    """{ref: (type, value, display, text)} as tabrix-cli get reports them."""
    rc, out, err = cli("get", path, *refs, "--sheet", sheet)
    assert rc == 0, (path, err)
    got = {}
    for line in out.splitlines():
        parts = line.split("\t")
        got[parts[0]] = (int(parts[1]), float(parts[2]), parts[3],
                         parts[4] if len(parts) > 4 else "")
    return got


def book_prefs(path):
    """The preferences text of path saved as a TSV book."""
    out = path + ".tbx"
    rc, _, err = cli("convert", path, out, "--type", "TSV Book")
    assert rc == 0, err
    with zipfile.ZipFile(out) as z:
        return next(z.read(n).decode() for n in z.namelist() if n.endswith("prefs/book.txt"))


R1C1 = {"B%d" % n: "r%dc2" % n for n in range(1, 30)}
R1C1.update({"C%d" % n: "r%dc3" % n for n in range(1, 30)})
R1C1.update({"A%d" % n: "r%dc1" % n for n in range(1, 30)})


class PeerBooks(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.dir = tempfile.mkdtemp()
        d = cls.dir
        cls.openpyxl = os.path.join(d, "openpyxl.xlsx")
        cls.odfpy = os.path.join(d, "odfpy.ods")
        write_openpyxl(cls.openpyxl)
        write_odfpy(cls.odfpy)
        # LibreOffice starts slowly: one call converts every source, with a private profile.
        lo = os.path.join(d, "lo")
        profile = "file://" + os.path.join(d, "profile")
        for target in ("xlsx", "ods"):
            subprocess.run(["soffice", "-env:UserInstallation=" + profile, "--headless",
                            "--convert-to", target, "--outdir", os.path.join(lo, target),
                            cls.openpyxl, cls.odfpy], capture_output=True, timeout=240,
                           check=True)
        cls.lo_xlsx = os.path.join(lo, "xlsx", "openpyxl.xlsx")
        cls.lo_ods = os.path.join(lo, "ods", "openpyxl.ods")
        cls.lo_from_odfpy = os.path.join(lo, "xlsx", "odfpy.xlsx")
        cls.gnumeric_xlsx = os.path.join(d, "gnumeric.xlsx")
        cls.gnumeric_ods = os.path.join(d, "gnumeric.ods")
        for out in (cls.gnumeric_xlsx, cls.gnumeric_ods):
            subprocess.run(["ssconvert", cls.lo_xlsx, out], capture_output=True, timeout=120,
                           check=True)
        cls.translated = {}

    def check_full_book(self, path, cached, values=None, widths="(19|20|21)"):
        """The book of write_openpyxl as a peer wrote it. cached: the peer stored results;
        values: {cell: value} where the peer computes a formula otherwise, which then stays a
        value cell holding what the peer computed."""
        values = values or {}
        refs = [R1C1[r] for r, _, _, _ in FORMULAS] + [R1C1[UNTRANSLATABLE[0]]]
        refs += ["r1c1", "r2c1", "r2c2", "r2c3", "r3c3", "r4c3", "r6c2", "r7c2"]
        got = cells(path, "Data", *refs)
        self.assertEqual(got["r1c1"][3], "Item")
        self.assertEqual(got["r2c1"][3], "Apples")
        self.assertEqual(got["r2c2"][1], 1.25)
        # dates: type 6 with the same day and time, shown by their pattern
        self.assertEqual(got["r2c3"][:3], (6, day_number(datetime.date(2024, 1, 31)),
                                           "2024-01-31"))
        self.assertEqual(got["r3c3"][0], 6)
        self.assertAlmostEqual(got["r3c3"][1],
                               day_number(datetime.datetime(2024, 2, 29, 12, 30)), places=6)
        self.assertEqual(got["r4c3"][2], "2024-02-01")
        self.assertEqual(got["r6c2"][2], "1,234.50")
        self.assertEqual(got["r7c2"][2], "25.6%")
        kept = 0
        for ref, a1, value, r1c1 in FORMULAS:
            t, v, _, text = got[R1C1[ref]]
            if ref in values:
                self.assertEqual((t, v), (2, values[ref]), (path, ref, a1))
                continue
            kept += 1
            self.assertIn(t, (3, 4), (path, ref, a1, text))
            self.assertAlmostEqual(v, value, places=9, msg=(path, ref, a1))
            # a whole column may come as one running to the last row of the peer's grid
            whole = r1c1.replace("r_", "r1048576").replace("c_", "c16384")
            self.assertIn(text, (r1c1, whole), (path, ref))
        t, _, display, text = got[R1C1[UNTRANSLATABLE[0]]]
        self.assertFalse(text.startswith("="), path)
        if cached:
            self.assertEqual(display, UNTRANSLATABLE[2], path)
        rc, _, err = cli("info", path)
        self.assertEqual(rc, 0)
        self.assertEqual(err.count("\n"), 1, err)  # one warning line: the kept value
        # C4 is the other formula; only A2&A3 and those the peer computes otherwise stay values
        self.assertIn("%d of %d formulas" % (1 + len(values), len(FORMULAS) + 2), err)
        prefs = book_prefs(path)
        self.assertIn('{ cell ref="r1c1" color_foreground="16711680" bold_text="1" }', prefs)
        self.assertIn('align_horizontal="2" color_background="16776960"', prefs)
        self.assertRegex(prefs, r'cell ref="r0c1" width="%s"' % widths)
        self.assertNotRegex(prefs, r'width="[0-2]"')  # no unset width comes out as a sliver
        self.assertEqual(prefs.count('bold_text="1"'), 1, prefs)
        self.assertRegex(prefs, r'cell ref="r0c4" width="-1"')
        self.assertRegex(prefs, r'cell ref="r2c4" format="1"')
        self.translated[path] = kept + 1
        return prefs

    def test_openpyxl_xlsx(self):
        prefs = self.check_full_book(self.openpyxl, cached=False)
        self.assertIn('active_sheet="Other"', prefs)
        self.assertIn('split_r1="1" split_c1="1" split_r2="1" split_c2="1"', prefs)

    def test_libreoffice_xlsx(self):
        self.check_full_book(self.lo_xlsx, cached=True)

    def test_libreoffice_ods(self):
        self.check_full_book(self.lo_ods, cached=True)

    def test_gnumeric_xlsx(self):
        # Gnumeric reads 2^3^2 as 2^(3^2) and writes that formula beside the cached 64 it was
        # given; the two disagree, so the cached value stays
        self.check_full_book(self.gnumeric_xlsx, cached=True, values={"B14": 64})

    def test_gnumeric_ods(self):
        # Gnumeric measures characters in a narrower font than the others
        self.check_full_book(self.gnumeric_ods, cached=True, values={"B14": 64},
                             widths="1[4-6]")

    def test_odfpy_ods_and_its_libreoffice_xlsx(self):
        for path in (self.odfpy, self.lo_from_odfpy):
            got = cells(path, "Data", "r1c1", "r2c2", "r2c3", "r4c2", "r5c2", "r6c2", "r7c2")
            self.assertEqual(got["r1c1"][3], "Item", path)
            if path == self.odfpy:  # LibreOffice gives the date no date format in XLSX
                self.assertEqual(got["r2c3"][:2], (6, day_number(datetime.date(2024, 1, 31))))
            self.assertEqual(got["r4c2"][1:], (2.05, "2.05", "=sum(r[-2]c:r[-1]c)"), path)
            self.assertEqual(got["r5c2"][3], "=r[-3]c*2+'Other'r[-4]c[-1]", path)
            self.assertEqual(got["r6c2"][1:3], (0.256, "25.6%"), path)
            self.assertEqual(got["r7c2"][:1] + got["r7c2"][2:], (1, "ApplesPears", "ApplesPears"),
                             path)
            self.assertRegex(book_prefs(path), r'cell ref="r0c1" width="2[0-3]"')

    @classmethod
    def tearDownClass(cls):
        total = sum(cls.translated.values())
        print("formulas translated on the peer files: %d (%s)" % (
            total, ", ".join("%s %d" % (os.path.relpath(p, cls.dir), n)
                             for p, n in sorted(cls.translated.items()))), file=sys.stderr)


if __name__ == "__main__":
    unittest.main()

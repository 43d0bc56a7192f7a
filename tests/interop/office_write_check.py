"""Books Tabrix writes as XLSX and ODS, read back by independent readers (openpyxl, odfpy)
and by LibreOffice and Gnumeric after their own recalculation."""
import datetime
import os
import sys
import tempfile
import unittest
import zipfile

import openpyxl
from odf import opendocument
from odf.namespaces import NUMBERNS, OFFICENS, STYLENS, TABLENS, CONFIGNS
from odf.table import Table, TableCell, TableColumn, TableRow

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import office_lib  # noqa: E402

DATA = ("Item\tAmount\tWhen\tShare\tBig\tCode\tNote\tTwice\n"
        "apple\t1234.5\t4/7/2004\t0.256\t12345678\t255\t007\t=R2C2*2\t=rgb(1,2,3)\n"
        "pear\t-2\t12:30\t0.5\t0.000123\t\t<&>\"'\t=R[-1]C+R3C2\n")
SUMMARY = "total\t=SUM('Data'R2C2:R3C2)\n"

# Red text on cyan, bold and centred header; formats on row 2 and 3; column widths; one
# frozen row and column; the summary sheet active.
PREFS = """{ book_prefs disable_locks="0" auto_recalc="1" active_sheet="Summary"
\t{ sheet_prefs name="Data" cursor_r1="3" cursor_c1="2" cursor_r2="3" cursor_c2="2"\
 split_r1="1" split_c1="1" split_r2="1" split_c2="1" start_row="2" start_col="2"
\t\t{ cell ref="r0c1" width="20" }
\t\t{ cell ref="r0c3" width="14" }
\t\t{ cell ref="r0c6" width="-1" }
\t\t{ cell ref="r1c1" bold_text="1" color_foreground="16711680" color_background="65535"\
 align_horizontal="2" }
\t\t{ cell ref="r2c2" format="2" num_decimal_places="2" num_thousands="," }
\t\t{ cell ref="r2c3" format="7" format_datetime="dd/mm/y" }
\t\t{ cell ref="r2c4" format="6" num_decimal_places="1" }
\t\t{ cell ref="r2c5" format="5" num_decimal_places="2" }
\t\t{ cell ref="r2c6" format="3" }
\t\t{ cell ref="r2c7" format="1" }
\t\t{ cell ref="r3c1" align_horizontal="3" }
\t\t{ cell ref="r3c2" format="2" num_decimal_places="1" text_prefix="$" text_suffix=" net" }
\t\t{ cell ref="r3c3" format="7" format_datetime="HH:MM" }
\t}
\t{ sheet_prefs name="Summary" }
}
"""

# sheet, cell, value, XLSX format code.
CELLS = [
    ("Data", "A1", "Item", "General"),
    ("Data", "H1", "Twice", "General"),
    ("Data", "A2", "apple", "General"),
    ("Data", "B2", 1234.5, "#,##0.00"),
    ("Data", "C2", datetime.datetime(2004, 7, 4), "dd/mm/yyyy"),
    ("Data", "D2", 0.256, "0.0%"),
    ("Data", "E2", 12345678, "0.00E+00"),
    ("Data", "F2", 255, "General"),
    ("Data", "G2", "007", "@"),
    ("Data", "H2", 2469, "General"),
    ("Data", "I2", 66051, "General"),  # no such function in the files: kept as its value
    ("Data", "B3", -2, '"$"0.0" net"'),
    ("Data", "C3", datetime.time(12, 30), "hh:mm"),
    ("Data", "D3", 0.5, "General"),
    ("Data", "E3", 0.000123, "General"),
    ("Data", "G3", "<&>\"'", "General"),
    ("Data", "H3", 2467, "General"),
    ("Summary", "A1", "total", "General"),
    ("Summary", "B1", 1232.5, "General"),
]

# sheet, cell, the formula as XLSX and as ODS write it (relative, absolute, sheet-qualified).
FORMULAS = [
    ("Data", "H2", "=$B$2*2", "of:=[.$B$2]*2"),
    ("Data", "H3", "=H2+$B$3", "of:=[.H2]+[.$B$3]"),
    ("Summary", "B1", "=SUM(Data!$B$2:$B$3)", "of:=SUM([$Data.$B$2:.$B$3])"),
]


def plain_code(code):
    """A format code without case, quotes and escapes, which peers write as they like."""
    return code.lower().replace("\\", "").replace('"', "")


def same_value(a, b):
    if isinstance(b, float) or isinstance(a, float):
        return isinstance(a, (int, float)) and abs(a - b) <= 1e-9 * max(1, abs(b))
    return a == b


class OfficeWriteTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.dir = tempfile.mkdtemp(dir=os.environ.get("HOME"))
        cls.book = os.path.join(cls.dir, "book.tbx")
        office_lib.write_book(cls.book, {"Data": DATA, "Summary": SUMMARY}, PREFS)
        cls.xlsx = os.path.join(cls.dir, "tabrix_x.xlsx")
        cls.ods = os.path.join(cls.dir, "tabrix_o.ods")
        cls.results = {}
        for path, kind in ((cls.xlsx, "XLSX"), (cls.ods, "ODS")):
            cls.results[kind] = office_lib.cli("convert", cls.book, path, "--type", kind)

    def check_values(self, workbook, source):
        self.assertEqual(workbook.sheetnames, ["Data", "Summary"], source)
        for sheet, ref, value, _ in CELLS:
            got = workbook[sheet][ref].value
            if isinstance(value, datetime.time) and isinstance(got, datetime.datetime):
                got = got.time()  # some writers keep a time as a date on day 0
            self.assertTrue(same_value(got, value), (source, sheet, ref, got, value))

    def test_saves_report_what_they_could_not_carry(self):
        for kind, (code, out, err) in self.results.items():
            self.assertEqual(code, 0, (kind, err))
            # One line naming the formula kept as its value and the hexadecimal format.
            self.assertEqual(err, "tabrix-cli: %s: saved as %s with 1 formula saved as its "
                             "value; 1 hexadecimal or binary format saved as General\n"
                             % (self.xlsx if kind == "XLSX" else self.ods, kind))

    def test_openpyxl_reads_values_formulas_formats_and_view(self):
        self.check_values(openpyxl.load_workbook(self.xlsx, data_only=True), "openpyxl")
        wb = openpyxl.load_workbook(self.xlsx)
        for sheet, ref, formula, _ in FORMULAS:
            self.assertEqual(wb[sheet][ref].value, formula, (sheet, ref))
        self.assertEqual(wb.active.title, "Summary")
        data = wb["Data"]
        for sheet, ref, _, code in CELLS:
            self.assertEqual(wb[sheet][ref].number_format, code, (sheet, ref))
        self.check_look(data, "openpyxl")
        self.assertFalse(data["B1"].font.b)
        self.check_widths(data, "openpyxl")
        self.assertEqual(data.freeze_panes, "B2")
        self.assertEqual(data.sheet_view.selection[-1].activeCell, "B3")

    def test_odfpy_reads_values_formulas_formats_and_view(self):
        doc = opendocument.load(self.ods)
        tables = doc.spreadsheet.getElementsByType(Table)
        self.assertEqual([t.getAttrNS(TABLENS, "name") for t in tables], ["Data", "Summary"])
        styles = {s.getAttrNS(STYLENS, "name"): s for s in doc.automaticstyles.childNodes}
        data = tables[0]
        rows = data.getElementsByType(TableRow)
        cells = [[c for c in r.childNodes if c.qname[1] == "table-cell"] for r in rows]

        def attr(cell, ns, name):
            return cell.getAttrNS(ns, name)

        summary = [c for c in tables[1].getElementsByType(TableCell)]
        formulas = [attr(cells[1][7], TABLENS, "formula"), attr(cells[2][7], TABLENS, "formula"),
                    attr(summary[1], TABLENS, "formula")]
        self.assertEqual(formulas, [f[3] for f in FORMULAS])
        # Their values go along as the cached results.
        self.assertEqual(attr(cells[1][7], OFFICENS, "value"), "2469")
        self.assertEqual(attr(summary[1], OFFICENS, "value"), "1232.5")
        b2 = cells[1][1]
        self.assertEqual(attr(b2, OFFICENS, "value"), "1234.5")
        number = styles[styles[attr(b2, TABLENS, "style-name")].getAttrNS(STYLENS,
                                                                            "data-style-name")]
        element = number.childNodes[0]
        self.assertEqual(element.getAttrNS(NUMBERNS, "decimal-places"), "2")
        self.assertEqual(element.getAttrNS(NUMBERNS, "grouping"), "true")
        c2 = cells[1][2]
        self.assertEqual(attr(c2, OFFICENS, "value-type"), "date")
        self.assertEqual(attr(c2, OFFICENS, "date-value"), "2004-07-04T00:00:00")
        date_style = styles[styles[attr(c2, TABLENS, "style-name")].getAttrNS(STYLENS,
                                                                               "data-style-name")]
        self.assertEqual([n.qname[1] for n in date_style.childNodes],
                         ["day", "text", "month", "text", "year"])
        self.assertEqual(attr(cells[1][3], OFFICENS, "value-type"), "percentage")
        self.assertEqual(attr(cells[2][2], OFFICENS, "time-value"), "PT12H30M00S")
        self.assertEqual(str(cells[1][6]), "007")
        self.assertEqual(str(cells[2][6]), "<&>\"'")
        head = styles[attr(cells[0][0], TABLENS, "style-name")]
        props = {n.qname[1]: n for n in head.childNodes}
        self.assertEqual(props["text-properties"].getAttrNS(
            "urn:oasis:names:tc:opendocument:xmlns:xsl-fo-compatible:1.0", "color"), "#ff0000")
        columns = data.getElementsByType(TableColumn)
        self.assertEqual(columns[-1].getAttrNS(TABLENS, "visibility"), "collapse")
        settings = {}
        for item in doc.settings.getElementsByType(
                __import__("odf.config", fromlist=["ConfigItem"]).ConfigItem):
            settings.setdefault(item.getAttrNS(CONFIGNS, "name"), str(item))
        self.assertEqual(settings["ActiveTable"], "Summary")
        self.assertEqual(settings["VerticalSplitPosition"], "1")
        self.assertEqual(settings["HorizontalSplitMode"], "2")

    def test_cells_beyond_the_grid_fail_the_save_unless_clipped(self):
        # One cell below the last XLSX row (cells right of the grid are counted alike; see
        # the unit tests of the mapping).
        book = os.path.join(self.dir, "wide.tbx")
        prefs = ('{ book_prefs disable_locks="0" auto_recalc="1"\n'
                 '\t{ sheet_prefs name="S" }\n}\n')
        sheet = "kept\n" + "\n" * 1048575 + "below\n"
        office_lib.write_book(book, {"S": sheet}, prefs)
        target = os.path.join(self.dir, "wide.xlsx")
        with open(target, "w") as f:
            f.write("old")
        code, _, err = office_lib.cli("convert", book, target, "--type", "XLSX")
        self.assertEqual(code, 3, err)
        self.assertEqual(err, "tabrix-cli: cannot save %s: 1 cell lies beyond the XLSX grid of "
                         "1,048,576 rows x 16,384 columns and would be left out (give --clip to "
                         "leave them out)\n" % target)
        with open(target) as f:
            self.assertEqual(f.read(), "old")  # the old file stays whole
        code, _, err = office_lib.cli("convert", book, target, "--type", "XLSX", "--clip")
        self.assertEqual(code, 0, err)
        self.assertEqual(err, "tabrix-cli: %s: saved as XLSX with 1 cell beyond the grid left "
                         "out\n" % target)
        ws = openpyxl.load_workbook(target)["S"]
        self.assertEqual(ws["A1"].value, "kept")
        self.assertEqual(ws.max_row, 1)
        # ODS has no such grid: the far cell is written where it is.
        ods = os.path.join(self.dir, "wide.ods")
        code, _, err = office_lib.cli("convert", book, ods, "--type", "ODS")
        self.assertEqual((code, err), (0, ""))
        rows = opendocument.load(ods).spreadsheet.getElementsByType(TableRow)
        repeated = [int(r.getAttrNS(TABLENS, "number-rows-repeated") or 1) for r in rows]
        self.assertEqual(sum(repeated), 1048577)
        self.assertEqual(str(rows[-1]), "below")

    def test_a_book_without_sheets_saves_as_one_empty_sheet(self):
        book = os.path.join(self.dir, "empty.tbx")
        office_lib.write_book(book, {}, '{ book_prefs disable_locks="0" auto_recalc="1" }\n')
        for kind in ("XLSX", "ODS"):
            path = os.path.join(self.dir, "empty." + kind.lower())
            self.assertEqual(office_lib.cli("convert", book, path, "--type", kind), (0, "", ""))
            code, out, err = office_lib.cli("info", path)
            self.assertEqual((code, out.split("\n")[1], err), (0, "Sheet1\t0\t0\t0", ""), kind)

    def test_names_and_texts_the_files_cannot_hold_are_changed_and_named(self):
        # A sheet name XLSX and ODS refuse, a formula naming that sheet, a text longer than an
        # XLSX cell holds, a control character, a byte that is no UTF-8, and a chart.
        book = os.path.join(self.dir, "odd.tbx")
        long_text = "x" * 40000
        prefs = ('{ book_prefs disable_locks="0" auto_recalc="1"\n\t{ sheet_prefs name="a/b" }\n'
                 '\t{ sheet_prefs name="S" }\n}\n')
        with zipfile.ZipFile(book, "w") as z:
            z.writestr("odd/sheet/a/b", "5\n")
            z.writestr("odd/sheet/S", ("=R1C2+1\t1\t=R1C2+'a/b'R1C1\n%s\na\x01b\nc\xffd\n"
                                       % long_text).encode("latin-1"))
            z.writestr("odd/prefs/book.txt", prefs)
            z.writestr("odd/chart/S", '{ chart kind="line" range="r1c1:r1c2" }\n')
        for kind, warning in (
                ("XLSX", "1 chart left out; 1 formula saved as its value; 1 sheet renamed; "
                         "1 text shortened to "
                         "32,767 characters; 2 texts with characters the file cannot hold "
                         "replaced"),
                ("ODS", "1 chart left out; 1 formula saved as its value; 1 sheet renamed; 2 texts "
                        "with characters the file cannot hold replaced")):
            path = os.path.join(self.dir, "odd." + kind.lower())
            code, _, err = office_lib.cli("convert", book, path, "--type", kind)
            self.assertEqual(code, 0, err)
            self.assertEqual(err, "tabrix-cli: %s: saved as %s with %s\n" % (path, kind, warning))
        wb = openpyxl.load_workbook(os.path.join(self.dir, "odd.xlsx"))
        self.assertEqual(wb.sheetnames, ["S", "a_b"])
        s = wb["S"]
        self.assertEqual(s["A1"].value, "=$B$1+1")
        self.assertEqual(s["C1"].value, 6)  # names the renamed sheet: kept as its value
        self.assertEqual(s["A2"].value, "x" * 32767)
        self.assertEqual([s["A3"].value, s["A4"].value], ["a\ufffdb", "c\ufffdd"])
        doc = opendocument.load(os.path.join(self.dir, "odd.ods"))
        tables = doc.spreadsheet.getElementsByType(Table)
        self.assertEqual([t.getAttrNS(TABLENS, "name") for t in tables], ["S", "a_b"])
        texts = [str(c) for c in tables[0].getElementsByType(TableCell)]
        self.assertIn(long_text, texts)
        self.assertIn("a\ufffdb", texts)

    @unittest.skipUnless(office_lib.have_peers(), "LibreOffice and Gnumeric are not installed")
    def test_libreoffice_and_gnumeric_show_the_same_values(self):
        # LibreOffice run headless keeps no view settings, so the sheet views are checked
        # through Gnumeric; the formats through LibreOffice, whose codes stay closest.
        converted = office_lib.libreoffice_convert([self.xlsx, self.ods],
                                                   os.path.join(self.dir, "lo"))
        for path in converted:
            wb = openpyxl.load_workbook(path, data_only=True)
            self.check_values(wb, path)
            for sheet, ref, _, code in CELLS:
                self.assertEqual(plain_code(wb[sheet][ref].number_format), plain_code(code),
                                 (path, sheet, ref))
            self.check_look(wb["Data"], path)
        for source in (self.xlsx, self.ods):
            target = os.path.join(self.dir, "gnumeric_" + os.path.basename(source) + ".xlsx")
            wb = openpyxl.load_workbook(office_lib.gnumeric_convert(source, target),
                                        data_only=True)
            self.check_values(wb, target)
            data = wb["Data"]
            self.assertEqual(wb.active.title, "Summary", target)
            self.assertEqual(data.freeze_panes, "B2", target)
            self.check_widths(data, target, from_ods=source == self.ods)
            self.assertEqual(data["C2"].number_format, "dd/mm/yyyy", target)
            self.check_look(data, target)

    def check_look(self, data, source):
        head = data["A1"]
        self.assertTrue(head.font.b, source)
        self.assertEqual(head.font.color.rgb[-6:], "FF0000", source)
        self.assertEqual(head.fill.fgColor.rgb[-6:], "00FFFF", source)
        self.assertEqual(head.alignment.horizontal, "center", source)
        self.assertEqual(data["A3"].alignment.horizontal, "right", source)

    def check_widths(self, sheet, source, from_ods=False):
        # XLSX widths carry the padding of the column's edges (5 pixels, 0.71 characters);
        # ODS measures a character as seven points, which Gnumeric reads as 4/3 characters.
        for column, chars in (("A", 20), ("C", 14)):
            want = chars * 4 / 3 if from_ods else chars + 5 / 7
            self.assertAlmostEqual(sheet.column_dimensions[column].width, want, delta=0.05,
                                   msg=source)
        self.assertTrue(sheet.column_dimensions["F"].hidden, source)

def ods_cells(path):
    """The cells of the first table of an ODS file by row and column (from 1), each as its
    attributes with their namespaces cut off and its text, and the cell styles' background
    colours by style name."""
    import xml.etree.ElementTree as ET
    T = "{urn:oasis:names:tc:opendocument:xmlns:table:1.0}"
    S = "{urn:oasis:names:tc:opendocument:xmlns:style:1.0}"
    fo = "{urn:oasis:names:tc:opendocument:xmlns:xsl-fo-compatible:1.0}"
    with zipfile.ZipFile(path) as z:
        root = ET.fromstring(z.read("content.xml"))
    backgrounds = {}
    for style in root.iter(S + "style"):
        props = style.find(S + "table-cell-properties")
        if props is not None:
            backgrounds[style.get(S + "name")] = props.get(fo + "background-color")
    cells = {}
    r = 0
    for row in next(root.iter(T + "table")).iter(T + "table-row"):
        r += int(row.get(T + "number-rows-repeated", "1"))
        c = 0
        for cell in row:
            c += int(cell.get(T + "number-columns-repeated", "1"))
            attrs = {k.split("}")[1]: v for k, v in cell.attrib.items()}
            attrs["text"] = "".join(cell.itertext())
            cells[(r, c)] = attrs
    return cells, backgrounds


class OfficeWriteCellsTest(unittest.TestCase):
    """What the writers work out once and reuse (cell looks, buffers) stays right for every
    cell."""

    @classmethod
    def setUpClass(cls):
        cls.dir = tempfile.mkdtemp(dir=os.environ.get("HOME"))

    def save(self, name, sheet, cell_prefs):
        book = os.path.join(self.dir, name + ".tbx")
        office_lib.write_book(book, {"S": sheet}, '{ book_prefs disable_locks="0" '
                              'auto_recalc="1"\n\t{ sheet_prefs name="S"\n%s\t}\n}\n'
                              % cell_prefs)
        paths = []
        for kind in ("XLSX", "ODS"):
            path = os.path.join(self.dir, name + "." + kind.lower())
            code, _, err = office_lib.cli("convert", book, path, "--type", kind)
            self.assertEqual(code, 0, err)
            paths.append(path)
        return paths

    def test_alike_cells_keep_their_own_formats(self):
        # Row 1: a thousands separator on General gives as many decimals as each value
        # shows. Row 2: cells without preferences, of every kind in turn.
        xlsx, ods = self.save("alike", "1234.5\t1234.567\t1234\tapple\t2.5\n"
                              "x\t3\t7/4/2004\t4\ty\n",
                              "".join('\t\t{ cell ref="r1c%d" num_thousands="," }\n' % c
                                      for c in range(1, 5)))
        ws = openpyxl.load_workbook(xlsx)["S"]
        self.assertEqual([ws.cell(1, c).number_format for c in range(1, 6)],
                         ["#,##0.0", "#,##0.000", "#,##0", "General", "General"])
        row2 = [ws.cell(2, c).value for c in range(1, 6)]
        self.assertEqual(row2, ["x", 3, datetime.datetime(2004, 4, 7), 4, "y"])
        self.assertEqual([ws.cell(2, c).number_format for c in (1, 2, 4, 5)], ["General"] * 4)
        cells, _ = ods_cells(ods)
        self.assertEqual([cells[(2, c)]["value-type"] for c in range(1, 6)],
                         ["string", "float", "date", "float", "string"])
        doc = opendocument.load(ods)
        styles = {s.getAttrNS(STYLENS, "name"): s for s in doc.automaticstyles.childNodes}
        decimals = []
        for c in range(1, 4):
            cell_style = styles[cells[(1, c)]["style-name"]]
            number = styles[cell_style.getAttrNS(STYLENS, "data-style-name")].childNodes[0]
            decimals.append(number.getAttrNS(NUMBERNS, "decimal-places"))
        self.assertEqual(decimals, ["1", "3", "0"])
        self.assertNotIn("style-name", cells[(1, 4)])

    def test_ods_numbers_read_back_to_the_same_double(self):
        typed = ["0.1", "-0", "1e-7", "123456789012345678", "1e21", "1.7976931348623157e308",
                 "0.30000000000000004", "96750.93", "2.5e-5", "-4.9406564584124654e-300"]
        _, ods = self.save("numbers", "\t".join(typed) + "\n", "")
        cells, _ = ods_cells(ods)
        for c, text in enumerate(typed, 1):
            self.assertEqual(cells[(1, c)]["value-type"], "float", text)
            value = cells[(1, c)]["value"]
            self.assertEqual(float(value), float(text), (text, value))
            self.assertEqual(str(float(value)).startswith("-"), text.startswith("-"), text)

    def test_ods_texts_keep_their_spaces_and_specials(self):
        # Readers drop a paragraph's leading space and fold runs of spaces, so those go as
        # space elements; the rest goes as it is.
        texts = ["plain words", " lead", "a  b", "trail ", "x & <y> \"'", "a   b  c"]
        _, ods = self.save("texts", "\t".join(texts) + "\n", "")
        from odf import teletype
        row = opendocument.load(ods).spreadsheet.getElementsByType(TableRow)[0]
        cells = [c for c in row.childNodes if c.qname[1] == "table-cell"]
        self.assertEqual([teletype.extractText(c) for c in cells], texts)
        with zipfile.ZipFile(ods) as z:
            content = z.read("content.xml").decode()
        self.assertNotIn("<text:p> ", content)
        self.assertNotIn("  ", content)

    def test_a_sheet_of_many_looks_and_cells_reads_back_whole(self):
        # 700 cell styles and 21,000 cells, whose ODS content runs to more than one of the
        # pieces it is written in.
        rows, cols = 700, 30
        sheet = "".join("\t".join("%d.25" % (r * 100 + c) for c in range(1, cols + 1)) + "\n"
                        for r in range(1, rows + 1))
        colour = lambda r: r * 9973 % 0xFFFFFF
        xlsx, ods = self.save("many", sheet, "".join(
            '\t\t{ cell ref="r%dc1" color_background="%d" }\n' % (r, colour(r))
            for r in range(1, rows + 1)))
        ws = openpyxl.load_workbook(xlsx)["S"]
        cells, backgrounds = ods_cells(ods)
        for r in range(1, rows + 1):
            want = "%06x" % colour(r)
            self.assertEqual(ws.cell(r, 1).fill.fgColor.rgb[-6:].lower(), want, r)
            self.assertEqual(backgrounds[cells[(r, 1)]["style-name"]], "#" + want, r)
            for c in range(1, cols + 1):
                value = r * 100 + c + 0.25
                self.assertEqual(ws.cell(r, c).value, value, (r, c))
                self.assertEqual(float(cells[(r, c)]["value"]), value, (r, c))
        self.assertEqual(len(cells), rows * cols)

    def test_an_ods_text_longer_than_a_piece_of_the_content_reads_back_whole(self):
        # Escaped, the text alone fills more than two of the 1 MiB pieces the content is
        # written in, with a two-byte character and an entity across their ends.
        text = "x & <y> \u00e9" * 150000
        _, ods = self.save("long", "before\t" + text + "\tafter\n", "")
        cells, _ = ods_cells(ods)
        self.assertEqual([cells[(1, c)]["text"] for c in (1, 3)], ["before", "after"])
        self.assertEqual(cells[(1, 2)]["text"], text)


def get(path, sheet, refs):
    code, out, err = office_lib.cli("get", path, *refs, "--sheet", sheet)
    if code != 0:
        raise AssertionError("tabrix-cli get %s: %s" % (path, err))
    return [line.split("\t") for line in out.rstrip("\n").split("\n")]


def prefs_of(text):
    """The cell preferences of the Data sheet in a book.txt text, by reference, and the
    attributes of the book and of that sheet."""
    import re
    cells = {}
    for ref, attrs in re.findall(r'\{ cell ref="(r\d+c\d+)" ([^}]*)\}', text):
        cells[ref] = set(re.findall(r'\w+="[^"]*"', attrs))
    book = set(re.findall(r'\w+="[^"]*"', re.search(r"\{ book_prefs([^\n]*)", text).group(1)))
    sheet = set(re.findall(r'\w+="[^"]*"',
                           re.search(r'\{ sheet_prefs name="Data"([^\n]*)', text).group(1)))
    return cells, book, sheet


class OfficeRoundTripTest(unittest.TestCase):
    """What Tabrix writes it reads back the same, and a workbook of another program comes back
    from Tabrix with what Tabrix supports."""

    @classmethod
    def setUpClass(cls):
        cls.dir = tempfile.mkdtemp(dir=os.environ.get("HOME"))

    def test_a_book_through_xlsx_and_ods_reads_back_the_same(self):
        book = os.path.join(self.dir, "book.tbx")
        office_lib.write_book(book, {"Data": DATA, "Summary": SUMMARY}, PREFS)
        refs = {"Data": ["r%dc%d" % (r, c) for r in range(1, 4) for c in range(1, 10)],
                "Summary": ["r1c1", "r1c2"]}
        # What the files cannot hold: hexadecimal shows as General, rgb() has no A1 form, a
        # number shown by its text comes back as that text.
        changed = {("Data", "r2c6"): ["r2c6", "2", "255", "255", "255"],
                   ("Data", "r2c9"): ["r2c9", "2", "66051", "66051", "66051"],
                   ("Data", "r2c7"): ["r2c7", "1", "0", "007", "007"]}
        for kind in ("XLSX", "ODS"):
            path = os.path.join(self.dir, "book." + kind.lower())
            self.assertEqual(office_lib.cli("convert", book, path, "--type", kind)[0], 0)
            code, out, err = office_lib.cli("info", path)
            self.assertEqual((code, err), (0, ""), kind)
            self.assertEqual(out.split("\n")[0], "%d\t%s" % (16 if kind == "XLSX" else 17, kind))
            self.check_prefs(path, kind)
            for sheet, sheet_refs in refs.items():
                for before, after in zip(get(book, sheet, sheet_refs), get(path, sheet, sheet_refs)):
                    expected = changed.get((sheet, before[0]), before)
                    # Type, value and the text shown; the typed text of a date is not kept,
                    # formulas come back in lower case.
                    self.assertEqual(after[:4], expected[:4], (kind, sheet))
                    if expected[1] in ("1", "2"):
                        self.assertEqual(after[4], expected[4], (kind, sheet, before[0]))
                    elif expected[1] in ("3", "4"):
                        self.assertEqual(after[4].lower(), expected[4].lower(),
                                         (kind, sheet, before[0]))

    def check_prefs(self, path, kind):
        back = os.path.join(self.dir, "back_%s.tbx" % kind)
        self.assertEqual(office_lib.cli("convert", path, back, "--type", "11")[0], 0)
        with zipfile.ZipFile(back) as z:
            got_cells, got_book, got_sheet = prefs_of(z.read("back_%s/prefs/book.txt" % kind)
                                                     .decode())
        cells, book, sheet = prefs_of(PREFS)
        del cells["r2c6"]  # hexadecimal has no equivalent
        self.assertEqual(got_cells, cells, kind)
        self.assertLessEqual(book, got_book, kind)
        self.assertLessEqual({a for a in sheet if a.startswith(("split", "start"))}, got_sheet,
                             kind)

    def test_an_openpyxl_workbook_comes_back_from_tabrix(self):
        import peer_books
        source = os.path.join(self.dir, "source.xlsx")
        peer_books.write_openpyxl(source)
        once = os.path.join(self.dir, "once.xlsx")
        twice = os.path.join(self.dir, "twice.xlsx")
        for a, b in ((source, once), (once, twice)):
            code, _, err = office_lib.cli("convert", a, b, "--type", "XLSX")
            self.assertEqual(code, 0, err)
        src = openpyxl.load_workbook(source)
        back = openpyxl.load_workbook(once)
        values = openpyxl.load_workbook(once, data_only=True)
        self.assertEqual(back.sheetnames, src.sheetnames)
        self.assertEqual(back.active.title, src.active.title)
        s, b = src["Data"], back["Data"]
        for ref in ("A1", "A2", "B2", "B3", "B6", "B7", "C2", "C3"):
            self.assertEqual(b[ref].value, s[ref].value, ref)
        for ref in ("C2", "C3", "C4", "B6", "B7"):
            self.assertEqual(b[ref].number_format, s[ref].number_format, ref)
        self.assertTrue(b["A1"].font.b)
        self.assertEqual(b["A1"].font.color.rgb[-6:], "FF0000")
        self.assertEqual(b["B1"].fill.fgColor.rgb[-6:], "FFFF00")
        self.assertEqual(b["B1"].alignment.horizontal, "center")
        self.assertAlmostEqual(b.column_dimensions["A"].width, s.column_dimensions["A"].width,
                               delta=1)
        self.assertEqual(b.freeze_panes, "B2")
        # Formulas stay formulas with Tabrix's results cached; the one with no Tabrix form
        # comes back as its value.
        for ref, _, value, _ in peer_books.FORMULAS:
            self.assertTrue(str(b[ref].value).startswith("="), (ref, b[ref].value))
            self.assertTrue(same_value(values["Data"][ref].value, value),
                            (ref, values["Data"][ref].value, value))
        self.assertFalse(str(b[peer_books.UNTRANSLATABLE[0]].value or "").startswith("="))
        # A second pass changes nothing: what Tabrix writes is a fixed point.
        again = openpyxl.load_workbook(twice)
        for name in back.sheetnames:
            for row in back[name].iter_rows():
                for cell in row:
                    other = again[name][cell.coordinate]
                    self.assertEqual((other.value, other.number_format, other.font.b),
                                     (cell.value, cell.number_format, cell.font.b),
                                     (name, cell.coordinate))
        if office_lib.have_peers():
            # LibreOffice computes the formulas Tabrix wrote to the same results.
            lo = office_lib.libreoffice_convert([once], os.path.join(self.dir, "lo"))[0]
            computed = openpyxl.load_workbook(lo, data_only=True)["Data"]
            for ref, _, value, _ in peer_books.FORMULAS:
                self.assertTrue(same_value(computed[ref].value, value),
                                (ref, computed[ref].value, value))


if __name__ == "__main__":
    unittest.main()

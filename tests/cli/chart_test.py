"""tabrix-cli chart: charts drawn without a display, checked as files other programs read."""
import os
import re
import struct
import subprocess
import sys
import tempfile
import unittest
import xml.etree.ElementTree as ET
import zipfile

CLI = os.environ["TABRIX_CLI"]
SVG = "{http://www.w3.org/2000/svg}"
# The first colours of the series palette.
PALETTE = [(0x1f, 0x77, 0xb4), (0xff, 0x7f, 0x0e), (0x2c, 0xa0, 0x2c), (0xd6, 0x27, 0x28)]

SALES = "Month\tSales\tCosts\tOther\nJan\t10\t7\t1\nFeb\t14\t9\t2\nMar\t\t11\t3\nApr\t18\t-3\t4\n"


def run(*args):
    p = subprocess.run([CLI, *args], capture_output=True, text=True,
                       env={**os.environ, "LC_ALL": "C"})
    return p.returncode, p.stdout, p.stderr


def colour(style, key):
    """The (r, g, b) of a style's fill or stroke as cairo writes it, or None."""
    m = re.search(key + r":rgb\(([\d.]+)%,([\d.]+)%,([\d.]+)%\)", style)
    if m is None:
        return None
    return tuple(round(float(v) * 255 / 100) for v in m.groups())


class ChartCliTest(unittest.TestCase):
    def setUp(self):
        self.dir = tempfile.mkdtemp(dir=os.environ.get("HOME"))
        self.tsv = self.path("sales.tsv")
        with open(self.tsv, "w") as f:
            f.write(SALES)

    def path(self, name):
        return os.path.join(self.dir, name)

    def chart(self, *args):
        code, out, err = run("chart", *args)
        self.assertEqual(code, 0, err)
        self.assertEqual(out + err, "")

    def svg(self, *args):
        out = self.path("chart.svg")
        self.chart(*args, "-o", out)
        return ET.parse(out).getroot()

    def paths_by_colour(self, root, key):
        found = {}
        for p in root.iter(SVG + "path"):
            c = colour(p.get("style", ""), key)
            if c is not None:
                found.setdefault(c, []).append(p.get("d"))
        return found

    def texts(self, root):
        return [t.text for t in root.iter(SVG + "text")]

    def test_line_chart_is_one_stroked_path_per_series_with_text_labels(self):
        root = self.svg(self.tsv, "r1c1:r5c4", "--kind", "line", "--title", "Sales & costs",
                        "--no-legend")
        self.assertEqual(root.get("viewBox"), "0 0 640 400")
        strokes = self.paths_by_colour(root, "stroke")
        for s in range(3):
            self.assertEqual(len(strokes.get(PALETTE[s], [])), 1, s)
        self.assertNotIn(PALETTE[3], strokes)
        # The gap in Sales (March) splits its one path into two pieces.
        self.assertEqual(strokes[PALETTE[0]][0].count("M"), 2)
        self.assertEqual(strokes[PALETTE[1]][0].count("M"), 1)
        texts = self.texts(root)
        for label in ("Sales & costs", "Jan", "Feb", "Mar", "Apr", "0", "5", "10", "15"):
            self.assertIn(label, texts)
        # Without a legend no series name is written.
        self.assertNotIn("Sales", texts)

    def test_columns_pie_and_the_legend(self):
        root = self.svg(self.tsv, "r1c1:r5c3", "--kind", "column")
        fills = self.paths_by_colour(root, "fill")
        # One path of bars per series (three bars for Sales, whose March is empty; four for
        # Costs, one of them below zero) and one legend swatch each.
        for s, bars in ((0, 3), (1, 4)):
            counts = sorted(d.count("Z") for d in fills[PALETTE[s]])
            self.assertEqual(counts, [1, bars], s)
        self.assertIn("Sales", self.texts(root))
        self.assertIn("Costs", self.texts(root))

        root = self.svg(self.tsv, "r1c1:r5c2", "--kind", "pie", "--no-legend")
        fills = self.paths_by_colour(root, "fill")
        # Three sectors (March is empty), one path each, with their percentages.
        self.assertEqual([len(fills.get(PALETTE[k], [])) for k in range(4)], [1, 1, 0, 1])
        self.assertEqual(sorted(t for t in self.texts(root) if t.endswith("%")),
                         ["24%", "33%", "43%"])

    def test_png_and_pdf(self):
        png = self.path("c.png")
        self.chart(self.tsv, "r1c1:r5c3", "--kind", "bar", "--size", "300x200", "-o", png)
        with open(png, "rb") as f:
            head = f.read(24)
        self.assertEqual(head[:8], b"\x89PNG\r\n\x1a\n")
        self.assertEqual(struct.unpack(">II", head[16:24]), (300, 200))
        pdf = self.path("c.pdf")
        self.chart(self.tsv, "r1c1:r5c3", "--kind", "scatter", "--title", "Spread",
                   "--output", pdf)
        with open(pdf, "rb") as f:
            self.assertEqual(f.read(5), b"%PDF-")
        text = subprocess.run(["pdftotext", pdf, "-"], capture_output=True, text=True).stdout
        self.assertIn("Spread", text)
        self.assertIn("Costs", text)

    def test_saved_chart_of_a_book(self):
        # A book whose sheet carries a chart entry: without a range that chart is drawn.
        book = self.path("book.tbx")
        with zipfile.ZipFile(book, "w") as z:
            z.writestr("book/sheet/Data", SALES)
            z.writestr("book/prefs/book.txt", "{ book_prefs disable_locks=\"0\" auto_recalc=\"1\""
                       " active_sheet=\"Data\" }\n")
            z.writestr("book/chart/Data", "{ chart kind=\"pie\" range=\"r1c1:r5c2\" by_rows=\"0\""
                       " headers=\"1\" legend=\"1\" width=\"500\" height=\"300\""
                       " title=\"Saved pie\" }\n")
        root = self.svg(book)
        self.assertEqual(root.get("viewBox"), "0 0 500 300")
        self.assertIn("Saved pie", self.texts(root))
        self.assertIn("Jan", self.texts(root))  # the pie's legend
        # Options still apply: another kind and title at another size.
        root = self.svg(book, "--kind", "column", "--title", "Now columns", "--size", "320x240")
        self.assertEqual(root.get("viewBox"), "0 0 320 240")
        self.assertIn("Now columns", self.texts(root))

    def test_errors(self):
        out = self.path("x.png")
        with open(out, "w") as f:
            f.write("precious")
        for status, args, word in (
            (1, [self.tsv, "r1c1:r5c3"], "-o"),
            (1, [self.tsv, "r1c1:r5c3", "-o", self.path("x.gif")], ".png"),
            (1, [self.tsv, "r1c1:r5c3", "-o", out, "--kind", "radar"], "radar"),
            (1, [self.tsv, "r1c1:r5c3", "-o", out, "--size", "80"], "80"),
            (1, [self.tsv, "r1c1:r5c3", "-o", out, "--size", "0x50"], "0x50"),
            (1, [self.tsv, "nowhere", "-o", out], "nowhere"),
            (1, [self.tsv, "-o", out], "no saved chart"),
            (1, [self.tsv, "r1c1:r5c3", "-o", out, "--sheet", "Nope"], "Nope"),
            (2, [self.path("missing.tsv"), "r1c1:r2c2", "-o", out], "missing.tsv"),
            (3, [self.tsv, "r1c1:r5c3", "-o", self.path("no/dir/c.png")], "no/dir/c.png"),
        ):
            code, _, err = run("chart", *args)
            self.assertEqual(code, status, (args, err))
            self.assertEqual(len(err.strip().split("\n")), 1, err)
            self.assertIn(word, err)
        with open(out) as f:
            self.assertEqual(f.read(), "precious")


if __name__ == "__main__":
    result = unittest.main(exit=False, verbosity=2).result
    sys.exit(0 if result.wasSuccessful() else 1)

"""Gnumeric reads the CSV that tabrix-cli writes (type 15) back to the values Tabrix holds:
numbers as the same doubles, dates and times as dates and times, texts as the same texts
(all but texts that look like numbers, such as 007, which every spreadsheet reads as
numbers). ssconvert turns the CSV into an XLSX workbook, which openpyxl reads typed."""
import csv
import datetime
import os
import random
import subprocess
import tempfile
import unittest
import warnings

import openpyxl

CLI = os.environ["TABRIX_CLI"]


def cli(*args):
    p = subprocess.run([CLI, *args], capture_output=True, text=True,
                       env={**os.environ, "LC_ALL": "C"})
    if p.returncode != 0:
        raise AssertionError("%s: %s" % (args, p.stderr))
    return p.stdout


def tabrix_cells(path, rows, cols):
    """{(row, col): (type, value, text)} of every cell tabrix-cli finds in path (whose texts
    hold no line ends)."""
    refs = ["r%dc%d" % (r, c) for r in range(1, rows + 1) for c in range(1, cols + 1)]
    cells = {}
    for line in cli("get", path, *refs).splitlines():
        ref, kind, value, _, text = line.split("\t", 4)
        if kind:
            r, c = ref[1:].split("c")
            cells[(int(r), int(c))] = (int(kind), float(value), text)
    return cells


def day_number(value):
    """Tabrix's day number of a date, datetime or time as openpyxl gives it."""
    if isinstance(value, datetime.time):
        return (value.hour * 3600 + value.minute * 60 + value.second) / 86400
    if isinstance(value, datetime.datetime):
        seconds = value.hour * 3600 + value.minute * 60 + value.second
        return seconds / 86400 + value.toordinal() + 365
    return value.toordinal() + 365


# Typed into a sheet text: numbers, dates, times, formulas and texts that need quoting.
TSV_SOURCE = "\n".join([
    "\t".join(["12.5", "-7", "0.1", "=0.1+0.2", "=2^70", "1e-7", "=1/3"]),
    "\t".join(["'Smith, John", "'said \"hi\"", "' lead", "'trail ", "caf\u00e9 \u20ac", "'=x"]),
    "\t".join(["25/12/2026", "12:30:15", "1/2/2004 8:05:09", "=r1c1*2"]),
]) + "\n"


class GnumericReadsTabrixCsv(unittest.TestCase):
    def setUp(self):
        self.dir = tempfile.mkdtemp(dir=os.environ.get("HOME"))

    def check(self, source, cells):
        out = os.path.join(self.dir, "out.csv")
        cli("convert", source, out, "--type", "CSV")
        xlsx = os.path.join(self.dir, "out.xlsx")
        p = subprocess.run(["ssconvert", out, xlsx], capture_output=True, text=True)
        self.assertEqual(p.returncode, 0, p.stderr)
        with warnings.catch_warnings():
            warnings.simplefilter("ignore")  # "no default style" from Gnumeric's workbooks
            sheet = openpyxl.load_workbook(xlsx).active
        self.assertTrue(cells)
        for (r, c), (kind, value, text) in cells.items():
            got = sheet.cell(row=r, column=c).value
            where = "r%dc%d %r" % (r, c, text)
            if kind == 1:
                self.assertEqual(got, text, where)
            elif kind == 6:
                self.assertIsInstance(got, (datetime.date, datetime.time), where)
                self.assertAlmostEqual(day_number(got), value, delta=0.5 / 86400, msg=where)
            else:
                self.assertIsInstance(got, (int, float), where)
                self.assertEqual(float(got), value, where)
        for row in sheet.iter_rows():
            for cell in row:
                if cell.value is not None:
                    self.assertIn((cell.row, cell.column), cells, cell.value)

    def test_typed_cells_and_formula_values(self):
        source = os.path.join(self.dir, "typed.tsv")
        with open(source, "w", encoding="utf-8") as f:
            f.write(TSV_SOURCE)
        self.check(source, tabrix_cells(source, 3, 7))

    def test_random_numbers_and_texts_with_line_ends(self):
        rng = random.Random(20)
        rows = []
        for _ in range(30):
            row = []
            for c in range(6):
                if c % 2 == 0:
                    v = rng.choice([rng.uniform(-1, 1) * 10 ** rng.randint(-300, 300),
                                    rng.randint(-10 ** 15, 10 ** 15) / 10 ** rng.randint(0, 8)])
                    row.append("%.17g" % v)
                else:
                    row.append("t" + "".join(rng.choice(["a", ",", '"', "\n", " ", "\u00e9", ";"])
                                             for _ in range(rng.randint(0, 8))))
            rows.append(row)
        source = os.path.join(self.dir, "random.csv")
        with open(source, "w", newline="", encoding="utf-8") as f:
            csv.writer(f).writerows(rows)
        # Typed as Tabrix types them: "%.17g" numbers, texts that begin with a letter.
        cells = {(r + 1, c + 1): (2, float(f), f) if c % 2 == 0 else (1, 0.0, f)
                 for r, row in enumerate(rows) for c, f in enumerate(row)}
        self.check(source, cells)


if __name__ == "__main__":
    unittest.main()

"""Function results against independent oracles.

One grid of data and formulas is written twice: as a TSV sheet with R1C1 formulas for
tabrix-cli, and as a CSV with the same formulas in A1 form that Gnumeric's ssconvert
recalculates (and LibreOffice too where it is installed). Every formula must give the same
number in both (1e-12 relative), or fail in both (Err:5 here, an error value there),
except for the differences listed with their reasons. The statistics are checked a second
time against Python's statistics and math modules.
"""
import math
import os
import random
import re
import shutil
import statistics
import subprocess
import sys
import tempfile
import unittest

CLI = os.environ["TABRIX_CLI"]
FORMULA_COL = 20  # column T: formulas stand right of every data column
TOLERANCE = 1e-12


def close(a, b):
    return a == b or abs(a - b) <= TOLERANCE * max(abs(a), abs(b))


def col_letter(col):
    return chr(ord("A") + col - 1)


def to_r1c1(text):
    """A1 references (columns A to S) to R1C1; names are lower case already."""
    return re.sub(r"\b([A-S])(\d+)\b",
                  lambda m: "r%sc%d" % (m.group(2), ord(m.group(1)) - ord("A") + 1), text)


def ymd(expr):
    """A date-valued expression as the number yyyymmdd, comparable across day counts."""
    return "year(%s)*10000+month(%s)*100+day(%s)" % (expr, expr, expr)


rng = random.Random(23)
# Column data: (column, values). Text and empty cells sit among the numbers of A.
SAMPLE = [round(rng.uniform(-50, 150), 3) for _ in range(30)]
POSITIVE = [round(rng.uniform(0.5, 80), 4) for _ in range(25)]
YS = [round(2.5 * x - 7 + rng.uniform(-3, 3), 2) for x in POSITIVE]
DATA = {
    1: [2, 4, 4, 4, 5, 5, 7, 9, "x", None, 3.5],   # A1:A11
    2: SAMPLE,                                      # B1:B30
    3: POSITIVE,                                    # C1:C25
    4: YS,                                          # D1:D25
    5: [3, 1, 1, 3, 2, 2],                          # E1:E6, tied modes
    6: [-1000, 300, 420, 680],                      # F1:F4, cash flows
    7: [9, 7, 5, 3, 1],                             # G1:G5, descending
    8: [1, 2, 2, 3, 5, 8],                          # H1:H6, ascending with a repeat
    9: [5, 5, 5],                                   # I1:I3, constant
    10: [-200, 100, 100, 100],                      # J1:J4
    11: [1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21,
         22, 23, 24, 25, 26, 27, 28, 29, 30],       # K1:K30, x values for B
}
# A block read by hlookup and index: L20:O22.
BLOCK = {(20 + r, 12 + c): v for r, row in enumerate([[1, 3, 5, 7], [10, 30, 50, 70],
                                                        [100, 300, 500, 700]])
         for c, v in enumerate(row)}

# (formula in A1 form, with lower-case names; the Gnumeric form when it differs)
CASES = [
    # rounding and arithmetic
    ("round(0.285,2)",), ("round(1.005,2)",), ("round(2.5,0)",), ("round(-2.5,0)",),
    ("round(123.456,-1)",), ("round(-123.456,-2)",), ("round(1234.5678,2.9)",),
    ("round(1,400)",), ("round(1.5,-400)",), ("round(5.015,2)",), ("round(1e300,5)",),
    ("roundup(0.1*3,1)",), ("roundup(-1.21,1)",), ("roundup(3.2,0)",), ("roundup(31415,-2)",),
    ("rounddown(0.3*3,1)",), ("rounddown(-1.29,1)",), ("rounddown(3.99,0)",),
    ("trunc(-1.29,1)",), ("trunc(8.9,0)",), ("trunc(-8.9,0)",), ("trunc(1234.5,-2)",),
    ("mround(10,3)",), ("mround(-10,-3)",), ("mround(1.5,1)",), ("mround(5,0)",),
    ("mround(7.5,2.5)",), ("mround(-5,3)",), ("mround(5,-3)",),
    ("sign(-0.5)",), ("sign(0)",), ("sign(7)",),
    ("power(2,10)",), ("power(2,-0.5)",), ("power(-8,3)",), ("power(-8,1/3)",),
    ("power(0,0)",), ("power(0,-1)",),
    ("log(8,2)",), ("log(100,10)",), ("log(2,0.5)",), ("log(8,1)",), ("log(0,2)",),
    ("log(-1,2)",), ("log(8,-2)",),
    ("log10(1000)",), ("log10(2)",), ("log10(0)",), ("log10(-5)",),
    ("quotient(7,2)",), ("quotient(-7,2)",), ("quotient(7.9,-2)",), ("quotient(1,0)",),
    ("fact(0)",), ("fact(1)",), ("fact(10)",), ("fact(170)",), ("fact(-1)",),
    ("even(0)",), ("even(1)",), ("even(2)",), ("even(-1.5)",), ("even(2.01)",),
    ("odd(0)",), ("odd(1)",), ("odd(2)",), ("odd(-1.5)",), ("odd(-2)",),
    # statistics over a range (text and empty cells are passed over)
    ("stdev(A1:A11)",), ("stdevp(A1:A11)",), ("var(A1:A11)",), ("varp(A1:A11)",),
    ("stdev(B1:B30)",), ("stdevp(B1:B30)",), ("var(B1:B30)",), ("varp(B1:B30)",),
    ("stdev(A1:A1)",), ("var(A1:A1)",), ("stdevp(A1:A1)",), ("stdev(A9:A10)",),
    ("varp(A9:A10)",),
    ("product(A1:A11)",), ("product(B1:B5)",), ("product(A9:A10)",),
    ("sumsq(A1:A11)",), ("sumsq(B1:B30)",), ("sumsq(A9:A10)",),
    ("mode(A1:A11)",), ("mode(E1:E6)",), ("mode(H1:H6)",), ("mode(G1:G5)",),
    ("geomean(A1:A11)",), ("geomean(C1:C25)",), ("geomean(B1:B30)",), ("geomean(A9:A10)",),
    ('averageif(A1:A11,">=",4)', 'averageif(A1:A11,">=4")'),
    ('averageif(B1:B30,"<",0)', 'averageif(B1:B30,"<0")'),
    ('averageif(A1:A11,"=",4)', 'averageif(A1:A11,"=4")'),
    ('averageif(A1:A11,"<>",4)', 'averageif(A1:A11,"<>4")'),
    ('averageif(A1:A11,">",100)', 'averageif(A1:A11,">100")'),
    # two ranges (y values first)
    ("sumproduct(C1:C25,D1:D25)",), ("sumproduct(A1:A11,B1:B11)",),
    ("sumproduct(E1:E6,H1:H6)",), ("sumproduct(A1:A3,B1:B4)",),
    ("correl(D1:D25,C1:C25)",), ("correl(B1:B30,K1:K30)",), ("correl(I1:I3,A1:A3)",),
    ("covar(D1:D25,C1:C25)",), ("covar(B1:B30,K1:K30)",), ("covar(A1:A3,B1:B4)",),
    ("slope(D1:D25,C1:C25)",), ("slope(B1:B30,K1:K30)",),
    ("intercept(D1:D25,C1:C25)",), ("intercept(B1:B30,K1:K30)",),
    # lookups
    ("index(L20:O22,2,3)",), ("index(L20:O22,3,1)",), ("index(L20:O22,4,1)",),
    ("index(L20:O22,1,5)",), ("index(L20:O22,0,1)",),
    ("match(5,H1:H6,0)",), ("match(2,H1:H6,0)",), ("match(4,H1:H6,1)",), ("match(2,H1:H6,1)",),
    ("match(100,H1:H6,1)",), ("match(0,H1:H6,1)",), ("match(4,G1:G5,-1)",),
    ("match(10,G1:G5,-1)",), ("match(0,G1:G5,-1)",), ("match(4,H1:H6,0)",),
    ("match(5,L20:O20,0)",), ("match(6,L20:O20,1)",), ("match(4,H1:H6,2)",),
    ("match(4,G1:G5,-2)",), ("match(5,L20:O21,0)",),
    ("hlookup(5,L20:O22,2)",), ("hlookup(6,L20:O22,3)",), ("hlookup(100,L20:O22,1)",),
    ("hlookup(0,L20:O22,2)",), ("hlookup(5,L20:O22,4)",), ("hlookup(5,L20:O22,0)",),
    # logic
    ("and(1,0)",), ("and(2,-1)",), ("and(0,0)",), ("or(0,0)",), ("or(0,3)",), ("or(1,1)",),
    ("not(0)",), ("not(5)",), ("not(-0.5)",),
    # dates
    (ymd("edate(date(2024,1,31),1)"),), (ymd("edate(date(2023,1,31),1)"),),
    (ymd("edate(date(2024,3,31),-1)"),), (ymd("edate(date(2024,5,15),-17)"),),
    (ymd("edate(date(2020,2,29),12)"),), (ymd("edate(date(2024,1,10),2.9)"),),
    (ymd("eomonth(date(2024,1,15),1)"),), (ymd("eomonth(date(2023,1,15),1)"),),
    (ymd("eomonth(date(2024,1,15),0)"),), (ymd("eomonth(date(2024,3,15),-13)"),),
    (ymd("eomonth(date(1999,12,31),600)"),),
    ("networkdays(date(2024,1,1),date(2024,1,31))",),
    ("networkdays(date(2024,1,6),date(2024,1,7))",),
    ("networkdays(date(2024,1,5),date(2024,1,8))",),
    ("networkdays(date(2024,1,3),date(2024,1,3))",),
    ("networkdays(date(2000,1,1),date(2024,12,31))",),
    # loans and money
    ("pmt(0.05/12,360,100000)",), ("pmt(0,10,1000)",), ("pmt(0.1,1,100)",),
    ("pmt(-0.01,12,1000)",), ("pmt(0.05,0,1000)",),
    ("pv(0.08/12,240,-500)",), ("pv(0,10,-100)",), ("pv(0.1,5,100)",),
    ("fv(0.06/12,120,-200)",), ("fv(0,10,-100)",), ("fv(-0.02,5,100)",),
    ("nper(0.01,-100,1000)",), ("nper(0,-100,1000)",), ("nper(0.05,-10,1000)",),
    ("nper(0,0,1000)",),
    ("npv(0.1,F1:F4)",), ("npv(0.1,A1:A11)",), ("npv(-0.5,H1:H6)",), ("npv(-1,F1:F4)",),
    ("irr(F1:F4)",), ("irr(J1:J4)",), ("irr(A1:A11)",),
]

# Where Gnumeric departs from the spreadsheet convention this program keeps:
# (formula, this program's value or None for Err:5, Gnumeric's text).
DIFFERENCES = [
    # Other spreadsheets truncate a fractional argument; Gnumeric takes the gamma function.
    ("fact(2.9)", 2.0, "5.2993"),
    # The quotient 1.3 / 0.2 is 6.5 as typed; Gnumeric rounds its binary value down.
    ("mround(1.3,0.2)", 1.4, "1.2"),
    # Row 0 of a one-row range is that row, as in other spreadsheets; Gnumeric refuses it.
    ("index(L20:O20,0,2)", 3.0, "#REF!"),
    ("index(A1:A11,4,0)", 4.0, "#REF!"),
    # Numbers are doubles here; Gnumeric computes with a wider type.
    ("power(10,400)", None, "1E+400"),
    ("fact(171)", None, "1.241018070217667"),
    # With every x equal the line has no slope; Gnumeric gives a flat line.
    ("slope(A1:A3,I1:I3)", None, "0"),
    ("intercept(A1:A3,I1:I3)", None, "3.33333"),
    # Other spreadsheets count working days backwards as negative; Gnumeric does not.
    ("networkdays(date(2024,1,31),date(2024,1,1))", -23.0, "23"),
]


# Where LibreOffice Calc departs from Gnumeric and from the convention kept here (that of
# Gnumeric and Excel): its results for these formulas.
CALC_DIFFERENCES = {
    "mround(-5,3)": "-6", "mround(5,-3)": "6",  # Calc rounds across signs
    "power(-8,1/3)": "-2",  # Calc takes the odd root of a negative base
    "power(0,0)": "1",
    "mode(E1:E6)": "1",  # Calc takes the smallest of equally frequent values
}


def grid_cells():
    cells = {}
    for col, values in DATA.items():
        for i, v in enumerate(values):
            if v is not None:
                cells[(i + 1, col)] = v
    cells.update(BLOCK)
    return cells


def data_text(v):
    return v if isinstance(v, str) else repr(v)


def write_grid(path, cells, formulas, sep, quote, convert):
    rows = max(max(r for r, _ in cells), len(formulas))
    with open(path, "w") as f:
        for r in range(1, rows + 1):
            fields = [""] * FORMULA_COL
            for c in range(1, FORMULA_COL):
                if (r, c) in cells:
                    fields[c - 1] = data_text(cells[(r, c)])
            if r <= len(formulas):
                fields[FORMULA_COL - 1] = "=" + convert(formulas[r - 1])
            if quote:
                fields = ['"%s"' % x.replace('"', '""') if x else "" for x in fields]
            f.write(sep.join(fields) + "\n")


def tabrix_results(path, count):
    refs = ["r%dc%d" % (r, FORMULA_COL) for r in range(1, count + 1)]
    p = subprocess.run([CLI, "get", path, *refs], capture_output=True, text=True, check=True)
    out = []
    for line in p.stdout.splitlines():
        _, cell_type, value = line.split("\t")[:3]
        if int(cell_type) == 5:
            out.append(("error", int(float(value)) % 1000))
        else:
            out.append(("value", float(value)))
    return out


def is_error(text):
    return text.startswith("#") or text.startswith("Err:")


def calc_results(path, count):
    """LibreOffice's values for the formula column, or None when it is not installed."""
    if shutil.which("soffice") is None:
        return None
    out_dir = os.path.join(os.path.dirname(path), "calc")
    subprocess.run(["soffice", "--headless", "--convert-to", "csv", path, "--outdir", out_dir],
                   capture_output=True, check=True, timeout=120,
                   env={**os.environ, "HOME": os.path.dirname(path)})
    with open(os.path.join(out_dir, os.path.basename(path))) as f:
        lines = f.read().splitlines()
    truth = {"TRUE": "1", "FALSE": "0"}
    fields = [line.split(",")[FORMULA_COL - 1].strip('"') for line in lines[:count]]
    return [truth.get(f, f) for f in fields]


def gnumeric_results(path, count):
    out_path = path + ".out.csv"
    subprocess.run(["ssconvert", "--recalc", path, out_path], capture_output=True, check=True)
    with open(out_path) as f:
        lines = f.read().splitlines()
    truth = {"TRUE": "1", "FALSE": "0"}
    fields = [line.split(",")[FORMULA_COL - 1].strip('"') for line in lines[:count]]
    return [truth.get(f, f) for f in fields]


class FunctionOracleTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.dir = tempfile.mkdtemp(dir=os.environ.get("HOME"))
        cells = grid_cells()
        rows = CASES + [(f,) for f, _, _ in DIFFERENCES]
        cls.tabrix_texts = [to_r1c1(c[0]) for c in rows]
        gnumeric_texts = [c[-1] for c in rows]
        tsv = os.path.join(cls.dir, "cases.tsv")
        csv = os.path.join(cls.dir, "cases.csv")
        write_grid(tsv, cells, cls.tabrix_texts, "\t", False, lambda t: t)
        write_grid(csv, cells, gnumeric_texts, ",", True, lambda t: t)
        cls.tabrix = tabrix_results(tsv, len(rows))
        cls.gnumeric = gnumeric_results(csv, len(rows))
        cls.calc = calc_results(csv, len(rows))

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.dir)

    def test_every_case_agrees_with_gnumeric(self):
        for i, case in enumerate(CASES):
            with self.subTest(formula=case[0]):
                kind, got = self.tabrix[i]
                expected = self.gnumeric[i]
                if is_error(expected):
                    self.assertEqual((kind, got), ("error", 5), "Gnumeric: " + expected)
                    continue
                self.assertEqual(kind, "value", "Err:%s where Gnumeric gives %s" %
                                 (got, expected))
                self.assertTrue(close(got, float(expected)), "%r != %s" % (got, expected))

    def test_every_case_agrees_with_libreoffice_where_installed(self):
        if self.calc is None:
            self.skipTest("LibreOffice is not installed")
        rows = CASES + [(f,) for f, _, _ in DIFFERENCES]
        for i, case in enumerate(rows):
            with self.subTest(formula=case[0]):
                kind, got = self.tabrix[i]
                expected = self.calc[i]
                if case[0] in CALC_DIFFERENCES:
                    self.assertEqual(expected, CALC_DIFFERENCES[case[0]])
                elif is_error(expected):
                    self.assertEqual((kind, got), ("error", 5), "Calc: " + expected)
                else:
                    self.assertEqual(kind, "value", "Err:%s where Calc gives %s" %
                                     (got, expected))
                    self.assertTrue(close(got, float(expected)), "%r != %s" % (got, expected))

    def test_known_differences_from_gnumeric(self):
        base = len(CASES)
        for i, (formula, ours, theirs) in enumerate(DIFFERENCES):
            with self.subTest(formula=formula):
                self.assertTrue(self.gnumeric[base + i].startswith(theirs),
                                self.gnumeric[base + i])
                kind, got = self.tabrix[base + i]
                if ours is None:
                    self.assertEqual((kind, got), ("error", 5))
                else:
                    self.assertEqual(kind, "value")
                    self.assertTrue(close(got, ours), "%r != %r" % (got, ours))

    def value_of(self, formula):
        kind, got = self.tabrix[[c[0] for c in CASES].index(formula)]
        self.assertEqual(kind, "value", formula)
        return got

    def test_statistics_agree_with_python(self):
        a = [v for v in DATA[1] if isinstance(v, (int, float))]
        b, xs, ys = SAMPLE, POSITIVE, YS
        k = DATA[11]
        slope, intercept = statistics.linear_regression(xs, ys)
        slope_b, intercept_b = statistics.linear_regression(k, b)
        expected = {
            "stdev(A1:A11)": statistics.stdev(a), "stdevp(A1:A11)": statistics.pstdev(a),
            "var(A1:A11)": statistics.variance(a), "varp(A1:A11)": statistics.pvariance(a),
            "stdev(B1:B30)": statistics.stdev(b), "stdevp(B1:B30)": statistics.pstdev(b),
            "var(B1:B30)": statistics.variance(b), "varp(B1:B30)": statistics.pvariance(b),
            "product(A1:A11)": math.prod(a), "product(B1:B5)": math.prod(b[:5]),
            "sumsq(A1:A11)": math.fsum(v * v for v in a),
            "sumsq(B1:B30)": math.fsum(v * v for v in b),
            "mode(A1:A11)": statistics.mode(a), "mode(E1:E6)": statistics.mode(DATA[5]),
            "mode(H1:H6)": statistics.mode(DATA[8]),
            "geomean(A1:A11)": statistics.geometric_mean(a),
            "geomean(C1:C25)": statistics.geometric_mean(xs),
            'averageif(A1:A11,">=",4)': statistics.fmean([v for v in a if v >= 4]),
            'averageif(B1:B30,"<",0)': statistics.fmean([v for v in b if v < 0]),
            "sumproduct(C1:C25,D1:D25)": math.fsum(x * y for x, y in zip(xs, ys)),
            "correl(D1:D25,C1:C25)": statistics.correlation(ys, xs),
            "correl(B1:B30,K1:K30)": statistics.correlation(b, k),
            "covar(D1:D25,C1:C25)": statistics.covariance(ys, xs) * 24 / 25,
            "covar(B1:B30,K1:K30)": statistics.covariance(b, k) * 29 / 30,
            "slope(D1:D25,C1:C25)": slope, "intercept(D1:D25,C1:C25)": intercept,
            "slope(B1:B30,K1:K30)": slope_b, "intercept(B1:B30,K1:K30)": intercept_b,
        }
        for formula, want in expected.items():
            with self.subTest(formula=formula):
                got = self.value_of(formula)
                self.assertTrue(close(got, want), "%r != %r" % (got, want))

    def test_money_agrees_with_closed_forms(self):
        r, n = 0.05 / 12, 360
        flows = DATA[6]
        irr = self.value_of("irr(F1:F4)")
        self.assertLess(abs(sum(v / (1 + irr) ** i for i, v in enumerate(flows))), 1e-9)
        expected = {
            "pmt(0.05/12,360,100000)": -100000 * r / (1 - (1 + r) ** -n),
            "npv(0.1,F1:F4)": math.fsum(v / 1.1 ** (i + 1) for i, v in enumerate(flows)),
            "fv(0.06/12,120,-200)": 200 * ((1 + 0.005) ** 120 - 1) / 0.005,
            "nper(0.01,-100,1000)": -math.log(1 - 1000 * 0.01 / 100) / math.log(1.01),
        }
        for formula, want in expected.items():
            with self.subTest(formula=formula):
                got = self.value_of(formula)
                self.assertTrue(close(got, want), "%r != %r" % (got, want))


if __name__ == "__main__":
    unittest.main(verbosity=1)

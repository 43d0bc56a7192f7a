"""End-to-end tests of tabrix-cli: the real binary on files in a scratch directory."""
import os
import stat
import subprocess
import sys
import tempfile
import unittest
import zipfile

CLI = os.environ["TABRIX_CLI"]
ROOT = os.geteuid() == 0  # permission bits do not stop root

TYPE_NAMES = ["TSV content", "TSV.gz content", "TSV value", "TSV.gz value", "CSV content",
              "CSV value", "Ledger", "Ledger.gz", "Ledger value", "Ledger.gz value",
              "TSV Book", "TSV Book (+value)", "Ledger Book", "Ledger Book (+value)"]
# The type each written type reads back as (CSV and value files read as their layout).
READS_AS = {1: 1, 2: 2, 3: 1, 4: 2, 5: 1, 6: 1, 7: 7, 8: 8, 9: 7, 10: 8,
            11: 11, 12: 12, 13: 13, 14: 14}

SOURCE = "name\t2\t=r1c2*3\n\t=r1c2+r1c3\t1/2/2004\n=sum(r1c2:r2c2)\n"


def run(*args, stdin=None):
    p = subprocess.run([CLI, *args], capture_output=True, text=True, input=stdin,
                       env={**os.environ, "LC_ALL": "C"})
    return p.returncode, p.stdout, p.stderr


class CliTest(unittest.TestCase):
    def setUp(self):
        self.dir = tempfile.mkdtemp(dir=os.environ.get("HOME"))
        self.src = self.path("source.tsv")
        self.write(self.src, SOURCE)

    def path(self, name):
        return os.path.join(self.dir, name)

    def write(self, path, text, mode="w"):
        with open(path, mode) as f:
            f.write(text)

    def read(self, path):
        with open(path, "rb") as f:
            return f.read()

    def expect_fail(self, status, args, *words):
        code, out, err = run(*args)
        self.assertEqual(code, status, (args, out, err))
        lines = err.strip("\n").split("\n")
        self.assertEqual(len(lines), 1, err)
        self.assertTrue(lines[0].startswith("tabrix-cli: "), err)
        for w in words:
            self.assertIn(w, err)
        return err

    def values(self, path, *refs):
        code, out, err = run("get", path, *refs)
        self.assertEqual(code, 0, err)
        return [line.split("\t")[2] for line in out.splitlines()]

    def test_version_and_help(self):
        self.assertEqual(run("--version"), (0, "tabrix-cli 1.0.0\n", ""))
        code, out, _ = run("--help")
        self.assertEqual(code, 0)
        for word in ("convert", "print", "get", "eval", "info", "functions",
                     "Ledger Book (+value)"):
            self.assertIn(word, out)

    def test_print_modes(self):
        self.assertEqual(run("print", self.src)[1], "'name\t2\t=r1c2*3\n\t=r1c2+r1c3\t1/2/2004\n"
                         "=sum(r1c2:r2c2)\n")
        self.assertEqual(run("print", self.src, "--values")[1],
                         "'name\t2\t6\n\t8\t1/2/2004\n10\n")
        code, out, _ = run("print", self.src, "--display")
        self.assertEqual(code, 0)
        rows = [r.split("\t") for r in out.split("\n")]
        self.assertEqual(rows[0], ["name", "2", "6"])
        self.assertEqual(rows[1][1], "8")
        self.assertEqual(rows[2], ["10"])

    def test_get_and_info(self):
        code, out, err = run("get", self.src, "r1c3", "R2C3", "r9c9", "r1c1")
        self.assertEqual(code, 0, err)
        lines = out.splitlines()
        self.assertEqual(lines[0], "r1c3\t4\t6\t6\t=r1c2*3")
        self.assertTrue(lines[1].startswith("R2C3\t6\t"), lines[1])
        self.assertEqual(lines[2], "r9c9\t\t\t\t")
        self.assertEqual(lines[3], "r1c1\t1\t0\tname\tname")
        self.assertEqual(run("info", self.src)[1], "1\tTSV content\nSheet 1\t3\t3\t6\n")
        self.assertEqual(run("get", self.src, "r1c2", "--sheet", "Sheet 1")[0], 0)
        self.expect_fail(1, ["get", self.src, "r1c2", "--sheet", "Nope"], "Nope")
        for bad in ("a1", "r0c1", "rc", "r[1]c1", "r1c1x", "r1000000001c1"):
            self.expect_fail(1, ["get", self.src, bad], bad)

    def test_eval(self):
        self.assertEqual(run("eval", "1+2*3"), (0, "7\n", ""))
        self.assertEqual(run("eval", "=0.1+0.2")[1], "0.30000000000000004\n")
        self.assertEqual(run("eval", "-1+3")[1], "2\n")
        self.assertEqual(run("eval", self.src, "r1c2*r2c2")[1], "16\n")
        self.assertEqual(run("eval", self.src, "r[-1]c", "--at", "r2c2")[1], "2\n")
        code, out, _ = run("eval", "1+")
        self.assertEqual((code, out), (4, "Err:0,4\n"))
        self.assertEqual(run("eval", "nosuch(1)")[0], 4)
        self.expect_fail(1, ["eval", "1", "--at", "x"], "x")
        self.expect_fail(1, ["eval"])
        self.expect_fail(2, ["eval", self.path("missing"), "1"], "missing")

    def test_functions_list_matches_the_readme(self):
        code, table, err = run("functions", "--markdown")
        self.assertEqual((code, err), (0, ""))
        with open(os.path.join(os.environ["TABRIX_SOURCE_DIR"], "README.md")) as f:
            readme = f.read()
        begin, end = "<!-- functions: begin -->\n", "<!-- functions: end -->"
        self.assertIn(begin, readme)
        documented = readme[readme.index(begin) + len(begin):readme.index(end)]
        self.assertEqual(documented, table,
                         "update the README table with: tabrix-cli functions --markdown")
        rows = [line.split(" | ") for line in table.splitlines()[2:]]
        names = [r[0].strip("| `") for r in rows]
        self.assertEqual(names, sorted(names))
        self.assertTrue(all(len(r) == 4 and r[2] for r in rows), table)

        code, listing, _ = run("functions")
        self.assertEqual(code, 0)
        lines = listing.splitlines()
        self.assertEqual([line.split("(")[0] for line in lines], names)
        self.assertTrue(lines[names.index("round")].startswith("round(n, d)  "))
        self.expect_fail(1, ["functions", self.src], "FILE")
        self.expect_fail(1, ["functions", "--values"], "--values")
        # Every listed name is one the formula reader knows.
        for name in names:
            self.assertNotIn(run("eval", name + "()")[1][:6], ("Err:2,", "Err:3,"), name)

    def test_usage_errors(self):
        self.expect_fail(1, [], "missing command")
        self.expect_fail(1, ["frobnicate"], "frobnicate")
        self.expect_fail(1, ["print", self.src, "--bogus"], "--bogus")
        self.expect_fail(1, ["info", self.src, "--values"], "--values")
        self.expect_fail(1, ["convert", self.src], "OUTPUT")
        self.expect_fail(1, ["convert", self.src, self.path("o"), "--type"], "--type")
        self.expect_fail(1, ["print", self.src, "--values", "--display"])
        for bad in ("0", "19", "-1", "tsv", "TSV Book (+values)", ""):
            self.expect_fail(1, ["convert", self.src, self.path("o"), "--type", bad])
        self.assertFalse(os.path.exists(self.path("o")))

    def test_load_failures(self):
        missing = self.path("missing.tbx")
        for cmd in (["print"], ["info"], ["get", "r1c1"], ["convert", self.path("o")]):
            args = [cmd[0], missing] + cmd[1:]
            self.expect_fail(2, args, missing, "No such file")
            self.expect_fail(2, [cmd[0], self.dir] + cmd[1:], self.dir, "Is a directory")
        if not ROOT:
            locked = self.path("locked.tsv")
            self.write(locked, "1\n")
            os.chmod(locked, 0)
            self.expect_fail(2, ["print", locked], locked, "Permission denied")
        # An ISO-8859-1 file is converted; a broken book is read as the text it is.
        latin = self.path("latin.tsv")
        self.write(latin, b"caf\xe9\n", "wb")
        self.assertEqual(run("print", latin)[1], "'caf\u00e9\n")

    def test_conversions_between_all_types(self):
        book = self.path("book.tbx")
        self.assertEqual(run("convert", self.src, book)[0], 0)
        self.assertEqual(run("info", book)[1].split("\n")[0], "12\tTSV Book (+value)")
        expected = ["6", "8", "10"]
        refs = ["r1c3", "r2c2", "r3c1"]
        first = {}
        for t in range(1, 15):
            type_arg = str(t) if t % 2 else TYPE_NAMES[t - 1]
            out = self.path("t%d" % t)
            code, _, err = run("convert", book, out, "--type", type_arg)
            self.assertEqual(code, 0, (t, err))
            self.assertEqual(run("info", out)[1].split("\t")[0], str(READS_AS[t]), t)
            first[t] = out
        for t, src in first.items():
            for t2 in range(1, 15):
                out = self.path("u%d_%d" % (t, t2))
                code, _, err = run("convert", src, out, "--type", str(t2))
                self.assertEqual(code, 0, (t, t2, err))
                if t in (5, 6) or t2 in (5, 6):
                    continue  # CSV is written only; it reads back as quoted text
                self.assertEqual(self.values(out, *refs), expected, (t, t2))
        with zipfile.ZipFile(first[14]) as z:
            self.assertIsNone(z.testzip())
            self.assertEqual(z.namelist(), ["t14/sheet/Sheet 1", "t14/values/Sheet 1",
                                            "t14/prefs/book.txt"])

    def test_csv_in_and_out(self):
        text = '"Smith, John",12.5,"said ""hi"""\n=1+2,2026-12-25,x\n'
        for name in ("people.csv", "PEOPLE.CSV"):
            self.write(self.path(name), text)
            self.assertEqual(run("info", self.path(name))[1].split("\n")[0], "15\tCSV")
        plain = self.path("people.txt")
        self.write(plain, text)
        self.assertEqual(run("info", plain)[1].split("\t")[0], "1")
        code, out, err = run("get", plain, "r1c1", "r1c2", "r2c1", "--from", "csv")
        self.assertEqual(code, 0, err)
        self.assertEqual([line.split("\t")[1:3] + line.split("\t")[4:] for line in out.splitlines()],
                         [["1", "0", "Smith, John"], ["2", "12.5", "12.5"], ["1", "0", "=1+2"]])
        # Back out as CSV, by number or name: the values, quoted where needed.
        for type_arg in ("15", "CSV"):
            out = self.path("out.csv")
            self.assertEqual(run("convert", plain, out, "--from", "csv", "--type", type_arg)[0], 0)
            self.assertEqual(self.read(out), text.encode())
        out = self.path("values.csv")
        self.assertEqual(run("convert", self.src, out, "--type", "CSV")[0], 0)
        self.assertEqual(self.read(out), b"name,2,6\n,8,2004-02-01\n10\n")

        euro = self.path("euro.txt")
        self.write(euro, "name;value\na;1,5\nb;2,25\n")
        self.assertEqual(self.values(euro, "r2c2", "--from", "CSV"), ["0"])  # the text 1,5
        self.assertEqual(self.values(euro, "r2c2", "r3c2", "--from", "csv", "--decimal-comma"),
                         ["1.5", "2.25"])
        self.assertEqual(run("print", euro, "--from", "csv", "--separator", ",")[1],
                         "'name;value\n'a;1\t5\n'b;2\t25\n")
        self.assertEqual(run("print", euro, "--from", "csv", "--separator", "tab")[1],
                         "'name;value\n'a;1,5\n'b;2,25\n")
        for bad in (["--from", "tsv"], ["--from", "12"], ["--separator", ";;"],
                    ["--separator", '"']):
            self.expect_fail(1, ["print", euro] + bad, bad[1])

    def test_saved_values_of_a_formula_book(self):
        # The formula on sheet A reads sheet B, which does not exist yet while A is read;
        # with auto_recalc 0 the saved value stands until --recalc.
        book = self.path("values.tbx")
        with zipfile.ZipFile(book, "w") as z:
            z.writestr("values/sheet/A", "='B'r1c1*2\n")
            z.writestr("values/sheet/B", "21\n")
            z.writestr("values/values/A", "40\n")
            z.writestr("values/values/B", "21\n")
            z.writestr("values/prefs/book.txt",
                       '{ book_prefs disable_locks="0" auto_recalc="0" active_sheet="A" }\n')
        self.assertEqual(self.values(book, "r1c1"), ["40"])
        out = self.path("values.tsv")
        self.assertEqual(run("convert", book, out, "--type", "3")[0], 0)
        self.assertEqual(self.read(out), b"40\n")
        self.assertEqual(run("convert", book, out, "--type", "3", "--recalc")[0], 0)
        self.assertEqual(self.read(out), b"42\n")
        again = self.path("again.tbx")
        self.assertEqual(run("convert", book, again)[0], 0)
        self.assertEqual(self.values(again, "r1c1"), ["40"])
        self.assertEqual(run("get", again, "r1c1", "--sheet", "B")[1].split("\t")[2], "21")

    def test_conversion_recalculates_in_dependency_order(self):
        # A chain of 30 cells in shuffled rows, each reading the one before it.
        rows = [7, 22, 3, 29, 14, 1, 18, 25, 10, 5, 27, 16, 2, 20, 9, 30, 12, 24, 6, 19,
                28, 4, 15, 11, 26, 8, 21, 13, 23, 17]
        text = {rows[0]: "1"}
        for before, row in zip(rows, rows[1:]):
            text[row] = "=r%dc1+1" % before
        chain = self.path("chain.tsv")
        self.write(chain, "".join(text[r] + "\n" for r in range(1, 31)))
        out = self.path("chain_values.tsv")
        self.assertEqual(run("convert", chain, out, "--type", "3")[0], 0)
        got = self.read(out).decode().split("\n")
        self.assertEqual([got[r - 1] for r in rows], [str(i + 1) for i in range(30)])
        # Across sheets, against the stored values; the cycle and what reads it fail.
        book = self.path("sheets.tbx")
        with zipfile.ZipFile(book, "w") as z:
            z.writestr("sheets/sheet/A", "='B'r1c1+1\n5\n=r2c1+1\n=r4c1\n")
            z.writestr("sheets/sheet/B", "='A'r3c1*2\n='A'r4c1+1\n")
            z.writestr("sheets/values/A", "0\n5\n0\n0\n")
            z.writestr("sheets/values/B", "0\n0\n")
            z.writestr("sheets/prefs/book.txt",
                       '{ book_prefs disable_locks="0" auto_recalc="1" active_sheet="A" }\n')
        self.assertEqual(self.values(book, "r1c1", "r3c1"), ["13", "6"])
        self.assertEqual(run("get", book, "r1c1", "--sheet", "B")[1].split("\t")[2], "12")
        code, out, err = run("get", book, "r4c1")
        self.assertEqual(code, 0, err)
        self.assertIn("Err:11,6", out)
        self.assertIn("Err:11,11", run("get", book, "r2c1", "--sheet", "B")[1])

    def test_failed_saves_leave_the_output_alone(self):
        target = self.path("keep.tbx")
        self.write(target, "precious\n")
        huge = self.path("huge.ledger")
        self.write(huge, 'ledger\t==!"$TBX\tTSV\n1000001\t1\tx\n')
        for args, status in (
            (["convert", huge, target, "--type", "1"], 3),
            (["convert", huge, target, "--type", "12"], 3),
            (["convert", self.path("missing"), target], 2),
            (["convert", self.src, target, "--type", "99"], 1),
        ):
            self.expect_fail(status, args)
            self.assertEqual(self.read(target), b"precious\n", args)
        # The ledger types have no size limit.
        self.assertEqual(run("convert", huge, target, "--type", "13")[0], 0)
        self.assertEqual(sorted(os.listdir(self.dir)), ["huge.ledger", "keep.tbx", "source.tsv"])

        self.expect_fail(3, ["convert", self.src, self.path("no/dir/out.tbx")], "no/dir/out.tbx",
                         "No such file")
        self.expect_fail(3, ["convert", self.src, self.dir], "Is a directory")
        if not ROOT:
            ro = self.path("ro")
            os.mkdir(ro)
            os.chmod(ro, stat.S_IRUSR | stat.S_IXUSR)
            self.expect_fail(3, ["convert", self.src, os.path.join(ro, "x.tbx")],
                             "Permission denied")
            readonly = self.path("readonly.tbx")
            self.write(readonly, "old\n")
            os.chmod(readonly, 0o444)
            self.expect_fail(3, ["convert", self.src, readonly], "Permission denied")
            self.assertEqual(self.read(readonly), b"old\n")


if __name__ == "__main__":
    result = unittest.main(exit=False, verbosity=2).result
    sys.exit(0 if result.wasSuccessful() else 1)

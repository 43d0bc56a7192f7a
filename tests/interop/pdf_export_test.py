"""PDF export read back by poppler's tools: the page count a page setup gives, every value
present as text in reading order, title rows and the footer on every page, and a bold red
cell drawn in its colours. Books are built here: a sheet text converted by tabrix-cli, its
page setup and cell formats then written into the book's preference entry."""
import os
import subprocess
import sys
import tempfile
import zipfile

CLI = os.environ["TABRIX_CLI"]
failures = []


def check(cond, what):
    if not cond:
        failures.append(what)
        print("FAIL:", what)


def run(*args):
    return subprocess.run(list(args), capture_output=True, text=True)


def make_book(dir, name, rows, sheet_attrs="", cells=""):
    tsv = os.path.join(dir, name + ".tsv")
    with open(tsv, "w") as f:
        f.write("".join("\t".join(r) + "\n" for r in rows))
    book = os.path.join(dir, name + ".tbx")
    r = run(CLI, "convert", tsv, book, "--type", "11")
    assert r.returncode == 0, r.stderr
    with zipfile.ZipFile(book) as z:
        sheet = z.read(name + "/sheet/Sheet 1")
    prefs = ('{ book_prefs disable_locks="0" auto_recalc="1"\n'
             '\t{ sheet_prefs name="Sheet 1" cursor_r1="1" cursor_c1="1" cursor_r2="1"'
             ' cursor_c2="1" start_row="1" start_col="1" %s\n%s\t}\n}\n' % (sheet_attrs, cells))
    with zipfile.ZipFile(book, "w") as z:
        z.writestr(name + "/sheet/Sheet 1", sheet)
        z.writestr(name + "/prefs/book.txt", prefs)
    return book


def export(book):
    pdf = book[:-4] + ".pdf"
    r = run(CLI, "convert", book, pdf, "--type", "PDF")
    check(r.returncode == 0, "export %s: %s" % (book, r.stderr))
    return pdf


def pages(pdf):
    out = run("pdfinfo", pdf).stdout
    for line in out.splitlines():
        if line.startswith("Pages:"):
            return int(line.split()[1])
    return -1


def page_text(pdf, page):
    return run("pdftotext", "-layout", "-f", str(page), "-l", str(page), pdf, "-").stdout


def main():
    dir = tempfile.mkdtemp()
    header = ["Name", "Amount", "When"]
    rows = [header] + [["Item %d" % i, "%d.25" % i, "25/12/2026"] for i in range(1, 201)]

    # 201 rows of 13.5 points: 54 on the first A4 page; title row 1 repeated after it
    # leaves 53 a page: 54 + 53 * 3 = 213 >= 201, so four pages.
    book = make_book(dir, "titles", rows, 'print_title_r1="1" print_title_r2="1"')
    pdf = export(book)
    check(pages(pdf) == 4, "four pages with a title row, got %d" % pages(pdf))
    seen = []
    for p in range(1, 5):
        text = page_text(pdf, p)
        lines = [l.split() for l in text.splitlines() if l.strip()]
        check(lines and lines[0][:3] == header, "title row heads page %d" % p)
        check("Sheet 1 - Page %d of 4" % p in text, "footer of page %d" % p)
        for l in lines:
            if len(l) >= 4 and l[0] == "Item":
                seen.append(l[1])
                check(l[2] == l[1] + ".25" and l[3] == "2026-12-25",
                      "formatted values of item %s: %s" % (l[1], l))
    check(seen == [str(i) for i in range(1, 201)], "every row once, in order")

    # Landscape, headers and two pages wide of eight columns each at half width.
    wide = [["c%d" % c for c in range(1, 31)]] + [["%d" % (r * 100 + c) for c in range(1, 31)]
                                                  for r in range(1, 11)]
    book = make_book(dir, "wide", wide, 'print_fit_wide="2" print_landscape="1"')
    pdf = export(book)
    check(pages(pdf) == 2, "fit to two pages wide gives two pages, got %d" % pages(pdf))
    info = run("pdfinfo", pdf).stdout
    check("841.89 x 595.28" in info or "842 x 595" in info, "landscape A4: " + info)
    text = page_text(pdf, 1) + page_text(pdf, 2)
    for r in range(1, 11):
        for c in range(1, 31):
            check(("%d" % (r * 100 + c)) in text.split(), "value r%dc%d present" % (r, c))

    # A bold cell with a red background and white text: its colours are on the page.
    cells = ('\t\t{ cell ref="r1c1" bold_text="1" color_background="16711680"'
             ' color_foreground="16777215" }\n')
    book = make_book(dir, "colours", [["Total", "12"]], "", cells)
    pdf = export(book)
    check(pages(pdf) == 1, "one page for one row")
    png = os.path.join(dir, "colours")
    run("pdftoppm", "-r", "72", "-png", "-singlefile", pdf, png)
    out = run("convert", png + ".png", "-crop", "60x14+43+43", "-format", "%c", "histogram:info:-")
    hist = out.stdout
    check("#FF0000" in hist, "red background drawn: " + hist[:300])
    check("#FFFFFF" in hist, "white text over it")
    fonts = run("pdffonts", pdf).stdout
    check("Bold" in fonts, "a bold font is embedded: " + fonts)

    # Sheets too large to print are refused and the old file stays.
    old = os.path.join(dir, "old.pdf")
    with open(old, "w") as f:
        f.write("keep")
    huge = os.path.join(dir, "huge.tsv")
    with open(huge, "w") as f:
        f.write("1\n" + "\n" * 1500000 + "2\n")
    r = run(CLI, "convert", huge, old, "--type", "PDF")
    check(r.returncode == 3, "a huge sheet fails the export: %d" % r.returncode)
    check(open(old).read() == "keep", "the old file is untouched")

    print("%d passed, %d failed" % (0 if failures else 1, 1 if failures else 0))
    return 1 if failures else 0


sys.exit(main())

"""Python's csv module as the oracle of the CSV tests.

  csv_oracle.py table COUNT DIR   COUNT random tables, DIR/table_N.csv, each written by
                                  csv.writer in a dialect chosen by N
  csv_oracle.py soup COUNT DIR    COUNT texts of quotes, separators, line ends and words in
                                  random order (mostly malformed CSV), DIR/soup_N.csv
  csv_oracle.py read FILE...      the records of each FILE (comma, UTF-8)

Each file prints as the line "FILE PATH SEPARATOR_CODE ENCODING", then its records as
csv.reader gives them, one line each: "R", then per field a space and the field's UTF-8
bytes in hex (an empty field leaves nothing after its space), so a blank line's [] prints
as "R" and [''] as "R ".
"""
import csv
import random
import sys

SEPARATORS = [",", ";", "\t", "|"]
LINE_ENDS = ["\r\n", "\n", "\r"]
# Letters with and without accents, the four separators, quotes, spaces, line ends.
PIECES = ["a", "b", "Zed", "\u00e9t\u00e9", "\u00fc", ",", ";", "\t", "|", '"', "'", " ",
          "\n", "\r\n", "\r", "x=1", "-"]
WIDE = ["\u20ac", "\u4e2d\u6587", "\U0001F600"]  # beyond ISO-8859-1


def print_records(rows):
    out = sys.stdout.buffer
    for row in rows:
        out.write(b"R" + b"".join(b" " + f.encode("utf-8").hex().encode() for f in row) + b"\n")


def random_field(rng, latin1):
    kind = rng.random()
    if kind < 0.1:
        return ""
    if kind < 0.25:
        return rng.choice(["%d" % rng.randint(-99999, 99999), "%.3f" % rng.uniform(-1e4, 1e4),
                           "1e%d" % rng.randint(-30, 30), "007", " 42 ", "1,5"])
    if kind < 0.3:
        return rng.choice(["2026-12-25", "25/12/2026", "12:30", "1/2/2004 8:15:30"])
    if kind < 0.35:
        return rng.choice(["=1+2", "=SUM(r1c1:r2c2)", "'quoted", "'", "="])
    pieces = PIECES if latin1 else PIECES + WIDE
    # Always a letter, so that the text reads as text and not as a number or date.
    return rng.choice("abcxyz") + "".join(rng.choice(pieces) for _ in range(rng.randint(0, 6)))


def print_file(path, separator, encoding):
    print("FILE %s %d %s" % (path, ord(separator), encoding))
    sys.stdout.flush()
    with open(path, newline="", encoding=encoding) as f:
        print_records(csv.reader(f, delimiter=separator))
    sys.stdout.buffer.flush()


def table(seed, out):
    rng = random.Random(seed)
    separator = SEPARATORS[seed % 4]
    encoding = ["utf-8", "utf-8-sig", "latin-1"][seed // 4 % 3]
    quoting = [csv.QUOTE_MINIMAL, csv.QUOTE_ALL][seed // 12 % 2]
    line_end = LINE_ENDS[seed // 24 % 3]
    cols = rng.randint(2, 6)
    rows = [[random_field(rng, encoding == "latin-1") for _ in range(cols)]
            for _ in range(rng.randint(3, 25))]
    with open(out, "w", newline="", encoding=encoding) as f:
        csv.writer(f, delimiter=separator, quoting=quoting, lineterminator=line_end).writerows(rows)
    print_file(out, separator, encoding)


def soup(seed, out):
    rng = random.Random(seed)
    separator = SEPARATORS[seed % 4]
    parts = ['"', '"', '""', separator, separator, "\n", "\r", "\r\n", "ab", "\u00e9", " ", "x"]
    text = "".join(rng.choice(parts) for _ in range(rng.randint(0, 60)))
    with open(out, "w", newline="", encoding="utf-8") as f:
        f.write(text)
    print_file(out, separator, "utf-8")


if __name__ == "__main__":
    mode = sys.argv[1]
    if mode == "read":
        for path in sys.argv[2:]:
            print_file(path, ",", "utf-8")
    else:
        make = {"table": table, "soup": soup}[mode]
        for n in range(int(sys.argv[2])):
            make(n, "%s/%s_%d.csv" % (sys.argv[3], mode, n))

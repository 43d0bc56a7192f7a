"""Writes workload 1 of the peer benchmarks into the current directory: 10,000 x 100 cells,
numbers and words in turn, as grid.tsv and grid.csv, with three of its cells in grid.expect
(the first, and the last row's last two) for checking what a program wrote.
  w1_grid.py [ROWS [NAME]]: ROWS rows of the same shape (default 10000) as NAME.tsv,
  NAME.csv and NAME.expect (default grid); the expect file then also holds ROWS."""
import random
import sys

count = int(sys.argv[1]) if len(sys.argv) > 1 else 10000
name = sys.argv[2] if len(sys.argv) > 2 else "grid"
rng = random.Random(12345)
words = ["alpha", "beta", "gamma", "delta", "kilo", "x"]
first = last = None
with open(name + ".tsv", "w") as tsv, open(name + ".csv", "w") as csv:
    for r in range(count):
        row = [("%d.%02d" % (rng.randrange(100000), rng.randrange(100))) if c % 2 == 0
               else words[rng.randrange(6)] for c in range(100)]
        tsv.write("\t".join(row) + "\n")
        csv.write(",".join(row) + "\n")
        first = first or row
        last = row
with open(name + ".expect", "w") as f:
    f.write("%s %s %s" % (first[0], last[98], last[99]))
    f.write(" %d\n" % count if len(sys.argv) > 1 else "\n")

"""Writes workload 1 of the peer benchmarks into the current directory: 10,000 x 100 cells,
numbers and words in turn, as grid.tsv and grid.csv, with three of its cells in grid.expect
(the first, and the last row's last two) for checking what a program wrote."""
import random

rng = random.Random(12345)
words = ["alpha", "beta", "gamma", "delta", "kilo", "x"]
rows = []
for r in range(10000):
    rows.append([("%d.%02d" % (rng.randrange(100000), rng.randrange(100))) if c % 2 == 0
                 else words[rng.randrange(6)] for c in range(100)])
with open("grid.tsv", "w") as f:
    f.writelines("\t".join(r) + "\n" for r in rows)
with open("grid.csv", "w") as f:
    f.writelines(",".join(r) + "\n" for r in rows)
with open("grid.expect", "w") as f:
    f.write("%s %s %s\n" % (rows[0][0], rows[9999][98], rows[9999][99]))

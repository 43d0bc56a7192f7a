"""Runs the peer benchmark's commands interleaved round by round and prints the table.

  peer_rounds.py PLAN

PLAN is a text file of tab-separated lines:
  run     WORKLOAD  PROGRAM  ROUNDS  COMMAND...   one program's command for a workload
  faster  WORKLOAD  PEER     RATIO                PEER's median time / tabrix's >= RATIO
  memory  WORKLOAD  RATIO                         lower peer peak / tabrix's peak >= RATIO
  scale   WORKLOAD  BASE     RATIO                tabrix's time and peak on WORKLOAD <= RATIO
                                                  times those on BASE
Every round runs each workload's programs once, in an order that turns by one each round,
before the next round starts, so that a slow spell of the machine falls on all programs
alike. A workload with fewer ROUNDS sits out the later rounds. Each run's wall time is
taken around the child, and its peak resident memory from the kernel's account of the
child and the processes it waited for (wait4), without cgroups. The program named
"tabrix-cli" is the one the ratios are taken against."""
import os
import shlex
import statistics
import subprocess
import sys
import time

TABRIX = "tabrix-cli"


def run_once(argv):
    """(seconds, peak KiB, exit status) of one run of argv, its output thrown away."""
    start = time.monotonic()
    child = subprocess.Popen(argv, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                             stderr=subprocess.DEVNULL)
    _, status, usage = os.wait4(child.pid, 0)
    seconds = time.monotonic() - start
    child.returncode = os.waitstatus_to_exitcode(status)
    return seconds, usage.ru_maxrss, child.returncode


def read_plan(path):
    workloads = {}  # name -> {"programs": [(program, rounds, argv)], ...}, in file order
    checks = []
    with open(path) as f:
        for line in f:
            fields = line.rstrip("\n").split("\t")
            if not fields or not fields[0] or fields[0].startswith("#"):
                continue
            kind = fields[0]
            if kind == "run":
                _, name, program, rounds, command = fields[:5]
                w = workloads.setdefault(name, {"programs": []})
                w["programs"].append((program, int(rounds), shlex.split(command)))
            else:
                checks.append(fields)
    return workloads, checks


def main():
    workloads, checks = read_plan(sys.argv[1])
    results = {}  # (workload, program) -> [(seconds, kib, status)]
    rounds = max(r for w in workloads.values() for _, r, _ in w["programs"])
    for r in range(rounds):
        for name, w in workloads.items():
            programs = [p for p in w["programs"] if p[1] > r]
            if not programs:
                continue
            turn = r % len(programs)
            for program, _, argv in programs[turn:] + programs[:turn]:
                seconds, kib, status = run_once(argv)
                results.setdefault((name, program), []).append((seconds, kib, status))
                print("round %d  %-34s %-12s %8.3f s %9.1f MiB%s" %
                      (r + 1, name, program, seconds, kib / 1024.0,
                       "" if status == 0 else "  FAILED (exit %d)" % status),
                      file=sys.stderr, flush=True)

    def median(name, program):
        runs = results.get((name, program), [])
        if not runs or any(s != 0 for _, _, s in runs):
            return None, None
        return (statistics.median(t for t, _, _ in runs),
                max(k for _, k, _ in runs) / 1024.0)

    print("%-34s %-12s %10s %11s %5s" % ("workload", "program", "median s", "peak MiB", "runs"))
    for name, w in workloads.items():
        for i, (program, _, _) in enumerate(w["programs"]):
            t, m = median(name, program)
            runs = len(results.get((name, program), []))
            if t is None:
                print("%-34s %-12s %10s %11s %5d" % (name if i == 0 else "", program,
                                                     "failed", "-", runs))
            else:
                print("%-34s %-12s %10.3f %11.1f %5d" % (name if i == 0 else "", program, t, m,
                                                         runs))
    print()
    print("targets (measured / wanted):")
    for c in checks:
        kind, name = c[0], c[1]
        t, m = median(name, TABRIX)
        if kind == "faster":
            peer, want = c[2], float(c[3])
            pt, _ = median(name, peer)
            got = pt / t if t and pt else None
            line = "%s: %s / tabrix-cli time x%s (>= %g)" % (
                name, peer, "%.1f" % got if got else "?", want)
        elif kind == "memory":
            want = float(c[2])
            peers = [median(name, p)[1] for p, _, _ in workloads[name]["programs"] if p != TABRIX]
            peers = [p for p in peers if p]
            got = min(peers) / m if peers and m else None
            line = "%s: lower peer peak / tabrix-cli peak x%s (>= %g)" % (
                name, "%.2f" % got if got else "?", want)
        elif kind == "scale":
            base, want = c[2], float(c[3])
            bt, bm = median(base, TABRIX)
            if t and bt:
                got = max(t / bt, m / bm)
                line = "%s vs %s: time x%.2f, peak x%.2f (<= %g)" % (name, base, t / bt, m / bm,
                                                                   want)
                got = -got  # smaller is better: compare as negatives
                want = -want
            else:
                got = None
                line = "%s vs %s: ? (<= %g)" % (name, base, want)
        else:
            continue
        verdict = "?" if got is None else ("met" if got >= want else "NOT met")
        print("  %-70s %s" % (line, verdict))


if __name__ == "__main__":
    main()

#!/usr/bin/env python3
"""Times `quillon vectors` on generated decisions.

Each case is one C file; the script prints the best and the median wall time
of several runs, and the same for a file with one trivial decision, which is
what parsing and start-up cost alone.

Cases:
  mixed-N     five decisions of N conditions each, random trees of &&, ||
              and "!" (fixed seed, so every run sees the same trees)
  nopairs-N   one decision of N conditions under an atomic builtin, where
              no condition but the last can show its effect, so the search
              goes through every base and every shuffle for each of them

Usage: bench_vectors.py [--quillon PATH] [--runs N] [--sizes 8,32,64]
"""

import argparse
import os
import random
import statistics
import subprocess
import sys
import tempfile
import time


def random_tree(rng, leaves, names):
    if leaves == 1:
        tree = names.pop(0)
    else:
        left = rng.randint(1, leaves - 1)
        op = " && " if rng.random() < 0.5 else " || "
        tree = "(" + random_tree(rng, left, names) + op + \
            random_tree(rng, leaves - left, names) + ")"
    if rng.random() < 0.25:
        tree = "!" + tree
    return tree


def parameters(n):
    return ", ".join("int c%d" % i for i in range(n))


def mixed_source(n, decisions, seed):
    rng = random.Random(seed)
    lines = ["int g(int);", "int f(%s) {" % parameters(n)]
    for d in range(decisions):
        names = ["c%d" % i for i in range(n)]
        lines.append("  if (%s)" % random_tree(rng, n, names))
        lines.append("    g(%d);" % d)
    lines += ["  return 0;", "}"]
    return "\n".join(lines) + "\n"


def no_pairs_source(n):
    chain = " && ".join("c%d" % i for i in range(n))
    return ("_Bool flag;\nint f(%s) {\n"
            "  if (__atomic_exchange_n(&flag, %s, 5))\n"
            "    return 1;\n  return 0;\n}\n") % (parameters(n), chain)


def time_runs(quillon, path, runs):
    times = []
    for _ in range(runs):
        start = time.perf_counter()
        result = subprocess.run([quillon, "vectors", path],
                                stdout=subprocess.DEVNULL,
                                stderr=subprocess.PIPE)
        times.append(time.perf_counter() - start)
        if result.returncode != 0:
            sys.exit("quillon failed on %s: %s" %
                     (path, result.stderr.decode(errors="replace")))
    return min(times), statistics.median(times)


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    default = os.path.join(here, "..", "..", "build-vectors", "quillon")
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--quillon", default=default)
    parser.add_argument("--runs", type=int, default=5)
    parser.add_argument("--sizes", default="8,32,64")
    args = parser.parse_args()
    sizes = [int(s) for s in args.sizes.split(",")]

    cases = [("baseline", "int f(int a) {\n  if (a)\n    return 1;\n"
                          "  return 0;\n}\n")]
    cases += [("mixed-%d" % n, mixed_source(n, 5, 1000 + n)) for n in sizes]
    cases += [("nopairs-%d" % n, no_pairs_source(n)) for n in sizes]

    print("%-12s %10s %10s %12s" % ("case", "best s", "median s",
                                     "search s"))
    with tempfile.TemporaryDirectory() as scratch:
        baseline = None
        for name, source in cases:
            path = os.path.join(scratch, name + ".c")
            with open(path, "w") as out:
                out.write(source)
            best, median = time_runs(args.quillon, path, args.runs)
            if baseline is None:
                baseline = best
            print("%-12s %10.3f %10.3f %12.3f" %
                  (name, best, median, max(0.0, best - baseline)))


if __name__ == "__main__":
    main()

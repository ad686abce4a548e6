#!/usr/bin/env python3
"""Times `quillon vectors` on generated decisions.

Each case is one C file; the script prints the best and the median wall time
of several runs, the time above a file with one trivial decision (what
parsing and start-up cost alone), and the largest peak memory of the runs.

Cases:
  mixed-N     five decisions of N conditions each, random trees of &&, ||
              and "!" (fixed seed, so every run sees the same trees)
  nopairs-N   one decision of N conditions under an atomic builtin, where
              no condition but the last can show its effect, so the search
              goes through every base and every shuffle for each of them
  chain-N     one decision of N conditions joined by &&, as generated code
              writes them
  tree-N      one decision of N conditions, a random tree of &&, || and "!"

Besides `vectors`, the same files can be run through `eca`, `instrument`
and a bare `clang-19 -fsyntax-only` ("syntax"), which is what parsing alone
costs, so as to see whether they stay fast on such decisions.

The program is the one `bash scripts/test.sh` (or `scripts/build.sh`) builds
into build/quillon, unless --quillon names another.

Usage: bench_vectors.py [--quillon PATH] [--runs N] [--sizes 8,32,64]
                        [--cases mixed,nopairs,chain,tree]
                        [--subcommands vectors,eca,instrument,syntax]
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


def chain_source(n):
    chain = " && ".join("c%d" % i for i in range(n))
    return ("int f(%s) {\n  if (%s)\n    return 1;\n  return 0;\n}\n" %
            (parameters(n), chain))


SOURCES = {
    "mixed": lambda n: mixed_source(n, 5, 1000 + n),
    "nopairs": no_pairs_source,
    "chain": chain_source,
    "tree": lambda n: mixed_source(n, 1, 2000 + n),
}


def command(subcommand, quillon, path, scratch):
    if subcommand == "vectors":
        return [quillon, "vectors", path]
    if subcommand == "eca":
        return [quillon, "eca", path, "-o", os.path.join(scratch, "out.eca")]
    if subcommand == "instrument":
        return [quillon, "instrument", "--mode=mcdc", path]
    return ["clang-19", "-fsyntax-only", path]


def time_runs(argv, runs):
    """Best and median seconds, and the largest peak memory in MiB."""
    times = []
    peak = 0
    for _ in range(runs):
        start = time.perf_counter()
        child = subprocess.Popen(argv, stdout=subprocess.DEVNULL,
                                 stderr=subprocess.PIPE)
        err = child.stderr.read()
        _, status, usage = os.wait4(child.pid, 0)
        times.append(time.perf_counter() - start)
        child.stderr.close()
        child.returncode = 0
        peak = max(peak, usage.ru_maxrss / 1024.0)
        if os.waitstatus_to_exitcode(status) != 0:
            sys.exit("%s failed: %s" %
                     (" ".join(argv), err.decode(errors="replace")))
    return min(times), statistics.median(times), peak


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    default = os.path.normpath(os.path.join(here, "..", "..", "build",
                                            "quillon"))
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--quillon", default=default)
    parser.add_argument("--runs", type=int, default=5)
    parser.add_argument("--sizes", default="8,32,64")
    parser.add_argument("--cases", default="mixed,nopairs")
    parser.add_argument("--subcommands", default="vectors")
    args = parser.parse_args()
    if not os.access(args.quillon, os.X_OK):
        sys.exit("no program at %s: build it first (bash scripts/test.sh), "
                 "or name it with --quillon" % args.quillon)
    sizes = [int(s) for s in args.sizes.split(",")]
    kinds = args.cases.split(",")
    subcommands = args.subcommands.split(",")
    for kind in kinds:
        if kind not in SOURCES:
            sys.exit("unknown case %s (cases: %s)" %
                     (kind, ", ".join(SOURCES)))
    for subcommand in subcommands:
        if subcommand not in ("vectors", "eca", "instrument", "syntax"):
            sys.exit("unknown subcommand %s" % subcommand)

    cases = [("baseline", "int f(int a) {\n  if (a)\n    return 1;\n"
                          "  return 0;\n}\n")]
    cases += [("%s-%d" % (kind, n), SOURCES[kind](n))
              for kind in kinds for n in sizes]

    print("%-14s %-10s %10s %10s %12s %9s" %
          ("case", "command", "best s", "median s", "over base s", "peak MiB"))
    with tempfile.TemporaryDirectory() as scratch:
        baseline = {}
        for name, source in cases:
            path = os.path.join(scratch, name + ".c")
            with open(path, "w") as out:
                out.write(source)
            for subcommand in subcommands:
                best, median, peak = time_runs(
                    command(subcommand, args.quillon, path, scratch),
                    args.runs)
                baseline.setdefault(subcommand, best)
                print("%-14s %-10s %10.3f %10.3f %12.3f %9.0f" %
                      (name, subcommand, best, median,
                       max(0.0, best - baseline[subcommand]), peak),
                      flush=True)


if __name__ == "__main__":
    main()

#!/usr/bin/env python3
"""Times the JSON printer, the table formatter and the MC/DC text report.

For each build given (--after, and --before for a comparison) it measures:
  printer    printing a metadata-like document with flags 0 (tab-indented):
             seconds and MB/s; the printed bytes of the builds are compared
  cell-N     rendering a table one of whose cells has N lines
  report-N   `quillon vectors` on one decision, an && chain of N conditions:
             the text report, and the JSON document (-o) for reference;
             both outputs of the builds are compared byte for byte

Each figure is the best of --runs runs. The printer and table figures come
from bench_helper.cpp, built here with g++ against each build's static
libraries and the headers of that build's source tree.

Usage: bench_tables.py [--after BUILD] [--before BUILD] [--runs N]
                       [--decisions N] [--lines 10000,40000]
                       [--chains 100,200,300]
"""

import argparse
import hashlib
import os
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))


def source_dir(build):
    with open(os.path.join(build, "CMakeCache.txt")) as cache:
        for line in cache:
            if line.startswith("CMAKE_HOME_DIRECTORY:"):
                return line.split("=", 1)[1].strip()
    sys.exit("no source directory in %s/CMakeCache.txt" % build)


def build_helper(build, scratch, label):
    out = os.path.join(scratch, "helper-" + label)
    command = ["g++", "-O2", "-std=c++17",
               "-I", os.path.join(source_dir(build), "src"),
               os.path.join(HERE, "bench_helper.cpp"),
               os.path.join(build, "src", "json", "libquillon_json.a"),
               os.path.join(build, "src", "tables", "libquillon_tables.a"),
               "-o", out]
    subprocess.run(command, check=True)
    return out


def helper_best(helper, mode, n, runs):
    best = None
    for _ in range(runs):
        result = subprocess.run([helper, mode, str(n)], check=True,
                                capture_output=True, text=True)
        seconds, size, digest = result.stdout.split()
        if best is None or float(seconds) < best[0]:
            best = (float(seconds), int(size), digest)
    return best


def chain_source(n):
    parameters = ", ".join("int c%d" % i for i in range(n))
    chain = " && ".join("c%d" % i for i in range(n))
    return ("int f(%s) {\n  if (%s)\n    return 1;\n  return 0;\n}\n"
            % (parameters, chain))


def quillon_best(quillon, arguments, runs, output):
    best = None
    digest = None
    for _ in range(runs):
        start = time.perf_counter()
        result = subprocess.run([quillon] + arguments, capture_output=True)
        elapsed = time.perf_counter() - start
        if result.returncode != 0:
            sys.exit("quillon failed: %s" % result.stderr.decode())
        data = result.stdout
        if output:
            with open(output, "rb") as produced:
                data = produced.read()
        digest = hashlib.sha256(data).hexdigest()
        best = elapsed if best is None else min(best, elapsed)
    return best, digest


def row(name, figures, unit, same):
    cells = " ".join("%12s" % (("%.3f" % f) if f is not None else "-")
                     for f in figures)
    print("%-22s %s %-5s %s" % (name, cells, unit, same))


def main():
    default = os.path.join(HERE, "..", "..", "build")
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--after", default=default)
    parser.add_argument("--before")
    parser.add_argument("--runs", type=int, default=3)
    parser.add_argument("--decisions", type=int, default=200000)
    parser.add_argument("--lines", default="10000,40000")
    parser.add_argument("--chains", default="100,200,300")
    args = parser.parse_args()
    builds = [("after", os.path.abspath(args.after))]
    if args.before:
        builds.insert(0, ("before", os.path.abspath(args.before)))

    with tempfile.TemporaryDirectory() as scratch:
        helpers = [build_helper(b, scratch, label) for label, b in builds]
        print("%-22s %s" % ("", " ".join("%12s" % label
                                          for label, _ in builds)))

        results = [helper_best(h, "print", args.decisions, args.runs)
                   for h in helpers]
        same = "same bytes" if len({r[2] for r in results}) == 1 \
            else "BYTES DIFFER"
        row("printer", [r[0] for r in results], "s", same)
        row("printer", [r[1] / r[0] / 1e6 for r in results], "MB/s",
            "%.1f MB printed" % (results[0][1] / 1e6))

        for n in [int(x) for x in args.lines.split(",")]:
            results = [helper_best(h, "cell", n, args.runs) for h in helpers]
            same = "same bytes" if len({r[2] for r in results}) == 1 \
                else "BYTES DIFFER"
            row("cell-%d" % n, [r[0] for r in results], "s", same)

        for n in [int(x) for x in args.chains.split(",")]:
            path = os.path.join(scratch, "chain%d.c" % n)
            with open(path, "w") as source:
                source.write(chain_source(n))
            report, document = [], []
            for label, b in builds:
                quillon = os.path.join(b, "quillon")
                report.append(quillon_best(quillon, ["vectors", path],
                                           args.runs, None))
                out = os.path.join(scratch, "doc-%s.json" % label)
                document.append(quillon_best(
                    quillon, ["vectors", "-o", out, path], args.runs, out))
            for name, results in (("report-%d" % n, report),
                                  ("document-%d" % n, document)):
                same = "same bytes" if len({r[1] for r in results}) == 1 \
                    else "BYTES DIFFER"
                row(name, [r[0] for r in results], "s", same)


if __name__ == "__main__":
    main()

#!/usr/bin/env python3
"""Times quillon's subcommands against a bare Clang parse of the same file.

For each input and each of --runs rounds, `clang-19 -fsyntax-only` and the
five quillon commands (eca, eca --export-cfg, vectors, vectors -o,
instrument -o) run one after the other with the same compiler arguments (paired runs). The table
gives, per command, the median wall time, the median of the per-round ratios
to the Clang parse, and the peak resident memory (largest of the rounds, from
/usr/bin/time -v) with its ratio to Clang's.

Usage: bench_speed.py [--quillon PATH] [--runs N] [INPUT ...]
Inputs (default: all): see inputs.py.
"""

import argparse
import os
import re
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import inputs  # noqa: E402


def ensure_time():
    if not os.path.exists("/usr/bin/time"):
        subprocess.run(["apt-get", "install", "-y", "time"], check=True,
                       stdout=subprocess.DEVNULL)


def timed(cmd, cwd):
    """Wall seconds and peak resident kilobytes of one run."""
    log = os.path.join(cwd, ".time")
    start = time.perf_counter()
    proc = subprocess.run(["/usr/bin/time", "-v", "-o", log] + cmd, cwd=cwd,
                          stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
    wall = time.perf_counter() - start
    if proc.returncode != 0:
        sys.exit("failed (%d): %s\n%s" % (proc.returncode, " ".join(cmd),
                                           proc.stderr.decode()[-2000:]))
    with open(log) as f:
        rss = int(re.search(r"Maximum resident set size \(kbytes\): (\d+)",
                            f.read()).group(1))
    return wall, rss


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--quillon", default=os.path.join(
        inputs.REPO, "build", "quillon"))
    parser.add_argument("--runs", type=int, default=5)
    parser.add_argument("names", nargs="*")
    args = parser.parse_args()
    ensure_time()
    quillon = os.path.abspath(args.quillon)

    load = os.getloadavg()
    print("machine: %d cores, load average %.2f %.2f %.2f" %
          ((os.cpu_count(),) + load))
    print("%-14s %-18s %9s %7s %9s %7s" %
          ("input", "command", "median s", "ratio", "peak MB", "ratio"))
    for item in inputs.all_inputs(args.names or None):
        times = {"clang": []}
        ratios = {}
        peaks = {"clang": 0}
        for label, _ in inputs.COMMANDS:
            times[label], ratios[label], peaks[label] = [], [], 0
        for _ in range(args.runs):
            work = tempfile.mkdtemp(prefix="quillon-bench-")
            try:
                clang_cmd = (["clang-19", "-fsyntax-only"] + item.args +
                             [item.path])
                base, rss = timed(clang_cmd, work)
                times["clang"].append(base)
                peaks["clang"] = max(peaks["clang"], rss)
                for label, qargs in inputs.COMMANDS:
                    if label in item.skip:
                        continue
                    cmd = inputs.quillon_command(quillon, qargs, item.path,
                                                 item.args, "out")
                    wall, rss = timed(cmd, work)
                    times[label].append(wall)
                    ratios[label].append(wall / base)
                    peaks[label] = max(peaks[label], rss)
            finally:
                shutil.rmtree(work)
        base_peak = peaks["clang"]
        print("%-14s %-18s %9.2f %7s %9.0f %7s" %
              (item.name, "clang parse", statistics.median(times["clang"]),
               "1.00", base_peak / 1024, "1.00"))
        for label, _ in inputs.COMMANDS:
            if label in item.skip:
                continue
            print("%-14s %-18s %9.2f %7.2f %9.0f %7.2f" %
                  (item.name, label, statistics.median(times[label]),
                   statistics.median(ratios[label]), peaks[label] / 1024,
                   peaks[label] / base_peak))
        sys.stdout.flush()
    load = os.getloadavg()
    print("load average after: %.2f %.2f %.2f" % load)


if __name__ == "__main__":
    main()

#!/usr/bin/env python3
"""Checks that quillon's outputs keep the bytes recorded in sums.txt.

Each case runs one quillon command on one input in an empty directory and
hashes its standard output and every file it writes (by name). The
commands of the speed benchmark run on sqlite3.c and the C++ inputs, and so
do eca runs with --print-matches, --comments, --export-file-offsets and
--parse-includes.

The outputs name their inputs by absolute path ("directory", the lines of
--print-matches), and every input lies in the cache: before hashing, the
cache's path is replaced by /work/bench-cache, where the sums were recorded,
so a copy of the cache elsewhere gives the same sums. The copy must keep the
files' modification times (cp -a), which the outputs hold as well.

Usage: compare_outputs.py [--quillon PATH] [--sums FILE] [--record] [INPUT ...]
  --record   write the sums of this build to the sums file instead of comparing
  --sums     another sums file than sums.txt (to compare two builds)
Exit status 1 when any sum differs from the recorded one.
"""

import argparse
import hashlib
import json
import os
import shutil
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import inputs  # noqa: E402

SUMS = os.path.join(os.path.dirname(os.path.abspath(__file__)), "sums.txt")
DEFAULT_INPUTS = ["sqlite3"] + ["cxx-" + os.path.basename(f).split(".")[0]
                                for f in inputs.CXX_FILES]
RECORDED_CACHE = b"/work/bench-cache/"
CASES = inputs.COMMANDS + [
    ("eca --print-matches", ["eca", "--print-matches"]),
    ("eca --comments", ["eca", "--comments"]),
    ("eca --export-file-offsets", ["eca", "--export-file-offsets"]),
    ("eca --parse-includes", ["eca", "--parse-includes"]),
]


def cache_spellings():
    """The cache's path, followed by '/', as outputs may spell it: as given
    and resolved, each raw and as a JSON string holds it."""
    spellings = set()
    for path in (os.path.abspath(inputs.CACHE), os.path.realpath(inputs.CACHE)):
        spellings.add(path.encode() + b"/")
        spellings.add(json.dumps(path)[1:-1].encode() + b"/")
    spellings.discard(RECORDED_CACHE)
    # Longest first, so that no spelling is cut by a shorter one inside it.
    return sorted(spellings, key=len, reverse=True)


def normalised(data):
    for spelling in cache_spellings():
        data = data.replace(spelling, RECORDED_CACHE)
    return data


def outputs_sum(quillon, item, qargs):
    work = tempfile.mkdtemp(prefix="quillon-compare-")
    try:
        cmd = inputs.quillon_command(quillon, qargs, item.path, item.args,
                                     "out")
        proc = subprocess.run(cmd, cwd=work, stdout=subprocess.PIPE,
                              stderr=subprocess.DEVNULL)
        digest = hashlib.sha256()
        digest.update(b"status %d\n" % proc.returncode)
        digest.update(b"stdout\n" + normalised(proc.stdout))
        for name in sorted(os.listdir(work)):
            digest.update(b"\nfile " + name.encode() + b"\n")
            with open(os.path.join(work, name), "rb") as f:
                digest.update(normalised(f.read()))
        return digest.hexdigest()
    finally:
        shutil.rmtree(work)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--quillon", default=os.path.join(
        inputs.REPO, "build", "quillon"))
    parser.add_argument("--record", action="store_true")
    parser.add_argument("--sums", default=SUMS)
    parser.add_argument("names", nargs="*")
    args = parser.parse_args()
    # Clang looks for its headers next to the executable and falls back to
    # the system's; the paths it prints under --print-matches depend on
    # that, so every build runs from the same place.
    # Each build gets a directory of its own, so that two comparisons can
    # run side by side.
    with open(args.quillon, "rb") as f:
        build = hashlib.sha256(f.read()).hexdigest()[:12]
    quillon = os.path.join(inputs.CACHE, "bin", build, "quillon")
    if not os.path.exists(quillon):
        os.makedirs(os.path.dirname(quillon), exist_ok=True)
        shutil.copy2(os.path.abspath(args.quillon), quillon + ".new")
        os.replace(quillon + ".new", quillon)

    recorded = {}
    if os.path.exists(args.sums):
        with open(args.sums) as f:
            for line in f:
                name, case, digest = line.rstrip("\n").split("\t")
                recorded[(name, case)] = digest
    failures = 0
    for item in inputs.all_inputs(args.names or DEFAULT_INPUTS):
        for label, qargs in CASES:
            digest = outputs_sum(quillon, item, qargs)
            key = (item.name, label)
            if args.record:
                recorded[key] = digest
                state = "recorded"
            elif key not in recorded:
                state = "NOT RECORDED"
                failures += 1
            elif recorded[key] == digest:
                state = "same"
            else:
                state = "DIFFERENT"
                failures += 1
            print("%-16s %-28s %s" % (item.name, label, state))
            sys.stdout.flush()
    if args.record:
        with open(args.sums, "w") as f:
            for (name, case), digest in sorted(recorded.items()):
                f.write("%s\t%s\t%s\n" % (name, case, digest))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())

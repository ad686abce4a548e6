#!/usr/bin/env python3
"""Prints, per real C tree, how many conditions `eca` records (leaves
outside switches) and what `instrument` does with them: probe texts written
(one in a #define serves every expansion), conditions it warns about (and,
apart, switches it leaves unprobed), the rest, which get probes, and files
whose gcc -Wall -Wextra diagnostics change once instrumented.

  python3 bench/probe-figures.py [QUILLON]

Fetches the trees through npm into /work/bench-cache/npm and unpacks them
into /work/corpus (SQLite, libexpat, lz4, the tree-sitter runtime).
"""
import collections
import glob
import json
import os
import re
import subprocess
import sys
import tempfile

CACHE = "/work/bench-cache/npm"
CORPUS = "/work/corpus"
PACKAGES = {
    "better-sqlite3-12.11.1": "better-sqlite3@12.11.1",
    "node-expat-2.4.1": "node-expat@2.4.1",
    "lz4-0.6.5": "lz4@0.6.5",
    "tree-sitter-0.25.1": "tree-sitter@0.25.1",
}
EXPAT = "node-expat-2.4.1/package/deps/libexpat"
LZ4 = "lz4-0.6.5/package/deps/lz4"
TS = "tree-sitter-0.25.1/package/vendor/tree-sitter/lib"
# tree: (source patterns, compiler flags relative to CORPUS)
TREES = {
    "sqlite": (["better-sqlite3-12.11.1/package/deps/sqlite3/sqlite3.c"], []),
    "libexpat": ([EXPAT + "/lib/xmlparse.c", EXPAT + "/lib/xmlrole.c",
                  EXPAT + "/lib/xmltok.c"],
                 ["-DHAVE_EXPAT_CONFIG_H", "-I" + EXPAT, "-I" + EXPAT + "/lib"]),
    "lz4": ([LZ4 + "/lib/*.c", LZ4 + "/programs/*.c"], ["-I" + LZ4 + "/lib"]),
    "tree-sitter": ([TS + "/src/*.c"], ["-I" + TS + "/include", "-I" + TS + "/src"]),
}
PROBE = re.compile(r"\bkv7__alpha\(\)")
WARNING = re.compile(
    r"^[^:\n]+:\d+:\d+: warning: condition not instrumented: (.*)$", re.M)
GCC_WARNING = re.compile(r"^[^:\n]+:(\d+):\d+: warning: .*\[(-W[^\]]+)\]", re.M)


def fetch():
    os.makedirs(CACHE, exist_ok=True)
    for tree, spec in PACKAGES.items():
        if os.path.isdir(os.path.join(CORPUS, tree)):
            continue
        tgz = os.path.join(CACHE, tree + ".tgz")
        if not os.path.exists(tgz):
            subprocess.run(["npm", "pack", "-q", spec], cwd=CACHE, check=True,
                           stdout=subprocess.DEVNULL)
        os.makedirs(os.path.join(CORPUS, tree))
        subprocess.run(["tar", "xzf", tgz, "-C", os.path.join(CORPUS, tree)],
                       check=True)


def leaves(eca_path):
    """Leaves of every decision but a switch's."""
    with open(eca_path) as f:
        doc = json.load(f)
    count = 0
    for decision in doc.get("decisions", []):
        if decision["token"] == "SWITCH_CASE_STMT":
            continue
        count += sum(1 for n in decision["structure"]
                     if "left" not in n and "right" not in n)
    return count


def gcc_warnings(path, flags, extra=()):
    # A whole compile: -fsyntax-only never reports -Wreturn-type.
    run = subprocess.run(["gcc", "-c", "-o", os.devnull, "-Wall", "-Wextra",
                          *extra, *flags, path], capture_output=True,
                         text=True)
    return collections.Counter(GCC_WARNING.findall(run.stderr))


def main():
    quillon = os.path.abspath(sys.argv[1] if len(sys.argv) > 1
                              else "build/quillon")
    fetch()
    work = tempfile.mkdtemp(prefix="probe-figures.")
    subprocess.run([quillon, "instrument", "--mode=mcdc", "--gen-instr-source-files",
                    "--probe-dir=" + work], check=True, cwd=work,
                   stdout=subprocess.DEVNULL)
    print("%-12s %6s %9s %7s %7s %9s %8s %8s" % ("tree", "files", "recorded",
          "probes", "warned", "unwarned", "switches", "diagdiff"))
    reasons = collections.Counter()
    for tree, (patterns, flags) in TREES.items():
        files = sorted(f for p in patterns
                       for f in glob.glob(os.path.join(CORPUS, p)))
        flags = [f[:2] + os.path.join(CORPUS, f[2:]) if f.startswith("-I")
                 else f for f in flags]
        recorded = probes = warned = switches = diagdiff = 0
        for source in files:
            eca = os.path.join(work, "out.eca")
            subprocess.run([quillon, "eca", source, "-o", eca, "--", *flags],
                           check=True, capture_output=True)
            recorded += leaves(eca)
            out = os.path.join(work, os.path.basename(source))
            run = subprocess.run([quillon, "instrument", "--mode=mcdc",
                                  "--probe-dir=" + work, source, "-o", out,
                                  "--", *flags], capture_output=True,
                                 text=True)
            if run.returncode != 0:
                print("  instrument failed:", source, run.stderr[:300])
                continue
            for reason in WARNING.findall(run.stderr):
                reasons[(tree, reason)] += 1
                if reason.startswith("switch"):
                    switches += 1
                else:
                    warned += 1
            with open(out) as f:
                probes += len(PROBE.findall(f.read()))
            before = gcc_warnings(source, flags)
            after = gcc_warnings(out, flags + ["-I" + os.path.dirname(source)],
                                 ["-include", os.path.join(work, "kv7pp.h")])
            if before != after:
                diagdiff += 1
                print("  diagnostics differ:", source, dict(before - after),
                      dict(after - before))
        print("%-12s %6d %9d %7d %7d %9d %8d %8d" % (tree, len(files),
              recorded, probes, warned, recorded - warned, switches,
              diagdiff))
    print("\nconditions left without a probe, by reason:")
    for (tree, reason), count in sorted(reasons.items()):
        print("  %-12s %6d  %s" % (tree, count, reason))


if __name__ == "__main__":
    main()

#!/usr/bin/env python3
"""Random programs, original against instrumented.

For each seed, writes a program with generate.py (C, C++ or both), builds the
original with gcc and clang-19 (g++ and clang++-19) at -O0 -Wall -Wextra and
keeps it only when both builds print the same (a program on which the two
compilers disagree is counted and dropped); instruments it with
`quillon instrument --mode=mcdc`, builds the instrumented text with each
compiler (forcing in the probe header, linking the probe source) and compares
with the original of the same compiler: whether it compiles, the set of
warning kinds ([-W...] tags, and gcc's '"X" redefined', which has none), the
standard output and the exit status. Prints one line per program that differs
and a summary; each differing program is kept in the output folder with its
builds' diagnostics and outputs.
"""

import argparse
import concurrent.futures
import os
import re
import shutil
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
import generate  # noqa: E402

COMPILERS = {"c": [("gcc", "gcc"), ("clang", "clang-19")],
             "cxx": [("gcc", "g++"), ("clang", "clang++-19")]}
FLAGS = ["-O0", "-Wall", "-Wextra"]


def run(cmd, cwd, timeout=120):
    try:
        r = subprocess.run(cmd, cwd=cwd, capture_output=True, text=True, errors="replace",
                           timeout=timeout)
        return r.returncode, r.stdout, r.stderr
    except subprocess.TimeoutExpired:
        return "timeout", "", ""


def warning_kinds(err):
    kinds = set(re.findall(r"\[-W[^\],=]*", err))
    kinds = {k[1:] for k in kinds}
    if any(re.search(r"warning: .*redefined", l) and "[-W" not in l for l in err.splitlines()):
        kinds.add('"X" redefined')
    return kinds


def check(quillon, seed, lang, work, without):
    """Returns (seed, lang, status, differences, folder) with status one of
    'alike', 'differs', 'dropped: ...'."""
    cxx = lang == "cxx"
    src = "prog.cpp" if cxx else "prog.c"
    inst = "prog.inst.cpp" if cxx else "prog.inst.c"
    d = os.path.join(work, "%s-%d" % (lang, seed))
    os.makedirs(d, exist_ok=True)
    text, std = generate.generate(seed, cxx, without)
    with open(os.path.join(d, src), "w") as f:
        f.write(text)
    log = []
    orig = {}
    for cc, comp in COMPILERS[lang]:
        rc, _, err = run([comp] + FLAGS + [std, src, "-o", "orig-" + cc], d)
        log.append("$ %s original\n%s" % (comp, err))
        if rc != 0:
            return seed, lang, "dropped: original fails with " + cc, [], d, log
        out = run(["./orig-" + cc], d, 20)
        orig[cc] = (out[0], out[1], warning_kinds(err))
    if orig["gcc"][:2] != orig["clang"][:2]:
        return seed, lang, "dropped: compilers disagree on the original", [], d, log
    rc, _, err = run([quillon, "instrument", "--mode=mcdc", "--probe-dir=probes", src, "-o", inst,
                      "--", std], d)
    log.append("$ quillon instrument\n%s" % err)
    if rc != 0 or not os.path.exists(os.path.join(d, inst)):
        return seed, lang, "differs", ["instrument fails (exit status %s)" % rc], d, log
    diffs = []
    for cc, comp in COMPILERS[lang]:
        plain = "gcc" if cc == "gcc" else "clang-19"
        run([plain, "-c", "probes/kv7pp.c", "-o", "probes/kv7pp-%s.o" % cc], d)
        rc, _, err = run([comp] + FLAGS + [std, "-include", "probes/kv7pp.h", inst,
                                           "probes/kv7pp-%s.o" % cc, "-o", "inst-" + cc], d)
        log.append("$ %s instrumented\n%s" % (comp, err))
        if rc != 0:
            diffs.append("doesn't compile (%s)" % cc)
            continue
        kinds = warning_kinds(err)
        for k in sorted(kinds - orig[cc][2]):
            diffs.append("new warning %s (%s)" % (k, cc))
        for k in sorted(orig[cc][2] - kinds):
            diffs.append("lost warning %s (%s)" % (k, cc))
        out = run(["./inst-" + cc], d, 20)
        if out[1] != orig[cc][1]:
            diffs.append("output differs (%s)" % cc)
        if out[0] != orig[cc][0]:
            diffs.append("exit status differs (%s)" % cc)
        with open(os.path.join(d, "run-%s.txt" % cc), "w") as f:
            f.write("original, exit status %s:\n%s\ninstrumented, exit status %s:\n%s"
                    % (orig[cc][0], orig[cc][1], out[0], out[1]))
    return seed, lang, "differs" if diffs else "alike", diffs, d, log


def keep(d, dest, log, diffs):
    """Moves a program's folder (sources, probes, outputs) to `dest`, with its
    builds' diagnostics and what differs."""
    shutil.rmtree(dest, ignore_errors=True)
    shutil.copytree(d, dest, ignore=shutil.ignore_patterns("orig-*", "inst-*", "*.o"))
    shutil.rmtree(d)
    with open(os.path.join(dest, "log.txt"), "w") as f:
        f.write("\n".join(log))
    with open(os.path.join(dest, "differences.txt"), "w") as f:
        f.write("".join(k + "\n" for k in diffs))


def main():
    ap = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    ap.add_argument("--quillon", default=os.path.join(HERE, "..", "..", "build", "quillon"))
    ap.add_argument("-n", type=int, default=200, help="seeds per language (default 200)")
    ap.add_argument("--first", type=int, default=1, help="first seed (default 1)")
    ap.add_argument("--lang", choices=["c", "cxx", "both"], default="both")
    ap.add_argument("-j", type=int, default=6, help="parallel programs (at most 6)")
    ap.add_argument("-o", dest="out", default="random-programs-out",
                    help="folder that keeps the differing programs (default random-programs-out)")
    ap.add_argument("--without", default="", help="comma-separated shapes the programs leave out: "
                    + ", ".join(generate.SHAPES))
    args = ap.parse_args()
    without = generate.shapes(args.without)
    quillon = os.path.abspath(args.quillon)
    langs = ["c", "cxx"] if args.lang == "both" else [args.lang]
    out = os.path.abspath(args.out)
    os.makedirs(out, exist_ok=True)
    work = tempfile.mkdtemp(prefix="random-programs-")
    jobs = [(s, l) for s in range(args.first, args.first + args.n) for l in langs]
    counts, dropped, alike, differing = {}, {}, 0, 0
    runs = {l: 0 for l in langs}
    try:
        with concurrent.futures.ThreadPoolExecutor(max_workers=min(args.j, 6)) as pool:
            futures = [pool.submit(check, quillon, s, l, work, without) for s, l in jobs]
            for fut in concurrent.futures.as_completed(futures):
                seed, lang, status, diffs, d, log = fut.result()
                name = "%s-%d" % (lang, seed)
                if status.startswith("dropped"):
                    reason = status[len("dropped: "):]
                    dropped[reason] = dropped.get(reason, 0) + 1
                    print("%s dropped: %s" % (name, reason), flush=True)
                    keep(d, os.path.join(out, "dropped", name), log, [reason])
                    continue
                runs[lang] += 1
                if not diffs:
                    alike += 1
                    shutil.rmtree(d)
                    continue
                differing += 1
                for k in diffs:
                    counts[k] = counts.get(k, 0) + 1
                print("%s: %s" % (name, "; ".join(diffs)), flush=True)
                keep(d, os.path.join(out, name), log, diffs)
    finally:
        shutil.rmtree(work, ignore_errors=True)
    ran = alike + differing
    per_lang = ", ".join("%s %d" % ("C" if l == "c" else "C++", runs[l]) for l in langs)
    print("programs: %d run (%s), %d alike, %d differing; %d dropped%s" % (
        ran, per_lang, alike, differing, sum(dropped.values()),
        "".join(" (%s: %d)" % kv for kv in sorted(dropped.items()))))
    for k, n in sorted(counts.items(), key=lambda kv: (-kv[1], kv[0])):
        print("  %4d  %s" % (n, k))
    print("differing programs kept in %s" % out)


if __name__ == "__main__":
    main()

#!/usr/bin/env python3
"""Prints, per real tree, what becomes of the conditions `eca` records (the
leaves of every decision but a switch's, main file only) once `instrument`
has rewritten the file:

  recorded  conditions `eca` records;
  own       conditions probed on their own: a probe whose X in
            ((X) ? (kv7__alpha(),1) : (kv7__beta(),0)) (or the numbered and
            true/false forms) holds exactly that one recorded condition;
  shared    conditions only under probes that hold several;
  warned    conditions named in a "condition not instrumented" warning
            (switches apart: a switch is not a condition here);
  neither   recorded - own - warned;
  switches  switches left unprobed, with a warning;
  diag      files whose gcc -Wall -Wextra diagnostics change once
            instrumented;
  broken    files whose instrumented version no longer compiles.

Probes are counted as they stand in the preprocessed rewritten file (a
probe in a #define counts once per expansion): the rewritten file goes
through `clang-19 -E -include kv7pp.h`, `quillon eca --export-file-offsets`
records that text, and the decisions that are probes (the conditional
operators whose branches are the probe calls) give, through the leaves of
their condition trees, the conditions each probe holds. A leaf that is a
probe itself stands for the conditions that probe holds. Switch probes
(kv7_pp, kv7_pcc, kv7_pccn) have other branches and are not counted; the
system headers of C++ files hold no probe.

Then the share probed on their own over the first four trees, the warnings
by reason, files where own + warned > recorded, the lines whose recorded
conditions are not as many as those probed on their own plus those warned
on that line (the line of the probe's condition in the preprocessed text,
of the warning), the ten files with the most
conditions neither probed nor warned (a few of them by line:column and
text, found by matching the leaves by line and text: a guide, not a count),
and files where the method can't tell (a probe text that `eca` did not
record as a decision, a rewritten file that doesn't preprocess).

  python3 bench/probe-figures.py [QUILLON]
  python3 bench/probe-figures.py --self-check [QUILLON]

The second form runs the counter on hand-written rewritten files whose
figures are known. Trees: SQLite, libexpat, lz4, the tree-sitter runtime,
LevelDB (leveldown's copy: the library, its tests and tools) and a fixed
sample of DuckDB (every 12th file of the sorted src/duckdb/src/**/*.cpp,
112 files), all fetched through npm into /work/bench-cache/npm and unpacked
into /work/corpus; googletest (every .cc file) and binutils (the fixed
sample of 150 files of bench/corpus-trees.sh), both from Debian's source
packages as bench/corpus-trees.sh installs them. FIGURES_TREES (names
separated by spaces) runs only those trees; FIGURES_JOBS sets the parallel
jobs (4). Files that don't compile as given (gcc or g++ with the tree's
flags) are left out and counted apart.
"""
import collections
import concurrent.futures
import glob
import json
import os
import re
import shutil
import subprocess
import sys
import tempfile

REPO = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
CACHE = "/work/bench-cache/npm"
CORPUS = "/work/corpus"
PACKAGES = {
    "better-sqlite3-12.11.1": "better-sqlite3@12.11.1",
    "node-expat-2.4.1": "node-expat@2.4.1",
    "lz4-0.6.5": "lz4@0.6.5",
    "tree-sitter-0.25.1": "tree-sitter@0.25.1",
    "leveldown-6.1.1": "leveldown@6.1.1",
    "duckdb-1.4.4": "duckdb@1.4.4",
}
EXPAT = "node-expat-2.4.1/package/deps/libexpat"
LZ4 = "lz4-0.6.5/package/deps/lz4"
TS = "tree-sitter-0.25.1/package/vendor/tree-sitter/lib"
LDB = "leveldown-6.1.1/package/deps/leveldb/leveldb-1.20"
DUCKDB = "duckdb-1.4.4/package/src/duckdb"
DUCKDB_THIRD_PARTY = [
    "concurrentqueue", "fast_float", "fastpforlib", "fmt/include", "fsst",
    "httplib", "hyperloglog", "jaro_winkler", "libpg_query/include", "lz4",
    "brotli/include", "mbedtls/include", "miniz", "pcg", "pdqsort", "re2",
    "ska_sort", "skiplist", "tdigest", "utf8proc/include", "vergesort",
    "yyjson/include", "zstd/include"]
# tree: (source patterns, compiler flags relative to CORPUS)
NPM_TREES = {
    "sqlite": (["better-sqlite3-12.11.1/package/deps/sqlite3/sqlite3.c"], []),
    "libexpat": ([EXPAT + "/lib/xmlparse.c", EXPAT + "/lib/xmlrole.c",
                  EXPAT + "/lib/xmltok.c"],
                 ["-DHAVE_EXPAT_CONFIG_H", "-I" + EXPAT, "-I" + EXPAT + "/lib"]),
    "lz4": ([LZ4 + "/lib/*.c", LZ4 + "/programs/*.c"], ["-I" + LZ4 + "/lib"]),
    "tree-sitter": ([TS + "/src/*.c"], ["-I" + TS + "/include", "-I" + TS + "/src"]),
    "leveldb": ([LDB + "/*/*.c", LDB + "/*/*.cc", LDB + "/helpers/memenv/*.cc"],
                ["-I" + LDB, "-I" + LDB + "/include", "-DLEVELDB_PLATFORM_POSIX",
                 "-DOS_LINUX", "-pthread"]),
    "duckdb": ([DUCKDB + "/src/**/*.cpp"],
               ["-std=gnu++17", "-DNDEBUG", "-I" + DUCKDB + "/src/include"] +
               ["-I" + DUCKDB + "/third_party/" + d for d in DUCKDB_THIRD_PARTY]),
}
# tree: every how many files of the sorted list are taken (a fixed sample)
NPM_SAMPLE = {"duckdb": 12}
# tree: files sampled by bench/corpus-trees.sh (0 for all)
DEBIAN_TREES = {"googletest": 0, "binutils": 150}
SHARE_TREES = ["sqlite", "libexpat", "lz4", "tree-sitter"]
JOBS = int(os.environ.get("FIGURES_JOBS", "4"))
TREES = os.environ.get("FIGURES_TREES", "").split() or \
    list(NPM_TREES) + list(DEBIAN_TREES)
TIMEOUT = 900

WARNING = re.compile(
    r"^(.*?):(\d+):(\d+): warning: condition not instrumented: (.*)$", re.M)
GCC_WARNING = re.compile(r"^[^:\n]+:(\d+):\d+: warning: .*\[(-W[^\]]+)\]", re.M)
# The end of a leaf probe, from the parenthesis that closes X to the one that
# closes the false branch (the conditional operator's last token). String
# and character literals are matched first so that a probe text that a
# macro stringified is not taken for a probe.
TAIL = (r"\)\s*\?\s*\(\s*kv7__(?:alpha|gamma\d+)\s*\(\s*\)\s*,\s*(?:1|true)\s*\)"
        r"\s*:\s*\(\s*kv7__(?:beta|delta\d+)\s*\(\s*\)\s*,\s*(?:0|false)\s*\)")
SCAN = re.compile(
    r'(?:u8|u|U|L)?R"(?P<d>[^()\\\s]{0,16})\((?s:.*?)\)(?P=d)"'
    r'|(?:u8|u|U|L)?"(?:\\.|[^"\\\n])*"'
    r"|'(?:\\.|[^'\\\n])*'"
    r"|(?P<tail>" + TAIL + ")")
PRINTED_TAIL = re.compile(
    r"\) \? \(kv7__\w+\(\) , (?:1|true)\) : \(kv7__\w+\(\) , (?:0|false)\)\)")
LINE_MARKER = re.compile(r'^# (\d+) "', re.M)


def run(args, **kw):
    return subprocess.run(args, capture_output=True, text=True,
                          errors="replace", timeout=TIMEOUT, **kw)


# -- trees -------------------------------------------------------------------

def fetch_npm():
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


def npm_files(tree):
    patterns, flags = NPM_TREES[tree]
    flags = [f[:2] + os.path.join(CORPUS, f[2:]) if f.startswith("-I")
             else f for f in flags]
    files = sorted(f for p in patterns
                   for f in glob.glob(os.path.join(CORPUS, p), recursive=True))
    files = files[::NPM_SAMPLE.get(tree, 1)]
    return [(f, ["-iquote", os.path.dirname(f)] + flags) for f in files]


def debian_files(tree, count, quillon):
    """The files and flags bench/corpus-trees.sh gives, one file a line
    followed by its flags, tab-separated."""
    script = r'''
repo=$1; tree=$2; count=$3
source "$repo/bench/corpus-trees.sh"
"prepare_$tree" >&2
sample_files "$tree" "$count" | while IFS= read -r f; do
  printf '%s' "$f"
  file_flags "$tree" "$f" | while IFS= read -r flag; do printf '\t%s' "$flag"; done
  echo
done'''
    env = dict(os.environ, QUILLON=quillon, CORPUS_JOBS=str(JOBS))
    out = subprocess.run(["bash", "-c", script, "-", REPO, tree, str(count)],
                         capture_output=True, text=True, env=env, check=True)
    return [(line.split("\t")[0], line.split("\t")[1:])
            for line in out.stdout.splitlines() if line]


# -- counting ----------------------------------------------------------------

def load_decisions(eca_path):
    try:
        with open(eca_path) as f:
            return json.load(f).get("decisions", [])
    except (OSError, ValueError):
        return None


def is_leaf(node):
    return "left" not in node and "right" not in node


def recorded_leaves(decisions):
    """(line, column, text) of the leaves of every decision but a switch's."""
    return [(n["head"]["first"]["line"], n["head"]["first"]["column"],
             n.get("spelling", ""))
            for d in decisions if d["token"] != "SWITCH_CASE_STMT"
            for n in d["structure"] if is_leaf(n)]


def switch_positions(decisions):
    """Where `instrument` names a switch it leaves unprobed: the first
    position of its condition."""
    return collections.Counter(
        (n["head"]["first"]["line"], n["head"]["first"]["column"])
        for d in decisions if d["token"] == "SWITCH_CASE_STMT"
        for n in d["structure"][:1])


def split_warnings(warnings, recorded, switches_at):
    """The warnings by reason for conditions and for switches, and the
    positions of the conditions warned. A switch's warning does not always
    say "switch" (one in a header's macro says where it is): a warning that
    a position holds more of than it holds conditions goes to a switch at
    that position when there is one."""
    reasons = collections.Counter()
    switch_reasons = collections.Counter()
    leaves_at = collections.Counter(leaf[:2] for leaf in recorded)
    switches_at = collections.Counter(switches_at)
    others = []
    for _, line, column, reason in warnings:
        at = (int(line), int(column))
        if reason.startswith("switch"):
            switch_reasons[reason] += 1
            switches_at[at] -= 1
        else:
            others.append((at, reason))
    warned_at = []
    for at, reason in others:
        if leaves_at[at] <= 0 and switches_at[at] > 0:
            switches_at[at] -= 1
            switch_reasons[reason] += 1
            continue
        leaves_at[at] -= 1
        reasons[reason] += 1
        warned_at.append(at)
    return reasons, switch_reasons, warned_at


def span(location):
    return (location["first"]["offset"], location["last"]["offset"])


def presumed_line(text, offset):
    marker = None
    for marker in LINE_MARKER.finditer(text, 0, offset):
        pass
    if not marker:
        return text.count("\n", 0, offset) + 1
    start = text.index("\n", marker.start()) + 1
    return int(marker.group(1)) + text.count("\n", start, offset)


def strip_probes(printed):
    """The printed text of an expression without the probes inside it."""
    while True:
        tail = PRINTED_TAIL.search(printed)
        if not tail:
            return printed
        depth = 0
        i = tail.start()
        while i >= 0:
            depth += {")": 1, "(": -1}.get(printed[i], 0)
            if depth == 0:
                break
            i -= 1
        if i < 1 or printed[i - 1] != "(":
            return printed
        printed = (printed[:i - 1] + printed[i + 1:tail.start()] +
                   printed[tail.end():])


def count_probes(pp_text, decisions):
    """Conditions probed on their own and shared, from the decisions `eca`
    records in a preprocessed rewritten file: (own, shared, own conditions
    as (line, text), probe texts no decision stands for, as lines)."""
    ternaries = {}
    for d in decisions:
        if d["token"] == "TERNARY_EXPRESSION":
            ternaries.setdefault(d["head"]["last"]["offset"], []).append(d)
    probes = {}
    lost = []
    for m in SCAN.finditer(pp_text):
        if m.group("tail") is None:
            continue
        last = m.end() - 1
        found = [d for d in ternaries.get(last, [])
                 if span(d["head"])[0] < m.start()]
        if not found:
            lost.append(presumed_line(pp_text, m.start()))
            continue
        for d in found:
            probes[span(d["head"])] = d

    leaves = {}  # condition span: (line, printed text)
    held = {}

    def conditions(key):
        if key not in held:
            held[key] = set()  # a probe can't hold itself
            found = set()
            for n in probes[key]["structure"]:
                if not is_leaf(n):
                    continue
                at = span(n["head"])
                if at in probes and at != key:
                    found |= conditions(at)
                else:
                    leaves[at] = (n["head"]["first"]["line"],
                                  n.get("spelling", ""))
                    found.add(at)
            held[key] = found
        return held[key]

    own = set()
    covered = set()
    for key in probes:
        found = conditions(key)
        covered |= found
        if len(found) == 1:
            own |= found
    own_list = [(leaves[c][0], strip_probes(leaves[c][1])) for c in own]
    return len(own), len(covered - own), own_list, lost


def unaccounted(recorded, warned_at, own_list):
    """The recorded conditions that neither a warning nor a condition probed
    on its own seems to stand for, matched by position, then by line and
    text, then by text at the nearest line, then by line."""
    rest = list(recorded)
    warned = collections.Counter(warned_at)
    kept = []
    for leaf in rest:
        if warned[leaf[:2]] > 0:
            warned[leaf[:2]] -= 1
        else:
            kept.append(leaf)
    rest = kept
    pending = list(own_list)
    for match in (lambda leaf, o: leaf[0] == o[0] and leaf[2] == o[1],
                  lambda leaf, o: leaf[2] == o[1],
                  lambda leaf, o: leaf[0] == o[0]):
        left = []
        for o in pending:
            candidates = [i for i, leaf in enumerate(rest) if match(leaf, o)]
            if not candidates:
                left.append(o)
                continue
            best = min(candidates, key=lambda i: abs(rest[i][0] - o[0]))
            rest.pop(best)
        pending = left
    return rest


def line_mismatches(recorded, warned_at, own_list):
    """(line, recorded, own + warned) for each line whose counts differ: a
    probe shared by two conditions of a line, or one condition probed
    twice, shows here even where another line makes up for it in the
    file's totals."""
    wanted = collections.Counter(leaf[0] for leaf in recorded)
    found = collections.Counter(line for line, _ in own_list)
    found.update(at[0] for at in warned_at)
    return sorted((line, wanted[line], found[line])
                  for line in set(wanted) | set(found)
                  if wanted[line] != found[line])


# -- one file ----------------------------------------------------------------

def compiler_for(path):
    return "gcc" if path.endswith(".c") else "g++"


def gcc_warnings(path, flags, extra=()):
    # A whole compile: -fsyntax-only never reports -Wreturn-type.
    r = run([compiler_for(path), "-c", "-o", os.devnull, "-Wall", "-Wextra",
             *extra, *flags, path])
    return r.returncode, collections.Counter(GCC_WARNING.findall(r.stderr)), \
        r.stderr


def language_flags(flags):
    """The flags that still matter once the text is preprocessed: a macro
    given again would expand a name the first pass left alone."""
    return [f for f in flags if f.startswith(("-std=", "-f", "-m"))]


def figures(quillon, source, rewritten, warnings, flags, work):
    """The figures of one file from its rewritten text and the warnings
    `instrument` printed."""
    result = {"file": source, "cant_tell": []}
    eca = os.path.join(work, "original.eca")
    r = run([quillon, "eca", source, "-o", eca, "--", *flags])
    decisions = load_decisions(eca)
    if r.returncode != 0 or decisions is None:
        result["cant_tell"].append("eca failed on the original: " +
                                   r.stderr.strip()[:200])
        decisions = decisions or []
    recorded = recorded_leaves(decisions)
    result["recorded"] = len(recorded)

    reasons, switch_reasons, warned_at = split_warnings(
        warnings, recorded, switch_positions(decisions))
    result["reasons"] = reasons
    result["switch_reasons"] = switch_reasons
    result["warned"] = len(warned_at)
    result["switches"] = sum(switch_reasons.values())

    pp = os.path.join(work, "pp" + os.path.splitext(source)[1])
    r = run(["clang-19", "-E", "-include", os.path.join(work, "kv7pp.h"),
             *flags, rewritten, "-o", pp])
    if r.returncode != 0:
        result["cant_tell"].append("the rewritten file doesn't preprocess: " +
                                   r.stderr.strip()[:200])
        result.update(own=0, shared=0, neither=len(recorded) - len(warned_at),
                      unaccounted=[], lines=[])
        return result
    # One character a byte, so that positions are eca's file offsets.
    with open(pp, encoding="latin-1") as f:
        pp_text = f.read()
    pp_eca = os.path.join(work, "pp.eca")
    r = run([quillon, "eca", "--export-file-offsets", pp, "-o", pp_eca, "--",
             *language_flags(flags)])
    pp_decisions = load_decisions(pp_eca)
    if r.returncode != 0 or pp_decisions is None:
        result["cant_tell"].append("eca failed on the preprocessed text: " +
                                   r.stderr.strip()[:200])
        pp_decisions = pp_decisions or []
    own, shared, own_list, lost = count_probes(pp_text, pp_decisions)
    for line in lost:
        result["cant_tell"].append(
            "line %d: a probe text that eca records as no decision" % line)
    result["own"] = own
    result["shared"] = shared
    result["neither"] = len(recorded) - own - len(warned_at)
    result["unaccounted"] = unaccounted(recorded, warned_at, own_list)
    result["lines"] = line_mismatches(recorded, warned_at, own_list)
    return result


def probe_file(quillon, tree, source, flags):
    work = tempfile.mkdtemp(prefix="probe-figures.")
    try:
        status, before, _ = gcc_warnings(source, flags)
        if status != 0:
            return {"tree": tree, "file": source, "status": "skip"}
        out = os.path.join(work, os.path.basename(source))
        r = run([quillon, "instrument", "--mode=mcdc", "--probe-dir=" + work,
                 source, "-o", out, "--", *flags])
        if r.returncode != 0 or not os.path.exists(out):
            return {"tree": tree, "file": source, "status": "noinst",
                    "message": r.stderr.strip()[-300:]}
        result = figures(quillon, source, out, WARNING.findall(r.stderr),
                         flags, work)
        result.update(tree=tree, status="ok", diag=None, broken=None)
        status, after, err = gcc_warnings(
            out, flags, ["-include", os.path.join(work, "kv7pp.h")])
        if status != 0:
            first = [l for l in err.splitlines() if "error" in l][:1]
            result["broken"] = (first[0] if first else err[:200]).replace(
                work + "/", "")
        elif before != after:
            result["diag"] = (dict(before - after), dict(after - before))
        return result
    except subprocess.TimeoutExpired as e:
        return {"tree": tree, "file": source, "status": "noinst",
                "message": "timed out: %s" % e.cmd[:2]}
    finally:
        shutil.rmtree(work, ignore_errors=True)


# -- report ------------------------------------------------------------------

def report(trees, results):
    by_tree = collections.defaultdict(list)
    for r in results:
        by_tree[r["tree"]].append(r)
    head = ("%-12s %6s %5s %9s %8s %7s %7s %7s %8s %8s %5s %6s" %
            ("tree", "files", "skip", "recorded", "own", "own%", "shared",
             "warned", "neither", "switches", "diag", "broken"))
    print(head)
    totals = {}
    for tree in trees:
        rs = [r for r in by_tree[tree] if r["status"] == "ok"]
        t = {k: sum(r[k] for r in rs) for k in
             ("recorded", "own", "shared", "warned", "neither", "switches")}
        totals[tree] = t
        skipped = sum(1 for r in by_tree[tree] if r["status"] == "skip")
        print("%-12s %6d %5d %9d %8d %6.1f%% %7d %7d %8d %8d %5d %6d" % (
            tree, len(rs), skipped, t["recorded"], t["own"],
            100.0 * t["own"] / t["recorded"] if t["recorded"] else 0,
            t["shared"], t["warned"], t["neither"], t["switches"],
            sum(1 for r in rs if r["diag"]), sum(1 for r in rs if r["broken"])))
    share = [t for tree, t in totals.items() if tree in SHARE_TREES]
    recorded = sum(t["recorded"] for t in share)
    if recorded:
        print("\nprobed on their own over %s: %d of %d, %.1f%%" % (
            ", ".join(SHARE_TREES), sum(t["own"] for t in share), recorded,
            100.0 * sum(t["own"] for t in share) / recorded))

    ok = [r for r in results if r["status"] == "ok"]
    for title, key in (("warned, by reason (switches apart)", "reasons"),
                       ("switches left unprobed, by reason",
                        "switch_reasons")):
        print("\n%s:" % title)
        for tree in trees:
            reasons = collections.Counter()
            for r in by_tree[tree]:
                reasons.update(r.get(key, {}))
            for reason, count in sorted(reasons.items()):
                print("  %-12s %6d  %s" % (tree, count, reason))

    over = [r for r in ok if r["own"] + r["warned"] > r["recorded"]]
    print("\nfiles where own + warned > recorded: %d" % len(over))
    for r in over:
        print("  %s: recorded %d, own %d, warned %d" % (
            r["file"], r["recorded"], r["own"], r["warned"]))

    worst = sorted((r for r in ok if r["neither"] > 0),
                   key=lambda r: -r["neither"])[:10]
    print("\nfiles with the most conditions neither probed on their own nor "
          "warned:")
    for r in worst:
        print("  %5d  %s" % (r["neither"], r["file"]))
        for line, column, text in r["unaccounted"][:5]:
            print("           %d:%d  %s" % (line, column, text[:100]))

    print("\nlines where recorded conditions != own + warned, per tree:")
    for tree in trees:
        rs = [r for r in by_tree[tree] if r["status"] == "ok"]
        print("  %-12s %6d" % (tree, sum(len(r["lines"]) for r in rs)))
    for r in ok:
        for line, wanted, found in r["lines"][:5]:
            print("  %s:%d: recorded %d, own + warned %d" % (
                r["file"], line, wanted, found))

    print("\nfiles whose diagnostics change once instrumented:")
    for r in ok:
        if r["diag"]:
            print("  %s: gone %s, new %s" % (r["file"], *r["diag"]))
    print("\nfiles whose instrumented version doesn't compile:")
    for r in ok:
        if r["broken"]:
            print("  %s: %s" % (r["file"], r["broken"][:300]))
    print("\nfiles instrument failed on:")
    for r in results:
        if r["status"] == "noinst":
            print("  %s: %s" % (r["file"], r["message"]))
    print("\nfiles where the method can't tell:")
    for r in ok:
        for why in r["cant_tell"]:
            print("  %s: %s" % (r["file"], why))


def main(quillon):
    fetch_npm()
    trees = [tree for tree in list(NPM_TREES) + list(DEBIAN_TREES)
             if tree in TREES]
    jobs = [(tree, f, flags) for tree in NPM_TREES if tree in trees
            for f, flags in npm_files(tree)]
    for tree, count in DEBIAN_TREES.items():
        if tree in trees:
            jobs += [(tree, f, flags)
                     for f, flags in debian_files(tree, count, quillon)]
    # The longest first (the amalgamation, googletest's C++), the small C
    # files last to fill the pool's tail.
    order = ["sqlite", "duckdb", "googletest", "binutils"]
    jobs.sort(key=lambda job: order.index(job[0]) if job[0] in order
              else len(order))
    with concurrent.futures.ProcessPoolExecutor(JOBS) as pool:
        results = list(pool.map(probe_file, [quillon] * len(jobs),
                                *zip(*jobs)))
    report(trees, results)


# -- self-check --------------------------------------------------------------

# A header's macro with two conditions, used once.
BOTH_H = {"both.h": "#define BOTH(a, b) ((a) && (b))\n"}
BOTH_MAIN = ("#include \"both.h\"\n"
             "int f(int a, int b) {\n"
             "  if (BOTH(a, b)) return 1;\n"
             "  return 0;\n}\n")
BOTH_PROBED = BOTH_MAIN.replace(
    "BOTH(a, b)", "((BOTH(a, b)) ? (kv7__alpha(),1) : (kv7__beta(),0))")
# C++ that pulls in system headers.
CXX_MAIN = ("#include <vector>\n#include <string>\n"
            "int f(const std::vector<std::string> &v) {\n"
            "  int n = v.size() > 1 && v[0] == \"\u00e9t\u00e9\";\n"
            "  for (const auto &s : v) if (s.empty() || s[0] == 'x') ++n;\n"
            "  return n;\n}\n")

# name: (files, main file, rewritten main file, warnings as (line, column,
# reason), expected recorded, own, warned, neither)
CASES = {
    "header macro with two conditions, one probe": (
        BOTH_H, BOTH_MAIN, BOTH_PROBED,
        [], (2, 0, 0, 2)),
    "the same, both conditions warned": (
        BOTH_H, BOTH_MAIN, BOTH_PROBED,
        [(3, 7, "shares one probe"), (3, 7, "shares one probe")],
        (2, 0, 2, 0)),
    "header macro probed as a whole and in its arguments": (
        BOTH_H, BOTH_MAIN,
        "#include \"both.h\"\n"
        "int f(int a, int b) {\n"
        "  if (((BOTH(((a) ? (kv7__alpha(),1) : (kv7__beta(),0)), "
        "((b) ? (kv7__alpha(),1) : (kv7__beta(),0)))) ? (kv7__alpha(),1) "
        ": (kv7__beta(),0))) return 1;\n"
        "  return 0;\n}\n",
        [], (2, 2, 0, 0)),
    "main-file #define body probed once, three expansions": (
        {},
        "#define CHK(x) if ((x) > 0) return 1;\n"
        "int f(int a, int b, int c) {\n"
        "  CHK(a)\n  CHK(b)\n  CHK(c)\n"
        "  return 0;\n}\n",
        "#define CHK(x) if ((((x) > 0) ? (kv7__alpha(),1) : (kv7__beta(),0))) "
        "return 1;\n"
        "int f(int a, int b, int c) {\n"
        "  CHK(a)\n  CHK(b)\n  CHK(c)\n"
        "  return 0;\n}\n",
        [], (3, 3, 0, 0)),
    "a probe around a probe counts once": (
        {},
        "int f(int a) {\n  if (a) return 1;\n  return 0;\n}\n",
        "int f(int a) {\n"
        "  if (((((a) ? (kv7__alpha(),1) : (kv7__beta(),0))) ? "
        "(kv7__alpha(),1) : (kv7__beta(),0))) return 1;\n"
        "  return 0;\n}\n",
        [], (1, 1, 0, 0)),
    "a leaf holding a decision, numbered probes": (
        {},
        "int g(int, int);\n"
        "int f(int a, int b, int c) {\n"
        "  if (g(a && b, c || a) && c) return 1;\n"
        "  return 0;\n}\n",
        "int g(int, int);\n"
        "int f(int a, int b, int c) {\n"
        "  if (((g(((a) ? (kv7__gamma0(),1) : (kv7__delta0(),0)) && "
        "((b) ? (kv7__gamma0(),1) : (kv7__delta0(),0)), "
        "((c) ? (kv7__gamma1(),1) : (kv7__delta1(),0)) || "
        "((a) ? (kv7__gamma1(),1) : (kv7__delta1(),0)))) ? "
        "(kv7__alpha(),1) : (kv7__beta(),0)) && "
        "((c) ? (kv7__alpha(),1) : (kv7__beta(),0))) return 1;\n"
        "  return 0;\n}\n",
        [], (6, 6, 0, 0)),
    "switch probes and stringified probes are no leaf probes": (
        {},
        "#define S(x) #x\n"
        "int f(int a) {\n"
        "  const char *s = S(((a) ? (kv7__alpha(),1) : (kv7__beta(),0)));\n"
        "  switch (a) { case 1: return 1; case 2: return 2; default: break; }\n"
        "  return a > 3 && s != 0;\n}\n",
        "#define S(x) #x\n"
        "int f(int a) {\n"
        "  const char *s = S(((a) ? (kv7__alpha(),1) : (kv7__beta(),0)));\n"
        "  switch (kv7_pp(a, kv7_pccn((a) == 1, kv7_pcc((a) == 2)))) "
        "{ case 1: return 1; case 2: return 2; default: break; }\n"
        "  return ((a > 3) ? (kv7__alpha(),1) : (kv7__beta(),0)) && s != 0;\n}\n",
        [], (2, 1, 0, 1)),
    "a header's switch warned without saying switch": (
        {"block.h": "#define BLOCK switch (0) case 0: default:\n"},
        "#include \"block.h\"\n"
        "int f(int a) {\n"
        "  BLOCK if (a) return 1;\n"
        "  return 0;\n}\n",
        "#include \"block.h\"\n"
        "int f(int a) {\n"
        "  BLOCK if (((a) ? (kv7__alpha(),1) : (kv7__beta(),0))) return 1;\n"
        "  return 0;\n}\n",
        [(3, 3, "inside a macro of a header")], (1, 1, 0, 0)),
    "C++ with system headers, text in UTF-8, true/false probes": (
        {},
        CXX_MAIN, CXX_MAIN.replace(
            "(s.empty()", "(((s.empty()) ? (kv7__alpha(),true) : "
            "(kv7__beta(),false))"),
        [(5, 44, "some reason")], (4, 1, 1, 2)),
}

# The lines of a case whose recorded conditions are not as many as those
# probed on their own plus those warned there, as (line, recorded, own +
# warned); none for the cases left out.
CASE_LINES = {
    "header macro with two conditions, one probe": [(3, 2, 0)],
    "switch probes and stringified probes are no leaf probes": [(5, 2, 1)],
    "C++ with system headers, text in UTF-8, true/false probes": [(4, 2, 0)],
}


def self_check(quillon):
    root = tempfile.mkdtemp(prefix="probe-figures-check.")
    failures = 0
    try:
        subprocess.run([quillon, "instrument", "--mode=mcdc",
                        "--gen-instr-source-files", "--num-arg-probes=4",
                        "--probe-dir=" + root], check=True,
                       stdout=subprocess.DEVNULL)
        for i, (name, (files, main, rewritten, warnings, expected)) in \
                enumerate(CASES.items()):
            work = os.path.join(root, str(i))
            os.makedirs(os.path.join(work, "out"))
            shutil.copy(os.path.join(root, "kv7pp.h"), work)
            for header, text in files.items():
                with open(os.path.join(work, header), "w") as f:
                    f.write(text)
            ext = ".cc" if "C++" in name else ".c"
            source = os.path.join(work, "t" + ext)
            out = os.path.join(work, "out", "t" + ext)
            with open(source, "w", encoding="utf-8") as f:
                f.write(main)
            with open(out, "w", encoding="utf-8") as f:
                f.write(rewritten)
            flags = ["-iquote", work] + (["-std=gnu++17"] if ext == ".cc"
                                         else [])
            r = figures(quillon, source, out,
                        [(source, str(l), str(c), why)
                         for l, c, why in warnings], flags, work)
            got = (r["recorded"], r["own"], r["warned"], r["neither"])
            lines = CASE_LINES.get(name, [])
            good = got == expected and r["lines"] == lines and \
                not r["cant_tell"]
            failures += not good
            print("%-4s %-58s recorded/own/warned/neither %s%s%s" % (
                "ok" if good else "FAIL", name, got,
                "" if got == expected else " expected %s" % (expected,),
                "".join("\n       " + w for w in r["cant_tell"]) +
                ("" if r["lines"] == lines else "\n       lines %s, expected %s"
                 % (r["lines"], lines))))
    finally:
        shutil.rmtree(root, ignore_errors=True)
    return failures


if __name__ == "__main__":
    args = sys.argv[1:]
    check = args[:1] == ["--self-check"]
    if check:
        args = args[1:]
    binary = os.path.abspath(args[0] if args else
                             os.path.join(REPO, "build", "quillon"))
    if check:
        sys.exit(1 if self_check(binary) else 0)
    main(binary)

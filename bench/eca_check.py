#!/usr/bin/env python3
"""Checks the outputs of one `quillon eca` and `quillon vectors` run (see
eca-corpus.sh), or sums the checks of a tree.

  eca_check.py SOURCE WORKDIR ECA_STATUS VECTORS_STATUS
      WORKDIR holds eca/ (the metadata files written there) and vec/
      (vectors.json); prints one JSON line with the file's figures and its
      failures, each [kind, detail].
  eca_check.py --summary TREE RESULTS FAILURE_LIST
      prints the tree's line of figures and writes the failures, one a line.
"""
import collections
import json
import os
import re
import sys

# Identifiers that only the compiler writes: the loop counters of implicit
# copies of arrays and the variables of a range-based for.
COMPILER_NAMES = re.compile(r"\b__(i\d+|begin\d+|end\d+|range\d+)\b")
# A defaulted comparison prints its operands without an object: "*this.x",
# ".x == .x".
DEFAULTED_TEXT = re.compile(r"\*this\.|(^|[=<>!]=?\s)\.[A-Za-z_]")
STRING_LITERAL = re.compile(r'"(\\.|[^"\\])*"')
DEFAULTED_DECL = re.compile(rb"=\s*default\b")
LINE_MARKER = re.compile(rb"^\s*#\s*(line\s+)?\d+", re.M)
# Kinds that are no fault of the tool: a source that doesn't compile, and a
# macro that repeats its argument.
INFORMATIONAL = {"eca-ast-invalid", "duplicate-macro"}
DEFINE = re.compile(rb"^\s*#\s*define\s+([A-Za-z_][A-Za-z0-9_]*)", re.M)
IDENTIFIER = re.compile(rb"[A-Za-z_][A-Za-z0-9_]*")
# What `eca --export-cfg` says when the source doesn't compile.
AST_INVALID = "AST contains errors"


class Source:
    """The lines of a source file, for position checks."""

    def __init__(self, path):
        self.path = path
        try:
            with open(path, "rb") as f:
                data = f.read()
        except OSError:
            data = None
        self.data = data
        self.lines = data.split(b"\n") if data is not None else []
        if self.lines and self.lines[-1] == b"" and len(self.lines) > 1:
            self.lines.pop()
        # Presumed positions follow line markers, so such a file's positions
        # may name another file's lines.
        self.has_markers = bool(data and LINE_MARKER.search(data))
        # Macros the file defines itself, also those it undefines again,
        # which the compiler's list at the end of the unit lacks.
        self.defines = set(DEFINE.findall(data)) if data else set()
        self.defaulted = []
        if data:
            for m in DEFAULTED_DECL.finditer(data):
                self.defaulted.append(
                    (self.position(m.start()), self.position(m.end()))
                )

    def position(self, offset):
        line = self.data.count(b"\n", 0, offset) + 1
        start = self.data.rfind(b"\n", 0, offset) + 1
        return (line, offset - start + 1)

    def inside(self, line, column):
        if line < 1 or line > len(self.lines):
            return False
        return 1 <= column <= len(self.lines[line - 1]) + 1

    def text_at(self, line, column, length):
        if not self.inside(line, column):
            return b""
        return self.lines[line - 1][column - 1 : column - 1 + length]


def pos(p):
    return (p.get("line", -1), p.get("column", -1))


def ranges(value, path=""):
    """Every range object ({"first", "last"}) in a document, with its path."""
    if isinstance(value, dict):
        if "first" in value and "last" in value and isinstance(value["first"], dict):
            yield path, value
        for key, child in value.items():
            yield from ranges(child, path + "/" + key)
    elif isinstance(value, list):
        for i, child in enumerate(value):
            yield from ranges(child, "%s[%d]" % (path, i))


def check_tree(fail, where, structure):
    """A condition tree: nodes numbered 0..n-1 in pre-order, links valid."""
    n = len(structure)
    if n == 0:
        fail("tree", where + ": empty structure")
        return
    for i, node in enumerate(structure):
        if node.get("index") != i:
            fail("tree", "%s: node %d has index %s" % (where, i, node.get("index")))
            return
    seen = []

    def walk(i, parent):
        if not 0 <= i < n or i in seen:
            fail("tree", "%s: link to %d" % (where, i))
            return False
        seen.append(i)
        node = structure[i]
        if node.get("parent", -1) != parent:
            fail("tree", "%s: node %d parent %s, reached from %d"
                 % (where, i, node.get("parent"), parent))
            return False
        left, right = node.get("left"), node.get("right")
        if right is not None and left is None:
            fail("tree", "%s: node %d has a right child only" % (where, i))
            return False
        leaf = left is None and right is None
        if leaf != ("spelling" in node):
            fail("tree", "%s: node %d spelling on an inner node or none on a leaf"
                 % (where, i))
        for child in (left, right):
            if child is not None and not walk(child, i):
                return False
        return True

    if walk(0, -1):
        if seen != list(range(n)):
            fail("tree", "%s: nodes not in pre-order or unlinked: %s" % (where, seen))


def check_flow(fail, where, structure, trees):
    m = len(structure)
    for i, element in enumerate(structure):
        if element.get("index") != i:
            fail("flow", "%s: element %d has index %s" % (where, i, element.get("index")))
            return
        cond = element.get("condition", {})
        d, c = cond.get("decision", -1), cond.get("index", -1)
        if not 0 <= d < len(trees):
            fail("flow", "%s: element %d names decision %d" % (where, i, d))
            continue
        tree = trees[d]
        if not 0 <= c < len(tree) or "left" in tree[c]:
            fail("flow", "%s: element %d names node %d of decision %d, not a leaf"
                 % (where, i, c, d))
        nxt = element.get("next")
        targets = [nxt] if isinstance(nxt, int) else list((nxt or {}).values())
        for t in targets:
            if not 0 <= t < m:
                fail("flow", "%s: element %d links to %d" % (where, i, t))


def check_positions(fail, kind, doc, source):
    if source.data is None:
        fail(kind, "names %s, which can't be read" % source.path)
        return
    for where, r in ranges(doc):
        first, last = pos(r["first"]), pos(r["last"])
        if last < first:
            fail("backwards", "%s %s..%s" % (where, first, last))
        if source.has_markers:
            continue
        for p in (first, last):
            if not source.inside(*p):
                fail("outside", "%s %s (file has %d lines)"
                     % (where, p, len(source.lines)))
                break


def check_written_code(fail, doc, source):
    for d in doc.get("decisions", []):
        for node in d.get("structure", []):
            text = node.get("spelling", "")
            bare = STRING_LITERAL.sub('""', text)
            if COMPILER_NAMES.search(bare) or DEFAULTED_TEXT.search(bare):
                fail("compiler-code", "decision %d leaf %r at %s"
                     % (d["id"], text, pos(node["head"]["first"])))
        first = pos(d["head"]["first"])
        for begin, end in source.defaulted:
            if begin <= first <= end:
                fail("compiler-code", "decision %d inside '= default' at %s"
                     % (d["id"], first))


def check_duplicates(fail, doc, source, macros):
    seen = collections.Counter()
    for d in doc.get("decisions", []):
        head = d["head"]
        key = (d["token"], pos(head["first"]), pos(head["last"]),
               json.dumps(d.get("structure")))
        seen[key] += 1
    for (token, first, last, _), count in seen.items():
        if count < 2:
            continue
        # A macro that repeats its argument repeats the decisions in it, all
        # placed at the invocation.
        word = IDENTIFIER.match(source.text_at(*first, 200))
        macro = word and (word.group(0).decode() in macros or
                          word.group(0) in source.defines)
        fail("duplicate-macro" if macro else "duplicate",
             "%s %s..%s %d times" % (token, first, last, count))


def check_one(source_path, work, eca_status, vec_status):
    failures = []

    def fail(kind, detail):
        failures.append([kind, detail])

    base = os.path.basename(source_path)
    main = Source(source_path)
    macros = set()
    try:
        with open(os.path.join(work, "macros.txt"), errors="replace") as f:
            for line in f:
                m = re.match(r"#define ([A-Za-z_][A-Za-z0-9_]*)", line)
                if m:
                    macros.add(m.group(1))
    except OSError:
        pass
    out = {"file": source_path, "eca_files": 0, "fragments": 0}
    if eca_status != 0:
        tail = ""
        err = os.path.join(work, "eca.err")
        if os.path.exists(err):
            with open(err, errors="replace") as f:
                tail = ([l for l in f.read().splitlines() if l.strip()] or [""])[-1]
        kind = "eca-ast-invalid" if eca_status == 1 and AST_INVALID in tail else "eca-status"
        fail(kind, "exit %d%s: %s" % (eca_status, " (timeout)" if eca_status == 124 else "", tail[:200]))
    eca_dir = os.path.join(work, "eca")
    names = sorted(os.listdir(eca_dir)) if os.path.isdir(eca_dir) else []
    out["eca_files"] = len(names)
    fragment = re.compile(re.escape(base) + r"\.\d+\.eca$")
    out["fragments"] = sum(1 for n in names if fragment.match(n))
    if out["fragments"]:
        fail("fragments", "%d %s.N.eca files" % (out["fragments"], base))
    if names and base + ".eca" not in names:
        fail("output-name", "%s.eca missing among %d files" % (base, len(names)))
    for name in names:
        try:
            with open(os.path.join(eca_dir, name), "rb") as f:
                doc = json.loads(f.read().decode("utf-8"))
        except (ValueError, UnicodeDecodeError) as e:
            fail("json", "%s: %s" % (name, e))
            continue
        path = os.path.join(doc.get("directory", ""), doc.get("filename", ""))
        if name == base + ".eca" and os.path.realpath(path) != os.path.realpath(source_path):
            fail("output-name", "%s holds %s" % (name, path))
        source = main if os.path.realpath(path) == os.path.realpath(source_path) else Source(path)
        prefix = name + " "

        def sub(kind, detail, prefix=prefix):
            fail(kind, prefix + detail)

        trees = []
        for d in doc.get("decisions", []):
            trees.append(d.get("structure", []))
            check_tree(sub, "decision %s" % d.get("id"), trees[-1])
        for e in doc.get("controlflow", []):
            check_flow(sub, "function %s" % e["function"].get("spelling"),
                       e.get("structure", []), trees)
        check_positions(sub, "identity", doc, source)
        check_written_code(sub, doc, source)
        check_duplicates(sub, doc, source, macros)
    if vec_status != 0:
        fail("vectors-status", "exit %d%s" % (vec_status, " (timeout)" if vec_status == 124 else ""))
    vec = os.path.join(work, "vec", "vectors.json")
    if os.path.exists(vec):
        try:
            with open(vec, "rb") as f:
                doc = json.loads(f.read().decode("utf-8"))
        except (ValueError, UnicodeDecodeError) as e:
            fail("vectors-json", str(e))
            doc = None
        if doc is not None:
            path = os.path.join(doc.get("directory", ""), doc.get("filename", ""))
            if os.path.realpath(path) != os.path.realpath(source_path):
                fail("vectors-name", "names %s" % path)
            else:
                check_positions(lambda k, t: fail("vectors-" + k, t), "identity", doc, main)
            for d in doc.get("decisions", []):
                n = len(d.get("conditions", []))
                if len(d.get("mcdc", [])) != n or any(len(v) != n for v in d.get("vectors", [])):
                    fail("vectors-shape", "decision %s" % d.get("id"))
    out["failures"] = failures
    return out


def summary(tree, results, failure_list):
    files = clean = eca_files = fragments = 0
    kinds = collections.Counter()
    lines = []
    with open(results) as f:
        for line in f:
            try:
                r = json.loads(line)
            except ValueError:
                kinds["checker"] += 1
                lines.append("?\tchecker\t" + line.strip()[:200])
                continue
            files += 1
            eca_files += r["eca_files"]
            fragments += r["fragments"]
            real = [k for k, _ in r["failures"] if k not in INFORMATIONAL]
            if not real:
                clean += 1
            for kind in sorted(set(k for k, _ in r["failures"])):
                kinds[kind] += 1
            for kind, detail in r["failures"]:
                lines.append("%s\t%s\t%s" % (r["file"], kind, detail))
    with open(failure_list, "w") as f:
        f.write("".join(l + "\n" for l in sorted(lines)))
    text = ", ".join("%s %d" % kv for kv in sorted(kinds.items())) or "none"
    print("%-12s %6d %6d %8d %10d  %s" % (tree, files, clean, eca_files, fragments, text))


def main():
    if sys.argv[1] == "--summary":
        summary(*sys.argv[2:5])
        return
    source, work, eca_status, vec_status = sys.argv[1:5]
    try:
        out = check_one(source, work, int(eca_status), int(vec_status))
    except Exception as e:  # a checker fault must not lose the file's line
        out = {"file": source, "eca_files": 0, "fragments": 0,
               "failures": [["checker", repr(e)[:300]]]}
    print(json.dumps(out))


if __name__ == "__main__":
    main()

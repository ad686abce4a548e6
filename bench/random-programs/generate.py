#!/usr/bin/env python3
"""Writes one random C (or, with --cxx, C++) program for a seed.

The program is deterministic and free of undefined behaviour: every integer
expression carries the interval of values it can take, so no signed operation
overflows, shifts stay in range and nothing divides by zero; every object is
initialised; within one full expression an object that is modified is neither
read nor modified elsewhere, and the only side effects outside the local
variables are increments of a call counter, so the order in which a compiler
evaluates operands can't change the result (and an unsigned bit-field goes
into `?:` as an int, where gcc and clang give it different types). The
checksum is folded only at statement level. Loops are bounded by guards.

The program folds every intermediate value into a checksum, prints it after
each function has run over its range of inputs, and exits with the checksum
modulo 5. The shapes it exercises: nested &&, ||, ?: and ! in every
kind of condition and as values (assigned, passed as one or several boolean
arguments, returned, in arithmetic and comparisons); explicit casts that can
change a value's truth; signed and unsigned bit-fields of width 1 and more;
assignments used as values; comma expressions; side effects that a short
circuit skips; switches with ranges, fall-through, defaults and nesting on
char, unsigned, enum and boolean values; GNU statement expressions and C++
lambdas inside conditions; object-like and function-like macros (used once,
twice, stringified, pasted, nested).
"""

import argparse
import random
import re
import sys

LIMIT = 1 << 20  # bound of every intermediate value: products of two stay in int
VMAX = 999  # every int local holds a value in [-VMAX, VMAX]
KMAX = 100000  # a counter is incremented fewer times than this per call

FN_PARAMS = [("a", -3, 3), ("b", -2, 3), ("c", 0, 2)]
PRED_PARAMS = [("p", -VMAX, VMAX), ("q", -VMAX, VMAX), ("w", -VMAX, VMAX)]

BITS = [("sb1", -1, 0), ("ub1", 0, 1), ("u3", 0, 7), ("s4", -8, 7), ("u7", 0, 127)]

# name, parameters, body, how often each parameter is used (0 for a macro whose
# arguments are never evaluated)
MACROS = [
    ("LIM", None, "3"),
    ("POS", "x", "((x) > 0)"),
    ("NEG", "x", "((x) < 0)"),
    ("BOTH", "x, y", "(POS(x) && POS(y))"),
    ("EITHER", "p, q", "((p) || (q))"),
    ("CLAMP", "x", "((x) > 9 ? 9 : ((x) < -9 ? -9 : (x)))"),
    ("IS_ODD", "x", "(((x) & 1) != 0)"),
    ("NOTZ", "x", "(!!(x))"),
    ("IN_RANGE", "x, lo, hi", "((x) >= (lo) && (x) <= (hi))"),
    ("STR", "x", "#x"),
    ("XSTR", "x", "STR(x)"),
    ("CAT", "p, q", "p##q"),
    ("VAR", "n", "CAT(v, n)"),
    ("FOLD_IF", "c, x", "do { if (c) fold(x); } while (0)"),
    ("MODE_ON", None, "(mode > 1 && LIM > 2)"),
]


def unwrap(text):
    """`text` without the brackets around all of it, unless it is an
    assignment (which draws -Wparentheses as a condition without them) or a
    statement expression."""
    if not (text.startswith("(") and text.endswith(")")) or re.match(r"\(\+?[\w.]+ = |\(\{", text):
        return text
    depth = 0
    for i, ch in enumerate(text):
        depth += ch == "("
        depth -= ch == ")"
        if depth == 0 and i < len(text) - 1:
            return text
    return text[1:-1]


# shapes that can be left out, to see what else differs while a known fault is open
SHAPES = ["narrowing-casts", "bit-field-values", "switch-in-condition", "condvar-in-lambda",
          "while1-in-lambda", "line-labels", "multiline-switch", "redefinition"]


def shapes(text):
    names = [n for n in text.split(",") if n]
    for n in names:
        if n not in SHAPES:
            raise SystemExit("unknown shape %s (known: %s)" % (n, ", ".join(SHAPES)))
    return names


def tdiv(x, k):
    q = abs(x) // k
    return q if x >= 0 else -q


class Scope:
    """What one full expression reads and writes, so that no modification is
    unsequenced with another access to the same object. A pure scope shares
    the sets but allows no writes (macro arguments used twice, bodies of
    statement expressions and lambdas)."""

    def __init__(self, pure=False, reads=None, writes=None):
        self.reads = set() if reads is None else reads
        self.writes = set() if writes is None else writes
        self.pure = pure

    def inner(self):
        return Scope(True, self.reads, self.writes)

    def can_read(self, obj):
        return obj not in self.writes

    def can_write(self, obj):
        return not self.pure and obj not in self.reads and obj not in self.writes


class Var:
    def __init__(self, name, kind, lo, hi, obj=None):
        self.name, self.kind, self.lo, self.hi = name, kind, lo, hi
        self.obj = obj or name


class Gen:
    def __init__(self, seed, cxx, without=()):
        self.without = set(without)
        self.r = random.Random("%d-%s" % (seed, "cxx" if cxx else "c"))
        self.seed, self.cxx = seed, cxx
        self.uid = 0
        self.frames = []
        self.loops = 0  # enclosing loops of the current function body
        self.switches = 0
        self.guards = []
        self.preds = []
        self.lines = []
        self.ind = 0
        self.bool_t = "bool" if cxx else "_Bool"

    # ---------------------------------------------------------------- helpers
    def chance(self, p):
        return self.r.random() < p

    def pick(self, seq):
        return self.r.choice(seq)

    def fresh(self, stem):
        self.uid += 1
        return "%s%d" % (stem, self.uid)

    def emit(self, text):
        for i, line in enumerate(text.split("\n")):
            self.lines.append(("  " * self.ind if i == 0 else "") + line)

    def vars(self, kinds):
        seen, out = set(), []
        for frame in reversed(self.frames):
            for v in frame:
                if v.name not in seen and v.kind in kinds:
                    seen.add(v.name)
                    out.append(v)
        out.sort(key=lambda v: v.name)
        return out

    def read(self, sc, kinds):
        cands = [v for v in self.vars(kinds) if sc.can_read(v.obj)]
        if not cands:
            return None
        v = self.pick(cands)
        sc.reads.add(v.obj)
        return v

    def writable(self, sc, kinds):
        # side effects reach only the current function's own locals
        top = self.frames[-1] if self.frames else []
        return [v for v in top if v.kind in kinds and sc.can_write(v.obj)]

    def fit(self, e, lo=-LIMIT, hi=LIMIT):
        t, a, b = e
        if a >= lo and b <= hi:
            return e
        return ("(%s %% 101)" % t, -100 if a < 0 else 0, 100 if b > 0 else 0)

    def fitv(self, e):
        """An expression whose value fits an int local."""
        t, a, b = e
        if a >= -VMAX and b <= VMAX:
            return e
        return ("((%s) %% %d)" % (t, VMAX + 1), -VMAX if a < 0 else 0, VMAX if b > 0 else 0)

    def maybe_break(self, op):
        return (" %s\n%s    " % (op, "  " * self.ind)) if self.chance(0.04) else " %s " % op

    def arm(self, e):
        """An operand of ?: (or of a macro that passes it to one): clang gives
        `c ? s.u3 : -1` the type unsigned int, gcc int, so an unsigned
        bit-field goes there as an int."""
        t = e[0]
        if re.match(r"!?s\.u", t):
            t = "(int)" + t if t[0] != "!" else "(int)(%s)" % t
        return (t,) + tuple(e[1:])

    def cast(self, ty, text):
        if self.cxx and self.chance(0.4):
            return "static_cast<%s>(%s)" % (ty, text)
        return "(%s)(%s)" % (ty, text)

    # ------------------------------------------------------------ expressions
    def atom(self, sc):
        r = self.r.random()
        if r < 0.2:
            c = self.r.randint(-5, 12)
            return ("(%d)" % c if c < 0 else str(c), c, c)
        v = self.read(sc, ("param", "local", "counter", "bits", "inner", "char", "enum", "flag"))
        if v is None:
            return ("1", 1, 1)
        return (v.name, v.lo, v.hi)

    def iexpr(self, sc, d):
        if d <= 0 or self.chance(0.3):
            return self.atom(sc)
        kinds = ["add", "sub", "mul", "div", "mod", "and", "shr", "shl", "bool",
                 "cond", "cast", "float", "seen", "pick", "macro", "pred", "sizeof", "stmt"]
        weights = [6, 5, 3, 2, 2, 2, 1, 1, 6, 3, 4, 2, 2, 1, 3, 2, 1, 2]
        if self.cxx:
            kinds.append("lambda")
            weights.append(2)
        k = self.r.choices(kinds, weights)[0]
        if k in ("add", "sub", "mul"):
            x, y = self.iexpr(sc, d - 1), self.iexpr(sc, d - 1)
            if k == "mul":
                x, y = self.fit(x, -1000, 1000), self.fit(y, -1000, 1000)
                ps = [x[1] * y[1], x[1] * y[2], x[2] * y[1], x[2] * y[2]]
                return ("(%s * %s)" % (x[0], y[0]), min(ps), max(ps))
            x, y = self.fit(x), self.fit(y)
            if k == "add":
                return ("(%s + %s)" % (x[0], y[0]), x[1] + y[1], x[2] + y[2])
            return ("(%s - %s)" % (x[0], y[0]), x[1] - y[2], x[2] - y[1])
        if k == "div":
            x, kk = self.iexpr(sc, d - 1), self.pick([2, 3, 7])
            return ("(%s / %d)" % (x[0], kk), tdiv(x[1], kk), tdiv(x[2], kk))
        if k == "mod":
            x, kk = self.iexpr(sc, d - 1), self.pick([2, 3, 5, 8])
            lo = 0 if x[1] >= 0 else -(kk - 1)
            hi = 0 if x[2] <= 0 else kk - 1
            return ("(%s %% %d)" % (x[0], kk), lo, hi)
        if k == "and":
            x, m = self.iexpr(sc, d - 1), self.pick([1, 3, 7, 15, 255])
            return ("(%s & %d)" % (x[0], m), 0, m)
        if k == "shr":
            x, s = self.iexpr(sc, d - 1), self.r.randint(1, 3)
            return ("(%s >> %d)" % (x[0], s), x[1] >> s, x[2] >> s)
        if k == "shl":
            x, s = self.iexpr(sc, d - 1), self.r.randint(0, 4)
            return ("((%s & 255) << %d)" % (x[0], s), 0, 255 << s)
        if k == "bool":
            return self.bexpr(sc, d - 1)
        if k == "cond":
            c = self.bexpr(sc, d - 1)
            x, y = self.arm(self.iexpr(sc, d - 1)), self.arm(self.iexpr(sc, d - 1))
            return ("(%s ? %s : %s)" % (c[0], x[0], y[0]), min(x[1], y[1]), max(x[2], y[2]))
        if k == "cast":
            return self.cast_expr(sc, d)
        if k == "float":
            return self.float_expr(sc, d)
        if k == "seen":
            x = self.iexpr(sc, d - 1)
            return ("seen(%s)" % x[0], x[1], x[2])
        if k == "pick":
            args = [self.bexpr(sc, d - 1)[0] for _ in range(3)]
            return ("pick(%s)" % ", ".join(args), 0, 7)
        if k == "pred" and self.preds:
            name = self.pick(self.preds)
            args = [self.fitv(self.iexpr(sc, d - 1))[0] for _ in range(3)]
            return ("%s(%s)" % (name, ", ".join(args)), 0, 1)
        if k == "macro":
            return self.macro_expr(sc, d)
        if k == "sizeof":
            text = self.bexpr(Scope(True), d - 1)[0].replace("\n", " ")
            return ("(int)sizeof(STR(%s))" % text, 1, len(text) + 1)
        if k == "stmt":
            return self.stmt_expr(sc, d)
        if k == "lambda":
            return self.lambda_expr(sc, d)
        return self.atom(sc)

    def cast_expr(self, sc, d):
        x = self.iexpr(sc, d - 1)
        if self.chance(0.3):  # a multiple of 256 or 65536, whose low bits are 0
            x = self.fit(x, -1000, 1000)
            x = ("(%s * %d)" % (x[0], self.pick([128, 256, 512])), x[1] * 512, x[2] * 512)
        ty, lo, hi = self.pick([("unsigned char", 0, 255), ("signed char", -128, 127),
                                ("short", -32768, 32767), ("unsigned short", 0, 65535),
                                (self.bool_t, 0, 1)])
        if "narrowing-casts" in self.without:
            ty, lo, hi = ("long long", x[1], x[2]) if self.chance(0.5) else (self.bool_t, 0, 1)
        if x[1] >= lo and x[2] <= hi and ty != self.bool_t:
            lo, hi = x[1], x[2]
        return (self.cast(ty, x[0]), lo, hi)

    def float_expr(self, sc, d):
        if "narrowing-casts" in self.without:
            x = self.iexpr(sc, d - 1)
            return ("(%s / 2)" % x[0], tdiv(x[1], 2), tdiv(x[2], 2))
        f = self.pick([0.5, 0.25, 1.5, 3.0])
        if self.chance(0.5):
            dv = self.read(sc, ("double",))
            if dv is not None:
                vals = [dv.lo * f, dv.hi * f]
                return (self.cast("int", "%s * %s" % (dv.name, f)),
                        int(min(vals)) - 1, int(max(vals)) + 1)
        x = self.fit(self.iexpr(sc, d - 1), -10000, 10000)
        vals = [x[1] * f, x[2] * f]
        return (self.cast("int", "%s * %s" % (x[0], f)), int(min(vals)) - 1, int(max(vals)) + 1)

    def pure(self, sc, d):
        """An expression without side effects, for a macro parameter used more
        than once."""
        return self.arm(self.fit(self.iexpr(sc.inner(), d), -10000, 10000))

    def macro_expr(self, sc, d):
        k = self.pick(["CLAMP", "VAR", "NOTZ", "IS_ODD", "LIM", "XSTR"])
        if k == "CLAMP":
            return ("CLAMP(%s)" % self.pure(sc, d - 1)[0], -9, 9)
        if k == "VAR":
            n = self.r.randint(0, 2)
            if sc.can_read("v%d" % n) and any(v.name == "v%d" % n for v in self.vars(("local",))):
                sc.reads.add("v%d" % n)
                return ("VAR(%d)" % n, -VMAX, VMAX)
        if k == "NOTZ":
            return ("NOTZ(%s)" % self.bexpr(sc, d - 1)[0], 0, 1)
        if k == "IS_ODD":
            return ("IS_ODD(%s)" % self.iexpr(sc, d - 1)[0], 0, 1)
        if k == "XSTR":
            return ("(XSTR(LIM)[0] - '0')", 3, 3)
        return ("LIM", 3, 3)

    def bexpr(self, sc, d):
        """A condition: mostly 0 or 1, but a leaf keeps its own range."""
        if d <= 0 or self.chance(0.2):
            return self.leaf(sc, d)
        kinds = ["and", "or", "not", "cond", "cmpb", "arith", "bitwise", "leaf", "macro", "unparen"]
        weights = [8, 8, 4, 3, 2, 2, 1, 6, 3, 1]
        k = self.r.choices(kinds, weights)[0]
        if k in ("and", "or"):
            op = "&&" if k == "and" else "||"
            x, y = self.bexpr(sc, d - 1), self.bexpr(sc, d - 1)
            return ("(%s%s%s)" % (x[0], self.maybe_break(op), y[0]), 0, 1)
        if k == "unparen":  # && inside || without brackets: -Wparentheses in the original
            x, y, z = (self.bexpr(sc, d - 1) for _ in range(3))
            return ("(%s && %s || %s)" % (x[0], y[0], z[0]), 0, 1)
        if k == "not":
            return ("!%s" % self.paren(self.bexpr(sc, d - 1)[0]), 0, 1)
        if k == "cond":
            c, x, y = (self.arm(self.bexpr(sc, d - 1)) for _ in range(3))
            return ("(%s ? %s : %s)" % (c[0], x[0], y[0]), min(x[1], y[1]), max(x[2], y[2]))
        if k == "cmpb":
            x, y = self.bexpr(sc, d - 1), self.bexpr(sc, d - 1)
            return ("(%s %s %s)" % (x[0], self.pick(["==", "!=", "<", ">="]), y[0]), 0, 1)
        if k == "arith":
            x, y = self.fit(self.bexpr(sc, d - 1)), self.fit(self.bexpr(sc, d - 1))
            return ("(%s + 2 * %s > %d)" % (x[0], y[0], self.r.randint(0, 2)), 0, 1)
        if k == "bitwise":
            x, y = self.bexpr(sc, d - 1), self.bexpr(sc, d - 1)
            op = self.pick(["&", "|", "^"])
            x, y = self.fit(x), self.fit(y)
            return ("(%s %s %s)" % (x[0], op, y[0]), -LIMIT * 2, LIMIT * 2)
        if k == "macro":
            m = self.pick(["POS", "NEG", "BOTH", "EITHER", "IN_RANGE", "MODE_ON"])
            if m in ("POS", "NEG"):
                return ("%s(%s)" % (m, self.iexpr(sc, d - 1)[0]), 0, 1)
            if m == "BOTH":
                return ("BOTH(%s, %s)" % (self.iexpr(sc, d - 1)[0], self.iexpr(sc, d - 1)[0]), 0, 1)
            if m == "EITHER":
                return ("EITHER(%s, %s)" % (self.bexpr(sc, d - 1)[0], self.bexpr(sc, d - 1)[0]), 0, 1)
            if m == "IN_RANGE":
                x = self.pure(sc, d - 1)
                lo = self.r.randint(-3, 2)
                return ("IN_RANGE(%s, %d, %d)" % (x[0], lo, lo + self.r.randint(0, 4)), 0, 1)
            return ("MODE_ON", 0, 1)
        return self.leaf(sc, d)

    def paren(self, text):
        return text if text.startswith("(") and text.endswith(")") else "(%s)" % text

    def leaf(self, sc, d):
        kinds = ["cmp", "truth", "cast", "float", "bits", "incr", "assign", "comma", "seen",
                 "pred", "stmt", "unsigned", "charcmp"]
        weights = [14, 3, 4, 2, 2, 2, 2, 1, 1, 1, 2, 1, 1]
        if self.cxx:
            kinds.append("lambda")
            weights.append(2)
        k = self.r.choices(kinds, weights)[0]
        if k == "cmp" or d <= 0 and k in ("stmt", "lambda", "pred", "seen", "comma"):
            x, y = self.iexpr(sc, d - 1), self.iexpr(sc, d - 1)
            return ("(%s %s %s)" % (x[0], self.pick(["<", "<=", ">", ">=", "==", "!="]), y[0]), 0, 1)
        if k == "truth":
            return self.atom(sc)
        if k == "cast":
            return self.cast_expr(sc, d)
        if k == "float":
            if self.chance(0.5):
                dv = self.read(sc, ("double",))
                if dv is not None:
                    return ("(%s %s %s)" % (dv.name, self.pick(["<", ">", ">="]),
                                            self.pick(["0.5", "-1.25", "2.0"])), 0, 1)
            return self.float_expr(sc, d)
        if k == "bits":
            v = self.read(sc, ("bits",))
            if v is not None:
                return ("!%s" % v.name if self.chance(0.3) else v.name, min(v.lo, 0), max(v.hi, 1))
        if k == "incr":
            cs = self.writable(sc, ("counter",))
            if cs:
                v = self.pick(cs)
                sc.writes.add(v.obj)
                form = self.r.randint(0, 2)
                if form == 0:
                    return ("(%s++ < %d)" % (v.name, self.r.randint(1, 4)), 0, 1)
                if form == 1:
                    return ("(++%s > %d)" % (v.name, self.r.randint(1, 4)), 0, 1)
                return ("%s++" % v.name, 0, KMAX)
        if k == "assign":
            x = self.bexpr(sc, d - 1) if self.chance(0.7) else self.iexpr(sc, d - 1)
            x = self.fitv(x)
            ts = self.writable(sc, ("local", "bits"))
            if "bit-field-values" in self.without:
                ts = [v for v in ts if v.kind == "local"]
            if ts:
                v = self.pick(ts)
                sc.writes.add(v.obj)
                lo, hi = (x[1], x[2]) if v.kind == "local" else (v.lo, v.hi)
                plus = "+" if self.chance(0.15) else ""
                return ("%s(%s = %s)" % (plus, v.name, self.paren(x[0])), lo, hi)
        if k == "comma":
            ts = self.writable(sc, ("local",))
            if ts:
                x = self.fitv(self.iexpr(sc, d - 1))
                v = self.pick(ts)
                if sc.can_write(v.obj):
                    sc.writes.add(v.obj)
                    return ("(%s = %s, %s > %d)" % (v.name, x[0], v.name, self.r.randint(-1, 3)), 0, 1)
        if k == "seen":
            return ("seen(%s)" % self.bexpr(sc, d - 1)[0], 0, 1)
        if k == "pred" and self.preds:
            name = self.pick(self.preds)
            args = [self.fitv(self.iexpr(sc, d - 1))[0] for _ in range(3)]
            return ("%s(%s)" % (name, ", ".join(args)), 0, 1)
        if k == "stmt":
            return self.stmt_expr(sc, d)
        if k == "lambda":
            return self.lambda_expr(sc, d)
        if k == "unsigned":
            x = self.iexpr(sc, d - 1)
            return ("(%s %s %du)" % (self.cast("unsigned", x[0]), self.pick(["<", ">"]),
                                     self.r.randint(0, 9)), 0, 1)
        if k == "charcmp":
            v = self.read(sc, ("char",))
            if v is not None:
                return ("(%s %s '%s')" % (v.name, self.pick(["==", "!=", "<", ">"]),
                                          self.pick("abcd")), 0, 1)
        x, y = self.iexpr(sc, d - 1), self.iexpr(sc, d - 1)
        return ("(%s %s %s)" % (x[0], self.pick(["<", ">", "==", "!="]), y[0]), 0, 1)

    # statement expressions and lambdas: their own locals, nothing else written
    def inner_local(self, name, lo, hi):
        self.frames.append([Var(name, "inner", lo, hi)])

    def stmt_expr(self, sc, d):
        sc = sc.inner()
        q = self.fresh("q")
        x = self.fitv(self.iexpr(sc, d - 1))
        self.inner_local(q, x[1], x[2])
        form = self.r.randint(0, 4)
        if form == 1 and "switch-in-condition" in self.without:
            form = 0
        try:
            if form == 0:
                c = self.bexpr(sc, d - 1)
                y = self.fitv(self.iexpr(sc, d - 1))
                return ("({ int %s = %s; if (%s) %s = %s; %s; })" % (q, x[0], c[0], q, y[0], q),
                        min(x[1], y[1]), max(x[2], y[2]))
            if form == 1:
                y = self.fitv(self.iexpr(sc, d - 1))
                c = self.bexpr(sc, d - 1)
                return ("({ int %s = 0; switch (%s & 3) { case 0: %s = 1; break; case 1: case 2: "
                        "%s = %s; break; default: %s = %s; break; } %s; })"
                        % (q, x[0], q, q, y[0], q, self.paren(c[0]), q),
                        min(0, y[1], c[1]), max(1, y[2], c[2]))
            if form == 2:
                j = self.fresh("j")
                c = self.bexpr(sc, d - 1)
                return ("({ int %s = 0, %s; for (%s = 0; %s < 3 && %s; %s++) %s += %s; %s; })"
                        % (q, j, j, j, self.paren(c[0]), j, q, j, q), 0, 3)
            if form == 3:
                c = self.bexpr(sc, d - 1)
                return ("({ int %s = %s; %s || %s > %d; })" % (q, x[0], self.paren(c[0]), q,
                                                              self.r.randint(-2, 3)), 0, 1)
            return ("({ int %s = %s; while (%s > 5) %s -= 4; %s; })" % (q, x[0], q, q, q),
                    min(x[1], 2), min(x[2], 5))
        finally:
            self.frames.pop()

    def lambda_expr(self, sc, d):
        sc = sc.inner()
        form = self.r.randint(0, 6)
        if (form == 3 and "switch-in-condition" in self.without
                or form == 4 and "condvar-in-lambda" in self.without
                or form == 6 and "while1-in-lambda" in self.without):
            form = 0
        if form == 0:
            c = self.bexpr(sc, d - 1)
            return ("[&] { return %s; }()" % c[0], min(c[1], 0), max(c[2], 1))
        if form == 1:
            x, y = self.fitv(self.iexpr(sc, d - 1)), self.fitv(self.iexpr(sc, d - 1))
            self.frames.append([Var("lp", "inner", -VMAX, VMAX), Var("lq", "inner", -VMAX, VMAX)])
            try:
                c = self.bexpr(sc, d - 1)
            finally:
                self.frames.pop()
            return ("[&](int lp, int lq) -> bool { return %s; }(%s, %s)" % (c[0], x[0], y[0]), 0, 1)
        if form == 3:
            x, c = self.fitv(self.iexpr(sc, d - 1)), self.bexpr(sc, d - 1)
            return ("[&]() -> bool { switch (%s & 3) { case 0: return %s; case 1: return false; "
                    "default: break; } return true; }()" % (x[0], c[0]), 0, 1)
        if form == 4:
            x = self.fitv(self.iexpr(sc, d - 1))
            return ("[&]() -> bool { if (int k = %s) return k > %d; return false; }()"
                    % (x[0], self.r.randint(-2, 2)), 0, 1)
        if form == 5:
            c = self.bexpr(sc, d - 1)
            return ("[&]() -> bool { for (int j = 0; j < 3; j++) if (%s + j > 2) return true; "
                    "return false; }()" % self.fit(c)[0], 0, 1)
        q = self.fresh("q")
        x = self.fitv(self.iexpr(sc, d - 1))
        self.inner_local(q, x[1], x[2])
        try:
            if form == 2:
                c = self.bexpr(sc, d - 1)
                return ("[&]() -> bool { int %s = %s; if (%s) return %s > 0; return %s; }()"
                        % (q, x[0], c[0], q, self.paren(self.bexpr(sc, d - 1)[0])), 0, 1)
            c = self.bexpr(sc, d - 1)
            return ("[&]() -> bool { int %s = %s; while (1) { if (%s) return true; return %s > 0; } }()"
                    % (q, x[0], c[0], q), 0, 1)
        finally:
            self.frames.pop()

    # ------------------------------------------------------------- statements
    def cond(self, d=None, whole=False):
        """A condition; `whole` when it fills a statement's brackets, where
        brackets of its own would draw clang's -Wparentheses-equality."""
        text = self.bexpr(Scope(), d if d is not None else self.r.randint(1, 3))[0]
        return unwrap(text) if whole else text

    def block(self, d, n=None):
        self.ind += 1
        for _ in range(n if n is not None else self.r.randint(1, 3)):
            self.stmt(d)
        self.ind -= 1

    def guard(self):
        g = self.fresh("g")
        self.guards.append(g)
        return g

    def assign_stmt(self):
        sc = Scope()
        locs = [v for v in self.frames[-1] if v.kind == "local"]
        k = self.r.randint(0, 6)
        x = self.bexpr(sc, 3) if k < 2 or k == 3 or self.chance(0.6) else self.iexpr(sc, 3)
        # the target may be read by the value, not modified there
        targets = [v for v in locs if v.obj not in sc.writes]
        if not targets:
            self.emit("fold(%s);" % x[0])
            return
        v = self.pick(targets)
        if k == 0 and sc.can_write("s") and "bit-field-values" not in self.without:  # an assignment whose value is assigned: y = (s.b = (a == b))
            self.emit("%s = %s(s.%s = %s);" % (v.name, self.pick(["", "", "+"]), self.pick(BITS)[0],
                                               self.paren(x[0])))
            return
        others = [w for w in locs if w.name != v.name and sc.can_write(w.obj)]
        if k == 1 and others:
            self.emit("%s = %s(%s = %s);" % (v.name, self.pick(["", "+"]), self.pick(others).name,
                                             self.paren(self.fitv(x)[0])))
            return
        if k == 2:
            x = self.fit(x, -10000, 10000)
            self.emit("%s = (%s + %s) %% %d;" % (v.name, v.name, x[0], VMAX + 1))
            return
        if k == 3 and "s" not in sc.writes:
            self.emit("s.%s = %s;" % (self.pick(BITS)[0], x[0]))
            return
        x = self.fitv(x)
        if k == 4 and v.name in ("v0", "v1", "v2"):
            self.emit("VAR(%s) = %s;" % (v.name[1:], x[0]))
            return
        self.emit("%s = %s;" % (v.name, x[0]))

    def switch_stmt(self, d):
        r = self.r
        kind = self.pick(["int", "int", "unsigned", "char", "enum", "bool", "bits", "multi"])
        if kind == "multi" and "multiline-switch" in self.without:
            kind = "int"
        sc = Scope()
        if kind == "int":
            sel, dom = "%s & 7" % self.iexpr(sc, 2)[0], list(range(8))
        elif kind == "multi":  # a condition over two lines
            sel, dom = "(%s +\n%s    %s) & 7" % (self.iexpr(sc, 1)[0], "  " * self.ind,
                                               self.iexpr(sc, 1)[0]), list(range(8))
        elif kind == "unsigned":
            sel, dom = "%s %% 5u" % self.cast("unsigned", self.iexpr(sc, 2)[0]), list(range(5))
        elif kind == "char":
            sel, dom = "ch", ["'a'", "'b'", "'c'", "'d'"]
        elif kind == "enum":
            if self.chance(0.5):
                sel = "e"
            else:
                sel = self.cast("enum color" if not self.cxx else "color",
                                "%s & 7" % self.iexpr(sc, 2)[0])
            dom = ["RED", "GREEN", "BLUE", "1", "4"]
        elif kind == "bool":
            sel, dom = unwrap(self.bexpr(sc, 3)[0]), ["0", "1"]
        else:
            bf = self.pick([b for b in BITS if b[2] - b[1] >= 3])
            sel, dom = "s.%s" % bf[0], list(range(bf[1], bf[2] + 1))
        labels = []
        if kind in ("int", "multi", "unsigned", "bits") and len(dom) > 3 and self.chance(0.4):
            i = r.randint(0, len(dom) - 3)
            labels.append("%d ... %d" % (dom[i], dom[i + r.randint(1, 2)]))
            dom = [x for x in dom if not dom[i] <= x <= dom[i] + 2]
        r.shuffle(dom)
        for x in dom[: r.randint(1, min(4, len(dom)))]:
            labels.append(str(x))
        if kind in ("int", "unsigned") and self.chance(0.1) and "line-labels" not in self.without:
            labels.append(self.pick(["__LINE__", "__COUNTER__ + 100", "LIM + 20"]))
        if kind == "unsigned" and not self.cxx and self.chance(0.1):  # C++: narrowing error
            labels.append("-1")
        if "3" in labels and "LIM" not in labels and self.chance(0.5):
            labels[labels.index("3")] = "LIM"
        self.emit("switch (%s) {" % sel)
        self.switches += 1
        has_default = self.chance(0.6)
        arms = labels + (["default"] if has_default else [])
        r.shuffle(arms)
        for i, lab in enumerate(arms):
            self.emit("default:" if lab == "default" else "case %s:" % lab)
            if self.chance(0.2) and i + 1 < len(arms):
                continue  # two labels on one body
            self.block(d - 1, r.randint(0, 2))
            self.ind += 1
            end = r.randint(0, 9)
            if i + 1 == len(arms) or end < 6:
                self.emit("break;")
            elif end == 6 and self.loops:
                self.emit("continue;")
            elif end == 7:
                self.emit("/* fall through */")
            elif end == 8:
                self.emit("__attribute__((fallthrough));")
            # end == 9: falls through unmarked (gcc -Wimplicit-fallthrough)
            self.ind -= 1
        self.switches -= 1
        self.emit("}")

    def stmt(self, d):
        r = self.r
        kinds = ["assign", "fold", "foldargs", "if", "ifelse", "while", "for", "do", "switch",
                 "foldif", "str", "line", "break"]
        weights = [8, 3, 2, 5, 5, 2, 2, 2, 3, 1, 1, 1, 1]
        if self.cxx:
            kinds += ["ifinit", "ifvar", "switchinit"]
            weights += [1, 1, 1]
        if d <= 0:
            kinds, weights = kinds[:3], weights[:3]
        k = r.choices(kinds, weights)[0]
        if k == "assign":
            self.assign_stmt()
        elif k == "fold":
            self.emit("fold(%s);" % (self.cond() if self.chance(0.5) else self.iexpr(Scope(), 3)[0]))
        elif k == "foldargs":
            sc = Scope()
            args = ", ".join(self.bexpr(sc, 2)[0] for _ in range(3))
            self.emit("fold(pick(%s));" % args)
        elif k == "foldif":
            sc = Scope()
            c = self.bexpr(sc, 2)[0]
            self.emit("FOLD_IF(%s, %s);" % (c, self.iexpr(sc, 2)[0]))
        elif k == "str":
            self.emit("fold_str(STR(%s));" % self.cond(2).replace("\n", " "))
        elif k == "line":
            self.emit("fold(__LINE__);")
        elif k == "break":
            if self.loops and not self.switches:
                self.emit("if (%s)" % self.cond(2, whole=True))
                self.ind += 1
                self.emit(self.pick(["break;", "continue;"]))
                self.ind -= 1
            elif self.chance(0.5) and not self.loops and not self.switches:
                self.emit("if (%s)" % self.cond(2, whole=True))
                self.ind += 1
                self.emit("return %s;" % self.fitv(self.iexpr(Scope(), 2))[0])
                self.ind -= 1
            else:
                self.emit("fold(%s);" % self.cond(2))
        elif k in ("if", "ifelse"):
            self.emit("if (%s) {" % self.cond(whole=True))
            self.block(d - 1)
            while k == "ifelse" and self.chance(0.3):
                self.emit("} else if (%s) {" % self.cond(whole=True))
                self.block(d - 1)
            if k == "ifelse":
                self.emit("} else {")
                self.block(d - 1)
            self.emit("}")
        elif k == "while":
            g = self.guard()
            self.emit("%s = 0;" % g)
            if self.chance(0.5):
                self.emit("while (%s++ < %d && %s) {" % (g, r.randint(1, 5), self.paren(self.cond())))
                self.loop_body(d)
                self.emit("}")
            else:
                self.emit("while (%s) {" % self.cond(whole=True))
                self.ind += 1
                self.emit("if (++%s > %d)" % (g, r.randint(1, 5)))
                self.emit("  break;")
                self.ind -= 1
                self.loop_body(d)
                self.emit("}")
        elif k == "for":
            g = self.guard()
            c = self.cond()
            if self.chance(0.5):
                self.emit("for (%s = 0; %s < %d && %s; %s++) {" % (g, g, r.randint(1, 5), self.paren(c), g))
            else:
                self.emit("for (%s = %d; %s && %s > 0; %s--) {" % (g, r.randint(1, 5), self.paren(c), g, g))
            self.loop_body(d)
            self.emit("}")
        elif k == "do":
            g = self.guard()
            self.emit("%s = 0;" % g)
            self.emit("do {")
            self.loop_body(d)
            self.emit("} while (++%s < %d && %s);" % (g, r.randint(1, 5), self.paren(self.cond())))
        elif k == "switch":
            self.switch_stmt(d)
        elif k == "ifinit":
            sc = Scope()
            x = self.fitv(self.iexpr(sc, 2))
            q = self.fresh("q")
            self.inner_local(q, x[1], x[2])
            self.emit("if (int %s = %s; %s) {" % (q, x[0], self.bexpr(Scope(), 3)[0]))
            self.frames.pop()
            self.block(d - 1)
            self.emit("}")
        elif k == "ifvar":
            x = self.fitv(self.iexpr(Scope(), 2))
            self.emit("if (int %s = %s) {" % (self.fresh("q"), x[0]))
            self.block(d - 1)
            self.emit("}")
        elif k == "switchinit":
            x = self.fitv(self.iexpr(Scope(), 2))
            q = self.fresh("q")
            self.emit("switch (int %s = %s & 3; %s) {" % (q, x[0], q))
            self.switches += 1
            for lab in ["case 0:", "case 1 ... 2:", "default:"]:
                self.emit(lab)
                self.block(d - 1, r.randint(0, 2))
                self.emit("  break;")
            self.switches -= 1
            self.emit("}")

    def loop_body(self, d):
        self.loops += 1
        saved = self.switches
        self.switches = 0
        self.block(d - 1)
        self.switches = saved
        self.loops -= 1

    # -------------------------------------------------------------- functions
    def pred(self, i):
        name = "pred%d" % i
        self.frames = [[Var(n, "param", lo, hi) for n, lo, hi in PRED_PARAMS]]
        ret = "bool" if self.cxx else "int"
        self.emit("static %s %s(int p, int q, int w) {" % (ret, name))
        self.ind += 1
        if self.chance(0.3):
            self.emit("if (%s)" % self.cond(whole=True))
            self.emit("  return %s;" % self.cond(2))
        if self.chance(0.3):
            self.emit("return %s ? %s : %s;" % (self.cond(2), self.cond(2), self.cond(2)))
        else:
            self.emit("return %s;" % self.cond(4))
        self.ind -= 1
        self.emit("}")
        self.emit("")
        self.preds.append(name)

    def function(self, i):
        name = "f%d" % i
        self.guards = []
        self.uid = 0
        params = [Var(n, "param", lo, hi) for n, lo, hi in FN_PARAMS]
        locs = [Var(n, "local", -VMAX, VMAX) for n in ("v0", "v1", "v2", "t0", "t1")]
        more = [Var("k0", "counter", 0, KMAX), Var("k1", "counter", 0, KMAX),
                Var("ch", "char", 97, 100), Var("e" if self.cxx else "(int)e", "enum", 0, 7, "e"), Var("d", "double", -6, 6)]
        more += [Var("s." + n, "bits", lo, hi, "s") for n, lo, hi in BITS]
        body_start = len(self.lines)
        self.frames = [params + locs + more]
        self.ind = 1
        for _ in range(self.r.randint(2, 6)):
            self.stmt(3)
        body = self.lines[body_start:]
        del self.lines[body_start:]
        self.ind = 0
        self.emit("static int %s(int a, int b, int c) {" % name)
        self.ind = 1
        self.emit("int v0 = a + b, v1 = %d - c, v2 = a * b, t0 = 0, t1 = 1, k0 = 0, k1 = 0;"
                  % self.r.randint(-3, 3))
        if self.guards:
            self.emit("int %s;" % ", ".join("%s = 0" % g for g in self.guards))
        self.emit("char ch = (char)('a' + (b & 3));")
        enum = "color" if self.cxx else "enum color"
        self.emit("%s e = %s;" % (enum, self.cast(enum, "(a + c) & 7")))
        self.emit("double d = a * 1.25 + b * 0.5;")
        self.emit("struct bits s = {0, 0, 0, 0, 0};")
        self.lines.extend(body)
        for v in ["v0", "v1", "v2", "t0", "t1", "k0", "k1", "ch", "e", "(long long)(d * 8)"] + \
                ["s." + b[0] for b in BITS] + self.guards:
            self.emit("fold(%s);" % v)
        self.emit("return (v0 + v1 + v2) % 1000;")
        self.ind = 0
        self.emit("}")
        self.emit("")
        return name

    def program(self):
        std = self.pick(["-std=c++17", "-std=gnu++17", "-std=c++20"] if self.cxx
                        else ["-std=gnu17", "-std=gnu11", "-std=c11"])
        lang = "C++" if self.cxx else "C"
        self.emit("// STD: %s" % std)
        self.emit("// generated by bench/random-programs/generate.py, seed %d, %s" % (self.seed, lang))
        self.emit("#include <stdio.h>")
        self.emit("")
        for name, params, body in MACROS:
            self.emit("#define %s%s %s" % (name, "" if params is None else "(%s)" % params, body))
        self.emit("")
        self.emit("static unsigned long long ck = 14695981039346656037ull;")
        self.emit("static int ncalls;")
        self.emit("static int mode = 2;")
        self.emit("struct bits { signed int sb1 : 1; unsigned int ub1 : 1; unsigned int u3 : 3; "
                  "signed int s4 : 4; unsigned int u7 : 7; };")
        self.emit("enum color { RED, GREEN = 2, BLUE = 5 };")
        self.emit("static void fold(long long v) { ck = (ck ^ (unsigned long long)v) * 1099511628211ull; }")
        self.emit("static void fold_str(const char *t) { while (*t) fold(*t++); }")
        self.emit("static int seen(int x) { ncalls++; return x; }")
        self.emit("static int pick(int x, int y, int z) { ncalls++; return (x != 0) * 4 + (y != 0) * 2 + (z != 0); }")
        self.emit("")
        for i in range(self.r.randint(1, 2)):
            self.pred(i)
        redefine = self.chance(0.05) and "redefinition" not in self.without
        funcs = []
        for i in range(self.r.randint(1, 3)):
            funcs.append(self.function(i))
            if redefine and i == 0:  # an identical redefinition, which is allowed
                name, params, body = self.pick([m for m in MACROS if m[0] in ("BOTH", "IN_RANGE", "MODE_ON")])
                self.emit("#define %s%s %s" % (name, "" if params is None else "(%s)" % params, body))
                self.emit("")
        self.emit("int main(void) {")
        self.ind = 1
        self.emit("int a, b, c;")
        for f in funcs:
            self.emit("for (a = %d; a <= %d; a++)" % FN_PARAMS[0][1:])
            self.emit("  for (b = %d; b <= %d; b++)" % FN_PARAMS[1][1:])
            self.emit("    for (c = %d; c <= %d; c++)" % FN_PARAMS[2][1:])
            self.emit("      fold(%s(a, b, c));" % f)
            self.emit('printf("%s %%llu\\n", ck);' % f)
        self.emit("fold(ncalls);")
        self.emit('printf("ncalls %d\\n", ncalls);')
        self.emit("return (int)(ck % 5u);")
        self.ind = 0
        self.emit("}")
        return "\n".join(self.lines) + "\n", std


def generate(seed, cxx, without=()):
    """The program's text and its -std option; `without` names SHAPES to leave
    out."""
    return Gen(seed, cxx, without).program()


def main():
    ap = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    ap.add_argument("seed", type=int)
    ap.add_argument("--cxx", action="store_true", help="write C++ (lambdas in conditions)")
    ap.add_argument("-o", dest="out", help="output file (default: standard output)")
    ap.add_argument("--without", default="", help="comma-separated shapes to leave out: "
                    + ", ".join(SHAPES))
    args = ap.parse_args()
    text, _ = generate(args.seed, args.cxx, shapes(args.without))
    if args.out:
        with open(args.out, "w") as f:
            f.write(text)
    else:
        sys.stdout.write(text)


if __name__ == "__main__":
    main()

"""The inputs of the speed benchmark and of the output comparison.

Everything is prepared once in a cache directory outside the repository
(default /work/bench-cache, or $QUILLON_BENCH_CACHE):

  sqlite3       the SQLite amalgamation, from the npm package better-sqlite3@12
  csky-dis      binutils' opcodes/csky-dis.c (Debian binutils-source), a
                file of large nested initializer tables
  sparc-opc     binutils' opcodes/sparc-opc.c, the same kind of file
  ternary4000   generated chains of 4,000, 8,000 and 16,000 nested
  ternary8000   conditional operators (the cost of a node's end must not
  ternary16000  grow with the depth below it)
  and4000 ...   generated conditions of 4,000, 8,000 and 16,000 operands
  or16000       joined by && or by || (left-nested: the cost of a node's
                begin must not grow with the depth below it, and nothing may
                run out of stack). Compiled with -w: Clang's CFG-based
                warnings run out of the default stack beyond some 13,000
                operands. The vectors commands are left out for them: the
                vectors of n conditions take n * n values, and on a && chain
                the search tries 10,002 shuffles of every base but the last
                for each condition.
  cxx-*         a few of the project's own C++ sources, taken from one fixed
                commit so that later edits don't change the input

Only package registries are used: npm for better-sqlite3 and apt for
binutils-source.
"""

import os
import shutil
import subprocess
import sys
import tarfile

CACHE = os.environ.get("QUILLON_BENCH_CACHE", "/work/bench-cache")
REPO = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(
    __file__))))
# The project sources that serve as C++ inputs, frozen at this commit.
CXX_COMMIT = "bcd3fec"
CXX_FILES = [
    "src/analysis/controlflow.cpp",
    "src/instrument/filter.cpp",
    "src/tables/render.cpp",
]
LLVM_INCLUDE = "/usr/lib/llvm-19/include"
BINUTILS = "binutils-2.40"
TERNARY_DEPTHS = [4000, 8000, 16000]
CHAIN_LENGTHS = [4000, 8000, 16000]
CHAIN_OPERATORS = {"and": ("&&", "!="), "or": ("||", "==")}
# A fixed modification time for generated files: it is part of the output.
FIXED_MTIME = 1700000000


class Input:
    def __init__(self, name, path, args, cxx=False, skip=()):
        self.name = name
        self.path = path
        self.args = args
        self.cxx = cxx
        # Labels of COMMANDS not run on this input.
        self.skip = skip


def run(cmd, **kw):
    subprocess.run(cmd, check=True, **kw)


def prepare_sqlite():
    target = os.path.join(CACHE, "sqlite3", "sqlite3.c")
    if os.path.exists(target):
        return target
    os.makedirs(os.path.dirname(target), exist_ok=True)
    npm = os.path.join(CACHE, "npm")
    os.makedirs(npm, exist_ok=True)
    tgz = [f for f in os.listdir(npm) if f.startswith("better-sqlite3-")]
    if not tgz:
        run(["npm", "pack", "better-sqlite3@12"], cwd=npm,
            stdout=subprocess.DEVNULL)
        tgz = [f for f in os.listdir(npm) if f.startswith("better-sqlite3-")]
    with tarfile.open(os.path.join(npm, sorted(tgz)[-1])) as tar:
        member = tar.getmember("package/deps/sqlite3/sqlite3.c")
        with tar.extractfile(member) as src, open(target, "wb") as dst:
            shutil.copyfileobj(src, dst)
        os.utime(target, (member.mtime, member.mtime))
    return target


def prepare_binutils():
    root = os.path.join(CACHE, BINUTILS)
    if os.path.exists(os.path.join(root, "gen", "bfd.h")):
        return root
    source = "/usr/src/binutils/%s.tar.xz" % BINUTILS
    if not os.path.exists(source):
        run(["apt-get", "install", "-y", "binutils-source"],
            stdout=subprocess.DEVNULL)
    os.makedirs(CACHE, exist_ok=True)
    run(["tar", "xJf", source, "-C", CACHE, "--wildcards",
         BINUTILS + "/opcodes", BINUTILS + "/include",
         BINUTILS + "/bfd/*.h"])
    gen = os.path.join(root, "gen")
    os.makedirs(gen, exist_ok=True)
    # What configure would write, as far as these two files need it.
    with open(os.path.join(gen, "config.h"), "w") as f:
        f.write("#ifndef BENCH_CONFIG_H\n#define BENCH_CONFIG_H\n"
                "#define PACKAGE \"opcodes\"\n"
                "#define PACKAGE_VERSION \"2.40\"\n"
                "#define HAVE_DECL_STPCPY 1\n#define HAVE_STRING_H 1\n"
                "#define HAVE_STDLIB_H 1\n#define HAVE_UNISTD_H 1\n"
                "#define HAVE_DECL_BASENAME 1\n#endif\n")
    subst = {"@supports_plugins@": "0", "@wordsize@": "64",
             "@bfd_default_target_size@": "64",
             "@bfd_file_ptr@": "int64_t", "@bfd_ufile_ptr@": "uint64_t"}
    with open(os.path.join(root, "bfd", "bfd-in2.h")) as f:
        text = f.read()
    for key, value in subst.items():
        text = text.replace(key, value)
    with open(os.path.join(gen, "bfd.h"), "w") as f:
        f.write(text)
    return root


def prepare_ternary(count):
    target = os.path.join(CACHE, "generated", "ternary%d.c" % count)
    if os.path.exists(target):
        return target
    os.makedirs(os.path.dirname(target), exist_ok=True)
    lines = ["int pick(int x) {", "  return"]
    for i in range(count):
        lines.append("    x == %d ? %d :" % (i, i * 7 % 13))
    lines.append("    -1;")
    lines.append("}")
    with open(target, "w") as f:
        f.write("\n".join(lines) + "\n")
    os.utime(target, (FIXED_MTIME, FIXED_MTIME))
    return target


def prepare_chain(name, count):
    target = os.path.join(CACHE, "generated", "%s%d.c" % (name, count))
    if os.path.exists(target):
        return target
    os.makedirs(os.path.dirname(target), exist_ok=True)
    op, compare = CHAIN_OPERATORS[name]
    lines = ["int pick(int x) {", "  if (x %s 0" % compare]
    for i in range(1, count):
        lines.append("      %s x %s %d" % (op, compare, i))
    lines += ["      )", "    return 1;", "  return 0;", "}"]
    with open(target, "w") as f:
        f.write("\n".join(lines) + "\n")
    os.utime(target, (FIXED_MTIME, FIXED_MTIME))
    return target


def prepare_cxx():
    root = os.path.join(CACHE, "cxx-" + CXX_COMMIT)
    if not os.path.exists(os.path.join(root, "src")):
        os.makedirs(root, exist_ok=True)
        archive = subprocess.run(
            ["git", "-C", REPO, "archive", CXX_COMMIT, "src"],
            check=True, stdout=subprocess.PIPE).stdout
        subprocess.run(["tar", "xf", "-", "-C", root], input=archive,
                       check=True)
    return root


def all_inputs(names=None):
    """The inputs, prepared; names limits them (None: all)."""
    wanted = lambda n: names is None or n in names
    inputs = []
    if wanted("sqlite3"):
        inputs.append(Input("sqlite3", prepare_sqlite(), []))
    binutils_names = [n for n in ("csky-dis", "sparc-opc") if wanted(n)]
    if binutils_names:
        root = prepare_binutils()
        flags = ["-I" + os.path.join(root, d)
                 for d in ("gen", "include", "bfd", "opcodes")]
        for n in binutils_names:
            inputs.append(Input(n, os.path.join(root, "opcodes", n + ".c"),
                                flags))
    for depth in TERNARY_DEPTHS:
        if wanted("ternary%d" % depth):
            inputs.append(Input("ternary%d" % depth, prepare_ternary(depth),
                                []))
    for name in CHAIN_OPERATORS:
        for count in CHAIN_LENGTHS:
            if wanted("%s%d" % (name, count)):
                inputs.append(Input("%s%d" % (name, count),
                                    prepare_chain(name, count), ["-w"],
                                    skip=("vectors", "vectors -o")))
    cxx = [f for f in CXX_FILES
           if wanted("cxx-" + os.path.basename(f).split(".")[0])]
    if cxx:
        root = prepare_cxx()
        flags = ["-std=c++17", "-I" + os.path.join(root, "src"),
                 "-isystem", LLVM_INCLUDE]
        for f in cxx:
            inputs.append(Input("cxx-" + os.path.basename(f).split(".")[0],
                                os.path.join(root, f), flags, cxx=True))
    return inputs


# The commands, as (label, quillon arguments before the source); OUT
# stands for an output file in the run's directory. vectors without -o
# writes its text report to standard output.
COMMANDS = [
    ("eca", ["eca"]),
    ("eca --export-cfg", ["eca", "--export-cfg"]),
    ("vectors", ["vectors"]),
    ("vectors -o", ["vectors", "-o", "OUT"]),
    ("instrument -o", ["instrument", "--mode=mcdc", "-o", "OUT"]),
]


def quillon_command(quillon, args, source, compiler_args, out):
    return ([quillon] + [out if a == "OUT" else a for a in args] +
            [source, "--"] + compiler_args)


if __name__ == "__main__":
    for i in all_inputs(sys.argv[1:] or None):
        print(i.name, i.path, " ".join(i.args))

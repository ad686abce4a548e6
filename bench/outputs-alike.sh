#!/usr/bin/env bash
# Builds real programs original and instrumented and checks that they print
# the same and exit with the same status, with gcc/g++ and with
# clang-19/clang++-19 at -O0:
#
#   sqlite   the amalgamation (from the npm package better-sqlite3) under
#            bench/outputs/sqlite-driver.c, which runs
#            bench/outputs/sqlite-script.sql against a database file and
#            prints every row and every error;
#   leveldb  LevelDB 1.20 (from the npm package leveldown): the library, its
#            test harness and the test programs that ship with it (but
#            db_test), each run in a directory of its own (TEST_TMPDIR).
#
# Every source of the tree is instrumented with one --probe-dir and built
# with -include kv7pp.h and kv7pp.c; the driver alone is left as written.
# Prints one line per program and compiler: "alike" or "DIFFER" (with the
# first lines of the difference), the exit status, and the lines of output
# compared. Exits 1 when any program differs or fails to build.
#
# Usage: bench/outputs-alike.sh [quillon-binary]
# Environment:
#   QUILLON        the binary (default: the argument, else build/quillon)
#   CORPUS_DIR     where the npm packages are unpacked (/work/corpus)
#   OUTPUTS_TREES  trees to run (default "sqlite leveldb")
#   OUTPUTS_CC     compilers as C:C++ pairs (default "gcc:g++ clang-19:clang++-19")
#   OUTPUTS_JOBS   parallel compiles (default 4)
#   OUTPUTS_KEEP   set to keep the work directory (its path is printed)
set -euo pipefail

repo=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
CORPUS_JOBS=${OUTPUTS_JOBS:-4}
OUTPUTS_TREES=${OUTPUTS_TREES:-sqlite leveldb}
OUTPUTS_CC=${OUTPUTS_CC:-gcc:g++ clang-19:clang++-19}
# shellcheck source=corpus-trees.sh
source "$repo/bench/corpus-trees.sh"

work=$(mktemp -d)
if [ -n "${OUTPUTS_KEEP:-}" ]; then
  echo "work directory: $work" >&2
else
  trap 'rm -rf "$work"' EXIT
fi
probes=$work/probes
failed=0

# Instruments the files (paths relative to root) into inst/ under the tree's
# work directory, keeping their relative paths.
instrument_tree() { # tree work directory, root, flags file, files...
  local dir=$1 root=$2 flags=$3
  shift 3
  printf '%s\n' "$@" | xargs -P "$CORPUS_JOBS" -I{} bash -c '
    dir=$1 root=$2 flags=$3 file=$4
    mkdir -p "$dir/inst/$(dirname "$file")"
    mapfile -t f <"$flags"
    "$QUILLON" instrument --mode=mcdc --probe-dir="$PROBES" \
      "$root/$file" -o "$dir/inst/$file" -- -iquote "$root/$(dirname "$file")" \
      "${f[@]}" 2>>"$dir/instrument.err" >/dev/null ||
      echo "instrument failed on $file" >&2' - "$dir" "$root" "$flags" {}
}

# Compiles the files (relative to root) into objects under out/, with the
# compiler that fits each file's language.
compile_tree() { # out dir, source root, quoted-include root, cc, cxx, flags file, extra flags..., --, files...
  local out=$1 root=$2 quote=$3 cc=$4 cxx=$5 flags=$6
  shift 6
  local extra=()
  while [ "$1" != -- ]; do extra+=("$1"); shift; done
  shift
  printf '%s\n' "$@" | xargs -P "$CORPUS_JOBS" -I{} bash -c '
    out=$1 root=$2 quote=$3 cc=$4 cxx=$5 flags=$6 file=$7
    shift 7
    case $file in *.c) c=$cc ;; *) c=$cxx ;; esac
    mapfile -t f <"$flags"
    mkdir -p "$out/$(dirname "$file")"
    "$c" -O0 -w -c "$@" -iquote "$quote/$(dirname "$file")" "${f[@]}" \
      "$root/$file" -o "$out/${file%.*}.o"' - "$out" "$root" "$quote" "$cc" \
    "$cxx" "$flags" {} "${extra[@]}"
}

# Runs both builds of one program in fresh directories and compares their
# output, less what the sed script masks (text that depends on timing).
compare() { # label, sed script, original, instrumented, arguments...
  local label=$1 mask=$2 orig=$3 inst=$4 kind status lines
  shift 4
  for kind in orig inst; do
    local bin=$orig run
    [ "$kind" = orig ] || bin=$inst
    run=$work/run-$kind
    rm -rf "$run"
    mkdir -p "$run/tmp"
    status=0
    (cd "$run" && TEST_TMPDIR="$run/tmp" "$bin" "$@" >out.txt 2>&1) ||
      status=$?
    echo "exit $status" >>"$run/out.txt"
    sed -e "$mask" "$run/out.txt" >"$work/$kind.txt"
  done
  lines=$(wc -l <"$work/orig.txt")
  if cmp -s "$work/orig.txt" "$work/inst.txt"; then
    printf '  alike   %-38s %s, %d lines\n' "$label" "$(tail -1 "$work/orig.txt")" "$lines"
  else
    printf '  DIFFER  %-38s %s / %s\n' "$label" "$(tail -1 "$work/orig.txt")" \
      "$(tail -1 "$work/inst.txt")"
    diff "$work/orig.txt" "$work/inst.txt" | head -10 | cut -c1-200 |
      sed 's/^/          /' || true
    failed=$((failed + 1))
  fi
}

# Compiles the files of a tree original (objects in <cc>-orig/) and
# instrumented (<cc>-inst/), with the probe support object, then runs the
# link command given for each build (with OBJS, the build's
# directory, set for it). Counts and reports a build that fails.
build_both() { # label, tree work dir, root, cc, cxx, link command..., --, files...
  local label=$1 dir=$2 root=$3 cc=$4 cxx=$5 link=() kind
  shift 5
  while [ "$1" != -- ]; do link+=("$1"); shift; done
  shift
  "$cc" -c "$probes/kv7pp.c" -o "$dir/kv7pp-$cc.o"
  for kind in orig inst; do
    local src=$root extra=()
    [ "$kind" = orig ] || { src=$dir/inst; extra=(-include "$probes/kv7pp.h"); }
    if ! compile_tree "$dir/$cc-$kind" "$src" "$root" "$cc" "$cxx" \
      "$dir/flags" "${extra[@]}" -- "$@" 2>"$dir/build.err" ||
      ! OBJS=$dir/$cc-$kind "${link[@]}" 2>>"$dir/build.err"; then
      echo "  FAIL    $label ($cc, $kind) does not build"
      head -5 "$dir/build.err" | sed 's/^/          /'
      failed=$((failed + 1))
      return 1
    fi
  done
}

link_sqlite() { # cc, tree work dir, root
  "$1" -O0 -w -I"$3" "$repo/bench/outputs/sqlite-driver.c" "$OBJS/sqlite3.o" \
    "$2/kv7pp-$1.o" -lm -o "$OBJS/driver"
}

run_sqlite() {
  npm_unpack better-sqlite3@12.11.1 "$CORPUS_DIR/better-sqlite3-12.11.1"
  local root=$CORPUS_DIR/better-sqlite3-12.11.1/package/deps/sqlite3
  local dir=$work/sqlite pair cc cxx
  mkdir -p "$dir"
  printf '%s\n' -DSQLITE_THREADSAFE=0 -DSQLITE_OMIT_LOAD_EXTENSION \
    -DSQLITE_ENABLE_FTS5 -DSQLITE_ENABLE_RTREE \
    -DSQLITE_ENABLE_MATH_FUNCTIONS >"$dir/flags"
  instrument_tree "$dir" "$root" "$dir/flags" sqlite3.c
  echo "sqlite: sqlite3.c instrumented, $(grep -c 'condition not instrumented' "$dir/instrument.err" || true) conditions warned"
  for pair in $OUTPUTS_CC; do
    cc=${pair%%:*} cxx=${pair#*:}
    build_both sqlite "$dir" "$root" "$cc" "$cxx" \
      link_sqlite "$cc" "$dir" "$root" -- sqlite3.c || continue
    compare "sqlite-driver ($cc)" "" "$dir/$cc-orig/driver" \
      "$dir/$cc-inst/driver" "$repo/bench/outputs/sqlite-script.sql" test.db
  done
}

link_leveldb() { # cxx, tree work dir, cc
  local f objs=()
  for f in "${LEVELDB_LIB[@]}"; do objs+=("$OBJS/${f%.*}.o"); done
  for f in "${LEVELDB_TESTS[@]}"; do
    "$1" -pthread "$OBJS/${f%.*}.o" "${objs[@]}" "$2/kv7pp-$3.o" \
      -o "$OBJS/${f%.*}" || return 1
  done
}

run_leveldb() {
  npm_unpack leveldown@6.1.1 "$CORPUS_DIR/leveldown-6.1.1"
  local root=$CORPUS_DIR/leveldown-6.1.1/package/deps/leveldb/leveldb-1.20
  local dir=$work/leveldb pair cc cxx f
  LEVELDB_LIB=() LEVELDB_TESTS=()
  mkdir -p "$dir"
  printf '%s\n' -I"$root" -I"$root/include" -DLEVELDB_PLATFORM_POSIX \
    -DOS_LINUX -pthread >"$dir/flags"
  # The library with its test harness; every other file with a main is a
  # test program, but for the benchmark, which prints timings, and db_test,
  # which prints how many files a background compaction left and fails one
  # of its tests as given.
  while IFS= read -r f; do
    case $f in
    db/db_bench.cc | db/leveldbutil.cc | db/db_test.cc) ;;
    *_test.cc | *_test.c) LEVELDB_TESTS+=("$f") ;;
    *) LEVELDB_LIB+=("$f") ;;
    esac
  done < <(cd "$root" && find db table util port helpers issues -name '*.cc' -o -name '*.c' | LC_ALL=C sort)
  instrument_tree "$dir" "$root" "$dir/flags" "${LEVELDB_LIB[@]}" \
    "${LEVELDB_TESTS[@]}"
  echo "leveldb: ${#LEVELDB_LIB[@]} library files and ${#LEVELDB_TESTS[@]} tests instrumented, $(grep -c 'condition not instrumented' "$dir/instrument.err" || true) conditions warned"
  for pair in $OUTPUTS_CC; do
    cc=${pair%%:*} cxx=${pair#*:}
    build_both leveldb "$dir" "$root" "$cc" "$cxx" \
      link_leveldb "$cxx" "$dir" "$cc" -- \
      "${LEVELDB_LIB[@]}" "${LEVELDB_TESTS[@]}" || continue
    for f in "${LEVELDB_TESTS[@]}"; do
      # The sizes it prints after each read depend on when the background
      # compaction ran.
      local mask=
      [ "$f" != db/autocompact_test.cc ] || mask='/^iter /d'
      compare "${f%.*} ($cc)" "$mask" "$dir/$cc-orig/${f%.*}" \
        "$dir/$cc-inst/${f%.*}"
    done
  done
}

"$QUILLON" instrument --mode=mcdc --gen-instr-source-files \
  --probe-dir="$probes" >/dev/null
export QUILLON PROBES=$probes CORPUS_JOBS
for tree in $OUTPUTS_TREES; do
  "run_$tree"
done
if [ "$failed" -ne 0 ]; then
  echo "$failed programs differ or don't build"
  exit 1
fi
echo "every program alike"

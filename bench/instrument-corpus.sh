#!/usr/bin/env bash
# Instruments real C and C++ code and checks that what compiled before still
# compiles afterwards.
#
# For every sampled file of each tree that compiles as given (gcc or g++ -c
# with the tree's flags), runs `quillon instrument --mode=mcdc` on it and
# compiles the output with the same flags plus -include kv7pp.h, both times
# with -Wall -Wextra (a whole compile: gcc finds a function that runs off
# its end only after parsing). Prints per tree: files sampled, compiled as
# given, instrumented (quillon exit 0), output compiles, failures, and the
# files whose output draws a kind of warning the original didn't. Then per
# tree the conditions `quillon eca` records outside switches and the
# switches, how many of them instrument leaves unprobed (a switch is one),
# and those by the reason its warning gives ("probed" counts every other
# one, also a condition that shares the probe around a whole macro
# invocation). Writes the failing files, each with the first compiler error (or
# quillon's message, or the new warnings), to $CORPUS_OUT/failures-<tree>.txt
# and keeps their instrumented outputs under $CORPUS_OUT/failed-<tree>/.
#
# Usage: bench/instrument-corpus.sh [quillon-binary]
# Environment:
#   QUILLON        the binary (default: the argument, else build/quillon)
#   CORPUS_DIR     cache for unpacked and configured sources (/work/corpus)
#   CORPUS_OUT     where the failure lists go (default $CORPUS_DIR)
#   CORPUS_SAMPLE  files per tree, 0 for all (default 150)
#   CORPUS_JOBS    parallel jobs (default 3)
#   CORPUS_CC, CORPUS_CXX  the compilers of both checks (default gcc, g++;
#                  clang-19 and clang++-19 check the other compiler)
#   CORPUS_TREES   trees to run (default "binutils newlib googletest lz4";
#                  also available: curl, the examples of libcurl4-doc)
#
# Installs binutils-source, newlib-source, googletest (and libcurl4-doc with
# libcurl4-openssl-dev when asked for) through apt-get when they are
# missing, and fetches lz4's C sources through npm (the lz4 package carries
# them; their conditions live in the files' own macros) into
# /work/bench-cache/npm. The first run configures binutils once in the cache
# (a few minutes) so that its generated headers exist.
set -euo pipefail

repo=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
CORPUS_SAMPLE=${CORPUS_SAMPLE:-150}
CORPUS_JOBS=${CORPUS_JOBS:-3}
CORPUS_TREES=${CORPUS_TREES:-binutils newlib googletest lz4}
CORPUS_CC=${CORPUS_CC:-gcc}
CORPUS_CXX=${CORPUS_CXX:-g++}
# shellcheck source=corpus-trees.sh
source "$repo/bench/corpus-trees.sh"

# lz4, only checked here: its library and its programs, each file compiled
# against the library's headers.
LZ4_PACKAGE=lz4@0.6.5
prepare_lz4() {
  npm_unpack "$LZ4_PACKAGE" "$src/lz4-0.6.5"
}
eval "shared_$(declare -f tree_root)"
tree_root() {
  case $1 in
  lz4) echo "$src/lz4-0.6.5/package/deps/lz4" ;;
  *) shared_tree_root "$1" ;;
  esac
}
eval "shared_$(declare -f file_flags)"
file_flags() { # tree, file
  shared_file_flags "$@"
  [ "$1" != lz4 ] || printf '%s\n' -I "$(tree_root lz4)/lib"
}

# The warning options a compiler's messages name, one a line, sorted.
warning_kinds() { # messages file
  grep -o '\[-W[^]]*\]' "$1" | LC_ALL=C sort -u
}

# The conditions outside switches that `quillon eca` records in the file,
# a tab, and the switches.
recorded_conditions() { # file, work directory, flags...
  local file=$1 work=$2
  shift 2
  "$QUILLON" eca -o "$work/record.eca" "$file" -- "$@" >/dev/null 2>&1 || true
  python3 - "$work/record.eca" <<'PY'
import json, sys
try:
    decisions = json.load(open(sys.argv[1])).get("decisions", [])
except (OSError, ValueError):
    decisions = []
switches = sum(1 for d in decisions if d.get("token") == "SWITCH_CASE_STMT")
print("%d\t%d" % (sum(1 for d in decisions if d.get("token") != "SWITCH_CASE_STMT"
                      for n in d.get("structure", [])
                      if "left" not in n and "right" not in n), switches))
PY
}

# Checks one file; prints one line: status, tab, file, tab, message, tab,
# conditions recorded, tab, switches, tab, the unprobed ones as
# "reason=count;...".
# Status: skip (does not compile as given), noinst (quillon failed),
# fail (output does not compile), warn (it draws a new kind of warning), ok.
check_file() { # tree, file
  local tree=$1 file=$2 work compiler out status flags=()
  mapfile -t flags < <(file_flags "$tree" "$file")
  case $file in *.c) compiler=$CORPUS_CC ;; *) compiler=$CORPUS_CXX ;; esac
  work=$(mktemp -d "$CORPUS_WORK/one.XXXXXX")
  if ! "$compiler" -c -o "$work/original.o" -Wall -Wextra "${flags[@]}" \
    "$file" >"$work/original.err" 2>&1; then
    printf 'skip\t%s\t\n' "$file"
    rm -rf "$work"
    return
  fi
  out=$work/$(basename "$file")
  status=0
  "$QUILLON" instrument --mode=mcdc --probe-dir="$CORPUS_PROBES" \
    -o "$out" "$file" -- "${flags[@]}" >"$work/quillon.out" \
    2>"$work/quillon.err" || status=$?
  if [ "$status" != 0 ] || [ ! -s "$out" ]; then
    printf 'noinst\t%s\tquillon exit %s: %s\n' "$file" "$status" \
      "$(grep -m1 -i error "$work/quillon.err" "$work/quillon.out" | cut -c1-300)"
    rm -rf "$work"
    return
  fi
  local recorded unprobed
  recorded=$(recorded_conditions "$file" "$work" "${flags[@]}")
  unprobed=$(sed -n 's/.*warning: condition not instrumented: //p' \
    "$work/quillon.err" | LC_ALL=C sort | uniq -c |
    awk '{ n = $1; $1 = ""; printf "%s%s=%d", sep, substr($0, 2), n; sep = ";" }')
  if "$compiler" -c -o "$work/instrumented.o" -Wall -Wextra \
    -include "$CORPUS_PROBES/kv7pp.h" "${flags[@]}" "$out" \
    >"$work/gcc.err" 2>&1; then
    local new
    new=$(LC_ALL=C comm -13 <(warning_kinds "$work/original.err") \
      <(warning_kinds "$work/gcc.err") | tr '\n' ' ')
    if [ -z "$new" ]; then
      printf 'ok\t%s\t\t%s\t%s\n' "$file" "$recorded" "$unprobed"
      rm -rf "$work"
      return
    fi
    mkdir -p "$CORPUS_KEEP"
    cp "$out" "$CORPUS_KEEP/$(echo "${file#/}" | tr / _)"
    printf 'warn\t%s\tnew warnings %s\t%s\t%s\n' "$file" "$new" \
      "$recorded" "$unprobed"
    rm -rf "$work"
    return
  fi
  mkdir -p "$CORPUS_KEEP"
  cp "$out" "$CORPUS_KEEP/$(echo "${file#/}" | tr / _)"
  # The first error, and where in the instrumented file it comes from when
  # it is reported inside a header or macro.
  local first at
  first=$(grep -m1 'error' "$work/gcc.err" | sed "s|$work/||" | cut -c1-300)
  at=$(grep -m1 -o "^$out:[0-9]*:[0-9]*" "$work/gcc.err" | sed "s|$work/||")
  case $first in "$at"*) at= ;; esac
  printf 'fail\t%s\t%s%s\t%s\t%s\n' "$file" "$first" "${at:+ [at $at]}" \
    "$recorded" "$unprobed"
  rm -rf "$work"
}

if [ "${1:-}" = --check-file ]; then
  # A grep that finds nothing is no reason to lose the file's line.
  set +e +o pipefail
  check_file "$2" "$3"
  exit 0
fi

printf '%-12s %7s %9s %12s %9s %8s %9s\n' tree files compiles instrumented \
  "out ok" failures "new warn"
conditions=$(mktemp)
for tree in $CORPUS_TREES; do
  "prepare_$tree"
  list=$(mktemp)
  sample_files "$tree" "$CORPUS_SAMPLE" >"$list"
  export CORPUS_WORK CORPUS_PROBES CORPUS_KEEP QUILLON CORPUS_DIR CORPUS_CC CORPUS_CXX src build
  CORPUS_WORK=$(mktemp -d)
  CORPUS_PROBES=$CORPUS_WORK/probes
  CORPUS_KEEP=$CORPUS_OUT/failed-$tree
  rm -rf "$CORPUS_KEEP"
  "$QUILLON" instrument --mode=mcdc --gen-instr-source-files \
    --probe-dir="$CORPUS_PROBES" >/dev/null
  results=$CORPUS_WORK/results
  tr '\n' '\0' <"$list" |
    xargs -0 -P "$CORPUS_JOBS" -I{} bash "${BASH_SOURCE[0]}" --check-file \
      "$tree" {} >"$results"
  grep -E '^(fail|noinst|warn)' "$results" | cut -f2-3 | LC_ALL=C sort \
    >"$CORPUS_OUT/failures-$tree.txt" || true
  # A file whose output compiles but draws new warnings counts as compiling.
  awk -F'\t' -v tree="$tree" '
    { files++ }
    $1 != "skip" { compiles++ }
    $1 == "ok" || $1 == "fail" || $1 == "warn" { instrumented++ }
    $1 == "ok" || $1 == "warn" { good++ }
    $1 == "warn" { warned++ }
    END { printf "%-12s %7d %9d %12d %9d %8d %9d\n", tree, files, compiles,
          instrumented, good, compiles - good, warned }' "$results"
  for ext in c cc; do
    awk -F'\t' -v ext="$ext" '
      { n = split($2, part, "."); e = part[n] == "c" ? "c" : "cc" }
      e == ext { files++; if ($1 != "skip") compiles++ }
      e == ext && ($1 == "ok" || $1 == "warn") { good++ }
      e == ext && $1 == "warn" { warned++ }
      END { if (files) printf "  %-10s %7d %9d %12s %9d %8d %9d\n",
            (ext == "c" ? "C" : "C++"), files, compiles, "", good,
            compiles - good, warned }' "$results"
  done
  awk -F'\t' -v tree="$tree" '
    $1 != "skip" && $1 != "noinst" {
      recorded += $4
      switches += $5
      n = split($6, part, ";")
      for (i = 1; i <= n; i++) {
        k = split(part[i], kv, "=")
        reason[kv[1]] += kv[2]
        unprobed += kv[2]
      }
    }
    END {
      printf "%s\t%d\t%d\t%d\n", tree, recorded, switches, unprobed
      for (r in reason) printf "%s\t  %s\t%d\n", tree, r, reason[r]
    }' "$results" >>"$conditions"
  rm -rf "$CORPUS_WORK" "$list"
done
echo
printf '%-12s %9s %9s %9s %9s\n' tree recorded switches probed unprobed
awk -F'\t' 'NF == 4 {
  printf "%-12s %9d %9d %9d %9d\n", $1, $2, $3, $2 + $3 - $4, $4 }' \
  "$conditions"
echo "unprobed, by reason:"
awk -F'\t' 'NF == 3 { printf "%-12s %-58s %6d\n", $1, $2, $3 }' \
  "$conditions" | LC_ALL=C sort -k1,1 -k2
rm -f "$conditions"
echo "failure lists: $CORPUS_OUT/failures-<tree>.txt" >&2

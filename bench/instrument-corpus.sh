#!/usr/bin/env bash
# Instruments real C and C++ code and checks that what compiled before still
# compiles afterwards.
#
# For every sampled file of each tree that compiles as given (gcc or g++
# -fsyntax-only with the tree's flags), runs `quillon instrument --mode=mcdc`
# on it and compiles the output with the same flags plus -include kv7pp.h.
# Prints per tree: files sampled, compiled as given, instrumented (quillon
# exit 0), output compiles, failures. Writes the failing files, each with
# the first compiler error (or quillon's message), to
# $CORPUS_OUT/failures-<tree>.txt and keeps their instrumented outputs under
# $CORPUS_OUT/failed-<tree>/.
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
#   CORPUS_TREES   trees to run (default "binutils newlib googletest";
#                  also available: curl, the examples of libcurl4-doc)
#
# Installs binutils-source, newlib-source, googletest (and libcurl4-doc with
# libcurl4-openssl-dev when asked for) through apt-get when they are
# missing. The first run configures binutils once in the cache (a few
# minutes) so that its generated headers exist.
set -euo pipefail

repo=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
CORPUS_SAMPLE=${CORPUS_SAMPLE:-150}
CORPUS_JOBS=${CORPUS_JOBS:-3}
CORPUS_TREES=${CORPUS_TREES:-binutils newlib googletest}
CORPUS_CC=${CORPUS_CC:-gcc}
CORPUS_CXX=${CORPUS_CXX:-g++}
# shellcheck source=corpus-trees.sh
source "$repo/bench/corpus-trees.sh"

# Checks one file; prints one line: status, tab, file, tab, message.
# Status: skip (does not compile as given), noinst (quillon failed),
# fail (output does not compile), ok.
check_file() { # tree, file
  local tree=$1 file=$2 work compiler out status flags=()
  mapfile -t flags < <(file_flags "$tree" "$file")
  case $file in *.c) compiler=$CORPUS_CC ;; *) compiler=$CORPUS_CXX ;; esac
  if ! "$compiler" -fsyntax-only "${flags[@]}" "$file" >/dev/null 2>&1; then
    printf 'skip\t%s\t\n' "$file"
    return
  fi
  work=$(mktemp -d "$CORPUS_WORK/one.XXXXXX")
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
  if "$compiler" -fsyntax-only -include "$CORPUS_PROBES/kv7pp.h" \
    "${flags[@]}" "$out" >"$work/gcc.err" 2>&1; then
    printf 'ok\t%s\t\n' "$file"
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
  printf 'fail\t%s\t%s%s\n' "$file" "$first" "${at:+ [at $at]}"
  rm -rf "$work"
}

if [ "${1:-}" = --check-file ]; then
  # A grep that finds nothing is no reason to lose the file's line.
  set +e +o pipefail
  check_file "$2" "$3"
  exit 0
fi

printf '%-12s %7s %9s %12s %9s %8s\n' tree files compiles instrumented \
  "out ok" failures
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
  grep -E '^(fail|noinst)' "$results" | cut -f2- | LC_ALL=C sort \
    >"$CORPUS_OUT/failures-$tree.txt" || true
  awk -F'\t' -v tree="$tree" '
    { files++ }
    $1 != "skip" { compiles++ }
    $1 == "ok" || $1 == "fail" { instrumented++ }
    $1 == "ok" { good++ }
    END { printf "%-12s %7d %9d %12d %9d %8d\n", tree, files, compiles,
          instrumented, good, compiles - good }' "$results"
  for ext in c cc; do
    awk -F'\t' -v ext="$ext" '
      { n = split($2, part, "."); e = part[n] == "c" ? "c" : "cc" }
      e == ext { files++; if ($1 != "skip") compiles++; if ($1 == "ok") good++ }
      END { if (files) printf "  %-10s %7d %9d %12s %9d %8d\n",
            (ext == "c" ? "C" : "C++"), files, compiles, "", good,
            compiles - good }' "$results"
  done
  rm -rf "$CORPUS_WORK" "$list"
done
echo "failure lists: $CORPUS_OUT/failures-<tree>.txt" >&2

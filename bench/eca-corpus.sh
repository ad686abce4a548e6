#!/usr/bin/env bash
# Runs `quillon eca --export-cfg --parse-includes` and `quillon vectors -o`
# over real C and C++ sources and checks what their users rely on (see
# eca_check.py): exit status 0 within the time limit, metadata files that
# parse, condition trees and control-flow structures numbered 0..n-1 with
# valid links, ranges that never run backwards and lie inside the file that
# the result names, no numbered fragments of the main file, the main file
# under the output name, nothing from compiler-written code, no decision
# recorded twice.
#
# Prints per tree: files, files with every check passed, metadata files
# written, fragments, and the count of each kind of failure. Lists the
# failures (file, kind, detail) in $CORPUS_OUT/eca-failures-<tree>.txt.
#
# Usage: bench/eca-corpus.sh [quillon-binary]
# Environment:
#   QUILLON        the binary (default: the argument, else build/quillon)
#   CORPUS_DIR     cache for unpacked and configured sources (/work/corpus)
#   CORPUS_OUT     where the failure lists go (default $CORPUS_DIR)
#   CORPUS_SAMPLE  files per tree, 0 for all (default 300)
#   CORPUS_JOBS    parallel jobs (default 4)
#   CORPUS_TREES   trees to run (default "binutils newlib googletest curl")
#   CORPUS_TIMEOUT seconds allowed for one quillon run (default 120)
#
# Installs the trees as bench/corpus-trees.sh says when they are missing.
set -euo pipefail

repo=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
CORPUS_SAMPLE=${CORPUS_SAMPLE:-300}
CORPUS_JOBS=${CORPUS_JOBS:-4}
CORPUS_TREES=${CORPUS_TREES:-binutils newlib googletest curl}
CORPUS_TIMEOUT=${CORPUS_TIMEOUT:-120}
# shellcheck source=corpus-trees.sh
source "$repo/bench/corpus-trees.sh"

# Runs both subcommands on one file in a scratch directory of its own and
# prints the checker's one line for it.
check_file() { # tree, file
  local tree=$1 file=$2 work eca_status vec_status compiler flags=()
  mapfile -t flags < <(file_flags "$tree" "$file")
  work=$(mktemp -d "$CORPUS_WORK/one.XXXXXX")
  mkdir "$work/eca" "$work/vec"
  eca_status=0
  (cd "$work/eca" && timeout "$CORPUS_TIMEOUT" "$QUILLON" eca --export-cfg \
    --parse-includes "$file" -- "${flags[@]}" >../eca.out 2>../eca.err) ||
    eca_status=$?
  # The macros the file sees, to tell a decision written once from one that
  # a macro expansion repeats.
  case $file in *.c) compiler=gcc ;; *) compiler=g++ ;; esac
  "$compiler" -E -dM "${flags[@]}" "$file" >"$work/macros.txt" 2>/dev/null
  vec_status=0
  (cd "$work/vec" && timeout "$CORPUS_TIMEOUT" "$QUILLON" vectors \
    -o vectors.json "$file" -- "${flags[@]}" >../vec.out 2>../vec.err) ||
    vec_status=$?
  python3 "$repo/bench/eca_check.py" "$file" "$work" "$eca_status" \
    "$vec_status"
  rm -rf "$work"
}

if [ "${1:-}" = --check-file ]; then
  set +e +o pipefail
  check_file "$2" "$3"
  exit 0
fi

printf '%-12s %6s %6s %8s %10s  %s\n' tree files clean "eca files" fragments \
  "failures by kind"
for tree in $CORPUS_TREES; do
  "prepare_$tree"
  list=$(mktemp)
  sample_files "$tree" "$CORPUS_SAMPLE" >"$list"
  export CORPUS_WORK QUILLON CORPUS_DIR CORPUS_TIMEOUT src build
  CORPUS_WORK=$(mktemp -d)
  results=$CORPUS_WORK/results
  tr '\n' '\0' <"$list" |
    xargs -0 -P "$CORPUS_JOBS" -I{} bash "${BASH_SOURCE[0]}" --check-file \
      "$tree" {} >"$results"
  python3 "$repo/bench/eca_check.py" --summary "$tree" "$results" \
    "$CORPUS_OUT/eca-failures-$tree.txt"
  rm -rf "$CORPUS_WORK" "$list"
done
echo "failure lists: $CORPUS_OUT/eca-failures-<tree>.txt" >&2

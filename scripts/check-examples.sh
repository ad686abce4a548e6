#!/usr/bin/env bash
# Instruments the example programs that Debian's zlib1g-dev, libpng-dev and
# libzstd-dev ship and checks that the rewritten code still works: every
# example that compiles as given (23 of them, a count checked too) compiles
# instrumented with gcc and clang-19 under -Wall -Wextra with the same kinds
# of warning as the original, libpng's pngtest passes, and zlib's
# example and zstd's compression and decompression examples print the same
# as the originals.
# Usage: bash scripts/check-examples.sh [quillon binary]
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"

# setup.sh installs the example packages and both compilers with the rest.
bash "$root/scripts/setup.sh"

quillon="${1:-$root/build/quillon}"
if [ ! -x "$quillon" ]; then
  bash "$root/scripts/build.sh" quillon
fi
quillon="$(cd "$(dirname "$quillon")" && pwd)/$(basename "$quillon")"

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
cd "$work"
mkdir zlib png zstd pd
cp /usr/share/doc/zlib1g-dev/examples/* zlib/
cp /usr/share/doc/libpng-dev/examples/* png/
cp /usr/share/doc/libzstd-dev/examples/* zstd/
find zlib png zstd -name '*.gz' -exec gunzip -f {} +

# The warning options a compiler's messages name, sorted, on one line.
warning_kinds() { # messages file
  grep -o '\[-W[^]]*\]' "$1" | LC_ALL=C sort -u | tr '\n' ' ' || true
}

# The examples that compile as given today: an example dropped from the
# packages, or one that stops compiling as given, would otherwise just go
# unchecked.
expected=23
given=0
failed=0
for source in zlib/*.c png/*.c zstd/*.c; do
  dir="$(dirname "$source")"
  gcc -fsyntax-only -I"$dir" "$source" 2>/dev/null || continue
  given=$((given + 1))
  out="$dir/inst-$(basename "$source")"
  if ! "$quillon" instrument --mode=mcdc "$source" -o "$out" --probe-dir=pd \
      -- -I"$dir" 2>"$work/err.txt"; then
    echo "FAIL instrument $source"; cat "$work/err.txt"
    failed=$((failed + 1)); continue
  fi
  for c in gcc clang-19; do
    # A whole compile: gcc finds a function that runs off its end only then.
    "$c" -c -o /dev/null -Wall -Wextra -I"$dir" "$source" 2>"$work/before.txt" || true
    if ! "$c" -c -o /dev/null -Wall -Wextra -I"$dir" -include pd/kv7pp.h \
        "$out" 2>"$work/err.txt"; then
      echo "FAIL $c $source"; head -20 "$work/err.txt"
      failed=$((failed + 1))
    elif [ "$(warning_kinds "$work/before.txt")" != \
           "$(warning_kinds "$work/err.txt")" ]; then
      echo "FAIL $c $source: warning kinds [$(warning_kinds "$work/before.txt")] become [$(warning_kinds "$work/err.txt")]"
      failed=$((failed + 1))
    fi
  done
done
echo "$given examples compile as given; $failed failures once instrumented"
if [ "$given" -ne "$expected" ]; then
  echo "FAIL $given examples compile as given, $expected expected"
  failed=$((failed + 1))
fi

# Runs the original and the instrumented program built with each compiler;
# output and exit status must match.
run_same() {
  local name="$1" dir="$2" libs="$3"; shift 3
  local c status
  for c in gcc clang-19; do
    if ! { "$c" -I"$dir" "$dir/$name.c" -o "orig-$name-$c" $libs &&
           "$c" -c pd/kv7pp.c -o "kv7pp-$c.o" &&
           "$c" -I"$dir" -include pd/kv7pp.h "$dir/inst-$name.c" \
             "kv7pp-$c.o" -o "inst-$name-$c" $libs; } 2>"$work/err.txt"; then
      echo "FAIL $name ($c) does not build"; head -20 "$work/err.txt"
      failed=$((failed + 1)); continue
    fi
    for kind in orig inst; do
      mkdir -p "run-$kind-$name-$c"
      cp "$dir"/*.png "run-$kind-$name-$c/" 2>/dev/null || true
      status=0
      (cd "run-$kind-$name-$c" && "../$kind-$name-$c" "$@" >out.txt 2>&1) || status=$?
      echo "exit $status" >>"run-$kind-$name-$c/out.txt"
    done
    if ! cmp -s "run-orig-$name-$c/out.txt" "run-inst-$name-$c/out.txt"; then
      echo "FAIL $name ($c) behaves differently once instrumented"
      diff "run-orig-$name-$c/out.txt" "run-inst-$name-$c/out.txt" | head -20
      failed=$((failed + 1))
    fi
  done
}
run_same pngtest png "-lpng -lz" pngtest.png
for c in gcc clang-19; do
  if ! grep -q '^ PASS' "run-inst-pngtest-$c/out.txt"; then
    echo "FAIL pngtest ($c) does not pass once instrumented"
    failed=$((failed + 1))
  fi
done
run_same example zlib "-lz"
# Each run compresses the same copy of the README, then reads it back.
cp zstd/README.md sample.txt
run_same simple_compression zstd "-lzstd" "$work/sample.txt"
run_same simple_decompression zstd "-lzstd" "$work/sample.txt.zst"
run_same streaming_decompression zstd "-lzstd" "$work/sample.txt.zst"

if [ "$failed" -ne 0 ]; then
  echo "$failed failures"
  exit 1
fi
echo "all examples compile and behave the same once instrumented"

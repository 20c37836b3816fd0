#!/bin/sh
# Checks the C and C++ sources and headers against .clang-format with
# clang-format 14 (nothing is rewritten): every tracked *.cpp, *.h and *.c, or
# the files named. Lists the files that differ; non-zero exit when any does.
# `clang-format-14 -i FILE` formats one.
# Usage: scripts/format-check.sh [FILE...]
set -e
cd "$(dirname "$0")/.."
./scripts/deps.sh
if [ $# -eq 0 ]; then
  set -- $(git ls-files '*.cpp' '*.h' '*.c')
fi
differing=0
for f in "$@"; do
  [ -f "$f" ] || { echo "no such file: $f"; exit 2; }
  if ! clang-format-14 --dry-run --Werror "$f" >/dev/null 2>&1; then
    echo "not formatted: $f"
    differing=$((differing + 1))
  fi
done
if [ "$differing" -ne 0 ]; then
  echo "$differing of $# files differ from .clang-format"
  exit 1
fi
echo "all $# files match .clang-format"

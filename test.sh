#!/bin/sh
# Builds everything and runs every test with CTest; non-zero exit on any failure.
# Usage: ./test.sh [--sanitize]   (--sanitize: AddressSanitizer and
# UndefinedBehaviorSanitizer build in build-asan/)
set -e
cd "$(dirname "$0")"
./scripts/deps.sh
dir=build; flags="-DCMAKE_BUILD_TYPE=Release"
if [ "$1" = "--sanitize" ]; then
  dir=build-asan; flags="-DCMAKE_BUILD_TYPE=RelWithDebInfo -DBCR_SANITIZE=ON -DBCR_BUILD_BENCH=OFF"
fi
jobs=$(nproc 2>/dev/null || echo 2)
cmake -S . -B "$dir" $flags
cmake --build "$dir" -j "$jobs"
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
cd "$dir" && ctest --output-on-failure -j "$jobs" --timeout 900

#!/bin/sh
# Builds both libraries and the thread test with ThreadSanitizer (clang) in
# build-tsan/ (nothing else is built) and runs every case of the thread test,
# each in its own process. Non-zero exit on a failure or a race report.
set -e
cd "$(dirname "$0")/.."
./scripts/deps.sh
dir=build-tsan
launcher=""
if command -v ccache >/dev/null 2>&1; then
  launcher="-DCMAKE_CXX_COMPILER_LAUNCHER=ccache -DCMAKE_C_COMPILER_LAUNCHER=ccache"
fi
jobs=$(nproc 2>/dev/null || echo 2)
# Warnings are the gcc builds' business; clang may warn differently.
CC=clang CXX=clang++ cmake -S . -B "$dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DBCR_TSAN=ON \
  -DBCR_WERROR=OFF -DBCR_BUILD_BENCH=OFF $launcher >/dev/null
cmake --build "$dir" --target test_threads -j "$jobs"
export TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1"
cd "$dir" && ctest -R '^Threads\.' --no-tests=error --output-on-failure -j "$jobs" --timeout 600

#!/bin/sh
# Builds both libraries and the thread test with ThreadSanitizer (clang) in
# build-tsan/ (nothing else is built) and runs every case of the thread test,
# each in its own process. Non-zero exit on a failure or a race report.
set -e
cd "$(dirname "$0")/.."
. ./scripts/clang-setup.sh
dir=build-tsan
clang_configure "$dir" -DBCR_TSAN=ON
cmake --build "$dir" --target test_threads -j "$jobs"
export TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1"
cd "$dir" && ctest -R '^Threads\.' --no-tests=error --output-on-failure -j "$jobs" --timeout 600

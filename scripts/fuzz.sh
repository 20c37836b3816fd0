#!/bin/sh
# Builds the fuzz targets of tests/fuzz (clang: libFuzzer, AddressSanitizer,
# UndefinedBehaviorSanitizer) and their seed corpus in build-fuzz/, then runs
# each target for SECONDS seconds (default 10) on its seeds and on what
# earlier runs added (build-fuzz/tests/fuzz/corpus/<target>). Non-zero exit
# when a target crashes, leaks, hangs or trips a sanitizer; the input that
# did it is kept as build-fuzz/tests/fuzz/crashes/<target>-*.
# Usage: scripts/fuzz.sh [SECONDS [TARGET...]]
set -e
cd "$(dirname "$0")/.."
. ./scripts/clang-setup.sh
seconds=${1:-10}
[ $# -gt 0 ] && shift
targets=${*:-"decode_image decode_region page_file qr_model1 qr_model2 micro_qr dm200 dm140 pdf417
  launcher_files text_conversion"}
dir=build-fuzz
# Only the libraries the targets call are built (no tests, benchmarks or
# programs).
clang_configure "$dir" -DBCR_FUZZ=ON -DBCR_BUILD_TESTS=OFF
cmake --build "$dir" --target fuzz_all -j "$jobs"

fuzz="$dir/tests/fuzz"
mkdir -p "$fuzz/crashes" "$fuzz/logs"
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
summary=""
for t in $targets; do
  mkdir -p "$fuzz/corpus/$t"
  log="$fuzz/logs/$t.log"
  echo "fuzzing $t for ${seconds}s"
  if ! "$fuzz/fuzz_$t" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
       -print_final_stats=1 -artifact_prefix="$fuzz/crashes/$t-" \
       "$fuzz/corpus/$t" "$fuzz/seeds/$t" >"$log" 2>&1; then
    tail -n 60 "$log"
    echo "fuzz target $t FAILED (log: $log)"
    exit 1
  fi
  runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log")
  cov=$(grep -o 'cov: [0-9]*' "$log" | tail -n 1 | cut -d' ' -f2)
  ft=$(grep -o 'ft: [0-9]*' "$log" | tail -n 1 | cut -d' ' -f2)
  summary="$summary$(printf '%-15s %10s runs %6s/s  cov %6s  ft %6s' "$t" "$runs" \
    "$((runs / seconds))" "$cov" "$ft")\n"
done
printf "\nfuzz summary (%ss a target; cov = instrumented edges reached, ft = features)\n$summary" "$seconds"

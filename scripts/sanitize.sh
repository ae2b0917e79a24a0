#!/usr/bin/env bash
# Builds every layer below the shell, its tests and the fuzz targets once,
# with clang, AddressSanitizer and UndefinedBehaviorSanitizer (and libFuzzer's
# coverage instrumentation, which the fuzz targets need), then runs the tests
# there; any sanitizer report fails the run. scripts/fuzz.sh then fuzzes from
# the same build folder without compiling anything again.
#   MIRELS_ASAN_DIR   the build folder (default build-asan)
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
build=${MIRELS_ASAN_DIR:-build-asan}
bash scripts/configure-asan.sh "$build"
cmake --build "$build"
export ASAN_OPTIONS=detect_leaks=1:halt_on_error=1:abort_on_error=1
export UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1
export MIRELS_TEST_SUMMARY=$(realpath -m "$build/test-summary.txt")
rm -f "$MIRELS_TEST_SUMMARY"
status=0
ctest --test-dir "$build" --output-on-failure --parallel "$(nproc)" || status=$?
bash scripts/test-summary.sh "$MIRELS_TEST_SUMMARY" "sanitizers"
exit "$status"

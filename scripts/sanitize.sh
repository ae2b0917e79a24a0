#!/usr/bin/env bash
# Runs the tests of every layer below the shell once more, built with
# AddressSanitizer and UndefinedBehaviorSanitizer; any report fails the run.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
build=${MIRELS_ASAN_DIR:-build-asan}
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DMIRELS_SANITIZE=ON \
  -DMIRELS_WITH_SHELL=OFF -DMIRELS_WITH_BENCH=OFF
cmake --build "$build" --parallel
export ASAN_OPTIONS=detect_leaks=1:halt_on_error=1:abort_on_error=1
export UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1
ctest --test-dir "$build" --output-on-failure --parallel "$(nproc)" --timeout 600

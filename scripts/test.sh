#!/usr/bin/env bash
# Installs what is missing, builds everything and runs every test. The build
# folder and its options are the run command's (scripts/configure.sh). Each
# test program is one ctest entry that runs it whole, its tests shuffled
# (scripts/run-test-program.sh); the programs run side by side, and the end
# prints what each one ran and the totals.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
build=${MIRELS_BUILD_DIR:-build}
bash scripts/configure.sh "$build" "$@"
# Ninja builds in parallel by itself; CMAKE_BUILD_PARALLEL_LEVEL caps it.
cmake --build "$build"
# The shell's window tests need no display: Qt renders offscreen.
export QT_QPA_PLATFORM=${QT_QPA_PLATFORM:-offscreen}
export MIRELS_TEST_SUMMARY=$(realpath -m "$build/test-summary.txt")
rm -f "$MIRELS_TEST_SUMMARY"
status=0
ctest --test-dir "$build" --output-on-failure --parallel "$(nproc)" || status=$?
bash scripts/test-summary.sh "$MIRELS_TEST_SUMMARY" "tests"
exit "$status"

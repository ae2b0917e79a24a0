#!/usr/bin/env bash
# Installs what is missing, builds everything and runs every test. The build
# folder and its options are the run command's (scripts/configure.sh).
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
build=${MIRELS_BUILD_DIR:-build}
bash scripts/configure.sh "$build" "$@"
# Ninja builds in parallel by itself; CMAKE_BUILD_PARALLEL_LEVEL caps it.
cmake --build "$build"
# The shell's window tests need no display: Qt renders offscreen.
export QT_QPA_PLATFORM=${QT_QPA_PLATFORM:-offscreen}
ctest --test-dir "$build" --output-on-failure --parallel "$(nproc)" --timeout 300
# Once more, each program whole and shuffled.
bash scripts/whole.sh "$build"

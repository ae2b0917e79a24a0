#!/usr/bin/env bash
# Installs what is missing, builds only what the run needs (the tool, its
# browser module and the demo file server) and starts the tool on the demo
# set-up. The build folder and its options are the test command's, so the
# tests build later on top of this without redoing it.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
build=${MIRELS_BUILD_DIR:-build}
bash scripts/configure.sh "$build"
# Ninja builds in parallel by itself; CMAKE_BUILD_PARALLEL_LEVEL caps it.
cmake --build "$build" --target Diradu64 mirels_demo_fileserver
MIRELS_EXE=$PWD/$build/app/shell/Diradu64 exec bash scripts/demo.sh

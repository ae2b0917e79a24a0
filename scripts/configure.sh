#!/usr/bin/env bash
# Configures the build folder that the run and the test commands share, with
# one set of options, so that neither rebuilds what the other built.
# Usage: scripts/configure.sh [build-folder] [further cmake options...]
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-${MIRELS_BUILD_DIR:-build}}
shift || true
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo "$@" >/dev/null

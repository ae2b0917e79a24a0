#!/usr/bin/env bash
# Configures the build folder that the run and the test commands share, with
# one set of options, so that neither rebuilds what the other built.
# Usage: scripts/configure.sh [build-folder] [further cmake options...]
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-${MIRELS_BUILD_DIR:-build}}
shift || true
fresh=0
[ -f "$build/CMakeCache.txt" ] || fresh=1
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo "$@" >/dev/null
# CMake's pkg-config module reads libzmq's flags differently on a folder's
# first configure than on later ones (its -isystem flag moves from the
# include list to the compile options), so the next configure would change
# the command line of everything that sees zmq.h and rebuild it. A new folder
# is configured once more so the flags are settled before anything is built.
if [ "$fresh" = 1 ]; then
  cmake -S . -B "$build" >/dev/null
fi

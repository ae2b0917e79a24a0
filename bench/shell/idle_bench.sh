#!/usr/bin/env bash
# What Diradu64 costs sitting in the tray, against the bare Qt 6 Widgets tray
# application (bench/shell/bare_tray.cpp): under a virtual display with a
# tray host (Xvfb and trayer), on the demo set-up with its demo file server,
# each program is started, left to settle (20 s after its last start-up mark:
# for Diradu64 the welcome page loaded) and watched for 60 s idle: processor
# time and wake-ups a second of the process with its child processes (the
# browser engine's), the threads that wake most, and PSS and RSS of the tree
# (bench/shell/idle_measure.py). Diradu64 is measured hidden in the tray,
# then shown (as "Show" in the tray menu does), then the bare application.
# The machine's load is printed with each figure.
#
# The build is Release (the folder build-rel unless one is given). Set
# MIRELS_BENCH_CPUS (for example 4-7) to run everything under taskset.
# Usage: bench/shell/idle_bench.sh [build-folder] [window-seconds]
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
build=$(cd "$root" && realpath -m "${1:-build-rel}")
window=${2:-60}
cd "$root"
bash scripts/configure.sh "$build" -DCMAKE_BUILD_TYPE=Release
cmake --build "$build" --parallel "${CMAKE_BUILD_PARALLEL_LEVEL:-4}" \
  --target Diradu64 mirels_webview mirels_demo_fileserver mirels_bare_tray
exe=$build/app/shell/Diradu64
bare=$build/bench/shell/mirels_bare_tray
fileserver=$build/app/shell/mirels_demo_fileserver

demo=$(mktemp -d "${TMPDIR:-/tmp}/mirels-idle.XXXXXX")
source "$root/scripts/demo-setup.sh"
trap 'kill "${fs_pid:-}" 2>/dev/null; rm -rf "$demo"' EXIT
pin=()
[ -n "${MIRELS_BENCH_CPUS:-}" ] && pin=(taskset -c "$MIRELS_BENCH_CPUS")
"${pin[@]}" xvfb-run -a -s "-screen 0 1280x900x24" bash -c '
  trayer --edge top --align right --widthtype pixel --width 120 --height 28 \
         --SetDockType true --transparent false --tint 0xdddddd &
  tray=$!
  sleep 1
  /usr/bin/python3 "$0" --window "$3" \
    "Diradu64 hidden" "$1" page-loaded \
    "Diradu64 shown" "MIRELS_DEMO_SHOW=1 $1" page-loaded \
    bare "$2" settled
  rc=$?
  kill $tray
  exit $rc
' "$root/bench/shell/idle_measure.py" "$exe" "$bare" "$window"

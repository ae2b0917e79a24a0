#!/usr/bin/env bash
# Start-up of Diradu64 against a bare Qt 6 Widgets tray application built the
# same way (bench/shell/bare_tray.cpp), measured alternately in one run under
# a virtual display with a tray host (Xvfb and trayer), Diradu64 on the demo
# set-up with its demo file server. Prints, for each program, the time to the
# tray icon, the resident memory and the shared libraries at the tray icon
# and once settled (Diradu64: its welcome page loaded), and the ratios.
# Usage: bench/shell/startup_bench.sh [build-folder] [runs]
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
build=$(cd "$root" && realpath -m "${1:-${MIRELS_BUILD_DIR:-build}}")
runs=${2:-10}
cd "$root"
bash scripts/configure.sh "$build"
cmake --build "$build" --target Diradu64 mirels_demo_fileserver mirels_bare_tray
exe=$build/app/shell/Diradu64
bare=$build/bench/shell/mirels_bare_tray
fileserver=$build/app/shell/mirels_demo_fileserver

demo=$(mktemp -d "${TMPDIR:-/tmp}/mirels-bench.XXXXXX")
source "$root/scripts/demo-setup.sh"
trap 'kill "${fs_pid:-}" 2>/dev/null; rm -rf "$demo"' EXIT
echo "machine load before: $(uptime)"
xvfb-run -a -s "-screen 0 1280x900x24" bash -c '
  trayer --edge top --align right --widthtype pixel --width 120 --height 28 \
         --SetDockType true --transparent false --tint 0xdddddd &
  tray=$!
  sleep 1
  /usr/bin/python3 "$0" "$1" Diradu64 "$2" bare "$3"
  rc=$?
  kill $tray
  exit $rc
' "$root/bench/shell/startup_measure.py" "$runs" "$exe" "$bare"
echo "machine load after: $(uptime)"

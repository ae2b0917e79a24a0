#!/usr/bin/env bash
# Start-up of Diradu64 against a bare Qt 6 Widgets tray application built the
# same way (bench/shell/bare_tray.cpp), in interleaved pairs, in one run
# under a virtual display with a tray host (Xvfb and trayer), Diradu64 on the
# demo set-up with its demo file server. Counted as a user waits: from the
# program's start, the splash's wait included; "tray icon visible" is when
# the tray host has the icon's window (mirels_tray_watch), for both programs;
# processor time and memory are the whole process's with its child
# processes (the browser engine's), at the tray icon, at settled and after
# 5 s idle (bench/shell/startup_measure.py). Each pair is printed with the
# machine's load.
#
# "Settled" is, for Diradu64, the end of its load step: the installations
# read, both readings of the path lists (with their automatic backups), the
# version list and trees filled, the System page shown; the welcome page,
# loaded after that by the web engine's own processes, is given apart. For
# the bare application it is its first turn of the event loop after its
# icon. Diradu64's splash waits 102 ms by design (a 100 ms timer, then a 2 ms
# one) before its load step: the target is that it settles within that wait
# plus 1.3x the bare application's time to its tray icon.
#
# With --hive, the demo set-up's registry file is replaced by a large one
# made by bench/registry/make_hive.py (10 IDE versions, 5,000 paths per list,
# about 19 MB; the versions' folders are made so that all ten are installed),
# and the run also prints Diradu64's memory at settled over the bare
# application's against the file's size, and, from bench_registry on the same
# file, writing back every list in one save as the program does it. With
# --hive it ends with where Diradu64's resident memory is at settled, by kind
# (bench/shell/startup_rss.py, one more run).
#
# The build is Release (the folder build-rel unless one is given), as a
# user's build. To keep other work on the machine off the measured cores,
# set MIRELS_BENCH_CPUS (for example 4-7): everything runs under taskset.
# Usage: bench/shell/startup_bench.sh [--hive] [build-folder] [runs]
set -euo pipefail
hive=0
if [ "${1:-}" = "--hive" ]; then
  hive=1
  shift
fi
root=$(cd "$(dirname "$0")/../.." && pwd)
build=$(cd "$root" && realpath -m "${1:-build-rel}")
runs=${2:-10}
cd "$root"
bash scripts/configure.sh "$build" -DCMAKE_BUILD_TYPE=Release
targets=(Diradu64 mirels_webview mirels_demo_fileserver mirels_bare_tray mirels_tray_watch)
[ $hive = 1 ] && targets+=(bench_registry)
cmake --build "$build" --parallel "${CMAKE_BUILD_PARALLEL_LEVEL:-4}" --target "${targets[@]}"
exe=$build/app/shell/Diradu64
bare=$build/bench/shell/mirels_bare_tray
watcher=$build/bench/shell/mirels_tray_watch
fileserver=$build/app/shell/mirels_demo_fileserver

demo=$(mktemp -d "${TMPDIR:-/tmp}/mirels-bench.XXXXXX")
source "$root/scripts/demo-setup.sh"
trap 'kill "${fs_pid:-}" 2>/dev/null; rm -rf "$demo"' EXIT
# The splash's two timers (100 ms, then 2 ms) before the load step.
measure_opts=(--watcher "$watcher" --splash-wait-ms 102)
rss_script=
if [ $hive = 1 ]; then
  rss_script=$root/bench/shell/startup_rss.py
  python3 "$root/bench/registry/make_hive.py" "$prefix/user.reg"
  for v in $(seq 14 23); do
    mkdir -p "$studio/$v.0/bin" "$studio/$v.0/lib"
    : > "$studio/$v.0/bin/bds.exe"
  done
  size=$(stat -c %s "$prefix/user.reg")
  cp "$prefix/user.reg" "$demo/user.reg.made"
  echo "registry file: $prefix/user.reg, $size bytes"
  measure_opts+=(--file-mib "$(python3 -c "print($size / 1048576)")")
fi
echo "machine load before: $(uptime)"
pin=()
[ -n "${MIRELS_BENCH_CPUS:-}" ] && pin=(taskset -c "$MIRELS_BENCH_CPUS")
"${pin[@]}" xvfb-run -a -s "-screen 0 1280x900x24" bash -c '
  trayer --edge top --align right --widthtype pixel --width 120 --height 28 \
         --SetDockType true --transparent false --tint 0xdddddd &
  tray=$!
  sleep 1
  /usr/bin/python3 "$0" "${@:5}" "$1" Diradu64 "$2" page-loaded bare "$3" settled
  rc=$?
  if [ $rc = 0 ] && [ -n "$4" ]; then
    echo "where the memory is (one more run of Diradu64):"
    /usr/bin/python3 "$4" "$2"
    rc=$?
  fi
  kill $tray
  exit $rc
' "$root/bench/shell/startup_measure.py" "$runs" "$exe" "$bare" \
  "$rss_script" "${measure_opts[@]}"
echo "machine load after: $(uptime)"
if [ $hive = 1 ]; then
  if ! cmp -s "$prefix/user.reg" "$demo/user.reg.made"; then
    echo "note: the runs changed the registry file"
  fi
  echo "writing back every list, as the program does it (bench_registry on the same file):"
  MIRELS_BENCH_HIVE=$prefix/user.reg "${pin[@]}" "$build/bench/registry/bench_registry" \
    --benchmark_filter='SaveEveryListInOneBatch|PlainFullFileWrite' 2>&1 | grep -E 'Save|Plain|save|hive:|resident'
  echo "machine load at the end: $(uptime)"
fi

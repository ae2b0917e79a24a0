#!/usr/bin/env bash
# Every benchmark of the start-up and scale figures in one go, each printing
# its own ratios, with the machine's load before each: the JSON reader and
# writer against RapidJSON, filtered log calls, the library lists at 1k, 10k
# and 100k entries, the idle process scan, the registry on the large hive,
# start-up against the bare tray application (demo set-up, then the large
# hive), and the idle cost in the tray against the same application. The
# build is Release, as a user's build.
# Usage: bench/run.sh [build-folder]   (default build-rel)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-build-rel}
cd "$root"
bash scripts/install-deps.sh
bash scripts/configure.sh "$build" -DCMAKE_BUILD_TYPE=Release
cmake --build "$build" --parallel "${CMAKE_BUILD_PARALLEL_LEVEL:-4}" \
  --target bench_json bench_log bench_ide bench_process_scan bench_registry
section() { echo; echo "#### $1 (load: $(cut -d' ' -f1-3 /proc/loadavg))"; }

section "JSON"
"$build/bench/json/bench_json" --benchmark_repetitions=9 --benchmark_report_aggregates_only=true
section "filtered log calls"
"$build/bench/log/bench_log" --benchmark_filter='Filtered|Off' --benchmark_repetitions=5 \
  --benchmark_report_aggregates_only=true
section "one log record after idle, and an idle logger's wake-ups"
"$build/bench/log/bench_log" --benchmark_filter='Latency|Idle'
section "library lists at 1k, 10k, 100k entries"
"$build/bench/ide/bench_ide" --benchmark_repetitions=3
section "idle process scan"
"$build/bench/process/bench_process_scan" --idle 10
section "registry on the large hive (made by bench/registry/make_hive.py)"
"$build/bench/registry/bench_registry"
section "start-up, demo set-up"
bash bench/shell/startup_bench.sh "$build" 8
section "start-up, large hive"
bash bench/shell/startup_bench.sh --hive "$build" 6
section "idle in the tray, hidden and shown"
bash bench/shell/idle_bench.sh "$build"

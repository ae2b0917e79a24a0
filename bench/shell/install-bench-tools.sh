#!/usr/bin/env bash
# The profilers used to look into the benchmarks' figures (perf for where the
# time goes, heaptrack for where the memory goes, valgrind's callgrind for
# instruction counts that do not move with the machine's load). Benchmarking
# only: neither the build nor the tests need them, and CI does not run this.
set -euo pipefail
if command -v perf >/dev/null && command -v heaptrack >/dev/null && command -v valgrind >/dev/null; then
  exit 0
fi
apt-get update
DEBIAN_FRONTEND=noninteractive apt-get install -y --no-install-recommends linux-perf heaptrack valgrind

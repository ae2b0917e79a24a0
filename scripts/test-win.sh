#!/usr/bin/env bash
# The Windows test pass: cross-builds every layer below the shell that builds
# for Windows (preset win-mingw), then runs its tests under Wine, headless, in
# a fresh Wine prefix: ctest (one test per process), then each test program
# whole and shuffled, printing per program how many tests ran and how many
# were skipped; last the registry cross-check between the Win32 backend and
# the Linux file backend (it uses the Linux build's tests_platform).
# Prints each step's time.
#   MIRELS_WIN_BUILD_DIR  default build-win     MIRELS_BUILD_DIR  default build (Linux)
#   MIRELS_JOBS           parallel build jobs   (default: the number of cores)
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
jobs=${MIRELS_JOBS:-$(nproc)}
build=${MIRELS_WIN_BUILD_DIR:-build-win}
linux_build=${MIRELS_BUILD_DIR:-build}
started=$SECONDS
step() {
  local name=$1; shift
  local t0=$SECONDS
  echo "---- $name"
  "$@"
  echo "---- $name: $((SECONDS - t0)) s"
}

step "packages" bash scripts/install-win-deps.sh
step "dependencies (cache: built once, then reused)" bash scripts/build-win-deps.sh
source scripts/win-env.sh
step "configure" cmake -S . -B "$build" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$root/cmake/toolchain-mingw64.cmake" \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo -DMIRELS_WITH_SHELL=OFF -DMIRELS_WITH_BENCH=OFF
step "build" cmake --build "$build" --parallel "$jobs"

# A fresh prefix for this run, removed at the end; no display.
export WINEPREFIX
WINEPREFIX=$(mktemp -d "${TMPDIR:-/tmp}/mirels-wine.XXXXXX")
export WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml=" DISPLAY=
cleanup() {
  wineserver -k >/dev/null 2>&1 || true
  rm -rf "$WINEPREFIX"
}
trap cleanup EXIT
step "Wine prefix" bash -c 'wineboot -i >/dev/null 2>&1; wineserver -w'

step "ctest under Wine" ctest --test-dir "$build" --output-on-failure --parallel "$jobs" --timeout 300

whole() {
  local failed=() log seed program name ran skipped passed
  export MIRELS_SOURCE_DIR=$root
  while IFS= read -r program; do
    name=$(basename "$program" .exe)
    seed=$(( (RANDOM % 100000) + 1 ))
    log=$(mktemp)
    if wine "$program" --gtest_shuffle --gtest_random_seed="$seed" >"$log" 2>&1; then
      ran=$(grep -a -oE '^\[==========\] [0-9]+ tests? from .* ran' "$log" | grep -oE '[0-9]+' | head -n 1)
      passed=$(grep -a -oE '^\[  PASSED  \] [0-9]+' "$log" | grep -oE '[0-9]+$' || echo 0)
      skipped=$(grep -a -oE '^\[  SKIPPED \] [0-9]+ tests?,' "$log" | grep -oE '[0-9]+' || echo 0)
      echo "$name: ${ran:-0} run, ${skipped:-0} skipped, ${passed:-0} passed (seed $seed)"
    else
      grep -a -E -A4 '^\[  FAILED  \]|: Failure$' "$log" | head -n 40 >&2 || true
      echo "$name: FAILED whole with --gtest_random_seed=$seed" >&2
      failed+=("$name")
    fi
    rm -f "$log"
  done < <(find "$build/tests" -maxdepth 2 -type f -name 'tests_*.exe' | sort)
  if [ ${#failed[@]} -gt 0 ]; then
    echo "Failed when run whole under Wine: ${failed[*]}" >&2
    return 1
  fi
}
step "each program whole and shuffled under Wine" whole

crosscheck() {
  if [ ! -x "$linux_build/tests/tests_platform" ]; then
    cmake -S . -B "$linux_build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
  fi
  cmake --build "$linux_build" --parallel "$jobs" --target tests_platform >/dev/null
  local log
  log=$(mktemp)
  MIRELS_WIN_CROSSCHECK="$root/$build/tests/registry_crosscheck.exe" \
    "$linux_build/tests/tests_platform" --gtest_filter='WineCrossCheck.*' >"$log" 2>&1 || true
  grep -a -E '^\[  (PASSED|FAILED|SKIPPED) *\]|Failure|Expected|Which is' "$log" || true
  # Both directions ran and passed (none skipped).
  if ! grep -q -E '^\[  PASSED  \] 2 tests' "$log" || grep -q -E '^\[  (FAILED|SKIPPED) *\]' "$log"; then
    rm -f "$log"
    echo "registry cross-check failed" >&2
    return 1
  fi
  rm -f "$log"
}
step "registry cross-check (Win32 under Wine <-> Linux file backend)" crosscheck
echo "---- Windows pass: $((SECONDS - started)) s"

#!/usr/bin/env bash
# The Windows test pass: cross-builds the program (Diradu64.exe, against the
# cached Qt for Windows) and every layer below it (preset win-mingw), then
# runs the tests under Wine, headless, in a fresh Wine prefix: ctest (one test
# per process), then each test program whole and shuffled, printing per
# program how many tests ran and how many were skipped; then the registry
# cross-check between the Win32 backend and the Linux file backend (it uses
# the Linux build's tests_platform); last Diradu64.exe end to end under Wine
# (driven by the Linux build's tests_shell_wine).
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
step "Qt for Windows (cache: built once, then reused)" bash scripts/win-qt.sh
multiarch=$(dpkg-architecture -qDEB_HOST_MULTIARCH)
step "configure" cmake -S . -B "$build" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$root/cmake/toolchain-mingw64.cmake" \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo -DMIRELS_WITH_SHELL=ON -DMIRELS_WITH_BENCH=OFF \
  -DQT_HOST_PATH=/usr -DQT_HOST_PATH_CMAKE_DIR="/usr/lib/$multiarch/cmake"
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

# A test that fails under Wine is run once more: one test program died there
# before printing anything in a loaded run, and 32 runs of it side by side
# afterwards all passed. A test that fails twice fails the pass. The next step
# runs every program whole; a program that fails there is run once more in the
# same order (same seed), so a failure that the order brings about fails twice
# and fails the pass, while one that a loaded machine's timing brought about
# is printed and let go.
step "ctest under Wine" ctest --test-dir "$build" --output-on-failure --parallel "$jobs" --timeout 300 \
  --repeat until-pass:2

# What a failed run printed of its failures: "file:line: Failure" on Linux,
# "file(line): error: " here.
failures() {
  grep -a -E -A4 '^\[  FAILED  \]|: Failure$|\([0-9]+\): error: ' "$1" | head -n 60 >&2 || true
}

whole() {
  local failed=() log seed program name ran skipped passed
  export MIRELS_SOURCE_DIR=$root
  while IFS= read -r program; do
    name=$(basename "$program" .exe)
    seed=$(( (RANDOM % 100000) + 1 ))
    log=$(mktemp)
    local ok=0
    if wine "$program" --gtest_shuffle --gtest_random_seed="$seed" >"$log" 2>&1; then
      ok=1
    else
      failures "$log"
      echo "$name: failed whole with --gtest_random_seed=$seed; once more in the same order" >&2
      wine "$program" --gtest_shuffle --gtest_random_seed="$seed" >"$log" 2>&1 && ok=1
    fi
    if [ $ok = 1 ]; then
      ran=$(grep -a -oE '^\[==========\] [0-9]+ tests? from .* ran' "$log" | grep -oE '[0-9]+' | head -n 1)
      passed=$(grep -a -oE '^\[  PASSED  \] [0-9]+' "$log" | grep -oE '[0-9]+$' || echo 0)
      skipped=$(grep -a -oE '^\[  SKIPPED \] [0-9]+ tests?,' "$log" | grep -oE '[0-9]+' || echo 0)
      echo "$name: ${ran:-0} run, ${skipped:-0} skipped, ${passed:-0} passed (seed $seed)"
    else
      failures "$log"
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

# Diradu64.exe end to end under Wine, in a prefix of its own, against a log
# viewer and a file server run natively by the Linux test program.
endtoend() {
  if [ ! -f "$linux_build/build.ninja" ]; then
    cmake -S . -B "$linux_build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
  fi
  cmake --build "$linux_build" --parallel "$jobs" --target tests_shell_wine >/dev/null
  local log status=0
  log=$(mktemp)
  MIRELS_WIN_DIRADU="$root/$build/app/shell/Diradu64.exe" MIRELS_WIN_BDS="$root/$build/tests/shell/bds_standin.exe" \
    "$linux_build/tests/shell/tests_shell_wine" >"$log" 2>&1 || status=$?
  grep -a -E '^\[ *(RUN|OK|PASSED|FAILED|SKIPPED) *\]' "$log" || true
  if [ $status -ne 0 ] || ! grep -q -E '^\[  PASSED  \] 1 test' "$log" || grep -q -E '^\[  SKIPPED \]' "$log"; then
    cat "$log" >&2
    rm -f "$log"
    echo "Diradu64.exe end to end under Wine failed" >&2
    return 1
  fi
  rm -f "$log"
}
step "Diradu64.exe end to end under Wine" endtoend
echo "---- Windows pass: $((SECONDS - started)) s"

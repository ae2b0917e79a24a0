#!/usr/bin/env bash
# The Windows test pass: cross-builds the program (Diradu64.exe, against the
# cached Qt for Windows) and every layer below it, then runs the tests under
# Wine, headless, in a fresh Wine prefix: ctest runs each test program whole
# and shuffled (scripts/run-test-program.sh), printing per program how many
# tests ran and how many were skipped and why; then the registry cross-check
# between the Win32 backend and the Linux file backend (it uses the Linux
# build's tests_platform); last Diradu64.exe end to end under Wine (driven by
# the Linux build's tests_shell_wine). Prints each step's time.
#   MIRELS_WIN_BUILD_DIR        default build-win     MIRELS_BUILD_DIR  default build (Linux)
#   CMAKE_BUILD_PARALLEL_LEVEL  parallel build jobs (default: the number of cores)
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
jobs=${CMAKE_BUILD_PARALLEL_LEVEL:-$(nproc)}
build=$(realpath -m "${MIRELS_WIN_BUILD_DIR:-build-win}")
linux_build=$(realpath -m "${MIRELS_BUILD_DIR:-build}")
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
# Release without debug information: the tests need no debugger here, and the
# static programs link much faster without it.
step "configure" cmake -S . -B "$build" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$root/cmake/toolchain-mingw64.cmake" \
  -DCMAKE_BUILD_TYPE=Release -DMIRELS_WITH_SHELL=ON -DMIRELS_WITH_BENCH=OFF \
  -DQT_HOST_PATH=/usr -DQT_HOST_PATH_CMAKE_DIR="/usr/lib/$multiarch/cmake"
step "build" cmake --build "$build" --parallel "$jobs"
step "Diradu64.exe: a GUI program, stripped, with its icon, version and manifest" \
  bash scripts/win-exe-check.sh "$build/app/shell/Diradu64.exe"

# A fresh prefix for this run, removed at the end; no display.
export WINEPREFIX
WINEPREFIX=$(mktemp -d "${TMPDIR:-/tmp}/mirels-wine.XXXXXX")
export WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml=" DISPLAY=
cleanup() {
  wineserver -k >/dev/null 2>&1 || true
  rm -rf "$WINEPREFIX"
}
trap cleanup EXIT
# Booted, with Wine's crash debugger switched off: a crash fails its test.
step "Wine prefix" bash scripts/win-prefix.sh

# Each test program runs whole and shuffled under Wine. A program that fails
# is run once more in the same order (MIRELS_TEST_RETRY): one test program died
# under Wine before printing anything in a loaded run, and 32 runs of it side
# by side afterwards all passed. A failure that the order brings about fails
# twice and fails the pass; one that a loaded machine's timing brought about
# is printed and let go.
wine_tests() {
  export MIRELS_TEST_SUMMARY=$build/test-summary.txt MIRELS_TEST_RETRY=1
  rm -f "$MIRELS_TEST_SUMMARY"
  local status=0
  ctest --test-dir "$build" --output-on-failure --parallel "$jobs" || status=$?
  bash scripts/test-summary.sh "$MIRELS_TEST_SUMMARY" "tests under Wine"
  unset MIRELS_TEST_SUMMARY MIRELS_TEST_RETRY
  return "$status"
}
step "tests under Wine (each program whole and shuffled)" wine_tests

crosscheck() {
  if [ ! -x "$linux_build/tests/tests_platform" ]; then
    bash scripts/configure.sh "$linux_build"
  fi
  cmake --build "$linux_build" --parallel "$jobs" --target tests_platform >/dev/null
  local log
  log=$(mktemp)
  MIRELS_WIN_CROSSCHECK="$build/tests/registry_crosscheck.exe" \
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
    bash scripts/configure.sh "$linux_build"
  fi
  cmake --build "$linux_build" --parallel "$jobs" --target tests_shell_wine >/dev/null
  local log status=0
  log=$(mktemp)
  MIRELS_WIN_DIRADU="$build/app/shell/Diradu64.exe" MIRELS_WIN_BDS="$build/tests/bds_standin.exe" \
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

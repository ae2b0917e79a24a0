#!/usr/bin/env bash
# Runs every test program of a build folder once as a whole, in shuffled
# order, besides ctest's one-test-per-process runs: tests that share a
# process must not lean on each other. Usage: scripts/whole.sh [build-folder]
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-${MIRELS_BUILD_DIR:-build}}
export QT_QPA_PLATFORM=${QT_QPA_PLATFORM:-offscreen}
export MIRELS_SOURCE_DIR=$PWD
failed=()
while IFS= read -r program; do
  seed=$(( (RANDOM % 100000) + 1 ))
  log=$(mktemp)
  if "$program" --gtest_shuffle --gtest_random_seed="$seed" >"$log" 2>&1; then
    echo "$(basename "$program"): $(grep -E '^\[  PASSED  \]' "$log" | head -n 1) (seed $seed)"
  else
    grep -E -A4 '^\[  FAILED  \]|: Failure$' "$log" | head -n 40 >&2 || true
    echo "$(basename "$program"): FAILED whole with --gtest_random_seed=$seed" >&2
    failed+=("$(basename "$program")")
  fi
  rm -f "$log"
done < <(find "$build/tests" -maxdepth 2 -type f -name 'tests_*' -perm -u+x | sort)
if [ ${#failed[@]} -gt 0 ]; then
  echo "Failed when run whole: ${failed[*]}" >&2
  exit 1
fi

#!/usr/bin/env bash
# Runs one GoogleTest program whole, its tests in a shuffled order, as ctest's
# one entry for it: tests that share a process must not lean on each other.
#   usage: run-test-program.sh [--launcher <program>] <test-program> [arguments...]
# --launcher runs the program through another one (wine for the Windows build).
# The pass needs: exit status 0, at least one test run, and every test run
# either passed or skipped (a program that dies half-way prints no summary
# and fails here even when its exit status says otherwise). The reasons of
# the skipped tests are printed, and one line with the counts:
#   <program>: <run> run, <skipped> skipped, <passed> passed (seed <seed>)
# which is also appended to $MIRELS_TEST_SUMMARY when it is set.
#   MIRELS_TEST_SEED   the order's seed (default: a random one, printed)
#   MIRELS_TEST_RETRY  1: a program that fails is run once more in the same
#                      order; a failure that the order brings about fails
#                      twice, one that a loaded machine's timing brought
#                      about is printed and let go (the Windows pass under Wine)
#   MIRELS_TEST_ATTEMPT_TIMEOUT  seconds one run may take; a run that hangs
#                      is stopped then and counts as failed (so a retry gets
#                      its chance before ctest's own limit stops everything)
set -uo pipefail
launcher=()
if [ "${1:-}" = --launcher ]; then
  launcher=("$2")
  shift 2
fi
program=$1
shift
name=$(basename "$program")
name=${name%.exe}
seed=${MIRELS_TEST_SEED:-$(((RANDOM % 100000) + 1))}
log=$(mktemp)
trap 'rm -f "$log"' EXIT

# count <pattern>: the number in the summary line matching <pattern>, or 0.
count() {
  local n
  n=$(grep -a -oE "$1" "$log" | grep -oE '[0-9]+' | head -n 1)
  echo "${n:-0}"
}

# attempt: runs the program once; sets ran, passed, skipped, failed, status.
attempt() {
  status=0
  local limit=()
  if [ -n "${MIRELS_TEST_ATTEMPT_TIMEOUT:-}" ]; then limit=(timeout --kill-after=15 "$MIRELS_TEST_ATTEMPT_TIMEOUT"); fi
  "${limit[@]}" "${launcher[@]}" "$program" --gtest_shuffle --gtest_random_seed="$seed" "$@" >"$log" 2>&1 || status=$?
  if [ "$status" = 124 ] || [ "$status" = 137 ]; then
    echo "$name: stopped after ${MIRELS_TEST_ATTEMPT_TIMEOUT} s (MIRELS_TEST_ATTEMPT_TIMEOUT); its last test:" \
      "$(grep -a '^\[ RUN' "$log" | tail -n 1)" >>"$log"
  fi
  # A Windows program's lines end in CR LF: the patterns below see them as LF.
  sed -i 's/\r$//' "$log"
  ran=$(count '^\[==========\] [0-9]+ tests? from .* ran')
  passed=$(count '^\[  PASSED  \] [0-9]+ tests?')
  skipped=$(count '^\[  SKIPPED \] [0-9]+ tests?,')
  failed=$(count '^\[  FAILED  \] [0-9]+ tests?,')
  [ "$status" = 0 ] && [ "$ran" -ge 1 ] && [ "$failed" = 0 ] && [ $((passed + skipped)) = "$ran" ]
}

# failure_report: what the failed run printed of its failures and its end.
failure_report() {
  grep -a -E -B1 -A6 '^\[  FAILED  \]|: Failure$|\([0-9]+\): error: ' "$log" | head -n 80
  echo "--- last lines of the output:"
  tail -n 25 "$log"
  echo "$name: exit status $status, $ran run, $skipped skipped, $passed passed, $failed failed" \
    "(seed $seed; MIRELS_TEST_SEED=$seed repeats the order)"
}

ok=0
if attempt "$@"; then
  ok=1
elif [ "${MIRELS_TEST_RETRY:-0}" = 1 ]; then
  failure_report
  echo "$name: failed; once more in the same order"
  if attempt "$@"; then ok=1; fi
fi

if [ $ok = 1 ]; then
  # Each skipped test with the reason it gave (the line after "Skipped").
  # They go to the summary too, under the program's name, so that a pass
  # shows why each test did not run without ctest's verbose output.
  reasons=
  if [ "$skipped" != 0 ]; then
    reasons=$(awk '/^\[ RUN +\] / { test = $NF; why = ""; next }
         /^\[ +(OK|FAILED) +\] / { test = "" }
         /: Skipped$/ { getline why; next }
         /^\[  SKIPPED \] [A-Za-z_]/ && test != "" { print "  skipped " test ": " why; test = "" }' "$log")
    echo "$reasons"
  fi
  line="$name: $ran run, $skipped skipped, $passed passed (seed $seed)"
  echo "$line"
  if [ -n "${MIRELS_TEST_SUMMARY:-}" ]; then
    echo "$line" >>"$MIRELS_TEST_SUMMARY"
    if [ -n "$reasons" ]; then sed "s/^/$name: /" <<<"$reasons" >>"$MIRELS_TEST_SUMMARY"; fi
  fi
  exit 0
fi
failure_report
if [ -n "${MIRELS_TEST_SUMMARY:-}" ]; then echo "$name: FAILED (seed $seed)" >>"$MIRELS_TEST_SUMMARY"; fi
exit 1

#!/usr/bin/env bash
# Prints what each test program of a pass ran (the lines that
# scripts/run-test-program.sh appended to the summary file) and the pass's
# totals, with the reason of each skipped test. usage: scripts/test-summary.sh <summary-file> <pass-name>
set -euo pipefail
file=$1
name=$2
if [ ! -s "$file" ]; then
  echo "$name: no test program reported"
  exit 0
fi
sort "$file"
awk -v name="$name" '
  $3 == "run," { programs++; run += $2; skipped += $4; passed += $6 }
  $2 == "FAILED" { programs++; failed++ }
  END { printf "%s: %d test programs, %d tests run, %d skipped, %d passed, %d programs failed\n",
               name, programs, run, skipped, passed, failed }' "$file"

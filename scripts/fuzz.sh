#!/usr/bin/env bash
# Runs every libFuzzer target (clang, AddressSanitizer and
# UndefinedBehaviorSanitizer) from the sanitizer pass's build folder (built
# there when missing) for a bounded time, side by side, one per core. Any
# crash, hang or sanitizer report fails the run; the failing input is kept in
# <build>/fuzz-artifacts/<target>/ for reproduction.
#   MIRELS_FUZZ_SECONDS  seconds per target; by default the time scales with
#                        the cores, 60 s on 8 cores down to 15 s on 2, so the
#                        pass takes about a minute on any machine
#   MIRELS_FUZZ_ONLY     <name> runs one target
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
build=${MIRELS_FUZZ_DIR:-${MIRELS_ASAN_DIR:-build-asan}}
[ -f "$build/build.ninja" ] || bash scripts/configure-asan.sh "$build"
cmake --build "$build" --target mirels_fuzz_all
slots=${CMAKE_BUILD_PARALLEL_LEVEL:-$(nproc)}
seconds=${MIRELS_FUZZ_SECONDS:-$((slots >= 8 ? 60 : (slots <= 2 ? 15 : slots * 60 / 8)))}

export ASAN_OPTIONS=detect_leaks=1:halt_on_error=1:abort_on_error=1
export UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1

# Each target runs in its own process for the same time; they run side by
# side (one per core, at most), so the pass takes about one target's time.
run_one() {
  local name=$1 program=$2 corpus=$3
  local log="$build/fuzz-artifacts/$name/run.log" status=0
  "$program" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -max_len=65536 \
    -print_final_stats=1 -artifact_prefix="$build/fuzz-artifacts/$name/" "$corpus" >"$log" 2>&1 || status=$?
  echo "$status" > "$build/fuzz-artifacts/$name/status"
}

names=()
while IFS=$'\t' read -r name program seeds; do
  [ -n "$name" ] || continue
  if [ -n "${MIRELS_FUZZ_ONLY:-}" ] && [ "$name" != "$MIRELS_FUZZ_ONLY" ]; then continue; fi
  corpus="$build/fuzz-corpus/$name"
  mkdir -p "$corpus" "$build/fuzz-artifacts/$name"
  rm -f "$build/fuzz-artifacts/$name/status"
  if [ -n "$seeds" ] && [ -d "$seeds" ]; then cp -r "$seeds"/. "$corpus"/; fi
  if [ "$name" = fuzz_json_reader ]; then
    # The conformance documents, each behind the target's mode byte.
    suite=../shared/testdata/JSONTestSuite/test_parsing
    if [ -d "$suite" ]; then
      for f in "$suite"/*.json; do
        { printf '\0'; cat "$f"; } > "$corpus/$(basename "$f")"
      done
    fi
  fi
  while [ "$(jobs -rp | wc -l)" -ge "$slots" ]; do wait -n || true; done
  echo "== $name: ${seconds}s"
  run_one "$name" "$program" "$corpus" &
  names+=("$name")
done < "$build/fuzz-targets.txt"
wait

failed=0
for name in "${names[@]}"; do
  status=$(cat "$build/fuzz-artifacts/$name/status" 2>/dev/null || echo missing)
  if [ "$status" != 0 ]; then
    tail -n 60 "$build/fuzz-artifacts/$name/run.log" >&2
    echo "$name failed (status $status); the input is in $build/fuzz-artifacts/$name/" >&2
    failed=1
  else
    echo "$name: $(grep -E '^stat::number_of_executed_units' "$build/fuzz-artifacts/$name/run.log" || true)"
  fi
done
exit "$failed"

#!/usr/bin/env bash
# Builds the JSON reader's fuzz target with clang's libFuzzer, AddressSanitizer
# and UndefinedBehaviorSanitizer in its own build folder, then runs it for a
# bounded time (MIRELS_FUZZ_SECONDS, default 60). Any crash, hang or sanitizer
# report fails the run.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
build=${MIRELS_FUZZ_DIR:-build-fuzz}
seconds=${MIRELS_FUZZ_SECONDS:-60}
CC=clang CXX=clang++ cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DMIRELS_WITH_FUZZ=ON -DMIRELS_WITH_SHELL=OFF -DMIRELS_WITH_BENCH=OFF \
  -DCMAKE_C_FLAGS="-fsanitize=fuzzer-no-link,address,undefined -fno-sanitize-recover=all" \
  -DCMAKE_CXX_FLAGS="-fsanitize=fuzzer-no-link,address,undefined -fno-sanitize-recover=all"
cmake --build "$build" --parallel 3 --target fuzz_json_reader

# Seeds: the conformance documents when the shared data sits beside the
# source tree (each prefixed with a mode byte), plus a few of our own.
corpus="$build/fuzz-corpus/json_reader"
mkdir -p "$corpus"
suite=../shared/testdata/JSONTestSuite/test_parsing
if [ -d "$suite" ]; then
  for f in "$suite"/*.json; do
    { printf '\0'; cat "$f"; } > "$corpus/$(basename "$f")"
  done
fi
printf '\0{"a":[1,2.5,-0,1e3,"x\\u00e9\\ud83d\\ude00"],"b":{"c":true,"d":null}}' > "$corpus/seed-object"
printf '\1[9223372036854775807,-9223372036854775808,"12",2.0]' > "$corpus/seed-numbers"

export ASAN_OPTIONS=detect_leaks=1:halt_on_error=1:abort_on_error=1
export UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1
# A failing input is kept in $build/fuzz-artifacts for reproduction.
mkdir -p "$build/fuzz-artifacts"
"$build/foundation/json/fuzz_json_reader" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
  -max_len=65536 -print_final_stats=1 -artifact_prefix="$build/fuzz-artifacts/" "$corpus"

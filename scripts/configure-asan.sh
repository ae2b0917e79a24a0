#!/usr/bin/env bash
# Configures the one sanitizer build that the sanitizer pass and the fuzzing
# pass share: clang, AddressSanitizer and UndefinedBehaviorSanitizer over
# every layer below the shell, their tests and the libFuzzer targets.
# Light optimisation and line tables only: the sanitizers' reports need lines,
# and fuzzing needs speed more than a debugger does.
#   usage: scripts/configure-asan.sh <build-folder>
set -euo pipefail
cd "$(dirname "$0")/.."
build=$1
CC=clang CXX=clang++ cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Debug \
  -DCMAKE_C_FLAGS_DEBUG="-O1 -gline-tables-only" -DCMAKE_CXX_FLAGS_DEBUG="-O1 -gline-tables-only" \
  -DMIRELS_SANITIZE=ON -DMIRELS_WITH_FUZZ=ON -DMIRELS_WITH_SHELL=OFF -DMIRELS_WITH_BENCH=OFF >/dev/null

#!/usr/bin/env bash
# Fails when a C or C++ source file differs from what .clang-format makes of
# it, and names the files. Mend with:
#   git ls-files '*.cpp' '*.h' '*.hpp' '*.c' | xargs clang-format -i
set -euo pipefail
cd "$(dirname "$0")/.."
command -v clang-format >/dev/null || bash scripts/install-deps.sh
# clang-format names each file that would change in its warnings.
report=$(git ls-files -z '*.cpp' '*.h' '*.hpp' '*.c' |
  xargs -0 -n 50 -P "$(nproc)" clang-format --dry-run --Werror 2>&1 >/dev/null || true)
if [ -n "$report" ]; then
  bad=$(grep -oE '^[^:[:space:]]+\.(cpp|h|hpp|c):[0-9]+:[0-9]+: (error|warning)' <<<"$report" | cut -d: -f1 | sort -u)
  echo "$bad"
  echo "check-format: $(wc -l <<<"$bad") file(s) differ from .clang-format (clang-format -i mends them)" >&2
  exit 1
fi
echo "check-format: every source file matches .clang-format"

#!/usr/bin/env bash
# Screenshots of the window's states: no registry file, a value of the wrong
# type, the Tools line (a backup, a write-back that failed for one list) and
# the welcome page that could not be loaded. The window tests of those states
# take them on Qt's offscreen platform, saving the window as PNG into the
# folder MIRELS_SHOTS_DIR names.
# Usage: tests/shell/window_shots.sh [folder]  (default: a new temporary folder)
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
tests=${MIRELS_WINDOW_TESTS:-$root/build/tests/shell/tests_shell_window}
[ -x "$tests" ] || { echo "not built: $tests (cmake --build build --target tests_shell_window)" >&2; exit 1; }
out=${1:-$(mktemp -d "${TMPDIR:-/tmp}/mirels-shots.XXXXXX")}
mkdir -p "$out"
filter='ShellWindow.NoRegistryFile*:ShellWindow.AValueOfTheWrongType*:ShellWindow.ToolsActions*'
filter+=':ShellWindow.WelcomePageThatCannotBeLoaded*'
if ! MIRELS_SHOTS_DIR=$out QT_QPA_PLATFORM=offscreen MIRELS_SOURCE_DIR=$root "$tests" --gtest_filter="$filter" \
  >"$out/tests.log" 2>&1; then
  cat "$out/tests.log" >&2
  exit 1
fi
ls -1 "$out"/*.png

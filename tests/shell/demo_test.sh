#!/usr/bin/env bash
# The demo end to end under a virtual display: the tool starts in the tray of
# a tray host, "Show" is picked in its tray menu, and the screenshot shows the
# window. Skipped (77) where the display tools are missing.
set -u
for tool in xvfb-run trayer xdotool import convert; do
  command -v "$tool" >/dev/null 2>&1 || { echo "missing $tool: skipped"; exit 77; }
done
root=$(cd "$(dirname "$0")/../.." && pwd)
dir=$(mktemp -d "${TMPDIR:-/tmp}/mirels-demo-test.XXXXXX")
trap 'rm -rf "$dir"' EXIT
MIRELS_DEMO_HEADLESS=1 MIRELS_DEMO_DIR="$dir" bash "$root/scripts/demo.sh" >"$dir/out" 2>"$dir/err"
rc=$?
cat "$dir/out"
[ $rc -eq 0 ] || { echo "demo failed ($rc)"; cat "$dir/err"; exit 1; }
grep -q "^Screenshot: $dir/diradu64.png" "$dir/out" || { echo "no screenshot line"; exit 1; }
if grep -q "tray menu could not be reached" "$dir/err"; then
  echo "the tray menu was not reached"; exit 1
fi
# The screen is black but for the tray bar; the shown window is light.
mean=$(convert "$dir/diradu64.png" -format '%[fx:mean]' info:)
awk -v m="$mean" 'BEGIN { exit !(m > 0.4) }' || { echo "window not on the screenshot (mean $mean)"; exit 1; }
echo "window shown (mean brightness $mean)"

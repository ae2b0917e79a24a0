#!/usr/bin/env bash
# Checks the Diradu64.exe a user of the Windows build takes: a program of the
# Windows GUI subsystem (no console window), stripped, with the link to its
# debug information beside it, and with its resources: the icon in the sizes
# Windows asks for, the version information of the project's version, and the
# manifest (common controls 6, per-monitor DPI awareness v2, asInvoker).
# Prints what it found; fails on the first thing missing.
#   usage: scripts/win-exe-check.sh <Diradu64.exe>
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
exe=$1
triplet=x86_64-w64-mingw32
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() {
  echo "win-exe-check: $*" >&2
  exit 1
}

# The project's version: its one place is the top CMakeLists.txt.
version=$(sed -n 's/^project(mirels VERSION \([0-9.]*\).*/\1/p' "$here/../CMakeLists.txt")
[ -n "$version" ] || fail "no project version in CMakeLists.txt"

what=$(file -b "$exe")
echo "file: $what"
case $what in
  "PE32+ executable (GUI) x86-64"*) ;;
  *) fail "$exe is not a 64-bit Windows GUI program" ;;
esac

sections=$("$triplet-objdump" -h "$exe" | awk '$2 ~ /^\./ {print $2}')
if grep -q '^\.debug_' <<<"$sections"; then fail "$exe keeps debug information"; fi
grep -qx '\.gnu_debuglink' <<<"$sections" || fail "$exe has no link to its debug information"
[ -f "$exe.debug" ] || fail "no $exe.debug beside it"
echo "stripped: $(stat -c %s "$exe") bytes; debug information apart in $(basename "$exe").debug: $(stat -c %s "$exe.debug") bytes"

echo "resources:"
wrestool -l "$exe" | sed 's/^/  /'
list=$(wrestool -l "$exe")
grep -q -- '--type=14 ' <<<"$list" || fail "no icon"
grep -q -- '--type=16 ' <<<"$list" || fail "no version information"
grep -q -- '--type=24 ' <<<"$list" || fail "no manifest"

wrestool -x --type=14 "$exe" >"$work/icon.ico"
sizes=$(icotool -l "$work/icon.ico" | sed -n 's/.*--width=\([0-9]*\).*/\1/p' | sort -n | tr '\n' ' ')
echo "icon sizes: $sizes"
for size in 16 32 48 256; do
  grep -qw "$size" <<<"$sizes" || fail "the icon has no $size x $size picture"
done

wrestool -x --raw --type=16 "$exe" >"$work/version.bin"
texts=$(strings -el "$work/version.bin")
file_version=$(grep -A1 -x FileVersion <<<"$texts" | tail -n 1)
product_version=$(grep -A1 -x ProductVersion <<<"$texts" | tail -n 1)
echo "version: FileVersion $file_version, ProductVersion $product_version"
[ "$file_version" = "$version" ] || fail "FileVersion $file_version is not the project's $version"
[ "$product_version" = "${version%.*}" ] || fail "ProductVersion $product_version is not ${version%.*}"

wrestool -x --raw --type=24 "$exe" >"$work/manifest.xml"
for needed in 'name="Microsoft.Windows.Common-Controls" version="6.0.0.0"' '>PerMonitorV2' 'level="asInvoker"'; do
  grep -q -- "$needed" "$work/manifest.xml" || fail "the manifest lacks $needed"
done
echo "manifest: common controls 6.0, per-monitor DPI awareness v2, asInvoker"

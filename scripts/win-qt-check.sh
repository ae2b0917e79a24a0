#!/usr/bin/env bash
# Proves the cached Windows Qt: builds it if missing (scripts/win-qt.sh),
# cross-builds the small programs of tests/win-qt against it, static, and runs
# them under Wine, headless, in a fresh Wine prefix: a window with a label that
# describes itself, and a QTest program that must pass.
#   usage: scripts/win-qt-check.sh [build-folder]   (default: build-win-qt)
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/win-env.sh
bash scripts/win-qt.sh >/dev/null
build=${1:-build-win-qt}
multiarch=$(dpkg-architecture -qDEB_HOST_MULTIARCH)

# The project's own toolchain file: it finds Qt among the cache's folders and
# links statically (-static; Qt's static-runtime option alone adds only
# -Wl,-Bstatic, which leaves libgcc_s_seh-1.dll to be loaded at run time).
cmake -S tests/win-qt -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release \
  -DCMAKE_TOOLCHAIN_FILE="$PWD/cmake/toolchain-mingw64.cmake" \
  -DQT_HOST_PATH=/usr -DQT_HOST_PATH_CMAKE_DIR="/usr/lib/$multiarch/cmake" >/dev/null
cmake --build "$build" --parallel "${CMAKE_BUILD_PARALLEL_LEVEL:-$(nproc)}"

# Static: neither Qt nor the MinGW runtime may come as a DLL.
for exe in "$build"/hello.exe "$build"/tst_widgets.exe; do
  dlls=$("$MIRELS_WIN_TRIPLET-objdump" -p "$exe" | sed -n 's/^\s*DLL Name: //p')
  if grep -iE '^(qt6|libstdc|libgcc|libwinpthread|zlib|libz)' <<< "$dlls"; then
    echo "$exe is not static: it needs the DLLs above" >&2
    exit 1
  fi
done

wineprefix=$(mktemp -d)
stop_wine() { WINEPREFIX=$wineprefix wineserver -k 2>/dev/null || true; rm -rf "$wineprefix"; }
trap stop_wine EXIT
export WINEPREFIX=$wineprefix WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
bash scripts/win-prefix.sh
# Wine passes no variable whose name starts with QT_: options go on the
# command line.
wine "$build/hello.exe" -platform offscreen
# Without a console window, Qt Test under Wine logs to the debugger rather
# than to standard output: its log goes to a file, shown afterwards.
log=$build/tst_widgets.txt
rm -f "$log"
status=0
wine "$build/tst_widgets.exe" -platform offscreen -o "$log,txt" || status=$?
cat "$log"
exit "$status"

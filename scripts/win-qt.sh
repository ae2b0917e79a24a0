#!/usr/bin/env bash
# Builds Qt 6 base for Windows (MinGW-w64, static) from Debian's source
# package, once, into the Windows dependency cache:
#   $MIRELS_WIN_CACHE/qt6-base-6.4.2
# A later run finds the stamp written after a complete install and returns at
# once. The stamp holds a digest of this recipe (options and toolchain),
# so changing the recipe rebuilds; a half-finished install has no stamp and is
# rebuilt too. Prints the install folder on its last line.
#
# Qt's build tools (moc, rcc, uic, ...) are the host's, Debian's Qt 6.4.2
# under /usr, so only the Windows libraries and plugins are compiled.
#
#   CMAKE_BUILD_PARALLEL_LEVEL   parallel build jobs (default: all cores)
#   MIRELS_WIN_SCRATCH   where sources and build files go while building
#                        (default: $MIRELS_CACHE/scratch); removed after a
#                        successful install, kept after a failure
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
# shellcheck source=win-env.sh
source "$here/win-env.sh"

qt_version=6.4.2
name=qt6-base-$qt_version
prefix=$MIRELS_WIN_CACHE/$name
stamp=$prefix/.mirels-stamp
jobs=${CMAKE_BUILD_PARALLEL_LEVEL:-$(nproc)}
scratch=${MIRELS_WIN_SCRATCH:-$MIRELS_CACHE/scratch}/$name

# Only what the program and its tests use: Core, Gui, Widgets, Concurrent
# (the shell's background tasks), Test, the Windows and offscreen platform
# plugins and the GIF and JPEG image readers (pictures of the welcome page).
# Static, as the project's Windows executables are; its static runtime option
# links the C++ runtime into consumers (libgcc still needs -static, which the
# project's toolchain adds). The bundled third-party copies (zlib, PCRE2,
# libpng, libjpeg, FreeType) are used, so nothing else has to be cross-built.
# Optimised for size (-Os): a smaller program, and a quarter less compile time
# than -O2 for Qt's heavy sources; nothing the tool draws is bound by speed.
# Everything else is switched off at configure time, since on a small machine
# this build is most of a fresh CI run:
# - modules: SQL, network, D-Bus, XML, print support, OpenGL and Vulkan;
# - HarfBuzz: text is shaped by the platform's font engines, which serve the
#   Latin text and paths the tool shows;
# - Direct2D and DirectWrite 3 (the Windows plugin's default GDI font
#   database is used; Qt 6.4 would refer to a DirectWrite one that it builds
#   only beside Direct2D), the Windows Vista style
#   (the tool draws with Fusion), PDF, Markdown and ODF writers, the ICO
#   reader, session management, TUIO touch;
# - widgets the tool does not make: graphics view, calendars, date editors,
#   colour, font, file, progress and message-log dialogs, wizards, MDI, dials,
#   LCD numbers, key-sequence editors, undo, column views, data mappers, dock
#   widgets, tool boxes, command-link buttons, font combo boxes, splash
#   screens, item widgets, syntax highlighting; shared memory, system
#   semaphores and the non-Gregorian calendars.
# Accessibility and tablet events are off because Debian's source lacks their
# Windows third-party folders (the dfsg tarball drops src/3rdparty/wintab and
# iaccessible2). OpenGL is off as with configure -opengl no (INPUT_opengl=no):
# no OpenGL check needs a patch. Debian's whole patch series is applied
# (dpkg-source does it on extraction): its security fixes, and packaging
# changes that do not touch this build.
configure_options=(
  -DCMAKE_BUILD_TYPE=Release
  -DBUILD_SHARED_LIBS=OFF
  -DFEATURE_static_runtime=ON
  -DQT_BUILD_EXAMPLES=OFF
  -DQT_BUILD_TESTS=OFF
  -DFEATURE_sql=OFF
  -DFEATURE_network=OFF
  -DFEATURE_dbus=OFF
  -DFEATURE_concurrent=ON
  -DFEATURE_xml=OFF
  -DFEATURE_printsupport=OFF
  -DINPUT_opengl=no
  -DFEATURE_opengl=OFF
  -DFEATURE_vulkan=OFF
  -DFEATURE_accessibility=OFF
  -DFEATURE_tabletevent=OFF
  -DFEATURE_androiddeployqt=OFF
  -DFEATURE_zstd=OFF
  -DFEATURE_icu=OFF
  -DFEATURE_system_zlib=OFF
  -DFEATURE_system_pcre2=OFF
  -DFEATURE_system_doubleconversion=OFF
  -DFEATURE_system_png=OFF
  -DFEATURE_system_jpeg=OFF
  -DFEATURE_system_freetype=OFF
  -DINPUT_harfbuzz=no
  -DFEATURE_harfbuzz=OFF
  -DFEATURE_optimize_size=ON
)
for feature in direct2d direct2d1_1 directwrite3 style-windowsvista pdf textodfwriter textmarkdownreader textmarkdownwriter \
  ico sessionmanager tuiotouch movie graphicsview graphicseffect calendarwidget datetimeedit colordialog \
  fontdialog filedialog fscompleter progressdialog errormessage wizard mdiarea dial lcdnumber keysequenceedit \
  undoview undocommand undostack undogroup columnview datawidgetmapper dockwidget toolbox commandlinkbutton \
  fontcombobox splashscreen tablewidget listwidget treewidget syntaxhighlighter sharedmemory systemsemaphore \
  jalalicalendar islamiccivilcalendar hijricalendar; do
  configure_options+=("-DFEATURE_$feature=OFF")
done

# The toolchain Qt is built with. It is installed beside Qt because Qt's own
# qt.toolchain.cmake (used by bin/qt-cmake) loads it again for every consumer.
toolchain_text() {
  cat <<EOF
# MinGW-w64 cross toolchain that $name was built with.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR AMD64)
set(CMAKE_C_COMPILER $MIRELS_WIN_CC)
set(CMAKE_CXX_COMPILER $MIRELS_WIN_CXX)
set(CMAKE_RC_COMPILER $MIRELS_WIN_TRIPLET-windres)
list(APPEND CMAKE_FIND_ROOT_PATH /usr/$MIRELS_WIN_TRIPLET "$prefix")
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
EOF
}

recipe_digest() {
  {
    echo "$name"
    printf '%s\n' "${configure_options[@]}"
    toolchain_text
  } | sha256sum | cut -d' ' -f1
}
digest=$(recipe_digest)

mkdir -p "$MIRELS_WIN_CACHE"
# Engineers and CI runs on one machine share the cache: one builder at a time.
exec 9> "$MIRELS_WIN_CACHE/.$name.lock"
if ! flock -n 9; then
  echo "$name: waiting for another run that is building it" >&2
  flock 9
fi

if [ -f "$stamp" ] && [ "$(head -n1 "$stamp")" = "$digest" ]; then
  echo "$name: up to date in $prefix" >&2
  echo "$prefix"
  exit 0
fi

bash "$here/install-win-deps.sh"
host_version=$(dpkg-query -W -f='${Version}' qt6-base-dev-tools)
case $host_version in
  "$qt_version"+*|"$qt_version"-*) ;;
  *) echo "$name: the host's Qt tools are $host_version, not $qt_version" >&2; exit 1 ;;
esac
multiarch=$(dpkg-architecture -qDEB_HOST_MULTIARCH)

started=$SECONDS
echo "$name: building into $prefix (scratch: $scratch, $jobs jobs)" >&2
rm -rf "$prefix" "$scratch"
mkdir -p "$prefix" "$scratch"
log=$scratch/build.log
trap 'echo "$name: failed; the last lines of $log follow, the scratch folder $scratch is kept" >&2; tail -n 40 "$log" >&2' ERR

toolchain_text > "$prefix/mingw-w64-toolchain.cmake"

(
  cd "$scratch"
  mirels_apt_src update -qq
  mirels_apt_src source qt6-base
) >> "$log" 2>&1
src=$(find "$scratch" -mindepth 1 -maxdepth 1 -type d -name "qt6-base-$qt_version*" | head -n1)
[ -n "$src" ] || { echo "$name: no qt6-base $qt_version source in $scratch" >&2; false; }
debian_version=$(dpkg-parsechangelog -l "$src/debian/changelog" -S Version)

cmake -S "$src" -B "$scratch/build" -G Ninja \
  -DCMAKE_TOOLCHAIN_FILE="$prefix/mingw-w64-toolchain.cmake" \
  -DCMAKE_INSTALL_PREFIX="$prefix" \
  -DQT_HOST_PATH=/usr \
  -DQT_HOST_PATH_CMAKE_DIR="/usr/lib/$multiarch/cmake" \
  "${configure_options[@]}" >> "$log" 2>&1
cmake --build "$scratch/build" --parallel "$jobs" >> "$log" 2>&1
cmake --install "$scratch/build" >> "$log" 2>&1

{
  echo "$digest"
  echo "source: qt6-base $debian_version (Debian, with its own patch series)"
  echo "built: $(date -u +%FT%TZ) in $((SECONDS - started)) s with $jobs jobs"
} > "$stamp"
trap - ERR
rm -rf "$scratch"
echo "$name: built in $((SECONDS - started)) s" >&2
echo "$prefix"

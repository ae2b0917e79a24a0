#!/usr/bin/env bash
# Builds the Windows dependencies that Debian does not package for MinGW-w64,
# libzmq and libcurl, from Debian's own source packages, into the cache:
#   $MIRELS_WIN_CACHE/zeromq-<version>/   static libzmq, its zmq.pc, and cppzmq's zmq.hpp
#   $MIRELS_WIN_CACHE/curl-<version>/     static libcurl with Schannel TLS, its CMake package
# A folder that is complete (it holds a .complete stamp) is reused as it is;
# the version is that of Debian's source package, so a new Debian version
# builds a new folder. Usage: scripts/build-win-deps.sh  (no arguments)
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$(dirname "$here")
# shellcheck source=win-env.sh
source "$here/win-env.sh"
bash "$here/install-win-deps.sh"
bash "$here/install-deps.sh"  # cppzmq-dev and nlohmann-json3-dev give their headers
jobs=${CMAKE_BUILD_PARALLEL_LEVEL:-$(nproc)}
toolchain=$root/cmake/toolchain-mingw64.cmake
mkdir -p "$MIRELS_WIN_CACHE"
# Engineers and CI runs on one machine share the cache: one builder at a time.
exec 9>"$MIRELS_WIN_CACHE/.deps.lock"
if ! flock -n 9; then
  echo "Windows dependencies: waiting for another run that is building them" >&2
  flock 9
fi

# The private source lists are fetched once; `--print-uris` then reads the
# version offline.
lists=$MIRELS_CACHE/apt-src/lists
if ! ls "$lists"/*Sources* >/dev/null 2>&1; then
  mirels_apt_src update -qq
fi

# source_version <source-package>: the version Debian's lists offer.
source_version() {
  local dsc
  dsc=$(mirels_apt_src source --print-uris -qq "$1" | awk '/\.dsc/ {print $2}' | head -n 1)
  [ -n "$dsc" ] || { echo "no source package $1 in the private lists" >&2; return 1; }
  dsc=${dsc#"$1"_}
  dsc=${dsc%.dsc}
  echo "${dsc#*:}"
}

# fetch <source-package> <work-folder>: unpacks the source, prints its folder.
fetch() {
  local pkg=$1 work=$2
  rm -rf "$work"
  mkdir -p "$work"
  (cd "$work" && mirels_apt_src source -qq --only-source "$pkg" >/dev/null 2>&1) ||
    (cd "$work" && mirels_apt_src update -qq && mirels_apt_src source -qq --only-source "$pkg" >/dev/null)
  find "$work" -mindepth 1 -maxdepth 1 -type d | head -n 1
}

# cmake_cross <source> <work> <install-prefix> <cmake options...>: configures,
# builds and installs one dependency with the cross toolchain, logging into <work>.
cmake_cross() {
  local src=$1 work=$2 dest=$3
  shift 3
  cmake -G Ninja -DCMAKE_TOOLCHAIN_FILE="$toolchain" -DCMAKE_BUILD_TYPE=Release \
    -DMIRELS_WIN_CACHE="$MIRELS_WIN_CACHE" -S "$src" -B "$work/build" -DCMAKE_INSTALL_PREFIX="$dest" "$@" \
    >"$work/configure.log" 2>&1 || { tail -n 40 "$work/configure.log" >&2; exit 1; }
  cmake --build "$work/build" --parallel "$jobs" >"$work/build.log" 2>&1 ||
    { grep -E -B2 -A6 'error' "$work/build.log" | head -n 60 >&2; exit 1; }
  cmake --install "$work/build" >/dev/null
}

# zeromq_pc <folder> <version>: the static libzmq's pkg-config file. Its users
# need ZMQ_STATIC and the Windows libraries it calls, which the installed .pc
# file lists only as private. The library is named by -L/-l: CMake's
# pkg_check_modules then links it after the objects that use it (a full path
# in Libs lands among the link options, before them). Written on every run,
# so that a cache folder from an earlier script is mended too.
zeromq_pc() {
  local dest=$1 version=$2
  mkdir -p "$dest/lib/pkgconfig"
  cat >"$dest/lib/pkgconfig/libzmq.pc" <<PC
prefix=$dest
Name: libzmq
Description: ZeroMQ (static, MinGW-w64)
Version: ${version%%-*}
Cflags: -I\${prefix}/include -DZMQ_STATIC
Libs: -L\${prefix}/lib -lzmq -lws2_32 -liphlpapi -lrpcrt4 -ladvapi32
PC
}

# recipe <options...>: a digest of how a folder was built (its options),
# kept in its .complete stamp.
recipe() {
  printf "%s\n" "$@" | sha256sum | cut -d" " -f1
}

# complete <folder> <options...>: the folder was built, with this recipe. A
# folder from another recipe (or a half-finished one) is built again.
complete() {
  local dest=$1
  shift
  [ -f "$dest/.complete" ] && [ "$(cat "$dest/.complete")" = "$(recipe "$@")" ]
}

build_zeromq() {
  local version dest work src lib
  version=$(source_version zeromq3)
  dest=$MIRELS_WIN_CACHE/zeromq-$version
  # Windows 10's APIs (CMAKE_SYSTEM_VERSION 10.0, in the toolchain file);
  # no IPC transport: the ipc:// address of AF_UNIX sockets is of no use to us
  # and does not build with MinGW's headers. No tests, tools or documents.
  local options=(-DBUILD_SHARED=OFF -DBUILD_STATIC=ON -DBUILD_TESTS=OFF -DWITH_DOCS=OFF -DWITH_PERF_TOOL=OFF
    -DWITH_LIBSODIUM=OFF -DENABLE_CURVE=OFF -DENABLE_DRAFTS=OFF -DZMQ_BUILD_TESTS=OFF
    -DZMQ_HAVE_IPC=OFF -DENABLE_PRECOMPILED=OFF -DPOLLER=select)
  if complete "$dest" "${options[@]}"; then
    zeromq_pc "$dest" "$version"
    echo "zeromq $version: reused ($dest)"
    return
  fi
  echo "zeromq $version: building into $dest"
  work=$MIRELS_WIN_CACHE/.work-zeromq
  src=$(fetch zeromq3 "$work")
  rm -rf "$dest"
  cmake_cross "$src" "$work" "$dest" "${options[@]}"
  # The static library under the name the .pc file gives it.
  lib=$(ls "$dest"/lib/libzmq*.a | head -n 1)
  [ "$lib" = "$dest/lib/libzmq.a" ] || mv "$lib" "$dest/lib/libzmq.a"
  zeromq_pc "$dest" "$version"
  # cppzmq is headers only, the same on every system: Debian's cppzmq-dev
  # (installed for the Linux build) gives them.
  cp /usr/include/zmq.hpp /usr/include/zmq_addon.hpp "$dest/include/"
  rm -rf "$work"
  recipe "${options[@]}" >"$dest/.complete"
}

build_curl() {
  local version dest work src
  version=$(source_version curl)
  dest=$MIRELS_WIN_CACHE/curl-$version
  # TLS through Windows' own Schannel; zlib from Debian's MinGW package; no
  # LDAP, SSH, IDN or HTTP/2 libraries (none is packaged for MinGW). Only
  # HTTP and HTTPS, the one use the program has; no curl tool, tests or manual.
  local options=(-DBUILD_SHARED_LIBS=OFF -DBUILD_CURL_EXE=OFF -DBUILD_TESTING=OFF -DENABLE_MANUAL=OFF -DHTTP_ONLY=ON
    -DCURL_USE_SCHANNEL=ON -DCURL_USE_OPENSSL=OFF -DCURL_ZLIB=ON -DCURL_USE_LIBSSH2=OFF
    -DCURL_DISABLE_LDAP=ON -DCURL_DISABLE_LDAPS=ON -DUSE_LIBIDN2=OFF -DUSE_NGHTTP2=OFF
    -DCURL_BROTLI=OFF -DCURL_ZSTD=OFF -DENABLE_UNIX_SOCKETS=OFF)
  if complete "$dest" "${options[@]}"; then echo "curl $version: reused ($dest)"; return; fi
  echo "curl $version: building into $dest"
  work=$MIRELS_WIN_CACHE/.work-curl
  src=$(fetch curl "$work")
  rm -rf "$dest"
  cmake_cross "$src" "$work" "$dest" "${options[@]}"
  rm -rf "$work"
  recipe "${options[@]}" >"$dest/.complete"
}

# Header-only libraries, the same on every system. nlohmann-json from the
# Debian package installed for the Linux build, with a CMake package file;
# cpp-httplib (the tests' HTTP servers) from Debian's source package, whose
# single header Debian splits into a Linux library.
build_headers() {
  local version dest work src
  version=$(dpkg-query -W -f='${Version}' nlohmann-json3-dev)
  dest=$MIRELS_WIN_CACHE/nlohmann-json-$version
  if [ -f "$dest/.complete" ]; then
    echo "nlohmann-json $version: reused ($dest)"
  else
    rm -rf "$dest"
    mkdir -p "$dest/include" "$dest/lib/cmake/nlohmann_json"
    cp -r /usr/include/nlohmann "$dest/include/"
    cat >"$dest/lib/cmake/nlohmann_json/nlohmann_jsonConfig.cmake" <<'CFG'
if(NOT TARGET nlohmann_json::nlohmann_json)
  add_library(nlohmann_json::nlohmann_json INTERFACE IMPORTED)
  get_filename_component(_nlohmann_root "${CMAKE_CURRENT_LIST_DIR}/../../.." ABSOLUTE)
  set_target_properties(nlohmann_json::nlohmann_json PROPERTIES INTERFACE_INCLUDE_DIRECTORIES "${_nlohmann_root}/include")
endif()
CFG
    touch "$dest/.complete"
    echo "nlohmann-json $version: copied into $dest"
  fi
  version=$(source_version cpp-httplib)
  dest=$MIRELS_WIN_CACHE/cpp-httplib-$version
  # Split, as Debian does for Linux: the library's own split.py cuts the
  # single header into a header and a source, compiled once here, so that each
  # test file that includes the header does not compile the whole library.
  local options=(split static -O2 -std=c++17)
  if complete "$dest" "${options[@]}"; then
    echo "cpp-httplib $version: reused ($dest)"
  else
    work=$MIRELS_WIN_CACHE/.work-httplib
    src=$(fetch cpp-httplib "$work")
    rm -rf "$dest"
    mkdir -p "$dest/include" "$dest/lib/pkgconfig"
    python3 "$src/split.py" --out "$work/split" >/dev/null
    cp "$work/split/httplib.h" "$dest/include/"
    "$MIRELS_WIN_CXX" -O2 -std=c++17 -c "$work/split/httplib.cc" -I"$work/split" -o "$work/httplib.o"
    "$MIRELS_WIN_TRIPLET-ar" rcs "$dest/lib/libcpp-httplib.a" "$work/httplib.o"
    cat >"$dest/lib/pkgconfig/cpp-httplib.pc" <<PC
prefix=$dest
Name: cpp-httplib
Description: cpp-httplib, split into a header and a static library (MinGW-w64)
Version: ${version%%+*}
Cflags: -I\${prefix}/include
Libs: -L\${prefix}/lib -lcpp-httplib -lws2_32 -lcrypt32
PC
    rm -rf "$work"
    recipe "${options[@]}" >"$dest/.complete"
    echo "cpp-httplib $version: split and built into $dest"
  fi
}

t0=$SECONDS
build_headers
build_zeromq
echo "zeromq: $((SECONDS - t0)) s"
t1=$SECONDS
build_curl
echo "curl: $((SECONDS - t1)) s"

# Sourced by the Windows build scripts: where the heavy one-time builds of
# the Windows dependencies live. They go into a cache folder outside the
# clone, keyed by name and version, built when missing and reused when present.
#   MIRELS_CACHE   default: ${XDG_CACHE_HOME:-$HOME/.cache}/mirels
MIRELS_CACHE=${MIRELS_CACHE:-${XDG_CACHE_HOME:-$HOME/.cache}/mirels}
MIRELS_WIN_CACHE=$MIRELS_CACHE/win64          # one folder per dependency: <name>-<version>/
MIRELS_WIN_TRIPLET=x86_64-w64-mingw32
# The -posix variants: the unsuffixed compilers use the win32 thread model,
# which has no std::thread or std::mutex.
MIRELS_WIN_CC=x86_64-w64-mingw32-gcc-posix
MIRELS_WIN_CXX=x86_64-w64-mingw32-g++-posix
export MIRELS_CACHE MIRELS_WIN_CACHE MIRELS_WIN_TRIPLET MIRELS_WIN_CC MIRELS_WIN_CXX

# apt-get with a private deb-src list and state folder, so fetching Debian's
# source packages leaves the machine's apt set-up alone.
mirels_apt_src() {
  local root=$MIRELS_CACHE/apt-src
  mkdir -p "$root/lists/partial" "$root/etc"
  if [ ! -f "$root/etc/sources.list" ]; then
    cat > "$root/etc/sources.list" <<LIST
deb-src http://deb.debian.org/debian bookworm main
deb-src http://deb.debian.org/debian bookworm-updates main
deb-src http://deb.debian.org/debian-security bookworm-security main
LIST
  fi
  apt-get -o APT::Sandbox::User=root -o Dir::Etc::SourceList="$root/etc/sources.list" -o Dir::Etc::SourceParts=/dev/null \
    -o Dir::State::Lists="$root/lists" "$@"
}

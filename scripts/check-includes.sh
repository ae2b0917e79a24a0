#!/usr/bin/env bash
# Two rules of the layers (docs/DESIGN.md):
# - Only platform/ reaches the operating system. Fails when a source file in
#   core/, foundation/, ide/ or app/ includes an operating-system header,
#   libcurl, or a backend header of platform/ (posix/, win/, memory/).
# - Includes run downward only: core < platform < foundation/fileutil,
#   foundation/json < foundation/persist < foundation/log < ide
#   < app/fileservice < app/shell. Fails when a file includes a header of a
#   folder above its own.
# Tests and benchmarks may include what a test needs and are not checked.
set -euo pipefail
cd "$(dirname "$0")/.."

os_headers='unistd\.h|sys/[^>]*|fcntl\.h|dirent\.h|pthread\.h|pwd\.h|grp\.h|spawn\.h|poll\.h|netdb\.h'
os_headers+='|netinet/[^>]*|arpa/[^>]*|net/[^>]*|ifaddrs\.h|dlfcn\.h|termios\.h|utime\.h|syslog\.h'
os_headers+='|semaphore\.h|sched\.h|linux/[^>]*|mntent\.h|libgen\.h|glob\.h|fnmatch\.h|wordexp\.h'
os_headers+='|[Ww]indows\.h|winsock2?\.h|ws2tcpip\.h|win[a-z]*\.h|shlobj\.h|shellapi\.h|shlwapi\.h|tlhelp32\.h'
os_headers+='|iphlpapi\.h|psapi\.h|objbase\.h|combaseapi\.h|knownfolders\.h|lmcons\.h|io\.h|direct\.h'
os_headers+='|curl/[^>]*'
pattern="^[[:space:]]*#[[:space:]]*include[[:space:]]*[<\"]($os_headers)[>\"]"
backend='^[[:space:]]*#[[:space:]]*include[[:space:]]*"platform/(posix|win|memory)/'

found=0
while IFS= read -r -d '' file; do
  if hits=$(grep -nE "$pattern|$backend" "$file"); then
    while IFS= read -r hit; do
      echo "$file:$hit"
    done <<<"$hits"
    found=1
  fi
done < <(find core foundation ide app -type f \( -name '*.h' -o -name '*.hpp' -o -name '*.cpp' -o -name '*.c' \) -print0)

if [ "$found" -ne 0 ]; then
  echo "check-includes: only platform/ may include the headers above (see docs/DESIGN.md, Layers)" >&2
  exit 1
fi

# rank <path>: the layer's height; -1 for what is not a layer (system headers).
rank() {
  case $1 in
    core/*) echo 0 ;;
    platform/*) echo 1 ;;
    foundation/fileutil/* | foundation/json/*) echo 2 ;;
    foundation/persist/*) echo 3 ;;
    foundation/log/*) echo 4 ;;
    ide/*) echo 5 ;;
    app/fileservice/*) echo 6 ;;
    app/shell/*) echo 7 ;;
    *) echo -1 ;;
  esac
}
upward=0
while IFS= read -r -d '' file; do
  own=$(rank "$file")
  while IFS= read -r included; do
    if [ "$(rank "$included")" -gt "$own" ]; then
      echo "$file includes $included, a layer above its own"
      upward=1
    fi
  done < <(sed -n 's/^[[:space:]]*#[[:space:]]*include[[:space:]]*"\([^"]*\)".*/\1/p' "$file")
done < <(find core platform foundation ide app -type f \( -name '*.h' -o -name '*.hpp' -o -name '*.cpp' -o -name '*.c' \) -print0)
if [ "$upward" -ne 0 ]; then
  echo "check-includes: includes run downward only (see docs/DESIGN.md, Layers)" >&2
  exit 1
fi
echo "check-includes: no operating-system header, libcurl or platform backend outside platform/; every include runs downward"

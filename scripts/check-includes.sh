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
if grep -rnE --include='*.h' --include='*.hpp' --include='*.cpp' --include='*.c' "$pattern|$backend" \
  core foundation ide app; then
  found=1
fi

if [ "$found" -ne 0 ]; then
  echo "check-includes: only platform/ may include the headers above (see docs/DESIGN.md, Layers)" >&2
  exit 1
fi

# Each file's layer against the layer of every project header it includes,
# in one pass: a layer's height is its place in the order above.
upward=0
if ! find core platform foundation ide app -type f \( -name '*.h' -o -name '*.hpp' -o -name '*.cpp' -o -name '*.c' \) -print0 |
  xargs -0 awk '
    function rank(path) {
      if (path ~ /^core\//) return 0
      if (path ~ /^platform\//) return 1
      if (path ~ /^foundation\/(fileutil|json)\//) return 2
      if (path ~ /^foundation\/persist\//) return 3
      if (path ~ /^foundation\/log\//) return 4
      if (path ~ /^ide\//) return 5
      if (path ~ /^app\/fileservice\//) return 6
      if (path ~ /^app\/shell\//) return 7
      return -1
    }
    /^[ \t]*#[ \t]*include[ \t]*"/ {
      included = $0
      sub(/^[^"]*"/, "", included)
      sub(/".*$/, "", included)
      if (rank(included) > rank(FILENAME)) {
        print FILENAME " includes " included ", a layer above its own"
        bad = 1
      }
    }
    END { exit bad }'; then
  upward=1
fi
if [ "$upward" -ne 0 ]; then
  echo "check-includes: includes run downward only (see docs/DESIGN.md, Layers)" >&2
  exit 1
fi
echo "check-includes: no operating-system header, libcurl or platform backend outside platform/; every include runs downward"

#!/usr/bin/env bash
# Only platform/ reaches the operating system. Fails when a source file in
# foundation/, ide/ or app/ includes an operating-system header, libcurl, or
# a backend header of platform/ (posix/, win/, memory/). Tests and benchmarks
# may include what a test needs and are not checked.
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
done < <(find foundation ide app -type f \( -name '*.h' -o -name '*.hpp' -o -name '*.cpp' -o -name '*.c' \) -print0)

if [ "$found" -ne 0 ]; then
  echo "check-includes: only platform/ may include the headers above (see DESIGN.md, Layers)" >&2
  exit 1
fi
echo "check-includes: no operating-system header, libcurl or platform backend outside platform/"

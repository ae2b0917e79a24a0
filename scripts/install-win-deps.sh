#!/usr/bin/env bash
# Installs the Debian packages that the Windows cross build and its test run
# under Wine need. Packages already present are skipped.
set -euo pipefail
packages=(
  g++-mingw-w64-x86-64-posix gcc-mingw-w64-x86-64-posix mingw-w64-tools
  libz-mingw-w64-dev wine wine64 dpkg-dev librsvg2-bin
  # The program's icon (icotool) and the check of what it is (file) and of
  # its resources (wrestool).
  icoutils file binutils
  cmake ninja-build pkg-config googletest
  # Qt for Windows is built with the host's Qt tools (moc, rcc, uic, ...).
  qt6-base-dev qt6-base-dev-tools
)
missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done
[ ${#missing[@]} -eq 0 ] && exit 0
echo "Installing: ${missing[*]}"
SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update -qq
$SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"

#!/usr/bin/env bash
# Installs the Debian packages that building, testing and running need.
# Packages already present are skipped, so a second run costs a few dpkg queries.
set -euo pipefail

packages=(
  cmake ninja-build g++ pkg-config clang libclang-rt-14-dev ccache clang-format
  libgtest-dev libgmock-dev libbenchmark-dev
  libzmq3-dev cppzmq-dev zlib1g-dev libpcre2-dev libcurl4-openssl-dev
  libcpp-httplib-dev rapidjson-dev nlohmann-json3-dev
  python3 python3-zmq python3-protobuf
  qt6-base-dev qt6-svg-dev qt6-webengine-dev libgl-dev
  xvfb xauth trayer xdotool imagemagick libxcb1-dev
  wine wine64
)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -eq 0 ]; then
  exit 0
fi

echo "Installing: ${missing[*]}"
SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update -qq
$SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"

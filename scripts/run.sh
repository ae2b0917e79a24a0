#!/usr/bin/env bash
# Installs what is missing, builds the tool and starts it on the demo set-up.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build build --parallel
if [ ! -x build/app/shell/Diradu64 ]; then
  echo "The application shell is not built yet: the libraries and their tests are." >&2
  exit 0
fi
exec bash scripts/demo.sh

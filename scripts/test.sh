#!/usr/bin/env bash
# Installs what is missing, builds the sanitised debug tree and runs every test.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
"$here/scripts/deps.sh"
jobs=$(nproc)
cmake -S "$here" -B "$here/build/debug" -G Ninja -DCMAKE_BUILD_TYPE=Debug >/dev/null
cmake --build "$here/build/debug" -j "$jobs"
cd "$here/build/debug"
ctest --output-on-failure -j "$jobs"

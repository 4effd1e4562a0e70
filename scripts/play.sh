#!/usr/bin/env bash
# Installs what is missing, builds the release game and starts it.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
"$here/scripts/deps.sh"
cmake -S "$here" -B "$here/build/release" -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$here/build/release" --target trailrig
exec "$here/build/release/trailrig" "$@"

#!/usr/bin/env bash
# Builds the release tree and runs every benchmark; writes docs/benchmarks.md.
# Arguments go to bench/run_all.py, e.g.  ./scripts/bench.sh --compare ../base/build/release
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
"$here/scripts/deps.sh"
jobs=$(nproc)
[ "$jobs" -gt 4 ] && jobs=4
cmake -S "$here" -B "$here/build/release" -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$here/build/release" -j "$jobs"
exec python3 "$here/bench/run_all.py" --build "$here/build/release" "$@"

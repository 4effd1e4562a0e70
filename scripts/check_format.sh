#!/usr/bin/env bash
# Checks that every C++ file follows the repository's .clang-format; lists the
# files that do not and exits 1. Fix with: clang-format -i FILE...
# With --changed, only files changed against origin/main (or HEAD) are checked.
set -euo pipefail
cd "$(dirname "$0")/.."
command -v clang-format >/dev/null || { echo "clang-format not found (apt-get install clang-format)" >&2; exit 1; }
if git rev-parse --git-dir >/dev/null 2>&1; then
    if [[ "${1:-}" == "--changed" ]]; then
        base=$(git rev-parse -q --verify origin/main || git rev-parse HEAD)
        mapfile -t files < <({ git diff --name-only "$base" -- '*.cpp' '*.h'; git ls-files --others --exclude-standard -- '*.cpp' '*.h'; } | sort -u)
    else
        mapfile -t files < <(git ls-files -- '*.cpp' '*.h')
    fi
else
    mapfile -t files < <(find src tests bench fuzz -name '*.cpp' -o -name '*.h')
fi
# clang-format names each file that differs in its warnings ("FILE:LINE:COL: error: ...").
mapfile -t bad < <(printf '%s\0' "${files[@]}" | xargs -0 -r -n 50 -P 4 \
    clang-format --dry-run --Werror 2>&1 >/dev/null | sed -n 's/^\([^:]*\):[0-9]*:[0-9]*: error:.*/\1/p' | sort -u)
if [[ ${#bad[@]} -gt 0 ]]; then
    printf 'not formatted: %s\n' "${bad[@]}"
    echo "format with: clang-format -i ${bad[*]}" >&2
    exit 1
fi
echo "C++ format: ${#files[@]} files follow .clang-format"

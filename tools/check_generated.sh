#!/usr/bin/env bash
# Proves the committed sounds, UI images, test terrain and locations still come from their
# generators: regenerates them into a temporary folder and compares.
# Prints every file that differs, is missing or is left over; exits 1 if any.
# Usage: tools/check_generated.sh
set -euo pipefail

here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
root="$(dirname "$here")"
tmp="$(mktemp -d)"
trap 'rm -rf "$tmp"' EXIT

python3 "$here/gen_sounds.py" "$tmp/sounds" >/dev/null
"$here/render_ui_art.sh" "$tmp/ui" >/dev/null

status=0
compare() {  # compare DIR_FRESH DIR_COMMITTED EXT
    local fresh="$1" committed="$2" ext="$3" f name
    for f in "$fresh"/*."$ext"; do
        name="$(basename "$f")"
        if [[ ! -f "$committed/$name" ]]; then
            echo "missing: ${committed#"$root"/}/$name is generated but not committed"
            status=1
        elif ! cmp -s "$f" "$committed/$name"; then
            echo "differs: ${committed#"$root"/}/$name"
            status=1
        fi
    done
    for f in "$committed"/*."$ext"; do
        [[ -e "$f" ]] || continue
        name="$(basename "$f")"
        if [[ ! -f "$fresh/$name" ]]; then
            echo "stale: ${committed#"$root"/}/$name has no generator source"
            status=1
        fi
    done
}
compare "$tmp/sounds" "$root/assets/sounds" wav
compare "$tmp/ui" "$root/assets/ui" png
python3 "$here/gen_render_terrain.py" "$tmp/render_test_hills.json"
if ! cmp -s "$tmp/render_test_hills.json" "$root/assets/terrain/render_test_hills.json"; then
    echo "differs: assets/terrain/render_test_hills.json"
    status=1
fi

if ! python3 "$here/levels/check_generated.py"; then
    status=1
fi

if [[ $status -eq 0 ]]; then
    echo "generated assets are up to date"
else
    echo "regenerate with: python3 tools/gen_sounds.py && tools/render_ui_art.sh && python3 tools/gen_render_terrain.py && python3 tools/levels/gen_levels.py" >&2
fi
exit $status

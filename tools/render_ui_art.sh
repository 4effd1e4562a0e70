#!/usr/bin/env bash
# Renders every SVG in tools/ui_art/ to a PNG of the same name.
# Usage: tools/render_ui_art.sh [OUT_DIR]   (default: assets/ui)
# Each SVG's width and height are its pixel size (twice the size it is shown at).
# Text uses "DejaVu Sans" Bold (package fonts-dejavu-core); librsvg2-bin gives rsvg-convert.
set -euo pipefail

here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
src="$here/ui_art"
out="${1:-$(dirname "$here")/assets/ui}"

command -v rsvg-convert >/dev/null || { echo "rsvg-convert not found (apt-get install librsvg2-bin)" >&2; exit 1; }
mkdir -p "$out"

count=0
for svg in "$src"/*.svg; do
    name="$(basename "${svg%.svg}")"
    rsvg-convert --format=png --output="$out/$name.png" "$svg"
    count=$((count + 1))
done
echo "rendered $count images into $out"

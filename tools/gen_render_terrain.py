#!/usr/bin/env python3
"""Writes assets/terrain/render_test_hills.json: the rolling valley of the
renderer's test scene. A flat strip runs along the grid's middle (the road);
hills rise on both sides. Deterministic: the same file every run.

Usage: tools/gen_render_terrain.py [--check] [OUT_FILE]"""
import json
import math
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from genkit.output import Output  # noqa: E402

NX = NZ = 81
SIZE = [320.0, 24.0, 320.0]


def height01(x, z):
    # x, z in metres from the grid's centre line (x) and corner (z).
    side = abs(x)
    rise = min(1.0, max(0.0, (side - 12.0) / 60.0))
    rise = rise * rise * (3 - 2 * rise)
    hills = (0.55 + 0.25 * math.sin(z * 0.045 + x * 0.02) + 0.15 * math.sin(x * 0.11 + 1.3)
             + 0.08 * math.sin(z * 0.17 - x * 0.07))
    return max(0.0, min(1.0, rise * hills))


def main():
    heights = []
    for j in range(NZ):
        for i in range(NX):
            x = i * SIZE[0] / (NX - 1) - SIZE[0] / 2
            z = j * SIZE[2] / (NZ - 1)
            heights.append(round(height01(x, z), 4))
    here = os.path.dirname(os.path.abspath(__file__))
    check = "--check" in sys.argv
    rest = [a for a in sys.argv[1:] if a != "--check"]
    # An output path may be given (to write it elsewhere).
    path = rest[0] if rest else os.path.join(here, "..", "assets", "terrain", "render_test_hills.json")
    out = Output(os.path.dirname(path), check)
    out.write(os.path.basename(path), json.dumps({"samples": [NX, NZ], "size": SIZE, "heights": heights},
                                                 separators=(",", ":")) + "\n")
    return out.finish("python3 tools/gen_render_terrain.py")


if __name__ == "__main__":
    sys.exit(main())

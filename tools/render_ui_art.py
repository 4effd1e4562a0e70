#!/usr/bin/env python3
"""Renders every SVG in tools/ui_art/ to a PNG of the same name.

Usage: tools/render_ui_art.py [--check] [OUT_DIR]   (default: assets/ui;
       --check compares with the committed images, by their pixels, and writes nothing)

Each SVG's width and height are its pixel size (twice the size it is shown at).
Text uses "DejaVu Sans" Bold (package fonts-dejavu-core); librsvg2-bin gives rsvg-convert."""
import os
import shutil
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
from genkit.output import Output  # noqa: E402


def main(argv):
    check = "--check" in argv
    rest = [a for a in argv[1:] if a != "--check"]
    if not shutil.which("rsvg-convert"):
        print("rsvg-convert not found (apt-get install librsvg2-bin)")
        return 1
    out = Output(rest[0] if rest else os.path.join(os.path.dirname(HERE), "assets", "ui"), check)
    src = os.path.join(HERE, "ui_art")
    with tempfile.TemporaryDirectory() as tmp:
        for svg in sorted(f for f in os.listdir(src) if f.endswith(".svg")):
            png = os.path.join(tmp, svg[:-4] + ".png")
            subprocess.run(["rsvg-convert", "--format=png", "--output=" + png,
                            os.path.join(src, svg)], check=True)
            with open(png, "rb") as f:
                out.write(svg[:-4] + ".png", f.read())
    out.owned(".", suffix=".png")
    return out.finish("python3 tools/render_ui_art.py")


if __name__ == "__main__":
    sys.exit(main(sys.argv))

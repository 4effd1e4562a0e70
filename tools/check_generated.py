#!/usr/bin/env python3
"""Proves every generated file in assets/ still comes from its generator: runs each
generator with --check (they compare with the committed files and write nothing),
side by side, and prints what each reports. Exit status 1 if any file is out of date.

  python3 tools/check_generated.py

A new generator joins the list below; it must take --check."""
import os
import subprocess
import sys
from concurrent.futures import ThreadPoolExecutor

HERE = os.path.dirname(os.path.abspath(__file__))

GENERATORS = [
    "gen_sounds.py",
    "render_ui_art.py",
    "gen_render_terrain.py",
    "gen_stage.py",
    "gen_course.py",
    "levels/gen_levels.py",
    "courses/gen_courses.py",
]


def check(script):
    r = subprocess.run([sys.executable, os.path.join(HERE, script), "--check"],
                       stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
    return script, r.returncode, r.stdout


def main():
    with ThreadPoolExecutor(len(GENERATORS)) as pool:
        results = list(pool.map(check, GENERATORS))
    bad = 0
    for script, rc, text in results:
        lines = [l for l in text.splitlines() if not l.startswith("warning:")]
        if rc != 0:
            bad += 1
            print("== tools/%s --check failed:" % script)
            print("\n".join("   " + l for l in lines))
    if bad:
        return 1
    print("generated assets are up to date (%d generators)" % len(GENERATORS))
    return 0


if __name__ == "__main__":
    sys.exit(main())

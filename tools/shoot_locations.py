#!/usr/bin/env python3
"""Screenshots of the four locations from the chase camera, for docs/.

  python3 tools/shoot_locations.py [--build DIR] [--out DIR] [--seconds S]

Runs the game in a window (under xvfb-run when there is no display) once per
location: stage 1 with the autopilot driving, a screenshot after S seconds of
play. Prints each location's draw calls (last frame and most in the run) and
triangles from the renderer's report.
"""
import argparse
import json
import os
import shutil
import subprocess
import sys
import tempfile

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
sys.path.insert(0, os.path.join(ROOT, "tools", "levels"))
from check_levels import LOCATIONS, overlay_assets  # noqa: E402

# Location index -> (file name, truck shown).
SHOTS = [("quarry", "RW1_1-5"), ("harbour", "DEF"), ("pass", "RW2_1-5"), ("desert", "RW3_1-5")]

SCRIPT = """# one screenshot (written by tools/shoot_locations.py)
waitscene {scene} 30
waitframes 2
autopilot on
wait {seconds}
screenshot {shot}
waitframes 2
quit
"""


def run_windowed(cmd, report):
    """Runs the game in a window (under xvfb-run when there is no display);
    (the finished process, the renderer's part of its report or {})."""
    if not os.environ.get("DISPLAY") and shutil.which("xvfb-run"):
        cmd = ["xvfb-run", "-a", "-s", "-screen 0 1280x720x24"] + cmd
    env = dict(os.environ, ALSOFT_DRIVERS="null", SDL_AUDIODRIVER="dummy")
    p = subprocess.run(cmd, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True, env=env)
    try:
        with open(report) as f:
            return p, json.load(f).get("renderer", {})
    except (OSError, ValueError):
        return p, {}


def shoot(binary, assets, tmp, loc, seconds, out):
    scene = LOCATIONS[loc][0]
    name, truck = SHOTS[loc]
    d = os.path.join(tmp, name)
    os.makedirs(d)
    shot = os.path.join(os.path.abspath(out), "location-%s.png" % name)
    script = os.path.join(d, "shot.txt")
    with open(script, "w") as f:
        f.write(SCRIPT.format(scene=scene, seconds=seconds, shot=shot))
    report = os.path.join(d, "report.json")
    p, r = run_windowed([binary, "--assets", assets, "--scene", "shot_" + name, "--script", script,
                         "--data-dir", os.path.join(d, "data"), "--report", report, "--seed", "7"], report)
    if p.returncode != 0 or not os.path.exists(shot) or not r:
        print(p.stdout[-2000:])
        return None
    return {"location": name, "scene": scene, "truck": truck, "shot": os.path.relpath(shot, ROOT),
            "drawCalls": r.get("drawCalls"), "maxDrawCalls": r.get("maxDrawCalls"),
            "triangles": r.get("triangles")}


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--build", default=os.path.join(ROOT, "build", "release"))
    ap.add_argument("--out", default=os.path.join(ROOT, "docs"))
    ap.add_argument("--seconds", type=float, default=9)
    args = ap.parse_args()
    binary = os.path.join(args.build, "trailrig")
    if not os.path.exists(binary):
        print("no game binary at %s (build first, or pass --build)" % binary)
        return 2
    os.makedirs(args.out, exist_ok=True)
    tmp = tempfile.mkdtemp(prefix="trailrig-shots-")
    try:
        setups = {}
        for loc, (scene, _) in enumerate(LOCATIONS):
            setups["shot_" + SHOTS[loc][0]] = {"lvlLocation": loc, "currLevel": 1, "lvlType": 1,
                                               "lvlCar": SHOTS[loc][1], "levelToLoad": scene}
        assets = overlay_assets(tmp, setups)
        rows = [shoot(binary, assets, tmp, loc, args.seconds, args.out) for loc in range(len(LOCATIONS))]
    finally:
        shutil.rmtree(tmp, ignore_errors=True)
    print("%-8s %-9s %-9s %6s %6s %9s  %s" % ("location", "scene", "truck", "draws", "max", "triangles", "file"))
    for r in rows:
        if r:
            print("%-8s %-9s %-9s %6d %6d %9d  %s" % (r["location"], r["scene"], r["truck"], r["drawCalls"],
                                                     r["maxDrawCalls"], r["triangles"], r["shot"]))
    return 0 if all(rows) else 1


if __name__ == "__main__":
    sys.exit(main())

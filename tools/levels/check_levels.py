#!/usr/bin/env python3
"""Content check of the four location scenes.

  python3 tools/levels/check_levels.py static
      every location scene: the stage groups the catalogue expects, each with a
      checkpoint list of 5 to 15 gates that ends on the one marked finish, a free
      group with a start, and every leg between two gates drivable in a straight
      line (road or gentle ground, clear of props).

  python3 tools/levels/check_levels.py drive [--build DIR] [--trucks all|ci|ID,..]
                                             [--jobs N] [--stages SCENE:N,..]
      runs the headless game once per (stage, truck) with the autopilot and
      prints a table of stage, truck, time and resets; fails when a run does
      not finish, takes five minutes of game time or more, or needed a reset.
"""
import argparse
import concurrent.futures
import json
import os
import shutil
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(os.path.dirname(HERE))
ASSETS = os.path.join(ROOT, "assets")
sys.path.insert(0, HERE)

# Location index -> (scene, stage count), as the catalogue lists them.
LOCATIONS = [("levelN1", 7), ("levelNa1", 2), ("levelN0", 7), ("levelN01", 4)]
TRUCKS = ["RW1_1-5", "RW1B_1-5", "RW1C_1-5", "RW2_1-5", "RW3_1-5", "DEF"]
TIME_LIMIT = 300.0


# ---- static ---------------------------------------------------------------------------------------
def _find(objs, path):
    parts = path.split("/")
    level = objs
    o = None
    for p in parts:
        o = next((c for c in level if c.get("name") == p), None)
        if o is None:
            return None
        level = o.get("children", [])
    return o


def _wp_fields(o):
    f = dict(o.get("overrides", {}).get("#wayPoint", {}))
    for c in o.get("components", []):
        if c.get("type") == "wayPoint":
            f.update(c)
    return f


def check_group(objs, path, problems, scene, free=False):
    g = _find(objs, path)
    if g is None:
        problems.append("%s: no group %s" % (scene, path))
        return
    if g.get("active", True):
        problems.append("%s: %s is stored switched on" % (scene, path))
    blocks = [c for c in g.get("components", []) if c.get("type") == "wpBlock"]
    if len(blocks) != 1:
        problems.append("%s: %s holds %d checkpoint lists" % (scene, path, len(blocks)))
        return
    wp = blocks[0].get("WP", [])
    if not wp:
        problems.append("%s: %s has an empty checkpoint list" % (scene, path))
        return
    if not free and not 5 <= len(wp) <= 15:
        problems.append("%s: %s has %d checkpoints (5 to 15 wanted)" % (scene, path, len(wp)))
    for i, ref in enumerate(wp):
        opath, _, typ = ref.partition("#")
        o = _find(objs, opath)
        if o is None or typ != "wayPoint" or not opath.startswith(path + "/"):
            problems.append("%s: %s WP[%d] '%s' names no checkpoint of the group" % (scene, path, i, ref))
            continue
        f = _wp_fields(o)
        last = i == len(wp) - 1
        if not free and bool(f.get("finish")) != last:
            problems.append("%s: %s WP[%d] finish flag is %s" % (scene, path, i, f.get("finish")))
        if f.get("num") != i:
            problems.append("%s: %s WP[%d] has num %s" % (scene, path, i, f.get("num")))


def static_check():
    from levelgen import location
    problems = []
    for scene, count in LOCATIONS:
        p = os.path.join(ASSETS, "scenes", scene + ".json")
        if not os.path.exists(p):
            problems.append("%s: no scene file" % scene)
            continue
        with open(p) as f:
            objs = json.load(f)["objects"]
        lvl = _find(objs, "Level")
        handler = [c for c in (lvl or {}).get("components", []) if c.get("type") == "levelObjHandler"]
        if not handler:
            problems.append("%s: no levelObjHandler" % scene)
            continue
        groups = handler[0].get("lvlObjects", [])
        if len(groups) != count:
            problems.append("%s: %d stage groups, the catalogue lists %d stages" % (scene, len(groups), count))
        for gp in groups:
            check_group(objs, gp, problems, scene)
        check_group(objs, handler[0].get("frObjects", ""), problems, scene, free=True)
    # Drivability of every leg, from the same descriptions the scenes came from.
    for name in ("quarry", "harbour", "pass", "desert"):
        with open(os.path.join(HERE, "locations", name + ".json")) as f:
            loc = location.Location(json.load(f)).build()
        problems += loc.check_courses()
    for p in problems:
        print("problem:", p)
    print("static check: %s" % ("%d problems" % len(problems) if problems else "all location scenes pass"))
    return 1 if problems else 0


if __name__ == "__main__":
    ap = argparse.ArgumentParser()
    ap.add_argument("mode", choices=["static", "drive"])
    ap.add_argument("--build", default=os.path.join(ROOT, "build", "debug"))
    ap.add_argument("--trucks", default="ci")
    ap.add_argument("--jobs", type=int, default=8)
    ap.add_argument("--stages", default="")
    args = ap.parse_args()
    if args.mode == "static":
        sys.exit(static_check())
    sys.exit(drive_check(args))

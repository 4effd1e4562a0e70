#!/usr/bin/env python3
"""Content check of the four location scenes.

  python3 tools/levels/check_levels.py static
      every location scene: the stage groups the catalogue expects, each with a
      checkpoint list of 5 to 15 gates that ends on the one marked finish, a free
      group with a start, every leg between two gates drivable in a straight
      line (road or gentle ground, clear of props), no step a small truck
      beaches on along a leg or at a road deck's edge, no ground standing
      through a bridge's deck, and a loading bay and a delivery zone in free
      driving and in at least one stage.

  python3 tools/levels/check_levels.py drive [--build DIR] [--trucks all|ci|ID,..]
                                             [--jobs N] [--stages SCENE:N,..]
      runs the headless game once per (stage, truck) with the autopilot and
      prints a table of stage, truck, time and resets; fails when a run does
      not finish, takes five minutes of game time or more, or needed a reset.
"""
import argparse
import concurrent.futures
import glob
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


def _holds(objs, path, template_names):
    """Children of the group at `path` that are instances of one of these prop templates."""
    g = _find(objs, path) or {}
    return [c for c in g.get("children", []) if c.get("template", "").split("/")[-1] in template_names]


def check_cargo(objs, groups, free, problems, scene):
    """Free driving has a loading bay and a delivery zone, and so has at least
    one stage (the generator checks that its route reaches the bay first)."""
    bays, zones = ("LoadingBay", "LoadingBayL", "CraneBay"), ("DeliveryZone",)
    if not _holds(objs, free, bays) or not _holds(objs, free, zones):
        problems.append("%s: free driving lacks a loading bay or a delivery zone" % scene)
    if not any(_holds(objs, g, bays) and _holds(objs, g, zones) for g in groups):
        problems.append("%s: no stage has both a loading bay and a delivery zone" % scene)
    for g in groups + [free]:
        for b in _holds(objs, g, bays):
            load = b.get("overrides", {}).get("#loadSpawn", {}).get("load", ["Props/CargoCrate"])
            if not load or not os.path.exists(os.path.join(ASSETS, load[0] + ".json")):
                problems.append("%s: %s/%s loads no cargo template (%s)" % (scene, g, b.get("name"), load))


def check_mesh_winding():
    """Road collision meshes face up in the engine's winding (clockwise seen
    from above): across the inner edges of a back-facing mesh the physics
    keeps the raw edge normals, and a wheel rim skimming the deck is thrown."""
    problems = []
    for path in sorted(glob.glob(os.path.join(ASSETS, "terrain", "*_collision.json"))):
        with open(path) as f:
            m = json.load(f)
        v, t = m["vertices"], m["triangles"]
        down = flat = 0
        for i in range(0, len(t), 3):
            a, b, c = (v[3 * k:3 * k + 3] for k in t[i:i + 3])
            e1 = [b[j] - a[j] for j in range(3)]
            e2 = [c[j] - a[j] for j in range(3)]
            ny = e1[2] * e2[0] - e1[0] * e2[2]
            if abs(ny) < 1e-9:
                continue  # the skirts down the deck's edges
            flat += 1
            down += ny < 0
        if flat and down * 20 > flat:
            problems.append("%s: %d of %d triangles face down" % (os.path.relpath(path, ROOT), down, flat))
    return problems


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
        check_cargo(objs, groups, handler[0].get("frObjects", ""), problems, scene)
    problems += check_mesh_winding()
    # Drivability of every leg, from the same descriptions the scenes came from.
    for name in ("quarry", "harbour", "pass", "desert"):
        with open(os.path.join(HERE, "locations", name + ".json")) as f:
            loc = location.Location(json.load(f)).build()
        problems += loc.check_courses()
    for p in problems:
        print("problem:", p)
    print("static check: %s" % ("%d problems" % len(problems) if problems else "all location scenes pass"))
    return 1 if problems else 0


# ---- drive -------------------------------------------------------------------------------------------
def overlay_assets(tmp, setups, base=None):
    """An assets folder that is the real one plus one start-up scene per run:
    each holds the game-state record with the level choice filled in, its
    catalogue, and the loading script, which then loads the location."""
    base = base or ASSETS
    a = os.path.join(tmp, "assets")
    os.makedirs(os.path.join(a, "scenes"))
    for e in os.listdir(base):
        if e != "scenes":
            os.symlink(os.path.join(base, e), os.path.join(a, e))
    for e in os.listdir(os.path.join(base, "scenes")):
        os.symlink(os.path.join(base, "scenes", e), os.path.join(a, "scenes", e))
    for name, fields in setups.items():
        scene = {"objects": [
            {"name": "DATA", "components": [dict({"type": "DATA"}, **fields)],
             "children": [{"name": "gameData", "components": [{"type": "gameData"}]}]},
            {"name": "levelload", "components": [{"type": "levelload"}]}]}
        with open(os.path.join(a, "scenes", name + ".json"), "w") as f:
            json.dump(scene, f)
    return a


DRIVE_SCRIPT = """# one autopilot run (written by tools/levels/check_levels.py)
waitscene {scene} 30
waitframes 2
autopilot on
waitfield GameControl FINISH true {limit}
dump GameControl
quit
"""


def run_one(binary, assets, work, run):
    name, scene, stage, truck = run["setup"], run["scene"], run["stage"], run["truck"]
    d = os.path.join(work, name)
    os.makedirs(d, exist_ok=True)
    script = os.path.join(d, "drive.txt")
    with open(script, "w") as f:
        f.write(DRIVE_SCRIPT.format(scene=scene, limit=int(TIME_LIMIT + 30)))
    report = os.path.join(d, "report.json")
    t0 = time.time()
    p = subprocess.run([binary, "--headless", "--assets", assets, "--scene", name, "--script", script,
                        "--data-dir", os.path.join(d, "data"), "--report", report, "--seed", "7",
                        "--autopilot"],
                       stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True,
                       env=dict(os.environ, ALSOFT_DRIVERS="null", SDL_AUDIODRIVER="dummy"))
    wall = time.time() - t0
    out = {"scene": scene, "stage": stage, "truck": truck, "wall": wall, "ok": False,
           "time": None, "resets": None, "note": ""}
    gc = None
    for line in p.stdout.splitlines():
        if line.startswith("{") and '"GameControl"' in line:
            try:
                gc = json.loads(line)
            except ValueError:
                pass
    resets = sum(1 for l in p.stdout.splitlines() if l.startswith("autopilot: reset"))
    try:
        with open(report) as f:
            resets = json.load(f).get("autopilot", {}).get("resets", resets)
    except (OSError, ValueError):
        pass
    out["resets"] = resets
    if gc:
        comp = next((c for c in gc.get("components", []) if c.get("type") == "GameControl"), gc)
        out["time"] = comp.get("gameTime")
        finished = bool(comp.get("FINISH"))
        out["ok"] = finished and out["time"] is not None and out["time"] < TIME_LIMIT and resets == 0
        if not finished:
            out["note"] = "did not finish"
    else:
        tail = [l for l in p.stdout.splitlines() if l.strip()][-3:]
        out["note"] = "exit %d: %s" % (p.returncode, " | ".join(tail)[:200])
    with open(os.path.join(d, "log.txt"), "w") as f:
        f.write(p.stdout)
    return out


def trace(args):
    """One run, with the truck's place and the checkpoint it heads for every
    half second: for finding where and why a course troubles the autopilot."""
    binary = os.path.join(args.build, "trailrig")
    scene, stage = args.stages.split(":")
    stage = int(stage)
    loc = next(i for i, (s, _) in enumerate(LOCATIONS) if s == scene)
    truck = args.trucks if args.trucks not in ("ci", "all") else TRUCKS[0]
    tmp = tempfile.mkdtemp(prefix="trailrig-trace-")
    fields = {"lvlLocation": loc, "currLevel": stage, "lvlType": 1, "lvlCar": truck, "levelToLoad": scene}
    assets = overlay_assets(tmp, {"trace": fields}, args.assets)
    lines = ["waitscene %s 30" % scene, "waitframes 2", "autopilot on"]
    for _ in range(int(TIME_LIMIT * 2)):
        lines += ["waitframes 30", "dump GameControl", 'dump "%s"' % truck]
    script = os.path.join(tmp, "trace.txt")
    with open(script, "w") as f:
        f.write("\n".join(lines) + "\n")
    p = subprocess.run([binary, "--headless", "--assets", assets, "--scene", "trace", "--script", script,
                        "--data-dir", os.path.join(tmp, "data"), "--seed", "7"],
                       stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True,
                       env=dict(os.environ, ALSOFT_DRIVERS="null", SDL_AUDIODRIVER="dummy"))
    t = 0.0
    gc = None
    for line in p.stdout.splitlines():
        if line.startswith("autopilot:"):
            print("      ", line)
            continue
        if not line.startswith("{"):
            continue
        j = json.loads(line)
        comps = {c.get("type"): c for c in j.get("components", [])}
        if "GameControl" in comps:
            gc = comps["GameControl"]
            continue
        if "carDriver" in comps and gc:
            t += 0.5
            pos = j.get("position", [0, 0, 0])
            rot = j.get("rotation", [0, 0, 0])
            cd = comps["carDriver"]
            print("%6.1f wp %2s  pos %7.1f %6.1f %7.1f  rot %5.0f %5.0f %5.0f  speed %5.1f%s" % (
                t, gc.get("activeWP"), pos[0], pos[1], pos[2], rot[0], rot[1], rot[2],
                cd.get("speed", 0), "  FINISH" if gc.get("FINISH") else ""))
            if gc.get("FINISH"):
                break
    shutil.rmtree(tmp, ignore_errors=True)
    return 0


def drive_check(args):
    binary = os.path.join(args.build, "trailrig")
    if not os.path.exists(binary):
        print("no game binary at %s (build first, or pass --build)" % binary)
        return 2
    if args.trucks == "all":
        trucks = TRUCKS
    elif args.trucks == "ci":
        trucks = None  # one truck per stage, taking turns through the six
    else:
        trucks = args.trucks.split(",")
    only = set(args.stages.split(",")) if args.stages else None
    runs = []
    k = 0
    for loc, (scene, count) in enumerate(LOCATIONS):
        for stage in range(1, count + 1):
            if only and "%s:%d" % (scene, stage) not in only and scene not in only:
                continue
            for truck in (trucks or [TRUCKS[k % len(TRUCKS)]]):
                name = "check_%s_%d_%s" % (scene, stage, truck.replace("-", "_"))
                runs.append({"setup": name, "scene": scene, "stage": stage, "truck": truck,
                             "fields": {"lvlLocation": loc, "currLevel": stage, "lvlType": 1,
                                        "lvlCar": truck, "levelToLoad": scene}})
            k += 1
    tmp = tempfile.mkdtemp(prefix="trailrig-levels-")
    try:
        assets = overlay_assets(tmp, {r["setup"]: r["fields"] for r in runs}, args.assets)
        t0 = time.time()
        with concurrent.futures.ThreadPoolExecutor(args.jobs) as ex:
            results = list(ex.map(lambda r: run_one(binary, assets, os.path.join(tmp, "runs"), r), runs))
        wall = time.time() - t0
        print("%-9s %5s  %-9s %9s %6s %8s  %s" % ("scene", "stage", "truck", "time", "resets", "wall", ""))
        bad = 0
        for r in results:
            t = "%8.1fs" % r["time"] if r["time"] is not None else "       -"
            print("%-9s %5d  %-9s %9s %6s %7.1fs  %s" % (r["scene"], r["stage"], r["truck"], t,
                                                       r["resets"], r["wall"], "ok" if r["ok"] else "FAIL " + r["note"]))
            bad += not r["ok"]
        game = sum(r["time"] or 0 for r in results)
        print("%d runs, %d failed; %.0f s of game time in %.0f s wall (%d jobs)" % (len(results), bad, game, wall, args.jobs))
        if bad:
            print("logs kept in", tmp)
            tmp = None
        return 1 if bad else 0
    finally:
        if tmp:
            shutil.rmtree(tmp, ignore_errors=True)


if __name__ == "__main__":
    ap = argparse.ArgumentParser()
    ap.add_argument("mode", choices=["static", "drive", "trace"])
    ap.add_argument("--build", default=os.path.join(ROOT, "build", "debug"))
    ap.add_argument("--trucks", default="ci")
    ap.add_argument("--jobs", type=int, default=8)
    ap.add_argument("--stages", default="")
    ap.add_argument("--assets", default=None, help="assets folder to run against (default: the repository's)")
    args = ap.parse_args()
    if args.mode == "static":
        sys.exit(static_check())
    sys.exit(trace(args) if args.mode == "trace" else drive_check(args))

#!/usr/bin/env python3
"""Content check of the obstacle courses.

  python3 tools/courses/check_courses.py static
      every course scene "level1".."level15" and every free-roam scene: its
      course number and kind, the course rig and car (which bring "GENERAL",
      "Main Camera", "camCheck", "cshadow" and "taillights"), a finish (a ball
      finish and a ball in a ball course), a reset list on the car that covers
      every reset point's number (element 0 the start), the autopilot's route;
      at least two ball courses and a free course whose free-roam scene exists;
      and, across the set, every kind of course object.

  python3 tools/courses/check_courses.py drive [--build DIR] [--jobs N] [--only SCENE,..]
      the autopilot drives every course and free-roam scene headless; prints a
      table of course, kind, time, resets, falls and score; fails when a run
      crashes, does not finish within five minutes on the course clock, or
      needed a reset or fell into a reset zone.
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
COURSES = 15
TIME_LIMIT = 300.0

# Tags and components every course object kind comes with, across the set.
TAGS = ["puBoost", "puSpeed", "puTorque", "pdBoost", "FAIL", "FAILF", "FAILR", "resetPoint"]
COMPONENTS = ["RotateObject", "fan", "rotateArrow", "rotateFinish", "suspension", "instantDestroy",
              "collisionSound", "Seesaw"]


# ---- static ---------------------------------------------------------------------------------------
_templates = {}


def template(path):
    if path not in _templates:
        with open(os.path.join(ASSETS, path + ".json")) as f:
            _templates[path] = json.load(f)["root"]
    return _templates[path]


def expand(o, tags, comps, names):
    """Walks an object and the templates it instances: its tags, component
    types and object names (what the scene holds once loaded)."""
    t = o.get("template")
    if t:
        root = template(t)
        expand(root, tags, comps, names)
    if o.get("tag"):
        tags.add(o["tag"])
    names.add(o.get("name", ""))
    for c in o.get("components", []):
        comps.add(c["type"])
    for c in o.get("children", []):
        expand(c, tags, comps, names)


def find(objects, name):
    for o in objects:
        if o.get("name") == name:
            return o
        r = find(o.get("children", []), name)
        if r:
            return r
    return None


def all_objects(objects):
    for o in objects:
        yield o
        yield from all_objects(o.get("children", []))


def check_scene(scene, problems):
    path = os.path.join(ASSETS, "scenes", scene + ".json")
    if not os.path.exists(path):
        problems.append("%s: no scene file" % scene)
        return None
    with open(path) as f:
        objs = json.load(f)["objects"]
    tags, comps, names = set(), set(), set()
    for o in objs:
        expand(o, tags, comps, names)
    rig = find(objs, "CourseRig")
    car = find(objs, "CourseCar")
    if not rig or rig.get("template") != "Prefabs/CourseRig":
        problems.append("%s: no course rig" % scene)
        return None
    if not car or car.get("template") != "Prefabs/CourseCar":
        problems.append("%s: no course car" % scene)
        return None
    for need in ("GENERAL", "Main Camera", "camCheck", "cshadow", "taillights"):
        if need not in names:
            problems.append("%s: no object named %r" % (scene, need))
    mc = rig.get("overrides", {}).get("GENERAL#MainControl", {})
    level, kind = mc.get("level"), mc.get("levelType", "")
    if scene.startswith("level") and level != int(scene[5:]):
        problems.append("%s: its controller says course %r" % (scene, level))
    if scene.startswith("freeroam") and (level != int(scene[8:]) or kind != "free"):
        problems.append("%s: a free-roam scene is its free course's number and kind \"free\"" % scene)
    finishes = [o for o in all_objects(objs) if o.get("template") in ("Prefabs/Course/Finish", "Prefabs/Course/BallFinish")]
    car_fin = [o for o in finishes if o["template"] == "Prefabs/Course/Finish"]
    ball_fin = [o for o in finishes if o["template"] == "Prefabs/Course/BallFinish"]
    if kind == "soccer":
        if not ball_fin or "ball" not in tags:
            problems.append("%s: a ball course needs a ball and a ball finish" % scene)
    elif not car_fin:
        problems.append("%s: no finish" % scene)
    # Reset points: numbered 1..n, each in the car's list at its number.
    resets = {}
    for o in all_objects(objs):
        if o.get("template") == "Prefabs/Course/ResetPoint":
            num = o.get("overrides", {}).get("#resetPoint", {}).get("num")
            resets[o["name"]] = num
    lst = car.get("overrides", {}).get("#Car", {}).get("resetPoint", [])
    if not lst or lst[0] != "Course/Start":
        problems.append("%s: the car's reset list does not start at the start" % scene)
    for name, num in resets.items():
        if not isinstance(num, int) or num < 1 or num >= len(lst) or lst[num] != "Course/" + name:
            problems.append("%s: reset point %s (num %r) is not element %r of the car's list" % (scene, name, num, num))
    if sorted(n for n in resets.values() if isinstance(n, int)) != list(range(1, len(resets) + 1)):
        problems.append("%s: reset points are not numbered 1..%d" % (scene, len(resets)))
    route = next((c for o in objs if o.get("name") == "AutopilotRoute" for c in o.get("components", [])), None)
    if not route or len(route.get("points", [])) < 2:
        problems.append("%s: no route for the autopilot" % scene)
    return {"scene": scene, "level": level, "kind": kind, "tags": tags, "comps": comps,
            "resets": len(resets)}


def static_check():
    problems = []
    rows = []
    for n in range(1, COURSES + 1):
        r = check_scene("level%d" % n, problems)
        if r:
            rows.append(r)
    free = [r for r in rows if r["kind"] == "free"]
    extra = sorted(f[:-5] for f in os.listdir(os.path.join(ASSETS, "scenes")) if f.startswith("freeroam"))
    for scene in extra:
        r = check_scene(scene, problems)
        if r:
            rows.append(r)
    soccer = [r for r in rows if r["kind"] == "soccer"]
    if len(soccer) < 2:
        problems.append("the courses hold %d ball courses; at least two are wanted" % len(soccer))
    if not free:
        problems.append("no free course")
    for r in free:
        if "freeroam%d" % r["level"] not in extra:
            problems.append("free course %d: no scene freeroam%d for its crash replay" % (r["level"], r["level"]))
    tags = set().union(*(r["tags"] for r in rows)) if rows else set()
    comps = set().union(*(r["comps"] for r in rows)) if rows else set()
    for t in TAGS:
        if t not in tags:
            problems.append("no course holds an object tagged %r" % t)
    for c in COMPONENTS:
        if c not in comps:
            problems.append("no course holds a %s" % c)
    for r in rows:
        if "rotateFinish" not in r["comps"]:
            problems.append("%s: no turning finish marker (rotateFinish)" % r["scene"])
    for p in problems:
        print("problem:", p)
    print("%d course scenes checked (%d ball courses, %d free), %d problems" % (len(rows), len(soccer), len(free),
                                                                              len(problems)))
    return 1 if problems else 0


# ---- drive -------------------------------------------------------------------------------------------
DRIVE_SCRIPT = """# one autopilot run (written by tools/courses/check_courses.py)
waitscene {scene} 30
waitframes 2
waitfield GENERAL/MainControl END true {limit}
wait 0.2
quit
"""


def run_one(binary, work, scene):
    d = os.path.join(work, scene)
    os.makedirs(d, exist_ok=True)
    script = os.path.join(d, "drive.txt")
    # Real seconds: the course runs at time scale 0.8 and its clock at 0.96 of real time.
    with open(script, "w") as f:
        f.write(DRIVE_SCRIPT.format(scene=scene, limit=int(TIME_LIMIT / 0.96 + 30)))
    report = os.path.join(d, "report.json")
    t0 = time.time()
    p = subprocess.run([binary, "--headless", "--scene", scene, "--script", script, "--data-dir",
                        os.path.join(d, "data"), "--report", report, "--seed", "7", "--autopilot"],
                       stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True,
                       env=dict(os.environ, ALSOFT_DRIVERS="null", SDL_AUDIODRIVER="dummy"))
    out = {"scene": scene, "wall": time.time() - t0, "ok": False, "time": None, "resets": None,
           "falls": None, "score": None, "kind": "", "note": ""}
    try:
        with open(report) as f:
            rep = json.load(f)
    except (OSError, ValueError):
        rep = {}
    ap = rep.get("courseAutopilot", {})
    out.update(time=ap.get("time"), resets=ap.get("resets"), falls=ap.get("falls"), score=ap.get("score"))
    with open(os.path.join(ROOT, "assets", "scenes", scene + ".json")) as f:
        mc = find(json.load(f)["objects"], "CourseRig").get("overrides", {}).get("GENERAL#MainControl", {})
    out["kind"] = mc.get("levelType", "")
    if ap.get("crashes"):
        out["note"] = "crashed"
    elif not ap.get("finishes"):
        tail = [l for l in p.stdout.splitlines() if l.strip()][-2:]
        out["note"] = "did not finish: " + " | ".join(tail)[:160]
    elif ap.get("resets") or ap.get("falls"):
        out["note"] = "needed a reset"
    elif out["time"] is None or out["time"] >= TIME_LIMIT:
        out["note"] = "took five minutes or more"
    else:
        out["ok"] = True
    with open(os.path.join(d, "log.txt"), "w") as f:
        f.write(p.stdout)
    return out


def drive_check(args):
    binary = os.path.join(args.build, "trailrig")
    if not os.path.exists(binary):
        print("no game binary at %s (build first, or pass --build)" % binary)
        return 2
    scenes = ["level%d" % n for n in range(1, COURSES + 1)]
    scenes += sorted(f[:-5] for f in os.listdir(os.path.join(ASSETS, "scenes")) if f.startswith("freeroam"))
    if args.only:
        scenes = [s for s in scenes if s in args.only.split(",")]
    tmp = tempfile.mkdtemp(prefix="trailrig-courses-")
    try:
        t0 = time.time()
        with concurrent.futures.ThreadPoolExecutor(args.jobs) as ex:
            results = list(ex.map(lambda s: run_one(binary, tmp, s), scenes))
        wall = time.time() - t0
        print("%-10s %-7s %8s %6s %5s %6s %7s" % ("course", "kind", "time", "resets", "falls", "score", "wall"))
        bad = 0
        for r in results:
            t = "%7.1fs" % r["time"] if r["time"] is not None else "       -"
            print("%-10s %-7s %8s %6s %5s %6s %6.1fs  %s" % (r["scene"], r["kind"] or "-", t, r["resets"], r["falls"],
                                                            r["score"], r["wall"],
                                                            "ok" if r["ok"] else "FAIL " + r["note"]))
            bad += not r["ok"]
        game = sum(r["time"] or 0 for r in results)
        print("%d runs, %d failed; %.0f s on the course clocks in %.0f s wall (%d jobs)" % (len(results), bad, game,
                                                                                       wall, args.jobs))
        if bad:
            print("logs kept in", tmp)
            tmp = None
        return 1 if bad else 0
    finally:
        if tmp:
            shutil.rmtree(tmp, ignore_errors=True)


if __name__ == "__main__":
    ap = argparse.ArgumentParser()
    ap.add_argument("mode", choices=["static", "drive"])
    ap.add_argument("--build", default=os.path.join(ROOT, "build", "debug"))
    ap.add_argument("--jobs", type=int, default=4)
    ap.add_argument("--only", default="")
    args = ap.parse_args()
    sys.exit(static_check() if args.mode == "static" else drive_check(args))

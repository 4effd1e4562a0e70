#!/usr/bin/env python3
"""Screenshots of the courses from the course camera, for docs/courses/.

  python3 tools/courses/shoot_courses.py [--build DIR] [--out DIR] [--only SCENE,..]
                                         [--at SECONDS,..] [--full]

Runs the game in a window (under xvfb-run when there is no display) once per
course: a shot of the start board, then the autopilot drives and a shot is
taken at each of the given times on the course clock (default: the
description's "shot", else 8 s). Shots are halved (to 640 x 360) unless --full. Prints each
course's draw calls (in the last shot's frame and the most in any frame of the
run) and triangles, from the renderer's report.
"""
import argparse
import os
import shutil
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(os.path.dirname(HERE))
sys.path.insert(0, os.path.join(ROOT, "tools", "levels"))
sys.path.insert(0, os.path.join(ROOT, "tools"))
sys.path.insert(0, HERE)
from levelgen import png  # noqa: E402
from shoot_locations import run_windowed  # noqa: E402
import gen_courses  # noqa: E402


def halve(path):
    with open(path, "rb") as f:
        w, h, depth, ctype, raw = png.decode(f.read())
    bpp = {2: 3, 6: 4}[ctype]
    W, H = w // 2, h // 2
    out = bytearray(W * H * 3)
    stride = w * bpp
    for y in range(H):
        r0, r1 = 2 * y * stride, (2 * y + 1) * stride
        o = y * W * 3
        for x in range(W):
            i = 2 * x * bpp
            for c in range(3):
                v = (raw[r0 + i + c] + raw[r0 + i + bpp + c] + raw[r1 + i + c] + raw[r1 + i + bpp + c] + 2) // 4
                # Six bits a channel: the files come out about 40 % smaller, and look the same.
                out[o + 3 * x + c] = (v & 0xFC) | 2
    with open(path, "wb") as f:
        f.write(png.rgb8(W, H, out))


def shoot(binary, tmp, desc, times, out, full):
    scene = desc["scene"]
    d = os.path.join(tmp, scene)
    os.makedirs(d)
    shots = [os.path.join(os.path.abspath(out), "%s-start.png" % scene)]
    lines = ["waitscene %s 30" % scene, "waitframes 3", "screenshot %s" % shots[0], "autopilot on"]
    done = 0.0
    for k, t in enumerate(times):
        name = "%s-run.png" % scene if len(times) == 1 else "%s-run%d.png" % (scene, k + 1)
        shots.append(os.path.join(os.path.abspath(out), name))
        # The clock runs at 0.96 of real time once play is pressed (half a second in).
        lines += ["wait %g" % ((t - done) / 0.96 + (0.55 if k == 0 else 0)), "screenshot %s" % shots[-1]]
        done = t
    lines += ["waitframes 2", "quit"]
    script = os.path.join(d, "shot.txt")
    with open(script, "w") as f:
        f.write("\n".join(lines) + "\n")
    report = os.path.join(d, "report.json")
    p, r = run_windowed([binary, "--scene", scene, "--script", script, "--data-dir", os.path.join(d, "data"),
                         "--report", report, "--seed", "7"], report)
    if p.returncode != 0 or not all(os.path.exists(s) for s in shots) or not r:
        print(p.stdout[-2000:])
        return None
    if not full:
        for s in shots:
            halve(s)
    return {"scene": scene, "look": desc["look"], "drawCalls": r.get("drawCalls"),
            "maxDrawCalls": r.get("maxDrawCalls"), "triangles": r.get("triangles"),
            "shots": [os.path.relpath(s, ROOT) for s in shots]}


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--build", default=os.path.join(ROOT, "build", "release"))
    ap.add_argument("--out", default=os.path.join(ROOT, "docs", "courses"))
    ap.add_argument("--only", default="")
    ap.add_argument("--at", default="")
    ap.add_argument("--full", action="store_true")
    args = ap.parse_args()
    binary = os.path.join(args.build, "trailrig")
    if not os.path.exists(binary):
        print("no game binary at %s (build first, or pass --build)" % binary)
        return 2
    os.makedirs(args.out, exist_ok=True)
    only = set(args.only.split(",")) if args.only else None
    descs = [d for d in gen_courses.descriptions() if not only or d["scene"] in only]
    tmp = tempfile.mkdtemp(prefix="trailrig-course-shots-")
    try:
        rows = []
        for d in descs:
            times = [float(t) for t in args.at.split(",")] if args.at else [float(d.get("shot", 8))]
            rows.append(shoot(binary, tmp, d, times, args.out, args.full))
    finally:
        shutil.rmtree(tmp, ignore_errors=True)
    print("%-10s %-10s %6s %6s %9s" % ("scene", "look", "draws", "max", "triangles"))
    for r in rows:
        if r:
            print("%-10s %-10s %6d %6d %9d" % (r["scene"], r["look"], r["drawCalls"], r["maxDrawCalls"],
                                               r["triangles"]))
    return 0 if all(rows) else 1


if __name__ == "__main__":
    sys.exit(main())

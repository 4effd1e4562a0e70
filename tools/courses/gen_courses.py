#!/usr/bin/env python3
"""Builds the fifteen obstacle courses "level1".."level15" and the free-roam
scene from the descriptions in tools/courses/courses/*.json.

    python3 tools/courses/gen_courses.py               write into assets/
    python3 tools/courses/gen_courses.py --check       compare with assets/, write nothing; exit 1 on a difference
    python3 tools/courses/gen_courses.py --assets DIR  work on another assets folder
    python3 tools/courses/gen_courses.py --summary     each course's kind, look, length, pieces
    python3 tools/courses/gen_courses.py --preview DIR [SCENE..]   top-down maps of the layouts

Writes assets/scenes/<scene>.json for every description, and everything under
assets/courses/: props/ (the scenery templates), meshes/ (their meshes and each
course's merged deck and ground meshes), tex/ (textures).
"""
import json
import multiprocessing
import os
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
TOOLS = os.path.dirname(HERE)
ROOT = os.path.dirname(TOOLS)
ASSETS = os.path.join(ROOT, "assets")
sys.path.insert(0, HERE)
sys.path.insert(0, TOOLS)
sys.path.insert(0, os.path.join(TOOLS, "levels"))

from genkit.output import Output, output_from_args  # noqa: E402
from levelgen import gltf  # noqa: E402
from coursegen import build, looks, props, scene, textures  # noqa: E402

COURSES = os.path.join(HERE, "courses")


def descriptions():
    out = []
    for f in sorted(os.listdir(COURSES)):
        if f.endswith(".json"):
            with open(os.path.join(COURSES, f)) as fh:
                out.append(json.load(fh))
    # Course order, then the free-roam scenes.
    out.sort(key=lambda d: (d["scene"].startswith("freeroam"), d["level"]))
    return out


def json_text(d):
    return json.dumps(d, indent=1) + "\n"


def build_one(args):
    root, check, desc = args
    sc, files, way = scene.scene(desc)
    problems = ["%s: %s" % (desc["scene"], p) for p in build.overlaps(way)]
    out = Output(root, check)
    out.write("scenes/%s.json" % desc["scene"], scene.text(sc))
    for rel, data in sorted(files.items()):
        out.write(rel, data)
    return out.written, out.problems + problems, summary_row(desc, way)


def summary_row(desc, way):
    return {"scene": desc["scene"], "level": desc["level"], "type": desc.get("type", ""), "look": desc["look"],
            "title": desc.get("title", ""), "length": round(way.s, 1), "resets": len(way.resets),
            "pieces": dict(sorted(way.pieces.items())), "notes": way.notes}


def texture_kinds():
    kinds = set()
    for name in looks.LOOKS:
        for spec in looks.get(name).mats.values():
            if spec.get("texture"):
                kinds.add(spec["texture"])
    for m in props.MATS.values():
        if "texture" in m:
            kinds.add(m["texture"].split("/")[-1][:-4])
    return sorted(kinds)


def preview(argv):
    i = argv.index("--preview")
    where = argv[i + 1]
    names = argv[i + 2:]
    os.makedirs(where, exist_ok=True)
    from coursegen import preview as pv
    for d in descriptions():
        if names and d["scene"] not in names:
            continue
        way = scene.make_way(d)
        for p in build.overlaps(way):
            print("problem: %s: %s" % (d["scene"], p))
        pv.render(way, os.path.join(where, d["scene"] + ".png"))
        print("%s: %.0f m, %d reset points" % (d["scene"], way.s, len(way.resets)))
    return 0


def main(argv):
    if "--preview" in argv:
        return preview(argv)
    out = output_from_args(argv, ASSETS)
    if out is None:
        return 2
    descs = descriptions()
    with multiprocessing.Pool(min(8, os.cpu_count() or 2)) as pool:
        results = pool.map(build_one, [(out.root, out.check, d) for d in descs])
        tex = pool.map(textures.make, texture_kinds())
    for files, problems, _ in results:
        out.merge(files, problems)
    for kind, data in zip(texture_kinds(), tex):
        out.write("courses/tex/%s.png" % kind, data)
    for name, t in sorted(props.templates().items()):
        out.write("courses/props/%s.json" % name, json_text(t))
    meshes = dict(props.mesh_library())
    meshes.update(props.PROP_MESHES)
    for name, m in sorted(meshes.items()):
        out.write(props.mesh_path(name), gltf.mesh(*m.data(), name=name))
    out.owned("courses", recursive=True)
    if "--summary" in argv:
        for _, _, row in results:
            print("%-10s %-7s %-10s %6.1f m  %d reset points  %s" % (
                row["scene"], row["type"] or "-", row["look"], row["length"], row["resets"],
                ", ".join("%s %d" % kv for kv in row["pieces"].items())))
            for n in row["notes"]:
                print("           " + n)
    return out.finish("python3 tools/courses/gen_courses.py")


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))

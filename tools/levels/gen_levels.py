#!/usr/bin/env python3
"""Builds the four location scenes and everything they use from the
descriptions in tools/levels/locations/.

  python3 tools/levels/gen_levels.py            writes into the repository
  python3 tools/levels/gen_levels.py OUT_DIR    writes OUT_DIR/assets/... instead
  python3 tools/levels/gen_levels.py --preview DIR [NAME]   top-down maps only
"""
import json
import multiprocessing
import os
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)

from levelgen import emit, location, preview  # noqa: E402

ORDER = ["quarry", "harbour", "pass", "desert"]


def load(name):
    with open(os.path.join(HERE, "locations", name + ".json")) as f:
        return location.Location(json.load(f)).build()


def build_one(root, name):
    loc = load(name)
    problems = loc.check_courses()
    return emit.write_location(root, loc), loc.warnings, problems


def main(argv):
    if len(argv) > 1 and argv[1] == "--preview":
        out = argv[2]
        names = argv[3:] or ORDER
        os.makedirs(out, exist_ok=True)
        for n in names:
            if not os.path.exists(os.path.join(HERE, "locations", n + ".json")):
                continue
            loc = load(n)
            for w in loc.warnings:
                print("warning:", w)
            for p in loc.check_courses():
                print("problem:", p)
            for row in loc.summary():
                print("%s stage %d: %d gates, %.0f m, climb %.0f m, %d boost" % ((loc.scene,) + row))
            preview.render(loc, os.path.join(out, n + ".png"))
        return 0
    root = argv[1] if len(argv) > 1 else os.path.dirname(os.path.dirname(HERE))
    written = emit.write_shared(root)
    failed = False
    # The locations are independent: build them side by side.
    with multiprocessing.Pool(len(ORDER)) as pool:
        results = pool.starmap(build_one, [(root, n) for n in ORDER])
    for files, notes, problems in results:
        for w in notes:
            print("warning:", w)
        for p in problems:
            print("problem:", p)
        failed = failed or bool(problems)
        written += files
    with open(os.path.join(root, "assets", "terrain", "GENERATED"), "w") as f:
        f.write("# Written by tools/levels/gen_levels.py; do not edit by hand.\n")
        f.write("".join(w + "\n" for w in sorted(written)))
    print("wrote %d files" % len(written))
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))

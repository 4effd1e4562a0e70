#!/usr/bin/env python3
"""Builds the four location scenes and everything they use from the
descriptions in tools/levels/locations/.

  python3 tools/levels/gen_levels.py            writes into the repository
  python3 tools/levels/gen_levels.py OUT_DIR    writes OUT_DIR/assets/... instead
  python3 tools/levels/gen_levels.py --check    compares with the repository, writes nothing
  python3 tools/levels/gen_levels.py --preview DIR [NAME]   top-down maps only
"""
import json
import multiprocessing
import os
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
sys.path.insert(0, os.path.dirname(HERE))

from genkit.output import Output  # noqa: E402
from levelgen import emit, location, preview  # noqa: E402

ORDER = ["quarry", "harbour", "pass", "desert"]
LIST = "assets/terrain/GENERATED"
PREFIXES = ("quarry", "harbour", "pass", "desert", "props_")


def load(name):
    with open(os.path.join(HERE, "locations", name + ".json")) as f:
        return location.Location(json.load(f)).build()


def build_one(root, check, name):
    loc = load(name)
    problems = loc.check_courses()
    out = Output(root, check)
    emit.write_location(out, loc)
    return out.written, out.problems, loc.warnings, problems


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
    check = "--check" in argv
    rest = [a for a in argv[1:] if a != "--check"]
    root = rest[0] if rest else os.path.dirname(os.path.dirname(HERE))
    out = Output(root, check)
    emit.write_shared(out)
    failed = False
    # The locations are independent: build them side by side.
    with multiprocessing.Pool(len(ORDER)) as pool:
        results = pool.starmap(build_one, [(root, check, n) for n in ORDER])
    for files, stale, notes, problems in results:
        for w in notes:
            print("warning:", w)
        for p in problems:
            print("problem:", p)
        failed = failed or bool(problems)
        out.merge(files, stale)
    listed = sorted(out.written)
    out.write(LIST, "# Written by tools/levels/gen_levels.py; do not edit by hand.\n"
              + "".join(w + "\n" for w in listed))
    # Folders that hold nothing but these files, and the share of the shared ones.
    out.owned("assets/Props", recursive=True)
    out.owned("assets/materials/tex")
    out.owned("assets/materials", PREFIXES)
    out.owned("assets/terrain", PREFIXES)
    if not check:
        print("wrote %d files" % len(listed))
    status = out.finish("python3 tools/levels/gen_levels.py")
    return 1 if failed else status


if __name__ == "__main__":
    sys.exit(main(sys.argv))

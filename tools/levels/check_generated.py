#!/usr/bin/env python3
"""Proves the committed location content still comes from the generator:
regenerates everything into a scratch folder and compares it with the
repository file by file (PNG files by their pixels, so a different zlib build
does not count as a change). Lists every file that differs, is missing or is
left over in the generator's folders; exit status 1 if any.

  python3 tools/levels/check_generated.py
"""
import os
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(os.path.dirname(HERE))
sys.path.insert(0, HERE)

from levelgen import png  # noqa: E402

LIST = "assets/terrain/GENERATED"
# Folders that hold nothing but generated files, and the generated share of
# the materials folder (by name prefix).
OWNED = ["assets/Props", "assets/materials/tex"]
PREFIXES = ("quarry", "harbour", "pass", "desert", "props_")
SCENES = ["levelN1", "levelNa1", "levelN0", "levelN01"]


def same(a, b):
    with open(a, "rb") as f:
        x = f.read()
    with open(b, "rb") as f:
        y = f.read()
    if x == y:
        return True
    if a.endswith(".png") and x[:8] == y[:8] == b"\x89PNG\r\n\x1a\n":
        return png.decode(x) == png.decode(y)
    return False


def listed(root):
    with open(os.path.join(root, LIST)) as f:
        return [l.strip() for l in f if l.strip() and not l.startswith("#")]


def main():
    with tempfile.TemporaryDirectory() as tmp:
        r = subprocess.run([sys.executable, os.path.join(HERE, "gen_levels.py"), tmp],
                           stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
        if r.returncode != 0:
            print(r.stdout)
            print("the generator failed")
            return 1
        fresh = set(listed(tmp)) | {LIST}
        bad = 0
        for rel in sorted(fresh):
            mine = os.path.join(ROOT, rel)
            if not os.path.exists(mine):
                print("missing:", rel)
                bad += 1
            elif not same(os.path.join(tmp, rel), mine):
                print("differs:", rel)
                bad += 1
        for folder in OWNED:
            for dirpath, _, files in os.walk(os.path.join(ROOT, folder)):
                for f in files:
                    rel = os.path.relpath(os.path.join(dirpath, f), ROOT).replace(os.sep, "/")
                    if rel not in fresh:
                        print("stale:", rel, "(no longer generated)")
                        bad += 1
        # Shared folders: only files named like ours count.
        for folder in ("assets/materials", "assets/terrain"):
            for f in sorted(os.listdir(os.path.join(ROOT, folder))):
                rel = folder + "/" + f
                if f.startswith(PREFIXES) and os.path.isfile(os.path.join(ROOT, rel)) and rel not in fresh:
                    print("stale:", rel, "(no longer generated)")
                    bad += 1
        for s in SCENES:
            if "assets/scenes/%s.json" % s not in fresh:
                print("missing from the generator:", s)
                bad += 1
    if bad:
        print("regenerate with: python3 tools/levels/gen_levels.py")
        return 1
    print("location content is up to date (%d files)" % len(fresh))
    return 0


if __name__ == "__main__":
    sys.exit(main())

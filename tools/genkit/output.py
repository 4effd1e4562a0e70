"""Where a generator's files go: written into the repository, or, with --check,
compared with what is committed there (nothing is written).

    out = Output(root, check)          # root: the folder that holds assets/
    out = output_from_args(argv, assets)  # --check; --assets DIR for another folder
    out.write("assets/x.json", text)   # str or bytes
    out.owned("assets/Props")         # a folder nothing but this generator writes to
    return out.finish("tools/gen_x.py")  # prints what is stale; exit status

PNG files compare by their pixels, so a different zlib build is no change."""
import os
import struct
import zlib


def _png_pixels(data):
    """(width, height, bit depth, colour type, raw scanlines) of a PNG, or None."""
    if data[:8] != b"\x89PNG\r\n\x1a\n":
        return None
    pos, head, idat = 8, None, b""
    while pos + 8 <= len(data):
        n, kind = struct.unpack(">I4s", data[pos:pos + 8])
        body = data[pos + 8:pos + 8 + n]
        if kind == b"IHDR":
            head = body[:10]
        elif kind == b"IDAT":
            idat += body
        pos += 12 + n
    try:
        return head, zlib.decompress(idat)
    except zlib.error:
        return None


def same_bytes(a, b, name=""):
    if a == b:
        return True
    if name.endswith(".png"):
        pa, pb = _png_pixels(a), _png_pixels(b)
        return pa is not None and pa == pb
    return False


class Output:
    def __init__(self, root, check=False):
        self.root = root
        self.check = check
        self.written = []
        self.problems = []
        self._owned = []

    def write(self, rel, data):
        """Writes (or checks) one file; `rel` is relative to the root."""
        raw = data.encode("utf-8") if isinstance(data, str) else bytes(data)
        path = os.path.join(self.root, rel)
        self.written.append(rel)
        old = None
        if os.path.exists(path):
            with open(path, "rb") as f:
                old = f.read()
        if old is not None and same_bytes(old, raw, rel):
            return
        if self.check:
            self.problems.append(("missing: " if old is None else "differs: ") + rel)
            return
        os.makedirs(os.path.dirname(path) or ".", exist_ok=True)
        with open(path, "wb") as f:
            f.write(raw)

    def owned(self, folder, prefixes=("",), recursive=False, suffix=""):
        """A folder whose files named with one of `prefixes` (and ending in `suffix`)
        come only from this generator: any such file it did not write is stale."""
        self._owned.append((folder, tuple(prefixes), recursive, suffix))

    def merge(self, other_written, other_problems):
        """Takes the results of a worker that wrote through its own Output."""
        self.written += other_written
        self.problems += other_problems

    def finish(self, regenerate_with):
        mine = set(self.written)
        for folder, prefixes, recursive, suffix in self._owned:
            for dirpath, dirs, files in os.walk(os.path.join(self.root, folder)):
                if not recursive:
                    dirs.clear()
                for name in sorted(files):
                    full = os.path.join(dirpath, name)
                    rel = os.path.relpath(full, self.root).replace(os.sep, "/")
                    if not name.startswith(prefixes) or not name.endswith(suffix) or rel in mine:
                        continue
                    if self.check:
                        self.problems.append("stale: " + rel + " (no generator writes it)")
                    else:
                        os.remove(full)
        for p in self.problems:
            print(p)
        if self.problems:
            print("out of date; regenerate with: " + regenerate_with)
            return 1
        return 0


def output_from_args(argv, default_root):
    """The Output a generator's command line asks for: --check compares instead of
    writing; --assets DIR works on another folder. None (after a message) when the
    command line is bad."""
    root = default_root
    if "--assets" in argv:
        i = argv.index("--assets")
        if i + 1 >= len(argv):
            print("--assets needs a folder")
            return None
        root = argv[i + 1]
    return Output(root, "--check" in argv)

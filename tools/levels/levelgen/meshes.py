"""Small procedural meshes for props: rocks, trees, cones, cylinders, wedges.
Each builder returns (positions, uvs, indices) in the game's frame (Y up,
Z forward, X right), with faces that face outward once written by gltf.mesh."""
import math

from . import noise


class Mesh:
    def __init__(self):
        self.pos, self.uv, self.idx = [], [], []

    def tri(self, a, b, c):
        # Builders below list corners so that, once gltf.mesh flips X, the face
        # is counter-clockwise seen from outside (glTF's front face).
        self.idx += [a, b, c]

    def add(self, other, offset=(0, 0, 0)):
        base = len(self.pos)
        ox, oy, oz = offset
        self.pos += [(x + ox, y + oy, z + oz) for x, y, z in other.pos]
        self.uv += other.uv
        self.idx += [i + base for i in other.idx]
        return self

    def data(self):
        return self.pos, self.uv, self.idx


def frustum(r0, r1, h, sides=10, y0=0.0, cap=True, jitter=0.0, seed=1):
    """A (truncated) cone standing on y0, radius r0 at the bottom, r1 at the top.
    Flat-shaded: every side face has its own vertices."""
    m = Mesh()
    ring = []
    for s in range(sides):
        a = 2 * math.pi * s / sides
        j0 = 1 + jitter * (noise.value(s * 1.7, 0.3, seed) - 0.5)
        j1 = 1 + jitter * (noise.value(s * 1.7, 5.1, seed) - 0.5)
        ring.append((math.sin(a), math.cos(a), j0, j1))
    for s in range(sides):
        sa, ca, ja0, ja1 = ring[s]
        sb, cb, jb0, jb1 = ring[(s + 1) % sides]
        p0 = (sa * r0 * ja0, y0, ca * r0 * ja0)
        p1 = (sb * r0 * jb0, y0, cb * r0 * jb0)
        p2 = (sb * r1 * jb1, y0 + h, cb * r1 * jb1)
        p3 = (sa * r1 * ja1, y0 + h, ca * r1 * ja1)
        b = len(m.pos)
        u0, u1 = s / sides, (s + 1) / sides
        m.pos += [p0, p1, p2, p3]
        m.uv += [(u0, 0), (u1, 0), (u1, 1), (u0, 1)]
        m.tri(b, b + 2, b + 1)
        if r1 > 1e-6:
            m.tri(b, b + 3, b + 2)
    if cap and r1 > 1e-6:
        b = len(m.pos)
        m.pos.append((0, y0 + h, 0))
        m.uv.append((0.5, 0.5))
        for s in range(sides):
            sa, ca, _, ja1 = ring[s]
            m.pos.append((sa * r1 * ja1, y0 + h, ca * r1 * ja1))
            m.uv.append((0.5 + 0.5 * sa, 0.5 + 0.5 * ca))
        for s in range(sides):
            m.tri(b, b + 1 + (s + 1) % sides, b + 1 + s)
    return m


def rock(radius=1.0, squash=0.7, seed=1, rough=0.35, detail=1):
    """Lumpy low-poly boulder: a subdivided icosahedron pushed in and out by noise,
    flattened, its base sunk a little below y = 0."""
    t = (1 + math.sqrt(5)) / 2
    verts = [(-1, t, 0), (1, t, 0), (-1, -t, 0), (1, -t, 0), (0, -1, t), (0, 1, t),
             (0, -1, -t), (0, 1, -t), (t, 0, -1), (t, 0, 1), (-t, 0, -1), (-t, 0, 1)]
    faces = [(0, 11, 5), (0, 5, 1), (0, 1, 7), (0, 7, 10), (0, 10, 11), (1, 5, 9), (5, 11, 4),
             (11, 10, 2), (10, 7, 6), (7, 1, 8), (3, 9, 4), (3, 4, 2), (3, 2, 6), (3, 6, 8),
             (3, 8, 9), (4, 9, 5), (2, 4, 11), (6, 2, 10), (8, 6, 7), (9, 8, 1)]
    verts = [_norm(v) for v in verts]
    for _ in range(detail):
        cache, nf = {}, []
        for a, b, c in faces:
            ab = _mid(verts, cache, a, b)
            bc = _mid(verts, cache, b, c)
            ca = _mid(verts, cache, c, a)
            nf += [(a, ab, ca), (b, bc, ab), (c, ca, bc), (ab, bc, ca)]
        faces = nf
    out = []
    for x, y, z in verts:
        k = 1 + rough * (noise.gradient(x * 1.3 + seed, z * 1.3, seed) * 0.8 +
                         noise.gradient(y * 2.1, x * 2.1 + seed, seed + 3) * 0.4)
        out.append((x * radius * k, (y * squash + squash * 0.35) * radius * k, z * radius * k))
    m = Mesh()
    for a, b, c in faces:
        base = len(m.pos)
        m.pos += [out[a], out[b], out[c]]
        m.uv += [(0, 0), (1, 0), (0.5, 1)]
        m.tri(base, base + 2, base + 1)
    return m


def _norm(v):
    l = math.sqrt(sum(c * c for c in v))
    return tuple(c / l for c in v)


def _mid(verts, cache, a, b):
    key = (min(a, b), max(a, b))
    if key not in cache:
        p = tuple((verts[a][k] + verts[b][k]) / 2 for k in range(3))
        verts.append(_norm(p))
        cache[key] = len(verts) - 1
    return cache[key]


def pine_crown(height=6.0, radius=2.2, tiers=3, seed=1):
    m = Mesh()
    for k in range(tiers):
        f = k / tiers
        r = radius * (1 - 0.28 * k)
        y0 = height * (0.22 + 0.24 * k)
        m.add(frustum(r, 0.0, height * 0.42, 9, y0=y0, cap=False, jitter=0.25, seed=seed + k))
        # Underside of each tier, so trees seen from below are not hollow.
        b = len(m.pos)
        m.pos.append((0, y0, 0))
        m.uv.append((0.5, 0.5))
        for s in range(9):
            a = 2 * math.pi * s / 9
            m.pos.append((math.sin(a) * r, y0, math.cos(a) * r))
            m.uv.append((0.5, 0.5))
        for s in range(9):
            m.tri(b, b + 1 + s, b + 1 + (s + 1) % 9)
        del f
    return m


def palm_fronds(length=4.0, count=7, droop=1.6, y=7.0, seed=2):
    """Fronds as bent double-sided blades radiating from the crown."""
    m = Mesh()
    for k in range(count):
        a = 2 * math.pi * (k + 0.3 * noise.value(k, 1.5, seed)) / count
        dx, dz = math.sin(a), math.cos(a)
        px, pz = dz, -dx
        segs = 4
        prev = None
        for s in range(segs + 1):
            t = s / segs
            r = length * t
            hy = y + 0.6 * t * length * 0.3 - droop * t * t
            w = 0.55 * math.sin(math.pi * min(1.0, t * 1.1 + 0.05))
            cx, cz = dx * r, dz * r
            left = (cx + px * w, hy, cz + pz * w)
            right = (cx - px * w, hy, cz - pz * w)
            mid = (cx, hy + 0.15, cz)
            b = len(m.pos)
            m.pos += [left, mid, right]
            m.uv += [(0, t), (0.5, t), (1, t)]
            if prev is not None:
                for (i0, i1) in ((0, 1), (1, 2)):
                    m.tri(prev + i0, b + i0, prev + i1)
                    m.tri(prev + i1, b + i0, b + i1)
                    m.tri(prev + i0, prev + i1, b + i0)
                    m.tri(prev + i1, b + i1, b + i0)
            prev = b
    return m


def curved_trunk(height=7.0, r0=0.35, r1=0.22, lean=1.2, segs=6, sides=7):
    m = Mesh()
    for s in range(segs):
        t0, t1 = s / segs, (s + 1) / segs
        y0, y1 = height * t0, height * t1
        x0, x1 = lean * t0 * t0, lean * t1 * t1
        ra, rb = r0 + (r1 - r0) * t0, r0 + (r1 - r0) * t1
        seg = frustum(ra, rb, y1 - y0, sides, y0=0.0, cap=(s == segs - 1))
        seg.pos = [(x + x0 + (x1 - x0) * (y / (y1 - y0)), y + y0, z) for x, y, z in seg.pos]
        m.add(seg)
    return m


def cactus(height=4.0, seed=1):
    m = frustum(0.35, 0.3, height, 8, cap=True)
    for side, hy, arm in ((1, 0.45, 1.3), (-1, 0.6, 1.0)):
        a = frustum(0.22, 0.2, arm * 0.8, 7, cap=True)
        elbow = [(x + side * 0.9, y + height * hy, z) for x, y, z in a.pos]
        a.pos = elbow
        m.add(a)
        link = frustum(0.2, 0.2, 0.9, 6, cap=False)
        # A horizontal link from the trunk to the arm.
        link.pos = [(side * y, z + height * hy, x) for x, y, z in link.pos]
        if side < 0:
            link.idx = [link.idx[i + k] for i in range(0, len(link.idx), 3) for k in (0, 2, 1)]
        m.add(link)
    return m


def wedge(w=1.0, h=1.0, l=1.0):
    """A ramp: full height at +Z/2, zero at -Z/2, base on y = 0, centred in x and z."""
    hx, hz = w / 2, l / 2
    m = Mesh()
    P = [(-hx, 0, -hz), (hx, 0, -hz), (hx, 0, hz), (-hx, 0, hz), (-hx, h, hz), (hx, h, hz)]

    def quad(a, b, c, d):
        base = len(m.pos)
        m.pos += [P[a], P[b], P[c], P[d]]
        m.uv += [(0, 0), (1, 0), (1, 1), (0, 1)]
        m.tri(base, base + 1, base + 2)
        m.tri(base, base + 2, base + 3)

    def tri(a, b, c):
        base = len(m.pos)
        m.pos += [P[a], P[b], P[c]]
        m.uv += [(0, 0), (1, 0), (0, 1)]
        m.tri(base, base + 1, base + 2)

    quad(0, 3, 2, 1)      # bottom
    quad(0, 1, 5, 4)      # slope
    quad(2, 3, 4, 5)      # back
    tri(1, 2, 5)          # right side
    tri(0, 4, 3)          # left side
    return m


def tile(uv_repeat=1.0):
    """A 1 x 1 square on y = 0, centred, facing up; texture repeated `uv_repeat` times."""
    m = Mesh()
    m.pos = [(-0.5, 0, -0.5), (0.5, 0, -0.5), (0.5, 0, 0.5), (-0.5, 0, 0.5)]
    m.uv = [(0, 0), (uv_repeat, 0), (uv_repeat, uv_repeat), (0, uv_repeat)]
    m.tri(0, 1, 3)
    m.tri(1, 2, 3)
    return m

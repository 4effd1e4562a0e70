"""Small 3D helpers in the game's frame: Y up, Z forward, X right (left-handed).
A heading (yaw) of 0 faces +Z and grows clockwise seen from above; a positive
pitch lowers the nose. Euler angles apply about Z, then X, then Y."""
import math


def rad(d):
    return math.radians(d)


def fwd(yaw):
    """Unit vector of a heading, flat."""
    return (math.sin(rad(yaw)), 0.0, math.cos(rad(yaw)))


def right(yaw):
    return (math.cos(rad(yaw)), 0.0, -math.sin(rad(yaw)))


def add(a, b, k=1.0):
    return (a[0] + b[0] * k, a[1] + b[1] * k, a[2] + b[2] * k)


def sub(a, b):
    return (a[0] - b[0], a[1] - b[1], a[2] - b[2])


def scale(a, k):
    return (a[0] * k, a[1] * k, a[2] * k)


def dot(a, b):
    return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]


def cross(a, b):
    return (a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0])


def length(a):
    return math.sqrt(dot(a, a))


def flat_dist(a, b):
    return math.hypot(a[0] - b[0], a[2] - b[2])


def heading_of(a, b):
    """Heading from a to b, degrees."""
    return math.degrees(math.atan2(b[0] - a[0], b[2] - a[2]))


def wrap(d):
    while d > 180:
        d -= 360
    while d <= -180:
        d += 360
    return d


def matrix(rot):
    """3x3 rotation (rows) of Euler (x, y, z) degrees: about Z, then X, then Y."""
    px, py, pz = (rad(a) for a in rot)
    cx, sx, cy, sy, cz, sz = math.cos(px), math.sin(px), math.cos(py), math.sin(py), math.cos(pz), math.sin(pz)
    rz = ((cz, -sz, 0), (sz, cz, 0), (0, 0, 1))
    # Left-handed: a positive turn about X takes +Y toward +Z (nose down), about
    # Y takes +Z toward +X.
    rx = ((1, 0, 0), (0, cx, -sx), (0, sx, cx))
    ry = ((cy, 0, sy), (0, 1, 0), (-sy, 0, cy))
    return mul(ry, mul(rx, rz))


def mul(a, b):
    return tuple(tuple(sum(a[i][k] * b[k][j] for k in range(3)) for j in range(3)) for i in range(3))


def apply(m, v):
    return (m[0][0] * v[0] + m[0][1] * v[1] + m[0][2] * v[2],
            m[1][0] * v[0] + m[1][1] * v[1] + m[1][2] * v[2],
            m[2][0] * v[0] + m[2][1] * v[1] + m[2][2] * v[2])


def segment_box(a, b, width, thick):
    """The box whose top face runs along the centre line a -> b: (centre, size,
    rotation)."""
    d = sub(b, a)
    horiz = math.hypot(d[0], d[2])
    L = length(d)
    yaw = math.degrees(math.atan2(d[0], d[2])) if horiz > 1e-9 else 0.0
    pitch = -math.degrees(math.atan2(d[1], horiz))
    m = matrix((pitch, yaw, 0))
    up = apply(m, (0, 1, 0))
    mid = scale(add(a, b), 0.5)
    return add(mid, up, -thick / 2), (width, thick, L), (pitch, yaw, 0.0)


# ---- meshes -----------------------------------------------------------------------------------------
class MeshBuf:
    """Triangles in the game's frame, written by levelgen.gltf.mesh."""

    def __init__(self):
        self.pos, self.uv, self.idx = [], [], []

    def quad(self, corners, uvs, outward):
        """Four corners in order round the face; wound for `outward` (the
        writer mirrors X, so the standard cross product of a front face
        points inward here)."""
        a, b, c = corners[0], corners[1], corners[2]
        n = cross(sub(b, a), sub(c, a))
        order = [0, 1, 2, 3] if dot(n, outward) < 0 else [0, 3, 2, 1]
        base = len(self.pos)
        for i in order:
            self.pos.append(corners[i])
            self.uv.append(uvs[i])
        self.idx += [base, base + 1, base + 2, base, base + 2, base + 3]

    def tri(self, corners, uvs, outward):
        a, b, c = corners
        n = cross(sub(b, a), sub(c, a))
        order = [0, 1, 2] if dot(n, outward) < 0 else [0, 2, 1]
        base = len(self.pos)
        for i in order:
            self.pos.append(corners[i])
            self.uv.append(uvs[i])
        self.idx += [base, base + 1, base + 2]

    def data(self):
        return self.pos, self.uv, self.idx


# Faces of a unit box: (outward normal, u axis, v axis), u and v in the box's own axes.
_FACES = [((0, 1, 0), (1, 0, 0), (0, 0, 1)), ((1, 0, 0), (0, 0, 1), (0, 1, 0)),
          ((-1, 0, 0), (0, 0, 1), (0, 1, 0)), ((0, 0, 1), (1, 0, 0), (0, 1, 0)),
          ((0, 0, -1), (1, 0, 0), (0, 1, 0)), ((0, -1, 0), (1, 0, 0), (0, 0, 1))]


def box_skin(buf, centre, size, rot, tile, bottom=False):
    """Adds a box's faces with its texture tiled every `tile` metres in the
    box's own frame (so boards run across a deck whichever way it heads)."""
    m = matrix(rot)
    h = scale(size, 0.5)
    for n, u, v in _FACES[:6 if bottom else 5]:
        corners, uvs = [], []
        for su, sv in ((-1, -1), (1, -1), (1, 1), (-1, 1)):
            local = tuple(n[k] * h[k] + u[k] * h[k] * su + v[k] * h[k] * sv for k in range(3))
            corners.append(add(centre, apply(m, local)))
            lu = sum(u[k] * local[k] for k in range(3))
            lv = sum(v[k] * local[k] for k in range(3))
            uvs.append((lu / tile, lv / tile))
        buf.quad(corners, uvs, apply(m, n))

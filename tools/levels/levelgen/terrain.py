"""Height field of a location: base shape from noise and features, then the
roads cut and filled into it, then a rim that keeps the truck inside the map.

Grid: `n` x `n` samples over `size` x `size` metres, sample (i, k) at
x = i * cell, z = k * cell (map coordinates; the scene places the map)."""
import math

from . import noise


def smoothstep(t):
    t = 0.0 if t < 0 else (1.0 if t > 1 else t)
    return t * t * (3 - 2 * t)


class HeightMap:
    def __init__(self, size, n):
        self.size = float(size)
        self.n = n
        self.cell = self.size / (n - 1)
        self.h = [0.0] * (n * n)

    def idx(self, i, k):
        return k * self.n + i

    def at(self, x, z):
        """Bilinear height at map point (x, z), clamped to the grid."""
        n, c = self.n, self.cell
        fx = min(max(x / c, 0.0), n - 1.0001)
        fz = min(max(z / c, 0.0), n - 1.0001)
        i, k = int(fx), int(fz)
        tx, tz = fx - i, fz - k
        h = self.h
        a = h[k * n + i]
        b = h[k * n + i + 1]
        cc = h[(k + 1) * n + i]
        d = h[(k + 1) * n + i + 1]
        return (a * (1 - tx) + b * tx) * (1 - tz) + (cc * (1 - tx) + d * tx) * tz

    def slope(self, x, z, r=1.5):
        """Steepest gradient (rise over run) around (x, z)."""
        gx = (self.at(x + r, z) - self.at(x - r, z)) / (2 * r)
        gz = (self.at(x, z + r) - self.at(x, z - r)) / (2 * r)
        return math.sqrt(gx * gx + gz * gz)

    def normal(self, x, z, r=1.0):
        gx = (self.at(x + r, z) - self.at(x - r, z)) / (2 * r)
        gz = (self.at(x, z + r) - self.at(x, z - r)) / (2 * r)
        l = math.sqrt(gx * gx + gz * gz + 1)
        return (-gx / l, 1 / l, -gz / l)

    def copy(self):
        m = HeightMap(self.size, self.n)
        m.h = list(self.h)
        return m

    def points(self):
        c = self.cell
        for k in range(self.n):
            for i in range(self.n):
                yield i, k, i * c, k * c


def _poly_dist(x, z, poly):
    """Signed distance to a polygon (negative inside)."""
    inside = False
    best = 1e18
    m = len(poly)
    for a in range(m):
        x1, z1 = poly[a]
        x2, z2 = poly[(a + 1) % m]
        if (z1 > z) != (z2 > z) and x < (x2 - x1) * (z - z1) / (z2 - z1) + x1:
            inside = not inside
        dx, dz = x2 - x1, z2 - z1
        l2 = dx * dx + dz * dz or 1e-9
        t = max(0.0, min(1.0, ((x - x1) * dx + (z - z1) * dz) / l2))
        px, pz = x1 + t * dx - x, z1 + t * dz - z
        best = min(best, px * px + pz * pz)
    d = math.sqrt(best)
    return -d if inside else d


def _seg_dist(x, z, a, b):
    dx, dz = b[0] - a[0], b[1] - a[1]
    l2 = dx * dx + dz * dz or 1e-9
    t = max(0.0, min(1.0, ((x - a[0]) * dx + (z - a[1]) * dz) / l2))
    px, pz = a[0] + t * dx - x, a[1] + t * dz - z
    return math.sqrt(px * px + pz * pz), t


def apply_feature(hm, f):
    """One shaping step of the description's "terrain" list."""
    kind = f["type"]
    if kind == "base":
        v = f["height"]
        hm.h = [v] * len(hm.h)
    elif kind == "noise":
        sc, amp, octv = f["scale"], f["amp"], f.get("octaves", 4)
        seed, ridged = f.get("seed", 1), f.get("ridged", False)
        area = f.get("poly")
        blend = f.get("blend", 30.0)
        for i, k, x, z in hm.points():
            w = 1.0
            if area:
                w = 1 - smoothstep((_poly_dist(x, z, area) + blend) / blend)
                if w <= 0:
                    continue
            hm.h[hm.idx(i, k)] += w * amp * noise.fbm(x / sc, z / sc, octv, seed, ridged)
    elif kind == "hill":
        cx, cz = f["at"]
        r, hgt = f["radius"], f["height"]
        sharp = f.get("power", 1.0)
        for i, k, x, z in hm.points():
            d = math.hypot(x - cx, z - cz)
            if d < r:
                w = 0.5 + 0.5 * math.cos(math.pi * d / r)
                hm.h[hm.idx(i, k)] += hgt * w ** sharp
    elif kind == "ridge":
        # A crest along a polyline, falling off over `width` on both sides.
        pts, wd, hgt = f["points"], f["width"], f["height"]
        for i, k, x, z in hm.points():
            d = min(_seg_dist(x, z, pts[a], pts[a + 1])[0] for a in range(len(pts) - 1))
            if d < wd:
                hm.h[hm.idx(i, k)] += hgt * (0.5 + 0.5 * math.cos(math.pi * d / wd))
    elif kind == "flat":
        # Level an area to `height`, blending back over `blend` metres.
        poly, hgt, blend = f["poly"], f["height"], f.get("blend", 20.0)
        for i, k, x, z in hm.points():
            d = _poly_dist(x, z, poly)
            if d < blend:
                w = 1 - smoothstep(d / blend) if d > 0 else 1.0
                j = hm.idx(i, k)
                hm.h[j] += (hgt - hm.h[j]) * w
    elif kind == "pit":
        # Open pit: terraced benches down to a flat floor.
        cx, cz = f["at"]
        r, depth, benches = f["radius"], f["depth"], f.get("benches", 4)
        floor_r = f.get("floor", r * 0.35)
        sx, sz = f.get("stretch", [1.0, 1.0])
        for i, k, x, z in hm.points():
            d = math.hypot((x - cx) / sx, (z - cz) / sz)
            if d >= r:
                continue
            t = (r - d) / (r - floor_r)  # 0 at the rim, 1 at the floor edge
            if t >= 1:
                drop = depth
            else:
                step = t * benches
                b = math.floor(step)
                frac = step - b
                # Each bench: a flat shelf, then a steep face down to the next.
                face = smoothstep((frac - 0.55) / 0.45)
                drop = depth * (b + face) / benches
            j = hm.idx(i, k)
            rim = smoothstep(min(1.0, (r - d) / 6.0))
            hm.h[j] -= drop * rim if t < 0.05 else drop
    elif kind == "dunes":
        # Parallel wind ridges with a gentle windward and a steeper lee side.
        ang = math.radians(f.get("dir", 0.0))
        wl, amp = f["wavelength"], f["amp"]
        area, blend = f.get("poly"), f.get("blend", 40.0)
        dx, dz = math.sin(ang), math.cos(ang)
        seed = f.get("seed", 7)
        for i, k, x, z in hm.points():
            w = 1.0
            if area:
                w = 1 - smoothstep((_poly_dist(x, z, area) + blend) / blend)
                if w <= 0:
                    continue
            along = x * dx + z * dz
            across = -x * dz + z * dx
            warp = 40 * noise.fbm(across / 90.0, along / 160.0, 3, seed)
            p = ((along + warp) / wl) % 1.0
            shape = p / 0.7 if p < 0.7 else (1 - p) / 0.3
            shape = smoothstep(shape)
            crest = 0.6 + 0.4 * noise.value(across / 70.0, along / 70.0, seed + 5)
            hm.h[hm.idx(i, k)] += w * amp * shape * crest
    elif kind == "mesa":
        # Flat-topped hill with steep, slightly ragged sides.
        cx, cz = f["at"]
        r, hgt, edge = f["radius"], f["height"], f.get("edge", 14.0)
        seed = f.get("seed", 3)
        for i, k, x, z in hm.points():
            d = math.hypot(x - cx, z - cz)
            if d > r + edge * 2:
                continue
            rr = r * (1 + 0.12 * noise.fbm(x / 40.0, z / 40.0, 3, seed))
            hm.h[hm.idx(i, k)] += hgt * smoothstep((rr - d) / edge + 0.5)
    elif kind == "tilt":
        # A broad rise from `from` to `to` (map points), eased at both ends.
        (ax, az), (bx, bz) = f["from"], f["to"]
        hgt = f["height"]
        dx, dz = bx - ax, bz - az
        l2 = dx * dx + dz * dz
        for i, k, x, z in hm.points():
            t = ((x - ax) * dx + (z - az) * dz) / l2
            hm.h[hm.idx(i, k)] += hgt * smoothstep(t)
    elif kind == "rim":
        # Raises the map border so nobody drives off the edge of the world.
        wdt, hgt = f["width"], f["height"]
        s = hm.size
        for i, k, x, z in hm.points():
            d = min(x, z, s - x, s - z)
            if d < wdt:
                hm.h[hm.idx(i, k)] += hgt * smoothstep(1 - d / wdt) ** 1.5
    else:
        raise ValueError("unknown terrain feature '%s'" % kind)


def carve_roads(hm, roads, natural):
    """Cuts and fills the height map under every road: flat under the road
    (3 cm below its surface, which the road mesh provides), blending back to
    the natural ground over a shoulder that widens with the height difference.
    `roads`: list of road pieces (see roads.py) with centreline samples."""
    n = hm.n
    cand = [None] * (n * n)
    reach = 30.0
    edge = [1e9] * (n * n)  # distance to the nearest road edge, per sample
    for road in roads:
        if road.bridge:
            continue
        hw = road.width / 2
        for j, d, s, y in _samples_along(hm, road, hw + reach):
            if d - hw < edge[j]:
                edge[j] = d - hw
            lst = cand[j]
            if lst is None:
                cand[j] = lst = {}
            key = road.id
            prev = lst.get(key)
            # Per road keep the nearest stretch, and a second one far
            # along it (a hairpin's other leg) as its own entry.
            if prev is None:
                lst[key] = [(d, y, s, hw)]
            else:
                placed = False
                for e in range(len(prev)):
                    if abs(prev[e][2] - s) < 40.0:
                        if d < prev[e][0]:
                            prev[e] = (d, y, s, hw)
                        placed = True
                        break
                if not placed:
                    prev.append((d, y, s, hw))
    hm.road_edge = edge
    for j in range(n * n):
        lst = cand[j]
        if lst is None:
            continue
        nat = natural.h[j]
        entries = sorted(e for v in lst.values() for e in v)
        h = nat
        remaining = 1.0
        acc = 0.0
        under = None
        for d, y, s, hw in entries:
            # Just under the deck: the trucks' wheels are small, so leaving the
            # road must not mean dropping off a kerb.
            target = y - 0.03
            inner = hw + 1.2
            # Gentle cuts and banks (about 1 in 3): a truck that runs wide must
            # not meet a wall.
            shoulder = min(reach - 1.2, max(5.0, 3.0 * abs(nat - target)))
            if d <= inner:
                w = 1.0
                if under is None or target < under:
                    under = target
            else:
                w = 1 - smoothstep((d - inner) / shoulder)
            acc += remaining * w * target
            remaining *= (1 - w)
            if remaining <= 1e-4:
                break
        h = acc + remaining * nat
        if under is not None and h > under:
            h = under
        hm.h[j] = h
    for road in roads:
        if road.bridge:
            _clear_under_bridge(hm, road)


def _clear_under_bridge(hm, road):
    """Natural ground that would stand through a bridge's deck (a hump in the
    valley it spans) is kept under the deck's surface, and lowered below the
    deck box (0.8 m deep), easing in to a full 1.5 m of clearance over 4 m,
    wherever it is more than 3 m from the bridge's ends and from another
    road's edge (there that road holds the ground). Beside the deck the cut
    banks up at about 1 in 2 to the natural ground."""
    hw = road.width / 2
    bank = 0.5
    total = road.points[-1].s
    for j, d, s, y in _samples_along(hm, road, hw + 10.0):
        rise = max(0.0, d - hw) * bank
        cap = hm.h[j]
        if 1.0 <= s <= total - 1.0:
            cap = min(cap, y - 0.1 + rise)
        inset = min(s - 3.0, total - s - 3.0, hm.road_edge[j] - 3.0)
        if inset >= 0:
            cap = min(cap, y - 0.9 - 1.5 * min(1.0, inset / 4.0) + rise)
        hm.h[j] = cap


def _samples_along(hm, road, reach):
    """(index, distance, s, height) of every height-map sample within `reach`
    of each piece of the road's centreline; a sample near two pieces comes
    once for each."""
    n, c = hm.n, hm.cell
    pts = road.points
    for a in range(len(pts) - 1):
        p, q = pts[a], pts[a + 1]
        i0, i1 = max(0, int((min(p.x, q.x) - reach) / c)), min(n - 1, int((max(p.x, q.x) + reach) / c) + 1)
        k0, k1 = max(0, int((min(p.z, q.z) - reach) / c)), min(n - 1, int((max(p.z, q.z) + reach) / c) + 1)
        dx, dz = q.x - p.x, q.z - p.z
        l2 = dx * dx + dz * dz or 1e-9
        for k in range(k0, k1 + 1):
            z = k * c
            for i in range(i0, i1 + 1):
                x = i * c
                t = ((x - p.x) * dx + (z - p.z) * dz) / l2
                t = 0.0 if t < 0 else (1.0 if t > 1 else t)
                ex, ez = p.x + t * dx - x, p.z + t * dz - z
                d = math.sqrt(ex * ex + ez * ez)
                if d > reach:
                    continue
                yield k * n + i, d, p.s + t * (q.s - p.s), p.y + t * (q.y - p.y)
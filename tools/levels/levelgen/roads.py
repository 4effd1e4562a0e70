"""Road network of a location: named nodes joined by road pieces. Each piece
is a polyline through its nodes with rounded corners, resampled every couple
of metres, with a height profile that follows the smoothed natural ground
(or runs straight between its nodes) within a grade limit."""
import math

STEP = 2.0


class Pt:
    __slots__ = ("x", "z", "y", "s", "tx", "tz")

    def __init__(self, x, z, s):
        self.x, self.z, self.s = x, z, s
        self.y = 0.0
        self.tx, self.tz = 0.0, 1.0


class Road:
    def __init__(self, rid, spec, nodes):
        self.id = rid
        self.path = list(spec["path"])
        self.surface = spec.get("surface", "road")
        self.width = float(spec.get("width", 9.0))
        self.bridge = bool(spec.get("bridge", False))
        self.profile = spec.get("profile", "linear" if self.bridge else "terrain")
        self.radius = float(spec.get("radius", 14.0))
        self.max_grade = float(spec.get("grade", 0.16))
        self.smooth = float(spec.get("smooth", 24.0))
        self.closed = self.path[0] == self.path[-1] and len(self.path) > 2
        for name in self.path:
            if name not in nodes:
                raise ValueError("road %d: unknown node '%s'" % (rid, name))
        self.node_xz = [tuple(nodes[name][:2]) for name in self.path]
        self.points = []
        self.node_at = {}  # node name -> index into points
        self.warnings = []

    # ---- centreline ------------------------------------------------------------------
    def build_centreline(self):
        P = self.node_xz
        names = self.path
        if self.closed:
            P = P[:-1]
            names = names[:-1]
        m = len(P)
        # For each node: where the straight parts end, and the arc between.
        pieces = []  # list of polylines (lists of (x, z)) with node markers
        corners = []
        for a in range(m):
            interior = self.closed or (0 < a < m - 1)
            if not interior:
                corners.append(None)
                continue
            p0, p1, p2 = P[a - 1], P[a], P[(a + 1) % m]
            d1 = _unit(p1[0] - p0[0], p1[1] - p0[1])
            d2 = _unit(p2[0] - p1[0], p2[1] - p1[1])
            cosang = max(-1.0, min(1.0, d1[0] * d2[0] + d1[1] * d2[1]))
            theta = math.acos(cosang)
            if theta < math.radians(3):
                corners.append(None)
                continue
            l1 = math.hypot(p1[0] - p0[0], p1[1] - p0[1])
            l2 = math.hypot(p2[0] - p1[0], p2[1] - p1[1])
            # The middle of the arc (where a gate stands) may lie no more than 3 m
            # inside the corner: a truck heading straight for that gate then stays
            # on the deck.
            radius = min(self.radius, 3.0 / (1 / math.cos(theta / 2) - 1))
            t = radius * math.tan(theta / 2)
            t = min(t, 0.45 * l1, 0.45 * l2)
            r = t / math.tan(theta / 2)
            a0 = (p1[0] - d1[0] * t, p1[1] - d1[1] * t)
            # Centre of the arc: to the inside of the turn.
            cross = d1[0] * d2[1] - d1[1] * d2[0]
            side = 1 if cross < 0 else -1  # left-handed frame: z forward, x right
            nx, nz = (d1[1] * side, -d1[0] * side)
            cx, cz = a0[0] + nx * r, a0[1] + nz * r
            start = math.atan2(a0[0] - cx, a0[1] - cz)
            sweep = theta if side == 1 else -theta
            k = max(2, int(math.ceil(r * theta / STEP)))
            arc = []
            for j in range(k + 1):
                ang = start + sweep * j / k
                arc.append((cx + r * math.sin(ang), cz + r * math.cos(ang)))
            corners.append(arc)
        seq = []  # (x, z, node-name-or-None)
        order = list(range(m)) + ([0] if self.closed else [])
        for idx, a in enumerate(order):
            arc = corners[a]
            if arc is None:
                seq.append((P[a][0], P[a][1], names[a]))
            else:
                mid = len(arc) // 2
                for j, (x, z) in enumerate(arc):
                    seq.append((x, z, names[a] if j == mid else None))
        if self.closed:
            # The loop starts and ends on node 0's corner; cut it open at its middle.
            first = corners[0]
            if first is not None:
                mid = len(first) // 2
                head = seq[:len(first)]
                tail_start = len(seq) - len(first)
                seq = seq[mid:len(first)] + seq[len(first):tail_start] + seq[tail_start:tail_start + mid + 1]
                del head
        # Resample at STEP, keeping node markers on the nearest sample.
        pts, marks = [], {}
        s = 0.0
        for j in range(len(seq) - 1):
            x0, z0, n0 = seq[j]
            x1, z1, _ = seq[j + 1]
            L = math.hypot(x1 - x0, z1 - z0)
            if n0 is not None and n0 not in marks:
                marks[n0] = len(pts)
            k = max(1, int(math.ceil(L / STEP)))
            for q in range(k):
                t = q / k
                pts.append(Pt(x0 + (x1 - x0) * t, z0 + (z1 - z0) * t, s + L * t))
            s += L
        xl, zl, nl = seq[-1]
        pts.append(Pt(xl, zl, s))
        if nl is not None and (nl not in marks or self.closed):
            marks[nl if nl not in marks else nl + "#end"] = len(pts) - 1
        # Drop samples closer than a few centimetres (arc joints).
        clean = [pts[0]]
        remap = {0: 0}
        for j in range(1, len(pts)):
            if pts[j].s - clean[-1].s > 0.2 or j == len(pts) - 1:
                clean.append(pts[j])
            remap[j] = len(clean) - 1
        self.points = clean
        self.node_at = {k: remap[v] for k, v in marks.items()}
        for j, p in enumerate(clean):
            a, b = clean[max(0, j - 1)], clean[min(len(clean) - 1, j + 1)]
            p.tx, p.tz = _unit(b.x - a.x, b.z - a.z)
        self.length = clean[-1].s

    # ---- height profile ---------------------------------------------------------------
    def build_profile(self, natural, node_h, landing=()):
        """`landing`: extra (index, height) pins where this road runs along
        another one's deck."""
        pts = self.points
        pins = list(landing)
        taken = {j for j, _ in pins}
        for name, j in self.node_at.items():
            base = name.split("#")[0]
            if j not in taken:
                pins.append((j, node_h[base]))
        pins.sort()
        if self.profile == "linear":
            ys = [0.0] * len(pts)
        else:
            hw = self.width / 2
            raw = []
            for p in pts:
                nx, nz = p.tz, -p.tx
                v = natural.at(p.x, p.z) * 2
                v += natural.at(p.x + nx * hw * 0.8, p.z + nz * hw * 0.8)
                v += natural.at(p.x - nx * hw * 0.8, p.z - nz * hw * 0.8)
                raw.append(v / 4)
            ys = _smooth(pts, raw, self.smooth)
        # The road runs straight between its nodes' heights, plus the smoothed
        # ground's deviation from that line, kept small enough near the nodes
        # and flat enough between them that the grade limit holds.
        n = len(pts)
        lin = [0.0] * n
        slope = [0.0] * n
        if pins:
            for a in range(len(pins) - 1):
                ja, ha = pins[a]
                jb, hb = pins[a + 1]
                sa, sb = pts[ja].s, pts[jb].s
                k = (hb - ha) / (sb - sa) if sb > sa else 0.0
                for j in range(ja, jb + 1):
                    lin[j] = ha + k * (pts[j].s - sa)
                    slope[j] = abs(k)
            for j in range(0, pins[0][0]):
                lin[j] = pins[0][1]
            for j in range(pins[-1][0] + 1, n):
                lin[j] = pins[-1][1]
        g = self.max_grade
        if self.profile == "linear":
            dev = [0.0] * n
        else:
            dev = [ys[j] - lin[j] for j in range(n)]
            room = [max(0.0, g - slope[j]) for j in range(n)]
            pin_s = [pts[j].s for j, _ in pins]
            for j in range(n):
                s = pts[j].s
                before = max([ps for ps in pin_s if ps <= s], default=None)
                after = min([ps for ps in pin_s if ps >= s], default=None)
                cone = 1e9
                if before is not None:
                    cone = min(cone, room[j] * (s - before))
                if after is not None:
                    cone = min(cone, room[j] * (after - s))
                dev[j] = max(-cone, min(cone, dev[j]))
            for _ in range(2):
                for j in range(1, n):
                    ds = pts[j].s - pts[j - 1].s
                    r = room[j] * ds
                    dev[j] = min(max(dev[j], dev[j - 1] - r), dev[j - 1] + r)
                for j in range(n - 2, -1, -1):
                    ds = pts[j + 1].s - pts[j].s
                    r = room[j] * ds
                    dev[j] = min(max(dev[j], dev[j + 1] - r), dev[j + 1] + r)
        ys = [lin[j] + dev[j] for j in range(n)]
        if self.profile != "linear":
            # Round off the crests and dips at the nodes (the nodes give a little),
            # then bring both ends back to their pins: a road that goes on, or
            # that joins another, must meet it at the height it has there.
            raw = ys
            ys = _smooth(pts, _smooth(pts, ys, 14.0), 14.0)
            pinned = dict(pins)
            for end in (0, n - 1):
                if end not in pinned:
                    continue
                delta = pinned[end] - ys[end]
                for j in range(n):
                    d = abs(pts[j].s - pts[end].s)
                    if d < 30.0:
                        ys[j] += delta * (1 - d / 30.0)
            # Where it runs beside the road it leaves it keeps to the landing's
            # heights (the rounding above would pull it off them, and its deck
            # would stand a step above or below the other's edge), taking the
            # rounding back in over 15 m beyond.
            land = {j for j, _ in landing}
            for end, step in ((0, 1), (n - 1, -1)):
                if end not in land:
                    continue
                j = end
                while 0 <= j < n and j in land:
                    j += step
                last = j - step
                for j in range(n):
                    d = (pts[j].s - pts[last].s) * step
                    w = 1.0 if d <= 0 else max(0.0, 1 - d / 15.0)
                    ys[j] = w * raw[j] + (1 - w) * ys[j]
        for p, y in zip(pts, ys):
            p.y = y
        # Grade over 6 m, about a truck's length.
        worst, where = 0.0, None
        for j in range(len(pts)):
            k = j
            while k + 1 < len(pts) and pts[k].s - pts[j].s < 6.0:
                k += 1
            ds = pts[k].s - pts[j].s
            if ds > 3.0:
                gr = abs(ys[k] - ys[j]) / ds
                if gr > worst:
                    worst, where = gr, pts[j]
        self.worst_grade = worst
        if worst > g + 0.02:
            self.warnings.append("road %s: grade %.2f at (%.0f, %.0f) over its limit %.2f"
                                 % ("-".join(self.path), worst, where.x, where.z, g))

    # ---- queries ----------------------------------------------------------------------------
    def nearest(self, x, z):
        """(distance, index, t) of the nearest centreline point."""
        best = (1e18, 0, 0.0)
        pts = self.points
        for j in range(len(pts) - 1):
            p, q = pts[j], pts[j + 1]
            dx, dz = q.x - p.x, q.z - p.z
            l2 = dx * dx + dz * dz or 1e-9
            t = max(0.0, min(1.0, ((x - p.x) * dx + (z - p.z) * dz) / l2))
            ex, ez = p.x + t * dx - x, p.z + t * dz - z
            d = ex * ex + ez * ez
            if d < best[0]:
                best = (d, j, t)
        return math.sqrt(best[0]), best[1], best[2]

    def height_near(self, j, t):
        p, q = self.points[j], self.points[min(j + 1, len(self.points) - 1)]
        return p.y + (q.y - p.y) * t


def _unit(x, z):
    l = math.hypot(x, z) or 1e-9
    return x / l, z / l


def _smooth(pts, vals, window):
    """Moving average over +-window/2 metres of arc length."""
    n = len(vals)
    pre = [0.0]
    for v in vals:
        pre.append(pre[-1] + v)
    out = []
    lo = hi = 0
    half = window / 2
    for j in range(n):
        while pts[lo].s < pts[j].s - half:
            lo += 1
        while hi + 1 < n and pts[hi + 1].s <= pts[j].s + half:
            hi += 1
        out.append((pre[hi + 1] - pre[lo]) / (hi + 1 - lo))
    return out


def node_heights(nodes, natural, radius=8.0):
    """Each node's height: given in the description, or the natural ground's
    mean over a small disc."""
    out = {}
    for name, v in nodes.items():
        if len(v) > 2 and v[2] is not None:
            out[name] = float(v[2])
            continue
        x, z = v[0], v[1]
        acc, cnt = 0.0, 0
        for dx in (-radius, 0, radius):
            for dz in (-radius, 0, radius):
                acc += natural.at(x + dx, z + dz)
                cnt += 1
        out[name] = acc / cnt
    return out


def relax_heights(node_h, fixed, roads, nodes, share=0.85):
    """Moves the nodes whose height comes from the ground until no road between
    two nodes climbs faster than `share` of its grade limit; fixed nodes stay."""
    edges = []
    for r in roads:
        for a in range(len(r.path) - 1):
            m, n = r.path[a], r.path[a + 1]
            L = math.hypot(nodes[m][0] - nodes[n][0], nodes[m][1] - nodes[n][1])
            edges.append((m, n, L * r.max_grade * share))
    for _ in range(400):
        moved = 0.0
        for m, n, lim in edges:
            d = node_h[n] - node_h[m]
            if abs(d) <= lim:
                continue
            excess = abs(d) - lim
            sgn = 1 if d > 0 else -1
            fm, fn = m in fixed, n in fixed
            if fm and fn:
                continue
            if fm:
                node_h[n] -= sgn * excess
            elif fn:
                node_h[m] += sgn * excess
            else:
                node_h[n] -= sgn * excess / 2
                node_h[m] += sgn * excess / 2
            moved = max(moved, excess)
        if moved < 0.01:
            break
    return node_h


def ribbon(roads, lift=0.0, points=None):
    """Triangle mesh of the given road pieces (or of one piece's `points`): a
    flat deck with a short skirt down each edge. Returns (positions, uvs, indices)."""
    pos, uv, idx = [], [], []
    for r in roads:
        hw = r.width / 2
        base = len(pos)
        pts = points if points is not None else r.points
        for p in pts:
            nx, nz = p.tz, -p.tx  # to the right of the direction of travel
            v = p.s / r.width
            y = p.y + lift
            for off, dy, u in ((-hw - 0.5, -0.12, -0.05), (-hw, 0.0, 0.0),
                               (hw, 0.0, 1.0), (hw + 0.5, -0.12, 1.05)):
                pos.append((p.x + nx * off, y + dy, p.z + nz * off))
                uv.append((u, v))
        for j in range(len(pts) - 1):
            a, b = base + 4 * j, base + 4 * (j + 1)
            for c in range(3):
                # Facing up once written out (see gltf.mesh).
                idx += [a + c, a + c + 1, b + c, a + c + 1, b + c + 1, b + c]
    return pos, uv, idx

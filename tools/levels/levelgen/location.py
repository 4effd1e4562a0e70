"""One location built from its description: terrain, roads, stage courses
(checkpoints and boost pads), the free start, props; plus the checks that a
course can be driven (every leg between two gates runs over road or gentle
ground, clear of props)."""
import json
import math
import random

from . import props as propmod
from . import roads as roadmod
from . import terrain


# How far a leg may pass from a delivery zone's middle and still cross it
# well inside (the zone spans the road).
ZONE_REACH = 3.5


class Gate:
    def __init__(self, x, y, z, yaw, node):
        self.x, self.y, self.z, self.yaw, self.node = x, y, z, yaw, node


class Stage:
    def __init__(self, number, gates, boosts, title):
        self.number, self.gates, self.boosts, self.title = number, gates, boosts, title


class Marker:
    """A loading bay or a delivery zone: where it stands (lying on the surface
    it covers: pitch along its +z, roll across) and the groups that hold it."""
    def __init__(self, template, x, y, z, yaw, pitch, roll, groups, load=None):
        self.template, self.x, self.y, self.z = template, x, y, z
        self.yaw, self.pitch, self.roll, self.groups, self.load = yaw, pitch, roll, groups, load

    def local(self, lx, lz):
        """Map position of a point given in the marker's own frame (x right, z ahead)."""
        ca, sa = math.cos(math.radians(self.yaw)), math.sin(math.radians(self.yaw))
        return self.x + lx * ca + lz * sa, self.z - lx * sa + lz * ca


class Prop:
    def __init__(self, template, x, y, z, yaw, scale=None, extra=None):
        self.template, self.x, self.y, self.z, self.yaw = template, x, y, z, yaw
        self.scale = scale
        self.extra = extra or {}


def expand_nodes(spec):
    """Named nodes, plus generated runs: {"arc": {...}} entries make nodes
    prefix1..prefixN along an ellipse arc, heights optional (linear)."""
    nodes = {}
    for name, v in spec.items():
        if name.startswith("~"):
            a = v
            cx, cz = a["center"]
            rx, rz = (a["radius"] if isinstance(a["radius"], list) else [a["radius"]] * 2)
            r1x, r1z = a.get("radius_end", [rx, rz])
            k = a["count"]
            h0, h1 = (a.get("h") or [None, None])
            for j in range(k):
                t = j / (k - 1) if k > 1 else 0.0
                ang = math.radians(a["from"] + (a["to"] - a["from"]) * t)
                x = cx + (rx + (r1x - rx) * t) * math.sin(ang)
                z = cz + (rz + (r1z - rz) * t) * math.cos(ang)
                h = None if h0 is None else h0 + (h1 - h0) * t
                nodes["%s%d" % (a["prefix"], j + 1 + a.get("first", 0))] = [x, z, h]
        else:
            nodes[name] = list(v) + ([None] if len(v) == 2 else [])
    return nodes


class Location:
    def __init__(self, desc):
        self.desc = desc
        self.name = desc["name"]
        self.scene = desc["scene"]
        self.size = float(desc["size"])
        self.samples = int(desc["samples"])
        self.warnings = []

    # ---- build ------------------------------------------------------------------------
    def build(self):
        d = self.desc
        nat = terrain.HeightMap(self.size, self.samples)
        for f in d["terrain"]:
            terrain.apply_feature(nat, f)
        self.natural = nat
        self.nodes = expand_nodes(d["nodes"])
        self.node_h = roadmod.node_heights(self.nodes, nat)
        self.roads = [roadmod.Road(i, spec, self.nodes) for i, spec in enumerate(d["roads"])]
        fixed = {n for n, v in self.nodes.items() if v[2] is not None}
        roadmod.relax_heights(self.node_h, fixed, self.roads, self.nodes)
        for r in self.roads:
            r.build_centreline()
        self._snap_road_ends()
        self._check_junctions()
        for r in self.roads:
            r.build_profile(nat, self.node_h)
        # Where a road leaves another one at a corner, it follows that road's
        # height until its deck is clear of the other's.
        for r in self.roads:
            landing = self._landing(r)
            if landing:
                r.warnings = []
                r.build_profile(nat, self.node_h, landing)
        for r in self.roads:
            self.warnings += r.warnings
        hm = nat.copy()
        terrain.carve_roads(hm, self.roads, nat)
        self._fill_to_decks(hm)
        for f in d.get("after", []):
            terrain.apply_feature(hm, f)
        self.hm = hm
        self._road_grid()
        self.stages = [self._stage(i + 1, s) for i, s in enumerate(d["stages"])]
        self.free = self._gate_at(d["free"]["start"], d["free"].get("toward"), None)
        self.props = []
        self._place_cargo()
        self._place_props()
        return self

    def _snap_road_ends(self):
        """A road that ends at a node where another road turns a rounded corner
        ends on that road's centreline (the corner's middle), not at the node
        beside it: the two decks then meet at one height."""
        for r in self.roads:
            if r.closed:
                continue
            moved = False
            for end in (0, len(r.path) - 1):
                name = r.path[end]
                for other in self.roads:
                    if other is r or name not in other.node_at:
                        continue
                    p = other.points[other.node_at[name]]
                    nx, nz = self.nodes[name][0], self.nodes[name][1]
                    if math.hypot(p.x - nx, p.z - nz) > 0.3:
                        r.node_xz[end] = (p.x, p.z)
                        moved = True
                    break
            if moved:
                r.build_centreline()

    def _partners(self, r, end):
        """The roads that road `r` gives way to at its end `end` (0 or -1): the
        road whose corner it ends at, and a road listed before it that starts or
        ends at the same node in another direction (a fork)."""
        if r.closed:
            return []
        name = r.path[end]
        out = []
        a = r.points[0] if end == 0 else r.points[-1]
        b = r.points[min(3, len(r.points) - 1)] if end == 0 else r.points[max(0, len(r.points) - 4)]
        for other in self.roads:
            if other is r or name not in other.node_at:
                continue
            if name not in (other.path[0], other.path[-1]) or other.closed:
                out.append(other)
                continue
            if other.id > r.id:
                continue
            oa = other.points[0] if other.path[0] == name else other.points[-1]
            ob = other.points[min(3, len(other.points) - 1)] if other.path[0] == name else \
                other.points[max(0, len(other.points) - 4)]
            u = (b.x - a.x, b.z - a.z)
            v = (ob.x - oa.x, ob.z - oa.z)
            c = (u[0] * v[0] + u[1] * v[1]) / ((math.hypot(*u) * math.hypot(*v)) or 1.0)
            if c > -0.5:  # not a straight continuation
                out.append(other)
        return out

    def _landing(self, r):
        if r.closed:
            return []
        pins = []
        for end in (0, len(r.path) - 1):
            for other in self._partners(r, 0 if end == 0 else -1):
                idx = range(len(r.points)) if end == 0 else range(len(r.points) - 1, -1, -1)
                for j in idx:
                    p = r.points[j]
                    d, k, t = other.nearest(p.x, p.z)
                    if d > other.width / 2 + r.width / 2 + 0.5 or abs(p.s - r.points[idx[0]].s) > 60:
                        break
                    pins.append((j, other.height_near(k, t)))
                break
        return pins

    def _check_junctions(self):
        """A road that joins another at a shallow angle runs along its deck for a
        long way before leaving it: the two decks would stand one over the other.
        Two roads that fork from one node leave a gap between their decks."""
        for r in self.roads:
            if r.closed:
                continue
            for end in (0, -1):
                for other in self._partners(r, end):
                    name = r.path[end]
                    if name in (other.path[0], other.path[-1]) and not other.closed:
                        self.warnings.append("%s: roads %s and %s fork at %s; let one end at a corner of the other"
                                             % (self.name, "-".join(other.path), "-".join(r.path), name))
            for end, nxt in ((0, 1), (len(r.points) - 1, len(r.points) - 4)):
                name = r.path[0 if end == 0 else -1]
                a, b = r.points[end], r.points[max(0, min(len(r.points) - 1, nxt if end == 0 else nxt))]
                if end == 0:
                    b = r.points[min(3, len(r.points) - 1)]
                dx, dz = b.x - a.x, b.z - a.z
                L = math.hypot(dx, dz) or 1.0
                for other in self.roads:
                    if other is r or name not in other.node_at or name in (other.path[0], other.path[-1]):
                        continue
                    p = other.points[other.node_at[name]]
                    c = abs(dx * p.tx + dz * p.tz) / L
                    ang = math.degrees(math.acos(min(1.0, c)))
                    if ang < 40:
                        self.warnings.append("%s: road %s leaves road %s at %s at only %.0f degrees"
                                             % (self.name, "-".join(r.path), "-".join(other.path), name, ang))

    def _deck_under(self, road, x, z, margin, partners):
        """(distance, height) on the nearest deck of `partners` within `margin`
        of its edge at (x, z), or None. Beyond a road's open end is not on it."""
        best = None
        for other in partners:
            d, j, t = other.nearest(x, z)
            if not other.closed and ((j == 0 and t <= 0.0) or (j == len(other.points) - 2 and t >= 1.0)):
                continue
            if d < other.width / 2 + margin and (best is None or d - other.width / 2 < best[0]):
                best = (d - other.width / 2, other.height_near(j, t))
        return best

    def deck_points(self, road):
        """The road's centreline samples for its deck: at an end that runs onto
        another road the deck stops at that road's edge, so the two never lie
        one over the other."""
        pts = road.points
        if road.closed:
            return pts
        first, last = self._partners(road, 0), self._partners(road, -1)
        lo, hi = 0, len(pts) - 1
        while lo < hi and pts[lo].s < 40 and self._deck_under(road, pts[lo].x, pts[lo].z, 0.0, first):
            lo += 1
        while hi > lo and road.length - pts[hi].s < 40 and self._deck_under(road, pts[hi].x, pts[hi].z, 0.0, last):
            hi -= 1
        out = list(pts[lo:hi + 1])
        # Reach exactly to the other deck's edge.
        if lo > 0:
            out.insert(0, self._edge_point(road, pts[lo], pts[lo - 1], first))
        if hi < len(pts) - 1:
            out.append(self._edge_point(road, pts[hi], pts[hi + 1], last))
        return out

    def _edge_point(self, road, outside, inside, partners):
        a, b = 0.0, 1.0
        for _ in range(20):
            m = (a + b) / 2
            x = outside.x + (inside.x - outside.x) * m
            z = outside.z + (inside.z - outside.z) * m
            if self._deck_under(road, x, z, 0.0, partners):
                b = m
            else:
                a = m
        p = roadmod.Pt(outside.x + (inside.x - outside.x) * b, outside.z + (inside.z - outside.z) * b,
                       outside.s + (inside.s - outside.s) * b)
        p.y = outside.y + (inside.y - outside.y) * b
        p.tx, p.tz = outside.tx, outside.tz
        return p

    def merge_decks(self, road, pos, pts):
        """Near an end that meets another road, the deck leans to lie in that
        road's surface (its height across, extended sideways), then eases back to
        its own over 8 m: a deck that is level across meets a sloping road
        without a step. `pos`: the ribbon's vertices, four per row of `pts`
        (skirt, edge, edge, skirt), changed in place."""
        if road.closed or not pts:
            return
        blend = 8.0
        for end in (0, -1):
            partners = self._partners(road, end)
            if not partners:
                continue
            s_end = pts[0].s if end == 0 else pts[-1].s
            inward = 1.0 if end == 0 else -1.0
            # Corners of rows that reach onto the other deck slide back along the
            # road to that deck's edge: the two decks meet edge to edge.
            for row, p in enumerate(pts):
                if abs(p.s - s_end) > 25.0:
                    continue
                for k in (0, 1, 2, 3):
                    x, y, z = pos[4 * row + k]
                    if not self._deck_under(road, x, z, 0.0, partners):
                        continue
                    dx, dz = p.tx * inward, p.tz * inward
                    a, b = 0.0, 25.0
                    for _ in range(24):
                        m = (a + b) / 2
                        if self._deck_under(road, x + dx * m, z + dz * m, 0.0, partners):
                            a = m
                        else:
                            b = m
                    nx, nz = x + dx * b, z + dz * b
                    hit = self._deck_under(road, nx, nz, 0.3, partners)
                    pos[4 * row + k] = (nx, hit[1] if hit else y, nz)
            for row, p in enumerate(pts):
                d = abs(p.s - s_end)
                if d >= blend:
                    continue
                w = 1 - d / blend
                for k in (1, 2):
                    x, y, z = pos[4 * row + k]
                    best = None
                    for other in partners:
                        dd, j, t = other.nearest(x, z)
                        if best is None or dd < best[0]:
                            best = (dd, other.height_near(j, t))
                    if best and best[0] < other.width / 2 + 6.0 and abs(best[1] - y) < 1.5:
                        pos[4 * row + k] = (x, y + w * (best[1] - y), z)
                for k, edge in ((0, 1), (3, 2)):
                    x, _, z = pos[4 * row + k]
                    pos[4 * row + k] = (x, pos[4 * row + edge][1] - 0.12, z)

    def deck_meshes(self):
        """{surface: (positions, uvs, indices)}: the road decks as written out,
        one mesh per surface kind (bridges get a deck of their own surface too;
        their box sits below it)."""
        if getattr(self, "_decks", None) is None:
            by_surface = {}
            for r in self.roads:
                by_surface.setdefault(r.surface, []).append(r)
            self._decks = {}
            for surf in sorted(by_surface):
                # Each piece a few millimetres above the previous: crossings do not flicker.
                pos, uv, idx, kinds = [], [], [], []
                for n, r in enumerate(by_surface[surf]):
                    deck = self.deck_points(r)
                    p, u, i = roadmod.ribbon([r], lift=0.004 * n, points=deck)
                    self.merge_decks(r, p, deck)
                    base = len(pos)
                    pos += p
                    uv += u
                    idx += [k + base for k in i]
                    # Per row: two triangles of skirt, two of deck, two of skirt.
                    kinds += [((t // 2) % 3 == 1, r.bridge) for t in range(len(i) // 3)]
                self._decks[surf] = (pos, uv, idx)
                self._deck_tris = getattr(self, "_deck_tris", {})
                self._deck_tris[surf] = (pos, idx, kinds)
        return self._decks

    def _deck_grid(self):
        """Every deck triangle, as (x, z) corners and heights with whether it is
        the deck itself (not a skirt) and lies on a bridge, filed by the 4 m
        cells its bounds touch."""
        if getattr(self, "_tri_grid", None) is None:
            self.deck_meshes()
            cell = 4.0
            g = {}
            for pos, idx, kinds in self._deck_tris.values():
                for n, t in enumerate(range(0, len(idx), 3)):
                    a, b, c = pos[idx[t]], pos[idx[t + 1]], pos[idx[t + 2]]
                    det = (b[0] - a[0]) * (c[2] - a[2]) - (c[0] - a[0]) * (b[2] - a[2])
                    if abs(det) < 1e-9:
                        continue  # seen edge-on from above
                    tri = (a, b, c, det) + kinds[n]
                    for i in range(int(min(a[0], b[0], c[0]) // cell), int(max(a[0], b[0], c[0]) // cell) + 1):
                        for k in range(int(min(a[2], b[2], c[2]) // cell), int(max(a[2], b[2], c[2]) // cell) + 1):
                            g.setdefault((i, k), []).append(tri)
            self._tri_cell, self._tri_grid = cell, g
        return self._tri_grid

    def deck_y(self, x, z, lowest=False, ground_only=False):
        """Height of the highest (or `lowest`) deck triangle over (x, z), or
        None; `ground_only`: the decks proper of roads on the ground (no skirts,
        no bridges)."""
        g = self._deck_grid()
        best = None
        for a, b, c, det, deck, bridge in g.get((int(x // self._tri_cell), int(z // self._tri_cell)), ()):
            if ground_only and (bridge or not deck):
                continue
            u = ((x - a[0]) * (c[2] - a[2]) - (c[0] - a[0]) * (z - a[2])) / det
            v = ((b[0] - a[0]) * (z - a[2]) - (x - a[0]) * (b[2] - a[2])) / det
            if u < -1e-6 or v < -1e-6 or u + v > 1 + 1e-6:
                continue
            y = a[1] + u * (b[1] - a[1]) + v * (c[1] - a[1])
            if best is None or (y < best if lowest else y > best):
                best = y
        return best

    def _fill_to_decks(self, hm):
        """The ground next to and under the road decks follows the decks as
        meshed, not their centrelines: where a deck leans to meet another road,
        or where two decks leave a sliver between them, ground at the
        centreline's height would stand a step below the deck's edge, and a
        small truck beaches on it."""
        n, c = hm.n, hm.cell
        rings = [(r * math.sin(a * math.pi / 4), r * math.cos(a * math.pi / 4))
                 for r in (0.7, 1.4, 2.1) for a in range(8)]
        out = list(hm.h)
        for j in range(n * n):
            if hm.road_edge[j] > 1.2:
                continue
            x, z = (j % n) * c, (j // n) * c
            y = self.deck_y(x, z, lowest=True, ground_only=True)
            if y is None:
                # Beside a deck: the height of its nearest part.
                hits = []
                for q in range(0, len(rings), 8):
                    hits = [h for h in (self.deck_y(x + dx, z + dz, lowest=True, ground_only=True)
                                        for dx, dz in rings[q:q + 8]) if h is not None]
                    if hits:
                        break
                if not hits:
                    continue
                y = sum(hits) / len(hits)
            out[j] = y - 0.03
        hm.h = out

    def top_y(self, x, z):
        """Height of what a wheel meets at (x, z): the highest of ground, road
        deck (as meshed) and flat slab."""
        y = self.hm.at(x, z)
        d = self.deck_y(x, z)
        if d is not None and d > y:
            y = d
        for sh in self.desc.get("sheets", []):
            x0, z0, x1, z1 = sh["rect"]
            if x0 <= x <= x1 and z0 <= z <= z1 and sh["height"] > y:
                y = sh["height"]
        return y

    def _road_grid(self):
        """Coarse lookup of which road pieces pass near each 16 m cell."""
        self.grid_cell = 16.0
        g = {}
        for r in self.roads:
            for p in r.points:
                key = (int(p.x // self.grid_cell), int(p.z // self.grid_cell))
                g.setdefault(key, set()).add(r.id)
        self.grid = g

    def road_at(self, x, z, margin=0.0):
        """(road, distance, height) of the nearest road whose deck covers (x, z)
        within `margin` beyond its edge, or None."""
        best = None
        ci, ck = int(x // self.grid_cell), int(z // self.grid_cell)
        ids = set()
        for a in (-1, 0, 1):
            for b in (-1, 0, 1):
                ids |= self.grid.get((ci + a, ck + b), set())
        for rid in sorted(ids):
            r = self.roads[rid]
            dist, j, t = r.nearest(x, z)
            if dist <= r.width / 2 + margin and (best is None or dist < best[1]):
                best = (r, dist, r.height_near(j, t))
        return best

    def road_distance(self, x, z):
        """Distance from (x, z) to the nearest road edge (negative on a road);
        large when no road is within about 16 m."""
        ci, ck = int(x // self.grid_cell), int(z // self.grid_cell)
        best = 1e9
        for a in (-1, 0, 1):
            for b in (-1, 0, 1):
                for rid in self.grid.get((ci + a, ck + b), ()):
                    r = self.roads[rid]
                    dist, _, _ = r.nearest(x, z)
                    best = min(best, dist - r.width / 2)
        return best

    def surface_y(self, x, z):
        """Height of what a wheel stands on at (x, z): road deck or ground."""
        hit = self.road_at(x, z)
        if hit:
            return max(hit[2], self.hm.at(x, z))
        return self.hm.at(x, z)

    def _gate_at(self, node, toward, back):
        """A gate on the road at `node`, facing along the road toward `toward`
        (a node name), or away from `back` when it is the last."""
        best = None
        for r in self.roads:
            if node in r.node_at or node + "#end" in r.node_at:
                # The road on to the next gate decides the gate's heading (a reset
                # there faces the way on).
                score = (2 if toward and toward in r.path else 0) + (1 if back and back in r.path else 0)
                if best is None or score > best[0]:
                    best = (score, r)
        if best is None:
            raise ValueError("%s: node '%s' is on no road" % (self.name, node))
        r = best[1]
        p = r.points[r.node_at.get(node, r.node_at.get(node + "#end"))]
        tx, tz = p.tx, p.tz
        nx, nz = self.nodes[node][0], self.nodes[node][1]
        ref = None
        if toward:
            ref = (self.nodes[toward][0] - nx, self.nodes[toward][1] - nz, 1)
        elif back:
            ref = (nx - self.nodes[back][0], nz - self.nodes[back][1], 1)
        if ref and tx * ref[0] + tz * ref[1] < 0:
            tx, tz = -tx, -tz
        yaw = math.degrees(math.atan2(tx, tz)) % 360.0
        return Gate(p.x, p.y, p.z, yaw, node)

    def _stage(self, number, spec):
        names = spec["gates"]
        gates = []
        for i, n in enumerate(names):
            toward = names[i + 1] if i + 1 < len(names) else None
            back = names[i - 1] if i > 0 else None
            gates.append(self._gate_at(n, toward, back))
        boosts = []
        for b in spec.get("boosts", []):
            leg, frac = b
            g0, g1 = gates[leg], gates[leg + 1]
            x = g0.x + (g1.x - g0.x) * frac
            z = g0.z + (g1.z - g0.z) * frac
            hit = self.road_at(x, z, 2.0)
            if not hit:
                raise ValueError("%s stage %d: boost pad on leg %d is off the road" % (self.name, number, leg))
            r = hit[0]
            _, j, t = r.nearest(x, z)
            p = r.points[j]
            px, pz = p.x + (r.points[min(j + 1, len(r.points) - 1)].x - p.x) * t, \
                p.z + (r.points[min(j + 1, len(r.points) - 1)].z - p.z) * t
            tx, tz = p.tx, p.tz
            if tx * (g1.x - g0.x) + tz * (g1.z - g0.z) < 0:
                tx, tz = -tx, -tz
            boosts.append(Gate(px, hit[2], pz, math.degrees(math.atan2(tx, tz)) % 360.0, None))
        return Stage(number, gates, boosts, spec.get("title", "Stage %d" % number))

    # ---- props ------------------------------------------------------------------------
    def legs(self):
        for st in self.stages:
            for a in range(len(st.gates) - 1):
                yield st, a, st.gates[a], st.gates[a + 1]

    def _near_leg(self, x, z, clearance):
        for _, _, g0, g1 in self._all_legs:
            d, _ = terrain._seg_dist(x, z, (g0.x, g0.z), (g1.x, g1.z))
            if d < clearance:
                return True
        return False

    def _place_props(self):
        self._all_legs = list(self.legs())
        taken = list(self._cargo_posts)  # (x, z, radius) of placed props
        rng_base = self.desc.get("seed", 1)
        for n, spec in enumerate(self.desc.get("props", [])):
            kind = spec.get("kind", "at")
            tmpl = spec["template"]
            radius = spec.get("radius", 2.0)
            if kind == "at":
                for item in spec["items"]:
                    x, z = item[0], item[1]
                    yaw = item[2] if len(item) > 2 else 0.0
                    y = spec["y"] if "y" in spec else self.hm.at(x, z)
                    foot = spec.get("footprint")
                    if foot:
                        # Only these parts stand on the ground (a crane's legs over a road).
                        ca, sa = math.cos(math.radians(yaw)), math.sin(math.radians(yaw))
                        spots = [(x + fx * ca + fz * sa, z - fx * sa + fz * ca, fr) for fx, fz, fr in foot]
                    else:
                        spots = [(x, z, radius)]
                    for sx, sz, sr in spots:
                        if self.road_distance(sx, sz) < sr + 0.5:
                            self.warnings.append("%s: %s at (%.0f, %.0f) stands on a road" % (self.name, tmpl, sx, sz))
                        taken.append((sx, sz, sr))
                    self.props.append(Prop(tmpl, x, y + spec.get("lift", 0.0), z, yaw,
                                           spec.get("scale"), spec.get("fields")))
            elif kind == "stacks":
                # Container stacks on a grid: rows along `yaw`, 1 to `high` boxes each.
                rng = random.Random(rng_base * 1000 + n)
                ox, oz = spec["origin"]
                yaw = spec.get("yaw", 0.0)
                ca, sa = math.cos(math.radians(yaw)), math.sin(math.radians(yaw))
                rows, cols = spec["rows"], spec["cols"]
                dr, dc = spec["spacing"]
                for a in range(rows):
                    for b in range(cols):
                        if rng.random() < spec.get("gaps", 0.15):
                            continue
                        lx, lz = b * dc, a * dr
                        x, z = ox + lx * ca + lz * sa, oz - lx * sa + lz * ca
                        if self.road_distance(x, z) < radius + 1.0 or self._near_leg(x, z, radius + 6):
                            continue
                        y = self.hm.at(x, z)
                        for k in range(1 + int(rng.random() * spec.get("high", 3))):
                            t = tmpl if isinstance(tmpl, str) else tmpl[int(rng.random() * len(tmpl))]
                            self.props.append(Prop(t, x, y + 2.6 * k, z, yaw + 90.0))
                        taken.append((x, z, radius))
            elif kind == "row":
                # Evenly spaced along a polyline (fences, lamp posts, barriers).
                pts = spec["points"]
                gap = spec["spacing"]
                for a in range(len(pts) - 1):
                    (x0, z0), (x1, z1) = pts[a], pts[a + 1]
                    L = math.hypot(x1 - x0, z1 - z0)
                    yaw = math.degrees(math.atan2(x1 - x0, z1 - z0)) + spec.get("turn", 0.0)
                    k = max(1, int(L // gap))
                    for q in range(k):
                        t = (q + 0.5) / k
                        x, z = x0 + (x1 - x0) * t, z0 + (z1 - z0) * t
                        if self.road_distance(x, z) < radius + spec.get("road_clear", 1.0):
                            continue
                        if self._near_leg(x, z, radius + 4):
                            continue
                        self.props.append(Prop(tmpl, x, self.hm.at(x, z) + spec.get("lift", 0.0), z,
                                               yaw % 360.0, spec.get("scale"), spec.get("fields")))
                        taken.append((x, z, radius))
            elif kind == "scatter":
                rng = random.Random(rng_base * 1000 + n)
                x0, z0, x1, z1 = spec.get("rect", [0, 0, self.size, self.size])
                want = spec["count"]
                tries = want * 30
                placed = 0
                road_clear = spec.get("road_clear", 4.0)
                leg_clear = spec.get("leg_clear", 7.0)
                hmin, hmax = spec.get("height", [-1e9, 1e9])
                smax = spec.get("max_slope", 0.6)
                smin = spec.get("min_slope", -1.0)
                cx, cz, cr = spec.get("around", [0, 0, 1e9])
                edge = spec.get("edge", 30.0)
                sc_lo, sc_hi = spec.get("scale_range", [1.0, 1.0])
                while placed < want and tries > 0:
                    tries -= 1
                    x = x0 + (x1 - x0) * rng.random()
                    z = z0 + (z1 - z0) * rng.random()
                    yaw = 360.0 * rng.random()
                    sc = sc_lo + (sc_hi - sc_lo) * rng.random()
                    if math.hypot(x - cx, z - cz) > cr:
                        continue
                    if min(x, z, self.size - x, self.size - z) < edge:
                        continue
                    h = self.hm.at(x, z)
                    if not (hmin <= h <= hmax):
                        continue
                    sl = self.hm.slope(x, z, 2.0)
                    if sl > smax or sl < smin:
                        continue
                    r = radius * sc
                    if self.road_distance(x, z) < road_clear + r:
                        continue
                    if self._near_leg(x, z, leg_clear + r):
                        continue
                    if any((x - a) ** 2 + (z - b) ** 2 < (r + c) ** 2 for a, b, c in taken + self._cargo_pads):
                        continue
                    s = [round(sc, 3)] * 3 if sc_hi != 1.0 or sc_lo != 1.0 else spec.get("scale")
                    t = tmpl if isinstance(tmpl, str) else tmpl[int(rng.random() * len(tmpl))]
                    self.props.append(Prop(t, x, h - spec.get("sink", 0.0) * sc, z, yaw, s,
                                           spec.get("fields")))
                    taken.append((x, z, r))
                    placed += 1
                if placed < want:
                    self.warnings.append("%s: placed %d of %d '%s'" % (self.name, placed, want, tmpl))
            else:
                raise ValueError("unknown prop kind '%s'" % kind)
        self.taken = taken

    # ---- cargo --------------------------------------------------------------------------
    def _marker(self, template, item, half, groups, load=None):
        """A marker at [x, z, yaw] laid on the surface: its tilt from the
        heights of what a wheel meets at the ends and sides of its footprint."""
        x, z, yaw = item
        m = Marker(template, x, 0.0, z, yaw, 0.0, 0.0, groups, load)
        hw, hl = half
        y = lambda lx, lz: self.top_y(*m.local(lx, lz))
        m.y = y(0, 0)
        m.pitch = -math.degrees(math.atan2(y(0, hl) - y(0, -hl), 2 * hl))
        m.roll = math.degrees(math.atan2(y(hw, 0) - y(-hw, 0), 2 * hw))
        return m

    def _place_cargo(self):
        """Loading bays and delivery zones of the description's `cargo` entry.
        The chute's post of a bay is a prop like any other (legs keep clear of
        it); scattered props keep off the bays and zones."""
        spec = self.desc.get("cargo", {})
        load = "Props/" + spec.get("load", "CargoCrate")
        self.bays = [self._marker(b.get("template", "LoadingBay"), b["at"],
                                  (propmod.BAY_SIZE[0] / 2, propmod.BAY_SIZE[1] / 2), b["groups"], load)
                     for b in spec.get("bays", [])]
        self.zones = [self._marker("DeliveryZone", zn["at"], (propmod.ZONE_SIZE[0] / 2, propmod.ZONE_SIZE[2] / 2),
                                   zn["groups"]) for zn in spec.get("zones", [])]
        self._cargo_posts, self._cargo_pads = [], []
        for b in self.bays:
            side = propmod.BAY_POST_SIDE.get(b.template)
            if side is not None:
                px, pz = b.local(side * propmod.BAY_POST[0], propmod.BAY_POST[1])
                self._cargo_posts.append((px, pz, 0.3))
            self._cargo_pads.append((b.x, b.z, 2.5))
        for zn in self.zones:
            self._cargo_pads.append((zn.x, zn.z, propmod.ZONE_SIZE[0] / 2 + 1.0))

    def surface_tag(self, x, z):
        """Tag of what a falling piece lands on at (x, z)."""
        for sh in self.desc.get("sheets", []):
            x0, z0, x1, z1 = sh["rect"]
            if x0 <= x <= x1 and z0 <= z <= z1:
                return sh["tag"]
        hit = self.road_at(x, z)
        surfaces = self.desc["surfaces"]
        return surfaces[hit[0].surface]["tag"] if hit else surfaces["ground"]["tag"]

    def _route_place(self, st, x, z, reach):
        """(leg, fraction) of the first leg of stage `st` that passes within
        `reach` of (x, z), or None."""
        for a in range(len(st.gates) - 1):
            g0, g1 = st.gates[a], st.gates[a + 1]
            d, t = terrain._seg_dist(x, z, (g0.x, g0.z), (g1.x, g1.z))
            if d <= reach:
                return a, t
        return None

    def check_cargo(self):
        """Bays lie flat enough to stop on, over ground tagged "G1" or "G2" (so
        pieces that fall there are removed); zones span a leg of their stages,
        and a stage's route passes its loading bay before its delivery zone."""
        problems = []
        groups = {"free"} | {st.number for st in self.stages}
        for kind, ms in (("loading bay", self.bays), ("delivery zone", self.zones)):
            for m in ms:
                where = "%s %s at (%.0f, %.0f)" % (self.scene, kind, m.x, m.z)
                if abs(m.pitch) > 8 or abs(m.roll) > 4:
                    problems.append("%s: tilted %.1f / %.1f degrees" % (where, m.pitch, m.roll))
                for g in m.groups:
                    if g not in groups:
                        problems.append("%s: no group %s" % (where, g))
        for b in self.bays:
            sx, sz = b.local(propmod.BAY_SPAWN[0], propmod.BAY_SPAWN[2])
            tag = self.surface_tag(sx, sz)
            if tag not in ("G1", "G2"):
                problems.append("%s loading bay at (%.0f, %.0f): pieces would land on '%s', which keeps them"
                                % (self.scene, b.x, b.z, tag))
        for st in self.stages:
            bays = [b for b in self.bays if st.number in b.groups]
            zones = [zn for zn in self.zones if st.number in zn.groups]
            for zn in zones:
                if not self._route_place(st, zn.x, zn.z, ZONE_REACH):
                    problems.append("%s stage %d: the delivery zone at (%.0f, %.0f) is off the route"
                                    % (self.scene, st.number, zn.x, zn.z))
            if bays and zones:
                first_bay = min(self._route_place(st, b.x, b.z, 15.0) or (99, 0) for b in bays)
                last_zone = max(self._route_place(st, zn.x, zn.z, ZONE_REACH) or (-1, 0) for zn in zones)
                if first_bay >= last_zone:
                    problems.append("%s stage %d: the route reaches no delivery zone after its loading bay"
                                    % (self.scene, st.number))
        return problems

    # ---- checks -----------------------------------------------------------------------
    def check_courses(self, max_slope=0.32):
        """Every leg between two gates must be drivable in a straight line: on a
        road deck at least a metre in from its edge, or over ground no steeper
        than `max_slope`, clear of props; and no step anywhere on it or at a
        road's edge (see check_steps). Returns a list of problems."""
        problems = []
        for st, a, g0, g1 in self.legs():
            L = math.hypot(g1.x - g0.x, g1.z - g0.z)
            if L < 15:
                problems.append("%s stage %d leg %d: gates only %.0f m apart" % (self.scene, st.number, a, L))
            k = max(2, int(L / 1.5))
            off = 0.0
            for q in range(1, k):
                t = q / k
                x, z = g0.x + (g1.x - g0.x) * t, g0.z + (g1.z - g0.z) * t
                hit = self.road_at(x, z, -1.0)
                if not hit:
                    off += L / k
                    sl = self.hm.slope(x, z, 1.5)
                    if sl > max_slope:
                        problems.append("%s stage %d leg %d (%s-%s): ground slope %.2f at (%.0f, %.0f)"
                                        % (self.scene, st.number, a, g0.node, g1.node, sl, x, z))
                        break
                for px, pz, pr in self.taken:
                    if (x - px) ** 2 + (z - pz) ** 2 < (pr + 2.0) ** 2:
                        msg = "%s stage %d leg %d: a prop stands at (%.0f, %.0f)" % (self.scene, st.number, a, px, pz)
                        if msg not in problems:
                            problems.append(msg)
                        break
            st.offroad = getattr(st, "offroad", 0.0) + off
        return problems + self.check_steps() + self.check_cargo()

    def check_steps(self, leg_step=0.12, edge_step=0.25):
        """No step a small truck beaches on: along every leg (the middle and
        both wheel tracks) what the wheels meet may not rise or drop more than
        `leg_step` within 10 cm, nor across any road's edge (out to 2.5 m
        beyond it; bridges have railings) more than `edge_step`. Heights are the
        decks as meshed and the ground as carved. Returns a list of problems."""
        problems = []

        def worst(x0, z0, x1, z1):
            k = max(2, int(math.hypot(x1 - x0, z1 - z0) / 0.1))
            prev, out = None, (0.0, 0.0, 0.0)
            for q in range(k + 1):
                x, z = x0 + (x1 - x0) * q / k, z0 + (z1 - z0) * q / k
                y = self.top_y(x, z)
                if prev is not None and abs(y - prev) > abs(out[0]):
                    out = (y - prev, x, z)
                prev = y
            return out

        for st, a, g0, g1 in self.legs():
            L = math.hypot(g1.x - g0.x, g1.z - g0.z) or 1.0
            nx, nz = (g1.z - g0.z) / L, -(g1.x - g0.x) / L
            for off in (0.0, -0.6, 0.6):
                dy, x, z = worst(g0.x + nx * off, g0.z + nz * off, g1.x + nx * off, g1.z + nz * off)
                if abs(dy) > leg_step:
                    problems.append("%s stage %d leg %d (%s-%s): a step of %.2f m at (%.1f, %.1f)"
                                    % (self.scene, st.number, a, g0.node, g1.node, abs(dy), x, z))
                    break
        for r in self.roads:
            if r.bridge:
                # Nothing of the ground may stand through a bridge's deck.
                hw, total = r.width / 2, r.points[-1].s
                over, at = max((max(self.hm.at(p.x + p.tz * side * (hw - 0.5), p.z - p.tx * side * (hw - 0.5))
                                    for side in (-1, 0, 1)) - p.y, (p.x, p.z))
                               for p in r.points if min(p.s, total - p.s) >= 3.0)
                if over > 0.05:
                    problems.append("%s bridge %s: the ground stands %.2f m through its deck at (%.1f, %.1f)"
                                    % (self.scene, "-".join(r.path), over, at[0], at[1]))
                continue
            hw = r.width / 2
            found = []
            for p in r.points[::2]:
                nx, nz = p.tz, -p.tx
                for side in (-1, 1):
                    dy, x, z = worst(p.x + nx * side * (hw - 1), p.z + nz * side * (hw - 1),
                                     p.x + nx * side * (hw + 2.5), p.z + nz * side * (hw + 2.5))
                    if abs(dy) > edge_step and all(math.hypot(x - a, z - b) > 10 for a, b in found):
                        found.append((x, z))
                        problems.append("%s road %s: a step of %.2f m at its edge at (%.1f, %.1f)"
                                        % (self.scene, "-".join(r.path), abs(dy), x, z))
        return problems

    def summary(self):
        rows = []
        for st in self.stages:
            L = sum(math.hypot(st.gates[a + 1].x - st.gates[a].x, st.gates[a + 1].z - st.gates[a].z)
                    for a in range(len(st.gates) - 1))
            climb = sum(max(0.0, st.gates[a + 1].y - st.gates[a].y) for a in range(len(st.gates) - 1))
            rows.append((st.number, len(st.gates), L, climb, len(st.boosts)))
        return rows

"""The five settings of the courses: garden, workshop, building site,
rooftops at sunset and playground. A look gives a course its sky, light and
fog, its ground, the materials and supports of its decks, its moving pieces
(seesaws, turning arms), tunnels, slalom blocks, and the scenery it is dressed
with. Textured materials tile in metres (`tile`); the scene writer merges every
static box of such a material into one mesh per course."""
import math
import random

from . import geom, props

# name -> material spec: colour, texture kind (courses/tex/<kind>.png), tile size
# in metres, emission, alpha.


def M(colour, texture=None, tile=1.0, emissive=None, alpha=1.0):
    return {"color": list(colour), "texture": texture, "tile": tile, "emissive": emissive, "alpha": alpha}


COMMON = {
    "water": M((0.45, 0.75, 0.95), None, 1.0, (0.02, 0.08, 0.12), alpha=0.72),
    "pondbed": M((0.45, 0.55, 0.5), "pond", 2.0),
    "pit": M((0.12, 0.1, 0.09)),
    "hazard": M((1, 1, 1), "hazard", 0.5),
    "stripes": M((1, 1, 1), "stripes", 0.6),
    "white": M((0.93, 0.93, 0.92)),
    "arm": M((0.9, 0.15, 0.1)),
    "dark": M((0.2, 0.21, 0.23)),
    "steel": M((0.65, 0.67, 0.7)),
}


class Look:
    name = ""
    ground_y = 0.0
    open_ground = False        # free play: the ground is there to drive on
    plank_style = "plank"
    plank_hazard = "water"     # what lies under a plank: water (a crash), a pit, or the ground (reset)
    tunnel_h = 0.75

    # Each setting comes in three moods (its courses take one each): a sun_env
    # argument list per mood, and material colours that differ by mood.
    ENVS = []
    MOOD_MATS = [{}, {}, {}]

    def __init__(self, variant=0):
        self.variant = variant
        self.mats = dict(COMMON)
        self.mats.update(self.materials())
        for key, colour in self.MOOD_MATS[variant].items():
            self.mats[key] = dict(self.mats[key], color=list(colour))

    # ---- what a look fills in ---------------------------------------------------------------
    def materials(self):
        return {}

    def environment(self):
        return sun_env(*self.ENVS[self.variant])

    def deck_mat(self, style):
        return {"plank": "plank", "kicker": "kicker"}.get(style, style)

    def curb_mat(self, style):
        return "curb"

    def kicker_style(self, style):
        return "kicker"

    def support_kind(self, style):
        return "piers"

    # ---- pieces ---------------------------------------------------------------------------------
    def supports(self, way, a, b, width, style):
        kind = self.support_kind(style)
        g = self.ground_y
        if kind == "none":
            return
        L = geom.flat_dist(a, b)
        yaw = geom.heading_of(a, b) if L > 1e-6 else way.yaw
        low = min(a[1], b[1]) - 0.08 - g
        if kind == "slab" or (kind != "building" and low < 0.16):
            # Low: a bed of the support material under the whole deck.
            top = min(a[1], b[1]) - 0.079
            if top - g > 0.005:
                c = geom.scale(geom.add(a, b), 0.5)
                way.solid((c[0], (top + g) / 2, c[2]), (width - 0.02, top - g, L), (0, yaw, 0), "bed",
                          name=way.name("Bed"))
            return
        if kind == "building":
            return self.building(way, a, b, width, yaw)
        n = max(1, int(L / 1.6))
        for i in range(n + 1):
            t = (i + 0.5) / (n + 1) if n == 0 else i / n
            t = min(max(t, 0.08), 0.92)
            p = (a[0] + (b[0] - a[0]) * t, a[1] + (b[1] - a[1]) * t, a[2] + (b[2] - a[2]) * t)
            bottom = p[1] - 0.08
            h = bottom - g
            if h < 0.05:
                continue
            if kind == "legs":
                for side in (-1, 1):
                    q = geom.add(p, geom.right(yaw), side * (width / 2 - 0.06))
                    way.solid((q[0], g + h / 2, q[2]), (0.07, h, 0.07), (0, yaw, 0), "support", collide=False,
                              name=way.name("Leg"))
            else:
                way.solid((p[0], g + h / 2, p[2]), (min(0.5, width * 0.6), h, 0.4), (0, yaw, 0), "support",
                          collide=False, name=way.name("Pier"))

    def building(self, way, a, b, width, yaw):
        pass

    def seesaw(self, name, pivot, yaw, L, width, tilt, opts):
        t = 0.08
        kids = [{"name": "Plank", "position": [0, -t / 2, 0], "scale": [width, t, L],
                 "components": [{"type": "MeshRenderer", "mesh": "box", "material": self.inline("seesaw")}]},
                {"name": "EdgeL", "position": [-width / 2 + 0.04, 0.005, 0], "scale": [0.08, 0.01, L],
                 "components": [{"type": "MeshRenderer", "mesh": "box", "material": self.inline("white")}]},
                {"name": "EdgeR", "position": [width / 2 - 0.04, 0.005, 0], "scale": [0.08, 0.01, L],
                 "components": [{"type": "MeshRenderer", "mesh": "box", "material": self.inline("white")}]},
                {"name": "Middle", "position": [0, 0.005, 0], "scale": [width, 0.01, 0.12],
                 "components": [{"type": "MeshRenderer", "mesh": "box", "material": self.inline("hazard")}]}]
        return {"name": name, "tag": "G1", "layer": "Ground", "position": _r3(pivot), "rotation": [-tilt, _r(yaw), 0],
                "components": [{"type": "RigidBody", "mass": 40, "kinematic": True},
                               {"type": "BoxCollider", "size": [width, t, L], "center": [0, -t / 2, 0]},
                               {"type": "Seesaw", "tilt": tilt, "tipSpeed": opts.get("tip", 40),
                                "returnSpeed": opts.get("back", 12), "length": L, "width": width}],
                "children": kids}

    def seesaw_stand(self, way, pivot, yaw, width, y0):
        g = self.ground_y
        h = pivot[1] - 0.1 - g
        for side in (-1, 1):
            q = geom.add(pivot, geom.right(yaw), side * (width / 2 + 0.08))
            way.solid((q[0], g + h / 2, q[2]), (0.08, h, 0.16), (0, yaw, 0), "steel", collide=False,
                      name=way.name("Stand"))
        way.solid((pivot[0], pivot[1] - 0.1, pivot[2]), (width + 0.3, 0.05, 0.05), (0, yaw, 0), "steel",
                  collide=False, name=way.name("Axle"))

    def arm(self, name, pivot, yaw, length, speed, ground):
        h = 0.16
        bar = [{"name": "Bar", "position": [0, h, length / 2], "scale": [0.09, 0.1, length],
                "components": [{"type": "MeshRenderer", "mesh": "box", "material": self.inline("arm")}]},
               {"name": "Stripe", "position": [0, h + 0.051, length / 2], "scale": [0.092, 0.004, length],
                "components": [{"type": "MeshRenderer", "mesh": "box", "material": self.inline("hazard")}]},
               {"name": "Hub", "position": [0, h, 0], "scale": [0.2, 0.14, 0.2],
                "components": [{"type": "MeshRenderer", "mesh": "cylinder", "material": self.inline("dark")}]}]
        post_h = pivot[1] + h - ground
        return {"name": name, "tag": "FAILF", "layer": "Props", "position": _r3(pivot), "rotation": [0, _r(yaw), 0],
                "components": [{"type": "RigidBody", "mass": 20, "kinematic": True},
                               {"type": "BoxCollider", "size": [0.09, 0.1, length], "center": [0, h, length / 2]},
                               {"type": "RotateObject", "rot_speed_y": speed}],
                "children": bar + [{"name": "Post", "position": [0, h - post_h / 2, 0], "scale": [0.08, post_h, 0.08],
                                    "components": [{"type": "MeshRenderer", "mesh": "cylinder",
                                                    "material": self.inline("steel")}]}]}

    def tunnel(self, way, a, yaw, L, w):
        h = self.tunnel_h
        for side in (-1, 1):
            q = way.at(L / 2, side * (w / 2 + 0.05), h / 2, p=a, yaw=yaw)
            way.solid(q, (0.1, h, L), (0, yaw, 0), "tunnel", tag="", layer="Props", name=way.name("TunnelWall"))
        q = way.at(L / 2, 0, h + 0.04, p=a, yaw=yaw)
        way.solid(q, (w + 0.3, 0.08, L), (0, yaw, 0), "tunnelroof", collide=False, name=way.name("TunnelRoof"))

    def slalom_block(self, way, c, yaw, bw, hazard):
        way.solid((c[0], c[1] + 0.14, c[2]), (bw, 0.28, 0.3), (0, yaw, 0), "block", tag="FAILF" if hazard else "",
                  layer="Props", name=way.name("Block"))
        way.solid((c[0], c[1] + 0.285, c[2]), (bw + 0.01, 0.01, 0.31), (0, yaw, 0), "hazard", collide=False,
                  name=way.name("BlockTop"))

    def bump(self, way, c, yaw, w):
        for k, sgn in ((0, 1), (1, -1)):
            a = geom.add(c, geom.fwd(yaw), -0.3 if sgn > 0 else 0.0)
            b = geom.add(c, geom.fwd(yaw), 0.0 if sgn > 0 else 0.3)
            a = (a[0], c[1] + (0 if sgn > 0 else 0.05), a[2])
            b = (b[0], c[1] + (0.05 if sgn > 0 else 0), b[2])
            centre, size, rot = geom.segment_box(a, b, w, 0.05)
            way.solid(centre, size, rot, "curb", name=way.name("Bump"))

    def finish_marker(self, way, p, yaw, w):
        q = way.at(0, w / 2 + 0.5, 0, p=p, yaw=yaw)
        self.place(way, "Trophy", (q[0], self.ground_y if self.support_kind("deck") == "slab" else q[1], q[2]), yaw)

    def arrow(self, way, angle):
        side = -1 if angle > 0 else 1
        q = way.at(-0.4, side * (way.w / 2 + 0.35))
        self.place(way, "ArrowSign", q, way.yaw + angle)

    # ---- scenery ----------------------------------------------------------------------------------
    max_loose = 8   # loose props (bodies that clatter) a course scatters; the rest stand fixed

    def place(self, way, template, pos, yaw, scale=None, overrides=None):
        if template in props.LOOSE:
            way.loose = getattr(way, "loose", 0) + 1
            if way.loose > self.max_loose:
                template += "Fixed"
        o = {"name": way.name(template), "template": "courses/props/" + template, "position": _r3(pos)}
        if yaw:
            o["rotation"] = [0, _r(yaw), 0]
        if scale:
            o["scale"] = [scale] * 3 if isinstance(scale, (int, float)) else list(scale)
        if template in props.FOLLOWERS:
            # The head turns to follow the car.
            overrides = dict(overrides or {}, **{"Head#suspension": {"target": "CourseCar"}})
        if overrides:
            o["overrides"] = overrides
        way.scenery.append(o)
        return o

    def dress(self, way, rng):
        pass

    def inline(self, key):
        return material_json(self.mats[key])

    # ---- helpers for dressing ---------------------------------------------------------------------------
    def scatter_beside(self, way, rng, choices, every, near, far, ground=True, avoid=0.6):
        """Props on both sides of the way, every `every` m on average, `near`
        to `far` metres beyond the deck's edge, on the ground (or the deck's level)."""
        s = rng.uniform(0, every)
        total = way.s
        while s < total:
            p, yaw, w = way.sample(s)
            side = rng.choice((-1, 1))
            d = w / 2 + rng.uniform(near, far)
            q = geom.add(p, geom.right(yaw), side * d)
            if way.clear_of_way(q, avoid):
                t = _weighted(rng, choices)
                y = self.ground_y if ground else p[1]
                self.place(way, t, (q[0], y, q[2]), rng.uniform(0, 360))
            s += rng.uniform(0.5, 1.5) * every

    def scatter_area(self, way, rng, choices, count, margin, avoid=1.5, y=None):
        x0, z0, x1, z1 = way.bounds(margin)
        n = 0
        tries = 0
        while n < count and tries < count * 30:
            tries += 1
            q = (rng.uniform(x0, x1), 0, rng.uniform(z0, z1))
            if not way.clear_of_way(q, avoid):
                continue
            t = _weighted(rng, choices)
            self.place(way, t, (q[0], self.ground_y if y is None else y, q[2]), rng.uniform(0, 360))
            n += 1

    def ring_wall(self, way, mat, height, margin, thick=0.12):
        """A wall round the course's bounds (a fence, a hedge): four long boxes
        of one textured material, merged with the course's other static boxes."""
        x0, z0, x1, z1 = way.bounds(margin)
        g = self.ground_y
        for cx, cz, sx, sz in (((x0 + x1) / 2, z0, x1 - x0 + thick, thick), ((x0 + x1) / 2, z1, x1 - x0 + thick, thick),
                               (x0, (z0 + z1) / 2, thick, z1 - z0), (x1, (z0 + z1) / 2, thick, z1 - z0)):
            way.solid((cx, g + height / 2, cz), (sx, height, sz), (0, 0, 0), mat, tag="", layer="Props",
                      name=way.name("Boundary"))

    def ring(self, way, rng, template, spacing, margin, jitter=0.0, inward=True):
        """A row of props round the course's bounds (fences, hedges, trees)."""
        x0, z0, x1, z1 = way.bounds(margin)
        edges = [((x0, z0), (x1, z0), 0), ((x1, z0), (x1, z1), -90), ((x1, z1), (x0, z1), 180), ((x0, z1), (x0, z0), 90)]
        for (ax, az), (bx, bz), yaw in edges:
            L = math.hypot(bx - ax, bz - az)
            n = max(1, int(L / spacing))
            for i in range(n):
                t = (i + 0.5) / n
                x, z = ax + (bx - ax) * t, az + (bz - az) * t
                x += rng.uniform(-jitter, jitter)
                z += rng.uniform(-jitter, jitter)
                self.place(way, template if isinstance(template, str) else _weighted(rng, template),
                           (x, self.ground_y, z), yaw + (0 if inward else 180))


def _weighted(rng, choices):
    if isinstance(choices, str):
        return choices
    total = sum(w for _, w in choices)
    r = rng.uniform(0, total)
    for t, w in choices:
        r -= w
        if r <= 0:
            return t
    return choices[-1][0]


def _r(v, nd=4):
    r = round(float(v), nd)
    return 0.0 if r == 0 else r


def _r3(p):
    return [_r(p[0]), _r(p[1]), _r(p[2])]


def material_json(spec):
    m = {"color": [_r(c) for c in spec["color"]] + [_r(spec.get("alpha", 1.0))]}
    if spec.get("texture"):
        m["texture"] = "courses/tex/%s.png" % spec["texture"]
    if spec.get("emissive"):
        m["emissive"] = [_r(c) for c in spec["emissive"]]
    if spec.get("alpha", 1.0) < 1:
        m["transparent"] = True
    return m


def sun_env(sky_top, horizon, ground, fog, fog_start, fog_end, sun_rot, sun_col, intensity, ambient, ground_amb):
    return {"name": "Environment", "components": [
        {"type": "SkySettings", "top": sky_top, "horizon": horizon, "ground": ground,
         "fogColor": list(fog) + [1], "fogStart": fog_start, "fogEnd": fog_end}],
        "children": [{"name": "Sun", "rotation": sun_rot, "components": [
            {"type": "Light", "color": sun_col, "intensity": intensity, "ambient": ambient,
             "groundAmbient": ground_amb}]}]}


# ---- garden ------------------------------------------------------------------------------------------
class Garden(Look):
    name = "garden"

    def materials(self):
        return {"ground": M((0.78, 0.95, 0.7), "lawn", 1.0), "deck": M((1, 1, 1), "boards", 1.0),
                "path": M((1, 1, 1), "paving", 0.7), "plank": M((0.9, 0.85, 0.8), "boards", 0.8),
                "kicker": M((1, 0.9, 0.85), "bricks", 0.8), "curb": M((0.78, 0.4, 0.25)),
                "support": M((0.95, 0.8, 0.7), "bricks", 0.6), "bed": M((0.72, 0.52, 0.38), "bricks", 0.6),
                "seesaw": M((0.25, 0.55, 0.9)), "block": M((0.55, 0.35, 0.2)),
                "tunnel": M((0.6, 0.75, 0.45), "foliage", 0.8), "tunnelroof": M((0.5, 0.7, 0.4), "foliage", 0.8),
                "fence": M((1, 1, 1), "fence", 1.0), "hedge": M((0.45, 0.75, 0.4), "foliage", 1.0)}

    ENVS = [  # a clear morning, a hot noon, a golden evening
        ([0.26, 0.5, 0.9], [0.78, 0.88, 0.96], [0.5, 0.6, 0.45], [0.78, 0.86, 0.92], 35, 140,
         [50, -35, 0], [1.0, 0.96, 0.86], 1.08, [0.52, 0.58, 0.66], [0.34, 0.38, 0.26]),
        ([0.18, 0.45, 0.95], [0.7, 0.85, 0.98], [0.5, 0.62, 0.45], [0.74, 0.86, 0.96], 40, 160,
         [72, 20, 0], [1.0, 1.0, 0.95], 1.15, [0.5, 0.56, 0.64], [0.36, 0.42, 0.28]),
        ([0.32, 0.42, 0.72], [1.0, 0.78, 0.55], [0.55, 0.5, 0.38], [0.95, 0.78, 0.6], 30, 130,
         [18, 230, 0], [1.0, 0.78, 0.5], 1.1, [0.52, 0.48, 0.5], [0.4, 0.32, 0.22])]
    MOOD_MATS = [{}, {"deck": (0.9, 0.92, 1.0), "curb": (0.6, 0.35, 0.3)}, {"deck": (1.0, 0.9, 0.8), "curb": (0.85, 0.5, 0.2)}]

    def deck_mat(self, style):
        return {"plank": "plank", "kicker": "kicker", "path": "path"}.get(style, "deck")

    def support_kind(self, style):
        return "slab" if style == "path" else "piers"

    def tunnel(self, way, a, yaw, L, w):
        # A hedge arch.
        Look.tunnel(self, way, a, yaw, L, w)

    def dress(self, way, rng):
        flowers = [("FlowerRed", 3), ("FlowerBlue", 3), ("FlowerPink", 3), ("PotFlowers", 1), ("Pot", 1),
                   ("Rock", 1), ("Gnome", 0.4), ("Sunflower", 0.0)]
        self.scatter_beside(way, rng, flowers, 0.9, 0.25, 1.6)
        self.scatter_beside(way, rng, [("Sunflower", 2), ("Pinwheel", 1), ("TreeSmall", 0.6), ("Can", 0.4)],
                            5.0, 1.4, 3.5)
        self.scatter_area(way, rng, [("FlowerRed", 2), ("FlowerBlue", 2), ("FlowerPink", 2), ("Rock", 1),
                                     ("PotFlowers", 1), ("BeachBall", 0.2)], int(way.s * 0.5), 6, avoid=2.0)
        self.ring_wall(way, "fence", 1.0, 9)
        self.ring(way, rng, [("Tree", 2), ("TreeSmall", 1)], 7.0, 13, jitter=2.0)
        self.ring_wall(way, "hedge", 0.9, 7.5, thick=0.7)
        x0, z0, x1, z1 = way.bounds(11)
        self.place(way, "Shed", (x1 - 2, 0, z1 - 2), 200)
        self.place(way, "Windmill", (x0 + 3, 0, z1 - 3), 160)


# ---- workshop ------------------------------------------------------------------------------------------
class Workshop(Look):
    name = "workshop"
    plank_hazard = "reset"

    def materials(self):
        return {"ground": M((1, 1, 1), "floor", 2.0), "deck": M((1, 1, 1), "bench", 1.6),
                "path": M((0.95, 0.95, 0.95), "cardboard", 0.8), "plank": M((1.0, 0.9, 0.55), "bench", 0.6),
                "kicker": M((0.95, 0.95, 0.95), "cardboard", 0.6), "curb": M((0.85, 0.15, 0.1)),
                "support": M((0.22, 0.23, 0.25)), "bed": M((0.9, 0.9, 0.9), "cardboard", 0.7),
                "seesaw": M((0.95, 0.75, 0.1)), "block": M((0.85, 0.15, 0.1)),
                "tunnel": M((1, 1, 1), "cardboard", 0.7), "tunnelroof": M((0.95, 0.95, 0.95), "cardboard", 0.7),
                "wall": M((1, 1, 1), "pegboard", 1.5), "ceiling": M((0.35, 0.33, 0.3))}

    ENVS = [  # warm lamps, cool strip lights, an amber evening
        ([0.38, 0.33, 0.28], [0.55, 0.5, 0.44], [0.3, 0.28, 0.25], [0.45, 0.42, 0.38], 30, 110,
         [62, 25, 0], [1.0, 0.9, 0.75], 0.95, [0.55, 0.52, 0.5], [0.4, 0.36, 0.32]),
        ([0.3, 0.34, 0.38], [0.5, 0.55, 0.6], [0.28, 0.3, 0.32], [0.42, 0.46, 0.5], 30, 110,
         [75, -40, 0], [0.88, 0.95, 1.0], 1.0, [0.5, 0.55, 0.6], [0.36, 0.38, 0.4]),
        ([0.12, 0.1, 0.1], [0.3, 0.24, 0.2], [0.15, 0.12, 0.1], [0.22, 0.18, 0.15], 20, 80,
         [55, 150, 0], [1.0, 0.8, 0.55], 0.9, [0.36, 0.32, 0.3], [0.26, 0.22, 0.2])]
    MOOD_MATS = [{}, {"curb": (0.1, 0.45, 0.85), "block": (0.1, 0.45, 0.85), "seesaw": (0.2, 0.7, 0.4)},
                 {"curb": (0.95, 0.75, 0.1), "block": (0.95, 0.6, 0.1), "seesaw": (0.85, 0.2, 0.15)}]

    def deck_mat(self, style):
        return {"plank": "plank", "kicker": "kicker", "path": "path"}.get(style, "deck")

    def support_kind(self, style):
        return "slab" if style == "path" else "legs"

    def dress(self, way, rng):
        x0, z0, x1, z1 = way.bounds(8)
        # The hall: pegboard walls with shelves and benches along them, a roof.
        h = 6.0
        for (cx, cz, sx, sz) in (((x0 + x1) / 2, z0, x1 - x0, 0.2), ((x0 + x1) / 2, z1, x1 - x0, 0.2),
                                 (x0, (z0 + z1) / 2, 0.2, z1 - z0), (x1, (z0 + z1) / 2, 0.2, z1 - z0)):
            way.solid((cx, h / 2, cz), (sx, h, sz), (0, 0, 0), "wall", tag="", layer="Props", name=way.name("Wall"))
        way.solid(((x0 + x1) / 2, h + 0.1, (z0 + z1) / 2), (x1 - x0, 0.2, z1 - z0), (0, 0, 0), "ceiling",
                  collide=False, name="Ceiling")
        self.ring(way, rng, [("Shelf", 3), ("Workbench", 2), ("Crate", 1), ("Ladder", 0.5)], 2.6, 7.2)
        self.scatter_beside(way, rng, [("PaintCan", 2), ("PaintCanRed", 2), ("Screws", 2), ("Drill", 1),
                                       ("Toolbox", 1.5), ("CardboardBox", 1), ("DeskFan", 0.6), ("Lamp", 0.0)],
                            1.8, 0.3, 1.8)
        self.scatter_beside(way, rng, [("Lamp", 2), ("DeskFan", 1.5), ("Crate", 1), ("Sawhorse", 1)], 6.0, 1.5, 3.0)
        self.scatter_area(way, rng, [("Crate", 1), ("CardboardBox", 2), ("Toolbox", 1), ("Sawhorse", 1),
                                     ("PaintCan", 1), ("Workbench", 1)], int(way.s * 0.25), 6.5, avoid=2.5)


# ---- building site ------------------------------------------------------------------------------------
class Site(Look):
    name = "site"
    tunnel_h = 0.72
    plank_hazard = "pit"

    def materials(self):
        return {"ground": M((1, 1, 1), "mud", 2.0), "deck": M((1, 1, 1), "planks", 1.2),
                "path": M((0.95, 0.95, 0.95), "concrete", 1.5), "plank": M((1.0, 0.92, 0.8), "planks", 0.8),
                "kicker": M((1, 1, 1), "concrete", 1.0), "curb": M((0.95, 0.6, 0.1)),
                "support": M((0.6, 0.62, 0.65)), "bed": M((0.8, 0.8, 0.8), "concrete", 1.0),
                "seesaw": M((0.95, 0.6, 0.1)), "block": M((0.9, 0.9, 0.88), "concrete", 0.6),
                "tunnel": M((0.9, 0.9, 0.9), "concrete", 1.0), "tunnelroof": M((0.9, 0.9, 0.9), "concrete", 1.0),
                "sitefence": M((1, 1, 1), "hazard", 1.8)}

    ENVS = [  # a dusty sunny day, an overcast one, an orange evening
        ([0.36, 0.55, 0.82], [0.86, 0.85, 0.8], [0.55, 0.5, 0.42], [0.82, 0.8, 0.74], 30, 150,
         [42, 60, 0], [1.0, 0.93, 0.8], 1.1, [0.5, 0.52, 0.56], [0.42, 0.36, 0.28]),
        ([0.55, 0.58, 0.62], [0.78, 0.79, 0.8], [0.5, 0.48, 0.45], [0.74, 0.75, 0.76], 25, 120,
         [65, 100, 0], [0.92, 0.93, 0.95], 0.85, [0.62, 0.63, 0.66], [0.45, 0.42, 0.38]),
        ([0.28, 0.3, 0.55], [1.0, 0.66, 0.42], [0.5, 0.38, 0.3], [0.92, 0.66, 0.5], 30, 140,
         [14, 280, 0], [1.0, 0.68, 0.42], 1.15, [0.45, 0.4, 0.48], [0.42, 0.3, 0.22])]
    MOOD_MATS = [{}, {"curb": (0.2, 0.55, 0.95), "seesaw": (0.2, 0.55, 0.95)}, {"curb": (0.9, 0.2, 0.15), "seesaw": (0.9, 0.2, 0.15)}]

    def deck_mat(self, style):
        return {"plank": "plank", "kicker": "kicker", "path": "path"}.get(style, "deck")

    def support_kind(self, style):
        return "slab" if style == "path" else "legs"

    def tunnel(self, way, a, yaw, L, w):
        # A concrete pipe: invisible walls inside it keep the car off its curve.
        r = 0.66
        c = way.at(L / 2, 0, 0.36, p=a, yaw=yaw)
        way.scenery.append({"name": way.name("Pipe"), "position": _r3(c), "rotation": [0, _r(yaw), 0],
                            "scale": [2 * r, 2 * r, L], "components": [
                                {"type": "MeshRenderer", "mesh": props.mesh_path("pipe"),
                                 "material": self.inline("tunnel"), "static": True}]})
        for side in (-1, 1):
            q = way.at(L / 2, side * (w / 2 + 0.05), 0.3, p=a, yaw=yaw)
            way.solid(q, (0.1, 0.6, L), (0, yaw, 0), "tunnel", tag="", layer="Props", visual=False,
                      name=way.name("PipeWall"))

    def dress(self, way, rng):
        self.scatter_beside(way, rng, [("Cone", 3), ("Brick", 2), ("BrickStack", 1), ("Pallet", 1), ("Barrier", 1)],
                            1.6, 0.3, 1.8)
        self.scatter_beside(way, rng, [("Cctv", 1), ("SiteLamp", 1.5), ("SandPile", 1.2), ("PipeStack", 0.8)], 7.0,
                            1.8, 4.0)
        self.scatter_area(way, rng, [("SandPile", 2), ("Pallet", 2), ("BrickStack", 2), ("PipeStack", 1),
                                     ("Barrier", 1), ("Cone", 2)], int(way.s * 0.3), 7, avoid=2.5)
        self.ring_wall(way, "sitefence", 1.8, 10, thick=0.04)
        x0, z0, x1, z1 = way.bounds(16)
        self.place(way, "Crane", (x1, 0, (z0 + z1) / 2), -70)
        self.place(way, "Cabin", (x0, 0, z1 - 4), 90)
        self.place(way, "Digger", (x0 + 2, 0, z0 + 4), 35)
        self.place(way, "Cabin", ((x0 + x1) / 2, 0, z0), 0)


# ---- rooftops at sunset ----------------------------------------------------------------------------------
class Rooftop(Look):
    name = "rooftop"
    ground_y = -14.0
    plank_style = "beam"
    plank_hazard = "reset"

    def materials(self):
        return {"ground": M((0.45, 0.45, 0.5), "asphalt", 6.0), "deck": M((1, 1, 1), "tarroof", 1.0),
                "roof": M((1, 1, 1), "tarroof", 1.0), "path": M((1, 1, 1), "tarroof", 1.0),
                "beam": M((0.55, 0.2, 0.15)), "plank": M((0.55, 0.2, 0.15)),
                "kicker": M((0.9, 0.9, 0.9), "concrete", 1.0), "curb": M((0.75, 0.72, 0.68)),
                "support": M((0.45, 0.45, 0.48)), "bed": M((0.5, 0.5, 0.52)),
                "facade": M((1, 1, 1), "citywin", 4.0), "seesaw": M((0.55, 0.2, 0.15)), "block": M((0.7, 0.72, 0.75)),
                "tunnel": M((0.6, 0.62, 0.65), "corrugated", 1.0), "tunnelroof": M((0.6, 0.62, 0.65), "corrugated", 1.0)}

    ENVS = [  # sunset, dusk, night
        ([0.22, 0.2, 0.45], [1.0, 0.62, 0.38], [0.3, 0.22, 0.28], [0.85, 0.55, 0.45], 40, 220,
         [12, 250, 0], [1.0, 0.7, 0.45], 1.15, [0.45, 0.4, 0.5], [0.35, 0.25, 0.25]),
        ([0.12, 0.12, 0.35], [0.75, 0.45, 0.6], [0.2, 0.16, 0.25], [0.55, 0.38, 0.52], 40, 200,
         [6, 200, 0], [0.9, 0.6, 0.75], 0.9, [0.38, 0.36, 0.5], [0.28, 0.22, 0.3]),
        ([0.03, 0.04, 0.12], [0.16, 0.18, 0.32], [0.05, 0.05, 0.1], [0.12, 0.14, 0.25], 40, 200,
         [40, 120, 0], [0.6, 0.7, 1.0], 0.55, [0.32, 0.34, 0.45], [0.18, 0.18, 0.24])]
    MOOD_MATS = [{}, {"beam": (0.25, 0.45, 0.6), "plank": (0.25, 0.45, 0.6), "seesaw": (0.25, 0.45, 0.6)},
                 {"beam": (0.85, 0.75, 0.2), "plank": (0.85, 0.75, 0.2), "seesaw": (0.85, 0.75, 0.2),
                  "curb": (0.55, 0.58, 0.65)}]

    def deck_mat(self, style):
        return {"beam": "beam", "plank": "beam", "kicker": "kicker"}.get(style, "roof")

    def curb_mat(self, style):
        return "curb"

    def support_kind(self, style):
        return "none" if style in ("beam", "plank", "kicker") else "building"

    def building(self, way, a, b, width, yaw):
        """The block under a stretch of roof: walls down to the street."""
        L = geom.flat_dist(a, b)
        c = geom.scale(geom.add(a, b), 0.5)
        top = min(a[1], b[1]) - 0.079
        h = top - self.ground_y
        way.solid((c[0], self.ground_y + h / 2, c[2]), (width + 1.4, h, L + 0.02), (0, yaw, 0), "facade",
                  name=way.name("Block"))
        # A parapet beside the walkway: where a fall would end, a wall stops the car.
        for side in (-1, 1):
            q = geom.add(c, geom.right(yaw), side * (width / 2 + 0.6))
            way.solid((q[0], top + 0.079 + 0.1, q[2]), (0.2, 0.2, L + 0.02), (0, yaw, 0), "curb", tag="",
                      layer="Props", name=way.name("Parapet"))

    def dress(self, way, rng):
        # Roof clutter beside the way, on the roofs.
        self.scatter_beside(way, rng, [("Vent", 2), ("AcUnit", 1.5), ("Bin", 1), ("Chimney", 1), ("Dish", 0.6),
                                       ("Skylight", 0.6), ("Antenna", 0.5)], 3.5, 0.9, 1.6, ground=False, avoid=0.9)
        # The city round about: blocks with lit windows, some with tanks.
        x0, z0, x1, z1 = way.bounds(6)
        for i in range(90):
            ang = rng.uniform(0, 2 * math.pi)
            rad = rng.uniform(0.5, 1.0)
            cx, cz = (x0 + x1) / 2, (z0 + z1) / 2
            rx, rz = (x1 - x0) / 2 + 8, (z1 - z0) / 2 + 8
            q = (cx + math.cos(ang) * rx * (1 + rad), 0, cz + math.sin(ang) * rz * (1 + rad))
            if not way.clear_of_way(q, 6):
                continue
            w, d = rng.uniform(5, 10), rng.uniform(5, 10)
            h = rng.uniform(8, 30)
            way.solid((q[0], self.ground_y + h / 2, q[2]), (w, h, d), (0, rng.uniform(-10, 10), 0), "facade",
                      collide=False, name=way.name("City"))
            if rng.random() < 0.25:
                self.place(way, "WaterTank", (q[0], self.ground_y + h, q[2]), rng.uniform(0, 360))
            elif rng.random() < 0.3:
                self.place(way, "AcUnit", (q[0], self.ground_y + h, q[2]), rng.uniform(0, 360))


# ---- playground --------------------------------------------------------------------------------------------
class Playground(Look):
    name = "playground"
    plank_hazard = "reset"

    def materials(self):
        return {"ground": M((1, 1, 1), "rubber", 1.2), "deck": M((0.32, 0.6, 0.92), "plastic", 1.0),
                "deck2": M((1.0, 0.8, 0.25), "plastic", 1.0), "path": M((1, 1, 1), "sandbox", 1.0),
                "plank": M((0.95, 0.38, 0.3), "plastic", 1.0),
                "kicker": M((1.0, 0.8, 0.25), "plastic", 1.0), "curb": M((1.0, 0.95, 0.9)), "support": M((0.3, 0.7, 0.3)),
                "bed": M((0.85, 0.7, 0.45)), "seesaw": M((0.95, 0.3, 0.25)), "block": M((0.55, 0.3, 0.85)),
                "tunnel": M((0.3, 0.75, 0.35)), "tunnelroof": M((0.3, 0.75, 0.35)),
                "fence": M((1, 1, 1), "fence", 1.0)}

    ENVS = [  # afternoon, a fresh morning, sunset
        ([0.3, 0.55, 0.95], [0.85, 0.9, 0.98], [0.6, 0.62, 0.6], [0.84, 0.88, 0.95], 35, 150,
         [55, 120, 0], [1.0, 0.97, 0.9], 1.05, [0.55, 0.58, 0.66], [0.38, 0.35, 0.33]),
        ([0.38, 0.62, 0.92], [0.9, 0.95, 1.0], [0.6, 0.65, 0.62], [0.88, 0.93, 0.98], 35, 150,
         [30, -60, 0], [0.95, 0.97, 1.0], 1.0, [0.56, 0.6, 0.68], [0.38, 0.38, 0.36]),
        ([0.3, 0.32, 0.6], [1.0, 0.7, 0.5], [0.55, 0.45, 0.4], [0.95, 0.72, 0.58], 30, 140,
         [16, 200, 0], [1.0, 0.72, 0.48], 1.1, [0.5, 0.45, 0.52], [0.42, 0.32, 0.28])]
    MOOD_MATS = [{}, {"deck": (0.35, 0.8, 0.4), "deck2": (1.0, 0.55, 0.2), "kicker": (1.0, 0.55, 0.2)},
                 {"deck": (0.65, 0.4, 0.85), "deck2": (1.0, 0.5, 0.65), "kicker": (1.0, 0.5, 0.65)}]

    def deck_mat(self, style):
        return {"plank": "plank", "kicker": "kicker", "path": "path", "deck2": "deck2"}.get(style, "deck")

    def support_kind(self, style):
        return "slab" if style == "path" else "legs"

    def dress(self, way, rng):
        self.scatter_beside(way, rng, [("Block", 2), ("BlockBlue", 2), ("BlockYellow", 2), ("BeachBall", 1)], 2.2,
                            0.3, 1.6)
        self.scatter_beside(way, rng, [("Owl", 1), ("Bench", 1), ("SpringRider", 1)], 8.0, 1.8, 3.5)
        self.scatter_area(way, rng, [("Slide", 1), ("Swings", 1), ("Climber", 1), ("Sandbox", 1), ("Roundabout", 0.7),
                                     ("SpringRider", 1), ("Bench", 1), ("TreeSmall", 1)], int(way.s * 0.12), 8,
                          avoid=4.0)
        self.ring_wall(way, "fence", 1.0, 11)
        self.ring(way, rng, [("Tree", 2), ("TreeSmall", 1)], 8.0, 15, jitter=2.0)


LOOKS = {"garden": Garden, "workshop": Workshop, "site": Site, "rooftop": Rooftop, "playground": Playground}


def get(name, variant=0):
    return LOOKS[name](variant)


def rng_for(name):
    return random.Random(name)

"""The track builder: a course's way, step by step, from its start.

A Way walks like a turtle: it knows where it stands (the top of the deck under
its centre line), which way it faces and how wide the deck is. Each step lays
deck boxes and pieces ahead of it and moves on:

    straight L          a deck L metres long (pickups, pads, arms, decor on it)
    turn A R            a flat arc of A degrees (positive: right) on radius R
    ramp L RISE         a deck that climbs (or, with a negative rise, drops)
    jump                a kicker, a gap over a hazard, a landing deck
    plank L W           a narrow plank over a hazard (water: a crash)
    seesaw L W TILT     a plank on a pivot that tips once the car is past its middle
    tunnel L            walls and a roof over a straight deck
    slalom L N          blocks from alternate sides; the way weaves between them
    bumps L N           low humps across the deck
    reset / finish / goal / ball / pickup / pad    pieces where the way stands

It records what it made: static boxes (solids), scene objects (things), the
autopilot's way (route points with speed limits), the numbered reset points,
hazard areas (water and pits, where the ground's reset zone leaves a hole) and
a centre line with distances, along which scenery is placed.

Units: metres, degrees, km/h for speed limits (the car's own speed measure).
"""
import math

from . import geom

THICK = 0.08          # deck boards
CURB_H = 0.07         # low curbs: they keep a wheel on, not a car that leaves
WALL_H = 0.16         # low walls
CHANNEL_H = 0.26      # a ball channel's walls: the ball (0.4 m) never rides over them
ARROW_TURN = 55       # turns at least this sharp get a direction arrow before them
CAR_TOP = 20.0        # the car's top speed, km/h

# Speed limits (km/h) the autopilot keeps on pieces that need care.
PLANK_SPEED = 11
SEESAW_SPEED = 9
SLALOM_SPEED = 10
BUMP_SPEED = 12
ARM_SPEED = 15


def corner_speed(radius):
    """A speed the car takes a flat curve of this radius at without sliding off."""
    return max(7.0, min(CAR_TOP, 3.6 * math.sqrt(2.6 * radius)))


class Way:
    def __init__(self, start, yaw, width, style, look):
        self.p = tuple(start)
        self.yaw = float(yaw)
        self.w = float(width)
        self.style = style
        self.look = look
        self.solids = []     # static boxes (see solid())
        self.things = []     # scene objects
        self.route = [(self.p, 0.0)]  # (point, speed limit of the leg ending there; 0: none)
        self.resets = []     # names of the reset points, in order (num 1..n)
        self.hazards = []    # (kind, centre, yaw, half-width, half-length): holes in the ground's reset zone
        self.line = [(0.0, self.p, self.yaw, self.w)]  # centre line: (distance, point, yaw, width)
        self.s = 0.0
        self.arms = []       # names of turning arms the autopilot times
        self.counter = {}
        self.ball_start = None
        self.ball_route = []
        self.goal = None
        self.finish = None
        self.notes = []      # what the summary prints
        self.pieces = {}     # kind -> count, for the summary and the checks
        self.scenery = []    # scene objects the look dresses the course with
        # An apron behind the start line: the car stands on it.
        self.deck(self.at(-1.4), self.p, self.w, style)

    # ---- helpers ------------------------------------------------------------------------------
    def name(self, kind):
        n = self.counter.get(kind, 0) + 1
        self.counter[kind] = n
        return "%s%d" % (kind, n)

    def count(self, kind, n=1):
        self.pieces[kind] = self.pieces.get(kind, 0) + n

    def solid(self, centre, size, rot, mat, collide=True, tag="G1", layer="Ground", visual=True, name=None):
        self.solids.append({"centre": tuple(centre), "size": tuple(size), "rot": tuple(rot), "mat": mat,
                            "collide": collide, "tag": tag, "layer": layer, "visual": visual,
                            "name": name or self.name("Deck")})

    def thing(self, o):
        self.things.append(o)
        return o

    def at(self, along=0.0, side=0.0, up=0.0, p=None, yaw=None):
        """A point `along` ahead, `side` to the right and `up` above the way."""
        p = p or self.p
        yaw = self.yaw if yaw is None else yaw
        q = geom.add(p, geom.fwd(yaw), along)
        q = geom.add(q, geom.right(yaw), side)
        return (q[0], q[1] + up, q[2])

    def _advance(self, q, speed=0.0, yaw=None, width=None):
        d = geom.length(geom.sub(q, self.p))
        self.s += d
        self.p = q
        if yaw is not None:
            self.yaw = yaw
        self.route.append((q, speed))
        self.line.append((self.s, q, self.yaw, width or self.w))

    def style_of(self, opts):
        return opts.get("style", self.style)

    def ground(self):
        return self.look.ground_y

    # ---- decks ----------------------------------------------------------------------------------
    def deck(self, a, b, width, style, curbs=False, thick=THICK, walls=False, supports=True, ext=0.0):
        """One deck box whose top runs a -> b, with its curbs, walls and supports."""
        centre, size, rot = geom.segment_box(a, b, width, thick)
        if ext:
            size = (size[0], size[1], size[2] + 2 * ext)
        self.solid(centre, size, rot, self.look.deck_mat(style))
        if curbs or walls:
            h = CHANNEL_H if walls == "high" else WALL_H if walls else CURB_H
            m = geom.matrix(rot)
            for side in (-1, 1):
                off = geom.apply(m, (side * (width / 2 + 0.03), thick / 2 + h / 2, 0))
                self.solid(geom.add(centre, off), (0.06, h, size[2]), rot, self.look.curb_mat(style),
                           tag="", layer="Props", name=self.name("Curb"))
        if supports:
            self.look.supports(self, a, b, width, style)

    def straight(self, L, opts=None):
        opts = opts or {}
        if "w" in opts:
            self.w = float(opts["w"])
        style = self.style_of(opts)
        a = self.p
        b = self.at(L)
        self.deck(a, b, self.w, style, curbs=opts.get("curbs", False), walls=opts.get("walls", False),
                  ext=0.02)
        s0 = self.s
        yaw0 = self.yaw
        # Up to a turning arm no faster than the car can stop from in time.
        self._advance(b, opts.get("speed", ARM_SPEED if "arm" in opts else 0.0))
        self._extras(a, yaw0, L, s0, opts)

    def _extras(self, a, yaw, L, s0, opts):
        """Pieces along the deck just laid from `a` (heading `yaw`, length L)."""
        for pk in opts.get("pickups", []):
            kind, frac = pk[0], pk[1]
            side = pk[2] if len(pk) > 2 else 0.0
            self.pickup(kind, self.at(frac * L, side, p=a, yaw=yaw), yaw)
        pads = opts.get("pad")
        if pads is not None:
            for frac in (pads if isinstance(pads, list) else [pads]):
                self.pad(self.at(frac * L, p=a, yaw=yaw), yaw)
        if "arm" in opts:
            self.arm(a, yaw, L, opts["arm"])
        for d in opts.get("decor", []):
            # [template, fraction along, side offset from the centre, yaw, scale]
            t, frac, side = d[0], d[1], d[2]
            dyaw = d[3] if len(d) > 3 else 0
            sc = d[4] if len(d) > 4 else None
            q = self.at(frac * L, side, p=a, yaw=yaw)
            self.look.place(self, t, (q[0], self.ground() if d[-1] == "ground" else q[1], q[2]), yaw + dyaw, sc)

    def turn(self, angle, radius, opts=None):
        opts = opts or {}
        style = self.style_of(opts)
        if abs(angle) >= ARROW_TURN and opts.get("arrow", True):
            self.look.arrow(self, angle)
        steps = max(2, int(math.ceil(abs(angle) / 12.0)))
        da = angle / steps
        # Centre of the arc: to the right for a right turn.
        side = 1 if angle > 0 else -1
        c = self.at(0, side * radius)
        speed = opts.get("speed", corner_speed(radius))
        # Each chord's box is lengthened so the outer edges meet at the joints.
        ext = (self.w / 2) * math.tan(math.radians(abs(da) / 2)) + 0.01
        for i in range(steps):
            yaw1 = self.yaw + da
            # The point on the arc at the new heading.
            q = geom.add(c, geom.right(yaw1), -side * radius)
            q = (q[0], self.p[1], q[2])
            self.deck(self.p, q, self.w, style, curbs=opts.get("curbs", False), walls=opts.get("walls", False),
                      ext=ext, supports=(i % 2 == 0))
            self._advance(q, speed, yaw=yaw1)
        self.count("turn")

    def ramp(self, L, rise, opts=None):
        opts = opts or {}
        style = self.style_of(opts)
        a = self.p
        b = self.at(L, 0, rise)
        self.deck(a, b, self.w, style, curbs=opts.get("curbs", False), walls=opts.get("walls", False))
        s0 = self.s
        self._advance(b, opts.get("speed", 0.0))
        self._extras(a, self.yaw, L, s0, opts)
        self.count("ramp")

    def jump(self, opts):
        """A kicker (length, rise), a gap, a landing `drop` below the lip, the
        landing deck. Under the gap: water (a crash) or the ground's reset zone."""
        kl, kr = opts.get("kick", [1.2, 0.2])
        gap = opts["gap"]
        drop = opts.get("drop", 0.0)
        land = opts.get("land", 3.0)
        style = self.style_of(opts)
        a = self.p
        lip = self.at(kl, 0, kr)
        self.deck(a, lip, self.w, self.look.kicker_style(style), curbs=False)
        self._advance(lip, 0.0)
        # The flight: the autopilot drives straight at speed over it.
        far = self.at(gap, 0, -kr - drop)
        land_end = geom.add(far, geom.fwd(self.yaw), land)
        self._hazard(opts.get("hazard", "reset"), self.at(gap / 2, 0, 0), self.yaw, self.w / 2 + 0.8, gap / 2 + 0.4)
        self.s += gap
        self.p = far
        self.route.append((far, 0.0))
        self.line.append((self.s, far, self.yaw, self.w))
        self.deck(far, land_end, self.w + 0.3, style, curbs=False)
        self._advance(land_end, 0.0)
        self.count("jump")
        self.notes.append("jump %.1f m gap, %.0f cm kicker, %.0f cm drop" % (gap, kr * 100, drop * 100))

    def plank(self, L, width, opts=None):
        opts = opts or {}
        style = opts.get("style", self.look.plank_style)
        a = self.p
        b = self.at(L)
        self.deck(a, b, width, style, supports=opts.get("supports", True), ext=0.02)
        self._hazard(opts.get("hazard", self.look.plank_hazard), self.at(L / 2), self.yaw, max(1.2, width / 2 + 1.0),
                     L / 2 + 0.1)
        self._advance(b, opts.get("speed", PLANK_SPEED), width=width)
        self._extras(a, self.yaw, L, self.s - L, opts)
        self.count("plank")
        self.notes.append("plank %.1f m x %.2f m" % (L, width))

    def seesaw(self, L, width, tilt, opts=None):
        opts = opts or {}
        # At rest the near end lies on this deck's level and the far end is up;
        # tipped, the far end comes down to the same level.
        y0 = self.p[1]
        half = L / 2
        pivot = self.at(half, 0, half * math.sin(math.radians(tilt)))
        name = self.name("Seesaw")
        self.thing(self.look.seesaw(name, pivot, self.yaw, L, width, tilt, opts))
        # The pivot stand, under the plank.
        self.look.seesaw_stand(self, pivot, self.yaw, width, y0)
        self._hazard(opts.get("hazard", "reset"), self.at(half), self.yaw, width / 2 + 1.0, half + 0.2)
        b = self.at(L)
        self._advance(pivot, SEESAW_SPEED, width=width)
        self._advance((b[0], y0, b[2]), SEESAW_SPEED, width=width)
        self.count("seesaw")
        self.notes.append("seesaw %.1f m, %g degrees" % (L, tilt))

    def plaza(self, size, angle, opts=None):
        """A walled square the way crosses, leaving it straight on or through a
        side (angle 0 or +-90): room to get round a ball and push it on."""
        opts = opts or {}
        style = self.style_of(opts)
        yaw0 = self.yaw
        c = self.at(size / 2)
        centre, _, _ = geom.segment_box(self.at(0), self.at(size), size, THICK)
        self.solid(centre, (size, THICK, size), (0, yaw0, 0), self.look.deck_mat(style))
        self.look.supports(self, self.at(0), self.at(size), size, style)
        exit_yaw = yaw0 + angle
        # Sides: 0 back (the way in), 1 right, 2 front, 3 left; the way out leaves by one.
        side_of = {0: 2, 90: 1, -90: 3}[int(angle)]
        h = WALL_H
        for k in range(4):
            # Side k's wall: its middle and the way along it.
            ang = yaw0 + {0: 180, 1: 90, 2: 0, 3: -90}[k]
            mid = geom.add(c, geom.fwd(ang), size / 2 + 0.03)
            along = ang + 90
            gap = self.w + 0.2 if k in (0, side_of) else 0.0
            seg = (size - gap) / 2 if gap else size
            for j, off in ((0, -(gap / 2 + seg / 2)), (1, gap / 2 + seg / 2)) if gap else ((0, 0.0),):
                q = geom.add(mid, geom.fwd(along), off)
                self.solid((q[0], c[1] + h / 2, q[2]), (0.06, h, seg + 0.06), (0, along, 0), self.look.curb_mat(style),
                           tag="", layer="Props", name=self.name("Wall"))
        self._advance(c, opts.get("speed", 0.0))
        out = geom.add(c, geom.fwd(exit_yaw), size / 2)
        self._advance((out[0], c[1], out[2]), opts.get("speed", 0.0), yaw=exit_yaw)
        self.count("plaza")

    def tunnel(self, L, opts=None):
        opts = opts or {}
        a = self.p
        self.straight(L, opts)
        self.look.tunnel(self, a, self.yaw, L, self.w)
        self.count("tunnel")

    def slalom(self, L, n, opts=None):
        """Blocks from alternate sides, each covering `cover` of the width; the
        way weaves through the gaps."""
        opts = opts or {}
        cover = opts.get("cover", 0.55)
        a = self.p
        yaw = self.yaw
        self.deck(a, self.at(L), self.w, self.style_of(opts), curbs=opts.get("curbs", False), ext=0.02)
        step = L / (n + 1)
        first = opts.get("first", 1)
        for i in range(n):
            side = first * (1 if i % 2 == 0 else -1)
            bw = self.w * cover
            c = self.at(step * (i + 1), side * (self.w / 2 - bw / 2))
            self.look.slalom_block(self, c, yaw, bw, opts.get("hazard", True))
            # Pass on the open side, in the middle of the gap.
            gap_mid = -side * (self.w / 2 - (self.w - bw) / 2)
            for d in (-0.5, 0.5):
                q = self.at(step * (i + 1) + d, gap_mid, p=a, yaw=yaw)
                self.route.append((q, opts.get("speed", SLALOM_SPEED)))
        end = self.at(L, p=a, yaw=yaw)
        self.s += L
        self.p = end
        self.route.append((end, opts.get("speed", SLALOM_SPEED)))
        self.line.append((self.s, end, yaw, self.w))
        self.count("slalom")

    def bumps(self, L, n, opts=None):
        opts = opts or {}
        a = self.p
        self.straight(L, dict(opts, speed=opts.get("speed", BUMP_SPEED)))
        for i in range(n):
            c = self.at((i + 1) * L / (n + 1), 0, 0, p=a)
            self.look.bump(self, c, self.yaw, self.w)
        self.count("bumps")

    # ---- pieces ---------------------------------------------------------------------------------
    def _hazard(self, kind, centre, yaw, hw, hl):
        self.hazards.append((kind, centre, yaw, hw, hl))

    def pickup(self, kind, p, yaw):
        template = {"boost": "PickupBoost", "speed": "PickupSpeed", "torque": "PickupTorque"}[kind]
        self.thing({"name": self.name("pu" + kind.capitalize()), "template": "Prefabs/Course/" + template,
                    "position": list(p), "rotation": [0, yaw, 0]})
        self.count("pu" + kind)

    def pad(self, p, yaw):
        sx = min(1.0, (self.w - 0.1) / 1.2)
        self.thing({"name": self.name("pdBoost"), "template": "Prefabs/Course/BoostPad",
                    "position": list(p), "rotation": [0, yaw, 0], "scale": [sx, 1, 1]})
        self.count("pdBoost")

    def reset(self):
        num = len(self.resets) + 1
        name = "RP%d" % num
        sx = (self.w + 0.5) / 3.2
        self.thing({"name": name, "template": "Prefabs/Course/ResetPoint", "position": list(self.p),
                    "rotation": [0, self.yaw, 0], "scale": [sx, 1, 1],
                    "overrides": {"#resetPoint": {"num": num}}})
        self.resets.append(name)

    def finish_line(self):
        sx = (self.w + 0.6) / 3.2
        self.finish = ("Finish", self.p, self.yaw)
        self.thing({"name": "Finish", "template": "Prefabs/Course/Finish", "position": list(self.p),
                    "rotation": [0, self.yaw, 0], "scale": [sx, 1, 1]})
        self.look.finish_marker(self, self.p, self.yaw, self.w)
        # Drive through it.
        self.route.append((self.at(1.5), 0.0))

    def put_ball(self):
        self.ball_start = self.p
        self.thing({"name": "Ball", "template": "Prefabs/Course/Ball",
                    "position": [self.p[0], self.p[1] + 0.2, self.p[2]]})

    def put_goal(self):
        self.goal = (self.p, self.yaw)
        self.thing({"name": "BallFinish", "template": "Prefabs/Course/BallFinish", "position": list(self.p),
                    "rotation": [0, self.yaw, 0]})
        self.look.finish_marker(self, self.p, self.yaw, 2.4)

    def arm(self, a, yaw, L, o):
        """A turning arm on a pivot beside the deck, sweeping across it."""
        side = o.get("side", 1)
        frac = o.get("at", 0.5)
        pivot_off = self.w / 2 + 0.25
        pivot = self.at(frac * L, side * pivot_off, 0, p=a, yaw=yaw)
        length = o.get("len", self.w + 0.55)
        speed = o.get("speed", 45) * (-side if o.get("reverse") else side)
        name = self.name("Arm")
        self.thing(self.look.arm(name, pivot, yaw + o.get("phase", 90) * side, length, speed, self.ground()))
        self.arms.append(name)
        self.count("arm")
        self.notes.append("turning arm %.1f m at %g deg/s" % (length, abs(speed)))

    # ---- free play ----------------------------------------------------------------------------------
    def extra(self, e):
        """A piece off the way, at a place of its own (x, z on the ground):
        ["kicker", x, z, yaw, length, rise, width]   a ramp up from the ground
        ["table", x, z, yaw, length, width, height]  a raised deck with a ramp at each end
        ["pickup", kind, x, z] / ["pad", x, z, yaw]"""
        g = self.ground()
        kind = e[0]
        if kind == "kicker":
            x, z, yaw, L, rise, w = e[1:7]
            a = (x, g + 0.01, z)
            b = geom.add(a, geom.fwd(yaw), L)
            self.deck(a, (b[0], g + rise, b[2]), w, self.look.kicker_style("deck"))
            self.count("kicker")
        elif kind == "table":
            x, z, yaw, L, w, h = e[1:7]
            ramp = max(3.0, h * 8)
            f = geom.fwd(yaw)
            a = geom.add((x, g + 0.01, z), f, -L / 2 - ramp)
            b = geom.add((x, g + h, z), f, -L / 2)
            c = geom.add((x, g + h, z), f, L / 2)
            d = geom.add((x, g + 0.01, z), f, L / 2 + ramp)
            for p0, p1, st in ((a, b, "kicker"), (b, c, "deck"), (c, d, "kicker")):
                self.deck(p0, p1, w, self.look.kicker_style(st) if st == "kicker" else st)
            self.count("table")
        elif kind == "pickup":
            self.pickup(e[1], (e[2], g, e[3]), 0)
        elif kind == "pad":
            self.pad((e[1], g + 0.01, e[2]), e[3])

    # ---- the ball's way ---------------------------------------------------------------------------
    def ball_points(self):
        """The centre line from the ball to the goal (every 1 m or so)."""
        if not self.ball_start or not self.goal:
            return []
        pts = []
        started = False
        for (_, q, _, _) in self.line:
            if not started and geom.flat_dist(q, self.ball_start) < 0.05:
                started = True
                continue
            if started:
                pts.append(q)
        return pts

    # ---- the centre line, for scenery ---------------------------------------------------------------
    def sample(self, s):
        """(point, yaw, width) of the centre line at distance s."""
        line = self.line
        for i in range(1, len(line)):
            s0, p0, _, _ = line[i - 1]
            s1, p1, yaw1, w1 = line[i]
            if s <= s1 or i == len(line) - 1:
                t = 0.0 if s1 - s0 < 1e-9 else max(0.0, min(1.0, (s - s0) / (s1 - s0)))
                p = (p0[0] + (p1[0] - p0[0]) * t, p0[1] + (p1[1] - p0[1]) * t, p0[2] + (p1[2] - p0[2]) * t)
                yaw = geom.heading_of(p0, p1) if geom.flat_dist(p0, p1) > 1e-6 else yaw1
                return p, yaw, w1
        return line[0][1], line[0][2], line[0][3]

    def clear_of_way(self, q, avoid):
        """True when q lies at least `avoid` metres beyond the deck's edge everywhere."""
        line = self.line
        for i in range(1, len(line)):
            _, a, _, _ = line[i - 1]
            _, b, _, w = line[i]
            if _seg_dist(q, a, b) < w / 2 + avoid:
                return False
        for t in self.things:
            p = t.get("position")
            if p and geom.flat_dist(q, p) < avoid + 0.3:
                return False
        return True

    def bounds(self, margin):
        xs = [p[0] for _, p, _, _ in self.line]
        zs = [p[2] for _, p, _, _ in self.line]
        return min(xs) - margin, min(zs) - margin, max(xs) + margin, max(zs) + margin


def _seg_dist(q, a, b):
    ax, az, bx, bz = a[0], a[2], b[0], b[2]
    dx, dz = bx - ax, bz - az
    L2 = dx * dx + dz * dz
    t = 0.0 if L2 < 1e-12 else max(0.0, min(1.0, ((q[0] - ax) * dx + (q[2] - az) * dz) / L2))
    return math.hypot(q[0] - ax - dx * t, q[2] - az - dz * t)


def overlaps(way):
    """Places where the way runs into itself: two stretches of deck, well apart
    along it, closer side by side than their half widths and at about one height."""
    out = []
    line = way.line
    for i in range(1, len(line)):
        s0, a0, _, w0 = line[i - 1]
        s1, a1, _, _ = line[i]
        for j in range(i + 1, len(line)):
            t0, b0, _, w1 = line[j - 1]
            t1, b1, _, _ = line[j]
            if t0 - s1 < 3.0 + (w0 + w1):
                continue
            if abs((a0[1] + a1[1]) / 2 - (b0[1] + b1[1]) / 2) > 1.2:
                continue
            d = min(_seg_dist(a0, b0, b1), _seg_dist(a1, b0, b1), _seg_dist(b0, a0, a1), _seg_dist(b1, a0, a1))
            if d < (w0 + w1) / 2 + 0.4:
                out.append("the way at %.0f m runs into itself at %.0f m" % ((s0 + s1) / 2, (t0 + t1) / 2))
    return out

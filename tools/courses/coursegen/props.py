"""Prop templates of the courses (assets/courses/props/<Name>.json) and the
meshes they use (assets/courses/meshes/*.gltf).

Every prop is built from unit primitives and a few meshes of ours, with static
mesh renderers and shared inline materials (MATS), so a course batches its
scenery by material. Sizes are metres at the course car's scale: the car is
0.74 m long, so a flower pot stands 0.3 m tall and a workbench 0.9 m.

A prop is P(name, parts, colliders, comps, children): parts are
(primitive or mesh, position, size, material, rotation) tuples."""
import json
import math

from levelgen import meshes as lmeshes

from . import geom

MESH_DIR = "courses/meshes/"
# Props whose "Head" child carries a suspension that the scene points at the car.
FOLLOWERS = ("Sunflower", "Lamp", "Cctv", "Dish", "Owl")


def mesh_path(name):
    return MESH_DIR + name + ".gltf"


def _tube(r_out, r_in, length, sides=20):
    """An open pipe along Z, seen from outside and from inside."""
    m = geom.MeshBuf()
    for s in range(sides):
        a0, a1 = 2 * math.pi * s / sides, 2 * math.pi * (s + 1) / sides
        for r, inward in ((r_out, False), (r_in, True)):
            p = [(math.sin(a0) * r, math.cos(a0) * r, -length / 2), (math.sin(a1) * r, math.cos(a1) * r, -length / 2),
                 (math.sin(a1) * r, math.cos(a1) * r, length / 2), (math.sin(a0) * r, math.cos(a0) * r, length / 2)]
            mid = ((math.sin(a0) + math.sin(a1)) / 2, (math.cos(a0) + math.cos(a1)) / 2, 0)
            out = geom.scale(mid, -1) if inward else mid
            m.quad(p, [(s / sides * 4, 0), ((s + 1) / sides * 4, 0), ((s + 1) / sides * 4, length),
                       (s / sides * 4, length)], out)
        for z, nz in ((-length / 2, -1), (length / 2, 1)):
            p = [(math.sin(a0) * r_in, math.cos(a0) * r_in, z), (math.sin(a1) * r_in, math.cos(a1) * r_in, z),
                 (math.sin(a1) * r_out, math.cos(a1) * r_out, z), (math.sin(a0) * r_out, math.cos(a0) * r_out, z)]
            m.quad(p, [(0, 0), (1, 0), (1, 1), (0, 1)], (0, 0, nz))
    return m


def _arrow():
    """A flat arrow pointing along +Z, 1 m long, both faces."""
    m = geom.MeshBuf()
    t = 0.06
    shaft = [(-0.12, 0, -0.5), (0.12, 0, -0.5), (0.12, 0, 0.05), (-0.12, 0, 0.05)]
    head = [(-0.32, 0, 0.05), (0.32, 0, 0.05), (0, 0, 0.5)]
    for y, ny in ((t / 2, 1), (-t / 2, -1)):
        m.quad([(x, y, z) for x, _, z in shaft], [(0, 0), (1, 0), (1, 1), (0, 1)], (0, ny, 0))
        m.tri([(x, y, z) for x, _, z in head], [(0, 0), (1, 0), (0.5, 1)], (0, ny, 0))
    # Rims, so it reads edge-on too.
    outline = [(-0.12, -0.5), (0.12, -0.5), (0.12, 0.05), (0.32, 0.05), (0, 0.5), (-0.32, 0.05), (-0.12, 0.05)]
    for i in range(len(outline)):
        (x0, z0), (x1, z1) = outline[i], outline[(i + 1) % len(outline)]
        n = (z1 - z0, 0, -(x1 - x0))
        m.quad([(x0, -t / 2, z0), (x1, -t / 2, z1), (x1, t / 2, z1), (x0, t / 2, z0)],
               [(0, 0), (1, 0), (1, 1), (0, 1)], n)
    return m


def _blade(sides=4, r=0.5, w=0.16):
    """Fan or pinwheel blades in the XY plane round the Z axis, both faces."""
    m = geom.MeshBuf()
    for s in range(sides):
        a = 2 * math.pi * s / sides
        d = (math.sin(a), math.cos(a), 0)
        n = (math.cos(a), -math.sin(a), 0)
        tip = geom.scale(d, r)
        root = geom.scale(d, 0.06)
        c = [geom.add(root, n, -w * 0.3), geom.add(root, n, w * 0.3), geom.add(tip, n, w), geom.add(tip, n, -w * 0.2)]
        # A slight twist: the leading edge forward.
        c = [(p[0], p[1], 0.02 * (1 if i in (1, 2) else -1)) for i, p in enumerate(c)]
        for nz in (1, -1):
            m.quad(c, [(0, 0), (1, 0), (1, 1), (0, 1)], (0, 0, nz))
    return m


def _cup():
    """A trophy cup: a bowl on a stem, 1 m tall, turned about Y."""
    profile = [(0.0, 0.0), (0.32, 0.0), (0.3, 0.08), (0.1, 0.12), (0.07, 0.42), (0.12, 0.5), (0.36, 0.62),
               (0.42, 0.85), (0.44, 1.0), (0.38, 1.0), (0.35, 0.86), (0.0, 0.8)]
    m = geom.MeshBuf()
    sides = 18
    for s in range(sides):
        a0, a1 = 2 * math.pi * s / sides, 2 * math.pi * (s + 1) / sides
        for i in range(len(profile) - 1):
            (r0, y0), (r1, y1) = profile[i], profile[i + 1]
            p = [(math.sin(a0) * r0, y0, math.cos(a0) * r0), (math.sin(a1) * r0, y0, math.cos(a1) * r0),
                 (math.sin(a1) * r1, y1, math.cos(a1) * r1), (math.sin(a0) * r1, y1, math.cos(a0) * r1)]
            # Outward from the axis; the inner wall (descending radius at the top) faces in.
            mid = ((math.sin(a0) + math.sin(a1)) / 2, 0, (math.cos(a0) + math.cos(a1)) / 2)
            dy = y1 - y0
            dr = r1 - r0
            n = (mid[0] * dy, -dr, mid[2] * dy)
            if geom.length(n) < 1e-9:
                n = (0, 1 if dr < 0 else -1, 0)
            if r0 < 1e-6 and r1 < 1e-6:
                continue
            if r0 < 1e-6 or r1 < 1e-6:
                tri = [p[0], p[2], p[3]] if r0 < 1e-6 else [p[0], p[1], p[2]]
                m.tri(tri, [(0, 0), (1, 0), (0.5, 1)], n)
            else:
                m.quad(p, [(0, 0), (1, 0), (1, 1), (0, 1)], n)
    return m


def _ball(detail=1):
    """A low-poly sphere 1 m across, centred (an icosahedron split once)."""
    t = (1 + math.sqrt(5)) / 2
    v = [(-1, t, 0), (1, t, 0), (-1, -t, 0), (1, -t, 0), (0, -1, t), (0, 1, t),
         (0, -1, -t), (0, 1, -t), (t, 0, -1), (t, 0, 1), (-t, 0, -1), (-t, 0, 1)]
    f = [(0, 11, 5), (0, 5, 1), (0, 1, 7), (0, 7, 10), (0, 10, 11), (1, 5, 9), (5, 11, 4),
         (11, 10, 2), (10, 7, 6), (7, 1, 8), (3, 9, 4), (3, 4, 2), (3, 2, 6), (3, 6, 8),
         (3, 8, 9), (4, 9, 5), (2, 4, 11), (6, 2, 10), (8, 6, 7), (9, 8, 1)]
    v = [geom.scale(p, 0.5 / geom.length(p)) for p in v]
    for _ in range(detail):
        nf = []
        for a, b, c in f:
            m = []
            for x, y in ((a, b), (b, c), (c, a)):
                p = geom.scale(geom.add(v[x], v[y]), 0.5)
                v.append(geom.scale(p, 0.5 / geom.length(p)))
                m.append(len(v) - 1)
            nf += [(a, m[0], m[2]), (b, m[1], m[0]), (c, m[2], m[1]), (m[0], m[1], m[2])]
        f = nf
    m = geom.MeshBuf()
    for a, b, c in f:
        centre = geom.scale(geom.add(geom.add(v[a], v[b]), v[c]), 1 / 3)
        m.tri([v[a], v[b], v[c]], [(0, 0), (1, 0), (0.5, 1)], centre)
    return m


def mesh_library():
    """name -> a mesh with .data() (positions, uvs, indices)."""
    return {
        "cone": lmeshes.frustum(0.5, 0.0, 1.0, 14),
        "frustum": lmeshes.frustum(0.5, 0.36, 1.0, 14),
        "pot": lmeshes.frustum(0.36, 0.5, 1.0, 14),      # a flower pot, a bin: wider at the top
        "rock": lmeshes.rock(0.5, 0.7, seed=3),
        "rock2": lmeshes.rock(0.5, 0.55, seed=8, rough=0.45),
        "mound": lmeshes.rock(0.5, 0.45, seed=12, rough=0.2),
        "leafy": lmeshes.rock(0.5, 0.9, seed=21, rough=0.25),
        "pipe": _tube(0.5, 0.44, 1.0),
        "arrow": _arrow(),
        "blades4": _blade(4),
        "blades3": _blade(3, w=0.2),
        "cup": _cup(),
        "ball": _ball(),
    }


# ---- materials --------------------------------------------------------------------------------
def _m(colour, emissive=None, alpha=1.0, unlit=False, texture=None):
    m = {"color": [round(c, 4) for c in colour] + [alpha]}
    if texture:
        m["texture"] = "courses/tex/%s.png" % texture
    if emissive:
        m["emissive"] = [round(c, 4) for c in emissive]
    if alpha < 1:
        m["transparent"] = True
    if unlit:
        m["unlit"] = True
    return m


MATS = {
    "white": _m((0.93, 0.93, 0.92)), "black": _m((0.08, 0.08, 0.09)), "grey": _m((0.55, 0.56, 0.58)),
    "dark": _m((0.2, 0.21, 0.23)), "steel": _m((0.68, 0.7, 0.73)),
    "red": _m((0.85, 0.13, 0.1)), "orange": _m((1.0, 0.5, 0.08)), "yellow": _m((1.0, 0.82, 0.1)),
    "green": _m((0.2, 0.62, 0.22)), "leaf": _m((0.28, 0.55, 0.2)), "darkleaf": _m((0.16, 0.38, 0.14)),
    "blue": _m((0.12, 0.38, 0.85)), "sky": _m((0.35, 0.7, 0.95)), "purple": _m((0.55, 0.25, 0.75)),
    "pink": _m((0.98, 0.45, 0.65)), "cream": _m((0.98, 0.93, 0.8)),
    "terracotta": _m((0.78, 0.38, 0.22)), "soil": _m((0.3, 0.2, 0.12)), "wood": _m((0.62, 0.42, 0.24)),
    "lightwood": _m((0.85, 0.68, 0.45)), "darkwood": _m((0.36, 0.22, 0.12)),
    "trunk": _m((0.42, 0.3, 0.2), texture="bark"), "foliage": _m((0.55, 0.85, 0.45), texture="foliage"),
    "hedge": _m((0.45, 0.75, 0.4), texture="foliage"),
    "brick": _m((0.95, 0.75, 0.65), texture="bricks"), "concrete": _m((0.95, 0.95, 0.93), texture="concrete"),
    "planks": _m((1, 1, 1), texture="planks"), "corrugated": _m((0.85, 0.88, 0.92), texture="corrugated"),
    "sand": _m((0.92, 0.82, 0.6)), "gold": _m((1.0, 0.78, 0.2), emissive=(0.35, 0.25, 0.02)),
    "glass": _m((0.55, 0.75, 0.85)), "lamp": _m((1.0, 0.95, 0.75), emissive=(1.0, 0.9, 0.6)),
    "rubber": _m((0.12, 0.12, 0.13)), "hazard": _m((1, 1, 1), texture="hazard"),
    "stripes": _m((1, 1, 1), texture="stripes"), "chrome": _m((0.85, 0.87, 0.9), emissive=(0.12, 0.12, 0.13)),
    "citywin": _m((1, 1, 1), texture="citywin"), "cardboard": _m((1, 1, 1), texture="cardboard"),
    "pegboard": _m((1, 1, 1), texture="pegboard"), "skin": _m((0.98, 0.78, 0.62)),
    "rock": _m((0.62, 0.6, 0.56), texture="rockface"), "teal": _m((0.1, 0.62, 0.6)),
    "arrow": _m((1.0, 0.85, 0.1), emissive=(0.55, 0.4, 0.0)),
}


def mat(key):
    return MATS[key]


# ---- the template writer ------------------------------------------------------------------------
# A prop's static parts are merged into one mesh per material (few objects to
# load, walk and draw); moving children stay objects of their own.
PROP_MESHES = {}   # mesh name -> MeshBuf, written with the library's meshes


def _wedge():
    m = geom.MeshBuf()
    h = 0.5
    P = [(-h, -h, -h), (h, -h, -h), (h, -h, h), (-h, -h, h), (-h, h, h), (h, h, h)]
    m.quad([P[0], P[1], P[2], P[3]], [(0, 0), (1, 0), (1, 1), (0, 1)], (0, -1, 0))
    m.quad([P[0], P[1], P[5], P[4]], [(0, 0), (1, 0), (1, 1), (0, 1)], (0, 1, -1))
    m.quad([P[2], P[3], P[4], P[5]], [(0, 0), (1, 0), (1, 1), (0, 1)], (0, 0, 1))
    m.tri([P[1], P[2], P[5]], [(0, 0), (1, 0), (0, 1)], (1, 0, 0))
    m.tri([P[0], P[4], P[3]], [(0, 0), (1, 0), (0, 1)], (-1, 0, 0))
    return m


def _cylinder(sides=12):
    """The engine's unit cylinder (0.5 across, y -0.5..0.5), low-poly."""
    m = geom.MeshBuf()
    for k in range(sides):
        a0, a1 = 2 * math.pi * k / sides, 2 * math.pi * (k + 1) / sides
        c0, c1 = (math.sin(a0) * 0.5, math.cos(a0) * 0.5), (math.sin(a1) * 0.5, math.cos(a1) * 0.5)
        mid = (math.sin((a0 + a1) / 2), 0, math.cos((a0 + a1) / 2))
        m.quad([(c0[0], -0.5, c0[1]), (c1[0], -0.5, c1[1]), (c1[0], 0.5, c1[1]), (c0[0], 0.5, c0[1])],
               [(k / sides, 0), ((k + 1) / sides, 0), ((k + 1) / sides, 1), (k / sides, 1)], mid)
        for y in (-0.5, 0.5):
            m.tri([(0, y, 0), (c0[0], y, c0[1]), (c1[0], y, c1[1])], [(0.5, 0.5), (c0[0] + 0.5, c0[1] + 0.5),
                                                                       (c1[0] + 0.5, c1[1] + 0.5)], (0, y, 0))
    return m


_UNIT = {}


def _unit(prim):
    if not _UNIT:
        lib = mesh_library()
        _UNIT.update({k: lib[k] for k in lib})
        _UNIT["cylinder"] = _cylinder()
        _UNIT["wedge"] = _wedge()
        _UNIT["sphere"] = _UNIT["ball"]
        _UNIT["capsule"] = _UNIT["ball"]
    return _UNIT[prim]


def _merge(buf, spec):
    prim, pos, size, _ = spec[0], spec[1], spec[2], spec[3]
    rot = spec[4] if len(spec) > 4 else (0, 0, 0)
    if prim == "box":
        geom.box_skin(buf, pos, size, rot, 0.5, bottom=True)
        return
    unit = _unit(prim)
    upos, uuv, uidx = unit.data() if hasattr(unit, "data") else (unit.pos, unit.uv, unit.idx)
    m = geom.matrix(rot)
    base = len(buf.pos)
    buf.pos += [geom.add(pos, geom.apply(m, (p[0] * size[0], p[1] * size[1], p[2] * size[2]))) for p in upos]
    buf.uv += list(uuv)
    buf.idx += [base + i for i in uidx]


def _part(i, spec):
    """A part as an object of its own (moving children)."""
    prim, pos, size, mkey = spec[0], spec[1], spec[2], spec[3]
    rot = spec[4] if len(spec) > 4 else None
    mesh = prim if prim in ("box", "sphere", "cylinder", "capsule", "wedge", "quad", "plane") else mesh_path(prim)
    o = {"name": "p%d" % i, "position": [round(v, 4) for v in pos]}
    if rot:
        o["rotation"] = [round(v, 3) for v in rot]
    o["scale"] = [round(v, 4) for v in size]
    o["components"] = [{"type": "MeshRenderer", "mesh": mesh, "material": mat(mkey), "static": True}]
    return o


def P(name, parts, colliders=(), comps=(), children=(), tag=None, layer="Props", moving=False):
    """A template: its root carries the colliders and components; its parts
    become one child per material with that material's merged mesh (static,
    unless `moving`, which a loose prop is)."""
    groups = {}
    for spec in parts:
        groups.setdefault(spec[3], []).append(spec)
    kids = []
    for mkey in sorted(groups):
        buf = geom.MeshBuf()
        for spec in groups[mkey]:
            _merge(buf, spec)
        mesh = "prop_%s_%s" % (name, mkey)
        PROP_MESHES[mesh] = buf
        kids.append({"name": mkey, "components": [{"type": "MeshRenderer", "mesh": mesh_path(mesh),
                                                   "material": mat(mkey), "static": not moving}]})
    root = {"name": name, "layer": layer}
    if tag:
        root["tag"] = tag
    root["components"] = list(colliders) + list(comps)
    root["children"] = kids + list(children)
    return {"root": root}


def B(size, center=None, trigger=False):
    c = {"type": "BoxCollider", "size": [round(v, 4) for v in size]}
    if center:
        c["center"] = [round(v, 4) for v in center]
    if trigger:
        c["isTrigger"] = True
    return c


def S(r, center=None):
    c = {"type": "SphereCollider", "radius": r}
    if center:
        c["center"] = list(center)
    return c


def spinner(name, comp, parts, pos=(0, 0, 0), rot=None):
    """A moving child (fan blades, an arrow, a cup) with the component that turns it."""
    o = {"name": name, "position": list(pos)}
    if rot:
        o["rotation"] = list(rot)
    o["components"] = [comp]
    o["children"] = [dict(_part(i, p)) for i, p in enumerate(parts)]
    for k in o["children"]:
        k["components"][0]["static"] = False
    return o


def clatter(mass):
    """A loose prop that falls, rolls and clatters when the car knocks it."""
    return [{"type": "RigidBody", "mass": mass, "drag": 0.3, "angularDrag": 0.6},
            {"type": "AudioSource", "clip": "sounds/thump.wav", "volume": 0.35},
            {"type": "collisionSound"}]


# ---- the props ------------------------------------------------------------------------------------
def _flower(name, petal, h):
    parts = [("cylinder", (0, h / 2, 0), (0.025, h, 0.025), "green"),
             ("ball", (0.06, h * 0.45, 0), (0.1, 0.025, 0.05), "leaf", (0, 0, 30)),
             ("ball", (-0.06, h * 0.6, 0), (0.1, 0.025, 0.05), "leaf", (0, 0, -30)),
             ("ball", (0, h, 0), (0.06, 0.06, 0.06), "yellow")]
    for k in range(5):
        a = 2 * math.pi * k / 5
        parts.append(("ball", (0.055 * math.sin(a), h, 0.055 * math.cos(a)), (0.07, 0.03, 0.07), petal))
    return P(name, parts)


def _tree(name, h, crown, leaf="foliage"):
    parts = [("cylinder", (0, h * 0.3, 0), (0.28, h * 0.6, 0.28), "trunk"),
             ("leafy", (0, h * 0.62, 0), (crown, crown * 0.8, crown), leaf),
             ("leafy", (crown * 0.3, h * 0.8, crown * 0.1), (crown * 0.8, crown * 0.7, crown * 0.8), leaf),
             ("leafy", (-crown * 0.25, h * 0.85, -crown * 0.2), (crown * 0.7, crown * 0.6, crown * 0.7), leaf)]
    return P(name, parts, colliders=[B((0.3, h * 0.6, 0.3), (0, h * 0.3, 0))])


def templates():
    """name -> template."""
    t = {}
    # ---- everywhere
    t["ArrowSign"] = P("ArrowSign", [("cylinder", (0, 0.35, 0), (0.03, 0.7, 0.03), "white")], children=[
        spinner("Arrow", {"type": "rotateArrow", "speed": 90}, [("arrow", (0, 0, 0), (0.5, 0.5, 0.5), "arrow")],
                pos=(0, 0.75, 0))])
    t["Trophy"] = P("Trophy", [("box", (0, 0.15, 0), (0.3, 0.3, 0.3), "white"),
                               ("box", (0, 0.31, 0), (0.34, 0.02, 0.34), "gold")],
                    colliders=[B((0.3, 0.3, 0.3), (0, 0.15, 0))], children=[
        spinner("Cup", {"type": "rotateFinish", "speed": 60}, [("cup", (0, 0, 0), (0.36, 0.36, 0.36), "gold")],
                pos=(0, 0.32, 0))])
    t["Guide"] = P("Guide", [("cone", (0, 0, 0), (0.08, 0.3, 0.08), "pink")], comps=[{"type": "instantDestroy"}])
    # ---- garden
    t["FlowerRed"] = _flower("FlowerRed", "red", 0.5)
    t["FlowerBlue"] = _flower("FlowerBlue", "blue", 0.42)
    t["FlowerPink"] = _flower("FlowerPink", "pink", 0.58)
    t["Sunflower"] = P("Sunflower", [("cylinder", (0, 0.6, 0), (0.04, 1.2, 0.04), "green"),
                                     ("ball", (0.09, 0.5, 0), (0.18, 0.03, 0.08), "leaf", (0, 0, 25)),
                                     ("ball", (-0.09, 0.75, 0), (0.18, 0.03, 0.08), "leaf", (0, 0, -25))],
                       children=[{"name": "Head", "position": [0, 1.22, 0],
                                  "components": [{"type": "suspension"}],
                                  "children": moving_parts([
                                      ("cylinder", (0, 0, 0.02), (0.34, 0.03, 0.34), "yellow", (90, 0, 0)),
                                      ("cylinder", (0, 0, 0.04), (0.18, 0.03, 0.18), "darkwood", (90, 0, 0))])}])
    t["Pot"] = P("Pot", [("pot", (0, 0, 0), (0.34, 0.3, 0.34), "terracotta"),
                         ("cylinder", (0, 0.29, 0), (0.3, 0.02, 0.3), "soil"),
                         ("leafy", (0, 0.42, 0), (0.32, 0.3, 0.32), "foliage")],
                 colliders=[B((0.3, 0.3, 0.3), (0, 0.15, 0))])
    t["PotFlowers"] = P("PotFlowers", [("pot", (0, 0, 0), (0.3, 0.26, 0.3), "terracotta"),
                                       ("cylinder", (0, 0.25, 0), (0.26, 0.02, 0.26), "soil"),
                                       ("ball", (0.05, 0.36, 0), (0.08, 0.08, 0.08), "red"),
                                       ("ball", (-0.06, 0.34, 0.04), (0.08, 0.08, 0.08), "yellow"),
                                       ("ball", (0, 0.38, -0.06), (0.08, 0.08, 0.08), "pink"),
                                       ("leafy", (0, 0.3, 0), (0.24, 0.12, 0.24), "foliage")],
                        colliders=[B((0.26, 0.26, 0.26), (0, 0.13, 0))])
    t["Hedge"] = P("Hedge", [("box", (0, 0.45, 0), (2.0, 0.9, 0.7), "hedge")], colliders=[B((2, 0.9, 0.7), (0, 0.45, 0))])
    t["Tree"] = _tree("Tree", 5.0, 3.2)
    t["TreeSmall"] = _tree("TreeSmall", 3.2, 2.2)
    t["Fence"] = P("Fence", [("box", (0, 0.55, 0), (2.4, 0.06, 0.04), "wood"), ("box", (0, 0.2, 0), (2.4, 0.06, 0.04), "wood")] +
                   [("box", (-1.1 + 0.2 * i, 0.45, 0.03), (0.14, 0.9 + 0.04 * (i % 2), 0.02), "lightwood") for i in range(12)],
                   colliders=[B((2.4, 0.9, 0.1), (0, 0.45, 0))])
    t["Gnome"] = P("Gnome", [("cylinder", (0, 0.09, 0), (0.14, 0.18, 0.12), "blue"),
                             ("ball", (0, 0.22, 0), (0.12, 0.12, 0.12), "skin"),
                             ("cone", (0, 0.26, 0), (0.13, 0.18, 0.13), "red"),
                             ("ball", (0, 0.17, 0.04), (0.1, 0.1, 0.06), "white")],
                   colliders=[B((0.14, 0.4, 0.14), (0, 0.2, 0))])
    t["Rock"] = P("Rock", [("rock", (0, 0.1, 0), (0.5, 0.4, 0.45), "rock")], colliders=[B((0.4, 0.25, 0.35), (0, 0.1, 0))])
    t["Pinwheel"] = P("Pinwheel", [("cylinder", (0, 0.4, 0), (0.025, 0.8, 0.025), "white")], children=[
        spinner("Blades", {"type": "fan"}, [("blades4", (0, 0, 0), (0.4, 0.4, 0.4), "pink"),
                                            ("ball", (0, 0, 0.01), (0.05, 0.05, 0.05), "yellow")],
                pos=(0, 0.82, 0.03))])
    t["Windmill"] = P("Windmill", [("cylinder", (0, 0.9, 0), (0.5, 1.8, 0.5), "white"),
                                   ("cone", (0, 1.8, 0), (0.65, 0.45, 0.65), "red")],
                      colliders=[B((0.5, 1.8, 0.5), (0, 0.9, 0))], children=[
        spinner("Sails", {"type": "fan"}, [("blades4", (0, 0, 0), (1.6, 1.6, 1.6), "lightwood")], pos=(0, 1.6, 0.3))])
    t["Shed"] = P("Shed", [("box", (0, 1.1, 0), (3.0, 2.2, 2.4), "planks"),
                           ("wedge", (0, 2.45, 0.6), (3.2, 0.5, 1.3), "darkwood", (0, 180, 0)),
                           ("wedge", (0, 2.45, -0.6), (3.2, 0.5, 1.3), "darkwood"),
                           ("box", (0, 0.8, 1.21), (0.8, 1.6, 0.03), "darkwood"),
                           ("box", (1.0, 1.4, 1.21), (0.6, 0.5, 0.03), "glass")],
                  colliders=[B((3, 2.2, 2.4), (0, 1.1, 0))])
    t["Can"] = P("Can", [("cylinder", (0, 0.12, 0), (0.22, 0.24, 0.22), "teal"),
                         ("cylinder", (0.14, 0.16, 0), (0.04, 0.03, 0.2), "teal", (0, 90, 60))],
                 colliders=[B((0.22, 0.24, 0.22), (0, 0.12, 0))])
    t["BeachBall"] = P("BeachBall", [("ball", (0, 0, 0), (0.3, 0.3, 0.3), "white"),
                                     ("ball", (0, 0, 0), (0.305, 0.305, 0.16), "red"),
                                     ("ball", (0, 0, 0), (0.16, 0.305, 0.305), "blue")],
                       colliders=[S(0.15)], comps=clatter(1.0), moving=True)
    # ---- workshop
    t["Workbench"] = P("Workbench", [("box", (0, 0.87, 0), (2.2, 0.06, 0.9), "lightwood"),
                                     ("box", (0, 0.25, 0), (2.0, 0.04, 0.8), "wood")] +
                       [("box", (x * 1.0, 0.43, z * 0.38), (0.07, 0.86, 0.07), "dark") for x in (-1, 1) for z in (-1, 1)] +
                       [("box", (0.4, 0.93, 0.1), (0.3, 0.06, 0.18), "red"), ("cylinder", (-0.5, 0.95, -0.1), (0.12, 0.1, 0.12), "blue")],
                       colliders=[B((2.2, 0.9, 0.9), (0, 0.45, 0))])
    t["Toolbox"] = P("Toolbox", [("box", (0, 0.14, 0), (0.5, 0.28, 0.26), "red"),
                                 ("box", (0, 0.3, 0), (0.5, 0.04, 0.27), "dark"),
                                 ("box", (0, 0.36, 0), (0.22, 0.03, 0.03), "black")],
                     colliders=[B((0.5, 0.32, 0.26), (0, 0.16, 0))])
    t["PaintCan"] = P("PaintCan", [("cylinder", (0, 0.09, 0), (0.16, 0.18, 0.16), "chrome"),
                                   ("cylinder", (0, 0.09, 0), (0.165, 0.1, 0.165), "blue"),
                                   ("cylinder", (0, 0.185, 0), (0.15, 0.01, 0.15), "white")],
                      colliders=[B((0.16, 0.18, 0.16), (0, 0.09, 0))], comps=clatter(1.2), moving=True)
    t["PaintCanRed"] = P("PaintCanRed", [("cylinder", (0, 0.09, 0), (0.16, 0.18, 0.16), "chrome"),
                                         ("cylinder", (0, 0.09, 0), (0.165, 0.1, 0.165), "red")],
                         colliders=[B((0.16, 0.18, 0.16), (0, 0.09, 0))], comps=clatter(1.2), moving=True)
    t["Crate"] = P("Crate", [("box", (0, 0.3, 0), (0.6, 0.6, 0.6), "planks"),
                             ("box", (0, 0.3, 0), (0.62, 0.08, 0.62), "darkwood")],
                   colliders=[B((0.6, 0.6, 0.6), (0, 0.3, 0))])
    t["Shelf"] = P("Shelf", [("box", (x * 0.95, 1.0, z * 0.28), (0.05, 2.0, 0.05), "dark") for x in (-1, 1) for z in (-1, 1)] +
                   [("box", (0, 0.3 + 0.55 * i, 0), (2.0, 0.04, 0.6), "steel") for i in range(4)] +
                   [("box", (-0.5, 0.5, 0), (0.5, 0.36, 0.45), "cardboard"), ("box", (0.4, 1.05, 0), (0.6, 0.4, 0.5), "cardboard"),
                    ("cylinder", (0.6, 0.45, 0), (0.2, 0.28, 0.2), "yellow"), ("box", (-0.3, 1.58, 0), (0.7, 0.3, 0.4), "red")],
                   colliders=[B((2.0, 2.0, 0.6), (0, 1.0, 0))])
    t["DeskFan"] = P("DeskFan", [("cylinder", (0, 0.02, 0), (0.3, 0.04, 0.3), "dark"),
                                 ("cylinder", (0, 0.22, 0), (0.04, 0.4, 0.04), "dark"),
                                 ("cylinder", (0, 0.45, -0.05), (0.46, 0.02, 0.46), "steel", (90, 0, 0))],
                     colliders=[B((0.3, 0.5, 0.3), (0, 0.25, 0))], children=[
        spinner("Blades", {"type": "fan"}, [("blades3", (0, 0, 0), (0.4, 0.4, 0.4), "sky"),
                                            ("ball", (0, 0, 0), (0.07, 0.07, 0.07), "dark")], pos=(0, 0.45, 0.0))])
    t["Lamp"] = P("Lamp", [("cylinder", (0, 0.02, 0), (0.24, 0.04, 0.24), "dark"),
                           ("cylinder", (0, 0.35, 0), (0.03, 0.7, 0.03), "steel")], children=[
        {"name": "Head", "position": [0, 0.72, 0], "components": [{"type": "suspension"}],
         "children": moving_parts([("cone", (0, 0, 0.0), (0.2, 0.18, 0.2), "orange", (-90, 0, 0)),
                                   ("ball", (0, 0, 0.12), (0.1, 0.1, 0.04), "lamp")])}],
        colliders=[B((0.24, 0.7, 0.24), (0, 0.35, 0))])
    t["Drill"] = P("Drill", [("box", (0, 0.16, 0), (0.08, 0.14, 0.22), "yellow"), ("box", (0, 0.06, -0.04), (0.07, 0.14, 0.07), "dark"),
                             ("cylinder", (0, 0.18, 0.16), (0.02, 0.12, 0.02), "steel", (90, 0, 0))])
    t["Sawhorse"] = P("Sawhorse", [("box", (0, 0.6, 0), (1.2, 0.08, 0.1), "lightwood")] +
                      [("box", (x * 0.5, 0.3, z * 0.12), (0.05, 0.62, 0.05), "lightwood", (z * 12, 0, 0)) for x in (-1, 1) for z in (-1, 1)],
                      colliders=[B((1.2, 0.64, 0.3), (0, 0.32, 0))])
    t["Ladder"] = P("Ladder", [("box", (x * 0.22, 1.2, 0), (0.05, 2.4, 0.05), "steel") for x in (-1, 1)] +
                    [("box", (0, 0.25 + 0.3 * i, 0), (0.44, 0.03, 0.04), "steel") for i in range(7)])
    t["CardboardBox"] = P("CardboardBox", [("box", (0, 0.25, 0), (0.6, 0.5, 0.5), "cardboard"),
                                           ("box", (0, 0.5, 0), (0.6, 0.01, 0.08), "yellow")],
                          colliders=[B((0.6, 0.5, 0.5), (0, 0.25, 0))])
    t["Screws"] = P("Screws", [("cylinder", (0.05 * i, 0.01, 0.03 * (i % 2)), (0.03, 0.02, 0.03), "chrome") for i in range(4)])
    # ---- building site
    t["Cone"] = P("Cone", [("box", (0, 0.01, 0), (0.2, 0.02, 0.2), "black"), ("cone", (0, 0.02, 0), (0.15, 0.3, 0.15), "orange"),
                           ("cylinder", (0, 0.17, 0), (0.09, 0.04, 0.09), "white")],
                  colliders=[B((0.16, 0.3, 0.16), (0, 0.15, 0))], comps=clatter(0.8), moving=True)
    t["Barrier"] = P("Barrier", [("box", (0, 0.42, 0), (1.6, 0.14, 0.05), "stripes"),
                                 ("box", (-0.7, 0.22, 0), (0.05, 0.44, 0.05), "white"), ("box", (0.7, 0.22, 0), (0.05, 0.44, 0.05), "white"),
                                 ("box", (-0.7, 0.02, 0), (0.1, 0.04, 0.4), "dark"), ("box", (0.7, 0.02, 0), (0.1, 0.04, 0.4), "dark")],
                     colliders=[B((1.6, 0.5, 0.1), (0, 0.25, 0))])
    t["BrickStack"] = P("BrickStack", [("box", (0, 0.2, 0), (0.6, 0.4, 0.4), "brick"), ("box", (0, 0.03, 0), (0.7, 0.06, 0.5), "wood")],
                        colliders=[B((0.7, 0.4, 0.5), (0, 0.2, 0))])
    t["Brick"] = P("Brick", [("box", (0, 0.04, 0), (0.2, 0.08, 0.1), "terracotta")], colliders=[B((0.2, 0.08, 0.1), (0, 0.04, 0))],
                   comps=clatter(0.6), moving=True)
    t["Pallet"] = P("Pallet", [("box", (0, 0.11, 0), (1.0, 0.03, 0.8), "lightwood")] +
                    [("box", (x * 0.4, 0.05, 0), (0.1, 0.1, 0.8), "wood") for x in (-1, 0, 1)],
                    colliders=[B((1, 0.13, 0.8), (0, 0.065, 0))])
    t["SandPile"] = P("SandPile", [("mound", (0, 0, 0), (2.2, 1.0, 2.0), "sand")], colliders=[B((1.6, 0.4, 1.4), (0, 0.2, 0))])
    t["PipeStack"] = P("PipeStack", [("pipe", (x, 0.3 + 0.5 * abs(x) * 0 + (0.52 if x == 0 else 0), 0), (0.6, 0.6, 2.0), "concrete")
                                     for x in (-0.31, 0.31, 0)], colliders=[B((1.2, 1.1, 2.0), (0, 0.55, 0))])
    t["Crane"] = P("Crane", [("box", (0, 9, 0), (1.0, 18, 1.0), "yellow"), ("box", (3, 18.3, 0), (14, 0.6, 0.6), "yellow"),
                             ("box", (-4.5, 17.6, 0), (2, 1.2, 1.2), "concrete"), ("box", (0, 18.8, 0), (1.4, 1.2, 1.4), "glass"),
                             ("cylinder", (8, 12, 0), (0.04, 12, 0.04), "dark"), ("box", (8, 6, 0), (0.6, 0.4, 0.6), "orange")],
                   colliders=[B((1, 18, 1), (0, 9, 0))])
    t["Cabin"] = P("Cabin", [("box", (0, 1.25, 0), (5, 2.5, 2.4), "corrugated"), ("box", (0, 2.52, 0), (5.1, 0.06, 2.5), "white"),
                             ("box", (1.2, 1.5, 1.21), (1.4, 0.7, 0.03), "glass"), ("box", (-1.5, 1.0, 1.21), (0.8, 2.0, 0.03), "blue")],
                   colliders=[B((5, 2.5, 2.4), (0, 1.25, 0))])
    t["Digger"] = P("Digger", [("box", (0, 0.5, 0), (2.2, 0.5, 3.2), "dark"), ("box", (0, 1.3, -0.2), (2.0, 1.1, 2.0), "yellow"),
                               ("box", (0.4, 2.2, 0.2), (1.0, 0.9, 1.0), "glass"), ("box", (0, 2.0, 2.2), (0.3, 0.3, 2.6), "yellow", (-30, 0, 0)),
                               ("box", (0, 1.0, 3.4), (0.3, 0.3, 1.6), "yellow", (40, 0, 0)), ("box", (0, 0.35, 4.0), (1.0, 0.6, 0.5), "dark")],
                    colliders=[B((2.2, 2.4, 3.2), (0, 1.2, 0))])
    t["SiteLamp"] = P("SiteLamp", [("box", (0, 1.2, 0), (0.08, 2.4, 0.08), "dark"), ("box", (0, 2.45, 0.1), (0.5, 0.3, 0.12), "dark"),
                                   ("box", (0, 2.45, 0.17), (0.44, 0.24, 0.02), "lamp")], colliders=[B((0.1, 2.4, 0.1), (0, 1.2, 0))])
    t["Cctv"] = P("Cctv", [("box", (0, 1.1, 0), (0.06, 2.2, 0.06), "grey")], children=[
        {"name": "Head", "position": [0, 2.2, 0], "components": [{"type": "suspension"}],
         "children": moving_parts([("box", (0, 0, 0.06), (0.12, 0.12, 0.3), "white"),
                                   ("cylinder", (0, 0, 0.22), (0.08, 0.03, 0.08), "black", (90, 0, 0))])}],
        colliders=[B((0.08, 2.2, 0.08), (0, 1.1, 0))])
    t["SiteFence"] = P("SiteFence", [("box", (0, 0.9, 0), (3.4, 1.8, 0.02), "hazard"), ("box", (-1.7, 0.9, 0), (0.06, 1.9, 0.06), "steel"),
                                     ("box", (1.7, 0.9, 0), (0.06, 1.9, 0.06), "steel")], colliders=[B((3.4, 1.8, 0.1), (0, 0.9, 0))])
    # ---- rooftops
    t["AcUnit"] = P("AcUnit", [("box", (0, 0.45, 0), (1.2, 0.9, 1.2), "steel"), ("cylinder", (0, 0.91, 0), (1.0, 0.02, 1.0), "dark")],
                    colliders=[B((1.2, 0.9, 1.2), (0, 0.45, 0))], children=[
        spinner("Fan", {"type": "fan"}, [("blades4", (0, 0, 0), (0.9, 0.9, 0.9), "grey")], pos=(0, 0.94, 0), rot=(-90, 0, 0))])
    t["Vent"] = P("Vent", [("cylinder", (0, 0.35, 0), (0.3, 0.7, 0.3), "steel"), ("cone", (0, 0.72, 0), (0.46, 0.2, 0.46), "grey")],
                  colliders=[B((0.3, 0.7, 0.3), (0, 0.35, 0))])
    t["Chimney"] = P("Chimney", [("box", (0, 0.8, 0), (0.7, 1.6, 0.7), "brick"), ("box", (0, 1.62, 0), (0.8, 0.06, 0.8), "concrete")],
                     colliders=[B((0.7, 1.6, 0.7), (0, 0.8, 0))])
    t["Antenna"] = P("Antenna", [("cylinder", (0, 1.5, 0), (0.05, 3.0, 0.05), "steel"), ("box", (0, 2.4, 0), (1.2, 0.03, 0.03), "steel"),
                                 ("box", (0, 2.8, 0), (0.8, 0.03, 0.03), "steel"), ("ball", (0, 3.02, 0), (0.08, 0.08, 0.08), "red")])
    t["WaterTank"] = P("WaterTank", [("cylinder", (0, 2.4, 0), (2.0, 2.0, 2.0), "planks"), ("cone", (0, 3.4, 0), (2.1, 0.6, 2.1), "darkwood")] +
                       [("box", (x * 0.8, 0.7, z * 0.8), (0.1, 1.4, 0.1), "dark") for x in (-1, 1) for z in (-1, 1)],
                       colliders=[B((2, 3.4, 2), (0, 1.7, 0))])
    t["Dish"] = P("Dish", [("box", (0, 0.4, 0), (0.08, 0.8, 0.08), "grey")], children=[
        {"name": "Head", "position": [0, 0.85, 0], "components": [{"type": "suspension"}],
         "children": moving_parts([("cylinder", (0, 0, 0.05), (0.7, 0.04, 0.7), "white", (90, 0, 0)),
                                   ("cylinder", (0, 0, 0.25), (0.03, 0.4, 0.03), "grey", (90, 0, 0))])}],
        colliders=[B((0.1, 0.8, 0.1), (0, 0.4, 0))])
    t["Skylight"] = P("Skylight", [("box", (0, 0.15, 0), (1.6, 0.3, 1.0), "steel"), ("wedge", (0, 0.45, 0), (1.5, 0.3, 0.9), "glass")],
                      colliders=[B((1.6, 0.3, 1.0), (0, 0.15, 0))])
    t["Bin"] = P("Bin", [("pot", (0, 0, 0), (0.36, 0.4, 0.36), "dark"), ("cylinder", (0, 0.41, 0), (0.38, 0.03, 0.38), "grey")],
                 colliders=[B((0.34, 0.4, 0.34), (0, 0.2, 0))], comps=clatter(2.0), moving=True)
    # ---- playground
    t["Slide"] = P("Slide", [("box", (x * 0.3, 0.8, -1.2), (0.06, 1.6, 0.06), "blue") for x in (-1, 1)] +
                   [("box", (0, 0.3 + 0.3 * i, -1.25), (0.6, 0.04, 0.08), "yellow") for i in range(5)] +
                   [("box", (0, 1.6, -0.9), (0.8, 0.06, 0.6), "red"), ("box", (0, 0.82, 0.5), (0.56, 0.04, 2.6), "yellow", (-32, 0, 0)),
                    ("box", (-0.3, 0.92, 0.5), (0.04, 0.14, 2.6), "yellow", (-32, 0, 0)), ("box", (0.3, 0.92, 0.5), (0.04, 0.14, 2.6), "yellow", (-32, 0, 0))],
                   colliders=[B((0.9, 1.7, 0.7), (0, 0.85, -1.0))])
    t["Swings"] = P("Swings", [("box", (x * 1.5, 1.1, 0), (0.08, 2.3, 0.08), "red", (0, 0, x * 8)) for x in (-1, 1)] +
                    [("box", (0, 2.2, 0), (3.2, 0.08, 0.08), "red")] +
                    [("box", (sx + dx, 1.35, 0), (0.015, 1.7, 0.015), "grey") for sx in (-0.6, 0.6) for dx in (-0.2, 0.2)] +
                    [("box", (sx, 0.5, 0), (0.5, 0.04, 0.2), "blue") for sx in (-0.6, 0.6)],
                    colliders=[B((3.4, 2.3, 0.3), (0, 1.15, 0))])
    t["Climber"] = P("Climber", [("box", (x * 0.9, 0.8, z * 0.9), (0.06, 1.6, 0.06), "green") for x in (-1, 1) for z in (-1, 1)] +
                     [("box", (0, 0.4 + 0.4 * i, z * 0.9), (1.8, 0.04, 0.04), "yellow") for i in range(3) for z in (-1, 1)] +
                     [("box", (0, 1.62, 0), (1.9, 0.06, 1.9), "purple")],
                     colliders=[B((1.9, 1.65, 1.9), (0, 0.82, 0))])
    t["Sandbox"] = P("Sandbox", [("box", (0, 0.08, 0), (2.4, 0.1, 2.4), "sand")] +
                     [("box", (0, 0.1, s * 1.2), (2.5, 0.2, 0.1), "lightwood") for s in (-1, 1)] +
                     [("box", (s * 1.2, 0.1, 0), (0.1, 0.2, 2.5), "lightwood") for s in (-1, 1)] +
                     [("frustum", (0.5, 0.13, 0.3), (0.2, 0.16, 0.2), "red"), ("ball", (-0.4, 0.16, -0.2), (0.3, 0.14, 0.3), "sand")],
                     colliders=[B((2.5, 0.2, 2.5), (0, 0.1, 0))])
    t["Roundabout"] = P("Roundabout", [("cylinder", (0, 0.15, 0), (2.0, 0.1, 2.0), "blue"), ("cylinder", (0, 0.5, 0), (0.08, 0.7, 0.08), "steel")],
                        colliders=[B((2, 0.2, 2), (0, 0.1, 0))], children=[
        spinner("Bars", {"type": "RotateObject", "rot_speed_y": 25}, [("box", (0, 0.55, 0), (1.8, 0.04, 0.04), "yellow"),
                                                                       ("box", (0, 0.55, 0), (0.04, 0.04, 1.8), "yellow")])])
    t["SpringRider"] = P("SpringRider", [("cylinder", (0, 0.15, 0), (0.1, 0.3, 0.1), "grey"), ("capsule", (0, 0.42, 0), (0.22, 0.5, 0.22), "green", (90, 0, 0)),
                                         ("ball", (0, 0.55, 0.28), (0.22, 0.22, 0.22), "green"), ("ball", (0.06, 0.6, 0.37), (0.05, 0.05, 0.05), "black")],
                         colliders=[B((0.3, 0.7, 0.7), (0, 0.35, 0))])
    t["Block"] = P("Block", [("box", (0, 0.1, 0), (0.2, 0.2, 0.2), "red")], colliders=[B((0.2, 0.2, 0.2), (0, 0.1, 0))],
                   comps=clatter(0.8), moving=True)
    t["BlockBlue"] = P("BlockBlue", [("box", (0, 0.1, 0), (0.2, 0.2, 0.2), "blue")], colliders=[B((0.2, 0.2, 0.2), (0, 0.1, 0))],
                       comps=clatter(0.8), moving=True)
    t["BlockYellow"] = P("BlockYellow", [("box", (0, 0.1, 0), (0.2, 0.2, 0.2), "yellow")], colliders=[B((0.2, 0.2, 0.2), (0, 0.1, 0))],
                         comps=clatter(0.8), moving=True)
    t["Bench"] = P("Bench", [("box", (0, 0.42, 0), (1.6, 0.05, 0.4), "wood"), ("box", (0, 0.7, -0.18), (1.6, 0.3, 0.04), "wood")] +
                   [("box", (x * 0.7, 0.2, 0), (0.06, 0.4, 0.36), "dark") for x in (-1, 1)],
                   colliders=[B((1.6, 0.45, 0.4), (0, 0.22, 0))])
    t["Owl"] = P("Owl", [("box", (0, 0.6, 0), (0.06, 1.2, 0.06), "wood")], children=[
        {"name": "Head", "position": [0, 1.3, 0], "components": [{"type": "suspension"}],
         "children": moving_parts([("ball", (0, 0, 0), (0.3, 0.34, 0.28), "purple"),
                      ("ball", (-0.07, 0.05, 0.12), (0.1, 0.1, 0.06), "yellow"),
                      ("ball", (0.07, 0.05, 0.12), (0.1, 0.1, 0.06), "yellow"),
                      ("cone", (0, -0.03, 0.13), (0.05, 0.08, 0.05), "orange", (90, 0, 0))])}])
    # A fixed twin of every loose prop: the same look, held still, no sound. A
    # course scatters only a few loose ones (each is a body the physics moves).
    for name in [n for n, v in t.items() if any(c["type"] == "collisionSound" for c in v["root"]["components"])]:
        root = json.loads(json.dumps(t[name]["root"]))
        root["name"] = name + "Fixed"
        root["components"] = [c for c in root["components"]
                              if c["type"] not in ("RigidBody", "AudioSource", "collisionSound")]
        for k in root["children"]:
            k["components"][0]["static"] = True
        t[name + "Fixed"] = {"root": root}
    return t


LOOSE = ("BeachBall", "PaintCan", "PaintCanRed", "Cone", "Brick", "Bin", "Block", "BlockBlue", "BlockYellow")


def _moving(spec, i=0):
    p = _part(i, spec)
    p["components"][0]["static"] = False
    return p


def moving_parts(specs):
    return [_moving(s, i) for i, s in enumerate(specs)]

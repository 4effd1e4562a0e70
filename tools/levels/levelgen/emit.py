"""Writes a built location and the shared assets through an Output (into the
repository, another folder, or compared with the repository by --check)."""
import json
import math

from . import gltf, ground, png, props, textures


def _r(v, nd=3):
    return round(float(v), nd)


def _json(obj):
    return json.dumps(obj, indent=1, separators=(",", ": ")) + "\n"


def _compact(obj):
    """One object per line for long lists: small diffs, small files."""
    return json.dumps(obj, separators=(",", ":"))


# ---- shared assets -------------------------------------------------------------------------------
def write_shared(out):
    written = []
    for name, m in sorted(props.mesh_library().items()):
        rel = "assets/" + props.MESH_DIR + name + ".gltf"
        out.write(rel, gltf.mesh(*m.data(), name=name))
        written.append(rel)
    kinds = sorted({tex for (_, tex, _) in props.MATERIALS.values() if tex})
    for k in kinds:
        rel = "assets/materials/tex/%s.png" % k
        out.write(rel, textures.marking(k) if k in textures.MARKINGS else textures.make(k, 128, seed=3))
        written.append(rel)
    for name, (colour, tex, emissive) in sorted(props.MATERIALS.items()):
        m = {"color": colour}
        if tex:
            m["texture"] = "materials/tex/%s.png" % tex
        if emissive:
            m["emissive"] = [_r(c * 0.6) for c in colour[:3]]
        if colour[3] < 1:
            m["transparent"] = True
        rel = "assets/materials/%s.json" % name
        out.write(rel, _json(m))
        written.append(rel)
    for name, t in sorted(props.templates().items()):
        rel = "assets/Props/%s.json" % name
        out.write(rel, _json(t))
        written.append(rel)
    return written


# ---- one location ----------------------------------------------------------------------------------
def write_location(out, loc):
    d = loc.desc
    name = loc.name
    written = []
    hr = float(d["height_range"])
    hm = loc.hm
    vals = [max(0, min(65535, int(round(h / hr * 65535)))) for h in hm.h]
    if min(hm.h) < 0 or max(hm.h) > hr:
        raise ValueError("%s: heights %.1f..%.1f outside 0..%g" % (name, min(hm.h), max(hm.h), hr))
    out.write("assets/terrain/%s.png" % name, png.gray16(hm.n, hm.n, vals))
    out.write("assets/terrain/%s.json" % name,
           _json({"image": "%s.png" % name, "size": [loc.size, hr, loc.size]}))
    # One colour map over the whole terrain (the terrain mesh spans its texture once).
    out.write("assets/terrain/%s_ground.png" % name, ground.bake(loc, d["style"], d.get("ground_px", 1024)))
    written += ["assets/terrain/%s%s" % (name, s) for s in (".png", ".json", "_ground.png")]
    env = d["environment"]
    out.write("assets/materials/%s_ground.json" % name,
           _json({"color": [1, 1, 1, 1], "texture": "terrain/%s_ground.png" % name}))
    written.append("assets/materials/%s_ground.json" % name)

    objects = []
    stage_paths = ["Stages/Stage%d" % s.number for s in loc.stages]
    objects.append({"name": "Level", "components": [
        {"type": "levelObjHandler", "lvlObjects": stage_paths, "frObjects": "Free"}]})
    objects.append({"name": "StageRig", "template": "Prefabs/StageRig"})
    objects.append(environment(env))
    surfaces = d["surfaces"]
    objects.append({"name": "Terrain", "tag": surfaces["ground"]["tag"], "layer": "Ground",
                    "components": [
                        {"type": "TerrainRenderer", "heightField": "terrain/%s.json" % name,
                         "material": "%s_ground" % name},
                        {"type": "TerrainCollider", "heightField": "terrain/%s.json" % name}]})
    # Road decks, one mesh per surface kind.
    road_objs = []
    decks = loc.deck_meshes()
    for surf in sorted(decks):
        pos, uv, idx = decks[surf]
        stem = "terrain/%s_%s" % (name, surf)
        out.write("assets/%s.gltf" % stem, gltf.mesh(pos, uv, idx, name=surf))
        # The collider takes triangles in the engine's winding (clockwise seen
        # from above); glTF winds the other way and the mesh reader turns it.
        wound = [k for t in range(0, len(idx), 3) for k in (idx[t], idx[t + 2], idx[t + 1])]
        out.write("assets/%s_collision.json" % stem, _compact({
            "vertices": [_r(c) for p in pos for c in p], "triangles": wound}) + "\n")
        written += ["assets/%s.gltf" % stem, "assets/%s_collision.json" % stem]
        s = surfaces[surf]
        road_objs.append({"name": "Road_" + surf, "tag": s["tag"], "layer": "Ground", "components": [
            {"type": "MeshRenderer", "mesh": stem + ".gltf", "material": s["material"], "static": True},
            {"type": "MeshCollider", "mesh": stem + "_collision.json"}]})
    for n, r in enumerate([r for r in loc.roads if r.bridge]):
        road_objs.append(bridge(loc, r, n, surfaces[r.surface]))
    objects.append({"name": "Roads", "children": road_objs})
    for w in d.get("water", []):
        objects.append(water(w))
    for n, sh in enumerate(d.get("sheets", [])):
        objects.append(sheet(sh, n))
    if d.get("decals"):
        objects.append({"name": "Paving", "children": [decal(dc, n) for n, dc in enumerate(d["decals"])]})
    objects.append({"name": "Props", "children": [prop_obj(p, i) for i, p in enumerate(loc.props)]})
    objects.append(bounds(loc))
    stages = []
    for st in loc.stages:
        g = stage_group(st, "Stages/Stage%d" % st.number, "Stage%d" % st.number, d)
        g["children"] += cargo_objects(loc, st.number)
        stages.append(g)
    objects.append({"name": "Stages", "children": stages})
    free = free_group(loc.free)
    free["children"] += cargo_objects(loc, "free")
    objects.append(free)
    scene = {"objects": objects}
    out.write("assets/scenes/%s.json" % loc.scene, scene_text(scene))
    written.append("assets/scenes/%s.json" % loc.scene)
    return written


def scene_text(scene):
    """Readable but compact: top-level objects indented, each prop instance on one line."""
    out = ['{"objects": [']
    objs = scene["objects"]
    for k, o in enumerate(objs):
        tail = "," if k + 1 < len(objs) else ""
        if o.get("name") == "Props":
            out.append(' {"name": "Props", "children": [')
            kids = o["children"]
            for j, c in enumerate(kids):
                out.append("  " + _compact(c) + ("," if j + 1 < len(kids) else ""))
            out.append(" ]}" + tail)
        else:
            out.append(" " + json.dumps(o, indent=None, separators=(", ", ": ")) + tail)
    out.append("]}")
    return "\n".join(out) + "\n"


def place(x, y, z, yaw=0.0, pitch=0.0):
    o = {"position": [_r(x), _r(y), _r(z)]}
    if yaw or pitch:
        o["rotation"] = [_r(pitch, 2), _r(yaw, 2), 0]
    return o


def prop_obj(p, i):
    o = {"name": "%s_%d" % (p.template.split("/")[-1], i), "template": "Props/" + p.template}
    o.update(place(p.x, p.y, p.z, p.yaw))
    if p.scale:
        o["scale"] = [_r(s) for s in p.scale]
    return o


def checkpoint(g, name, num, start, finish):
    o = {"name": name, "template": "Props/Checkpoint"}
    o.update(place(g.x, g.y, g.z, g.yaw))
    o["overrides"] = {"#wayPoint": {"num": num, "start": start, "finish": finish}}
    return o


def stage_group(st, path, name, desc):
    kids, refs = [], []
    for i, g in enumerate(st.gates):
        wp = "WP%d" % i
        kids.append(checkpoint(g, wp, i, i == 0, i == len(st.gates) - 1))
        refs.append("%s/%s#wayPoint" % (path, wp))
    for i, b in enumerate(st.boosts):
        o = {"name": "Boost%d" % (i + 1), "template": "Props/BoostPad"}
        o.update(place(b.x, b.y, b.z, b.yaw))
        kids.append(o)
    return {"name": name, "active": False, "components": [{"type": "wpBlock", "WP": refs}],
            "children": kids}


def cargo_objects(loc, group):
    """The loading bays and delivery zones that `group` (a stage number or
    "free") holds."""
    out = []
    for kind, ms in (("LoadingBay", loc.bays), ("Delivery", loc.zones)):
        for n, m in enumerate([m for m in ms if group in m.groups]):
            o = {"name": "%s%d" % (kind, n + 1), "template": "Props/" + m.template,
                 "position": [_r(m.x), _r(m.y), _r(m.z)], "rotation": [_r(m.pitch, 2) + 0.0, _r(m.yaw, 2), _r(m.roll, 2) + 0.0]}
            if m.load:
                o["overrides"] = {"#loadSpawn": {"load": [m.load]}}
            out.append(o)
    return out


def free_group(g):
    start = checkpoint(g, "Start", 0, True, False)
    return {"name": "Free", "active": False,
            "components": [{"type": "wpBlock", "WP": ["Free/Start#wayPoint"]}], "children": [start]}


def environment(env):
    return {"name": "Environment", "components": [
        {"type": "SkySettings", "top": env["sky_top"], "horizon": env["sky_horizon"],
         "ground": env.get("sky_ground", env["fog"]), "fogColor": list(env["fog"]) + [1],
         "fogStart": env["fog_start"], "fogEnd": env["fog_end"]}], "children": [
        {"name": "Sun", "rotation": env["sun"], "components": [
            {"type": "Light", "color": env["sun_color"], "intensity": env.get("sun_intensity", 1.0),
             "ambient": env["ambient"], "groundAmbient": env.get("ground_ambient", [0.3, 0.27, 0.24])}]}]}


def water(w):
    x0, z0, x1, z1 = w["rect"]
    o = {"name": w.get("name", "Water"), "template": "Props/Water",
         "position": [_r((x0 + x1) / 2), _r(w["height"]), _r((z0 + z1) / 2)],
         "scale": [_r(x1 - x0), 1, _r(z1 - z0)]}
    if "material" in w:
        o["overrides"] = {"#MeshRenderer": {"material": w["material"]}}
    return o


def decal(dc, n):
    """A flat paved area drawn just above level ground (quays); no collider: the
    ground under it is what the wheels touch."""
    x0, z0, x1, z1 = dc["rect"]
    return {"name": "%s%d" % (dc.get("name", "Paving"), n + 1),
            "position": [_r((x0 + x1) / 2), _r(dc["height"] + 0.03), _r((z0 + z1) / 2)],
            "scale": [_r(x1 - x0), 1, _r(z1 - z0)],
            "components": [{"type": "MeshRenderer", "mesh": "Props/meshes/tile_water.gltf",
                            "material": dc["material"], "static": True}]}


def sheet(sh, n):
    """A flat drivable slab (a frozen lake): a thin box collider with its own
    surface tag under a tiled top."""
    x0, z0, x1, z1 = sh["rect"]
    t = 0.4
    w, l = x1 - x0, z1 - z0
    return {"name": "%s%d" % (sh.get("name", "Sheet"), n + 1), "tag": sh["tag"], "layer": "Ground",
            "position": [_r((x0 + x1) / 2), _r(sh["height"]), _r((z0 + z1) / 2)],
            "components": [{"type": "BoxCollider", "size": [_r(w), t, _r(l)], "center": [0, -t / 2, 0]}],
            "children": [{"name": "top", "scale": [_r(w), 1, _r(l)], "components": [
                {"type": "MeshRenderer", "mesh": "Props/meshes/tile_water.gltf", "material": sh["material"],
                 "static": True}]}]}


def bridge(loc, r, n, surf):
    """A straight deck between the bridge's two end nodes, railings, and piers
    down to the ground below."""
    a, b = r.points[0], r.points[-1]
    L = math.hypot(b.x - a.x, b.z - a.z)
    yaw = math.degrees(math.atan2(b.x - a.x, b.z - a.z))
    pitch = -math.degrees(math.atan2(b.y - a.y, L))
    mx, my, mz = (a.x + b.x) / 2, (a.y + b.y) / 2, (a.z + b.z) / 2
    w = r.width
    thick = 0.8
    # The box stops 1 m short of each end, clear of the roads that meet the bridge.
    box_len = max(1.0, L - 2.0)
    kids = [{"name": "deckMesh", "position": [0, -thick / 2 - 0.06, 0], "scale": [w, thick, _r(box_len)], "components": [
        {"type": "MeshRenderer", "mesh": "box", "material": surf.get("bridge_material", "props_concrete"),
         "static": True}]}]
    for side in (-1, 1):
        # Railings stop short of the ends, clear of the roads that meet the bridge.
        kids.append({"name": "rail%d" % (side + 1), "position": [_r(side * (w / 2 + 0.15)), 0.55, 0],
                     "scale": [0.3, 1.1, _r(max(1.0, L - 3.0))], "components": [
                         {"type": "MeshRenderer", "mesh": "box", "material": "props_metal", "static": True},
                         {"type": "BoxCollider"}]})
    piers = max(1, int(L // 18))
    for k in range(piers):
        t = (k + 1) / (piers + 1)
        x, z = a.x + (b.x - a.x) * t, a.z + (b.z - a.z) * t
        top = a.y + (b.y - a.y) * t - thick
        bottom = loc.hm.at(x, z) - 1.0
        hgt = max(0.5, top - bottom)
        kids.append({"name": "pier%d" % k, "position": [0, _r(-thick - hgt / 2), _r((t - 0.5) * L)],
                     "scale": [_r(w * 0.6), _r(hgt), 1.6], "components": [
                         {"type": "MeshRenderer", "mesh": "box", "material": "props_concrete", "static": True}]})
    o = {"name": "Bridge%d" % (n + 1), "tag": surf["tag"], "layer": "Ground",
         "position": [_r(mx), _r(my), _r(mz)], "rotation": [_r(pitch, 2), _r(yaw, 2), 0],
         "components": [{"type": "BoxCollider", "size": [w, thick, _r(box_len)], "center": [0, -thick / 2 - 0.06, 0]}],
         "children": kids}
    return o


def bounds(loc):
    """Invisible walls just inside the map's edge (on the ignore-raycast layer:
    wheels and the camera check never see them)."""
    s = loc.size
    walls = []
    for nm, pos, size in (("north", (s / 2, 40, s - 20), (s, 120, 2)), ("south", (s / 2, 40, 20), (s, 120, 2)),
                          ("east", (s - 20, 40, s / 2), (2, 120, s)), ("west", (20, 40, s / 2), (2, 120, s))):
        walls.append({"name": nm, "layer": "IgnoreRaycast", "position": list(pos),
                      "components": [{"type": "BoxCollider", "size": list(size)}]})
    return {"name": "Bounds", "children": walls}

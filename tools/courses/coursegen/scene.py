"""One description -> one course scene (and the meshes made for it).

A description (tools/courses/courses/<scene>.json):
    {"scene": "level3", "level": 3, "type": "" | "soccer" | "free", "look": "playground",
     "title": "...", "start": {"at": [x, y, z], "yaw": 0, "width": 1.6, "style": "deck"},
     "way": [[step, args..., {options}], ...]}
Steps are the Way's (see build.py); ["reset"], ["finish"], ["ball"] and
["goal"] put pieces where the way stands, ["width", W] and ["style", S] change
what the following decks are made of.

The scene, top to bottom: Environment (sky, sun, fog); World (the ground and
its reset zone, hazards, the track's colliders and looks, the scenery);
Course (start, pieces, moving pieces); Guides (editor-only markers along the
way, removed when the course starts); the car with its reset list; the
course rig; the autopilot's route."""
import math

from levelgen import gltf

from . import build, geom, looks

CELL = 2.0            # the ground's reset zone is laid in cells this big
RESET_TOP = 0.14      # ... reaching this high above the ground: a car on it, not one on a deck


def make_way(desc):
    look = looks.get(desc["look"], desc.get("mood", 0))
    look.open_ground = bool(desc.get("open", False))
    st = desc.get("start", {})
    way = build.Way(st.get("at", [0, 0.3, 0]), st.get("yaw", 0), st.get("width", 1.6), st.get("style", "deck"), look)
    way.kind = desc.get("type", "")
    for step in desc["way"]:
        kind, args = step[0], step[1:]
        opts = args[-1] if args and isinstance(args[-1], dict) else {}
        nums = [a for a in args if not isinstance(a, dict)]
        if kind == "straight":
            way.straight(nums[0], opts)
        elif kind == "turn":
            way.turn(nums[0], nums[1], opts)
        elif kind == "ramp":
            way.ramp(nums[0], nums[1], opts)
        elif kind == "jump":
            way.jump(opts)
        elif kind == "plank":
            way.plank(nums[0], nums[1], opts)
        elif kind == "seesaw":
            way.seesaw(nums[0], nums[1], nums[2], opts)
        elif kind == "plaza":
            way.plaza(nums[0], nums[1], opts)
        elif kind == "tunnel":
            way.tunnel(nums[0], opts)
        elif kind == "slalom":
            way.slalom(nums[0], int(nums[1]), opts)
        elif kind == "bumps":
            way.bumps(nums[0], int(nums[1]), opts)
        elif kind == "reset":
            way.reset()
        elif kind == "finish":
            way.finish_line()
        elif kind == "ball":
            way.put_ball()
        elif kind == "goal":
            way.put_goal()
        elif kind == "width":
            way.w = float(nums[0])
        elif kind == "style":
            way.style = nums[0]
        elif kind == "pickup":
            way.pickup(nums[0], way.at(opts.get("ahead", 0.0), opts.get("side", 0.0)), way.yaw)
        elif kind == "pad":
            way.pad(way.at(opts.get("ahead", 0.0)), way.yaw)
        else:
            raise ValueError("%s: unknown step %r" % (desc["scene"], kind))
    for e in desc.get("extras", []):
        way.extra(e)
    look.dress(way, looks.rng_for(desc["scene"]))
    return way


def _r(v, nd=4):
    r = round(float(v), nd)
    return 0.0 if r == 0 else r


def _v(p, nd=4):
    return [_r(c, nd) for c in p]


def _box_obj(name, centre, size, rot, comps, tag=None, layer=None, scale=False):
    o = {"name": name}
    if tag:
        o["tag"] = tag
    if layer:
        o["layer"] = layer
    o["position"] = _v(centre)
    if any(abs(a) > 1e-9 for a in rot):
        o["rotation"] = _v(rot, 3)
    if scale:
        o["scale"] = _v(size)
    o["components"] = comps
    return o


def _in_hazard(x, z, half, hazards, pad):
    for kind, c, yaw, hw, hl in hazards:
        if kind == "reset":
            continue
        d = (x - c[0], z - c[2])
        f, r = geom.fwd(yaw), geom.right(yaw)
        along = d[0] * f[0] + d[1] * f[2]
        side = d[0] * r[0] + d[1] * r[2]
        if abs(along) < hl + half + pad and abs(side) < hw + half + pad:
            return True
    return False


def ground_objects(way, look, scene_name, skins):
    g = look.ground_y
    x0, z0, x1, z1 = way.bounds(40)
    cx, cz = (x0 + x1) / 2, (z0 + z1) / 2
    objs = []
    size = (x1 - x0, 1.0, z1 - z0)
    objs.append(_box_obj("Ground", (cx, g - 0.5, cz), size, (0, 0, 0),
                         [{"type": "BoxCollider", "size": _v(size)}], tag="G1", layer="Ground"))
    skins.setdefault("ground", []).append(((cx, g - 0.5, cz), size, (0, 0, 0)))
    if look.open_ground:
        return objs
    # The reset zone over the ground, in rows of cells, with holes where water or pits are.
    rx0, rz0, rx1, rz1 = way.bounds(14)
    nx, nz = int(math.ceil((rx1 - rx0) / CELL)), int(math.ceil((rz1 - rz0) / CELL))
    zones = []
    for j in range(nz):
        z = rz0 + (j + 0.5) * CELL
        run = None
        for i in range(nx + 1):
            x = rx0 + (i + 0.5) * CELL
            free = i < nx and not _in_hazard(x, z, CELL / 2, way.hazards, 0.0)
            if free and run is None:
                run = i
            elif not free and run is not None:
                a, b = rx0 + run * CELL, rx0 + i * CELL
                zones.append(((a + b) / 2, z, b - a))
                run = None
    kids = []
    for k, (x, z, w) in enumerate(zones):
        kids.append({"name": "Z%d" % k, "tag": "FAILR", "layer": "Trigger",
                     "position": _v((x, g - 0.45 + RESET_TOP / 2, z)), "components": [
            {"type": "BoxCollider", "size": [_r(w), _r(0.9 + RESET_TOP), CELL], "isTrigger": True}]})
    objs.append({"name": "GroundReset", "children": kids})
    return objs


def hazard_objects(way, look, skins):
    """Water and pits: what is seen and the crash zone over them."""
    g = look.ground_y
    kids = []
    for n, (kind, c, yaw, hw, hl) in enumerate(way.hazards):
        if kind == "reset":
            continue
        # Reach the cells the ground's reset zone left out round it.
        ehw, ehl = hw + CELL, hl + CELL
        if kind == "water":
            kids.append({"name": "Water%d" % n, "position": _v((c[0], g + 0.025, c[2])), "rotation": [0, _r(yaw), 0],
                         "scale": [_r(2 * ehw), 0.02, _r(2 * ehl)], "components": [
                             {"type": "MeshRenderer", "mesh": "box", "material": look.inline("water")}]})
            skins.setdefault("pondbed", []).append(((c[0], g + 0.006, c[2]), (2 * ehw - 0.05, 0.01, 2 * ehl - 0.05),
                                                    (0, yaw, 0)))
        else:
            skins.setdefault("pit", []).append(((c[0], g + 0.006, c[2]), (2 * ehw, 0.01, 2 * ehl), (0, yaw, 0)))
        kids.append({"name": "Crash%d" % n, "tag": "FAIL", "layer": "Trigger", "position": _v((c[0], g - 0.4, c[2])),
                     "rotation": [0, _r(yaw), 0], "components": [
                         {"type": "BoxCollider", "size": [_r(2 * ehw), 0.8 + 2 * 0.15, _r(2 * ehl)], "isTrigger": True}]})
    return [{"name": "Hazards", "children": kids}] if kids else []


def track_objects(way, look, skins):
    colliders, visuals = [], []
    for s in way.solids:
        spec = look.mats[s["mat"]]
        textured = bool(spec.get("texture"))
        if s["visual"] and textured:
            skins.setdefault(s["mat"], []).append((s["centre"], s["size"], s["rot"]))
        if s["visual"] and not textured:
            comps = [{"type": "MeshRenderer", "mesh": "box", "material": looks.material_json(spec), "static": True}]
            if s["collide"]:
                comps.append({"type": "BoxCollider"})
            visuals.append(_box_obj(s["name"], s["centre"], s["size"], s["rot"], comps,
                                    tag=s["tag"] if s["collide"] else None, layer=s["layer"] if s["collide"] else None,
                                    scale=True))
        elif s["collide"]:
            colliders.append(_box_obj(s["name"], s["centre"], s["size"], s["rot"],
                                      [{"type": "BoxCollider", "size": _v(s["size"])}], tag=s["tag"] or None,
                                      layer=s["layer"]))
    return colliders, visuals


def skin_objects(scene_name, look, skins, files):
    objs = []
    for mat in sorted(skins):
        buf = geom.MeshBuf()
        for centre, size, rot in skins[mat]:
            geom.box_skin(buf, centre, size, rot, look.mats[mat].get("tile", 1.0))
        rel = "courses/meshes/%s_%s.gltf" % (scene_name, mat)
        files[rel] = gltf.mesh(*buf.data(), name=mat)
        objs.append({"name": "Skin_" + mat, "components": [
            {"type": "MeshRenderer", "mesh": rel, "material": look.inline(mat), "static": True}]})
    return objs


def guides(way):
    """Editor-only markers along the way (they go when the course starts)."""
    kids = []
    step = max(1, len(way.route) // 12)
    for i in range(0, len(way.route), step):
        p = way.route[i][0]
        kids.append({"name": "G%d" % i, "template": "courses/props/Guide", "position": _v(p)})
    return {"name": "Guides", "children": kids}


def scene(desc):
    """(scene dict, {relative path: file text}, way) of one description."""
    way = make_way(desc)
    look = way.look
    name = desc["scene"]
    files = {}
    skins = {}
    world = ground_objects(way, look, name, skins)
    world += hazard_objects(way, look, skins)
    colliders, visuals = track_objects(way, look, skins)
    world.append({"name": "TrackColliders", "children": colliders})
    world.append({"name": "TrackParts", "children": visuals})
    world.append({"name": "Scenery", "children": way.scenery})
    world += skin_objects(name, look, skins, files)
    start = {"name": "Start", "template": "Prefabs/Course/Start", "position": _v(way.route[0][0]),
             "rotation": [0, _r(desc.get("start", {}).get("yaw", 0)), 0]}
    course = {"name": "Course", "children": [start] + way.things}
    resets = ["Course/Start"] + ["Course/" + r for r in way.resets]
    car = {"name": "CourseCar", "template": "Prefabs/CourseCar", "position": _v(way.route[0][0]),
           "rotation": [0, _r(desc.get("start", {}).get("yaw", 0)), 0],
           "overrides": {"#Car": {"resetPoint": resets, "onIce": False}}}
    rig = {"name": "CourseRig", "template": "Prefabs/CourseRig", "overrides": {
        "GENERAL#MainControl": {"level": desc["level"], "levelType": desc.get("type", ""),
                                "carScript": "CourseCar#Car"},
        "Main Camera#CameraSwingman": {"target": "CourseCar"}}}
    route = {"type": "CourseRoute", "points": [_v(p, 3) for p, _ in way.route],
             "speeds": [_r(v, 1) for _, v in way.route],
             "arms": ["Course/" + a for a in way.arms]}
    if way.ball_start:
        route["ballPoints"] = [_v(p, 3) for p in way.ball_points()]
    objects = [look.environment(), {"name": "World", "children": world}, course, guides(way), car, rig,
               {"name": "AutopilotRoute", "components": [route]}]
    return {"objects": objects}, files, way


def text(scene_dict):
    """Readable but compact: one line per top-level object's child."""
    import json
    out = ['{"objects": [']
    objs = scene_dict["objects"]
    for k, o in enumerate(objs):
        tail = "," if k + 1 < len(objs) else ""
        kids = o.get("children")
        if kids and o["name"] in ("World", "Course", "Guides"):
            head = {key: v for key, v in o.items() if key != "children"}
            out.append(" " + json.dumps(head, separators=(",", ":"))[:-1] + ',"children":[')
            for j, c in enumerate(kids):
                sub = c.get("children")
                if sub and c["name"] in ("TrackColliders", "TrackParts", "Scenery", "GroundReset", "Hazards"):
                    h2 = {key: v for key, v in c.items() if key != "children"}
                    out.append("  " + json.dumps(h2, separators=(",", ":"))[:-1] + ',"children":[')
                    for i2, c2 in enumerate(sub):
                        out.append("   " + json.dumps(c2, separators=(",", ":")) + ("," if i2 + 1 < len(sub) else ""))
                    out.append("  ]}" + ("," if j + 1 < len(kids) else ""))
                else:
                    out.append("  " + json.dumps(c, separators=(",", ":")) + ("," if j + 1 < len(kids) else ""))
            out.append(" ]}" + tail)
        else:
            out.append(" " + json.dumps(o, separators=(",", ":")) + tail)
    out.append("]}")
    return "\n".join(out) + "\n"

"""Prop templates (assets/Props/*.json), their meshes and the materials they use.

Every template's root carries the colliders on the Props layer (or Trigger for
course pieces) and its visible parts as children with static mesh renderers,
so the renderer can batch a location's props by material."""
from genkit.objects import box, capsule, sphere, template  # noqa: F401 (the templates use them)
from genkit.objects import mesh_part as part

from . import meshes

MESH_DIR = "Props/meshes/"


def gm(name):
    return MESH_DIR + name + ".gltf"


# ---- meshes ----------------------------------------------------------------------------------
def mesh_library():
    """name -> Mesh, written to assets/Props/meshes/<name>.gltf."""
    lib = {
        "rock_a": meshes.rock(1.0, 0.7, seed=3),
        "rock_b": meshes.rock(1.0, 0.55, seed=8, rough=0.45),
        "rock_c": meshes.rock(1.0, 0.9, seed=15, rough=0.3),
        "pine_crown": meshes.pine_crown(7.0, 2.4, 3, seed=4),
        "pine_snow": meshes.pine_crown(7.1, 2.0, 3, seed=4),
        "trunk": meshes.frustum(0.28, 0.16, 3.0, 7),
        "palm_trunk": meshes.curved_trunk(7.0, 0.32, 0.2, 1.3),
        "palm_fronds": meshes.palm_fronds(4.2, 8, 1.8, 7.0),
        "cactus": meshes.cactus(4.0),
        "cone": meshes.frustum(1.0, 0.0, 1.0, 12, jitter=0.2, seed=6),
        "cylinder": meshes.frustum(0.5, 0.5, 1.0, 14),
        "cylinder8": meshes.frustum(0.5, 0.5, 1.0, 8),
        "arrow": meshes.frustum(1.0, 0.0, 1.0, 4),
        "wedge": meshes.wedge(1.0, 1.0, 1.0),
        "leafy": meshes.rock(1.0, 0.95, seed=21, rough=0.25),
        "tile": meshes.tile(1.0),
        "tile_water": meshes.tile(48.0),
    }
    return lib


# ---- materials ---------------------------------------------------------------------------------
# name -> (colour, texture kind or None, emissive); textures land in
# assets/materials/tex/<kind>.png, shared between materials.
MATERIALS = {
    "props_gate": ([1.0, 0.55, 0.1, 1], "stripes", True),
    "props_post": ([0.95, 0.95, 0.95, 1], None, False),
    "props_pointer": ([1.0, 0.85, 0.1, 1], None, True),
    "props_finish": ([1, 1, 1, 1], "checker", True),
    "props_boost": ([1, 1, 1, 1], "chevrons", True),
    "props_metal": ([0.55, 0.57, 0.6, 1], None, False),
    "props_darkmetal": ([0.22, 0.23, 0.25, 1], None, False),
    "props_yellow": ([0.95, 0.72, 0.1, 1], None, False),
    "props_red": ([0.75, 0.15, 0.1, 1], None, False),
    "props_white": ([0.92, 0.92, 0.9, 1], None, False),
    "props_glass": ([0.55, 0.75, 0.85, 1], None, False),
    "props_bark": ([0.9, 0.9, 0.9, 1], "bark", False),
    "props_wood": ([1, 1, 1, 1], "planks", False),
    "props_concrete": ([1, 1, 1, 1], "concrete", False),
    "props_lamp": ([1.0, 0.95, 0.7, 1], None, True),
    # Quarry
    "quarry_rock": ([0.72, 0.7, 0.66, 1], "rockface", False),
    "quarry_gravel": ([1, 1, 1, 1], "gravel", False),
    "quarry_pile": ([0.78, 0.72, 0.62, 1], "rockface", False),
    "quarry_pine": ([0.55, 0.75, 0.5, 1], "foliage", False),
    "quarry_shed": ([0.85, 0.8, 0.7, 1], "corrugated", False),
    "quarry_roof": ([0.45, 0.25, 0.2, 1], "corrugated", False),
    # Harbour
    "harbour_asphalt": ([1, 1, 1, 1], "asphalt", False),
    "harbour_concrete": ([0.95, 0.95, 0.95, 1], "concrete", False),
    "harbour_container_red": ([0.75, 0.2, 0.15, 1], "corrugated", False),
    "harbour_container_blue": ([0.2, 0.35, 0.7, 1], "corrugated", False),
    "harbour_container_green": ([0.2, 0.55, 0.35, 1], "corrugated", False),
    "harbour_container_orange": ([0.95, 0.55, 0.15, 1], "corrugated", False),
    "harbour_warehouse": ([0.85, 0.85, 0.88, 1], "windows", False),
    "harbour_roof": ([0.35, 0.4, 0.48, 1], "corrugated", False),
    "harbour_water": ([0.6, 0.85, 1.0, 0.8], "water", False),
    "harbour_tree": ([0.5, 0.8, 0.45, 1], "foliage", False),
    "harbour_hull": ([0.15, 0.25, 0.45, 1], None, False),
    # Pass
    "pass_snowroad": ([1, 1, 1, 1], "snowroad", False),
    "pass_ice": ([1, 1, 1, 1], "ice", False),
    "pass_pine": ([0.35, 0.55, 0.4, 1], "foliage", False),
    "pass_snowcap": ([0.95, 0.97, 1.0, 1], None, False),
    "pass_rock": ([0.6, 0.62, 0.68, 1], "rockface", False),
    "pass_cabin": ([1, 1, 1, 1], "planks", False),
    "pass_roof": ([0.85, 0.88, 0.95, 1], "plain", False),
    # Desert
    "desert_track": ([1, 1, 1, 1], "sandtrack", False),
    "desert_rock": ([0.85, 0.55, 0.4, 1], "rockface", False),
    "desert_cactus": ([0.45, 0.65, 0.35, 1], "foliage", False),
    "desert_palm": ([0.55, 0.8, 0.35, 1], "foliage", False),
    "desert_wall": ([1, 1, 1, 1], "bricks", False),
    "desert_tent": ([0.9, 0.85, 0.75, 1], "plain", False),
    "desert_water": ([0.5, 0.85, 0.8, 0.85], "water", False),
    # Cargo, loading bays and delivery zones
    "cargo_barrel": ([0.18, 0.4, 0.75, 1], None, False),
    "cargo_sack": ([0.8, 0.68, 0.48, 1], "plain", False),
    "props_bay": ([1, 1, 1, 1], "bay", False),
    "props_zone": ([1, 1, 1, 1], "zone", False),
    "props_zone_glow": ([0.3, 1.0, 0.45, 0.22], None, True),
    "props_sign_load": ([1, 1, 1, 1], "sign_load", True),
    "props_sign_deliver": ([1, 1, 1, 1], "sign_deliver", True),
    "props_beacon": ([1.0, 0.6, 0.1, 1], None, True),
}

# ---- cargo and where it is loaded and delivered ---------------------------------------------
# Cargo pieces ride in the trucks' beds (about 0.55 x 0.55 units): a few tenths
# of a unit across, a kilogram or two. Their layer is one that neither the
# wheels nor the camera check see, so a piece in the bed or on the road is
# pushed aside by the truck's body, never driven over or looked around.
CARGO_LAYER = "IgnoreRaycast"
CARGO_GRIP = {"dynamicFriction": 0.8, "staticFriction": 0.9, "bounciness": 0.05}

# Loading bay, in its own frame: the truck drives in along +z; when its nose
# reaches the stop box at the far end (the trigger), its bed is under the
# chute's mouth, where pieces appear.
BAY_SIZE = (1.8, 3.2)
BAY_SPAWN = (0.0, 1.0, 0.35)
BAY_TRIGGER = {"size": [1.2, 1.0, 0.4], "center": [0, 0.5, BAY_SPAWN[2] + 1.05]}
BAY_POST = (1.45, BAY_SPAWN[2])  # the chute's post, beside the bay
BAY_POST_SIDE = {"LoadingBay": 1, "LoadingBayL": -1}  # right or left of the way in
ZONE_SIZE = (10.4, 3.0, 4.0)     # across the road, height, along it
ZONE_POSTS = 5.8


def cargo_template(name, mass, size, parts):
    """A cargo piece: body, its grip, one box collider of `size` about the
    origin (the spawn point is the piece's centre) and moving visual parts."""
    root = {"name": name, "layer": CARGO_LAYER, "components": [
        {"type": "RigidBody", "mass": mass, "angularDrag": 0.3, "interpolate": True},
        {"type": "BoxCollider", "size": list(size), "material": CARGO_GRIP},
        {"type": "tempCargo", "rb": name + "#RigidBody"}], "children": parts}
    return {"root": root}


# ---- templates -----------------------------------------------------------------------------------
def templates():
    t = {}
    # Checkpoint gate: the trigger spans the road; gate, pointer and finish
    # flag are what wayPoint shows and hides.
    gate = {"name": "visual", "children": [
        part("postL", gm("cylinder"), "props_post", (-7.6, 0, 0), None, (0.5, 6.4, 0.5)),
        part("postR", gm("cylinder"), "props_post", (7.6, 0, 0), None, (0.5, 6.4, 0.5)),
        part("banner", "box", "props_gate", (0, 6.0, 0), None, (15.2, 1.0, 0.3)),
    ]}
    pointer = {"name": "pointer", "position": [0, 11.5, 0],
               "components": [{"type": "rotateFinish", "speed": 90}],
               "children": [part("arrow", gm("arrow"), "props_pointer", (0, 0, 0), (180, 0, 0),
                                 (1.6, 2.6, 1.6), static=False),
                            part("stem", "box", "props_pointer", (0, 1.6, 0), None, (0.9, 2.2, 0.9),
                                 static=False)]}
    flag = {"name": "flag", "children": [
        part("finishBanner", "box", "props_finish", (0, 7.3, 0), None, (15.2, 1.6, 0.35)),
        {"name": "marker", "position": [0, 11.5, 0], "components": [{"type": "rotateFinish", "speed": 60}],
         "children": [part("cube", "box", "props_finish", None, None, (2.2, 2.2, 2.2), static=False)]},
    ]}
    t["Checkpoint"] = template("Checkpoint", [
        {"type": "BoxCollider", "isTrigger": True, "size": [15.0, 7.0, 3.0], "center": [0, 3.5, 0]},
        {"type": "wayPoint", "visual": "Checkpoint/visual", "flag": "Checkpoint/flag",
         "pointer": "Checkpoint/pointer"}], [gate, pointer, flag], layer="Trigger")
    t["BoostPad"] = template("BoostPad", [
        {"type": "BoxCollider", "isTrigger": True, "size": [6.0, 2.0, 7.0], "center": [0, 1.0, 0]},
        {"type": "AudioSource", "clip": "sounds/boost.wav", "playOnStart": False, "volume": 0.8},
        {"type": "newBoostPad", "sndBoost": "BoostPad#AudioSource"}],
        [part("pad", "box", "props_boost", (0, 0.03, 0), None, (5.6, 0.06, 6.6))], layer="Trigger")

    # ---- shared nature -----------------------------------------------------------------------
    def rock_t(name, mesh, mat, r):
        return template(name, [sphere(r * 0.8, (0, r * 0.3, 0))],
                        [part("rock", gm(mesh), mat, None, None, (r, r, r))])
    for loc, mat in (("Quarry", "quarry_rock"), ("Pass", "pass_rock"), ("Desert", "desert_rock")):
        t[loc + "RockA"] = rock_t(loc + "RockA", "rock_a", mat, 1.6)
        t[loc + "RockB"] = rock_t(loc + "RockB", "rock_b", mat, 3.2)
        t[loc + "Boulder"] = rock_t(loc + "Boulder", "rock_c", mat, 5.5)
    t["QuarryPine"] = template("QuarryPine", [capsule(0.4, 6, (0, 3, 0))], [
        part("trunk", gm("trunk"), "props_bark"),
        part("crown", gm("pine_crown"), "quarry_pine")])
    t["PassPine"] = template("PassPine", [capsule(0.4, 6, (0, 3, 0))], [
        part("trunk", gm("trunk"), "props_bark"),
        part("crown", gm("pine_crown"), "pass_pine"),
        part("snow", gm("pine_snow"), "pass_snowcap", (0, 0.35, 0), None, (0.82, 1.0, 0.82))])
    t["HarbourTree"] = template("HarbourTree", [capsule(0.35, 5, (0, 2.5, 0))], [
        part("trunk", gm("trunk"), "props_bark", None, None, (1, 1.2, 1)),
        part("crown", gm("leafy"), "harbour_tree", (0, 3.6, 0), None, (2.4, 2.2, 2.4))])
    t["Palm"] = template("Palm", [capsule(0.35, 7, (0, 3.5, 0))], [
        part("trunk", gm("palm_trunk"), "props_bark"),
        part("fronds", gm("palm_fronds"), "desert_palm", (1.3, 0, 0))])
    t["Cactus"] = template("Cactus", [capsule(0.4, 4, (0, 2, 0))], [
        part("body", gm("cactus"), "desert_cactus")])
    t["GravelPile"] = template("GravelPile", [sphere(4.5, (0, -1.2, 0))], [
        part("pile", gm("cone"), "quarry_pile", (0, -0.3, 0), None, (7, 4.2, 7))])

    # ---- quarry buildings and machines ------------------------------------------------------------
    t["QuarryShed"] = template("QuarryShed", [box((14, 6, 9), (0, 3, 0))], [
        part("walls", "box", "quarry_shed", (0, 3, 0), None, (14, 6, 9)),
        part("roofL", gm("wedge"), "quarry_roof", (0, 6, -2.4), (0, 180, 0), (14.6, 1.6, 4.9)),
        part("roofR", gm("wedge"), "quarry_roof", (0, 6, 2.4), None, (14.6, 1.6, 4.9))])
    t["QuarryPlant"] = template("QuarryPlant", [box((12, 16, 12), (0, 8, 0)), box((4, 3, 30), (0, 9, 20))], [
        part("tower", "box", "quarry_shed", (0, 8, 0), None, (12, 16, 12)),
        part("top", "box", "quarry_roof", (0, 16.5, 0), None, (13, 1, 13)),
        part("belt", "box", "props_darkmetal", (0, 9, 20), (-16, 0, 0), (3, 0.8, 30)),
        part("leg1", "box", "props_metal", (0, 3, 24), None, (0.6, 6, 0.6)),
        part("leg2", "box", "props_metal", (0, 5.5, 14), None, (0.6, 11, 0.6)),
        part("hopper", gm("cone"), "quarry_pile", (0, 0, 36), None, (6, 4, 6))])
    t["QuarryTank"] = template("QuarryTank", [capsule(2.6, 9, (0, 4.5, 0))], [
        part("tank", gm("cylinder"), "props_white", None, None, (5, 8, 5)),
        part("cap", gm("cone"), "props_metal", (0, 8, 0), None, (2.6, 1.2, 2.6))])
    t["DumpTruck"] = template("DumpTruck", [box((5, 4.5, 9), (0, 2.5, 0))], [
        part("body", "box", "props_yellow", (0, 3.3, -1), (-6, 0, 0), (4.8, 2.2, 6.2)),
        part("cab", "box", "props_yellow", (-1.2, 3.1, 3.4), None, (2.2, 2.2, 2.2)),
        part("glass", "box", "props_glass", (-1.2, 3.5, 4.55), None, (1.8, 1.0, 0.1)),
        part("chassis", "box", "props_darkmetal", (0, 1.6, 0), None, (4, 0.8, 8.4)),
        part("w1", gm("cylinder8"), "props_darkmetal", (-2.3, 1.2, 2.8), (0, 0, 90), (2.4, 0.9, 2.4)),
        part("w2", gm("cylinder8"), "props_darkmetal", (2.3, 1.2, 2.8), (0, 0, 90), (2.4, 0.9, 2.4)),
        part("w3", gm("cylinder8"), "props_darkmetal", (-2.3, 1.2, -2.6), (0, 0, 90), (2.4, 0.9, 2.4)),
        part("w4", gm("cylinder8"), "props_darkmetal", (2.3, 1.2, -2.6), (0, 0, 90), (2.4, 0.9, 2.4))])
    t["Excavator"] = template("Excavator", [box((4, 4, 5), (0, 2, 0))], [
        part("tracks", "box", "props_darkmetal", (0, 0.6, 0), None, (3.6, 1.2, 5)),
        part("house", "box", "props_yellow", (0, 2.1, -0.4), None, (3, 1.8, 3.4)),
        part("cab", "box", "props_glass", (-0.8, 3.4, 0.8), None, (1.2, 1.0, 1.2)),
        part("boom", "box", "props_yellow", (0.6, 3.6, 3.0), (-35, 0, 0), (0.6, 0.6, 4.4)),
        part("stick", "box", "props_yellow", (0.6, 3.3, 5.6), (40, 0, 0), (0.5, 0.5, 3.2)),
        part("bucket", "box", "props_darkmetal", (0.6, 1.6, 6.6), None, (1.4, 0.9, 0.9))])
    t["LightTower"] = template("LightTower", [box((0.6, 12, 0.6), (0, 6, 0))], [
        part("mast", "box", "props_metal", (0, 6, 0), None, (0.4, 12, 0.4)),
        part("lamps", "box", "props_lamp", (0, 12.2, 0.3), None, (2.4, 0.9, 0.3))])
    t["FenceSection"] = template("FenceSection", [box((0.2, 1.2, 6), (0, 0.6, 0))], [
        part("p1", "box", "props_wood", (0, 0.6, -2.9), None, (0.2, 1.2, 0.2)),
        part("p2", "box", "props_wood", (0, 0.6, 2.9), None, (0.2, 1.2, 0.2)),
        part("rail1", "box", "props_wood", (0, 1.0, 0), None, (0.1, 0.15, 6)),
        part("rail2", "box", "props_wood", (0, 0.55, 0), None, (0.1, 0.15, 6))])
    t["Barrier"] = template("Barrier", [box((0.6, 0.9, 4), (0, 0.45, 0))], [
        part("block", "box", "props_concrete", (0, 0.45, 0), None, (0.6, 0.9, 4))])
    # A jump ramp: the slope's collider is a thin box turned to lie on the wedge.
    t["JumpRamp"] = template("JumpRamp", [], [
        {"name": "slope", "position": [0, 0.55, 0], "rotation": [-8.53, 0, 0],
         "components": [box((6, 0.2, 8.1))]},
        part("ramp", gm("wedge"), "props_gate", None, None, (6, 1.2, 8))],
        layer="Ground")

    # ---- harbour -------------------------------------------------------------------------------------
    for colour in ("red", "blue", "green", "orange"):
        n = "Container" + colour.capitalize()
        t[n] = template(n, [box((2.44, 2.6, 6.06), (0, 1.3, 0))], [
            part("box", "box", "harbour_container_" + colour, (0, 1.3, 0), None, (2.44, 2.6, 6.06))])
    t["Warehouse"] = template("Warehouse", [box((32, 11, 20), (0, 5.5, 0))], [
        part("walls", "box", "harbour_warehouse", (0, 5.5, 0), None, (32, 11, 20)),
        part("roofL", gm("wedge"), "harbour_roof", (0, 11, -5.1), (0, 180, 0), (32.6, 2.4, 10.2)),
        part("roofR", gm("wedge"), "harbour_roof", (0, 11, 5.1), None, (32.6, 2.4, 10.2))])
    legs = [(-7.5, -4), (7.5, -4), (-7.5, 4), (7.5, 4)]
    t["Crane"] = template("Crane", [box((1.2, 30, 1.2), (x, 15, z)) for x, z in legs], [
        part("leg%d" % (k + 1), "box", "props_yellow", (x, 15, z), None, (1.2, 30, 1.2))
        for k, (x, z) in enumerate(legs)] + [
        part("beamL", "box", "props_yellow", (-7.5, 30.5, 8), None, (1.4, 1.6, 46)),
        part("beamR", "box", "props_yellow", (7.5, 30.5, 8), None, (1.4, 1.6, 46)),
        part("house", "box", "props_white", (0, 32.5, -2), None, (10, 3, 6)),
        part("cross", "box", "props_yellow", (0, 29, -4), None, (16, 1.2, 1.2)),
        # A warning beacon on the house, turning about the world's vertical.
        {"name": "beacon", "position": [0, 34.2, -2], "components": [{"type": "RotateObject", "rot_speed_y": 150}],
         "children": [part("lamp", "box", "props_beacon", (0, 0, 0.3), None, (0.5, 0.5, 0.6), static=False),
                      part("cap", gm("cylinder8"), "props_darkmetal", (0, -0.3, 0), None, (0.7, 0.1, 0.7),
                           static=False)]}])
    t["Bollard"] = template("Bollard", [capsule(0.3, 1.0, (0, 0.5, 0))], [
        part("post", gm("cylinder8"), "props_darkmetal", None, None, (0.5, 0.8, 0.5))])
    t["LampPost"] = template("LampPost", [box((0.3, 8, 0.3), (0, 4, 0))], [
        part("pole", "box", "props_metal", (0, 4, 0), None, (0.2, 8, 0.2)),
        part("arm", "box", "props_metal", (0, 7.9, 0.7), None, (0.15, 0.15, 1.6)),
        part("lamp", "box", "props_lamp", (0, 7.75, 1.4), None, (0.5, 0.2, 0.7))])
    t["Lighthouse"] = template("Lighthouse", [capsule(3.2, 24, (0, 12, 0))], [
        part("tower", gm("cylinder"), "props_white", None, None, (6, 20, 6)),
        part("band", gm("cylinder"), "props_red", (0, 9, 0), None, (6.1, 3, 6.1)),
        part("gallery", gm("cylinder"), "props_darkmetal", (0, 20, 0), None, (7.5, 0.6, 7.5)),
        part("lantern", gm("cylinder"), "props_lamp", (0, 20.6, 0), None, (4, 3, 4)),
        part("roof", gm("cone"), "props_red", (0, 23.6, 0), None, (2.4, 2.4, 2.4)),
        {"name": "beacon", "position": [0, 22, 0],
         "components": [{"type": "RotateObject", "rot_speed_y": 45}],
         "children": [part("beam", "box", "props_lamp", (0, 0, 3), None, (0.6, 0.6, 6), static=False)]}])
    t["Boat"] = template("Boat", [box((6, 4, 18), (0, 1, 0))], [
        part("hull", "box", "harbour_hull", (0, 0.6, -1), None, (6, 2.4, 14)),
        part("bow", gm("wedge"), "harbour_hull", (0, -0.6, 8), (0, 0, 0), (6, 2.4, 4)),
        part("deckhouse", "box", "props_white", (0, 3, -3), None, (4, 2.6, 5)),
        part("mast", "box", "props_metal", (0, 6, -3), None, (0.2, 4, 0.2))], layer="Default")
    t["Water"] = {"root": {"name": "Water", "layer": "IgnoreRaycast", "components": [
        {"type": "MeshRenderer", "mesh": gm("tile_water"), "material": "harbour_water", "static": True}]}}

    # ---- pass ------------------------------------------------------------------------------------------
    t["Cabin"] = template("Cabin", [box((7, 4, 9), (0, 2, 0))], [
        part("walls", "box", "pass_cabin", (0, 2, 0), None, (7, 4, 9)),
        part("roofL", gm("wedge"), "pass_roof", (-1.9, 4, 0), (0, -90, 0), (9.8, 2.2, 3.9)),
        part("roofR", gm("wedge"), "pass_roof", (1.9, 4, 0), (0, 90, 0), (9.8, 2.2, 3.9)),
        part("chimney", "box", "props_concrete", (1.5, 5.8, 2.5), None, (0.8, 2.2, 0.8))])
    t["WindTurbine"] = template("WindTurbine", [capsule(1.4, 40, (0, 20, 0))], [
        part("tower", gm("cylinder"), "props_white", None, None, (2.4, 38, 2.4)),
        part("nacelle", "box", "props_white", (0, 38.5, -0.6), None, (2, 2, 5)),
        {"name": "rotor", "position": [0, 38.5, 2.1], "components": [{"type": "fan"}], "children": [
            part("hub", gm("cone"), "props_white", None, (90, 0, 0), (1.0, 1.6, 1.0), static=False),
            part("blade1", "box", "props_white", (0, 8, 0), None, (1.2, 16, 0.3), static=False),
            part("blade2", "box", "props_white", (6.93, -4, 0), (0, 0, 120), (1.2, 16, 0.3), static=False),
            part("blade3", "box", "props_white", (-6.93, -4, 0), (0, 0, -120), (1.2, 16, 0.3), static=False)]}])
    t["SignPost"] = template("SignPost", [box((0.3, 3, 0.3), (0, 1.5, 0))], [
        part("pole", "box", "props_metal", (0, 1.5, 0), None, (0.15, 3, 0.15)),
        part("sign", "box", "props_gate", (0, 2.7, 0.1), None, (1.6, 1.0, 0.08))])
    t["GuardRail"] = template("GuardRail", [box((0.3, 0.8, 4), (0, 0.4, 0))], [
        part("rail", "box", "props_metal", (0, 0.7, 0), None, (0.12, 0.35, 4)),
        part("post1", "box", "props_darkmetal", (0, 0.35, -1.8), None, (0.15, 0.7, 0.15)),
        part("post2", "box", "props_darkmetal", (0, 0.35, 1.8), None, (0.15, 0.7, 0.15))])

    # ---- desert ----------------------------------------------------------------------------------------
    t["FortWall"] = template("FortWall", [box((2, 6, 12), (0, 3, 0))], [
        part("wall", "box", "desert_wall", (0, 3, 0), None, (2, 6, 12)),
        part("crenel1", "box", "desert_wall", (0, 6.5, -4), None, (2, 1, 2)),
        part("crenel2", "box", "desert_wall", (0, 6.5, 0), None, (2, 1, 2)),
        part("crenel3", "box", "desert_wall", (0, 6.5, 4), None, (2, 1, 2))])
    t["FortTower"] = template("FortTower", [box((6, 10, 6), (0, 5, 0))], [
        part("tower", "box", "desert_wall", (0, 5, 0), None, (6, 10, 6)),
        part("top", "box", "desert_wall", (0, 10.5, 0), None, (7, 1, 7))])
    t["Tent"] = template("Tent", [box((5, 3, 6), (0, 1.5, 0))], [
        part("left", gm("wedge"), "desert_tent", (-1.3, 0, 0), (0, -90, 0), (6, 3, 2.6)),
        part("right", gm("wedge"), "desert_tent", (1.3, 0, 0), (0, 90, 0), (6, 3, 2.6))])
    t["WindPump"] = template("WindPump", [box((3, 12, 3), (0, 6, 0))], [
        part("legA", "box", "props_metal", (-1, 5, -1), (8, 0, -8), (0.2, 10.4, 0.2)),
        part("legB", "box", "props_metal", (1, 5, -1), (8, 0, 8), (0.2, 10.4, 0.2)),
        part("legC", "box", "props_metal", (-1, 5, 1), (-8, 0, -8), (0.2, 10.4, 0.2)),
        part("legD", "box", "props_metal", (1, 5, 1), (-8, 0, 8), (0.2, 10.4, 0.2)),
        part("tail", "box", "props_red", (0, 10.5, -2.2), None, (0.1, 1.2, 2.4)),
        {"name": "wheel", "position": [0, 10.5, 0.4], "components": [{"type": "fan"}], "children": [
            part("blade%d" % k, "box", "props_metal", (0, 0, 0), (0, 0, 22.5 * k), (0.35, 4.2, 0.05),
                 static=False) for k in range(8)]}])
    t["Barrel"] = template("Barrel", [capsule(0.45, 1.2, (0, 0.6, 0))], [
        part("drum", gm("cylinder8"), "props_red", None, None, (0.9, 1.2, 0.9))])
    cargo_templates(t)
    return t


def cargo_templates(t):
    mv = dict(static=False)
    t["CargoCrate"] = cargo_template("CargoCrate", 1.5, (0.22, 0.22, 0.22), [
        part("crate", "box", "props_wood", None, None, (0.22, 0.22, 0.22), **mv),
        part("band1", "box", "props_darkmetal", (0, 0, -0.07), None, (0.226, 0.226, 0.02), **mv),
        part("band2", "box", "props_darkmetal", (0, 0, 0.07), None, (0.226, 0.226, 0.02), **mv)])
    t["CargoBarrel"] = cargo_template("CargoBarrel", 1.8, (0.15, 0.21, 0.15), [
        part("drum", gm("cylinder8"), "cargo_barrel", (0, -0.105, 0), None, (0.16, 0.21, 0.16), **mv),
        part("rimTop", gm("cylinder8"), "props_darkmetal", (0, 0.085, 0), None, (0.165, 0.02, 0.165), **mv),
        part("rimLow", gm("cylinder8"), "props_darkmetal", (0, -0.095, 0), None, (0.165, 0.02, 0.165), **mv)])
    t["CargoSack"] = cargo_template("CargoSack", 1.2, (0.26, 0.11, 0.18), [
        part("sack", gm("leafy"), "cargo_sack", None, None, (0.14, 0.07, 0.1), **mv),
        part("tie", "box", "props_darkmetal", (0.1, 0.0, 0), None, (0.02, 0.06, 0.07), **mv)])
    t["CargoRock"] = cargo_template("CargoRock", 2.6, (0.2, 0.14, 0.17), [
        part("rock", gm("rock_b"), "quarry_rock", (0, -0.05, 0), None, (0.12, 0.16, 0.1), **mv)])

    # Loading bay with a chute on a post beside it (right or left of the way
    # in, so the post stands away from the road); a beacon turns on the post.
    zs = BAY_SPAWN[2]
    spawn = {"name": "spawn", "position": list(BAY_SPAWN)}
    pad = part("pad", gm("tile"), "props_bay", (0, 0.03, 0), None, (BAY_SIZE[0], 1, BAY_SIZE[1]))
    for name, side in BAY_POST_SIDE.items():
        px, pz = side * BAY_POST[0], BAY_POST[1]
        chute = [
            {"name": "post", "position": [px, 0, pz], "components": [box((0.16, 2.4, 0.16), (0, 1.2, 0))],
             "children": [part("pole", "box", "props_yellow", (0, 1.2, 0), None, (0.14, 2.4, 0.14))]},
            part("arm", "box", "props_yellow", (px / 2, 2.3, zs), None, (abs(px) + 0.2, 0.12, 0.12)),
            part("hopper", gm("cone"), "props_darkmetal", (0, 1.6, zs), (180, 0, 0), (0.32, 0.45, 0.32)),
            part("bin", "box", "props_metal", (0, 2.05, zs), None, (0.55, 0.55, 0.55)),
            # A box shows an image unmirrored on its +z face: turned to face the way in.
            part("sign", "box", "props_sign_load", (px, 1.7, zs - 0.12), (0, 180, 0), (0.64, 0.24, 0.03)),
            {"name": "beacon", "position": [px, 2.48, pz],
             "components": [{"type": "RotateObject", "local": True, "rot_speed_x": 3.5}],
             "children": [part("lamp", "box", "props_beacon", (0, 0.05, 0.06), None, (0.1, 0.1, 0.08),
                               static=False),
                          part("base", gm("cylinder8"), "props_darkmetal", None, None, (0.12, 0.03, 0.12),
                               static=False)]}]
        t[name] = bay_template(name, [spawn, pad] + chute)

    # Under a quay crane: the crane's spreader hangs over the bay, its cables
    # up to the trolley on the crane's cross beam, and keeps facing the trolley.
    trolley_y = 28.0
    spreader = {"name": "spreader", "position": [0, 1.55, zs], "rotation": [-90, 0, 0],
                "components": [{"type": "suspension", "target": "CraneBay/trolley"}], "children": [
                    part("frame", "box", "props_yellow", None, None, (0.9, 1.2, 0.12), static=False),
                    part("cableL", "box", "props_darkmetal", (-0.3, 0, (trolley_y - 1.55) / 2), None,
                         (0.03, 0.03, trolley_y - 1.55), static=False),
                    part("cableR", "box", "props_darkmetal", (0.3, 0, (trolley_y - 1.55) / 2), None,
                         (0.03, 0.03, trolley_y - 1.55), static=False)]}
    trolley = {"name": "trolley", "position": [0, trolley_y, zs],
               "children": [part("carriage", "box", "props_darkmetal", (0, 0.3, 0), None, (1.6, 0.7, 1.4))]}
    t["CraneBay"] = bay_template("CraneBay", [spawn, pad, trolley, spreader])

    # Delivery zone across the road: a green pad, a glowing volume with
    # sparks rising through it, and a banner on two posts (no colliders:
    # nothing to hit).
    zw, zh, zl = ZONE_SIZE
    updraft = [{"name": "updraft%d" % k, "position": [x, 0.1, 0], "components": [
        {"type": "Particles", "count": 0, "rate": 5, "lifetime": 1.6, "speed": 1.0, "spread": 12,
         "size": 0.22, "sizeEnd": 0.06, "color": [0.75, 1.0, 0.8, 0.9], "colorEnd": [0.3, 1.0, 0.5, 0],
         "gravity": 1.2, "drag": 0.2, "additive": True}]} for k, x in enumerate((-3.6, -1.2, 1.2, 3.6))]
    t["DeliveryZone"] = {"root": {"name": "DeliveryZone", "tag": "deliveryZone", "layer": "Trigger", "components": [
        {"type": "BoxCollider", "isTrigger": True, "size": [zw, zh, zl], "center": [0, zh / 2, 0]}], "children": [
        part("pad", gm("tile"), "props_zone", (0, 0.03, 0), None, (zw, 1, zl)),
        part("glow", "box", "props_zone_glow", (0, 1.2, 0), None, (zw - 0.4, 2.4, zl - 0.2)),
        part("postL", gm("cylinder"), "props_white", (-ZONE_POSTS, 0, 0), None, (0.3, 3.6, 0.3)),
        part("postR", gm("cylinder"), "props_white", (ZONE_POSTS, 0, 0), None, (0.3, 3.6, 0.3)),
        part("beam", "box", "props_white", (0, 3.3, 0), None, (2 * ZONE_POSTS, 0.8, 0.1)),
        # One board each way, its +z face (where a box shows an image unmirrored) outward.
        part("bannerIn", "box", "props_sign_deliver", (0, 3.3, -0.06), (0, 180, 0), (2 * ZONE_POSTS - 0.4, 0.7, 0.02)),
        part("bannerOut", "box", "props_sign_deliver", (0, 3.3, 0.06), None, (2 * ZONE_POSTS - 0.4, 0.7, 0.02))]
        + updraft}}

    # An arrow over a junction, pointing the way along its own z axis and
    # spinning about it.
    t["JunctionArrow"] = template("JunctionArrow", [box((0.25, 3.0, 0.25), (0, 1.5, 0))], [
        part("pole", "box", "props_metal", (0, 1.5, 0), None, (0.15, 3.0, 0.15)),
        {"name": "arrow", "position": [0, 3.4, 0], "components": [{"type": "rotateArrow", "speed": 90}],
         "children": [
             part("head", gm("arrow"), "props_pointer", (0, 0, 0.5), (90, 0, 0), (0.45, 0.7, 0.45), static=False),
             part("shaft", "box", "props_pointer", (0, 0, -0.2), None, (0.2, 0.2, 0.9), static=False)]}])


def bay_template(name, children):
    return {"root": {"name": name, "layer": "Trigger", "components": [
        dict({"type": "BoxCollider", "isTrigger": True}, **BAY_TRIGGER),
        {"type": "loadSpawn", "sp": name + "/spawn", "load": ["Props/CargoCrate"]}],
        "children": children}}

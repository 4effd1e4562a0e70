#!/usr/bin/env python3
"""Generates the stage content: the six truck templates (assets/Cars/*.json),
the stage HUD and controls (assets/Prefabs/StageRig.json) and the test location
(assets/scenes/proving.json).

    tools/gen_stage.py                 write the files
    tools/gen_stage.py --check         exit 1 when a committed file differs from
                                       what this script makes (the generated
                                       files are committed with the script)
    tools/gen_stage.py --assets DIR    work on another assets folder

Everything is built from the compact descriptions below; edit those, run the
script, and commit both. Units: world units (the trucks are radio-control
sized, about one unit long), kilograms, seconds, degrees.
"""
import json
import math
import os
import sys

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
ASSETS = os.path.join(ROOT, "assets")


sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from genkit.objects import comp, obj, rnd  # noqa: E402
from genkit.output import output_from_args  # noqa: E402


def json_text(data):
    return json.dumps(data, indent=1, sort_keys=False) + "\n"


# ---- the stage HUD and controls -----------------------------------------------------------

RIG = "StageRig"
GC = RIG + "#GameControl"


def rect(amin, amax=None, pivot=None, size=(100, 100)):
    return comp("UiRect", anchorMin=list(amin), anchorMax=list(amax or amin),
                pivot=list(pivot or amin), size=list(size))


def image(sprite, color=None, pointer=True):
    c = comp("UiImage", sprite=sprite)
    if color is not None:
        c["color"] = color
    if not pointer:
        c["pointerTarget"] = False
    return c


def text(s, size=28, align="center", bold=False, color=None, wrap=True):
    c = comp("UiText", text=s, fontSize=size, alignment=align, wrap=wrap)
    if bold:
        c["font"] = "bold"
    if color is not None:
        c["color"] = color
    return c


def button(name, pos, size, label, op, keys, amin=(0.5, 0.5), pivot=(0.5, 0.5), icon=None):
    comps = [rect(amin, pivot=pivot, size=size), image("ui/button.png"),
             comp("UiButton", onClick={"target": GC, "op": op},
                  pressedSprite="ui/button_pressed.png",
                  disabledSprite="ui/button_disabled.png")]
    if keys:
        comps.append(comp("UiHotkey", inputs=keys))
    kids = []
    if icon:
        kids.append(obj("Icon", pos=(18, 0, 0), comps=[
            rect((0, 0.5), pivot=(0, 0.5), size=(size[1] - 20, size[1] - 20)),
            image(icon, pointer=False)]))
    kids.append(obj("Label", pos=(size[1] * 0.35 if icon else 0, 0, 0), comps=[
        rect((0, 0), (1, 1), (0.5, 0.5), (0, 0)), text(label, 30, bold=True)]))
    return obj(name, pos=(pos[0], pos[1], 0), comps=comps, children=kids)


def icon_button(name, pos, sprite, op, keys):
    return obj(name, pos=(pos[0], pos[1], 0), comps=[
        rect((1, 1), size=(92, 92)), image(sprite),
        comp("UiButton", onClick={"target": GC, "op": op}, pressedColor=[0.7, 0.7, 0.7, 1]),
        comp("UiHotkey", inputs=keys)])


# Keys and gamepad inputs that press the drive buttons as a pointer would.
DRIVE_KEYS = {
    "FW": ["up", "w", "pad:dpup", "padaxis:righttrigger+", "padaxis:lefty-"],
    "BW": ["down", "s", "pad:dpdown", "padaxis:lefttrigger+", "padaxis:lefty+"],
    "L": ["left", "a", "pad:dpleft", "padaxis:leftx-"],
    "R": ["right", "d", "pad:dpright", "padaxis:leftx+"],
}
DRIVE_SPRITES = {"FW": "ui/drive_forward.png", "BW": "ui/drive_backward.png",
                 "L": "ui/drive_left.png", "R": "ui/drive_right.png"}
# Pedal rates are scene data (per second); the steering rates come from the options.
PEDAL_RATES = {"FW": (2.5, 6.0), "BW": (3.0, 6.0)}
# The held face of a drive button, darker and opaque; keys and pads press the
# button through its hotkey, so they show it exactly as a finger does.
DRIVE_PRESSED = [0.6, 0.6, 0.6, 1.15]


def drive_button(pos_name, anchor_x, x):
    rise, fall = PEDAL_RATES.get(pos_name, (1.5, 1.5))
    return obj("btn" + pos_name, pos=(x, 28, 0), comps=[
        rect((anchor_x, 0), pivot=(anchor_x, 0), size=(150, 150)),
        image(DRIVE_SPRITES[pos_name], color=[1, 1, 1, 0.85]),
        comp("UiButton", pressedColor=DRIVE_PRESSED),
        comp("UIButton", inputPos=pos_name, inputSensitivity=rise, returnSensitivity=fall),
        comp("UiHotkey", inputs=DRIVE_KEYS[pos_name])])


def control_panel(name, steer_right):
    # Steering on one side, pedals on the other.
    if steer_right:
        kids = [drive_button("BW", 0, 28), drive_button("FW", 0, 196),
                drive_button("L", 1, -196), drive_button("R", 1, -28)]
    else:
        kids = [drive_button("L", 0, 28), drive_button("R", 0, 196),
                drive_button("BW", 1, -196), drive_button("FW", 1, -28)]
    return obj(name, comps=[rect((0, 0), (1, 1), (0.5, 0.5), (0, 0))], children=kids)


def panel(name, size, title, children, active=False):
    kids = [obj("Title", pos=(0, -44, 0), comps=[
        rect((0.5, 1), pivot=(0.5, 1), size=(size[0] - 80, 60)), text(title, 40, bold=True)])]
    return obj(name, active=active, comps=[rect((0.5, 0.5), size=size),
                                          image("ui/message_board.png")],
               children=kids + children)


def stage_rig(camera_comps):
    ui = RIG + "/Canvas"
    start = panel("pnlStart", (640, 360), "Ready?", [
        obj("txtStart", pos=(0, 20, 0), comps=[
            rect((0.5, 0.5), size=(540, 120)), text("", 30)]),
        button("btnStart", (0, 34), (300, 90), "Start", "startLevel",
               ["return", "space", "pad:a", "pad:start"], amin=(0.5, 0), pivot=(0.5, 0),
               icon="ui/icon_play.png")])
    pause = panel("pnlPause", (640, 480), "Paused", [
        button("btnResume", (0, 48), (360, 80), "Resume", "pause", ["return", "space", "pad:a"],
               icon="ui/icon_resume.png"),
        button("btnReplay", (0, -44), (360, 80), "Replay", "replayLevel", ["r", "pad:y"],
               icon="ui/icon_replay.png"),
        button("btnLeave", (0, -136), (360, 80), "Leave", "quitLevel", ["l", "pad:back"],
               icon="ui/icon_back.png")])
    finish = panel("pnlFinish", (640, 500), "Finished!", [
        obj("txtFinish", pos=(0, 110, 0), comps=[
            rect((0.5, 0.5), size=(540, 56)), text("Stage complete", 32, color=[1, 0.85, 0.3, 1])]),
        button("btnNextLvl", (0, 32), (360, 78), "Next", "nextLevel", ["return", "space", "pad:a"],
               icon="ui/icon_next.png"),
        button("btnReplay", (0, -56), (360, 78), "Replay", "replayLevel", ["r", "pad:y"],
               icon="ui/icon_replay.png"),
        button("btnLeave", (0, -144), (360, 78), "Leave", "quitLevel", ["l", "pad:back"],
               icon="ui/icon_back.png")])
    timer = obj("objTimer", pos=(0, -12, 0), comps=[
        rect((0.5, 1), size=(300, 76)), image("ui/timer_panel.png", pointer=False)], children=[
        obj("txtTime", comps=[rect((0, 0), (1, 1), (0.5, 0.5), (0, 0)),
                              text("0:00.0", 44, bold=True, wrap=False)])])
    dash = obj("Dash", pos=(18, -18, 0), comps=[rect((0, 1), size=(160, 160))], children=[
        obj("Dial", comps=[rect((0, 0), (1, 1), (0.5, 0.5), (0, 0)),
                           image("ui/dial.png", pointer=False)]),
        obj("Image_Heading", comps=[rect((0, 0), (1, 1), (0.5, 0.5), (0, 0)),
                                    image("ui/needle_heading.png", pointer=False)]),
        obj("Image_Target", comps=[rect((0, 0), (1, 1), (0.5, 0.5), (0, 0)),
                                   image("ui/needle_target.png", pointer=False)]),
        # Stored shown: the truck finds the heads-up images by name among the
        # shown objects, then hides the arrow while the target is level.
        obj("Image_TargetH", pos=(46, 0, 0), comps=[
            rect((1, 0.5), pivot=(0.5, 0.5), size=(64, 64)),
            image("ui/arrow_height.png", pointer=False)])])
    slider = obj("sldIPW", pos=(0, 40, 0), comps=[
        rect((0.5, 0), pivot=(0.5, 0), size=(340, 44)),
        image("", color=[0.1, 0.12, 0.16, 0.75]),
        comp("UiSlider", min=0.3, max=1, value=1, onChange={"target": GC, "op": "setPower"},
             handle=ui + "/Controls/sldIPW/Handle", fill=ui + "/Controls/sldIPW/Fill")],
        children=[
            obj("Fill", comps=[rect((0, 0), (1, 1), (0, 0.5), (0, -12)),
                               image("", color=[1, 0.62, 0.15, 0.95], pointer=False)]),
            obj("Handle", comps=[rect((1, 0.5), size=(30, 56)),
                                 image("", color=[0.95, 0.95, 0.95, 1], pointer=False)]),
            obj("Label", pos=(0, 6, 0), comps=[rect((0.5, 1), pivot=(0.5, 0), size=(200, 30)),
                                               text("Power", 22, bold=True)])])
    controls = obj("Controls", comps=[rect((0, 0), (1, 1), (0.5, 0.5), (0, 0))], children=[
        control_panel("pnlC1", False), control_panel("pnlC2", True), slider])
    top = [icon_button("btnPause", (-18, -18), "ui/icon_pause.png", "pause", ["p", "pad:start"]),
           icon_button("btnReset", (-122, -18), "ui/icon_reset.png", "resetCar", ["r", "pad:y"]),
           icon_button("btnFlip", (-226, -18), "ui/icon_flip.png", "flipCar", ["f", "pad:x"])]
    canvas = obj("Canvas", comps=[comp("UiCanvas", referenceSize=[1280, 720], scaleMode="fit")],
                 children=[timer, dash, controls] + top + [start, pause, finish])
    c1, c2 = ui + "/Controls/pnlC1", ui + "/Controls/pnlC2"
    gc = comp("GameControl", level=1, lvlType=1,
              camScript=RIG + "/Main Camera#camFollow", senScript=RIG + "/Sensor#camFollow",
              sldIPW=ui + "/Controls/sldIPW#UiSlider", pnlC1=c1, pnlC2=c2,
              btnUD=[c1 + "/btnL", c1 + "/btnR", c2 + "/btnL", c2 + "/btnR"],
              pnlStart=ui + "/pnlStart", pnlPause=ui + "/pnlPause", pnlFinish=ui + "/pnlFinish",
              objTimer=ui + "/objTimer", btnNextLvl=ui + "/pnlFinish/btnNextLvl",
              txtTime=ui + "/objTimer/txtTime#UiText", txtStart=ui + "/pnlStart/txtStart#UiText",
              txtFinish=ui + "/pnlFinish/txtFinish#UiText", sndWP=RIG + "/sndWP#AudioSource")
    return {"root": obj(RIG, comps=[gc], children=[
        obj("Main Camera", pos=(0, 3, -6), comps=camera_comps + [
            comp("camFollow", distance=2, height=1.2, heightDamping=6, rotationDamping=3)]),
        obj("Sensor", pos=(0, 3, -6), comps=[
            comp("camFollow", distance=2.5, height=1, heightDamping=6, rotationDamping=3)]),
        obj("sndWP", comps=[comp("AudioSource", clip="sounds/checkpoint.wav", volume=0.8)]),
        # Developer aids: the frame-time label (editor or F3 overlay only) and the screenshot key.
        obj("DevAids", comps=[comp("FPSDisplay"), comp("screenshot")]),
        # Races the stage's best run (src/ghost).
        obj("Ghost", comps=[comp("StageGhost")]),
        canvas])}


# ---- rendering vocabulary ---------------------------------------------------------------------
# One place that knows the renderer's component and material fields.

def material(colour, emissive=None, alpha=1.0, unlit=False, **_):
    """An inline material; the renderer shares one instance per look."""
    m = {"color": [rnd(c) for c in colour] + [rnd(alpha)]}
    if emissive is not None:
        m["emissive"] = [rnd(c) for c in emissive]
    if alpha < 1:
        m["transparent"] = True
    if unlit:
        m["unlit"] = True
    return m


def mesh(prim, mat):
    return comp("MeshRenderer", mesh=prim, material=mat)


def part(name, prim, pos, size, mat, rot=None, children=None, active=None):
    """A visual piece: a unit primitive scaled to `size` (no collider)."""
    return obj(name, pos=pos, rot=rot, scale=size, comps=[mesh(prim, mat)], children=children,
               active=active)


# ---- trucks -----------------------------------------------------------------------------------
# Radio-control sized trucks: about a unit long and 15 to 35 kg, so that the
# stage's camera distances, height arrow and lifts fit them. Each wheel hangs
# `spring_len` below its mount; body colliders stay inside the wheel track so
# no ray under a mount starts inside the truck.

TRUCKS = [
    # The default: a balanced four-wheel-drive pickup.
    dict(id="RW1_1-5", style="pickup", colour=(0.80, 0.12, 0.10), trim=(0.92, 0.92, 0.90),
         length=1.02, width=0.46, wheelbase=0.70, track=0.62, radius=0.13, tyre_w=0.13,
         spring_len=0.12, sag=0.42, zeta=0.55, mass=20, com=(0, -0.07, 0.0),
         torque=4.0, top_speed=15, brake=3.0, fw_bonus=0.0, sw_bonus=0.3,
         drive="4wd", curve=[[0, 0], [0.6, 0.05], [0.9, 0.35], [1.0, 0.6]]),
    # 1B: more power and speed, looser at the back.
    dict(id="RW1B_1-5", style="canopy", colour=(0.12, 0.32, 0.78), trim=(0.85, 0.88, 0.95),
         length=1.02, width=0.46, wheelbase=0.70, track=0.62, radius=0.13, tyre_w=0.13,
         spring_len=0.12, sag=0.42, zeta=0.55, mass=21, com=(0, -0.06, -0.02),
         torque=5.0, top_speed=17.5, brake=3.2, fw_bonus=0.0, sw_bonus=0.15,
         drive="4wd", curve=[[0, 0], [0.7, 0.05], [0.95, 0.4], [1.0, 0.55]]),
    # 1C: long bed, grippy and steady.
    dict(id="RW1C_1-5", style="flatbed", colour=(0.16, 0.55, 0.24), trim=(0.95, 0.85, 0.35),
         length=1.12, width=0.46, wheelbase=0.80, track=0.64, radius=0.13, tyre_w=0.14,
         spring_len=0.12, sag=0.40, zeta=0.6, mass=22, com=(0, -0.08, 0.02),
         torque=3.8, top_speed=14, brake=3.2, fw_bonus=0.3, sw_bonus=0.5,
         drive="4wd", curve=[[0, 0], [0.5, 0.05], [0.9, 0.3], [1.0, 0.5]]),
    # 2: a monster truck: big soft wheels, a tall body, strong and slow.
    dict(id="RW2_1-5", style="monster", colour=(0.95, 0.45, 0.05), trim=(0.15, 0.15, 0.17),
         length=1.08, width=0.50, wheelbase=0.76, track=0.80, radius=0.21, tyre_w=0.2,
         spring_len=0.2, sag=0.45, zeta=0.5, mass=30, com=(0, -0.02, 0.0),
         torque=9.5, top_speed=13, brake=5.5, fw_bonus=0.2, sw_bonus=0.25,
         drive="4wd", curve=[[0, 0], [0.4, 0.1], [0.85, 0.45], [1.0, 0.7]]),
    # 3: a low rally truck: rear drive, fast, light at the front.
    dict(id="RW3_1-5", style="rally", colour=(0.98, 0.80, 0.10), trim=(0.10, 0.10, 0.12),
         length=0.98, width=0.44, wheelbase=0.66, track=0.60, radius=0.115, tyre_w=0.12,
         spring_len=0.09, sag=0.38, zeta=0.6, mass=17, com=(0, -0.08, -0.02),
         torque=5.5, top_speed=22, brake=3.0, fw_bonus=0.4, sw_bonus=0.35,
         drive="rwd", curve=[[0, 0], [0.75, 0.05], [0.95, 0.3], [1.0, 0.45]]),
    # DEF: a six-wheel hauler, heavy and patient.
    dict(id="DEF", style="hauler", colour=(0.55, 0.58, 0.62), trim=(0.95, 0.65, 0.1),
         length=1.3, width=0.50, wheelbase=0.92, track=0.64, radius=0.13, tyre_w=0.13,
         spring_len=0.12, sag=0.42, zeta=0.6, mass=32, com=(0, -0.07, 0.05),
         torque=3.6, top_speed=12.5, brake=3.2, fw_bonus=0.1, sw_bonus=0.3,
         drive="6wd", axles=3, curve=[[0, 0], [0.5, 0.05], [0.9, 0.3], [1.0, 0.5]]),
]

# The descriptions above are at a base size; every truck is built SCALE times
# larger (lengths x S, masses x S^3, torques x S^4, so they drive alike).
SCALE = 1.3


def scaled(t):
    s = dict(t)
    for k in ("length", "width", "wheelbase", "track", "radius", "tyre_w", "spring_len"):
        s[k] = t[k] * SCALE
    s["com"] = tuple(v * SCALE for v in t["com"])
    s["mass"] = t["mass"] * SCALE ** 3
    s["torque"] = t["torque"] * SCALE ** 4
    s["brake"] = t["brake"] * SCALE ** 4
    return s


GLASS = (0.08, 0.10, 0.13)
DARK = (0.09, 0.09, 0.10)
TYRE = (0.07, 0.07, 0.075)
RIM = (0.72, 0.73, 0.76)
HEADLIGHT = (1.0, 0.96, 0.80)
TAIL_OFF = (0.35, 0.04, 0.04)
TAIL_ON = (1.0, 0.10, 0.08)
TAIL_OFF_MAT = material(TAIL_OFF)
TAIL_ON_MAT = material(TAIL_ON, emissive=(1.0, 0.12, 0.08))
HALO_MAT = material((1.0, 0.18, 0.1), emissive=(0.9, 0.1, 0.05), alpha=0.55, unlit=True)


def wheel_layout(t):
    """(name, x, z, steer, power) per wheel, in list order: entry 3 is the reference."""
    half_t, half_b = t["track"] / 2, t["wheelbase"] / 2
    if t.get("axles", 2) == 3:
        zs = [half_b, -half_b + 0.32, -half_b]
        names = ["F", "M", "R"]
    else:
        zs = [half_b, -half_b]
        names = ["F", "R"]
    out = []
    for i, (n, z) in enumerate(zip(names, zs)):
        steer = i == 0
        if t["drive"] == "rwd":
            power = i > 0
        else:
            power = True
        out.append(("Wheel" + n + "L", -half_t, z, steer, power))
        out.append(("Wheel" + n + "R", half_t, z, steer, power))
    return out


def truck_geometry(t):
    n = 6 if t.get("axles", 2) == 3 else 4
    rest_ext = t["spring_len"] * (1 - t["sag"])
    ground = -(rest_ext + t["radius"])          # ground height at rest, truck space
    load = t["mass"] * 9.81 / n
    spring = load / (t["spring_len"] * t["sag"])
    damper = 2 * t["zeta"] * math.sqrt(spring * t["mass"] / n)
    return n, rest_ext, ground, spring, damper


def body_layout(t):
    """Where the cab and the bed lie along the truck, at the base size: the
    visuals and the colliders that hold cargo both follow it."""
    L, style = t["length"], t["style"]
    if style == "rally":
        return {"cab_l": 0.34, "cab_z": -L * 0.08, "cab_h": 0.11}
    cab_l = 0.30 if style != "hauler" else 0.34
    cab_z = L * 0.12 if style != "hauler" else L * 0.28
    return {"cab_l": cab_l, "cab_z": cab_z, "cab_h": 0.15,
            "bed_front": cab_z - cab_l / 2 - 0.01, "bed_back": -L * 0.46}


def cargo_colliders(t, top, cab_h, width, material):
    """Colliders, scaled, that carry cargo as the body shows it: a roof over
    the cab alone (a covered bed's canopy or box is a roof of its own), and
    low walls round an open bed, so that pieces ride in the bed, not on an
    invisible roof over it, and stay in it through the turns."""
    S = SCALE
    lay = body_layout(t)
    W, style = t["width"], t["style"]
    cz, cl = lay["cab_z"], lay["cab_l"]

    def block(name, x, y, z, sx, sy, sz):
        return obj(name, tag="Player", layer="Player", comps=[
            comp("BoxCollider", size=[rnd(sx * S), rnd(sy * S), rnd(sz * S)],
                 center=[rnd(x * S), rnd(y * S), rnd(z * S)], material=material)])

    out = []
    roof_front, roof_back = cz + cl / 2, cz - cl / 2
    if style == "canopy":
        roof_back = lay["bed_back"]
    if "bed_front" not in lay:
        # No bed to keep clear (the rally truck): the roof spans the middle half,
        # which also guards its bonnet when it lands nose first.
        roof_front, roof_back = t["length"] / 4, -t["length"] / 4
    out.append(obj("Roof", tag="Player", layer="Player", comps=[
        comp("BoxCollider", size=[rnd(width * 0.9), rnd(cab_h + 0.02 * S), rnd((roof_front - roof_back) * S)],
             center=[0, rnd(top + cab_h / 2), rnd((roof_front + roof_back) / 2 * S) or 0], material=material)]))
    if "bed_front" not in lay:
        return out
    t_b = top / S
    front, back = lay["bed_front"], lay["bed_back"]
    mid, length = (front + back) / 2, front - back
    if style in ("pickup", "monster"):
        for side, x in (("L", -W * 0.45), ("R", W * 0.45)):
            out.append(block("BedSide" + side, x, t_b + 0.045, mid, 0.03, 0.09, length))
        out.append(block("Tailgate", 0, t_b + 0.045, back, W * 0.92, 0.09, 0.03))
    elif style == "flatbed":
        for side, x in (("L", -W * 0.47), ("R", W * 0.47)):
            out.append(block("Rail" + side, x, t_b + 0.06, mid, 0.025, 0.1, length))
        out.append(block("Crate", 0, t_b + 0.07, mid - 0.05, 0.2, 0.1, 0.16))
    elif style == "hauler":
        out.append(block("Box", 0, t_b + 0.11, mid - 0.02, W * 0.98, 0.22, length))
    return out


def truck_body(t, ground):
    """Visual pieces of the body, by style; all primitives, no colliders."""
    c, trim = material(t["colour"]), material(t["trim"])
    glass, dark = material(GLASS, roughness=0.2), material(DARK)
    lamp = material(HEADLIGHT, emissive=HEADLIGHT)
    L, W, r = t["length"], t["width"], t["radius"]
    style = t["style"]
    base = ground + r * 1.05                      # underside of the body
    if style == "monster":
        base = ground + r * 1.7
    if style == "rally":
        base = ground + r * 0.85
    tub_h = 0.12
    top = base + tub_h
    p = []
    p.append(part("Frame", "box", (0, base + 0.02, 0), (W * 0.55, 0.04, L * 0.96), dark))
    p.append(part("Tub", "box", (0, base + tub_h / 2 + 0.02, 0), (W, tub_h, L * 0.92), c))
    # Bumpers and lamps.
    p.append(part("BumperF", "box", (0, base + 0.04, L / 2), (W * 0.9, 0.05, 0.05), dark))
    p.append(part("BumperR", "box", (0, base + 0.04, -L / 2), (W * 0.9, 0.05, 0.05), dark))
    for side, x in (("L", -W * 0.34), ("R", W * 0.34)):
        p.append(part("Headlight" + side, "box", (x, top - 0.03, L * 0.46 + 0.012),
                      (0.08, 0.04, 0.02), lamp))
    lay = body_layout(t)
    cab_l, cab_z, cab_h = lay["cab_l"], lay["cab_z"], lay["cab_h"]
    hood_l = L * 0.5 - cab_z - cab_l / 2
    if style in ("pickup", "canopy", "flatbed", "hauler", "monster"):
        p.append(part("Hood", "wedge", (0, top + 0.03, cab_z + cab_l / 2 + hood_l / 2),
                      (W * 0.92, 0.06, hood_l), c, rot=(0, 180, 0)))
        p.append(part("Cab", "box", (0, top + cab_h / 2 + 0.005, cab_z), (W * 0.9, cab_h, cab_l),
                      c, children=[
                          part("Windscreen", "box", (0, 0.12, 0.505), (0.86, 0.62, 0.02), glass),
                          part("WindowL", "box", (-0.505, 0.12, 0.05), (0.02, 0.55, 0.7), glass),
                          part("WindowR", "box", (0.505, 0.12, 0.05), (0.02, 0.55, 0.7), glass),
                          part("RearWindow", "box", (0, 0.15, -0.505), (0.8, 0.45, 0.02), glass),
                          part("Roof", "box", (0, 0.52, 0), (1.04, 0.06, 1.02), trim)]))
        bed_front, bed_back = lay["bed_front"], lay["bed_back"]
        bed_l = bed_front - bed_back
        bed_z = (bed_front + bed_back) / 2
        if style == "pickup" or style == "monster":
            for side, x in (("L", -W * 0.45), ("R", W * 0.45)):
                p.append(part("BedSide" + side, "box", (x, top + 0.045, bed_z),
                              (0.025, 0.09, bed_l), c))
            p.append(part("Tailgate", "box", (0, top + 0.045, bed_back), (W * 0.92, 0.09, 0.025), c))
            p.append(part("RollBar", "box", (0, top + 0.13, bed_front - 0.03),
                          (W * 0.86, 0.03, 0.03), dark, children=[
                              part("LightPod", "box", (-0.25, 1.2, 0), (0.12, 1.3, 1.4), lamp),
                              part("LightPod2", "box", (0.25, 1.2, 0), (0.12, 1.3, 1.4), lamp)]))
            for side, x in (("L", -W * 0.4), ("R", W * 0.4)):
                p.append(part("RollPost" + side, "box", (x, top + 0.07, bed_front - 0.03),
                              (0.025, 0.12, 0.025), dark))
        elif style == "canopy":
            p.append(part("Canopy", "box", (0, top + 0.07, bed_z), (W * 0.92, 0.14, bed_l), trim,
                          children=[part("CanopyWindowL", "box", (-0.505, 0.1, 0.0),
                                         (0.02, 0.5, 0.7), glass),
                                    part("CanopyWindowR", "box", (0.505, 0.1, 0.0),
                                         (0.02, 0.5, 0.7), glass)]))
            p.append(part("RoofRack", "box", (0, top + cab_h + 0.035, cab_z - 0.02),
                          (W * 0.8, 0.02, cab_l * 0.8), dark))
        elif style == "flatbed":
            p.append(part("Deck", "box", (0, top + 0.012, bed_z), (W * 1.02, 0.025, bed_l), trim))
            for i, z in enumerate((bed_front - 0.04, bed_z, bed_back + 0.03)):
                for side, x in (("L", -W * 0.47), ("R", W * 0.47)):
                    p.append(part("Stake%d%s" % (i, side), "box", (x, top + 0.06, z),
                                  (0.02, 0.1, 0.02), dark))
            p.append(part("Crate", "box", (0, top + 0.07, bed_z - 0.05), (0.2, 0.1, 0.16),
                          material((0.62, 0.45, 0.25))))
        elif style == "hauler":
            p.append(part("Box", "box", (0, top + 0.11, bed_z - 0.02), (W * 0.98, 0.22, bed_l), trim,
                          children=[part("Stripe", "box", (0, -0.1, 0), (1.01, 0.18, 1.0), c)]))
    else:  # rally: low cab set back, bonnet scoop and a wing
        p.append(part("Hood", "wedge", (0, top + 0.025, L * 0.22), (W * 0.95, 0.05, L * 0.42), c,
                      rot=(0, 180, 0)))
        p.append(part("Scoop", "box", (0, top + 0.06, L * 0.2), (0.12, 0.03, 0.14), dark))
        p.append(part("Cab", "box", (0, top + cab_h / 2, cab_z), (W * 0.86, cab_h, cab_l), c,
                      children=[
                          part("Windscreen", "wedge", (0, 0.1, 0.56), (0.9, 0.8, 0.14), glass,
                               rot=(0, 180, 0)),
                          part("WindowL", "box", (-0.505, 0.1, 0), (0.02, 0.5, 0.7), glass),
                          part("WindowR", "box", (0.505, 0.1, 0), (0.02, 0.5, 0.7), glass),
                          part("Roof", "box", (0, 0.52, 0), (1.02, 0.06, 1.0), trim)]))
        p.append(part("Deck", "box", (0, top + 0.01, -L * 0.36), (W * 0.95, 0.02, L * 0.24), dark))
        p.append(part("Wing", "box", (0, top + 0.13, -L * 0.45), (W * 1.05, 0.015, 0.08), trim,
                      children=[part("WingPostL", "box", (-0.3, -3.5, 0.0), (0.05, 6, 0.3), dark),
                                part("WingPostR", "box", (0.3, -3.5, 0.0), (0.05, 6, 0.3), dark)]))
        p.append(part("Stripe", "box", (0, top + cab_h + 0.012, -L * 0.08),
                      (0.08, 0.01, 0.34), trim))
    if style == "monster":
        # Exposed suspension links from the tub down toward the axles.
        for side, x in (("L", -W * 0.3), ("R", W * 0.3)):
            for end, z in (("F", t["wheelbase"] / 2), ("R", -t["wheelbase"] / 2)):
                p.append(part("Link" + end + side, "box", (x, base - 0.02, z),
                              (0.03, 0.14, 0.03), material(RIM)))
    return p, top, cab_h


def truck_template(base):
    """Visuals are built at the description's base size under objects scaled by
    SCALE; colliders, wheels and the physics numbers are scaled directly."""
    t = scaled(base)
    S = SCALE
    tid = t["id"]
    n, rest_ext, ground, spring, damper = truck_geometry(t)
    r, L, W = t["radius"], t["length"], t["width"]
    body, top_b, cab_h_b = truck_body(base, ground / S)
    top, cab_h = top_b * S, cab_h_b * S
    layout = wheel_layout(t)

    # Tail lights: one bar whose material switches, and a halo shown while braking.
    rear_b = -base["length"] / 2 - 0.006
    tl_y_b = top_b - 0.035
    body.append(obj("Taillights", pos=(0, tl_y_b, rear_b), scale=(base["width"] * 0.8, 0.03, 0.012),
                    comps=[mesh("box", TAIL_OFF_MAT)]))
    body.append(obj("TailHalo", pos=(0, tl_y_b, rear_b - 0.01), active=False, children=[
        part("Glow", "quad", (0, 0, 0), (base["width"] * 1.25, 0.12, 1), HALO_MAT),
        part("Core", "quad", (0, 0, -0.002), (base["width"] * 0.85, 0.045, 1), TAIL_ON_MAT)]))
    kids = [obj("Body", scale=(S, S, S), children=body)]

    # Colliders, inside the wheel track so that no wheel ray starts in them.
    inner = t["track"] - t["tyre_w"] - 0.03 * S
    lift = 1.7 if t["style"] == "monster" else (0.85 if t["style"] == "rally" else 1.05)
    base_y = ground + r * lift
    hull = {"dynamicFriction": 0.5, "staticFriction": 0.6, "bounciness": 0.05}
    kids.append(obj("Hull", tag="Player", layer="Player", comps=[
        comp("BoxCollider", size=[rnd(min(inner, W)), rnd(top - base_y + 0.02 * S), rnd(L * 0.96)],
             center=[0, rnd((top + base_y) / 2), 0], material=hull)]))
    kids += cargo_colliders(base, top, cab_h, min(inner, W), hull)

    wheels, anim = [], []
    tyre, rim = material(TYRE, roughness=0.9), material(RIM, roughness=0.35)
    hub_c = material(t["trim"], roughness=0.4)
    rb, wb = base["radius"], base["tyre_w"]
    for name, x, z, steer, power in layout:
        path = tid + "/" + name + "#TruckWheel"
        wheels.append({"wc": path, "steer": steer, "power": power})
        rim_r = r * 0.85
        kids.append(obj(name, pos=(x, 0, z), comps=[
            comp("TruckWheel", tireRadius=rnd(r), springLength=rnd(t["spring_len"]),
                 spring=rnd(spring), damper=rnd(damper), mass=rnd(0.03 * t["mass"]),
                 groundLayers=["Default", "Ground", "Props"])], children=[
            obj("Rim", pos=(0, -rest_ext, 0), tag="Player", layer="IgnoreRaycast", comps=[
                comp("CapsuleCollider", radius=rnd(rim_r), height=rnd(max(2 * rim_r, t["tyre_w"])),
                     direction=0)])]))
        out = 1 if x > 0 else -1
        anim.append(obj("Mesh" + name[5:], pos=(x, -rest_ext, z), scale=(S, S, S),
                        comps=[comp("wheelAnimate", CCollider=path)], children=[
            part("Tyre", "cylinder", (0, 0, 0), (2 * rb, wb, 2 * rb), tyre, rot=(0, 0, 90)),
            part("Hub", "cylinder", (out * 0.004, 0, 0), (1.2 * rb, wb * 1.02, 1.2 * rb), rim,
                 rot=(0, 0, 90)),
            part("Cap", "cylinder", (out * 0.01, 0, 0), (0.45 * rb, wb * 1.06, 0.45 * rb),
                 hub_c, rot=(0, 0, 90)),
            part("Tread", "box", (0, 0, 0), (wb * 0.9, 2.02 * rb, 0.03), tyre)]))
    kids += anim
    kids.append(obj("Indicator", pos=(0, top + cab_h + 0.2, 0)))
    kids.append(obj("Engine", comps=[comp("AudioSource", clip="sounds/engine_loop.wav", volume=0,
                                          pitch=0.45, loop=True)]))
    kids.append(obj("Thump", comps=[comp("AudioSource", clip="sounds/thump.wav", volume=0.6)]))

    axles = [(layout[i][0], layout[i + 1][0]) for i in range(0, len(layout), 2)]
    bars = [comp("AR_bar", WheelL=tid + "/" + a + "#TruckWheel", WheelR=tid + "/" + b + "#TruckWheel")
            for a, b in axles]
    driver = comp("carDriver", torque=rnd(t["torque"]), topSpeed=t["top_speed"],
                  brakeTrq=rnd(t["brake"]), powerCurve=t["curve"], fwFrictionBonus=t["fw_bonus"],
                  swFrictionBonus=t["sw_bonus"], RB=tid + "#RigidBody",
                  COM=[rnd(v) for v in t["com"]], sndEngine=tid + "/Engine#AudioSource",
                  sndThump=tid + "/Thump#AudioSource", camCheckLM=["Default", "Ground", "Props"],
                  wheels=wheels, taillights=tid + "/Body/Taillights#MeshRenderer",
                  mtlTLOn=TAIL_ON_MAT, mtlTLOff=TAIL_OFF_MAT, tlHalo=tid + "/Body/TailHalo",
                  indicator=tid + "/Indicator")
    root = obj(tid, layer="Player", comps=[
        comp("RigidBody", mass=rnd(t["mass"]), drag=0, angularDrag=0.2, interpolate=True,
             neverSleep=True), driver] + bars + [
        comp("BlobShadow", size=[rnd(t["track"] + t["tyre_w"]), rnd(L * 1.08)], opacity=0.6,
             maxHeight=3, offset=[0, 0, 0])], children=kids)
    return {"root": root}


# ---- the test location "proving" ----------------------------------------------------------------
# A short stage of three checkpoints (start, middle on a raised platform,
# finish past an icy stretch), a boost pad, ground tagged "G1", "G2" and "Ice",
# a ramp up and down, a wall right behind the start for the camera check, and
# the free set-up. Forward is +Z.

GRASS = (0.36, 0.52, 0.24)
ASPHALT = (0.30, 0.31, 0.33)
ICE = (0.78, 0.88, 0.96)
CONCRETE = (0.62, 0.62, 0.60)
WALL = (0.70, 0.40, 0.28)
RAMP_H = 2.5


def ground_tile(name, tag, x0, x1, z0, z1, colour, top=0.0, thick=1.0):
    return obj(name, tag=tag, layer="Ground", pos=((x0 + x1) / 2, top - thick / 2, (z0 + z1) / 2),
               comps=[comp("BoxCollider", size=[rnd(x1 - x0), thick, rnd(z1 - z0)])],
               children=[part("Surface", "box", (0, 0, 0), (x1 - x0, thick, z1 - z0),
                              material(colour, roughness=0.9))])


def slope(name, tag, z0, z1, h0, h1, width, colour, thick=0.6):
    """A ramp from height h0 at z0 to h1 at z1: a tilted box whose top is the road."""
    run, rise = z1 - z0, h1 - h0
    length = math.hypot(run, rise)
    ang = math.degrees(math.atan2(rise, run))
    n_y, n_z = math.cos(math.radians(ang)), -math.sin(math.radians(ang))
    cy = (h0 + h1) / 2 - n_y * thick / 2
    cz = (z0 + z1) / 2 - n_z * thick / 2
    return obj(name, tag=tag, layer="Ground", pos=(0, cy, cz), rot=(-ang, 0, 0),
               comps=[comp("BoxCollider", size=[width, thick, rnd(length)])],
               children=[part("Surface", "box", (0, 0, 0), (width, thick, length),
                              material(colour, roughness=0.85))])


def wall(name, pos, size, colour=WALL, yaw=0):
    return obj(name, pos=pos, rot=(0, yaw, 0), comps=[comp("BoxCollider", size=list(size))],
               children=[part("Face", "box", (0, 0, 0), size, material(colour))])


def checkpoint(path, pos, yaw, finish=False, start=False, num=0):
    name = path.split("/")[-1]
    white, red = material((0.95, 0.95, 0.95)), material((0.85, 0.15, 0.1))
    beam = material((1.0, 0.75, 0.1), emissive=(0.5, 0.35, 0.0))
    gate = obj("Gate", children=[
        part("PostL", "box", (-3.1, 1.3, 0), (0.2, 2.6, 0.2), white),
        part("PostR", "box", (3.1, 1.3, 0), (0.2, 2.6, 0.2), white),
        part("Banner", "box", (0, 2.5, 0), (6.4, 0.4, 0.12), red if finish else beam)])
    # A downward arrow: a stem over a head of two wedges meeting in a ridge, turned over.
    pointer = obj("Pointer", pos=(0, 3.9, 0), children=[
        part("Stem", "box", (0, 0.45, 0), (0.22, 0.5, 0.22), beam),
        obj("Head", rot=(180, 90, 0), children=[
            part("Half1", "wedge", (0, 0, -0.25), (0.3, 0.55, 0.5), beam),
            part("Half2", "wedge", (0, 0, 0.25), (0.3, 0.55, 0.5), beam, rot=(0, 180, 0))])])
    squares = []
    for i in range(8):
        for j in range(3):
            squares.append(part("Sq%d%d" % (i, j), "box", (-1.4 + i * 0.4, 3.1 + j * 0.4, 0),
                                (0.4, 0.4, 0.05), material(DARK if (i + j) % 2 else (0.97, 0.97, 0.97))))
    flag = obj("Flag", children=squares)
    wp = comp("wayPoint", num=num, start=start, finish=finish, visual=path + "/Gate",
              flag=path + "/Flag", pointer=path + "/Pointer")
    return obj(name, pos=pos, rot=(0, yaw, 0), layer="Trigger", comps=[
        comp("BoxCollider", isTrigger=True, size=[6.0, 3.0, 1.0], center=[0, 1.5, 0]), wp],
        children=[gate, pointer, flag])


def boost_pad(path, pos):
    name = path.split("/")[-1]
    glow = material((0.2, 0.85, 1.0), emissive=(0.1, 0.6, 0.9))
    chevrons = [part("Chevron%d" % i, "wedge", (0, 0.01, -0.5 + i * 0.5), (1.8, 0.02, 0.35), glow)
                for i in range(3)]
    return obj(name, pos=pos, layer="Trigger", comps=[
        comp("BoxCollider", isTrigger=True, size=[2.4, 0.6, 1.8], center=[0, 0.3, 0]),
        comp("newBoostPad", sndBoost=path + "/Sound#AudioSource")], children=[
        part("Pad", "box", (0, 0.004, 0), (2.4, 0.008, 1.8), material(DARK)),
        obj("Chevrons", children=chevrons),
        obj("Sound", comps=[comp("AudioSource", clip="sounds/boost.wav", volume=0.7)])])


def proving_scene():
    world = [
        ground_tile("GroundStart", "G1", -40, 40, -30, 13, GRASS),
        ground_tile("TarmacG2", "G2", -40, 40, 13, 27, ASPHALT),
        ground_tile("GroundMid", "G1", -40, 40, 27, 70, GRASS),
        ground_tile("IceField", "Ice", -40, 40, 70, 86, ICE),
        ground_tile("GroundEnd", "G1", -40, 40, 86, 130, GRASS),
        slope("RampUp", "G2", 30, 40, 0, RAMP_H, 8, CONCRETE),
        obj("Platform", tag="G2", layer="Ground", pos=(0, RAMP_H - 0.5, 48),
            comps=[comp("BoxCollider", size=[8, 1, 16])],
            children=[part("Surface", "box", (0, 0, 0), (8, 1, 16), material(CONCRETE))]),
        obj("PlatformBase", layer="Ground", pos=(0, (RAMP_H - 1) / 2, 48),
            comps=[comp("BoxCollider", size=[7.8, RAMP_H - 1, 15.8])],
            children=[part("Face", "box", (0, 0, 0), (7.8, RAMP_H - 1, 15.8),
                           material((0.5, 0.5, 0.48)))]),
        slope("RampDown", "G2", 56, 66, RAMP_H, 0, 8, CONCRETE),
        # Right behind the start: the chase camera's view is blocked here.
        wall("CameraWall", (0, 1.1, -1.7), (8, 2.2, 0.3)),
        wall("BoundN", (0, 0.75, 130), (80, 1.5, 0.5), CONCRETE),
        wall("BoundS", (0, 0.75, -30), (80, 1.5, 0.5), CONCRETE),
        wall("BoundE", (40, 0.75, 50), (0.5, 1.5, 160), CONCRETE),
        wall("BoundW", (-40, 0.75, 50), (0.5, 1.5, 160), CONCRETE),
    ]
    cone = material((1.0, 0.45, 0.05))
    for i, (x, z) in enumerate([(-4.5, 6), (4.5, 6), (-4.5, 18), (4.5, 18), (-5, 27), (5, 27),
                                (-2, 68), (8, 68), (-3, 90), (12, 90), (3, 104), (11, 104)]):
        world.append(obj("Cone%d" % i, pos=(x, 0, z), layer="Props",
                         comps=[comp("BoxCollider", size=[0.3, 0.5, 0.3], center=[0, 0.25, 0])],
                         children=[part("Body", "cylinder", (0, 0.25, 0), (0.3, 0.5, 0.3), cone),
                                   part("Band", "cylinder", (0, 0.3, 0), (0.31, 0.08, 0.31),
                                        material((0.95, 0.95, 0.95)))]))
    stage = "Stage1"
    cps = [checkpoint(stage + "/CP0", (0, 0, 0), 0, start=True, num=0),
           checkpoint(stage + "/CP1", (0, RAMP_H, 48), 8, num=1),
           checkpoint(stage + "/CP2", (7, 0, 98), 8, finish=True, num=2)]
    stage_group = obj(stage, active=False, comps=[comp("wpBlock", WP=[
        stage + "/CP0#wayPoint", stage + "/CP1#wayPoint", stage + "/CP2#wayPoint"])],
        children=cps + [boost_pad(stage + "/BoostPad", (0, 0, 9))])
    free_group = obj("Free", active=False, comps=[comp("wpBlock", WP=["Free/Start#wayPoint"])],
                     children=[checkpoint("Free/Start", (0, 0, 0), 0, start=True),
                               boost_pad("Free/BoostPad", (0, 0, 9))])
    environment = obj("Environment", children=[
        obj("Sun", rot=(48, -35, 0), comps=[comp("Light", color=[1.0, 0.96, 0.88], intensity=1.05,
                                                 ambient=[0.48, 0.52, 0.6],
                                                 groundAmbient=[0.3, 0.28, 0.24])]),
        obj("Sky", comps=[comp("SkySettings", top=[0.24, 0.46, 0.82], horizon=[0.8, 0.86, 0.92],
                               ground=[0.5, 0.56, 0.5], fogStart=120, fogEnd=420)])])
    objects = [
        obj("GENERAL", comps=[comp("levelObjHandler", lvlObjects=[stage], frObjects="Free")]),
        environment,
        obj("World", children=world),
        stage_group, free_group,
        obj(RIG, template="Prefabs/StageRig",
            overrides={"#GameControl": {"level": 1, "lvlType": 1}}),
    ]
    return {"objects": objects}


# ---- main ---------------------------------------------------------------------------------------

def main(argv):
    out = output_from_args(argv, ASSETS)
    if out is None:
        return 2
    for t in TRUCKS:
        out.write("Cars/%s.json" % t["id"], json_text(truck_template(t)))
    out.write("Prefabs/StageRig.json", json_text(stage_rig(CAMERA)))
    out.write("scenes/proving.json", json_text(proving_scene()))
    return out.finish("python3 tools/gen_stage.py")


CAMERA = [comp("Camera", fieldOfView=62, near=0.1, far=900)]

if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))

#!/usr/bin/env python3
"""Generates the obstacle-course content: the course car, the explosion, the
course pieces, the course rig and the test course.

    tools/gen_course.py                 write the files
    tools/gen_course.py --check         exit 1 when a committed file differs
    tools/gen_course.py --assets DIR    work on another assets folder

Files (under assets/):
    Prefabs/CourseCar.json      the course car (Car, four CarWheels, sounds,
                                tail lights "taillights", blob shadow "cshadow")
    Prefabs/Explosion.json      the crash effect: fire, smoke and a bang
    Prefabs/CourseRig.json      what every course scene includes: "GENERAL"
                                (MainControl, course music), "Main Camera"
                                (CameraSwingman) with "camCheck" (CameraSensor),
                                the five touch images and TouchDetect
    Prefabs/Course/*.json       course pieces (table below)
    scenes/course_proving.json  the test course: one of every piece
(the fifteen courses come from tools/courses/gen_courses.py)

How a course scene is put together (course_scene() below does exactly this):
  1. Environment: a Light and SkySettings, and the ground and walls the course
     is built on (anything; ground objects on layer "Ground").
  2. Pieces: instances of Prefabs/Course/<Piece>, placed and turned, scaled
     where the table says so. Reset points carry their number:
         {"name": "RP2", "template": "Prefabs/Course/ResetPoint",
          "position": [...], "rotation": [0, yaw, 0],
          "overrides": {"#resetPoint": {"num": 2}}}
     The car's origin is where its wheels touch the ground: place the start and
     the reset points on the ground, facing the way on.
  3. The car: one instance of Prefabs/CourseCar at the start, with its reset
     list, element i being the reset point numbered i and element 0 the start:
         {"name": "CourseCar", "template": "Prefabs/CourseCar",
          "overrides": {"#Car": {"resetPoint": ["Course/Start", "Course/RP1", ...],
                                 "onIce": false}}}
  4. The rig, told the course number and kind, its car and its camera's target:
         {"name": "CourseRig", "template": "Prefabs/CourseRig",
          "overrides": {"GENERAL#MainControl": {"level": 3, "levelType": "",
                                                "carScript": "CourseCar#Car"},
                        "Main Camera#CameraSwingman": {"target": "CourseCar"}}}
     levelType "soccer" is a ball course, "free" a course without a clock.
  5. Optionally route markers for the autopilot, where the reset points in
     order do not show the way (a CourseRoute with "points", and "ballPoints"
     for the ball's way in a ball course):
         {"name": "AutopilotRoute", "components": [{"type": "CourseRoute",
          "points": [[x, y, z], ...], "ballPoints": [[x, y, z], ...]}]}
A course that misses a needed object or reset entry is refused when it loads
(src/course/courseSceneCheck.cpp), and --check-assets names what is missing.

Pieces (tag: what the car does; size):
    PickupBoost   "puBoost"   a 2 s boost, the pickup goes        0.5 m
    PickupSpeed   "puSpeed"   top speed + 0.5 km/h                0.5 m
    PickupTorque  "puTorque"  torque + 1                          0.5 m
    BoostPad      "pdBoost"   a 2 s boost, the pad stays          1.2 x 0.9 m
    CrashZone     "FAIL"      a trigger: the car crashes          1 x 1 m, scale it
    CrashBlock    "FAILF"     a solid block: the car crashes      1 x 1 x 1 m, scale it
    ResetZone     "FAILR"     a trigger: back to the reset point  1 x 1 m, scale it
    ResetPoint    "resetPoint" numbered; a reset returns here     3.2 m wide gate
    Start         (no tag)    where the car starts: element 0     a start line
    Finish        "finish"    the car finishes here               3.2 m wide arch
    BallFinish    "finish"    the ball finishes here (a goal)     2.4 m wide
    Ball          "ball"      pushed to the ball finish           0.4 m across

Units: metres, kilograms, seconds, degrees. The car is radio-control sized
(0.74 m long, wheels 0.188 m across: the car's speed formula assumes them)
but weighs 150 kg, the weight its tyres' friction values are meant for.
"""
import math
import os
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(HERE)
ASSETS = os.path.join(ROOT, "assets")

sys.path.insert(0, HERE)
from genkit.objects import box, comp, obj, rnd, sphere  # noqa: E402
from genkit.output import output_from_args  # noqa: E402
from gen_stage import json_text, material, part, rect  # noqa: E402

# ---- the course car ---------------------------------------------------------------------------

CAR = "CourseCar"
MASS = 150
WHEEL_R = 0.094            # 0.188 m across
WHEEL_W = 0.075
TRACK = 0.40               # between the wheels' centres
WHEELBASE = 0.48
TRAVEL = 0.08              # suspension travel
TARGET = 0.5               # rest point, of the travel up from full extension
SPRING = 20000
DAMPER = 1100
COM_Y = 0.09               # low: the car never tips on flat ground
FORCE_Y = 0.07             # tyre forces act just below the centre of mass

# Ground at rest is y = 0 (the car's origin): the mount sits one radius plus
# the loaded extension above it.
LOAD = MASS * 9.81 / 4
MOUNT_Y = WHEEL_R + TRAVEL * (1 - TARGET) - LOAD / SPRING

BLUE = (0.05, 0.48, 0.95)
WHITE = (0.95, 0.96, 0.97)
DARK = (0.08, 0.09, 0.10)
GLASS = (0.07, 0.09, 0.12)
TYRE = (0.06, 0.06, 0.065)
RIM = (0.85, 0.86, 0.88)
LAMP = (1.0, 0.96, 0.8)
TAIL_OFF = material((0.35, 0.04, 0.04))
TAIL_ON = material((1.0, 0.1, 0.08), emissive=(1.0, 0.12, 0.08))
HALO = material((1.0, 0.18, 0.1), emissive=(0.9, 0.1, 0.05), alpha=0.55, unlit=True)


def car_body():
    body, trim, dark = material(BLUE), material(WHITE), material(DARK)
    glass, lamp = material(GLASS), material(LAMP, emissive=LAMP)
    return [
        part("Chassis", "box", (0, 0.075, 0), (0.30, 0.03, 0.70), dark),
        part("Shell", "box", (0, 0.125, -0.02), (0.36, 0.07, 0.50), body),
        part("Nose", "wedge", (0, 0.115, 0.29), (0.34, 0.05, 0.14), body, rot=(0, 180, 0)),
        part("Stripe", "box", (0, 0.161, 0.0), (0.07, 0.004, 0.46), trim),
        part("Canopy", "box", (0, 0.185, -0.06), (0.24, 0.06, 0.20), glass),
        part("Screen", "wedge", (0, 0.185, 0.07), (0.24, 0.06, 0.07), glass, rot=(0, 180, 0)),
        part("Roof", "box", (0, 0.218, -0.07), (0.22, 0.008, 0.16), trim),
        part("Intake", "box", (0, 0.17, -0.21), (0.16, 0.03, 0.08), dark),
        part("Spoiler", "wedge", (0, 0.172, -0.29), (0.36, 0.03, 0.08), trim),
        part("BumperF", "box", (0, 0.085, 0.36), (0.32, 0.03, 0.03), dark),
        part("BumperR", "box", (0, 0.09, -0.34), (0.32, 0.035, 0.03), dark),
        part("HeadlightL", "box", (-0.11, 0.128, 0.352), (0.06, 0.02, 0.01), lamp),
        part("HeadlightR", "box", (0.11, 0.128, 0.352), (0.06, 0.02, 0.01), lamp),
    ]


TAIL_SIZE = (0.26, 0.024, 0.012)


def tail_lights():
    """The light body "taillights" (its material switches) and two halos. The
    body is a scaled box; the halos undo its scale to be sized in metres."""
    sx, sy, sz = TAIL_SIZE

    def halo(name, x):
        return obj(name, pos=(x / sx, 0, -0.008 / sz), scale=(1 / sx, 1 / sy, 1 / sz),
                   active=False, nd=6, children=[
                       part("Glow", "quad", (0, 0, 0), (0.12, 0.07, 1), HALO),
                       part("Core", "quad", (0, 0, -0.002), (0.06, 0.025, 1), TAIL_ON)])
    light = comp("taillight", carScript=CAR + "#Car", haloObjL=CAR + "/taillights/HaloL",
                 haloObjR=CAR + "/taillights/HaloR", matOn=TAIL_ON, matOff=TAIL_OFF)
    return obj("taillights", pos=(0, 0.128, -0.277), scale=TAIL_SIZE,
               comps=[comp("MeshRenderer", mesh="box", material=TAIL_OFF), light],
               children=[halo("HaloL", -0.11), halo("HaloR", 0.11)])


WHEELS = [("FL", -1, 1), ("FR", 1, 1), ("RL", -1, -1), ("RR", 1, -1)]


def wheel(name, sx, sz):
    return obj("Wheel" + name, pos=(sx * TRACK / 2, MOUNT_Y, sz * WHEELBASE / 2), layer="Player",
               comps=[comp("CarWheel", radius=WHEEL_R, mass=3, suspensionDistance=TRAVEL,
                           spring=SPRING, damper=DAMPER, targetPosition=TARGET,
                           forceAppPointDistance=FORCE_Y,
                           groundLayers=["Default", "Ground", "Props"])])


def wheel_mesh(name, sx):
    tyre, rim = material(TYRE), material(RIM)
    d = 2 * WHEEL_R
    return obj("Mesh" + name, comps=[comp("CarWheelVisual", wheel=CAR + "/Wheel" + name + "#CarWheel")],
               children=[
                   part("Tyre", "cylinder", (0, 0, 0), (d, WHEEL_W, d), tyre, rot=(0, 0, 90)),
                   part("Rim", "cylinder", (sx * 0.004, 0, 0), (d * 0.62, WHEEL_W * 1.04, d * 0.62),
                        rim, rot=(0, 0, 90)),
                   part("Tread", "box", (0, 0, 0), (WHEEL_W * 0.9, d * 1.01, 0.02), tyre)])


def course_car():
    kids = [obj("Body", children=car_body()), tail_lights()]
    kids += [wheel(n, sx, sz) for n, sx, sz in WHEELS]
    kids += [wheel_mesh(n, sx) for n, sx, _ in WHEELS]
    kids += [
        obj("centerOfMass", pos=(0, COM_Y, -0.01)),
        obj("cshadow", comps=[comp("BlobShadow", size=[0.52, 0.82], opacity=0.6, maxHeight=2)]),
        obj("Sounds", comps=[comp("SoundEffects", pickupClip="sounds/pickup.wav",
                                  thump="sounds/thump.wav",
                                  channel1=CAR + "/Sounds/Channel1#AudioSource",
                                  channel2=CAR + "/Sounds/Channel2#AudioSource",
                                  channel3=CAR + "/Sounds/Channel3#AudioSource")], children=[
            obj("Channel1", comps=[comp("AudioSource", clip="sounds/pickup.wav", volume=0.8)]),
            obj("Channel2", comps=[comp("AudioSource", clip="sounds/thump.wav", volume=0.6)]),
            obj("Channel3", comps=[comp("AudioSource", volume=0.6)])]),
    ]
    w = lambda n: CAR + "/Wheel" + n + "#CarWheel"  # noqa: E731
    hull = {"dynamicFriction": 0.4, "staticFriction": 0.5, "bounciness": 0.1}
    root = obj(CAR, tag="CAR", layer="Player", comps=[
        # The first audio source is the engine: the car pauses and plays it.
        comp("AudioSource", clip="sounds/engine_loop.wav", volume=0, pitch=0.6, loop=True),
        comp("RigidBody", mass=MASS, drag=0.15, angularDrag=0.6, interpolate=True,
             neverSleep=True),
        box([0.46, 0.12, 0.74], center=[0, 0.14, 0], material=hull),
        comp("Car", audioScript=CAR + "/Sounds#SoundEffects", audiosource=CAR + "#AudioSource",
             explosion="Prefabs/Explosion", wfl=w("FL"), wfr=w("FR"), wrl=w("RL"), wrr=w("RR"),
             centerOfMass=CAR + "/centerOfMass")], children=kids)
    return {"root": root}


def explosion():
    # About the car's size, with a smoke column: the chase camera stands a
    # metre away and climbs over the crash.
    fire = comp("Particles", count=70, lifetime=0.9, speed=1.8, spread=180, size=0.16,
                sizeEnd=0.42, color=[1.0, 0.85, 0.3, 1], colorEnd=[0.9, 0.2, 0.05, 0],
                gravity=1.5, drag=2.5, additive=True, burstOnStart=True)
    smoke = comp("Particles", count=40, rate=6, lifetime=3.0, speed=0.8, spread=35, size=0.2,
                 sizeEnd=0.9, color=[0.2, 0.19, 0.18, 0.8], colorEnd=[0.45, 0.45, 0.45, 0],
                 gravity=1.6, drag=1.0, burstOnStart=True)
    sparks = comp("Particles", count=50, lifetime=0.8, speed=3.5, spread=80, size=0.04,
                  sizeEnd=0.015, color=[1, 0.95, 0.6, 1], colorEnd=[1, 0.5, 0.1, 0],
                  gravity=-9, drag=0.4, additive=True, burstOnStart=True)
    return {"root": obj("Explosion", comps=[
        comp("AudioSource", clip="sounds/explosion.wav", volume=0.9, playOnStart=True)], children=[
        obj("Fire", pos=(0, 0.15, 0), comps=[fire]),
        obj("Smoke", pos=(0, 0.25, 0), comps=[smoke]),
        obj("Sparks", pos=(0, 0.1, 0), comps=[sparks])])}


# ---- the course rig -----------------------------------------------------------------------------

RIG = "CourseRig"
UI = "ui/"
BOARD_ART = {"messageBoard": UI + "course_board.png", "timeBoard": UI + "time_board.png",
             "boostBtn": UI + "icon_boost.png", "playBtn": UI + "btn_play.png",
             "closeBtn": UI + "btn_close.png", "replayBtn": UI + "btn_replay.png",
             "nextBtn": UI + "btn_next.png", "resetBtn": UI + "btn_reset.png"}

# Touch images: turning bottom left, forward, backward and brake bottom right.
TOUCH = [
    # name, marker component, sprite, anchor x, x, y
    ("gui_left", "GUIleft", "drive_left", 0, 24, 24),
    ("gui_right", "GUIright", "drive_right", 0, 192, 24),
    ("gui_down", "GUIdown", "drive_backward", 1, -192, 24),
    ("gui_up", "GUIup", "drive_forward", 1, -24, 24),
    ("gui_brake", None, "drive_brake", 1, -108, 186),
]
TOUCH_SIZE = 150


def touch_image(name, marker, sprite, ax, x, y):
    comps = [rect((ax, 0), pivot=(ax, 0), size=(TOUCH_SIZE, TOUCH_SIZE)),
             comp("UiImage", sprite=UI + sprite + ".png", color=[1, 1, 1, 0.7]),
             comp("UIImageTouchDetection")]
    if marker:
        comps.append(comp(marker))
    return obj(name, pos=(x, y, 0), comps=comps)


def style(**fields):
    return dict(fields)


def course_rig():
    touch = RIG + "/Canvas/Touch/"
    mc = comp("MainControl", level=1, levelType="", carScript=None, **BOARD_ART,
              msgBgStyle=style(background=BOARD_ART["messageBoard"], padding=[44, 44, 44, 30]),
              msgBtnStyle=style(),
              hudTime=style(font="bold", textColor=[1, 0.93, 0.72, 1], alignment="center",
                            wordWrap=False),
              timeBoardSt=style(),
              textStyle=style(font="bold", textColor=[0.96, 0.97, 0.98, 1], alignment="center",
                              wordWrap=True, padding=[24, 0, 24, 0]))
    camera = obj("Main Camera", pos=(0, 0.3, -1), comps=[
        comp("Camera", fieldOfView=70, near=0.04, far=400),
        comp("CameraSwingman", target=None, distance=1, height=0.3, heightDamping=3,
             rotationDamping=10)], children=[
        # A small volume round the lens: what it meets hides the car.
        obj("camCheck", layer="Camera", comps=[
            comp("RigidBody", mass=1, kinematic=True),
            sphere(0.12, isTrigger=True),
            comp("CameraSensor", camScript=RIG + "/Main Camera#CameraSwingman")])])
    canvas = obj("Canvas", comps=[comp("UiCanvas", referenceSize=[1280, 720], scaleMode="fit")],
                 children=[obj("Touch", comps=[
                     rect((0, 0), (1, 1), (0.5, 0.5), (0, 0)),
                     comp("TouchDetect", gui_up=touch + "gui_up#UIImageTouchDetection",
                          gui_down=touch + "gui_down#UIImageTouchDetection",
                          gui_left=touch + "gui_left#UIImageTouchDetection",
                          gui_right=touch + "gui_right#UIImageTouchDetection",
                          gui_brake=touch + "gui_brake#UIImageTouchDetection",
                          MainCamera=RIG + "/Main Camera")],
                     children=[touch_image(*t) for t in TOUCH])])
    general = obj("GENERAL", comps=[
        mc, comp("AudioSource", clip="sounds/course_music.wav", volume=0.45, loop=True)])
    # Developer aids: the frame-time label (editor or F3 only) and the screenshot key.
    aids = obj("DevAids", comps=[comp("FPSDisplay"), comp("screenshot")])
    # Races the course's best run (src/ghost); after GENERAL, so it draws over the display.
    ghost = obj("Ghost", comps=[comp("CourseGhost")])
    return {"root": obj(RIG, children=[general, ghost, camera, canvas, aids])}


# ---- course pieces --------------------------------------------------------------------------------

PIECES = "Prefabs/Course/"
ORANGE = (1.0, 0.55, 0.08)
CYAN = (0.15, 0.85, 1.0)
GREEN = (0.35, 0.95, 0.3)


def pickup(name, tag, colour):
    glow = material(colour, emissive=tuple(c * 0.7 for c in colour))
    ring = material(WHITE, emissive=(0.3, 0.3, 0.3), alpha=0.6)
    return {"root": obj(name, tag=tag, layer="Trigger", comps=[
        sphere(0.26, center=[0, 0.28, 0], isTrigger=True)], children=[
        obj("Spin", pos=(0, 0.28, 0), comps=[comp("RotateObject", rot_speed_y=120)], children=[
            part("Gem", "box", (0, 0, 0), (0.2, 0.2, 0.2), glow, rot=(45, 0, 45)),
            part("Ring", "cylinder", (0, -0.13, 0), (0.36, 0.012, 0.36), ring)]),
        part("Base", "cylinder", (0, 0.01, 0), (0.34, 0.02, 0.34),
             material(colour, alpha=0.5, unlit=True))])}


def boost_pad():
    glow = material(CYAN, emissive=(0.1, 0.6, 0.9))
    chevrons = [part("Chevron%d" % i, "wedge", (0, 0.008, -0.3 + i * 0.3), (0.9, 0.012, 0.2), glow)
                for i in range(3)]
    return {"root": obj("BoostPad", tag="pdBoost", layer="Trigger", comps=[
        box([1.2, 0.3, 0.9], center=[0, 0.15, 0], isTrigger=True)], children=[
        part("Pad", "box", (0, 0.003, 0), (1.2, 0.006, 0.9), material(DARK)),
        obj("Chevrons", children=chevrons)])}


def crash_zone():
    lava = material((1.0, 0.3, 0.05), emissive=(0.9, 0.25, 0.02))
    crust = material((0.2, 0.06, 0.03))
    return {"root": obj("CrashZone", tag="FAIL", layer="Trigger", comps=[
        box([1, 0.4, 1], center=[0, 0.2, 0], isTrigger=True)], children=[
        part("Lava", "box", (0, 0.004, 0), (1, 0.008, 1), lava),
        part("CrustA", "box", (-0.2, 0.01, 0.15), (0.25, 0.006, 0.18), crust, rot=(0, 30, 0)),
        part("CrustB", "box", (0.25, 0.01, -0.2), (0.2, 0.006, 0.22), crust, rot=(0, -20, 0))])}


def crash_block():
    red, black = material((0.85, 0.12, 0.08)), material(DARK)
    stripes = [part("Stripe%d" % i, "box", (-0.3 + i * 0.3, 0, 0), (0.12, 1.01, 1.01), black,
                    rot=(0, 0, 30)) for i in range(3)]
    return {"root": obj("CrashBlock", tag="FAILF", layer="Props", comps=[box([1, 1, 1])], children=[
        part("Block", "box", (0, 0, 0), (1, 1, 1), red), obj("Stripes", children=stripes)])}


def reset_zone():
    water = material((0.1, 0.45, 0.85), emissive=(0.02, 0.1, 0.2), alpha=0.75)
    return {"root": obj("ResetZone", tag="FAILR", layer="Trigger", comps=[
        box([1, 0.4, 1], center=[0, 0.2, 0], isTrigger=True)], children=[
        part("Water", "box", (0, 0.006, 0), (1, 0.012, 1), water)])}


def gate_posts(width, height, colour, banner):
    post = material(WHITE)
    return [part("PostL", "box", (-width / 2, height / 2, 0), (0.06, height, 0.06), post),
            part("PostR", "box", (width / 2, height / 2, 0), (0.06, height, 0.06), post),
            part("Banner", "box", (0, height, 0), (width + 0.06, 0.14, 0.04), banner)]


def reset_point():
    blue = material((0.2, 0.5, 1.0), emissive=(0.05, 0.15, 0.35))
    return {"root": obj("ResetPoint", tag="resetPoint", layer="Trigger", comps=[
        box([3.2, 1.2, 0.4], center=[0, 0.6, 0], isTrigger=True),
        comp("resetPoint", num=0)], children=gate_posts(3.2, 0.9, WHITE, blue) + [
        part("Line", "box", (0, 0.002, 0), (3.2, 0.004, 0.08), material((0.3, 0.6, 1.0)))])}


def checker(width, rows, y, size):
    sq = []
    for i in range(int(width / size)):
        for j in range(rows):
            c = DARK if (i + j) % 2 else WHITE
            sq.append(part("Sq%d_%d" % (i, j), "box",
                           (-width / 2 + (i + 0.5) * size, y + j * size, 0),
                           (size, size, 0.03), material(c)))
    return sq


def start_line():
    return {"root": obj("Start", children=[
        obj("Line", children=[part("Sq%d" % i, "box", (-1.5 + i * 0.25 + 0.125, 0.005, 0.45),
                                   (0.25, 0.004, 0.12), material(WHITE if i % 2 else DARK))
                              for i in range(12)])])}


def finish():
    return {"root": obj("Finish", tag="finish", layer="Trigger", comps=[
        box([3.2, 1.6, 0.5], center=[0, 0.8, 0], isTrigger=True), comp("Finish", ball=False)],
        children=gate_posts(3.2, 1.3, WHITE, material(ORANGE)) + [
            obj("Flag", children=checker(3.2, 2, 1.5, 0.2)),
            part("Line", "box", (0, 0.002, 0), (3.2, 0.004, 0.3), material(WHITE))])}


def ball_finish():
    frame, net = material(WHITE), material(WHITE, alpha=0.35, unlit=True)
    w, h, d = 2.4, 0.8, 0.8
    return {"root": obj("BallFinish", tag="finish", layer="Trigger", comps=[
        box([w - 0.1, h, d - 0.1], center=[0, h / 2, d / 2], isTrigger=True),
        comp("Finish", ball=True)], children=[
        obj("Frame", layer="Props", children=[
            obj("PostL", pos=(-w / 2, h / 2, 0), comps=[box([0.08, h, 0.08])],
                children=[part("Mesh", "box", (0, 0, 0), (0.08, h, 0.08), frame)]),
            obj("PostR", pos=(w / 2, h / 2, 0), comps=[box([0.08, h, 0.08])],
                children=[part("Mesh", "box", (0, 0, 0), (0.08, h, 0.08), frame)]),
            obj("Bar", pos=(0, h, 0), comps=[box([w + 0.08, 0.08, 0.08])],
                children=[part("Mesh", "box", (0, 0, 0), (w + 0.08, 0.08, 0.08), frame)]),
            obj("Back", pos=(0, h / 2, d), comps=[box([w, h, 0.04])],
                children=[part("Mesh", "box", (0, 0, 0), (w, h, 0.02), net)]),
            obj("SideL", pos=(-w / 2, h / 2, d / 2), comps=[box([0.04, h, d])],
                children=[part("Mesh", "box", (0, 0, 0), (0.02, h, d), net)]),
            obj("SideR", pos=(w / 2, h / 2, d / 2), comps=[box([0.04, h, d])],
                children=[part("Mesh", "box", (0, 0, 0), (0.02, h, d), net)])]),
        part("Line", "box", (0, 0.002, 0), (w, 0.004, 0.06), material(WHITE))])}


def ball():
    return {"root": obj("Ball", tag="ball", layer="Props", comps=[
        sphere(0.2), comp("RigidBody", mass=12, drag=1.2, angularDrag=1.5, interpolate=True,
                          continuousCollision=True),
        comp("AudioSource", clip="sounds/thump.wav", volume=0.35), comp("collisionSound")],
        children=[part("Skin", "sphere", (0, 0, 0), (0.4, 0.4, 0.4), material(WHITE)),
                  part("PatchA", "sphere", (0, 0, 0.12), (0.2, 0.2, 0.2), material(DARK)),
                  part("PatchB", "sphere", (0.12, 0.06, -0.05), (0.2, 0.2, 0.2), material(DARK)),
                  part("PatchC", "sphere", (-0.1, -0.1, -0.06), (0.2, 0.2, 0.2), material(DARK))])}


PIECE_FILES = {"PickupBoost": lambda: pickup("PickupBoost", "puBoost", ORANGE),
               "PickupSpeed": lambda: pickup("PickupSpeed", "puSpeed", CYAN),
               "PickupTorque": lambda: pickup("PickupTorque", "puTorque", GREEN),
               "BoostPad": boost_pad, "CrashZone": crash_zone, "CrashBlock": crash_block,
               "ResetZone": reset_zone, "ResetPoint": reset_point, "Start": start_line,
               "Finish": finish, "BallFinish": ball_finish, "Ball": ball}


def piece(kind, name, pos, yaw=0, scale=None, overrides=None):
    return obj(name, template=PIECES + kind, pos=pos, rot=(0, yaw, 0) if yaw else None,
               scale=scale, overrides=overrides)


# ---- the test course ---------------------------------------------------------------------------
# A hall floor 24 x 70 m inside low walls. The car's way runs up the middle:
# three pickups, reset point 1, a boost pad, a bend right to reset point 2, a
# bump, reset point 3 and the finish. Crash zone, crash block and reset zone
# lie right of the way; the ball and its goal in a lane on the left.

FLOOR = (0.52, 0.55, 0.58)
LANE = (0.36, 0.38, 0.42)
WALL = (0.95, 0.5, 0.1)


def floor_tile(name, x0, x1, z0, z1, colour, tag="G1"):
    return obj(name, tag=tag, layer="Ground", pos=((x0 + x1) / 2, -0.25, (z0 + z1) / 2),
               comps=[box([rnd(x1 - x0), 0.5, rnd(z1 - z0)])],
               children=[part("Surface", "box", (0, 0, 0), (x1 - x0, 0.5, z1 - z0),
                              material(colour))])


def barrier(name, pos, size, yaw=0, colour=WALL):
    return obj(name, pos=pos, rot=(0, yaw, 0) if yaw else None, layer="Props",
               comps=[box(list(size))],
               children=[part("Face", "box", (0, 0, 0), size, material(colour)),
                         part("Cap", "box", (0, size[1] / 2, 0), (size[0] + 0.02, 0.03, size[2] + 0.02),
                              material(WHITE))])


def bump(name, z0, x, width, length, height):
    """A low hump across the way: two slopes meeting at the top."""
    half = length / 2
    ang = math.degrees(math.atan2(height, half))
    slab = math.hypot(half, height)
    t = 0.2
    parts = []
    for side, sign in (("Up", 1), ("Down", -1)):
        zc = z0 + (half / 2 if sign > 0 else half * 1.5)
        ny, nz = math.cos(math.radians(ang)), -sign * math.sin(math.radians(ang))
        parts.append(obj(name + side, tag="G1", layer="Ground",
                         pos=(x, height / 2 - ny * t / 2, zc - nz * t / 2),
                         rot=(-sign * ang, 0, 0), comps=[box([width, t, rnd(slab)])],
                         children=[part("Surface", "box", (0, 0, 0), (width, t, slab),
                                        material((0.78, 0.62, 0.2)))]))
    return parts


def paint(name, x0, x1, z0, z1, colour):
    """A painted patch on the floor: seen, not felt."""
    return part(name, "box", ((x0 + x1) / 2, 0.002, (z0 + z1) / 2), (x1 - x0, 0.004, z1 - z0),
                material(colour))


def proving_world():
    world = [floor_tile("Floor", -12, 12, -6, 64, FLOOR),
             paint("Lane", -1.6, 1.6, -1, 20, LANE),
             paint("Bend", 0.8, 5.6, 20, 50, LANE),
             paint("BallLane", -8.2, -3.8, 24, 52, (0.3, 0.5, 0.32))]
    world += bump("Bump", 32, 3.2, 2.6, 3.0, 0.16)
    world += [barrier("WallN", (0, 0.15, 64), (24, 0.3, 0.2)),
              barrier("WallS", (0, 0.15, -6), (24, 0.3, 0.2)),
              barrier("WallE", (12, 0.15, 29), (0.2, 0.3, 70)),
              barrier("WallW", (-12, 0.15, 29), (0.2, 0.3, 70)),
              barrier("Divider", (-3.2, 0.15, 12), (0.2, 0.3, 14), colour=WHITE)]
    cone, band = material(ORANGE), material(WHITE)
    for i, (x, z) in enumerate([(-1.9, 6), (1.9, 6), (-1.9, 16), (1.9, 16), (6.2, 26), (6.3, 40)]):
        world.append(obj("Cone%d" % i, pos=(x, 0, z), layer="Props", comps=[
            box([0.14, 0.24, 0.14], center=[0, 0.12, 0]), comp("RigidBody", mass=1.5)], children=[
            part("Body", "cylinder", (0, 0.12, 0), (0.14, 0.24, 0.14), cone),
            part("Band", "cylinder", (0, 0.15, 0), (0.145, 0.04, 0.145), band)]))
    return world


def proving_pieces():
    c = "Course/"
    return [
        piece("Start", "Start", (0, 0, 0)),
        piece("PickupSpeed", "puSpeed", (0, 0, 4)),
        piece("PickupTorque", "puTorque", (0, 0, 7)),
        piece("PickupBoost", "puBoost", (0, 0, 10)),
        piece("ResetPoint", "RP1", (0, 0, 13), overrides={"#resetPoint": {"num": 1}}),
        piece("BoostPad", "pdBoost", (0, 0, 17)),
        piece("ResetPoint", "RP2", (3.2, 0, 26), yaw=18, overrides={"#resetPoint": {"num": 2}}),
        piece("ResetPoint", "RP3", (3.2, 0, 42), overrides={"#resetPoint": {"num": 3}}),
        piece("Finish", "Finish", (1.5, 0, 56), yaw=-12),
        piece("CrashZone", "FAIL", (8.5, 0, 16), scale=(3, 1, 4)),
        piece("CrashBlock", "FAILF", (8.5, 0.3, 30), scale=(1.2, 0.6, 1.2)),
        piece("ResetZone", "FAILR", (8.5, 0, 44), scale=(3, 1, 4)),
        piece("Ball", "Ball", (-6, 0.2, 32)),
        piece("BallFinish", "BallFinish", (-6, 0, 50)),
    ], [c + "Start", c + "RP1", c + "RP2", c + "RP3"]


def environment():
    return obj("Environment", children=[
        obj("Sun", rot=(52, -30, 0), comps=[comp("Light", color=[1.0, 0.97, 0.9], intensity=1.05,
                                                 ambient=[0.5, 0.53, 0.6],
                                                 groundAmbient=[0.32, 0.3, 0.27])]),
        obj("Sky", comps=[comp("SkySettings", top=[0.22, 0.45, 0.85], horizon=[0.82, 0.88, 0.94],
                               ground=[0.5, 0.52, 0.5], fogStart=60, fogEnd=220)])])


def course_scene(level, level_type, world, pieces, reset_list, route=None):
    objects = [environment(), obj("World", children=world), obj("Course", children=pieces),
               obj(CAR, template="Prefabs/" + CAR,
                   overrides={"#Car": {"resetPoint": reset_list, "onIce": False}}),
               obj(RIG, template="Prefabs/" + RIG, overrides={
                   "GENERAL#MainControl": {"level": level, "levelType": level_type,
                                           "carScript": CAR + "#Car"},
                   "Main Camera#CameraSwingman": {"target": CAR}})]
    if route:
        objects.append(obj("AutopilotRoute", comps=[comp("CourseRoute", **route)]))
    return {"objects": objects}


def proving_scene(level=1):
    pieces, resets = proving_pieces()
    # The ball's way: up its lane; the autopilot lines it up with the goal itself.
    return course_scene(level, "", proving_world(), pieces, resets,
                        route={"ballPoints": [[-6, 0.2, 42]]})


# ---- main -------------------------------------------------------------------------------------------

def main(argv):
    out = output_from_args(argv, ASSETS)
    if out is None:
        return 2
    out.write("Prefabs/%s.json" % CAR, json_text(course_car()))
    out.write("Prefabs/Explosion.json", json_text(explosion()))
    out.write("Prefabs/%s.json" % RIG, json_text(course_rig()))
    for name, make in PIECE_FILES.items():
        out.write(PIECES + name + ".json", json_text(make()))
    out.owned(PIECES.rstrip("/"), suffix=".json")
    out.write("scenes/course_proving.json", json_text(proving_scene()))
    return out.finish("python3 tools/gen_course.py")


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))

/*
 * Drives the truck from three clocks: physics steps, frames and two repeating passes started at
 * scene start. In a step the input sets the axes, the wheels are measured, and torques, sound and
 * lights follow from those values. The passes share that state: friction() reads the axes, and
 * camCheck() reads the signed speed. A boost works through two fields, boost for the motor torque
 * and frBoost for the grip, which a routine sets and later clears. The static rule functions hold
 * no state; the methods apply their results to the wheels, sound and lights.
 */
#include "truck/carDriver.h"

#include <algorithm>
#include <cmath>

#include "engine/core/Engine.h"
#include "engine/core/Log.h"
#include "engine/core/Object.h"
#include "engine/physics/CapsuleCollider.h"
#include "engine/physics/Collider.h"
#include "engine/physics/PhysicsWorld.h"
#include "engine/physics/TruckWheel.h"
#include "stage/GameControl.h"
#include "stage/wayPoint.h"
#include "state/DATA.h"
#include "truck/camFollow.h"

// ---- registration -------------------------------------------------------------------------

TR_REGISTER(carDriver) {
    t.field("torque", &carDriver::torque);
    t.field("topSpeed", &carDriver::topSpeed);
    t.field("brakeTrq", &carDriver::brakeTrq);
    t.state("maxRPM", &carDriver::maxRPM);
    t.field("powerCurve", &carDriver::powerCurve);
    t.field("fwFrictionBonus", &carDriver::fwFrictionBonus);
    t.field("swFrictionBonus", &carDriver::swFrictionBonus);
    t.field("RB", &carDriver::RB);
    t.field("COM", &carDriver::COM);
    t.field("sndEngine", &carDriver::sndEngine);
    t.field("sndThump", &carDriver::sndThump);
    t.field("camCheckLM", &carDriver::camCheckLM);
    t.field("wheels", &carDriver::wheels);
    t.field("IF", &carDriver::IF);
    t.field("IB", &carDriver::IB);
    t.field("IR", &carDriver::IR);
    t.field("IL", &carDriver::IL);
    t.state("xAxis", &carDriver::xAxis);
    t.state("yAxis", &carDriver::yAxis);
    t.field("taillights", &carDriver::taillights);
    t.field("mtlTLOn", &carDriver::mtlTLOn);
    t.field("mtlTLOff", &carDriver::mtlTLOff);
    t.field("tlHalo", &carDriver::tlHalo);
    t.state("obj_headingNeedle", &carDriver::obj_headingNeedle);
    t.state("obj_targetNeedle", &carDriver::obj_targetNeedle);
    t.state("obj_targetH", &carDriver::obj_targetH);
    t.field("indicator", &carDriver::indicator);
    t.state("rpm", &carDriver::rpm);
    t.state("speed", &carDriver::speed);
    t.field("boostReady", &carDriver::boostReady);
    t.state("isBoosting", &carDriver::isBoosting);
    t.state("boost", &carDriver::boost);
    t.state("frBoost", &carDriver::frBoost);
    t.state("airTorques", &carDriver::airTorques);
    t.op("enableBoost", &carDriver::enableBoost);
    t.op("flipCar", &carDriver::flipCar);
}

namespace {
// The design's own value of pi for the rpm/speed conversion: with it a truck
// whose wheels turn at maxRPM measures exactly topSpeed.
constexpr float kPi = 3.14f;
constexpr float kFullLock = 30.0f;

// May be null. Each caller copes in its own way: control() brakes the truck, inputStage() takes
// the buttons as zero, and the others skip their work.
GameControl* controller() { return GameControl::gc.get(); }
} // namespace

// ---- the rules ----------------------------------------------------------------------------

carDriver::WheelCommand carDriver::poweredWheel(float y, float w, float limit, float driveTorque,
                                                float brakeTrq) {
    // Only a throttle of exactly 0 brakes here; any other value, however small, goes on to the
    // direction test.
    if (y == 0) return {true, 0, brakeTrq};
    // The +-1 rpm band around standstill counts as rolling the throttle's way.
    bool withThrottle = y > 0 ? w >= -1 : w <= 1;
    // For example, y = -1 with the wheel at 300 rpm fails w <= 1, so the wheel gets double brake
    // and no motor until it has slowed to 1 rpm.
    if (!withThrottle) {
        // Held against the rolling direction: brake hard. Above the rpm limit too,
        // or the truck could not brake from full speed (an earlier step's
        // coasting torques would stay in force).
        return {true, 0, brakeTrq * 2};
    }
    // The absolute value makes the limit hold in reverse too. A limit of 0 never passes, so such a
    // wheel gets no drive.
    if (std::fabs(w) < limit) return {true, driveTorque, 0};
    return {true, 0, 1}; // coast above the limit
}

float carDriver::tiltSteer(float a, int steerRate) {
    // Tilts within 0.1 of level give no steering. Beyond that, 0.9 at rate 1 gives 0.5, and at
    // rate 2 it reaches full lock.
    if (a > 0.1f || a < -0.1f)
        return std::clamp(a / 1.8f * static_cast<float>(steerRate), -1.0f, 1.0f);
    return 0;
}

carDriver::EngineSound carDriver::engineSound(float rpmValue) {
    float r = std::fabs(rpmValue);
    if (r < 1) return {0, -1};
    // The ramp meets the cap without a jump: 750 rpm gives 0.55 + 0.45 = 1, and 300 rpm gives
    // 0.67.
    return {0.05f, r > 750 ? 1.0f : r * 0.00073333f + 0.45f};
}

bool carDriver::brakeLightsOn(float r, float y) {
    // Lit only when throttle and rolling direction oppose each other. Releasing the throttle
    // leaves them dark, although the wheels are then braked.
    return (r > 0.1f && y < -0.1f) || (r < -0.1f && y > 0.1f);
}

float carDriver::forwardCoefficient(const std::string& tag, float frBoostValue, float bonus) {
    float base = (tag == "G2" || tag == "Ice") ? 1.5f : 1.0f;
    return frBoostValue + (bonus + base);
}

float carDriver::referenceRadius() const {
    // The fourth wheel is the reference for the whole truck. A result of 0 means there is none,
    // and it makes both maxRPM and speed 0.
    if (wheels.size() < 4 || !wheels[3].wc) return 0;
    return wheels[3].wc->tireRadius();
}

// ---- scene start --------------------------------------------------------------------------

void carDriver::onSceneStart() {
    repeat([this] { friction(); }, 1.0f, 0.25f);
    repeat([this] { camCheck(); }, 1.0f, 0.1f);
    if (sndEngine) sndEngine->play();
    if (wheels.size() < 4)
        tr::log("carDriver: '" + object()->name() +
                "' has fewer than four wheels; it has no reference wheel");
    float r = referenceRadius();
    // With topSpeed 20 and radius 0.5 this gives about 382 rpm, which telemetry() turns back into
    // 20. The test on r avoids a division by zero.
    maxRPM = r > 0 ? (topSpeed * 60) / (r * kPi * 2) : 0;
    if (RB) RB->setCenterOfMass(COM);
    auto lookup = [this](const char* name) { return tr::ObjectRef(engine().find(name)); };
    obj_headingNeedle = lookup("Image_Heading");
    obj_targetNeedle = lookup("Image_Target");
    obj_targetH = lookup("Image_TargetH");
    setUpRimColliders();
    GameControl* gc = controller();
    if (gc && gc->lvlType == 0) {
        if (obj_targetNeedle) obj_targetNeedle->setActive(false);
        if (obj_targetH) obj_targetH->setActive(false);
        if (obj_headingNeedle) obj_headingNeedle->setActive(false);
    }
}

// ---- per step -----------------------------------------------------------------------------

void carDriver::onPhysicsStep() {
    // The order matters: control() and lights() need this step's axes, and sounds() and lights()
    // need the mean rpm from telemetry(). control() asks each wheel for its own rpm instead.
    inputStage();
    telemetry();
    control();
    sounds();
    lights();
}

void carDriver::inputStage() {
    tr::Input& in = engine().input();
    if (engine().isEditor()) {
        xAxis = in.axis("Horizontal");
        yAxis = in.axis("Vertical");
        return;
    }
    GameControl* gc = controller();
    float fw = gc ? gc->IFW : 0, bw = gc ? gc->IBW : 0;
    DATA* d = DATA::gd.get();
    // Tilt replaces only the steering; the throttle still comes from the forward and backward
    // buttons, which cancel out when held equally.
    if (d && d->optControlType == 1) {
        yAxis = fw - bw;
        xAxis = tiltSteer(in.acceleration().x, d->optSteerRate);
        return;
    }
    xAxis = gc ? gc->IR - gc->IL : 0;
    yAxis = fw - bw;
}

void carDriver::telemetry() {
    float s = 0;
    // An empty wheel slot adds nothing but still counts in the mean: three wheels at 400 rpm give
    // 300.
    for (auto& w : wheels)
        if (w.wc) s += w.wc->rpm();
    // Fixed factor, not one over the wheel count: the mean for four wheels.
    rpm = s * 0.25f;
    // rpm + rpm supplies the 2 of the circumference, and 60 turns minutes into seconds. The sign
    // is kept, so reversing gives a negative speed, which camCheck() relies on.
    speed = (rpm + rpm) * referenceRadius() * kPi / 60;
}

void carDriver::control() {
    GameControl* gc = controller();
    bool stopped = !gc || gc->START || gc->FINISH || gc->PAUSE;
    // Every wheel is written here, because torques from the last driven step would otherwise stay
    // in force.
    if (stopped) {
        for (auto& w : wheels) {
            if (!w.wc) continue;
            w.wc->setSteerAngle(0);
            w.wc->setMotorTorque(0);
            w.wc->setBrakeTorque(brakeTrq);
        }
        return;
    }
    float y = yAxis;
    // IPW scales the cut-off only; the power curve below is still read against the full maxRPM.
    float limit = maxRPM * gc->IPW;
    for (auto& w : wheels) {
        if (!w.wc) continue;
        tr::TruckWheel& wc = *w.wc;
        if (w.power) {
            float r = wc.rpm();
            // The curve is a loss, so 0 leaves full drive and 1 leaves none. Torque 400, boost
            // 100, y 0.5 and curve 0.2 give 500 * 0.5 * 0.8 = 200.
            float curve = maxRPM > 0 ? powerCurve.evaluate(std::fabs(r) / maxRPM) : 0;
            float drive = (torque + boost) * y * (1 - curve);
            WheelCommand c = poweredWheel(y, r, limit, drive, brakeTrq);
            if (c.set) {
                wc.setMotorTorque(c.motor);
                wc.setBrakeTorque(c.brake);
            }
        } else {
            // Unpowered wheels brake only with the throttle released; braking against the rolling
            // direction is left to the powered ones.
            wc.setMotorTorque(0);
            wc.setBrakeTorque(y == 0 ? brakeTrq : 0);
        }
        if (w.steer) wc.setSteerAngle(xAxis * kFullLock);
    }
}

void carDriver::sounds() {
    if (!sndEngine) return;
    EngineSound s = engineSound(rpm);
    sndEngine->setVolume(s.volume);
    if (s.pitch >= 0) sndEngine->setPitch(s.pitch);
}

void carDriver::lights() {
    bool on = brakeLightsOn(rpm, yAxis);
    if (taillights) taillights->setMaterial(on ? mtlTLOn : mtlTLOff);
    if (tlHalo) tlHalo->setActive(on);
}

// ---- per frame ----------------------------------------------------------------------------

void carDriver::onFrame() { navi(); }

void carDriver::navi() {
    GameControl* gc = controller();
    if (!gc || gc->lvlType != 1) return;
    // Guards the index below, also when the waypoint list is empty.
    if (gc->activeWP < 0 || gc->activeWP >= static_cast<int>(gc->waypoints.size())) return;
    wayPoint* wp = gc->waypoints[gc->activeWP].get();
    if (!wp) return;
    tr::Vec3 target = wp->object()->position();
    if (indicator) {
        // The indicator is aimed first, because its heading is then the bearing to the waypoint.
        // Bearing 90 with the truck at 30 gives 300, a turn of -60 on the dial.
        indicator->lookAt(target, tr::kUp);
        float a = tr::heading(indicator->rotation());
        float b = tr::heading(object()->rotation());
        if (obj_targetNeedle)
            obj_targetNeedle->setLocalRotation(tr::angleAxis(360 - a + b, tr::kForward));
    }
    float dy = target.y - object()->position().y;
    if (!obj_targetH) return;
    // A waypoint less than 2 units above or below counts as level and hides the arrow; otherwise
    // it points up, or down by a half turn.
    if (dy > -2 && dy < 2) {
        obj_targetH->setActive(false);
    } else {
        obj_targetH->setActive(true);
        obj_targetH->setLocalRotation(tr::angleAxis(dy > 0 ? 0.0f : 180.0f, tr::kForward));
    }
}

// ---- surface pass -------------------------------------------------------------------------

void carDriver::friction() {
    // Counts the wheels that are on the ground with a forward coefficient of at least 1.
    int count = 0;
    for (auto& w : wheels) {
        if (!w.wc) continue;
        tr::TruckWheel& wc = *w.wc;
        bool grounded = wc.isGrounded();
        if (grounded) {
            tr::Collider* ground = wc.contactCollider();
            std::string tag = ground ? ground->object()->tag() : std::string();
            tr::FrictionPreset preset =
                tag == "Ice" ? tr::FrictionPreset::Snow : tr::FrictionPreset::DryTarmac;
            wc.setForwardPreset(preset);
            wc.setSidePreset(preset);
            wc.setForwardCoefficient(forwardCoefficient(tag, frBoost, fwFrictionBonus));
            wc.setSideCoefficient(swFrictionBonus + 1.5f);
        }
        // Read after the update above, so a grounded wheel is judged by its new coefficient. A
        // wheel in the air keeps its old one, hence the second test.
        if (wc.forwardCoefficient() >= 1.0f && grounded) ++count;
        // This sits inside the loop, so it runs once per wheel until one grips: four wheels in the
        // air add the torque four times.
        if (count == 0 && RB) {
            // Pitch with the throttle and roll with the steering while no wheel grips.
            RB->addRelativeTorque({torque * (yAxis * -6), 0, torque * (xAxis * 2)},
                                  tr::ForceMode::Force);
            ++airTorques;
        }
    }
    if (!RB) return;
    // A nearly still truck with three gripping wheels and no throttle is pinned by huge drag. The
    // drag is lifted by the next pass, so it can outlast the first touch of throttle by up to a
    // quarter second.
    bool hold = glm::length(RB->velocity()) < 0.25f && count >= 3 && yAxis == 0;
    RB->setDrag(hold ? 5000.0f : 0.0f);
}

// ---- camera check -------------------------------------------------------------------------

void carDriver::camCheck() {
    GameControl* gc = controller();
    if (!gc) return;
    camFollow* cam = gc->camScript.get();
    camFollow* sen = gc->senScript.get();
    // The sight line ends at sen, whose height is not changed here, so raising cam cannot alter
    // the next test.
    if (cam && sen) {
        tr::PhysicsWorld* world = tr::PhysicsWorld::current();
        bool blocked =
            world && world->lineTest(object()->position(), sen->object()->position(), camCheckLM);
        cam->height = blocked ? 4.0f : 0.75f;
        cam->distance = 2;
    }
    // -1 marks near standstill and leaves the last angle in place, so the view does not flip while
    // the truck stops or rocks.
    float a = speed > 0.1f ? 0.0f : (speed < -0.1f ? 180.0f : -1.0f);
    if (a < 0) return;
    if (cam) cam->adjust = a;
    if (sen) sen->adjust = a;
}

// ---- boost, flip and reset ----------------------------------------------------------------

void carDriver::enableBoost() {
    // A second routine would overlap the first, whose end would then cut the new boost short.
    if (isBoosting) return;
    startRoutine(yldBoost());
}

tr::Routine carDriver::yldBoost() {
    // Set before the wait so that further calls are refused at once. control() uses boost on its
    // next step; frBoost takes effect at the next surface pass.
    isBoosting = true;
    boost = 100;
    frBoost = 1;
    co_await tr::waitSeconds(2);
    boost = 0;
    frBoost = 0;
    isBoosting = false;
}

void carDriver::flipCar() {
    if (RB) {
        RB->setVelocity(tr::Vec3(0));
        RB->setAngularVelocity(tr::Vec3(0));
    }
    tr::Object* self = object();
    // Lifted before turning, to give the body room to come upright.
    self->setPosition(self->position() + tr::kUp * 1.5f);
    tr::Quat q = self->rotation();
    // Keeping only w and y leaves the turn about the vertical. For w = y = 0.6 the length is about
    // 0.85, and dividing by it gives 0.707 each, a heading of 90 degrees.
    tr::Quat upright(q.w, 0, q.y, 0);
    float len = std::sqrt(upright.w * upright.w + upright.y * upright.y);
    // Exactly on its roof the heading part vanishes: take the heading of the
    // forward axis instead of normalising a zero rotation.
    self->setRotation(len > 1e-6f ? tr::Quat(upright.w / len, 0, upright.y / len, 0)
                                  : tr::angleAxis(tr::heading(q), tr::kUp));
    startRoutine(dForce());
}

tr::Routine carDriver::dForce() {
    co_await tr::waitSeconds(0.5);
    // Tested after the wait, since the body may have gone in the meantime.
    if (RB) RB->addForce({0, -10, 0}, tr::ForceMode::Force);
}

void carDriver::resetCar(const tr::Object* wpp) {
    // Without a checkpoint nothing changes, not even the velocities.
    if (!wpp) return;
    if (RB) {
        RB->setVelocity(tr::Vec3(0));
        RB->setAngularVelocity(tr::Vec3(0));
    }
    // The checkpoint keeps its place: every reset puts the truck 1 unit above it.
    object()->setPosition(wpp->position() + tr::kUp * 1.0f);
    object()->setRotation(wpp->rotation());
}

// ---- rim colliders ------------------------------------------------------------------------

void carDriver::setUpRimColliders() {
    // One material for every rim: no friction and no bounce, whatever it touches.
    tr::PhysicsMaterial rim;
    rim.dynamicFriction = 0;
    rim.staticFriction = 0;
    rim.bounciness = 0;
    // Minimum takes the lower of the two touching values: 0 against 0.8 gives 0, where an average
    // would give 0.4.
    rim.frictionCombine = tr::CombineMode::Minimum;
    rim.bounceCombine = tr::CombineMode::Minimum;
    for (auto& w : wheels) {
        if (!w.wc) continue;
        if (auto* cap = w.wc->object()->getInChildren<tr::CapsuleCollider>()) cap->setMaterial(rim);
    }
}

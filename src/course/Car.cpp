/*
 * Turns input into motor torque, brake torque and steering angles once per frame, and turns
 * contacts into pickups, resets or a crash. onFrame() measures the speed first, because the drive
 * rule and the engine sound read it. drive() has to run before steer(), which overrides its
 * torques while the course is paused, ended or failed. Contacts and outside calls mostly act
 * through shared members such as `resetCnt`, `extraSpeed` and `torque`, which later frames or
 * resets read. Once `isCrashed` is set, both torque setters ignore the value they are given until
 * the scene starts again.
 */
#include "course/Car.h"

#include <cmath>

#include "course/CameraSensor.h"
#include "course/CameraSwingman.h"
#include "course/MainControl.h"
#include "course/SoundEffects.h"
#include "engine/core/Engine.h"
#include "engine/core/Log.h"
#include "engine/core/Object.h"
#include "engine/physics/Collider.h"
#include "engine/render/MeshRenderer.h"
#include "stage/resetPoint.h"
#include "state/DATA.h"

TR_REGISTER(Car) {
    t.field("audioScript", &Car::audioScript);
    t.field("audiosource", &Car::audiosource);
    t.field("explosion", &Car::explosion);
    t.field("wfl", &Car::wfl);
    t.field("wfr", &Car::wfr);
    t.field("wrl", &Car::wrl);
    t.field("wrr", &Car::wrr);
    t.field("centerOfMass", &Car::centerOfMass);
    t.state("speed", &Car::speed);
    t.state("speed2", &Car::speed2);
    t.state("FW", &Car::FW);
    t.state("BW", &Car::BW);
    t.state("TL", &Car::TL);
    t.state("TR", &Car::TR);
    t.state("BR", &Car::BR);
    t.state("wfc", &Car::wfc);
    t.state("wfc2", &Car::wfc2);
    t.state("torque", &Car::torque);
    t.state("maxSpeed", &Car::maxSpeed);
    t.state("boostReady", &Car::boostReady);
    t.field("isBoosting", &Car::isBoosting);
    t.state("extraSpeed", &Car::extraSpeed);
    t.state("extraTorque", &Car::extraTorque);
    t.field("boostCount", &Car::boostCount);
    t.field("resetPoint", &Car::resetPoint);
    t.state("resetCnt", &Car::resetCnt);
    t.state("brakesOn", &Car::brakesOn);
    t.field("onIce", &Car::onIce);
    t.state("isCrashed", &Car::isCrashed);
    t.state("controlScript", &Car::controlScript);
    t.state("camScript", &Car::camScript);
    t.state("camSensScript", &Car::camSensScript);
    t.state("lastScore", &Car::lastScore);
    t.op("resetCar", &Car::resetCar);
    t.op("enableBoost", &Car::enableBoost);
}

namespace {
constexpr float kSteerLimit = 21;
constexpr float kCentreBand = 3;
constexpr float kReverseBrake = 50; // pressing against the motion
constexpr float kStateBrake = 30;   // paused, ended or crashed
constexpr float kCrashedBrake = 90;
} // namespace

// ---- the rules ----------------------------------------------------------------------------

float Car::speedFromRpm(float rpm) {
    // Metres per minute, then per hour, then kilometres: 100 rpm gives 18.8, 59.0, 3542 and at
    // last about 3.54 km/h. The sign is kept, so rolling backward gives a negative speed.
    float s = rpm * 0.188f;
    s = s * 3.14f;
    s = s * 60;
    return s / 1000;
}

float Car::stiffnessFor(float v) {
    // The slope below meets this floor: at 7 it gives 1 - 0.76 = 0.24, so grip does not jump
    // there. At 4 it gives about 0.57. Just above 1 it starts at about 0.89, a small step down
    // from full grip.
    if (v > 7) return 0.24f;
    if (v > 1) return 1 - 0.10857143f * v;
    return 1;
}

float Car::enginePitch(float s2, float last) {
    if (s2 < 1) return 0.6f;
    // A straight line from 0.6 at speed 1 to 1.0 at speed 10; 5.5 gives 0.8. Both ends are
    // excluded here and in the tests around it, which is why `last` is needed.
    if (s2 > 1 && s2 < 10) return s2 * 0.044444446f + 0.5555556f;
    if (s2 > 10) return 1;
    return last; // exactly 1 or exactly 10
}

float Car::tiltAngle(float x, int s) {
    if (!(x > 0.1f || x < -0.1f)) return 0;
    // The limit is tested on 25 degrees per unit but the angle uses 16. With rate 2, x = 0.4 tests
    // as 20 and steers 12.8, while x = 0.5 tests as 25 and goes straight to 21.
    float test = x * static_cast<float>(s) * 25;
    if (test > kSteerLimit) return kSteerLimit;
    if (test < -kSteerLimit) return -kSteerLimit;
    return x * static_cast<float>(s) * 16;
}

Car::Pedal Car::pedal(bool f, bool b, float speed, float maxSpeed, float extraSpeed) {
    // The order decides where the rules overlap. Forward at -0.5 already drives, while at -5 it
    // brakes first. With both pedals held at standstill, forward wins. At or above the top speed,
    // forward alone falls through to Coast.
    if (f && speed > -1 && speed < maxSpeed + extraSpeed) return Pedal::Forward;
    if (b && speed < 1 && speed > -maxSpeed - extraSpeed) return Pedal::Backward;
    if ((f && speed < 0) || (b && speed > 0)) return Pedal::Brake;
    return Pedal::Coast;
}

float Car::touchSteer(float a, float h, bool tl, bool tr, int rate, int ret) {
    // A full axis wins over the touch flags. Both flags together cancel out, and with the axis at
    // 0 the wheel then returns to the centre.
    if (h == 1 || (tr && !tl)) {
        // The limit is tested before the step, not after, so an angle of 20 at rate 2 ends at 22
        // and stays there. Steps count per call and are not scaled by time.
        if (a < kSteerLimit) a += static_cast<float>(rate);
    } else if (h == -1 || (tl && !tr)) {
        if (a > -kSteerLimit) a -= static_cast<float>(rate);
    } else if (h == 0 || (!tl && !tr)) {
        // Snapping to 0 inside the band keeps the return step from swinging past the centre and
        // back: with a return of 2, an angle of 5 goes to 3, 1 and then 0.
        if (a > -kCentreBand && a < kCentreBand)
            a = 0;
        else if (a > 0)
            a -= static_cast<float>(ret);
        else if (a < 0)
            a += static_cast<float>(ret);
    }
    return a;
}

// ---- scene start --------------------------------------------------------------------------

void Car::onSceneStart() {
    tr::Engine& e = engine();
    // These lookups go by object name; one that finds nothing leaves its reference as it was, so
    // users of these references test them first.
    if (tr::Object* g = e.find("GENERAL")) controlScript = g->get<MainControl>();
    if (tr::Object* c = e.find("Main Camera")) camScript = c->get<CameraSwingman>();
    if (tr::Object* s = e.find("camCheck")) camSensScript = s->get<CameraSensor>();
    rb_ = object()->get<tr::RigidBody>();
    if (rb_ && centerOfMass) rb_->setCenterOfMass(centerOfMass->localPosition());
    // These set the whole curves. From the first frame on, SetStifness() replaces only their
    // stiffness, so the other numbers stay in force.
    wfc = {1, 1000, 2, 500, 1};
    wfc2 = {1, 1000, 2, 500, 0.7f};
    for (tr::CarWheel* w : {wfl.get(), wfr.get(), wrr.get(), wrl.get()})
        if (w) w->setSidewaysFriction(wfc2);
    for (tr::CarWheel* w : {wfl.get(), wfr.get(), wrr.get(), wrl.get()})
        if (w) w->setForwardFriction(wfc);
    boostReady = true;
    FW = BW = TL = TR = BR = false;
    // Pickups add to these two for the rest of the scene; nothing else takes them back.
    extraSpeed = 0;
    extraTorque = 0;
    brakesOn = false;
    resetCnt = 0;
    isCrashed = false;
    torque = onIce ? 300 : 30;
    maxSpeed = 20;
    lastScore = 0;
}

std::vector<tr::CarWheel*> Car::wheels() const {
    std::vector<tr::CarWheel*> out;
    for (tr::CarWheel* w : {wfl.get(), wfr.get(), wrl.get(), wrr.get()})
        if (w) out.push_back(w);
    return out;
}

// ---- per frame ----------------------------------------------------------------------------

void Car::onFrame() {
    tr::Input& in = engine().input();
    speed = speedFromRpm(wrl ? wrl->rpm() : 0.0f);
    speed2 = std::fabs(speed);
    // The margin of 5 keeps the camera from swinging round when the car merely rolls back a
    // little.
    CameraSwingman::angleAdjust = speed < -5 ? 180.0f : 0.0f;
    SetStifness(stiffnessFor(rb_ ? glm::length(rb_->velocity()) : 0.0f));
    drive();
    steer();
    engineSound();
    if (in.button("reset")) {
        // Motion and drive are cleared before the move, or the car would leave the reset point at
        // its old speed.
        if (rb_) rb_->setVelocity(tr::Vec3(0));
        SetMotorTorque(0);
        placeAtResetPoint(false);
    }
    if (in.button("Jump")) audioUnPause();
}

void Car::drive() {
    // Only the motor is cut here; the braking torque for these states comes from steer(), which
    // onFrame() calls next.
    if (MainControl::FAIL || MainControl::END) {
        SetMotorTorque(0);
        brakesOn = true;
        return;
    }
    tr::Input& in = engine().input();
    // Only a full press counts: an axis at 0.9 is the same as none. The touch flags stand in for
    // the axis.
    bool f = in.axis("Gas") == 1 || FW;
    bool b = in.axis("Brake") == 1 || BW;
    // Read afresh each frame, so a boost or pickup takes effect without any further call.
    float power = static_cast<float>(torque + extraTorque);
    switch (pedal(f, b, speed, maxSpeed, extraSpeed)) {
    case Pedal::Forward:
        SetBrakeTorque(0);
        brakesOn = false;
        SetMotorTorque(power);
        break;
    case Pedal::Backward:
        SetBrakeTorque(0);
        brakesOn = false;
        SetMotorTorque(-power);
        break;
    case Pedal::Brake: // the motor keeps what it had
        SetBrakeTorque(kReverseBrake);
        brakesOn = true;
        break;
    case Pedal::Coast:
        SetMotorTorque(0);
        SetBrakeTorque(0);
        brakesOn = false;
        break;
    }
}

void Car::steer() {
    // A pause reaches this point after drive() has applied the pedals, so both torques are set
    // again here. After a crash the setter turns this brake value into the stronger one.
    if (MainControl::FAIL || MainControl::END || MainControl::PAUSE) {
        SetMotorTorque(0);
        brakesOn = true;
        SetBrakeTorque(kStateBrake);
        return;
    }
    DATA* d = DATA::gd.get();
    // Without a record (a course started on its own): touch steering at the
    // options' first-launch rates.
    int type = d ? d->optControlType : 0;
    int rate = d ? d->optSteerRate : 2;
    int ret = d ? d->optSteerReturn : 2;
    float a;
    if (type == 0) {
        // Touch steering builds on the angle the wheel already has, so it grows frame by frame;
        // tilt steering sets the angle outright.
        float cur = wfl ? wfl->steerAngle() : 0.0f;
        a = touchSteer(cur, engine().input().axis("Horizontal"), TL, TR, rate, ret);
    } else {
        a = tiltAngle(engine().input().acceleration().x, rate);
    }
    if (wfl) wfl->setSteerAngle(a);
    if (wfr) wfr->setSteerAngle(a);
}

void Car::engineSound() {
    if (!audiosource) return;
    audiosource->volume = speed2 < 2 ? 0.0f : 0.3f;
    // Passing the present pitch as `last` leaves the sound unchanged at the two speeds the rule
    // excludes.
    audiosource->pitch = enginePitch(speed2, audiosource->pitch);
}

// ---- wheel settings -----------------------------------------------------------------------

void Car::SetStifness(float stf) {
    // Ice cuts grip to a tenth in both directions: a stiffness of 1 becomes 0.1 forward and about
    // 0.067 sideways.
    if (onIce) stf /= 10;
    if (!wfl) return;
    // The front-left wheel is the pattern: its curves are copied with a new stiffness and given to
    // all wheels, so any difference between wheels is lost. Without that wheel nothing changes.
    tr::FrictionCurve fwd = wfl->forwardFriction();
    fwd.stiffness = stf;
    tr::FrictionCurve side = wfl->sidewaysFriction();
    side.stiffness = stf / 1.5f;
    for (tr::CarWheel* w : wheels())
        w->setForwardFriction(fwd);
    for (tr::CarWheel* w : wheels())
        w->setSidewaysFriction(side);
}

// Takes both stiffness values as they are, with no ice factor and no fixed ratio between them.
void Car::SetStifnessDual(float stFW, float stSW) {
    if (!wfl) return;
    tr::FrictionCurve fwd = wfl->forwardFriction();
    fwd.stiffness = stFW;
    tr::FrictionCurve side = wfl->sidewaysFriction();
    side.stiffness = stSW;
    for (tr::CarWheel* w : wheels())
        w->setForwardFriction(fwd);
    for (tr::CarWheel* w : wheels())
        w->setSidewaysFriction(side);
}

void Car::SetMotorTorque(float ldt) {
    // Keeps later calls, such as those from a reset, from driving a wreck.
    if (isCrashed) ldt = 0;
    for (tr::CarWheel* w : {wrl.get(), wrr.get(), wfl.get(), wfr.get()})
        if (w) w->setMotorTorque(ldt);
}

void Car::SetBrakeTorque(float lbt) {
    if (isCrashed) lbt = kCrashedBrake;
    for (tr::CarWheel* w : {wfl.get(), wfr.get(), wrl.get(), wrr.get()})
        if (w) w->setBrakeTorque(lbt);
}

// ---- contacts -------------------------------------------------------------------------------

void Car::onTriggerEnter(tr::Collider* other) {
    tr::Object* o = other ? other->object() : nullptr;
    if (!o) return;
    const std::string& g = o->tag();
    SoundEffects* fx = audioScript.get();
    if (g == "puBoost") {
        if (fx) fx->playPickup();
        // The boost runs as a routine, so a second one picked up meanwhile waits its turn.
        startRoutine(yldBoost());
        engine().destroy(o);
    } else if (g == "puSpeed") {
        if (fx) fx->playPickup();
        extraSpeed += 0.5f;
        engine().destroy(o);
    } else if (g == "puTorque") {
        if (fx) fx->playPickup();
        extraTorque += 1;
        engine().destroy(o);
    } else if (g == "pdBoost") {
        // Unlike the pickups, the pad is not destroyed and can boost again.
        if (fx) fx->playPickup();
        startRoutine(yldBoost());
    }
    // The guard keeps several crash contacts from making several explosions.
    if ((g == "FAIL" || g == "FAILF") && !isCrashed) crash();
    // This zone costs no crash: the car is stopped and put back at its latest reset point.
    if (g == "FAILR") {
        if (rb_) rb_->setVelocity(tr::Vec3(0));
        SetMotorTorque(0);
        placeAtResetPoint(true);
    }
    if (g == "resetPoint") {
        // Only a higher number counts, so driving back over an earlier point never loses progress.
        // The leading `::` picks the component type over the member of the same name.
        if (auto* rp = o->get<::resetPoint>(); rp && rp->num > resetCnt) resetCnt = rp->num;
    }
}

void Car::onCollision(const tr::Collision& c) {
    // Played for every collision, before the tag is looked at, even when the other side is null.
    if (SoundEffects* fx = audioScript.get()) fx->playThump();
    if (!c.other) return;
    if ((c.other->hasTag("FAIL") || c.other->hasTag("FAILF")) && !isCrashed) crash();
}

// ---- crash ----------------------------------------------------------------------------------

namespace {
void hideRenderers(tr::Object* o) {
    // An inactive object ends the descent, so its renderers and those below it keep their
    // settings. Only renderers are switched off: the car object stays active and its frame work
    // goes on braking.
    if (!o->activeInHierarchy()) return;
    for (tr::MeshRenderer* r : o->getAll<tr::MeshRenderer>())
        r->setEnabled(false);
    for (tr::Object* c : o->children())
        hideRenderers(c);
}
} // namespace

void Car::crash() {
    tr::Engine& e = engine();
    MainControl::FAIL = true;
    hideRenderers(object());
    if (tr::Object* s = e.find("cshadow")) s->setActive(false);
    if (tr::Object* t = e.find("taillights")) t->setActive(false);
    SetMotorTorque(0);
    // `isCrashed` is still false here, so 30 is applied; the next frame's call raises it to 90.
    SetBrakeTorque(kStateBrake);
    if (!explosion.empty()) e.instantiate(explosion, object()->position(), object()->rotation());
    isCrashed = true;
    if (SoundEffects* fx = audioScript.get()) fx->isCrashed = true;
}

// ---- reset and boost ------------------------------------------------------------------------

tr::Object* Car::resetMarker() {
    if (resetPoint.empty()) {
        tr::log("Car: scene '" + engine().sceneName() + "' has no reset points; the car stays");
        return nullptr;
    }
    int last = static_cast<int>(resetPoint.size()) - 1;
    // With three entries, a counter of 5 gives index 2 and a negative one gives 0.
    int i = resetCnt < 0 ? 0 : (resetCnt > last ? last : resetCnt);
    if (i != resetCnt)
        tr::log("Car: scene '" + engine().sceneName() + "' has no reset point " +
                std::to_string(resetCnt) + "; the car goes to reset point " + std::to_string(i));
    tr::Object* m = resetPoint[static_cast<size_t>(i)].get();
    if (!m)
        tr::log("Car: reset point " + std::to_string(i) + " of scene '" + engine().sceneName() +
                "' is gone; the car stays");
    return m;
}

void Car::placeAtResetPoint(bool rotationFirst) {
    tr::Object* m = resetMarker();
    // Without a marker the car keeps its place and its spin; callers have already cleared its
    // velocity and motor torque.
    if (!m) return;
    // A car put back while it tumbles should not go on tumbling.
    if (rb_) rb_->setAngularVelocity(tr::Vec3(0));
    if (rotationFirst) object()->setRotation(m->rotation());
    object()->setPosition(m->position());
    if (!rotationFirst) object()->setRotation(m->rotation());
}

void Car::resetCar() {
    // Sets the camera's aim back to the low chase, which the "reset" button does not do. The
    // camera then eases there over the following physics steps.
    if (CameraSensor* s = camSensScript.get()) {
        s->targetHeight = 0.3f;
        s->targetDistance = 1;
    }
    if (rb_) rb_->setVelocity(tr::Vec3(0));
    SetMotorTorque(0);
    placeAtResetPoint(false);
}

// Cuts the motor once; braking follows from steer() while the END flag is set.
void Car::finishLevel() { SetMotorTorque(0); }

void Car::enableBoost() { startRoutine(yldBoost()); }

tr::Routine Car::yldBoost() {
    // Boosts queue instead of adding up: two started together give about four seconds at 45 and
    // 25, not two seconds at a higher level.
    while (isBoosting)
        co_await tr::waitFrame();
    isBoosting = true;
    torque = 45;
    maxSpeed = 25;
    co_await tr::waitSeconds(2);
    torque = 30;
    maxSpeed = 20;
    isBoosting = false;
}

// ---- sound and score ------------------------------------------------------------------------

void Car::audioPause() {
    // Uses the audio source on the car's own object, which need not be the one in `audiosource`.
    if (auto* a = object()->get<tr::AudioSource>()) a->pause();
}

void Car::audioUnPause() {
    if (auto* a = object()->get<tr::AudioSource>()) a->play();
}

void Car::audioUnPause2() { startRoutine(aup2()); }

tr::Routine Car::aup2() {
    co_await tr::waitSeconds(0.5);
    audioUnPause();
}

int Car::calcScore() const {
    if (resetCnt == 0) return 0;
    const MainControl* mc = controlScript.get();
    if (!mc) return 0;
    // No reset point past the first: nothing to share out (no division by zero).
    int p = mc->rpCount > 1 ? 2000 / (mc->rpCount - 1) : 0;
    float t = mc->gameTime * 10.0f;
    // Time costs at most one share. With share 500, counter 4 and `gameTime` 90, T is 900 and the
    // score is 2000 - 125 = 1875. From 360 on the whole share is gone, leaving 1500.
    if (t < 3600) {
        int T = static_cast<int>(t);
        return p * resetCnt - (p * T) / 3600;
    }
    return p * (resetCnt - 1);
}

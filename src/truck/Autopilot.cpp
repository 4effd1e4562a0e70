#include "truck/Autopilot.h"

#include <algorithm>
#include <cmath>

#include "engine/app/Runner.h"
#include "engine/core/Engine.h"
#include "engine/core/Log.h"
#include "engine/core/Object.h"
#include "engine/core/Script.h"
#include "engine/physics/RigidBody.h"
#include "engine/physics/TruckWheel.h"
#include "stage/GameControl.h"
#include "stage/wayPoint.h"
#include "truck/carDriver.h"

TR_REGISTER_MODULE(Autopilot, 900);

namespace {
// Tuning of the driver; times in seconds of game time.
constexpr float kStartDelay = 0.5f;    // a player needs a moment to tap start
constexpr float kFullSteerAngle = 25;  // heading error that asks for full lock
constexpr float kYawDamping = 90;      // degrees per second of turn that cancel full lock
constexpr float kLockSpeed = 7;        // above this speed (units/s) the lock is limited
constexpr float kPlanDeceleration = 3; // units/s^2 the approach to a turn counts on (snow too)
constexpr float kGateReach = 2;        // the checkpoint counts about this far before its middle
constexpr float kStuckSpeed = 0.6f;
constexpr float kStuckTime = 2.5f;
constexpr float kReverseTime = 1.5f;
constexpr float kUpsideTime = 1.5f;
constexpr float kNoProgressTime = 15;
constexpr int kRecoveriesBeforeReset = 3;

struct Registrar {
    Registrar() {
        tr::registerFlag(
            "--autopilot", false,
            [](const std::string&, tr::RunOptions& opt) {
                opt.onStart.push_back([](tr::Engine& e) {
                    if (auto* a = e.module<Autopilot>()) a->setOn(true);
                });
                return true;
            },
            "drive every stage and course with the autopilot (a developer aid)");
        tr::Script::addCommand("autopilot", [](tr::Engine& e, const std::vector<std::string>& a) {
            tr::Script::Step s;
            if (a.size() != 2 || (a[1] != "on" && a[1] != "off")) {
                s.error = "usage: autopilot on|off";
                return s;
            }
            if (auto* ap = e.module<Autopilot>()) ap->setOn(a[1] == "on");
            return s;
        });
    }
} registrar;
} // namespace

void Autopilot::setOn(bool on) {
    if (on != on_) tr::log(std::string("autopilot ") + (on ? "on" : "off"));
    // A finish in the very frame it is switched off still counts.
    if (GameControl* gc = GameControl::gc.get(); on_ && gc && gc->FINISH && lastActive_ != -2)
        ++finishes_;
    on_ = on;
    sceneLoaded();
    if (!on) {
        if (GameControl* gc = GameControl::gc.get()) write(*gc, {});
    }
}

void Autopilot::sceneLoaded() {
    waited_ = slowFor_ = upsideFor_ = reverseFor_ = noProgressFor_ = 0;
    bestDistance_ = 1e30f;
    lastActive_ = -1;
    recoveries_ = 0;
}

void Autopilot::report(nlohmann::json& out) {
    out["autopilot"] = {{"on", on_}, {"resets", resets_}, {"finishes", finishes_}};
}

void Autopilot::write(GameControl& gc, const Inputs& in) {
    gc.IFW = in.fw;
    gc.IBW = in.bw;
    gc.IL = in.left;
    gc.IR = in.right;
}

Autopilot::Inputs Autopilot::steerToward(tr::Vec3 pos, tr::Quat rot, float speed, float yawRate,
                                         tr::Vec3 target, tr::Vec3 next, float topSpeed) {
    Inputs in;
    tr::Vec3 d = target - pos;
    float want = glm::degrees(std::atan2(d.x, d.z));
    float err = tr::deltaAngle(tr::heading(rot), want);
    // Steer for the heading error, damped by how fast the truck already turns;
    // at speed a little lock goes a long way (and a lot spins the truck).
    float steer = err / kFullSteerAngle - yawRate / kYawDamping;
    float lock = std::clamp(kLockSpeed / std::max(std::fabs(speed), 1.0f), 0.35f, 1.0f);
    steer = std::clamp(steer, -lock, lock);
    in.right = std::max(steer, 0.0f);
    in.left = std::max(-steer, 0.0f);
    // Slow for sharp turns and near the checkpoint; never below a crawl.
    float dist = std::hypot(d.x, d.z);
    float turn = std::min(std::fabs(err) / 70.0f, 1.0f);
    float cruise = std::min(topSpeed * 0.8f, 16.0f);
    float wanted = std::max(cruise * (1 - 0.75f * turn), 4.0f);
    // Arrive at the checkpoint no faster than the turn toward the one after it
    // allows, braking in time as a player would: turning in while braking hard
    // spins a fast truck.
    if (glm::length(next - target) > 0.1f) {
        tr::Vec3 e = next - target;
        float after = std::fabs(tr::deltaAngle(want, glm::degrees(std::atan2(e.x, e.z))));
        float slow = std::min(after / 90.0f, 1.0f);
        float corner = std::max(cruise * (1 - 0.7f * slow), 4.0f);
        float room = std::max(dist - kGateReach, 0.0f);
        wanted = std::min(wanted, std::sqrt(corner * corner + 2 * kPlanDeceleration * room));
    }
    // Releasing the throttle already brakes every wheel; the pedal back is for
    // arriving far too fast.
    if (speed < wanted - 0.5f)
        in.fw = 1;
    else if (speed > wanted + 6)
        in.bw = 0.6f;
    else if (speed < wanted + 1)
        in.fw = 0.35f;
    return in;
}

void Autopilot::beforePhysics() {
    if (!on_) return;
    GameControl* gc = GameControl::gc.get();
    if (!gc) return;
    carDriver* car = gc->plrCar.get();
    if (!car) return;
    float dt = engine_.deltaTime();
    if (gc->PAUSE) return; // the player left it paused: leave it so
    if (gc->START) {
        write(*gc, {});
        waited_ += dt > 0 ? dt : engine_.unscaledDeltaTime();
        if (waited_ >= kStartDelay) gc->startLevel();
        return;
    }
    if (gc->FINISH) {
        if (lastActive_ != -2) ++finishes_;
        lastActive_ = -2;
        write(*gc, {});
        return;
    }
    drive(*gc, *car, dt);
}

void Autopilot::drive(GameControl& gc, carDriver& car, float dt) {
    int n = static_cast<int>(gc.waypoints.size());
    if (gc.lvlType == 0 || gc.activeWP < 0 || gc.activeWP >= n || !gc.waypoints[gc.activeWP]) {
        write(gc, {}); // free driving has nowhere to go
        return;
    }
    tr::Object* truck = car.object();
    tr::Vec3 pos = truck->position();
    tr::Quat rot = truck->rotation();
    tr::Vec3 target = gc.waypoints[gc.activeWP]->object()->position();
    tr::Vec3 vel = car.RB ? car.RB->velocity() : tr::Vec3(0);
    float forwardSpeed = glm::dot(vel, truck->forward());

    if (gc.activeWP != lastActive_) {
        lastActive_ = gc.activeWP;
        bestDistance_ = 1e30f;
        noProgressFor_ = 0;
        recoveries_ = 0;
    }
    float dist = glm::length(target - pos);
    if (dist < bestDistance_ - 0.5f) {
        bestDistance_ = dist;
        noProgressFor_ = 0;
    } else {
        noProgressFor_ += dt;
    }
    upsideFor_ = truck->up().y < 0.3f ? upsideFor_ + dt : 0;

    bool reset = upsideFor_ > kUpsideTime || noProgressFor_ > kNoProgressTime ||
                 recoveries_ >= kRecoveriesBeforeReset;
    if (reset) {
        const char* why = upsideFor_ > kUpsideTime           ? "upside down"
                          : noProgressFor_ > kNoProgressTime ? "no progress"
                                                             : "stuck";
        tr::log("autopilot: reset at checkpoint " + std::to_string(gc.activeWP) + " (" + why + ")");
        gc.resetCar(); // the reset button
        ++resets_;
        upsideFor_ = noProgressFor_ = slowFor_ = reverseFor_ = 0;
        recoveries_ = 0;
        bestDistance_ = 1e30f;
        write(gc, {});
        return;
    }

    int after = std::min(gc.activeWP + 1, n - 1);
    tr::Vec3 next = gc.waypoints[after] ? gc.waypoints[after]->object()->position() : target;
    // Degrees per second, clockwise seen from above (as headings grow).
    float yawRate = car.RB ? glm::degrees(car.RB->angularVelocity().y) : 0.0f;
    Inputs in = steerToward(pos, rot, forwardSpeed, yawRate, target, next, car.topSpeed);
    bool airborne = true;
    for (auto& w : car.wheels)
        if (w.wc && w.wc->isGrounded()) airborne = false;
    if (airborne) {
        // In the air throttle and steering only pitch and roll the truck.
        write(gc, {});
        return;
    }
    if (reverseFor_ > 0) {
        // Back out with the wheel turned the other way.
        reverseFor_ -= dt;
        std::swap(in.left, in.right);
        in.fw = 0;
        in.bw = 1;
        write(gc, in);
        return;
    }
    slowFor_ = (in.fw > 0.5f && glm::length(vel) < kStuckSpeed) ? slowFor_ + dt : 0;
    if (slowFor_ > kStuckTime) {
        slowFor_ = 0;
        reverseFor_ = kReverseTime;
        ++recoveries_;
    }
    write(gc, in);
}

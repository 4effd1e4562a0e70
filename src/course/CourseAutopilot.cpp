#include "course/CourseAutopilot.h"

#include <algorithm>
#include <cmath>

#include "course/Car.h"
#include "course/CourseRoute.h"
#include "course/Finish.h"
#include "course/MainControl.h"
#include "course/TouchDetect.h"
#include "course/UIImageTouchDetection.h"
#include "engine/core/Engine.h"
#include "engine/core/Log.h"
#include "engine/core/Object.h"
#include "engine/physics/BoxCollider.h"
#include "engine/physics/RigidBody.h"
#include "engine/ui/UiSystem.h"
#include "state/DATA.h"
#include "truck/Autopilot.h"

TR_REGISTER_MODULE(CourseAutopilot, 901);

namespace {
// Tuning; speeds in the car's km/h, times in seconds of game time.
constexpr float kStartDelay = 0.5f;  // a player needs a moment to press play
constexpr float kReach = 1.2f;       // a route point counts this close
constexpr float kCorridor = 4;       // ... or once passed within this much to the side
constexpr float kSteerGain = 1.1f;   // degrees of steer per degree of heading error
constexpr float kYawDamping = 0.12f; // degrees of steer taken off per degree/s of turn
constexpr float kCornerSpeed = 9;    // km/h for a right-angle turn at the next point
constexpr float kSlowDistance = 4;   // the turn ahead slows the car from this far
constexpr float kStuckSpeed = 1.5f;  // km/h: below this with throttle held, stuck
constexpr float kStuckTime = 1.2f;
constexpr float kReverseTime = 0.9f;
constexpr float kUpsideTime = 1.0f;
constexpr float kNoProgressTime = 10;
constexpr int kRecoveriesBeforeReset = 3;
constexpr float kBallGap = 0.55f;  // behind the ball's centre, before the push
constexpr float kPushSpeed = 11;   // km/h while pushing the ball
constexpr float kBallReach = 1.5f; // a ball route point counts this close

float flatDistance(tr::Vec3 a, tr::Vec3 b) { return std::hypot(a.x - b.x, a.z - b.z); }

tr::Vec3 flatDir(tr::Vec3 from, tr::Vec3 to) {
    tr::Vec3 d(to.x - from.x, 0, to.z - from.z);
    float l = glm::length(d);
    return l > 1e-4f ? d / l : tr::Vec3(0, 0, 1);
}

float headingTo(tr::Vec3 from, tr::Vec3 to) {
    return glm::degrees(std::atan2(to.x - from.x, to.z - from.z));
}

bool autopilotOn(tr::Engine& e) {
    Autopilot* a = e.module<Autopilot>();
    return a && a->on();
}
} // namespace

CourseAutopilot::Hold CourseAutopilot::steerHold(float angle, float wanted, int rate) {
    Hold h;
    float half = 0.5f * static_cast<float>(std::max(rate, 1));
    if (angle < wanted - half)
        h.right = true;
    else if (angle > wanted + half)
        h.left = true;
    return h;
}

void CourseAutopilot::sceneLoaded() {
    routed_ = false;
    driving_ = false;
    held_ = false;
    route_.clear();
    ballRoute_.clear();
    next_ = nextBall_ = 0;
    waited_ = stuckFor_ = reverseFor_ = upsideFor_ = noProgressFor_ = 0;
    bestDistance_ = 1e30f;
    recoveries_ = 0;
    counted_ = false;
    pushing_ = false;
}

void CourseAutopilot::report(nlohmann::json& out) {
    out["courseAutopilot"] = {{"finishes", finishes_}, {"crashes", crashes_}, {"resets", resets_}};
}

bool CourseAutopilot::pressButton(const std::string& image) {
    tr::UiSystem* ui = engine_.module<tr::UiSystem>();
    std::string err;
    return ui && !image.empty() && ui->gui().pressButton(image, err);
}

void CourseAutopilot::apply(Car& car, const Hold& h) {
    held_ = true;
    if (TouchDetect* td = engine_.findComponent<TouchDetect>()) {
        auto set = [](const tr::Ref<UIImageTouchDetection>& i, bool on) {
            if (i) i->isTouched = on;
        };
        set(td->gui_up, h.fw);
        set(td->gui_down, h.bw);
        set(td->gui_left, h.left);
        set(td->gui_right, h.right);
        return;
    }
    car.FW = h.fw;
    car.BW = h.bw;
    car.TL = h.left;
    car.TR = h.right;
}

void CourseAutopilot::release(Car* car) {
    if (!held_) return;
    held_ = false;
    if (car) apply(*car, {});
    held_ = false;
    engine_.input().setTilt(0);
}

void CourseAutopilot::beforePhysics() {
    MainControl* mc = MainControl::mc.get();
    Car* car = mc ? mc->carScript.get() : nullptr;
    if (!autopilotOn(engine_) || !mc || !car) {
        release(car);
        return;
    }
    float dt = engine_.deltaTime();
    if (MainControl::START) {
        waited_ += engine_.unscaledDeltaTime();
        if (waited_ >= kStartDelay && pressButton(mc->playBtn)) waited_ = 0;
        return;
    }
    if (MainControl::PAUSE) return; // the player left it paused: leave it so
    if (MainControl::END || MainControl::FAIL) {
        release(car);
        return;
    }
    if (!routed_) buildRoute(*mc, *car);
    drive(*mc, *car, dt);
}

void CourseAutopilot::afterPhysics(float) {
    // Finishes and crashes happen in the physics step: counted in its frame, so
    // a script that switches the autopilot off right after still sees them.
    MainControl* mc = MainControl::mc.get();
    if (counted_ || !mc || !autopilotOn(engine_) || !(MainControl::END || MainControl::FAIL))
        return;
    counted_ = true;
    if (MainControl::END) {
        ++finishes_;
        tr::log("course autopilot: finished in " + mc->timeText());
    } else {
        ++crashes_;
        tr::log("course autopilot: crashed");
    }
}

// ---- the way --------------------------------------------------------------------------------

void CourseAutopilot::buildRoute(MainControl& mc, Car& car) {
    routed_ = true;
    start_ = car.object()->position();
    const CourseRoute* marks = engine_.findComponent<CourseRoute>();
    if (marks && !marks->points.empty()) {
        route_ = marks->points;
    } else {
        for (size_t i = 1; i < car.resetPoint.size(); ++i)
            if (tr::Object* m = car.resetPoint[i].get()) route_.push_back(m->position());
    }
    // The finish that ends the way (the car's, or the ball's in a ball course).
    ballCourse_ = mc.levelType == "soccer" && engine_.findWithTag("ball");
    tr::Vec3 from = route_.empty() ? start_ : route_.back();
    const Finish* best = nullptr;
    float bestD = 1e30f;
    for (auto& o : engine_.objects()) {
        const Finish* f = o->activeInHierarchy() ? o->get<Finish>() : nullptr;
        if (!f || f->ball != ballCourse_) continue;
        float d = glm::length(o->position() - (ballCourse_ ? start_ : from));
        if (d < bestD) {
            bestD = d;
            best = f;
        }
    }
    if (ballCourse_) {
        if (marks) ballRoute_ = marks->ballPoints;
        if (best) {
            // Into the goal square on: from a little in front of its mouth to
            // the middle of its volume (the goal faces its own -Z).
            tr::Object* g = best->object();
            tr::Vec3 in = g->forward();
            tr::Vec3 middle = g->position();
            if (auto* box = g->get<tr::BoxCollider>()) middle = g->toWorldPoint(box->center);
            ballRoute_.push_back(g->position() - in * 1.2f);
            ballRoute_.push_back(middle);
        }
        if (ballRoute_.empty()) ballCourse_ = false;
    } else if (best) {
        route_.push_back(best->object()->position());
    }
    if (route_.empty() && !ballCourse_)
        tr::log("course autopilot: scene '" + engine_.sceneName() + "' has no way to a finish");
}

bool CourseAutopilot::carTarget(Car& car, tr::Vec3& target, float& wanted) {
    tr::Vec3 pos = car.object()->position();
    // Points reached, or passed close by, count.
    while (next_ < route_.size()) {
        tr::Vec3 p = route_[next_];
        tr::Vec3 prev = next_ > 0 ? route_[next_ - 1] : start_;
        tr::Vec3 along = flatDir(prev, p);
        tr::Vec3 off(pos.x - p.x, 0, pos.z - p.z);
        float ahead = glm::dot(off, along);
        float side = glm::length(off - along * ahead);
        if (flatDistance(pos, p) < kReach || (ahead > 0 && side < kCorridor)) {
            ++next_;
            bestDistance_ = 1e30f;
            noProgressFor_ = 0;
            continue;
        }
        break;
    }
    if (next_ >= route_.size()) {
        if (route_.empty()) return false;
        // Past the last point without a finish: drive on through it.
        target =
            route_.back() + flatDir(next_ > 1 ? route_[next_ - 2] : start_, route_.back()) * 5.0f;
    } else {
        target = route_[next_];
    }
    float top = car.maxSpeed + car.extraSpeed;
    wanted = top;
    if (next_ + 1 < route_.size()) {
        // Slow for the turn at the point ahead, as a player would.
        float turn =
            std::fabs(tr::deltaAngle(headingTo(pos, target), headingTo(target, route_[next_ + 1])));
        float corner = top - (top - kCornerSpeed) * std::min(turn / 90.0f, 1.0f);
        float d = flatDistance(pos, target);
        if (d < kSlowDistance)
            wanted = std::min(wanted, corner + (top - corner) * d / kSlowDistance);
    }
    return true;
}

bool CourseAutopilot::ballTarget(Car& car, tr::Vec3& target, float& wanted) {
    tr::Object* ball = engine_.findWithTag("ball");
    if (!ball || ballRoute_.empty()) return false;
    tr::Vec3 b = ball->position();
    while (nextBall_ + 1 < ballRoute_.size() && flatDistance(b, ballRoute_[nextBall_]) < kBallReach)
        ++nextBall_;
    tr::Vec3 dir = flatDir(b, ballRoute_[nextBall_]);
    tr::Vec3 right(dir.z, 0, -dir.x);
    tr::Vec3 pos = car.object()->position();
    tr::Vec3 off(pos.x - b.x, 0, pos.z - b.z);
    float along = glm::dot(off, dir), side = glm::dot(off, right);
    float dist = glm::length(off);
    float facing = std::fabs(tr::deltaAngle(tr::heading(car.object()->rotation()),
                                            glm::degrees(std::atan2(dir.x, dir.z))));
    // Push only while lined up behind the ball and facing its way; else get
    // back behind it along the line to its goal.
    if (pushing_)
        pushing_ = along < -0.2f && std::fabs(side) < 0.22f && facing < 18 && dist < 1.3f;
    else
        pushing_ = along < -0.3f && std::fabs(side) < 0.15f && facing < 10 && dist < 1.1f;
    float top = car.maxSpeed + car.extraSpeed;
    if (pushing_) {
        // The flat nose sends the ball the way the car heads, wherever on the
        // nose it sits: hold the heading on the line to the ball's goal.
        target = pos + dir;
        wanted = kPushSpeed;
    } else if (along > -0.35f) {
        // Beside or ahead of the ball: round it on the near side, clear of it.
        float s = side >= 0 ? 1.0f : -1.0f;
        target = b + right * (s * 1.0f) - dir * 0.8f;
        wanted = 7;
    } else {
        // Behind it: come in along the line, from further back the further off
        // the line the car is, slowing as it arrives.
        float back =
            kBallGap + std::clamp(std::fabs(side) * 1.5f + 0.4f * (dist - 1.0f), 0.0f, 2.5f);
        target = b - dir * back;
        wanted = std::min(top, 4 + 3 * flatDistance(pos, target));
    }
    return true;
}

// ---- driving --------------------------------------------------------------------------------

void CourseAutopilot::drive(MainControl& mc, Car& car, float dt) {
    tr::Object* o = car.object();
    tr::RigidBody* rb = car.body();
    tr::Vec3 pos = o->position();
    float speed = car.currentSpeed();
    if (retarget_) {
        // Back at a reset point: take up the way from the nearest point.
        retarget_ = false;
        float best = 1e30f;
        for (size_t i = 0; i < route_.size(); ++i)
            if (float d = flatDistance(route_[i], pos); d < best) {
                best = d;
                next_ = i;
            }
    }
    tr::Vec3 target;
    float wanted = 0;
    bool have = ballCourse_ ? ballTarget(car, target, wanted) : carTarget(car, target, wanted);
    if (!have) {
        apply(car, {});
        return;
    }

    // Progress (of the ball, in a ball course) and trouble.
    float dist = flatDistance(pos, target);
    if (tr::Object* ball = ballCourse_ ? engine_.findWithTag("ball") : nullptr)
        dist = flatDistance(ball->position(), ballRoute_[nextBall_]) +
               0.2f * flatDistance(pos, target);
    if (dist < bestDistance_ - 0.3f) {
        bestDistance_ = dist;
        noProgressFor_ = 0;
    } else {
        noProgressFor_ += dt;
    }
    upsideFor_ = o->up().y < 0.4f ? upsideFor_ + dt : 0;
    if (upsideFor_ > kUpsideTime || noProgressFor_ > kNoProgressTime ||
        recoveries_ >= kRecoveriesBeforeReset) {
        const char* why = upsideFor_ > kUpsideTime           ? "on its side"
                          : noProgressFor_ > kNoProgressTime ? "no progress"
                                                             : "stuck";
        if (pressButton(mc.resetBtn)) {
            tr::log(std::string("course autopilot: reset (") + why + ")");
            ++resets_;
            retarget_ = true;
        }
        upsideFor_ = noProgressFor_ = stuckFor_ = reverseFor_ = 0;
        recoveries_ = 0;
        bestDistance_ = 1e30f;
        apply(car, {});
        return;
    }

    DATA* d = DATA::gd.get();
    int rate = d ? d->optSteerRate : 2;
    bool tilt = d && d->optControlType != 0;
    float err = tr::deltaAngle(tr::heading(o->rotation()), headingTo(pos, target));
    float yawRate = rb ? glm::degrees(rb->angularVelocity().y) : 0.0f;
    float want = std::clamp(err * kSteerGain - yawRate * kYawDamping, -21.0f, 21.0f);
    float angle = car.wfl ? car.wfl->steerAngle() : 0.0f;
    Hold h = steerHold(angle, want, rate);
    if (tilt) {
        // Tilt steering: lean the phone as far as the angle asks.
        engine_.input().setTilt(std::clamp(want / (16.0f * static_cast<float>(rate)), -1.0f, 1.0f));
        h.left = h.right = false;
    }

    // A sharp heading error asks for a slower car.
    wanted =
        std::min(wanted, std::max(car.maxSpeed + car.extraSpeed - std::fabs(err) * 0.15f, 6.0f));
    if (reverseFor_ > 0) {
        // Back out with the wheel the other way.
        reverseFor_ -= dt;
        Hold r = steerHold(angle, -want, rate);
        r.bw = true;
        apply(car, r);
        return;
    }
    if (speed < wanted - 1)
        h.fw = true;
    else if (speed > wanted + 4 && speed > 3)
        h.bw = true; // against the motion: the brake
    stuckFor_ = (h.fw && std::fabs(speed) < kStuckSpeed) ? stuckFor_ + dt : 0;
    if (stuckFor_ > kStuckTime) {
        stuckFor_ = 0;
        reverseFor_ = kReverseTime;
        ++recoveries_;
    }
    apply(car, h);
}

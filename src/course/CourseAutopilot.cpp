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
#include "props/RotateObject.h"
#include "state/DATA.h"
#include "truck/Autopilot.h"

TR_REGISTER_MODULE(CourseAutopilot, 901);

// Sections: helpers, the line, arms, module work, the way, driving.

namespace {
// Tuning; speeds in the car's km/h, times in seconds of game time.
constexpr float kStartDelay = 0.5f;  // a player needs a moment to press play
constexpr float kWheelbase = 0.48f;  // the course car's, for the steering geometry
constexpr float kSteerGain = 1.3f;   // on the geometric angle: the tyres slip a little
constexpr float kYawDamping = 0.05f; // degrees of steer taken off per degree/s of turn
constexpr float kBrake = 3.0f;       // m/s^2 it counts on to slow for a cap ahead
constexpr float kCapLookahead = 25;  // metres of caps it looks at
constexpr float kStuckSpeed = 1.5f;  // km/h: below this with throttle held, stuck
constexpr float kStuckTime = 1.2f;
constexpr float kReverseTime = 0.9f;
constexpr float kUpsideTime = 1.0f;
constexpr float kNoProgressTime = 10;
constexpr int kRecoveriesBeforeReset = 3;
constexpr float kJump = 1.5f;      // metres the car moved in a frame: a reset put it back
constexpr float kBallGap = 0.55f;  // behind the ball's centre, before the push
constexpr float kPushSpeed = 11;   // km/h while pushing the ball
constexpr float kBallReach = 0.8f; // the ball is pushed toward its way this far ahead
// The car, for clearing arms: a capsule along its heading, and a margin.
constexpr float kCarHalf = 0.33f, kCarRadius = 0.26f, kArmMargin = 0.25f;
constexpr float kArmBrake = 2.5f; // m/s^2 it counts on to stop before an arm
constexpr float kArmLook = 12;    // metres ahead it watches for arms

float flatDistance(tr::Vec3 a, tr::Vec3 b) { return std::hypot(a.x - b.x, a.z - b.z); }

tr::Vec3 flatDir(tr::Vec3 from, tr::Vec3 to) {
    tr::Vec3 d(to.x - from.x, 0, to.z - from.z);
    float l = glm::length(d);
    return l > 1e-4f ? d / l : tr::Vec3(0, 0, 1);
}

float headingTo(tr::Vec3 from, tr::Vec3 to) {
    return glm::degrees(std::atan2(to.x - from.x, to.z - from.z));
}

float ms(float kmh) { return kmh / 3.6f; }
float kmh(float ms) { return ms * 3.6f; }

bool autopilotOn(tr::Engine& e) {
    Autopilot* a = e.module<Autopilot>();
    return a && a->on();
}

// Distance between two flat segments.
float pointSegment(glm::vec2 p, glm::vec2 a, glm::vec2 b) {
    glm::vec2 d = b - a;
    float l2 = glm::dot(d, d);
    float t = l2 < 1e-12f ? 0.0f : std::clamp(glm::dot(p - a, d) / l2, 0.0f, 1.0f);
    return glm::length(p - (a + d * t));
}

float segmentSegment(glm::vec2 a, glm::vec2 b, glm::vec2 c, glm::vec2 d) {
    auto cross = [](glm::vec2 u, glm::vec2 v) { return u.x * v.y - u.y * v.x; };
    float d1 = cross(b - a, c - a), d2 = cross(b - a, d - a);
    float d3 = cross(d - c, a - c), d4 = cross(d - c, b - c);
    if (((d1 > 0) != (d2 > 0)) && ((d3 > 0) != (d4 > 0))) return 0; // they cross
    return std::min({pointSegment(a, c, d), pointSegment(b, c, d), pointSegment(c, a, b),
                     pointSegment(d, a, b)});
}

glm::vec2 flat(tr::Vec3 v) { return {v.x, v.z}; }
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

// ---- the line -------------------------------------------------------------------------------

void CourseAutopilot::Line::build(std::vector<tr::Vec3> points) {
    p = std::move(points);
    at.assign(p.size(), 0);
    for (size_t i = 1; i < p.size(); ++i)
        at[i] = at[i - 1] + flatDistance(p[i - 1], p[i]);
}

size_t CourseAutopilot::Line::segmentAt(float s) const {
    if (p.size() < 2) return 0;
    auto it = std::upper_bound(at.begin(), at.end(), s);
    size_t i = it == at.begin() ? 0 : static_cast<size_t>(it - at.begin()) - 1;
    return std::min(i, p.size() - 2);
}

tr::Vec3 CourseAutopilot::Line::point(float s) const {
    if (p.empty()) return tr::Vec3(0);
    if (p.size() == 1) return p[0];
    size_t i = segmentAt(s);
    float len = at[i + 1] - at[i];
    // Past either end: on along the end segment.
    float t = len > 1e-6f ? (s - at[i]) / len : 0.0f;
    return p[i] + (p[i + 1] - p[i]) * t;
}

float CourseAutopilot::Line::project(tr::Vec3 q, size_t from, size_t to) const {
    if (p.size() < 2) return 0;
    to = std::min(to, p.size() - 1);
    float best = 1e30f, bestS = at[std::min(from, at.size() - 1)];
    for (size_t i = from; i < to; ++i) {
        glm::vec2 a = flat(p[i]), b = flat(p[i + 1]), d = b - a;
        float l2 = glm::dot(d, d);
        float t = l2 < 1e-12f ? 0.0f : std::clamp(glm::dot(flat(q) - a, d) / l2, 0.0f, 1.0f);
        float dist = glm::length(flat(q) - (a + d * t));
        if (dist < best) {
            best = dist;
            bestS = at[i] + t * (at[i + 1] - at[i]);
        }
    }
    return bestS;
}

// ---- arms -----------------------------------------------------------------------------------

bool CourseAutopilot::clearOfArm(const Line& line, float s, float v, float accel, float top,
                                 tr::Vec3 pivot, float heading, const Arm& arm, float exitS) {
    constexpr float dt = 0.04f;
    glm::vec2 c = flat(pivot);
    for (float t = 0; t < 8.0f; t += dt) {
        if (s > exitS) return true;
        tr::Vec3 at = line.point(s);
        tr::Vec3 dir = flatDir(line.point(s - 0.2f), line.point(s + 0.2f));
        glm::vec2 a = flat(at - dir * kCarHalf), b = flat(at + dir * kCarHalf);
        float h = glm::radians(heading + arm.rate * t);
        glm::vec2 u(std::sin(h), std::cos(h));
        if (segmentSegment(a, b, c + u * arm.inner, c + u * arm.outer) <
            kCarRadius + 0.05f + kArmMargin)
            return false;
        v = std::clamp(v + accel * dt, 0.0f, top);
        s += v * dt;
    }
    return true;
}

float CourseAutopilot::armSpeed(Car& car, float s, float top) {
    float wanted = top;
    bool waitingNow = false;
    // The body's speed: a braked wheel reads less than the car goes.
    float v = 0;
    if (tr::RigidBody* rb = car.body())
        v = std::max(0.0f, glm::dot(rb->velocity(), car.object()->forward()));
    for (const Arm& arm : arms_) {
        tr::Object* o = arm.o.get();
        if (!o) continue;
        tr::Vec3 pivot = o->position();
        float reach = arm.outer + kCarHalf + kCarRadius + kArmMargin;
        if (flatDistance(car.object()->position(), pivot) > reach + kArmLook) continue;
        // Where the way enters and leaves the arm's circle, ahead of the car.
        float entry = -1, exit = -1;
        for (float q = s - 1.0f; q < s + kArmLook; q += 0.1f) {
            bool in = flatDistance(line_.point(q), pivot) < reach;
            if (in && entry < 0) entry = q;
            if (!in && entry >= 0) {
                exit = q;
                break;
            }
        }
        if (entry < 0 || exit < 0 || s > exit) continue;
        float heading = tr::heading(o->rotation());
        // Both a slow and a brisk start must get through: the wheels may grip or spin.
        bool clear = clearOfArm(line_, s, v, 2.0f, ms(top), pivot, heading, arm, exit) &&
                     clearOfArm(line_, s, v, 8.0f, ms(top), pivot, heading, arm, exit);
        if (clear) continue;
        float nose = s + kCarHalf + 0.1f;
        if (nose >= entry) {
            // In its circle already: on through, unless stopping where it is
            // keeps clear and going on does not.
            bool go = clearOfArm(line_, s, v, 8.0f, ms(top), pivot, heading, arm, exit);
            if (!go && clearOfArm(line_, s, v, -4.0f, ms(top), pivot, heading, arm, exit)) {
                wanted = 0;
                waitingNow = true;
            }
            continue;
        }
        float room = entry - nose - 0.15f;
        wanted = std::min(wanted, room <= 0 ? 0.0f : kmh(std::sqrt(2 * kArmBrake * room)));
        waitingNow = true;
    }
    if (waitingNow && !waiting_) {
        ++waits_;
        tr::log("course autopilot: waits for a turning arm");
    }
    waiting_ = waitingNow;
    return wanted;
}

// ---- module work ------------------------------------------------------------------------------

void CourseAutopilot::sceneLoaded() {
    routed_ = false;
    driving_ = false;
    held_ = false;
    line_ = Line{};
    caps_.clear();
    arms_.clear();
    ballLine_ = Line{};
    ballProgress_ = 0;
    progress_ = 0;
    havePos_ = false;
    waited_ = stuckFor_ = reverseFor_ = upsideFor_ = noProgressFor_ = 0;
    bestDistance_ = 1e30f;
    recoveries_ = 0;
    counted_ = false;
    pushing_ = false;
    waiting_ = false;
    sincePress_ = 1e6f;
    touch_ = nullptr;
    lookedForTouch_ = false;
}

void CourseAutopilot::report(nlohmann::json& out) {
    out["courseAutopilot"] = {{"finishes", finishes_}, {"crashes", crashes_}, {"resets", resets_},
                              {"falls", falls_},       {"waits", waits_},     {"time", endTime_},
                              {"score", endScore_}};
}

bool CourseAutopilot::pressButton(const std::string& image) {
    tr::UiSystem* ui = engine_.module<tr::UiSystem>();
    std::string err;
    return ui && !image.empty() && ui->gui().pressButton(image, err);
}

void CourseAutopilot::apply(Car& car, const Hold& h) {
    held_ = true;
    if (!lookedForTouch_) {
        lookedForTouch_ = true;
        touch_ = engine_.findComponent<TouchDetect>();
    }
    if (TouchDetect* td = touch_.get()) {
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
    frameTime_ += (engine_.unscaledDeltaTime() - frameTime_) * 0.1f;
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
    endTime_ = mc->gameTime;
    if (Car* car = mc->carScript.get()) endScore_ = car->calcScore();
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
    std::vector<tr::Vec3> points{start_};
    const CourseRoute* marks = engine_.findComponent<CourseRoute>();
    if (marks && !marks->points.empty()) {
        points = marks->points;
        caps_ = marks->speeds;
        for (const tr::ObjectRef& a : marks->arms) {
            tr::Object* o = a.get();
            const auto* box = o ? o->get<tr::BoxCollider>() : nullptr;
            const auto* turn = o ? o->get<RotateObject>() : nullptr;
            if (!box || !turn) continue;
            arms_.push_back({a, std::max(0.0f, box->center.z - box->size.z / 2),
                             box->center.z + box->size.z / 2, turn->rot_speed_y});
        }
    } else {
        for (size_t i = 1; i < car.resetPoint.size(); ++i)
            if (tr::Object* m = car.resetPoint[i].get()) points.push_back(m->position());
    }
    // The finish that ends the way (the car's, or the ball's in a ball course).
    ballCourse_ = mc.levelType == "soccer" && engine_.findWithTag("ball");
    const Finish* best = nullptr;
    float bestD = 1e30f;
    for (auto& o : engine_.objects()) {
        const Finish* f = o->activeInHierarchy() ? o->get<Finish>() : nullptr;
        if (!f || f->ball != ballCourse_) continue;
        float d = glm::length(o->position() - (ballCourse_ ? start_ : points.back()));
        if (d < bestD) {
            bestD = d;
            best = f;
        }
    }
    if (ballCourse_) {
        std::vector<tr::Vec3> ballRoute;
        if (tr::Object* ball = engine_.findWithTag("ball")) ballRoute.push_back(ball->position());
        if (marks)
            ballRoute.insert(ballRoute.end(), marks->ballPoints.begin(), marks->ballPoints.end());
        if (best) {
            // Into the goal square on: from a little in front of its mouth to
            // the middle of its volume (the goal faces its own -Z).
            tr::Object* g = best->object();
            tr::Vec3 in = g->forward();
            tr::Vec3 middle = g->position();
            if (auto* box = g->get<tr::BoxCollider>()) middle = g->toWorldPoint(box->center);
            ballRoute.push_back(g->position() - in * 1.2f);
            ballRoute.push_back(middle);
        }
        if (ballRoute.size() < 2) ballCourse_ = false;
        ballLine_.build(std::move(ballRoute));
        ballCorners_.clear();
        for (size_t i = 1; i + 1 < ballLine_.p.size(); ++i) {
            float turn = tr::deltaAngle(headingTo(ballLine_.p[i - 1], ballLine_.p[i]),
                                        headingTo(ballLine_.p[i], ballLine_.p[i + 1]));
            if (std::fabs(turn) > 30) ballCorners_.push_back(ballLine_.at[i]);
        }
    } else if (best && !(marks && !marks->points.empty())) {
        points.push_back(best->object()->position());
    }
    caps_.resize(points.size(), 0.0f);
    line_.build(std::move(points));
    channel_ = ballCourse_ && marks && marks->points.size() >= 2;
    ballAlong_ = 0;
    if (line_.p.size() < 2 && !ballCourse_)
        tr::log("course autopilot: scene '" + engine_.sceneName() + "' has no way to a finish");
}

bool CourseAutopilot::carTarget(Car& car, tr::Vec3& target, float& wanted) {
    if (line_.p.size() < 2) return false;
    tr::Vec3 pos = car.object()->position();
    // Along the way, forward only: the nearest point a little behind to well ahead.
    size_t from = line_.segmentAt(progress_ - 1.0f), to = line_.segmentAt(progress_ + 6.0f) + 2;
    progress_ = std::max(progress_, line_.project(pos, from, to));
    float v = std::fabs(ms(car.currentSpeed()));
    float look = std::clamp(0.7f + 0.25f * v, 0.8f, 2.4f);
    target = line_.point(progress_ + look);
    float top = car.maxSpeed + car.extraSpeed;
    wanted = top;
    // Caps: the one of the leg the car is on, and those ahead it slows for in time.
    for (size_t j = line_.segmentAt(progress_) + 1; j < line_.p.size(); ++j) {
        float legStart = line_.at[j - 1];
        if (legStart > progress_ + kCapLookahead) break;
        float cap = j < caps_.size() ? caps_[j] : 0.0f;
        if (cap <= 0) continue;
        float d = std::max(0.0f, legStart - progress_ - kCarHalf);
        wanted = std::min(wanted, kmh(std::sqrt(ms(cap) * ms(cap) + 2 * kBrake * d)));
    }
    // The steering moves a step a frame: at a low frame rate the car turns
    // slower, so it goes slower too (at 60 frames a second, as it is).
    float lag = std::clamp(frameTime_ * 60.0f, 1.0f, 4.0f);
    wanted /= std::sqrt(lag);
    if (!arms_.empty()) wanted = std::min(wanted, armSpeed(car, progress_, top));
    if (channel_) {
        // Push the ball ahead; catch up with it when it has rolled on.
        if (tr::Object* ball = engine_.findWithTag("ball")) {
            size_t a = line_.segmentAt(ballAlong_ - 1.0f),
                   b = line_.segmentAt(ballAlong_ + 4.0f) + 2;
            ballAlong_ = std::max(ballAlong_, line_.project(ball->position(), a, b));
        }
        float gap = ballAlong_ - progress_;
        wanted = std::min(wanted, gap < 0.9f ? kPushSpeed : 4 + 4 * (gap - 0.9f));
    }
    return true;
}

bool CourseAutopilot::ballTarget(Car& car, tr::Vec3& target, float& wanted) {
    tr::Object* ball = engine_.findWithTag("ball");
    if (!ball || ballLine_.p.size() < 2) return false;
    tr::Vec3 b = ball->position();
    // The ball's way ahead of where it is now: it goes where the car pushes it.
    size_t from = ballLine_.segmentAt(ballProgress_ - 1.0f);
    size_t to = ballLine_.segmentAt(ballProgress_ + 4.0f) + 2;
    ballProgress_ = std::max(ballProgress_, ballLine_.project(b, from, to));
    // Along the way's tangent, turned back toward the way when the ball is off it.
    tr::Vec3 here = ballLine_.point(ballProgress_);
    tr::Vec3 tangent = flatDir(here, ballLine_.point(ballProgress_ + kBallReach));
    tr::Vec3 across(tangent.z, 0, -tangent.x);
    float offLine = glm::dot(tr::Vec3(b.x - here.x, 0, b.z - here.z), across);
    float turn = glm::radians(std::clamp(-offLine * 30.0f, -25.0f, 25.0f));
    tr::Vec3 dir = tangent * std::cos(turn) + across * std::sin(turn);
    tr::Vec3 right(dir.z, 0, -dir.x);
    tr::Vec3 pos = car.object()->position();
    tr::Vec3 off(pos.x - b.x, 0, pos.z - b.z);
    float along = glm::dot(off, dir), side = glm::dot(off, right);
    float dist = glm::length(off);
    float heading = tr::heading(car.object()->rotation());
    float facing = std::fabs(tr::deltaAngle(heading, glm::degrees(std::atan2(dir.x, dir.z))));
    // Where the ball sits on the car's nose.
    tr::Vec3 nose = flatDir(tr::Vec3(0), car.object()->forward());
    float ahead = -glm::dot(off, nose), beside = -glm::dot(off, tr::Vec3(nose.z, 0, -nose.x));
    bool onNose = ahead > 0.2f && ahead < 0.9f && std::fabs(beside) < 0.24f;
    // Push while the ball rides on the nose and the car heads about its way
    // (turning the car curves the ball); else get back behind it along the
    // line to its goal.
    // Before a sharp corner of its way the push eases off and stops short,
    // so the ball rolls to the corner and the car can get round it.
    float corner = 1e30f;
    for (float c : ballCorners_)
        if (c > ballProgress_ - 0.1f) corner = std::min(corner, c - ballProgress_);
    if (pushing_)
        pushing_ = onNose && facing < 45 && corner > 0.9f;
    else
        pushing_ =
            onNose && along < -0.3f && std::fabs(side) < 0.15f && facing < 12 && corner > 1.2f;
    float top = car.maxSpeed + car.extraSpeed;
    if (pushing_) {
        // The flat nose sends the ball the way the car heads, wherever on the
        // nose it sits: hold the heading on the line to the ball's goal.
        // Through the ball toward a point ahead of it on its way: it keeps the
        // ball on the nose while the car turns with the way.
        target = b + dir * 0.8f;
        wanted =
            std::clamp(std::min(kPushSpeed - facing * 0.15f, 3 + 3 * corner), 5.0f, kPushSpeed);
    } else if (along > -0.35f) {
        // Beside or ahead of the ball: round it on the near side, clear of it.
        float s = side >= 0 ? 1.0f : -1.0f;
        target = b + right * (s * 0.75f) - dir * 0.8f;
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
    if (havePos_ && glm::length(pos - lastPos_) > kJump) {
        // Put back at a reset point: by our press, or by a reset zone (a fall).
        if (sincePress_ > 0.5f) {
            ++falls_;
            tr::log("course autopilot: fell; back at a reset point");
        }
        progress_ = line_.project(pos, 0, line_.segmentAt(progress_ + 1.0f) + 2);
        bestDistance_ = 1e30f;
        noProgressFor_ = 0;
    }
    sincePress_ += engine_.unscaledDeltaTime();
    lastPos_ = pos;
    havePos_ = true;

    tr::Vec3 target;
    float wanted = 0;
    bool have =
        ballCourse_ && !channel_ ? ballTarget(car, target, wanted) : carTarget(car, target, wanted);
    if (!have) {
        apply(car, {});
        return;
    }

    // Progress (of the ball, in a ball course) and trouble.
    float dist = channel_ ? -ballAlong_ : -progress_;
    if (ballCourse_ && !channel_ && engine_.findWithTag("ball"))
        dist = -ballProgress_ + 0.2f * flatDistance(pos, target);
    if (dist < bestDistance_ - 0.3f) {
        bestDistance_ = dist;
        noProgressFor_ = 0;
    } else if (!waiting_) {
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
            sincePress_ = 0;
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
    float reach = std::max(flatDistance(pos, target), 0.5f);
    float geometric = glm::degrees(
        std::atan(2 * kWheelbase * std::sin(glm::radians(std::clamp(err, -90.0f, 90.0f))) / reach));
    if (std::fabs(err) > 90) geometric = err > 0 ? 21.0f : -21.0f;
    float want = std::clamp(geometric * kSteerGain - yawRate * kYawDamping, -21.0f, 21.0f);
    bool flying = true;
    for (const tr::Ref<tr::CarWheel>* w : {&car.wfl, &car.wfr, &car.wrl, &car.wrr})
        if (*w && (*w)->isGrounded()) flying = false;
    if (flying && (!ballCourse_ || channel_)) want = 0; // land straight
    float angle = car.wfl ? car.wfl->steerAngle() : 0.0f;
    Hold h = steerHold(angle, want, rate);
    if (tilt) {
        // Tilt steering: lean the phone as far as the angle asks.
        engine_.input().setTilt(std::clamp(want / (16.0f * static_cast<float>(rate)), -1.0f, 1.0f));
        h.left = h.right = false;
    }

    // A sharp heading error asks for a slower car.
    if (!ballCourse_ || channel_ || !pushing_)
        wanted = std::min(wanted,
                          std::max(car.maxSpeed + car.extraSpeed - std::fabs(err) * 0.15f, 6.0f));
    if (reverseFor_ > 0) {
        // Back out with the wheel the other way.
        reverseFor_ -= dt;
        Hold r = steerHold(angle, -want, rate);
        r.bw = true;
        apply(car, r);
        return;
    }
    if (wanted < 0.5f) {
        // Hold still (a turning arm is in the way): backward brakes while it rolls on.
        h.bw = speed > 0.25f;
    } else if (speed < wanted - 1) {
        h.fw = true;
    } else if (speed > wanted + 1.5f && speed > 3) {
        h.bw = true; // against the motion: the brake
    }
    stuckFor_ = (h.fw && std::fabs(speed) < kStuckSpeed) ? stuckFor_ + dt : 0;
    if (stuckFor_ > kStuckTime) {
        stuckFor_ = 0;
        reverseFor_ = kReverseTime;
        ++recoveries_;
    }
    apply(car, h);
}

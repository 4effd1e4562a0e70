#pragma once
// Developer aid: the autopilot of the obstacle courses. It is switched by the
// same --autopilot flag and "autopilot on|off" script command as the stage
// autopilot (Autopilot::on()) and drives when a course runs.
//
// It does only what a player can do: presses play on the start board and the
// reset button (both buttons of the display, by their images), and drives by
// holding the touch images (forward, backward, left, right) as a thumb would,
// or leans the phone with tilt steering; without touch images it writes the
// car's touch flags.
//
// The way: the course's route (CourseRoute.points, with a speed cap per leg),
// or else its reset points in order, then the car's finish. It follows that
// line, looking ahead further the faster it goes, and slows in time for the
// caps ahead. It holds the wheel straight while the car flies (jumps), waits
// before a turning arm (CourseRoute.arms) until it can pass it, and takes up
// the way again from where a reset put it. In a ball course ("soccer") it
// gets behind the ball and pushes it along CourseRoute.ballPoints to the ball
// finish; where the course gives the car's way too, the ball runs in a
// channel too narrow for it to pass the car, and the car follows its way,
// pushing the ball ahead of it. When the car stands stuck it backs out; when it stays stuck, lies
// on its side or makes no progress, it presses reset.
#include <nlohmann/json.hpp>
#include <vector>

#include "engine/core/Handle.h"
#include "engine/core/Math.h"
#include "engine/core/Module.h"

class Car;
class MainControl;
class TouchDetect;

class CourseAutopilot : public tr::Module {
  public:
    explicit CourseAutopilot(tr::Engine& e) : tr::Module(e) {}

    void beforePhysics() override;
    void afterPhysics(float alpha) override;
    void sceneLoaded() override;
    void report(nlohmann::json& out) override;

    // What a thumb holds for one frame.
    struct Hold {
        bool fw = false, bw = false, left = false, right = false;
    };
    // The steering hold that moves the steer angle toward `wanted` by steps
    // of `rate` degrees.
    static Hold steerHold(float angle, float wanted, int rate);

    // A polyline with distances along it (flat: x and z).
    struct Line {
        std::vector<tr::Vec3> p;
        std::vector<float> at; // distance of each point from the first
        void build(std::vector<tr::Vec3> points);
        float length() const { return at.empty() ? 0 : at.back(); }
        tr::Vec3 point(float s) const;
        // The distance along of the point of segments [from, to) nearest to q.
        float project(tr::Vec3 q, size_t from, size_t to) const;
        size_t segmentAt(float s) const;
    };
    // A turning arm: a bar along its object's Z from `inner` to `outer`
    // metres out, turning about the world's up at `rate` degrees per second.
    struct Arm {
        tr::ObjectRef o;
        float inner = 0, outer = 0, rate = 0;
    };
    // Whether a car following `line` from `s` at speed `v` (m/s), speeding up
    // at `accel` to `top` (or, with a negative `accel`, slowing to a stop and
    // staying there), gets past the arm or stays clear of it for 8 s.
    static bool clearOfArm(const Line& line, float s, float v, float accel, float top,
                           tr::Vec3 pivot, float heading, const Arm& arm, float exitS);

    int finishes() const { return finishes_; }
    int resets() const { return resets_; }
    int falls() const { return falls_; }
    int waits() const { return waits_; }

  private:
    void drive(MainControl& mc, Car& car, float dt);
    void buildRoute(MainControl& mc, Car& car);
    // Where the car heads for now; false when there is nowhere to go.
    bool carTarget(Car& car, tr::Vec3& target, float& wantedSpeed);
    bool ballTarget(Car& car, tr::Vec3& target, float& wantedSpeed);
    // The speed (km/h) that keeps every arm ahead clear; `top` when none is near.
    float armSpeed(Car& car, float s, float top);
    void apply(Car& car, const Hold& h);
    void release(Car* car);
    bool pressButton(const std::string& image);

    bool driving_ = false;
    bool routed_ = false;
    bool ballCourse_ = false;
    bool channel_ = false; // a ball course whose ball runs in a walled channel the car follows
    float ballAlong_ = 0;  // in a channel: how far along the car's way the ball is
    Line line_;
    std::vector<float> caps_; // km/h of the leg ending at point i; 0: none
    std::vector<Arm> arms_;
    Line ballLine_;                  // the ball's way, from where it lies to the goal
    float ballProgress_ = 0;         // how far along it the ball is
    std::vector<float> ballCorners_; // where along it the way turns sharply
    float progress_ = 0;             // distance along the way
    tr::Vec3 start_{0}, lastPos_{0};
    bool havePos_ = false;
    float waited_ = 0;
    float frameTime_ = 1.0f / 60; // real seconds a frame, smoothed
    float stuckFor_ = 0, reverseFor_ = 0, upsideFor_ = 0, noProgressFor_ = 0;
    float bestDistance_ = 1e30f;
    bool waiting_ = false;
    int recoveries_ = 0;
    int resets_ = 0, finishes_ = 0, crashes_ = 0, falls_ = 0, waits_ = 0;
    float sincePress_ = 1e6f; // seconds since it pressed reset: the jump that follows is its own
    bool counted_ = false;
    float endTime_ = 0;
    int endScore_ = 0;
    bool held_ = false; // touch images held by us
    tr::Ref<TouchDetect> touch_;
    bool lookedForTouch_ = false;
    bool pushing_ = false; // lined up behind the ball, pushing it
};

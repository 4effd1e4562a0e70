#pragma once
// Developer aid: the autopilot of the obstacle courses. It is switched by the
// same --autopilot flag and "autopilot on|off" script command as the stage
// autopilot (Autopilot::on()) and drives when a course runs.
//
// It does only what a player can do: presses play on the start board and the
// reset button (both buttons of the display, by their images), and drives by
// holding the touch images (forward, backward, left, right) as a thumb would;
// without touch images it writes the car's touch flags. It steers through the
// course's route markers (CourseRoute.points) or else its reset points in
// order, then to the car's finish. In a ball course ("soccer") it gets behind
// the ball and pushes it along CourseRoute.ballPoints to the ball finish.
// When the car stands stuck it backs out; when it stays stuck, lies on its
// side or makes no progress, it presses reset.
#include <nlohmann/json.hpp>
#include <vector>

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

    int finishes() const { return finishes_; }
    int resets() const { return resets_; }

  private:
    void drive(MainControl& mc, Car& car, float dt);
    void buildRoute(MainControl& mc, Car& car);
    // Where the car heads for now; false when there is nowhere to go.
    bool carTarget(Car& car, tr::Vec3& target, float& wantedSpeed);
    bool ballTarget(Car& car, tr::Vec3& target, float& wantedSpeed);
    void apply(Car& car, const Hold& h);
    void release(Car* car);
    bool pressButton(const std::string& image);

    bool driving_ = false;
    bool routed_ = false;
    bool ballCourse_ = false;
    std::vector<tr::Vec3> route_, ballRoute_;
    size_t next_ = 0, nextBall_ = 0;
    tr::Vec3 start_{0};
    float waited_ = 0;
    float stuckFor_ = 0, reverseFor_ = 0, upsideFor_ = 0, noProgressFor_ = 0;
    float bestDistance_ = 1e30f;
    int recoveries_ = 0;
    int resets_ = 0, finishes_ = 0, crashes_ = 0;
    bool counted_ = false;
    bool held_ = false; // touch images held by us
    bool retarget_ = false;
    bool pushing_ = false; // lined up behind the ball, pushing it
};

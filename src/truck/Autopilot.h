#pragma once
// Developer aid: a driver that plays the running stage the way a player with
// the drive buttons would, so tests and content checks can finish stages
// without a person. Once switched on (--autopilot, or the script command
// "autopilot on") it stays on across scene loads until "autopilot off".
//
// What it may do is what a player may: tap start (startLevel) on the start
// panel, write the four drive inputs IFW, IBW, IL and IR of the stage
// controller, and press reset (resetCar) when the truck is stuck or overturned.
// It writes the inputs once per frame before the physics steps, so the truck's
// steps of that frame read them; the drive buttons' own writes come after the
// steps and do not reach the truck.
#include <nlohmann/json.hpp>

#include "engine/core/Math.h"
#include "engine/core/Module.h"

class GameControl;
class carDriver;

class Autopilot : public tr::Module {
  public:
    explicit Autopilot(tr::Engine& e) : tr::Module(e) {}

    void setOn(bool on);
    bool on() const { return on_; }
    int resets() const { return resets_; }

    void beforePhysics() override;
    void sceneLoaded() override;
    void report(nlohmann::json& out) override;

    // Inputs for one frame from where the truck is and where it must go.
    struct Inputs {
        float fw = 0, bw = 0, left = 0, right = 0;
    };
    // Steering toward `target` and speed kept to the turn ahead (toward `next`,
    // the checkpoint after it); `speed` is the truck's forward speed in units
    // per second, `yawRate` its turn in degrees per second (clockwise positive).
    static Inputs steerToward(tr::Vec3 truckPos, tr::Quat truckRot, float speed, float yawRate,
                              tr::Vec3 target, tr::Vec3 next, float topSpeed);

  private:
    void write(GameControl& gc, const Inputs& in);
    void drive(GameControl& gc, carDriver& car, float dt);

    bool on_ = false;
    float waited_ = 0;     // on the start panel
    float slowFor_ = 0;    // throttle held without moving
    float upsideFor_ = 0;  // lying on its side or roof
    float reverseFor_ = 0; // backing out of a stuck spot
    float noProgressFor_ = 0;
    float bestDistance_ = 1e30f;
    int lastActive_ = -1;
    int recoveries_ = 0;
    int resets_ = 0;
    int finishes_ = 0;
};

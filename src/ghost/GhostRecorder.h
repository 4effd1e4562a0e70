#pragma once
// Records a GhostRun from a car in play. Called once a frame after the car has
// been placed for drawing (the body where the interpolated physics put it, the
// wheel meshes where their visuals put them), with the level's clock: it
// writes every sample the clock went past since the last frame, between the
// two frames' poses. While the clock stands (waiting at the start, paused)
// nothing is written, so sample 0 is the pose the moment the clock starts.
//
// Wheels are the car's wheel visuals, depth first: a truck's wheelAnimate or a
// course car's CarWheelVisual, each with the wheel whose mount it hangs from.
// A visual's placement is kept as spin, steer and drop below that mount.
#include <string>
#include <vector>

#include "engine/core/Handle.h"
#include "engine/physics/RayWheel.h"
#include "ghost/GhostRun.h"

namespace tr {
class Object;
}

class GhostRecorder {
  public:
    struct WheelLink {
        tr::Object* mesh = nullptr;  // the object the visual places
        tr::Object* mount = nullptr; // the wheel's own object
        const tr::RayWheel* wheel = nullptr;
    };
    // The wheel visuals of a car (or a car template's objects), depth first.
    static std::vector<WheelLink> wheelsOf(const tr::Object* car);
    // A wheel mesh's placement as spin (within -180..180), steer and drop below
    // its mount. Undone by placeWheel.
    static GhostWheel wheelOf(const tr::Object* mount, tr::Vec3 meshPos, tr::Quat meshRot);
    // Where a wheel mesh goes in the car's frame for a mount and a wheel state.
    static void placeWheel(const GhostMount& m, const GhostWheel& w, tr::Vec3& pos, tr::Quat& rot);

    // Starts a new run of `car`, driven with `carId`.
    void start(tr::Object* car, GhostRun::Kind kind, const std::string& carId);
    bool started() const { return static_cast<bool>(car_); }
    // Once a frame: `clock` is the level's clock, `dt` the game time of the frame.
    void frame(float clock, float dt);
    void checkpoint(int id, float clock);
    // The run ends at clock `finishTime`: the samples are cut or carried on (in
    // the motion of the last two frames) to the first one at or after it.
    // False when the run cannot be a ghost (longer than a ghost may be, or no car).
    bool finish(float finishTime);
    const GhostRun& run() const { return run_; }

  private:
    struct Link {
        tr::ObjectRef mesh, mount;
        tr::Ref<tr::RayWheel> wheel;
        float lastRaw = 0; // last angle read, -180..180
        float spin = 0;    // unwrapped
    };
    bool read(GhostPose& out, float dt);
    void write(float at);

    tr::ObjectRef car_;
    std::vector<Link> links_;
    GhostRun run_;
    GhostPose before_, last_, now_, blend_;
    float beforeClock_ = 0, lastClock_ = 0;
    int frames_ = 0;
    bool overLong_ = false;
};

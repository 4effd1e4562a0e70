#pragma once
// A recorded run of a stage or an obstacle course: the car's pose as it was
// drawn, sampled every kStep seconds of the level's clock from clock 0 to the
// finish, and the clock at each checkpoint passed. The clock stands while the
// level waits or is paused, so pauses are not in the run.
//
// A pose is the body's placement in the world and, per wheel, its spin, steer
// and how far it hangs below its mount; the mounts (the wheels' placements in
// the car's frame) are kept once per run. Spin is unwrapped (it grows past
// 360), so a fast wheel turns the right way between two samples.
#include <cstdint>
#include <string>
#include <vector>

#include "engine/core/Math.h"

struct GhostWheel {
    float spin = 0;   // degrees about the wheel's axle (x), unwrapped
    float steer = 0;  // degrees about the mount's up axis
    float height = 0; // distance below the mount, along the mount's down

    // From `a` towards `b` by `f` (past `b` for f above 1).
    static GhostWheel mix(const GhostWheel& a, const GhostWheel& b, float f) {
        return {a.spin + (b.spin - a.spin) * f, a.steer + (b.steer - a.steer) * f,
                a.height + (b.height - a.height) * f};
    }
};

// A wheel's mount in the car's frame.
struct GhostMount {
    tr::Vec3 position{0};
    tr::Quat rotation{1, 0, 0, 0};
};

struct GhostPose {
    tr::Vec3 position{0};
    tr::Quat rotation{1, 0, 0, 0};
    std::vector<GhostWheel> wheels;
};

struct GhostCheckpoint {
    int id = 0;     // what the level numbers it by (checkpoint index, reset point)
    float time = 0; // the clock when it was passed
    bool operator==(const GhostCheckpoint&) const = default;
};

class GhostRun {
  public:
    static constexpr float kStep = 0.04f; // 25 samples per second of the clock
    enum class Kind : uint8_t { Stage = 1, Course = 2 };

    Kind kind = Kind::Stage;
    std::string carId; // the car it was driven with ("RW1_1-5", "CourseCar")
    float runTime = 0; // the clock at the finish
    std::vector<GhostMount> mounts;
    std::vector<GhostCheckpoint> checkpoints; // in the order passed

    size_t wheelCount() const { return mounts.size(); }
    size_t sampleCount() const { return positions_.size(); }
    // Appends the sample of clock sampleCount() * kStep; `p` has wheelCount() wheels.
    void addSample(const GhostPose& p);
    void reserveSamples(size_t n);
    // Keeps the first `n` samples (all when there are fewer).
    void keepSamples(size_t n);
    // Sample i as stored (i < sampleCount()).
    void sample(size_t i, GhostPose& out) const;

    // The pose at clock `t`, between the two samples around it (position and
    // wheels straight, rotation along the shorter arc); the first and last
    // sample hold before and after the run. `out` keeps its wheel storage, so
    // a pose reused every frame allocates nothing. False when there are no samples.
    bool poseAt(float t, GhostPose& out) const;

    // The clock at checkpoint `id` in this run, or a negative number when the
    // run has no such checkpoint.
    float checkpointTime(int id) const;

  private:
    std::vector<tr::Vec3> positions_;
    std::vector<tr::Quat> rotations_;
    std::vector<GhostWheel> wheels_; // wheelCount() per sample
};

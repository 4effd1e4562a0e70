/*
 * Stores a run as parallel arrays, the wheels flattened so that wheel w of sample i sits at i *
 * wheelCount() + w, and reads it back by index or by clock. The mounts must be complete before the
 * first sample, since their count is that stride.
 */
#include "ghost/GhostRun.h"

#include <cmath>

void GhostRun::addSample(const GhostPose& p) {
    positions_.push_back(p.position);
    rotations_.push_back(p.rotation);
    // Missing wheels are filled with defaults and surplus ones dropped, so the stride holds.
    for (size_t w = 0; w < wheelCount(); ++w)
        wheels_.push_back(w < p.wheels.size() ? p.wheels[w] : GhostWheel{});
}

void GhostRun::reserveSamples(size_t n) {
    positions_.reserve(n);
    rotations_.reserve(n);
    wheels_.reserve(n * wheelCount());
}

void GhostRun::keepSamples(size_t n) {
    if (n >= sampleCount()) return;
    positions_.resize(n);
    rotations_.resize(n);
    wheels_.resize(n * wheelCount());
}

void GhostRun::sample(size_t i, GhostPose& out) const {
    size_t n = wheelCount();
    out.position = positions_[i];
    out.rotation = rotations_[i];
    out.wheels.resize(n);
    for (size_t w = 0; w < n; ++w)
        out.wheels[w] = wheels_[i * n + w];
}

bool GhostRun::poseAt(float t, GhostPose& out) const {
    size_t count = sampleCount();
    if (count == 0) return false;
    // A NaN or infinite clock gives the first sample.
    float at = std::isfinite(t) ? t / kStep : 0.0f;
    if (at <= 0 || count == 1) {
        sample(0, out);
        return true;
    }
    // Keeps i + 1 in range below: of 3 samples, at = 2 ends here, while 1.5 blends samples 1 and 2
    // halfway.
    if (at >= static_cast<float>(count - 1)) {
        sample(count - 1, out);
        return true;
    }
    size_t i = static_cast<size_t>(at);
    float f = at - static_cast<float>(i);
    size_t n = wheelCount();
    out.position = glm::mix(positions_[i], positions_[i + 1], f);
    out.rotation = tr::slerp(rotations_[i], rotations_[i + 1], f);
    out.wheels.resize(n);
    for (size_t w = 0; w < n; ++w)
        out.wheels[w] = GhostWheel::mix(wheels_[i * n + w], wheels_[(i + 1) * n + w], f);
    return true;
}

float GhostRun::checkpointTime(int id) const {
    // For an id passed twice, the earliest entry counts.
    for (const GhostCheckpoint& c : checkpoints)
        if (c.id == id) return c.time;
    return -1;
}

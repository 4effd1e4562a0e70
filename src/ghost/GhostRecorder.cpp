#include "ghost/GhostRecorder.h"

#include <cmath>

#include "course/CarWheelVisual.h"
#include "engine/core/Object.h"
#include "ghost/GhostFile.h"
#include "truck/wheelAnimate.h"

namespace {

constexpr float kDegrees = 57.29577951f;

void collect(const tr::Object* o, std::vector<GhostRecorder::WheelLink>& out) {
    const tr::RayWheel* wheel = nullptr;
    if (auto* w = o->get<wheelAnimate>())
        wheel = w->CCollider.get();
    else if (auto* v = o->get<CarWheelVisual>())
        wheel = v->wheel.get();
    if (wheel && wheel->object())
        out.push_back({const_cast<tr::Object*>(o), wheel->object(), wheel});
    for (const tr::Object* c : o->children())
        collect(c, out);
}

// Between two poses, or past the second one for `a` above 1.
void blend(const GhostPose& p, const GhostPose& q, float a, GhostPose& out) {
    out.position = p.position + (q.position - p.position) * a;
    out.rotation = glm::normalize(glm::slerp(p.rotation, q.rotation, a));
    out.wheels.resize(p.wheels.size());
    for (size_t i = 0; i < p.wheels.size() && i < q.wheels.size(); ++i)
        out.wheels[i] = GhostWheel::mix(p.wheels[i], q.wheels[i], a);
}

} // namespace

std::vector<GhostRecorder::WheelLink> GhostRecorder::wheelsOf(const tr::Object* car) {
    std::vector<WheelLink> out;
    if (car) collect(car, out);
    return out;
}

GhostWheel GhostRecorder::wheelOf(const tr::Object* mount, tr::Vec3 meshPos, tr::Quat meshRot) {
    tr::Quat mr = mount->rotation();
    // The visual turns the mount by the steer about its up, then spins about the axle.
    tr::Quat q = glm::inverse(mr) * meshRot;
    tr::Vec3 right = q * tr::kRight;
    GhostWheel w;
    w.steer = std::atan2(-right.z, right.x) * kDegrees;
    tr::Quat spin = glm::inverse(tr::angleAxis(w.steer, tr::kUp)) * q;
    tr::Vec3 fwd = spin * tr::kForward;
    w.spin = std::atan2(-fwd.y, fwd.z) * kDegrees;
    w.height = glm::dot(mount->position() - meshPos, mr * tr::kUp);
    return w;
}

void GhostRecorder::placeWheel(const GhostMount& m, const GhostWheel& w, tr::Vec3& pos,
                               tr::Quat& rot) {
    pos = m.position - (m.rotation * tr::kUp) * w.height;
    rot = m.rotation * tr::angleAxis(w.steer, tr::kUp) *
          tr::angleAxis(std::fmod(w.spin, 360.0f), tr::kRight);
}

void GhostRecorder::start(tr::Object* car, GhostRun::Kind kind, const std::string& carId) {
    car_ = tr::ObjectRef(car);
    links_.clear();
    run_ = GhostRun{};
    run_.kind = kind;
    run_.carId = carId;
    frames_ = 0;
    overLong_ = false;
    beforeClock_ = lastClock_ = 0;
    if (!car) return;
    tr::Quat inv = glm::inverse(car->rotation());
    for (const WheelLink& l : wheelsOf(car)) {
        if (links_.size() == GhostFile::kMaxWheels) break;
        links_.push_back(
            {tr::ObjectRef(l.mesh), tr::ObjectRef(l.mount), tr::Ref<tr::RayWheel>(l.wheel)});
        run_.mounts.push_back({inv * (l.mount->position() - car->position()),
                               glm::normalize(inv * l.mount->rotation())});
    }
    // Two minutes without growing: most stages are shorter.
    run_.reserveSamples(static_cast<size_t>(120 / GhostRun::kStep));
}

bool GhostRecorder::read(GhostPose& out, float dt) {
    tr::Object* car = car_.get();
    if (!car) return false;
    out.position = car->position();
    out.rotation = car->rotation();
    out.wheels.resize(links_.size());
    for (size_t i = 0; i < links_.size(); ++i) {
        Link& l = links_[i];
        tr::Object* mesh = l.mesh.get();
        tr::Object* mount = l.mount.get();
        if (!mesh || !mount) continue; // keeps what it had
        GhostWheel w = wheelOf(mount, mesh->position(), mesh->rotation());
        // The wheel's own speed says how far it turned, so a wheel that turns
        // more than half a turn in a frame is not read backwards.
        const tr::RayWheel* wheel = l.wheel.get();
        float turned = wheel ? wheel->rpm() * 6.0f * dt : 0.0f;
        if (frames_ == 0)
            l.spin = w.spin;
        else
            l.spin += turned + tr::deltaAngle(l.lastRaw + turned, w.spin);
        l.lastRaw = w.spin;
        w.spin = l.spin;
        out.wheels[i] = w;
    }
    return true;
}

void GhostRecorder::write(float upTo) {
    // Samples of clock k * kStep up to `upTo`, between the last two frames.
    while (true) {
        float at = static_cast<float>(run_.sampleCount()) * GhostRun::kStep;
        if (at > upTo + 1e-5f) return;
        if (at > GhostFile::kMaxRunTime + GhostRun::kStep) {
            overLong_ = true;
            return;
        }
        float span = lastClock_ - beforeClock_;
        float a = span > 0 ? (at - beforeClock_) / span : 1.0f;
        blend(before_, last_, a < 0 ? 0 : a, blend_);
        run_.addSample(blend_);
    }
}

void GhostRecorder::frame(float clock, float dt) {
    if (!car_ || overLong_) return;
    if (!read(now_, dt)) return;
    if (frames_++ == 0) {
        last_ = before_ = now_;
        beforeClock_ = lastClock_ = clock;
        if (clock > 0) write(clock); // joined a running clock: the first pose holds before it
        return;
    }
    if (clock <= lastClock_) {
        // The clock stands: the pose the moment it starts is the latest one.
        std::swap(last_, now_);
        return;
    }
    // The frame before becomes the earlier end, this one the later (storage reused).
    std::swap(before_, last_);
    std::swap(last_, now_);
    beforeClock_ = lastClock_;
    lastClock_ = clock;
    write(clock);
}

void GhostRecorder::checkpoint(int id, float clock) { run_.checkpoints.push_back({id, clock}); }

bool GhostRecorder::finish(float finishTime) {
    if (!car_ || overLong_ || !(finishTime > 0) || finishTime > GhostFile::kMaxRunTime)
        return false;
    auto needed = static_cast<size_t>(std::ceil(finishTime / GhostRun::kStep - 1e-4f)) + 1;
    run_.keepSamples(needed);
    while (run_.sampleCount() < needed) {
        float at = static_cast<float>(run_.sampleCount()) * GhostRun::kStep;
        float span = lastClock_ - beforeClock_;
        blend(before_, last_, span > 0 ? (at - beforeClock_) / span : 1.0f, blend_);
        run_.addSample(blend_);
    }
    run_.runTime = finishTime;
    return true;
}

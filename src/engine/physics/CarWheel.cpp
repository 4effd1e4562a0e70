/*
 * Places the wheel's mesh from the current suspension and angles, and fills the tyre solver's
 * wheel from the scene fields, clamped to usable ranges.
 */
#include "engine/physics/CarWheel.h"

#include <algorithm>

#include "engine/core/Object.h"

namespace tr {

TR_REGISTER(CarWheel) {
    t.inherit<RayWheel>();
    t.field("radius", &CarWheel::radius);
    t.field("mass", &CarWheel::mass);
    t.field("suspensionDistance", &CarWheel::suspensionDistance);
    t.field("spring", &CarWheel::spring);
    t.field("damper", &CarWheel::damper);
    t.field("targetPosition", &CarWheel::targetPosition);
    t.field("forceAppPointDistance", &CarWheel::forceAppPointDistance);
    t.field("forwardFriction", &CarWheel::forward_);
    t.field("sidewaysFriction", &CarWheel::sideways_);
}

void CarWheel::worldPose(Vec3& position, Quat& rotation) const {
    if (!object()) return;
    Quat r = object()->rotation();
    Vec3 up = r * kUp;
    // Off the ground the wheel hangs at full travel.
    float e = isGrounded() ? std::clamp(extension(), 0.0f, std::max(suspensionDistance, 0.0f))
                           : std::max(suspensionDistance, 0.0f);
    position = object()->position() - up * e;
    // The rightmost turn applies first: spin about the axle, then steer, then the object's own
    // rotation.
    rotation = r * angleAxis(steerAngle(), kUp) * angleAxis(spinAngle(), kRight);
}

void CarWheel::fillSolverWheel(const StepContext& ctx, TyreSolver::Wheel& w) const {
    float travel = std::max(suspensionDistance, 0.0f);
    float r = std::max(radius, 0.01f);
    // Measured down from the mount: travel 0.3 with target 0.5 rests at 0.15, with target 1 at 0.
    w.restExtension = travel * (1.0f - clamp01(targetPosition));
    w.spring = spring;
    w.damper = damper;
    w.radius = r;
    // Mass 20 and radius 0.5 give 2.5.
    w.inertia = std::max(0.5f * std::max(mass, 0.01f) * r * r, 1e-4f);
    w.forwardCurve = forward_;
    w.sideCurve = sideways_;
    // Turns newtons at static load into grip per newton: 500 at a load of 250 becomes 2. The floor
    // of 1 avoids dividing by zero.
    float perNewton = 1.0f / std::max(ctx.staticLoad, 1.0f);
    w.forwardScale = perNewton;
    w.sideScale = perNewton;
    w.forcePoint = ctx.mount - ctx.up * (w.restExtension + r - forceAppPointDistance);
}

} // namespace tr

/*
 * Converts the wheel's tunable settings into the spring, inertia and friction inputs that
 * TyreSolver reads, leaving contact, heading, torques and spin untouched.
 */
#include "engine/physics/TruckWheel.h"

#include <algorithm>

namespace tr {

TR_REGISTER(TruckWheel) {
    t.inherit<RayWheel>();
    t.field("spring", &TruckWheel::spring);
    t.field("damper", &TruckWheel::damper);
    t.field("mass", &TruckWheel::mass);
    t.field("forcePointHeight", &TruckWheel::forcePointHeight);
    t.field("tireRadius", &TruckWheel::tireRadius_);
    t.field("springLength", &TruckWheel::springLength_);
    t.field("forwardPreset", &TruckWheel::forwardPreset_);
    t.field("sidePreset", &TruckWheel::sidePreset_);
    t.field("forwardCoefficient", &TruckWheel::forwardCoefficient_);
    t.field("sideCoefficient", &TruckWheel::sideCoefficient_);
}

void TruckWheel::fillSolverWheel(const StepContext& ctx, TyreSolver::Wheel& w) const {
    float r = std::max(tireRadius_, 0.01f);
    w.restExtension = std::max(springLength_, 0.0f);
    w.spring = spring;
    w.damper = damper;
    w.radius = r;
    // The defaults, 30 kg and 0.4 m, give 2.4 kg m^2; the floors keep the divisor positive for
    // tiny wheels.
    w.inertia = std::max(0.5f * std::max(mass, 0.01f) * r * r, 1e-4f);
    w.forwardCurve = presetForwardCurve(forwardPreset_);
    w.sideCurve = presetSideCurve(sidePreset_);
    w.forwardScale = forwardCoefficient_;
    w.sideScale = sideCoefficient_;
    // Needs w.point already set. With the centre of mass 1 m above it, the default height gives
    // 0.6 m; below it, the force stays at the contact.
    float rise = std::max(0.0f, glm::dot(ctx.centerOfMass - w.point, ctx.up));
    w.forcePoint = w.point + ctx.up * (clamp01(forcePointHeight) * rise);
}

} // namespace tr

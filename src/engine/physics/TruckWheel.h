#pragma once
// The truck's wheel: a ray-cast wheel with a spring of `springLength` (zero
// force at full extension), a tyre of `tireRadius`, and friction chosen by
// surface preset.
//
// The object sits at the suspension mount; the wheel hangs along the object's
// down axis, so a ground contact's local y is -(current spring length + tire
// radius). Tyre forces act above the contact, `forcePointHeight` of the way up
// to the height of the body's centre of mass (0: at the road, the body rolls
// most; 1: at the centre of mass, it never rolls); the default keeps a tall
// truck from tipping in ordinary turns yet lets it lean. `mass` is the wheel's,
// for its spin inertia (a disc: m r^2 / 2).
//
// Friction: presets "dry tarmac" and "snow" give the curve shapes, forward and
// side chosen separately; values are multiples of the wheel's load (a friction
// coefficient: tarmac peaks at 1, snow at about 0.4), and the forward and side
// coefficients multiply them (1 leaves the preset unchanged).
#include "engine/physics/RayWheel.h"

namespace tr {

class TruckWheel : public RayWheel {
    TR_COMPONENT(TruckWheel)
  public:
    float spring = 35000;
    float damper = 3500;
    float mass = 30;
    float forcePointHeight = 0.6f;

    float tireRadius() const { return tireRadius_; }
    void setTireRadius(float r) { tireRadius_ = r; }
    float springLength() const { return springLength_; }
    void setSpringLength(float l) { springLength_ = l; }

    FrictionPreset forwardPreset() const { return forwardPreset_; }
    void setForwardPreset(FrictionPreset p) { forwardPreset_ = p; }
    FrictionPreset sidePreset() const { return sidePreset_; }
    void setSidePreset(FrictionPreset p) { sidePreset_ = p; }
    float forwardCoefficient() const { return forwardCoefficient_; }
    void setForwardCoefficient(float c) { forwardCoefficient_ = c > 0 ? c : 0; }
    float sideCoefficient() const { return sideCoefficient_; }
    void setSideCoefficient(float c) { sideCoefficient_ = c > 0 ? c : 0; }

    float wheelRadius() const override { return tireRadius_; }
    float suspensionTravel() const override { return springLength_; }
    void fillSolverWheel(const StepContext& ctx, TyreSolver::Wheel& w) const override;

  private:
    float tireRadius_ = 0.4f;
    float springLength_ = 0.3f;
    FrictionPreset forwardPreset_ = FrictionPreset::DryTarmac;
    FrictionPreset sidePreset_ = FrictionPreset::DryTarmac;
    float forwardCoefficient_ = 1;
    float sideCoefficient_ = 1;
};

} // namespace tr

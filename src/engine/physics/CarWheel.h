#pragma once
// The course car's wheel: a wheel with a suspension travel, a target rest
// position and slip-curve friction set by the car's code.
//
// Geometry: the object's position is the top of the travel; the wheel centre
// hangs up to `suspensionDistance` below it. The spring pushes the wheel toward
// the rest point targetPosition × travel up from full extension (0: rest at full
// extension, 1: at the top), with force spring × distance past it plus damper ×
// compression speed, never pulling. Tyre forces act at forceAppPointDistance
// above the wheel's base at rest (raise it toward the centre of mass to roll
// less). `mass` gives the wheel's spin inertia (a disc: m r^2 / 2).
//
// Friction curves (FrictionCurve.h): forward slip is the slip ratio, sideways
// slip the tangent of the slip angle. Values are NEWTONS at the wheel's static
// load (its share of the car's weight), scaled with the actual load: at rest on
// flat ground a value is exactly that many newtons; a wheel pressed harder
// grips more, one barely touching grips little, one in the air not at all.
//   Why: the course car's curves (1, 1000, 2, 500, stiffness 1 down to 0.24,
//   sideways a further / 1.5) are meant as forces for a small, light car.
//   Read as newtons, a car of about 100 to 200 kg gets several g of grip at
//   walking pace (it grips) and, with the stiffness falling to 0.24 above
//   7 m/s, a sideways peak of about 160 N a wheel (it slides). Read as
//   multiples of the load, 1000 would mean a thousand times the weight: no car
//   could ever slide. Scaling with the load keeps the newtons but lets landings,
//   bumps and weight transfer matter, and stops a lifted wheel from pushing.
#include "engine/physics/RayWheel.h"

namespace tr {

class CarWheel : public RayWheel {
    TR_COMPONENT(CarWheel)
  public:
    float radius = 0.5f;
    float mass = 20;
    float suspensionDistance = 0.3f;
    float spring = 35000;
    float damper = 4500;
    float targetPosition = 0.5f;
    float forceAppPointDistance = 0;

    const FrictionCurve& forwardFriction() const { return forward_; }
    void setForwardFriction(const FrictionCurve& c) { forward_ = c; }
    const FrictionCurve& sidewaysFriction() const { return sideways_; }
    void setSidewaysFriction(const FrictionCurve& c) { sideways_ = c; }

    // Where the wheel mesh goes: centre at the current suspension extension,
    // turned by the steer angle and spun about its axle.
    void worldPose(Vec3& position, Quat& rotation) const;

    float wheelRadius() const override { return radius; }
    float suspensionTravel() const override { return suspensionDistance; }
    void fillSolverWheel(const StepContext& ctx, TyreSolver::Wheel& w) const override;

  private:
    FrictionCurve forward_{1, 1000, 2, 500, 1};
    FrictionCurve sideways_{1, 1000, 2, 500, 1};
};

} // namespace tr

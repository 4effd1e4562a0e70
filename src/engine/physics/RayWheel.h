#pragma once
// What both wheel components share: a wheel on a rigid body (on its object or an
// ancestor), hung from its object's position (the suspension mount) along its
// object's down axis, that finds the ground with one ray per physics step and
// pushes the body through the shared tyre solver (TyreSolver.h).
//
// Torques and the steer angle stay in force until set again. The ray skips the
// body's own colliders and trigger volumes and sees only `groundLayers`.
// Ground-hit points are kept in the wheel's own frame, so between steps they
// move with the wheel (frame code sees them where the wheel is drawn).
#include "engine/core/Component.h"
#include "engine/core/Layers.h"
#include "engine/core/Math.h"
#include "engine/core/Registry.h"
#include "engine/physics/FrictionCurve.h"
#include "engine/physics/PhysicsWorld.h"
#include "engine/physics/TyreSolver.h"

namespace tr {

class Collider;
class RigidBody;
class PhysicsWorld;

struct WheelHit {
    Vec3 point{0};        // contact point on the ground, world
    Vec3 normal{0, 1, 0}; // ground normal there
    Collider* collider = nullptr;
    float forwardSlip = 0;  // slip ratio (TyreSolver.h)
    float sidewaysSlip = 0; // tan of the slip angle, positive sliding right
    float force = 0;        // suspension force, N
};

class RayWheel : public Component, public WheelPart {
    TR_COMPONENT(RayWheel)
  public:
    LayerMask groundLayers{kDefaultRayLayers};

    RayWheel();
    ~RayWheel() override;

    float motorTorque() const override { return motor_; }
    void setMotorTorque(float nm) { motor_ = nm; }
    // Never negative (a negative value brakes with 0).
    float brakeTorque() const override { return brake_; }
    void setBrakeTorque(float nm) { brake_ = nm > 0 ? nm : 0; }
    // Degrees about the wheel's up axis; positive turns to the right.
    float steerAngle() const override { return steer_; }
    void setSteerAngle(float deg) { steer_ = deg; }
    // Signed revolutions per minute, positive while rolling forward.
    float rpm() const;
    bool isGrounded() const { return grounded_; }
    // False (hit left untouched) when the wheel is in the air.
    bool groundHit(WheelHit& hit) const;
    Collider* contactCollider() const;
    // Spin angle about the axle, degrees in [0, 360), for wheel meshes.
    float spinAngle() const { return spinAngle_; }
    // Distance from the mount down to the wheel centre (m).
    float extension() const { return extension_; }
    RigidBody* body() const;

    void onSwitchOn() override;
    void onSwitchOff() override;
    void onDestroy() override;

    // ---- internal (physics world) ---------------------------------------------------------------
    // What the world asks of a wheel (WheelPart, PhysicsWorld.h). Each kind of
    // wheel gives its radius and suspension travel (the ray's length) and fills
    // spring, damper, rest extension, inertia, curves, scales and force point of
    // the solver record in fillSolverWheel; the world has set geometry and contact.
    using StepContext = WheelContext;
    Component& component() override { return *this; }
    detail::BodyData* bodyData() const override;
    LayerMask groundMask() const override { return groundLayers; }
    // The world's per-step calls: the ray's result, then the solver's.
    void setContact(bool grounded, float extension, Vec3 hitLocal, Vec3 normal,
                    Collider* c) override;
    void endStep(const TyreSolver::Wheel& w, float dt) override;
    TyreSolver::Wheel& solverWheel() override { return solver_; }

  protected:
    float motor_ = 0, brake_ = 0, steer_ = 0;
    float spinAngle_ = 0;
    float extension_ = 0;
    bool grounded_ = false;
    Vec3 hitLocal_{0}; // in the wheel object's frame
    Vec3 hitNormal_{0, 1, 0};
    HandleId hitCollider_;
    float forwardSlip_ = 0, sideSlip_ = 0, load_ = 0;
    TyreSolver::Wheel solver_;
};

} // namespace tr

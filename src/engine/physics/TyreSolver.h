#pragma once
// The tyre and suspension solver shared by both wheel components.
//
// Once per physics step the world hands it every wheel of one vehicle, already
// ray-cast, with the vehicle's body (and any dynamic body under a wheel) as
// velocities predicted to the end of the step (gravity, added forces and drag
// included). It then solves, over a few Gauss-Seidel passes, for impulses that:
//   - push the body off the ground through a spring-damper that is integrated
//     implicitly (stable for any spring, damper and mass) and never pulls down,
//     plus a bump stop that cushions landings the spring cannot stop in a step;
//   - couple wheel spin and road force implicitly: motor torque spins the wheel,
//     the road's reaction spins it back with the wheel's real inertia, so wheels
//     spin up under power and lock under a strong brake; a brake torque holds the
//     wheel at zero up to its strength and never reverses the spin;
//   - give forward and sideways tyre forces from the friction curves, combined
//     inside a friction ellipse whose radii are the two curves' peaks.
//
// Slips. Forward: slip ratio (wheel surface speed − ground speed) / V. Sideways:
// tan of the slip angle, lateral speed / V. V = max(|forward ground speed|,
// floor), with the floor growing with the step (1 m/s at 0.02 s), so nothing
// divides by a near-zero speed. Below the floor the tyre turns "sticky": the
// impulse is the one that stops the contact sliding, bounded by the curve's peak,
// so a braked vehicle holds on a slope with no creep; between the floor and
// twice it the two models blend.
//
// Curve values become newtons as value × loadScale × load (load = this step's
// suspension force); the wheel components choose loadScale (see their headers).
//
// The passes start from the previous step's impulses (warm start), so a
// vehicle at rest is held exactly after a couple of them. The wheels are not
// sub-stepped: the spring, the damper and the tyre are all solved implicitly,
// which keeps them stable at the 0.02 s step however stiff they are; one ray
// per wheel per step then serves every pass.
// Everything here is plain arithmetic on the caller's arrays: no allocation.
#include <cstdint>

#include "engine/core/Math.h"
#include "engine/physics/FrictionCurve.h"

namespace tr {

class TyreSolver {
  public:
    // A rigid body as the solver sees it. Velocities are at the end of the step
    // before tyre impulses; invMass and invInertia include the drag of the step
    // (an impulse changes the final velocity by J / (m (1 + drag dt))).
    struct Body {
        Vec3 velocity{0};
        Vec3 angularVelocity{0};
        Vec3 centerOfMass{0};       // world
        float invMass = 0;          // 0: immovable
        glm::mat3 invInertia{0.0f}; // world axes

        Vec3 velocityAt(Vec3 p) const {
            return velocity + glm::cross(angularVelocity, p - centerOfMass);
        }
        float invMassAlong(Vec3 p, Vec3 dir) const;
        void applyImpulse(Vec3 impulse, Vec3 p);
    };

    struct Wheel {
        // ---- set by the wheel every step --------------------------------------
        int body = 0;    // index of the vehicle body
        int ground = -1; // index of a dynamic body under the wheel, -1: static ground
        bool grounded = false;
        Vec3 point{0};           // contact point on the ground
        Vec3 normal{0, 1, 0};    // ground normal at it
        Vec3 axis{0, 1, 0};      // suspension axis (wheel up)
        Vec3 heading{0, 0, 1};   // wheel forward, steer included
        Vec3 forcePoint{0};      // where tyre forces act on the vehicle
        float extension = 0;     // current spring extension below the mount (m)
        float restExtension = 0; // extension at which the spring force is zero
        float spring = 0;        // N/m
        float damper = 0;        // N s/m
        float radius = 0.4f;
        float inertia = 1;     // kg m^2
        float motorTorque = 0; // N m, positive drives forward
        float brakeTorque = 0; // N m, >= 0
        FrictionCurve forwardCurve, sideCurve;
        float forwardScale = 1; // newtons = curve value * scale * load
        float sideScale = 1;
        // ---- carried from step to step -------------------------------------------
        float spin = 0; // rad/s, positive rolls forward
        // Last step's impulses (suspension, bump, forward, side, brake), which
        // start the next step's passes: a vehicle at rest needs few of them.
        float warm[5] = {0, 0, 0, 0, 0};
        // ---- results ----------------------------------------------------------------
        float load = 0; // N, suspension force of the step
        float forwardSlip = 0;
        float sideSlip = 0;
        float forwardForce = 0; // N along the heading on the vehicle
        float sideForce = 0;    // N along the right-hand direction
    };

    struct Settings {
        int iterations = 4;
        float airDamping = 0.1f; // per second: a wheel spinning in the air slowly winds down
    };

    // Advances every wheel by one step of h seconds and applies the impulses to
    // `bodies` (vehicle and grounds). Wheels not grounded only spin.
    static void solve(Body* bodies, int bodyCount, Wheel* wheels, int wheelCount, float h,
                      const Settings& s);
    static void solve(Body* bodies, int bodyCount, Wheel* wheels, int wheelCount, float h) {
        solve(bodies, bodyCount, wheels, wheelCount, h, Settings());
    }

    // The speed floor of the slip denominators for a step of h seconds.
    static float speedFloor(float h);
};

} // namespace tr

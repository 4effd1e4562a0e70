// Wheels: each vehicle's wheels cast their rays, then one tyre solve per
// vehicle turns suspension, drive, brakes and grip into velocity changes of the
// body and of whatever it stands on (TyreSolver.h).
#include <algorithm>

#include "detail/WorldData.h"

namespace tr::detail {
namespace {

// Copies a body's motion into the solver's own record. A kinematic body returns early, so its
// velocities are filled in while its inverse mass and inertia stay at the record's defaults.
TyreSolver::Body solverBody(const BodyData* b, float h) {
    TyreSolver::Body s;
    const btRigidBody* rb = b->body.get();
    s.velocity = fromBt(rb->getLinearVelocity());
    s.angularVelocity = fromBt(rb->getAngularVelocity());
    s.centerOfMass = fromBt(rb->getWorldTransform().getOrigin());
    if (b->owner->isKinematic()) return s;
    // The step's drag factor scales the inverse mass and inertia, so an impulse changes a draggy
    // body's velocity less: drag 5 with h 0.02 gives 1 / 1.1, about 0.91.
    float lin = 1.0f / (1.0f + b->owner->drag() * h);
    float ang = 1.0f / (1.0f + b->owner->angularDrag() * h);
    s.invMass = float(rb->getInvMass()) * lin;
    const btMatrix3x3& m = rb->getInvInertiaTensorWorld();
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c)
            s.invInertia[c][r] = float(m[r][c]) * ang;
    return s;
}

} // namespace

// Vehicles are solved one after another on copies of the velocities. Each result is written back
// before the next vehicle is read, so a second vehicle on the same ground body starts from the
// motion the first one left.
void solveWheels(WorldData& d, float h) {
    constexpr int kMaxWheels = 16, kMaxBodies = 8;
    float g = glm::length(d.gravity);
    for (BodyData* b : d.bodies) {
        if (b->wheels.empty() || !b->body || b->owner->isKinematic()) continue;
        btRigidBody* body = b->body.get();
        TyreSolver::Body sb[kMaxBodies];
        // Slot 0 is the vehicle itself, which leaves room for seven ground bodies.
        const BodyData* owners[kMaxBodies] = {b};
        int nb = 1;
        sb[0] = solverBody(b, h);
        int live = 0;
        for (WheelPart* w : b->wheels)
            live += w->component().isLive() ? 1 : 0;
        // Also keeps the division below from a zero count.
        if (!live) continue;
        // An even share of the weight, wherever the centre of mass lies: 1200 kg at 9.81 on four
        // live wheels gives 2943 N each.
        float staticLoad = b->owner->mass() * g / float(live);

        TyreSolver::Wheel ws[kMaxWheels];
        WheelPart* owners2[kMaxWheels];
        int nw = 0;
        for (WheelPart* w : b->wheels) {
            if (!w->component().isLive() || nw == kMaxWheels) continue;
            Object* wo = w->component().object();
            WheelContext ctx;
            ctx.mount = wo->position();
            ctx.rotation = wo->rotation();
            ctx.up = ctx.rotation * kUp;
            // Steering turns the heading in the wheel's own frame first, so it stays square to
            // `up` however the vehicle leans.
            ctx.heading = ctx.rotation * (angleAxis(w->steerAngle(), kUp) * kForward);
            ctx.centerOfMass = sb[0].centerOfMass;
            ctx.staticLoad = staticLoad;

            TyreSolver::Wheel& sw = ws[nw];
            // Starts from the wheel's stored record, so fields not set below keep what it holds.
            sw = w->solverWheel();
            sw.body = 0;
            sw.ground = -1;
            sw.motorTorque = w->motorTorque();
            sw.brakeTorque = w->brakeTorque();
            sw.axis = ctx.up;
            sw.heading = ctx.heading;
            float radius = std::max(w->wheelRadius(), 0.01f);
            float travel = std::max(w->suspensionTravel(), 0.0f);
            RayHit hit;
            ColliderData* ground = nullptr;
            sw.grounded = castRay(d, ctx.mount, ctx.mount - ctx.up * (travel + radius),
                                  w->groundMask().bits, body, hit, &ground, &d.wheelRays[w]);
            if (sw.grounded) {
                sw.point = hit.point;
                sw.normal = hit.normal;
                // With travel 0.3 and radius 0.35 the ray is 0.65 long; a hit at 0.5 gives 0.15. A
                // hit nearer than the radius gives a negative extension.
                sw.extension = hit.distance - radius;
                // A body under the wheel takes the reaction (a kinematic one
                // only lends its motion).
                if (const BodyData* ub = ground->registered ? ground->body : nullptr;
                    ub && ub->body) {
                    int idx = -1;
                    // Wheels standing on the same body share one slot, so their reactions add up
                    // in one velocity.
                    for (int k = 0; k < nb; ++k)
                        if (owners[k] == ub) idx = k;
                    // With the table full, idx stays -1, the same value as for ground without a
                    // body.
                    if (idx < 0 && nb < kMaxBodies) {
                        idx = nb;
                        owners[nb] = ub;
                        sb[nb++] = solverBody(ub, h);
                    }
                    sw.ground = idx;
                }
                w->setContact(true, sw.extension, wo->toLocalPoint(hit.point), hit.normal,
                              hit.collider);
            } else {
                sw.point = ctx.mount - ctx.up * (travel + radius);
                sw.extension = travel;
                w->setContact(false, travel, Vec3(0), Vec3(0, 1, 0), nullptr);
            }
            w->fillSolverWheel(ctx, sw);
            // Advances together with `ws`, so both arrays pair up by index in the endStep loop.
            owners2[nw++] = w;
        }
        TyreSolver::solve(sb, nb, ws, nw, h, d.tyres);
        body->setLinearVelocity(bt(sb[0].velocity));
        body->setAngularVelocity(bt(sb[0].angularVelocity));
        for (int k = 1; k < nb; ++k) {
            if (owners[k]->owner->isKinematic()) continue;
            btRigidBody* gb = owners[k]->body.get();
            gb->setLinearVelocity(bt(sb[k].velocity));
            gb->setAngularVelocity(bt(sb[k].angularVelocity));
            // Bullet doesn't move a sleeping body, so a new velocity alone would have no effect.
            gb->activate(true);
        }
        for (int k = 0; k < nw; ++k)
            owners2[k]->endStep(ws[k], h);
    }
}

} // namespace tr::detail

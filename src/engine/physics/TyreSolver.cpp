#include "engine/physics/TyreSolver.h"

#include <algorithm>
#include <cmath>

namespace tr {

float TyreSolver::Body::invMassAlong(Vec3 p, Vec3 dir) const {
    if (invMass <= 0) return 0;
    Vec3 rd = glm::cross(p - centerOfMass, dir);
    return invMass + glm::dot(rd, invInertia * rd);
}

void TyreSolver::Body::applyImpulse(Vec3 j, Vec3 p) {
    if (invMass <= 0) return;
    velocity += j * invMass;
    angularVelocity += invInertia * glm::cross(p - centerOfMass, j);
}

float TyreSolver::speedFloor(float h) { return std::max(0.05f, 50.0f * h); }

namespace {

constexpr float kMaxSpin = 10000.0f; // rad/s; keeps a wheel left spinning in the air finite

float sgn(float x) { return x > 0 ? 1.0f : (x < 0 ? -1.0f : 0.0f); }

// Working values of one grounded wheel for the passes of one step.
struct Work {
    Vec3 n;               // ground normal: the suspension pushes along it
    Vec3 f, s;            // tyre directions in the ground plane
    float kN = 0;         // inverse effective mass along the suspension axis at the contact
    float kX = 0, kY = 0; // same along f and s at the force point (vehicle + ground)
    float kW = 0;         // radius^2 / inertia
    bool soft = false;
    float gamma = 0, bias = 0, mSoft = 0;
    float bumpBias = 0;
    float sticky = 0; // 1: stop the contact sliding, 0: follow the slip curve
    float jn = 0, jb = 0, jx = 0, jy = 0, k = 0; // accumulated impulses (brake: angular)
};

// Impulse along one tyre direction that answers a slip velocity u (positive:
// the tyre must push the vehicle along +direction), for a constraint of inverse
// effective mass k, ground speed scale v, peak impulse cap.
float tyreImpulse(float u, float k, float v, const FrictionCurve& c, float newtonsPerValue,
                  float cap, float sticky, float h) {
    if (k <= 0 || cap <= 0) return 0;
    float stick = u / k;
    float out = 0;
    if (sticky > 0) out += sticky * std::clamp(stick, -cap, cap);
    if (sticky < 1) {
        float slip = u / v;
        float force = newtonsPerValue * c.evaluate(slip);
        // Linearised implicit step on the rising piece: stiff tyres settle
        // instead of ringing; the falling piece is taken explicitly.
        float dForce = std::max(0.0f, newtonsPerValue * c.slope(slip) / v);
        float j = sgn(u) * h * force / (1.0f + h * dForce * k);
        // Never more than what would stop the slip: no overshoot, no reversal.
        if (std::fabs(j) > std::fabs(stick)) j = stick;
        out += (1.0f - sticky) * j;
    }
    return out;
}

Vec3 groundVelocity(const TyreSolver::Body* g, Vec3 p) { return g ? g->velocityAt(p) : Vec3(0); }

void applyPair(TyreSolver::Body& b, TyreSolver::Body* g, Vec3 impulse, Vec3 atBody, Vec3 atGround) {
    b.applyImpulse(impulse, atBody);
    if (g) g->applyImpulse(-impulse, atGround);
}

} // namespace

void TyreSolver::solve(Body* bodies, int bodyCount, Wheel* wheels, int wheelCount, float h,
                       const Settings& settings) {
    if (h <= 0 || wheelCount <= 0) return;
    const float vFloor = speedFloor(h);
    // Scratch on the stack in blocks; a vehicle rarely has more than a handful.
    constexpr int kBlock = 16;
    for (int base = 0; base < wheelCount; base += kBlock) {
        int n = std::min(kBlock, wheelCount - base);
        Wheel* ws = wheels + base;
        Work work[kBlock];

        for (int i = 0; i < n; ++i) {
            Wheel& w = ws[i];
            Work& k = work[i];
            float inertia = std::max(w.inertia, 1e-4f);
            w.spin += w.motorTorque * h / inertia;
            w.load = w.forwardSlip = w.sideSlip = w.forwardForce = w.sideForce = 0;
            bool bodyOk = w.body >= 0 && w.body < bodyCount;
            if (!bodyOk) w.grounded = false;
            if (w.ground >= bodyCount || w.ground == w.body) w.ground = -1;
            if (!w.grounded) {
                for (float& x : w.warm)
                    x = 0;
                float brake = std::max(w.brakeTorque, 0.0f) * h;
                w.spin += std::clamp(-w.spin * inertia, -brake, brake) / inertia;
                w.spin /= 1.0f + settings.airDamping * h;
                w.spin = std::clamp(w.spin, -kMaxSpin, kMaxSpin);
                continue;
            }
            Body& b = bodies[w.body];
            Body* g = w.ground >= 0 ? &bodies[w.ground] : nullptr;

            Vec3 nrm = glm::length(w.normal) > 1e-6f ? glm::normalize(w.normal) : Vec3(0, 1, 0);
            Vec3 f = w.heading - nrm * glm::dot(w.heading, nrm);
            if (glm::length(f) < 1e-5f) {
                // Heading straight into the ground (wheel on its side): any tangent.
                f = glm::cross(nrm, std::fabs(nrm.x) < 0.9f ? kRight : kForward);
            }
            k.f = glm::normalize(f);
            k.s = glm::cross(nrm, k.f);
            // The ground pushes along its normal, and the spring's length changes
            // with motion along it; measured along a pitched suspension axis a
            // car moving forward would seem to compress.
            k.n = nrm;
            k.kN = b.invMassAlong(w.point, nrm) + (g ? g->invMassAlong(w.point, nrm) : 0.0f);
            k.kX = b.invMassAlong(w.forcePoint, k.f) + (g ? g->invMassAlong(w.point, k.f) : 0.0f);
            k.kY = b.invMassAlong(w.forcePoint, k.s) + (g ? g->invMassAlong(w.point, k.s) : 0.0f);
            k.kW = w.radius * w.radius / inertia;

            // Spring-damper as a soft constraint on the extension: implicit in
            // both terms, so no spring or damper rate can make it ring or explode.
            float c = std::max(w.damper, 0.0f), sp = std::max(w.spring, 0.0f);
            float denom = c + h * sp;
            if (denom > 1e-6f && k.kN > 0) {
                k.soft = true;
                k.gamma = 1.0f / (h * denom);
                k.bias = sp * (w.extension - w.restExtension) / denom;
                k.mSoft = 1.0f / (k.kN + k.gamma);
            }
            // Bump stop: fully compressed it pushes out gently; just above it, it
            // only stops an approach that would bottom out within this step.
            k.bumpBias = w.extension >= 0 ? w.extension / h : 0.2f * w.extension / h;

            Vec3 vrel = b.velocityAt(w.forcePoint) - groundVelocity(g, w.point);
            float vx = glm::dot(vrel, k.f), vy = glm::dot(vrel, k.s);
            float planar = std::sqrt(vx * vx + vy * vy);
            k.sticky = std::clamp((2.0f * vFloor - planar) / vFloor, 0.0f, 1.0f);

            // Start from last step's answer (the passes below correct it).
            k.jn = std::max(w.warm[0], 0.0f);
            k.jb = std::max(w.warm[1], 0.0f);
            k.jx = w.warm[2];
            k.jy = w.warm[3];
            k.k = std::clamp(w.warm[4], -w.brakeTorque * h, w.brakeTorque * h);
            applyPair(b, g, k.n * (k.jn + k.jb), w.point, w.point);
            applyPair(b, g, k.f * k.jx + k.s * k.jy, w.forcePoint, w.point);
            w.spin += (k.k - k.jx * w.radius) / inertia;
        }

        for (int it = 0; it < std::max(settings.iterations, 1); ++it) {
            // Loads first: friction below reads them.
            for (int i = 0; i < n; ++i) {
                Wheel& w = ws[i];
                if (!w.grounded) continue;
                Work& k = work[i];
                Body& b = bodies[w.body];
                Body* g = w.ground >= 0 ? &bodies[w.ground] : nullptr;
                if (k.soft) {
                    float vn = glm::dot(b.velocityAt(w.point) - groundVelocity(g, w.point), k.n);
                    float nj = std::max(k.jn - k.mSoft * (vn + k.bias + k.gamma * k.jn), 0.0f);
                    applyPair(b, g, k.n * (nj - k.jn), w.point, w.point);
                    k.jn = nj;
                }
                if (k.kN > 0) {
                    float vn = glm::dot(b.velocityAt(w.point) - groundVelocity(g, w.point), k.n);
                    float nj = std::max(k.jb - (vn + k.bumpBias) / k.kN, 0.0f);
                    applyPair(b, g, k.n * (nj - k.jb), w.point, w.point);
                    k.jb = nj;
                }
            }
            for (int i = 0; i < n; ++i) {
                Wheel& w = ws[i];
                if (!w.grounded) continue;
                Work& k = work[i];
                Body& b = bodies[w.body];
                Body* g = w.ground >= 0 ? &bodies[w.ground] : nullptr;
                float inertia = std::max(w.inertia, 1e-4f);
                float load = (k.jn + k.jb) / h;
                float capX = h * w.forwardScale * load * w.forwardCurve.peak();
                float capY = h * w.sideScale * load * w.sideCurve.peak();

                Vec3 vrel = b.velocityAt(w.forcePoint) - groundVelocity(g, w.point);
                // Velocities and spin as if this wheel had pushed nothing yet.
                float vx = glm::dot(vrel, k.f) - k.jx * k.kX;
                float vy = glm::dot(vrel, k.s) - k.jy * k.kY;
                float spinFree = w.spin - (k.k - k.jx * w.radius) / inertia;
                float v = std::max(std::fabs(vx), vFloor);

                float jy =
                    tyreImpulse(-vy, k.kY, v, w.sideCurve, w.sideScale * load, capY, k.sticky, h);

                // Forward: either the brake holds the wheel still (it then slides
                // or grips as a locked wheel), or the brake slips at full strength
                // and the wheel turns against it.
                float brake = std::max(w.brakeTorque, 0.0f) * h;
                float jx = tyreImpulse(-vx, k.kX, v, w.forwardCurve, w.forwardScale * load, capX,
                                       k.sticky, h);
                float hold = jx * w.radius - spinFree * inertia;
                if (std::fabs(hold) > brake) {
                    float kb = sgn(hold) * brake;
                    float u = (spinFree + kb / inertia) * w.radius - vx;
                    jx = tyreImpulse(u, k.kX + k.kW, v, w.forwardCurve, w.forwardScale * load, capX,
                                     k.sticky, h);
                }
                // Friction ellipse with the curves' peaks as radii.
                if (capX > 0 && capY > 0) {
                    float ex = jx / capX, ey = jy / capY;
                    float r2 = ex * ex + ey * ey;
                    if (r2 > 1.0f) {
                        float sc = 1.0f / std::sqrt(r2);
                        jx *= sc;
                        jy *= sc;
                    }
                } else {
                    jx = capX > 0 ? std::clamp(jx, -capX, capX) : 0.0f;
                    jy = capY > 0 ? std::clamp(jy, -capY, capY) : 0.0f;
                }
                float need = jx * w.radius - spinFree * inertia;
                float kNew = std::clamp(need, -brake, brake);

                applyPair(b, g, k.f * (jx - k.jx), w.forcePoint, w.point);
                applyPair(b, g, k.s * (jy - k.jy), w.forcePoint, w.point);
                // Held by the brake: exactly still (no rounding into a reverse spin).
                w.spin = std::fabs(need) <= brake && brake > 0
                             ? 0.0f
                             : spinFree + (kNew - jx * w.radius) / inertia;
                k.jx = jx;
                k.jy = jy;
                k.k = kNew;
            }
        }

        for (int i = 0; i < n; ++i) {
            Wheel& w = ws[i];
            if (!w.grounded) continue;
            Work& k = work[i];
            Body& b = bodies[w.body];
            Body* g = w.ground >= 0 ? &bodies[w.ground] : nullptr;
            w.spin = std::clamp(w.spin, -kMaxSpin, kMaxSpin);
            w.load = (k.jn + k.jb) / h;
            w.forwardForce = k.jx / h;
            w.sideForce = k.jy / h;
            Vec3 vrel = b.velocityAt(w.forcePoint) - groundVelocity(g, w.point);
            float vx = glm::dot(vrel, k.f), vy = glm::dot(vrel, k.s);
            float v = std::max(std::fabs(vx), vFloor);
            w.forwardSlip = (w.spin * w.radius - vx) / v;
            w.sideSlip = vy / v;
            w.warm[0] = k.jn;
            w.warm[1] = k.jb;
            w.warm[2] = k.jx;
            w.warm[3] = k.jy;
            w.warm[4] = k.k;
        }
    }
}

} // namespace tr

/*
 * Keeps a wheel's state between physics steps and answers queries from it. The wheel joins the
 * world when switched on; each step the world calls setContact with the ray's result, then endStep
 * with the solved record, and rpm, groundHit and the slips read what those two left.
 */
#include "engine/physics/RayWheel.h"

#include <cmath>

#include "engine/core/Object.h"
#include "engine/physics/Collider.h"
#include "engine/physics/PhysicsWorld.h"
#include "engine/physics/RigidBody.h"

namespace tr {

TR_REGISTER_ABSTRACT(RayWheel) { t.field("groundLayers", &RayWheel::groundLayers); }

RayWheel::RayWheel() = default;

RayWheel::~RayWheel() {
    // Can run after onSwitchOff or onDestroy has already removed the wheel.
    if (PhysicsWorld* w = PhysicsWorld::current()) w->removeWheel(this);
}

// Radians per second to turns per minute: a spin of 10.47 gives about 100.
float RayWheel::rpm() const { return solver_.spin * 60.0f / (2.0f * 3.14159265f); }

Collider* RayWheel::contactCollider() const {
    if (!grounded_) return nullptr;
    return static_cast<Collider*>(static_cast<Component*>(HandleTable::get(hitCollider_)));
}

bool RayWheel::groundHit(WheelHit& hit) const {
    if (!grounded_ || !object()) return false;
    hit.point = object()->toWorldPoint(hitLocal_);
    hit.normal = hitNormal_;
    hit.collider = contactCollider();
    hit.forwardSlip = forwardSlip_;
    hit.sidewaysSlip = sideSlip_;
    hit.force = load_;
    return true;
}

detail::BodyData* RayWheel::bodyData() const {
    RigidBody* b = body();
    return b ? b->data() : nullptr;
}

// Nearest live body, starting at the wheel's own object; a body that is not live is passed over
// for one higher up.
RigidBody* RayWheel::body() const {
    for (Object* o = object(); o; o = o->parent())
        if (RigidBody* b = o->get<RigidBody>(); b && b->isLive()) return b;
    return nullptr;
}

void RayWheel::onSwitchOn() {
    if (PhysicsWorld* w = PhysicsWorld::current()) w->addWheel(this);
}

void RayWheel::onSwitchOff() {
    if (PhysicsWorld* w = PhysicsWorld::current()) w->removeWheel(this);
    grounded_ = false;
}

void RayWheel::onDestroy() {
    if (PhysicsWorld* w = PhysicsWorld::current()) w->removeWheel(this);
    grounded_ = false;
}

void RayWheel::setContact(bool grounded, float extension, Vec3 hitLocal, Vec3 normal, Collider* c) {
    grounded_ = grounded;
    extension_ = extension;
    hitLocal_ = hitLocal;
    hitNormal_ = normal;
    hitCollider_ = c ? c->handle() : HandleId{};
    // Cleared here because endStep leaves these alone in the air.
    if (!grounded) forwardSlip_ = sideSlip_ = load_ = 0;
}

void RayWheel::endStep(const TyreSolver::Wheel& w, float dt) {
    solver_ = w;
    if (grounded_) {
        forwardSlip_ = w.forwardSlip;
        sideSlip_ = w.sideSlip;
        load_ = w.load;
    }
    // fmod keeps the sign, so rolling back from 10 by 30 degrees gives -20, then 340.
    spinAngle_ = std::fmod(spinAngle_ + w.spin * dt * 57.2957795f, 360.0f);
    if (spinAngle_ < 0) spinAngle_ += 360.0f;
}

} // namespace tr

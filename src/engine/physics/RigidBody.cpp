/*
 * Fronts a Bullet body that the physics world creates and owns the timing of. Settings live in the
 * component, while the shared BodyData holds the Bullet body, pending forces and fallback
 * velocities. Getters prefer Bullet's state and fall back to stored values or the object's
 * placement when there is no Bullet body. Changes to mass, centre of mass, kinematic, continuous
 * or sleep settings ask the world to refresh a registered body; forces either add up in BodyData
 * for the step or go to Bullet at once as impulses.
 */
#include "engine/physics/RigidBody.h"

#include <algorithm>
#include <cmath>

#include "detail/PhysicsInternal.h"
#include "engine/core/Object.h"
#include "engine/physics/PhysicsWorld.h"

namespace tr {

// Null means unset. A failed read is noticed by the error count growing, and also leaves the
// vector unset, whatever was parsed into the value.
void Codec<OptionalVec3>::read(const json& j, OptionalVec3& v, LoadContext& ctx) {
    if (j.is_null()) {
        v.set = false;
        return;
    }
    size_t before = ctx.errors().size();
    Codec<Vec3>::read(j, v.value, ctx);
    v.set = ctx.errors().size() == before;
}

json Codec<OptionalVec3>::write(const OptionalVec3& v) {
    return v.set ? Codec<Vec3>::write(v.value) : json(nullptr);
}

// These names are the keys in scene data, so renaming one breaks existing scenes.
TR_REGISTER(RigidBody) {
    t.field("mass", &RigidBody::mass_);
    t.field("drag", &RigidBody::drag_);
    t.field("angularDrag", &RigidBody::angularDrag_);
    t.field("centerOfMass", &RigidBody::com_);
    t.field("kinematic", &RigidBody::kinematic_);
    t.field("interpolate", &RigidBody::interpolate_);
    t.field("continuousCollision", &RigidBody::continuous_);
    t.field("neverSleep", &RigidBody::neverSleep_);
}

namespace {
PhysicsWorld* world() { return PhysicsWorld::current(); }
} // namespace

Object* detail::BodyData::sceneObject() const { return component->object(); }

RigidBody::RigidBody() : data_(std::make_unique<detail::BodyData>()) {
    data_->component = this;
    data_->owner = this;
}

// The world is handed a raw pointer to data_, so a registered body must leave it before data_ is
// freed.
RigidBody::~RigidBody() {
    if (data_->registered)
        if (PhysicsWorld* w = world()) w->removeBody(data_.get());
}

void RigidBody::onSwitchOn() {
    if (PhysicsWorld* w = world()) w->addBody(data_.get());
}
void RigidBody::onSwitchOff() {
    if (PhysicsWorld* w = world()) w->removeBody(data_.get());
}
void RigidBody::onDestroy() {
    if (PhysicsWorld* w = world()) w->removeBody(data_.get());
}

// ---- motion ---------------------------------------------------------------------------------
Vec3 RigidBody::velocity() const {
    return data_->body ? detail::fromBt(data_->body->getLinearVelocity()) : data_->velocity;
}

// The stored copy is what velocity() returns while there is no Bullet body. A kinematic body's
// Bullet velocity is left alone.
void RigidBody::setVelocity(Vec3 v) {
    data_->velocity = v;
    if (data_->body && !kinematic_) {
        data_->body->setLinearVelocity(detail::bt(v));
        data_->body->activate(true);
    }
}

Vec3 RigidBody::angularVelocity() const {
    return data_->body ? detail::fromBt(data_->body->getAngularVelocity()) : data_->angularVelocity;
}

void RigidBody::setAngularVelocity(Vec3 w) {
    data_->angularVelocity = w;
    if (data_->body && !kinematic_) {
        data_->body->setAngularVelocity(detail::bt(w));
        data_->body->activate(true);
    }
}

Vec3 RigidBody::velocityAt(Vec3 p) const {
    // Spin adds the cross product with the lever arm: 2 rad/s about y at 3 m along x adds -6 m/s
    // along z.
    return velocity() + glm::cross(angularVelocity(), p - worldCenterOfMass());
}

Vec3 RigidBody::position() const {
    if (data_->body) {
        Vec3 p;
        Quat q;
        // Bullet's body origin is the centre of mass, so the object's position has to be worked
        // back from it. The rotation below needs no such step.
        detail::objectPose(*data_, p, q);
        return p;
    }
    return object() ? object()->position() : Vec3(0);
}

Quat RigidBody::rotation() const {
    if (data_->body) return detail::fromBt(data_->body->getWorldTransform().getRotation());
    return object() ? object()->rotation() : Quat(1, 0, 0, 0);
}

// ---- properties -------------------------------------------------------------------------------
void RigidBody::setMass(float kg) {
    mass_ = kg;
    if (PhysicsWorld* w = world(); w && data_->registered) w->refreshBody(data_.get());
}

// Negative values and NaN both fail the test and become 0.
void RigidBody::setDrag(float d) { drag_ = d > 0 ? d : 0; }
void RigidBody::setAngularDrag(float d) { angularDrag_ = d > 0 ? d : 0; }

void RigidBody::setCenterOfMass(Vec3 local) {
    com_.set = true;
    com_.value = local;
    if (PhysicsWorld* w = world(); w && data_->registered) w->refreshBody(data_.get());
}

Vec3 RigidBody::centerOfMass() const {
    // While a refresh is pending comLocal may be out of date, so the fixed value, or the object's
    // origin, is given instead.
    if (data_->body && !data_->dirty) return data_->comLocal;
    return com_.set ? com_.value : Vec3(0);
}

Vec3 RigidBody::worldCenterOfMass() const {
    if (data_->body) return detail::fromBt(data_->body->getWorldTransform().getOrigin());
    return object() ? object()->toWorldPoint(centerOfMass()) : Vec3(0);
}

void RigidBody::setKinematic(bool on) {
    if (kinematic_ == on) return;
    kinematic_ = on;
    if (PhysicsWorld* w = world(); w && data_->registered) w->refreshBody(data_.get());
}

void RigidBody::setContinuousCollision(bool on) {
    continuous_ = on;
    if (PhysicsWorld* w = world(); w && data_->registered) w->refreshBody(data_.get());
}

void RigidBody::setNeverSleep(bool on) {
    neverSleep_ = on;
    if (PhysicsWorld* w = world(); w && data_->registered) w->refreshBody(data_.get());
}

bool RigidBody::isSleeping() const { return data_->body && !data_->body->isActive(); }

void RigidBody::wakeUp() {
    if (data_->body) data_->body->activate(true);
}

// ---- forces
// ---------------------------------------------------------------------------------------
void RigidBody::addForce(Vec3 f, ForceMode mode) {
    // One NaN or infinite component makes the whole sum non-finite, so a single test covers all
    // three.
    if (kinematic_ || !std::isfinite(f.x + f.y + f.z)) return;
    if (mode == ForceMode::Force) {
        // Only added up here, not passed to Bullet; the body is woken so that the step will move
        // it.
        data_->force += f;
        if (data_->body) data_->body->activate(true);
        return;
    }
    if (data_->body) {
        data_->body->applyCentralImpulse(detail::bt(f));
        data_->body->activate(true);
    } else if (mass_ > 0) {
        // Without a Bullet body the impulse goes into the stored velocity: 10 N s on 2 kg adds 5
        // m/s. The mass test avoids dividing by zero.
        data_->velocity += f / mass_;
    }
}

// Turned by the physics rotation, not the eased one that frame code may see.
void RigidBody::addRelativeForce(Vec3 f, ForceMode mode) { addForce(rotation() * f, mode); }

void RigidBody::addTorque(Vec3 t, ForceMode mode) {
    if (kinematic_ || !std::isfinite(t.x + t.y + t.z)) return;
    if (mode == ForceMode::Force) {
        data_->torque += t;
        if (data_->body) data_->body->activate(true);
        return;
    }
    if (data_->body) {
        data_->body->applyTorqueImpulse(detail::bt(t));
        data_->body->activate(true);
    }
}

void RigidBody::addRelativeTorque(Vec3 t, ForceMode mode) { addTorque(rotation() * t, mode); }

void RigidBody::addForceAtPosition(Vec3 f, Vec3 p, ForceMode mode) {
    if (kinematic_ || !std::isfinite(f.x + f.y + f.z + p.x + p.y + p.z)) return;
    // Lever arm from the centre of mass, the point Bullet also measures it from. A force of 10 N
    // along y, 2 m out along x, gives a torque of 20 N m about z.
    Vec3 r = p - worldCenterOfMass();
    if (mode == ForceMode::Force) {
        data_->force += f;
        data_->torque += glm::cross(r, f);
        if (data_->body) data_->body->activate(true);
        return;
    }
    if (data_->body) {
        data_->body->applyImpulse(detail::bt(f), detail::bt(r));
        data_->body->activate(true);
    } else if (mass_ > 0) {
        data_->velocity += f / mass_;
    }
}

} // namespace tr

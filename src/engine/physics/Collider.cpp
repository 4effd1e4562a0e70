/*
 * Links a collider component to its record in the physics world. The record is made with the
 * component and lives as long as it does; switching on hands it to the world, switching off or
 * destruction takes it back, and refresh() acts only while it is registered. Without a current
 * world these calls do nothing.
 */
#include "engine/physics/Collider.h"

#include "detail/PhysicsInternal.h"
#include "engine/physics/PhysicsWorld.h"

namespace tr {

TR_REGISTER_ABSTRACT(Collider) {
    t.field("isTrigger", &Collider::isTrigger);
    t.field("center", &Collider::center);
    t.field("material", &Collider::material);
}

// Half extents of 0.5 give a box volume of 1. A capsule is its cylinder plus one whole sphere,
// made of the two caps. Meshes fall to the default and count as 0.
float detail::ShapeDesc::volume() const {
    constexpr float pi = 3.14159265f;
    switch (kind) {
    case Box:
        return 8.0f * halfExtents.x * halfExtents.y * halfExtents.z;
    case Sphere:
        return 4.0f / 3.0f * pi * radius * radius * radius;
    case Capsule:
        return pi * radius * radius * cylinder + 4.0f / 3.0f * pi * radius * radius * radius;
    default:
        return 0;
    }
}

Object* detail::ColliderData::sceneObject() const { return component->object(); }

Collider::Collider() : data_(std::make_unique<detail::ColliderData>()) {
    data_->component = this;
    data_->owner = this;
}

Collider::~Collider() {
    // Normally gone already through onSwitchOff/onDestroy; never leave the world
    // holding a collision object of ours.
    if (data_->registered)
        if (PhysicsWorld* w = PhysicsWorld::current()) w->removeCollider(data_.get(), false);
}

// Null also while the collider is not registered, for instance when switched off.
RigidBody* Collider::attachedBody() const {
    return data_->registered && data_->body ? data_->body->owner->asRigidBody() : nullptr;
}

// Only the field changes; surface() hands out a reference to it, so no rebuild is asked for here.
void Collider::setMaterial(const PhysicsMaterial& m) { material = m; }

void Collider::refresh() {
    if (data_->registered)
        if (PhysicsWorld* w = PhysicsWorld::current()) w->refreshCollider(data_.get());
}

void Collider::onSwitchOn() {
    if (PhysicsWorld* w = PhysicsWorld::current()) w->addCollider(data_.get());
}

void Collider::onSwitchOff() {
    if (PhysicsWorld* w = PhysicsWorld::current()) w->removeCollider(data_.get());
}

void Collider::onDestroy() {
    if (PhysicsWorld* w = PhysicsWorld::current()) w->removeCollider(data_.get());
}

} // namespace tr

#pragma once
// Base of every collider: a shape on an object, solid or a trigger volume.
//
// A collider belongs to the nearest RigidBody on its object or an ancestor and
// moves with it (several colliders on child objects make one compound body);
// with no body it is static and follows its object only when the object is
// moved. Its layer and tag are its object's.
//
// Events (see PhysicsWorld.h) go to the components of the collider's own object
// and, when different, of the object that owns its rigid body.
//
// Shape fields are read when the collider goes live; after changing a field, the
// object's layer or scale from code, call refresh().
#include <memory>

#include "engine/core/Component.h"
#include "engine/core/Math.h"
#include "engine/core/Registry.h"
#include "engine/physics/PhysicsMaterial.h"
#include "engine/physics/PhysicsWorld.h"

namespace tr {

class RigidBody;
class PhysicsWorld;
namespace detail {
struct ShapeDesc;
struct ColliderData;
} // namespace detail

class Collider : public Component, public ColliderPart {
    TR_COMPONENT(Collider)
  public:
    bool isTrigger = false;
    Vec3 center{0}; // shape offset in the object's local space
    PhysicsMaterial material;

    Collider();
    ~Collider() override;

    // The body it moves with (nullptr: static), as of the last physics sync.
    RigidBody* attachedBody() const;
    // Replaces the material; takes effect for contacts from the next step.
    void setMaterial(const PhysicsMaterial& m);
    // Rebuilds the shape and its place in the world from the fields.
    void refresh();

    void onSwitchOn() override;
    void onSwitchOff() override;
    void onDestroy() override;

    // ---- internal (physics world) -------------------------------------------------------
    // Each shape fills its ShapeDesc in describe() (see ColliderPart).
    Collider* asCollider() override { return this; }
    bool isTriggerVolume() const override { return isTrigger; }
    const PhysicsMaterial& surface() const override { return material; }
    detail::ColliderData* data() const { return data_.get(); }

  private:
    std::unique_ptr<detail::ColliderData> data_;
};

} // namespace tr

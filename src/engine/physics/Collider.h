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

namespace tr {

class RigidBody;
class PhysicsWorld;
namespace detail {
struct ShapeDesc;
struct ColliderData;
} // namespace detail

// A contact that began in the last physics step, as handed to onCollision.
struct Collision {
    Object* other = nullptr; // the other collider's object
    Collider* otherCollider = nullptr;
    Vec3 point{0};        // a contact point, world
    Vec3 normal{0, 1, 0}; // unit, from the other collider toward this one
    Vec3 relativeVelocity{
        0}; // other side's velocity minus this side's, at the point, before impact
};

class Collider : public Component {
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
    // Fills the shape for a world scale; false (with `error`) when the data is unusable.
    virtual bool describe(detail::ShapeDesc& out, Vec3 scale, std::string& error) = 0;
    detail::ColliderData* data() const { return data_.get(); }

  private:
    std::unique_ptr<detail::ColliderData> data_;
};

} // namespace tr

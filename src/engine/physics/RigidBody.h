#pragma once
// A rigid body: makes its object (and the colliders on it and on its children)
// move under forces, gravity and contacts.
//
// Scene fields: mass (kg, default 1), drag and angularDrag (rates per second:
// each step velocity × 1 / (1 + drag × dt), so 5000 stops a body within a step),
// centerOfMass (optional, object-local; else the colliders' centroid), kinematic
// (moved only by its object's placement, which it follows each step),
// interpolate (frames between steps show the pose eased between the last two
// steps), continuousCollision (swept tests against tunnelling, for fast small
// bodies), neverSleep (a body with wheels never sleeps anyway).
//
// Poses. Physics-step code (onPhysicsStep) sees the object at its physics pose.
// Frame code and the renderer see it there too, or, with `interpolate`, eased
// between the last two steps. Setting the object's placement from code moves
// the body there at the next step (a teleport: no sweep, velocity kept).
//
// Forces. ForceMode::Force acts for one physics step (the next one when added
// outside a step); Impulse changes the velocity at once. Several forces added
// before a step add up.
#include <memory>

#include "engine/core/Component.h"
#include "engine/core/Math.h"
#include "engine/core/Registry.h"
#include "engine/physics/PhysicsWorld.h"

namespace tr {

namespace detail {
struct BodyData;
}

enum class ForceMode { Force, Impulse };

// A vector that scene data may leave out.
struct OptionalVec3 {
    bool set = false;
    Vec3 value{0};
};
template <> struct Codec<OptionalVec3> {
    static void read(const json& j, OptionalVec3& v, LoadContext& ctx);
    static json write(const OptionalVec3& v);
};

class RigidBody : public Component, public BodyPart {
    TR_COMPONENT(RigidBody)
  public:
    RigidBody();
    ~RigidBody() override;

    // ---- motion -----------------------------------------------------------------------
    Vec3 velocity() const;
    void setVelocity(Vec3 v);
    Vec3 angularVelocity() const; // radians per second, world axes
    void setAngularVelocity(Vec3 w);
    // Velocity of the body at a world point.
    Vec3 velocityAt(Vec3 worldPoint) const;
    // Physics pose of the object (not the interpolated one frame code may see).
    Vec3 position() const;
    Quat rotation() const;

    // ---- properties ---------------------------------------------------------------------
    float mass() const override { return mass_; }
    void setMass(float kg);
    float drag() const override { return drag_; }
    void setDrag(float d);
    float angularDrag() const override { return angularDrag_; }
    void setAngularDrag(float d);
    // Object-local (scaled); fixes the centre of mass there from now on.
    void setCenterOfMass(Vec3 local);
    Vec3 centerOfMass() const;
    Vec3 worldCenterOfMass() const;
    bool isKinematic() const override { return kinematic_; }
    void setKinematic(bool on);
    bool interpolates() const override { return interpolate_; }
    void setInterpolate(bool on) { interpolate_ = on; }
    void setContinuousCollision(bool on);
    void setNeverSleep(bool on);
    bool isSleeping() const;
    void wakeUp();

    // ---- forces ---------------------------------------------------------------------------
    void addForce(Vec3 force, ForceMode mode = ForceMode::Force);
    void addRelativeForce(Vec3 bodyAxesForce, ForceMode mode = ForceMode::Force);
    void addTorque(Vec3 torque, ForceMode mode = ForceMode::Force);
    void addRelativeTorque(Vec3 bodyAxesTorque, ForceMode mode = ForceMode::Force);
    void addForceAtPosition(Vec3 force, Vec3 worldPoint, ForceMode mode = ForceMode::Force);

    void onSwitchOn() override;
    void onSwitchOff() override;
    void onDestroy() override;

    // ---- internal (physics world) ------------------------------------------------------------
    detail::BodyData* data() const { return data_.get(); }
    RigidBody* asRigidBody() override { return this; }
    bool continuousCollision() const override { return continuous_; }
    bool neverSleeps() const override { return neverSleep_; }
    bool fixedCenterOfMass(Vec3& local) const override {
        local = com_.value;
        return com_.set;
    }

  private:
    float mass_ = 1;
    float drag_ = 0;
    float angularDrag_ = 0.05f;
    OptionalVec3 com_;
    bool kinematic_ = false;
    bool interpolate_ = false;
    bool continuous_ = false;
    bool neverSleep_ = false;
    std::unique_ptr<detail::BodyData> data_;
};

} // namespace tr

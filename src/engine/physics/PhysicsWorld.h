#pragma once
// The physics world: rigid bodies, colliders, trigger volumes, wheels and
// queries, stepped at the engine's fixed physics step.
//
// Each physics step (after the components' onPhysicsStep):
//   1. colliders and bodies that went live are built; objects moved by code
//      move their bodies (kinematic bodies follow their object every step);
//   2. gravity, added forces and drag act on every awake body;
//   3. the wheels of each vehicle are ray-cast and solved (TyreSolver.h);
//   4. the world is stepped, poses are written back to the objects;
//   5. events are handed out, after the step and in a stable order (pairs
//      sorted by collider creation):
//        onTriggerLeave, onTriggerEnter, then onTriggerStay (every step while a
//        pair overlaps, from the step after its enter), then onCollision (once
//        when two solid colliders start touching).
//      Each goes, once per pair of colliders, to the components of each
//      collider's own object and, when different, of the object owning its
//      body; `other` is the other collider. A trigger pair needs a body on at
//      least one side. Callbacks may destroy objects or switch them off: a
//      collider that goes off (or is destroyed) gets its leaves at once, and
//      events still queued for it are dropped.
//
// Layers: a collision matrix says which layers touch (default: all).
// Queries: ray casts and line tests against a layer mask, closest hit first;
// trigger volumes never stop a ray or a wheel.
//
// Optional file assets/physics.json:
//   {"gravity": [0, -9.81, 0], "ignoreLayers": [["Player", "Props"], ...]}
#include <cstdint>
#include <memory>

#include "engine/core/Layers.h"
#include "engine/core/Math.h"
#include "engine/core/Module.h"
#include "engine/core/Registry.h"
#include "engine/physics/PhysicsMaterial.h"
#include "engine/physics/TyreSolver.h"

namespace tr {

class Collider;
class Component;
class RigidBody;
class Object;

namespace detail {
struct WorldData;
struct ColliderData;
struct BodyData;
struct ShapeDesc;
struct RayCacheData;
} // namespace detail

// ---- what the world asks of its parts ---------------------------------------------------------
// Collider, RigidBody and RayWheel implement these. The world's own code sees its
// parts only through them and through their records (detail/PhysicsInternal.h), so
// the parts include the world's header and never the other way round.

class ColliderPart {
  public:
    virtual Collider* asCollider() = 0;
    virtual bool isTriggerVolume() const = 0;
    virtual const PhysicsMaterial& surface() const = 0;
    // Fills the shape for a world scale; false (with `error`) when the data is unusable.
    virtual bool describe(detail::ShapeDesc& out, Vec3 scale, std::string& error) = 0;

  protected:
    ~ColliderPart() = default;
};

class BodyPart {
  public:
    virtual RigidBody* asRigidBody() = 0;
    virtual float mass() const = 0;
    virtual float drag() const = 0;
    virtual float angularDrag() const = 0;
    virtual bool isKinematic() const = 0;
    virtual bool interpolates() const = 0;
    virtual bool continuousCollision() const = 0;
    virtual bool neverSleeps() const = 0;
    // The centre of mass fixed by scene data or code (object-local), if any.
    virtual bool fixedCenterOfMass(Vec3& local) const = 0;

  protected:
    ~BodyPart() = default;
};

// Where a wheel stands at the start of a step, as the world hands it over.
struct WheelContext {
    Vec3 mount{0};             // world
    Quat rotation{1, 0, 0, 0}; // wheel object's world rotation
    Vec3 up{0, 1, 0};
    Vec3 heading{0, 0, 1};
    Vec3 centerOfMass{0}; // vehicle body, world
    float staticLoad = 0; // this wheel's share of the vehicle's weight, N
};

class WheelPart {
  public:
    virtual Component& component() = 0;
    // The record of the body it drives (nearest live rigid body up the hierarchy).
    virtual detail::BodyData* bodyData() const = 0;
    virtual LayerMask groundMask() const = 0;
    virtual float motorTorque() const = 0;
    virtual float brakeTorque() const = 0;
    virtual float steerAngle() const = 0;
    virtual float wheelRadius() const = 0;
    virtual float suspensionTravel() const = 0;
    virtual TyreSolver::Wheel& solverWheel() = 0;
    virtual void fillSolverWheel(const WheelContext& ctx, TyreSolver::Wheel& w) const = 0;
    // The ray's result for this step (`c` the ground's collider, or nullptr).
    virtual void setContact(bool grounded, float extension, Vec3 hitLocal, Vec3 normal,
                            Collider* c) = 0;
    virtual void endStep(const TyreSolver::Wheel& w, float dt) = 0;

  protected:
    ~WheelPart() = default;
};

// A contact that began in the last physics step, as handed to onCollision.
struct Collision {
    Object* other = nullptr; // the other collider's object
    Collider* otherCollider = nullptr;
    Vec3 point{0};        // a contact point, world
    Vec3 normal{0, 1, 0}; // unit, from the other collider toward this one
    Vec3 relativeVelocity{
        0}; // other side's velocity minus this side's, at the point, before impact
};

struct RayHit {
    Vec3 point{0};
    Vec3 normal{0, 1, 0};
    float distance = 0;
    Collider* collider = nullptr;
    Object* object = nullptr; // the hit collider's object
};

// Rays cast again and again from one moving source, a little apart from frame
// to frame (a wheel's mesh seated on the ground): a probe keeps what lies near
// its last ray, so the next one tests only that. The closest hit's distance and
// point are exactly those of PhysicsWorld::rayCast; where two colliders are hit
// at exactly the same distance it may name the other one.
class RayProbe {
  public:
    RayProbe();
    ~RayProbe();
    RayProbe(const RayProbe&) = delete;
    RayProbe& operator=(const RayProbe&) = delete;
    // As PhysicsWorld::rayCast on the running world; false without one.
    bool cast(Vec3 origin, Vec3 dir, float maxDistance, LayerMask mask, RayHit& hit);

  private:
    std::unique_ptr<detail::RayCacheData> d_;
};

class PhysicsWorld : public Module {
  public:
    explicit PhysicsWorld(Engine& e);
    ~PhysicsWorld() override;

    // The running engine's world (nullptr when there is no engine).
    static PhysicsWorld* current();

    Vec3 gravity() const;
    void setGravity(Vec3 g);

    // ---- queries (any phase; they see the world as of the last step) -----------------
    // Closest solid collider along the ray within maxDistance; `dir` need not be
    // unit length. False when nothing is hit.
    bool rayCast(Vec3 origin, Vec3 dir, float maxDistance, LayerMask mask, RayHit& hit);
    bool rayCast(Vec3 origin, Vec3 dir, float maxDistance, RayHit& hit) {
        return rayCast(origin, dir, maxDistance, LayerMask{kDefaultRayLayers}, hit);
    }
    // True when a solid collider lies on the segment a..b; `hit` (optional) gets
    // the one closest to a.
    bool lineTest(Vec3 a, Vec3 b, LayerMask mask, RayHit* hit = nullptr);
    bool lineTest(Vec3 a, Vec3 b, RayHit* hit = nullptr) {
        return lineTest(a, b, LayerMask{kDefaultRayLayers}, hit);
    }

    // ---- layers -------------------------------------------------------------------------
    void setLayersCollide(int a, int b, bool collide);
    bool layersCollide(int a, int b) const;

    uint64_t stepCount() const;

    // Where the last step's time went (seconds), measured only while timing is
    // on (benchmarks and the run report; off by default: the clock costs).
    struct StepTimes {
        double total = 0, sync = 0, wheels = 0, world = 0, events = 0;
    };
    void setTiming(bool on);
    const StepTimes& lastStepTimes() const;

    // ---- module hooks -------------------------------------------------------------------------
    void beforePhysics() override;
    void physicsStep(float dt) override;
    void afterPhysics(float alpha) override;
    void sceneUnloading() override;
    void report(nlohmann::json& out) override;

    // ---- internal: called by the physics components -------------------------------------------
    void addCollider(detail::ColliderData* c);
    // Hands out the collider's pending leaves unless `events` is false.
    void removeCollider(detail::ColliderData* c, bool events = true);
    void refreshCollider(detail::ColliderData* c);
    void addBody(detail::BodyData* b);
    void removeBody(detail::BodyData* b);
    void refreshBody(detail::BodyData* b);
    void addWheel(WheelPart* w);
    void removeWheel(WheelPart* w);
    // Builds whatever went live since the last step (queries call it too).
    void flushPending();
    detail::WorldData& data() { return *d_; }

  private:
    std::unique_ptr<detail::WorldData> d_;
};

} // namespace tr

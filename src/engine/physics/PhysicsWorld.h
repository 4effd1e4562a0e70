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

namespace tr {

class Collider;
class RigidBody;
class RayWheel;
class Object;

namespace detail {
struct WorldData;
}

struct RayHit {
    Vec3 point{0};
    Vec3 normal{0, 1, 0};
    float distance = 0;
    Collider* collider = nullptr;
    Object* object = nullptr; // the hit collider's object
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
    void addCollider(Collider* c);
    // Hands out the collider's pending leaves unless `events` is false.
    void removeCollider(Collider* c, bool events = true);
    void refreshCollider(Collider* c);
    void addBody(RigidBody* b);
    void removeBody(RigidBody* b);
    void refreshBody(RigidBody* b);
    void addWheel(RayWheel* w);
    void removeWheel(RayWheel* w);
    // Builds whatever went live since the last step (queries call it too).
    void flushPending();
    detail::WorldData& data() { return *d_; }

  private:
    std::unique_ptr<detail::WorldData> d_;
};

} // namespace tr

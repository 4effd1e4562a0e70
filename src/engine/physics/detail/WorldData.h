#pragma once
// The world's own state and the pieces its files share (PhysicsWorld*.cpp):
// building, events, queries and wheels each live in their own file; the step
// order and the frame hooks stay in PhysicsWorld.cpp.
#include <array>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

#include "detail/PhysicsInternal.h"
#include "engine/core/Engine.h"
#include "engine/core/Log.h"
#include "engine/core/Object.h"
#include "engine/core/PlacementWatch.h"
#include "engine/physics/PhysicsWorld.h"

namespace tr::detail {

// A pair of colliders touching in this step, lower serial first.
struct Contact {
    uint64_t key = 0;
    ColliderData* a = nullptr;
    ColliderData* b = nullptr;
    bool trigger = false;
    bool firm = false; // really touching (not only within the contact margin)
    float distance = 1e30f;
    Vec3 point{0};
    Vec3 normal{0, 1, 0}; // from b toward a
    Vec3 relVel{0};       // b's velocity minus a's at the point, before the step
};

enum class EventKind : uint8_t { Leave, Enter, Stay, Collide };

struct Event {
    EventKind kind;
    Ref<Component> a, b; // the two colliders of `contact`, checked before each delivery
    Contact contact;
};

// What rays cast again and again from one moving source keep between casts
// (PhysicsWorldQueries.cpp): per mesh collider, the triangles near the last
// ray; for a probe, also the statics near it.
struct RayCacheData {
    struct Triangle {
        btVector3 v[3];
        btVector3 lo, hi; // its bounds, grown well past any ray test's tolerance
        int part, index;
    };
    struct Mesh {
        const ColliderData* collider = nullptr;
        uint64_t meshId = 0;
        btVector3 scale{1, 1, 1};
        btVector3 lo, hi; // the box the triangles were taken for, in the mesh's frame
        std::vector<Triangle> triangles; // in the order the mesh's tree gives them
        bool dense = false;              // too many triangles in the box: rays there walk the tree
    };
    std::vector<Mesh> meshes;
    // Probes only: the solid statics whose bounds meet `lo`..`hi` (world).
    const void* world = nullptr;
    uint64_t staticsRevision = 0;
    btVector3 lo{0, 0, 0}, hi{0, 0, 0};
    std::vector<ColliderData*> statics;
};

struct WorldData {
    explicit WorldData(Engine& e) : engine(e) {}
    Engine& engine;
    std::unique_ptr<btDefaultCollisionConfiguration> config;
    std::unique_ptr<btCollisionDispatcher> dispatcher;
    std::unique_ptr<btBroadphaseInterface> broadphase;
    std::unique_ptr<btSequentialImpulseConstraintSolver> solver;
    std::unique_ptr<btDiscreteDynamicsWorld> world;
    std::unique_ptr<btOverlapFilterCallback> filter;
    Vec3 gravity{0, -9.81f, 0};
    uint32_t nextSerial = 1;
    uint64_t nextListIndex = 0;
    uint64_t steps = 0;
    std::vector<ColliderData*> colliders; // registered, in the order they came (by listIndex)
    // Static hosts follow their objects only when these move: the world
    // watches their objects instead of checking every static every step.
    PlacementWatch statics;
    std::unordered_map<const Object*, std::vector<ColliderData*>> staticsOn;
    std::vector<ColliderData*> movedStatics; // scratch of the sync
    std::vector<ColliderData*> edgesComing;  // terrains whose edge data is still being built
    // Bumped whenever a static host is placed, moved or removed (probes refill).
    uint64_t staticsRevision = 0;
    std::unordered_map<const WheelPart*, RayCacheData> wheelRays;
    std::vector<ColliderData*> pending;
    std::vector<BodyData*> bodies; // registered
    std::vector<WheelPart*> wheels;
    bool wheelsDirty = false;
    bool anyPending = false;
    std::vector<Contact> current, previous, kept;
    std::vector<Event> events;
    std::set<std::string> warned;
    TyreSolver::Settings tyres;
    bool timing = false;
    PhysicsWorld::StepTimes times;
    void warn(const std::string& line) {
        if (warned.insert(line).second) log(line);
    }
};

// The collision matrix: bit j of row i set when layers i and j touch. One per
// process, like the layer names; each world starts it afresh.
extern std::array<uint32_t, 32> gLayerMatrix;

template <class T> void eraseValue(std::vector<T>& v, const T& x) {
    v.erase(std::remove(v.begin(), v.end(), x), v.end());
}

// Calls `fn(component)` on every live component that hears about collider c.
template <class Fn> void forReceivers(ColliderData* c, Fn&& fn) {
    Object* own = c->sceneObject();
    Object* bodyObj = c->body ? c->body->sceneObject() : nullptr;
    for (Object* o : {own, bodyObj == own ? nullptr : bodyObj}) {
        if (!o) continue;
        for (size_t i = 0; i < o->components().size(); ++i) {
            Component* comp = o->components()[i].get();
            if (comp->isLive()) fn(comp);
        }
    }
}

// ---- building (PhysicsWorldBuild.cpp) --------------------------------------------------------
// Gives terrains the edge data that has come meanwhile (without waiting).
void takeReadyEdges(WorldData& d);
// A collider that hosts itself as a static starts or stops following its object.
void watchStatic(WorldData& d, ColliderData* c);
void unwatchStatic(WorldData& d, ColliderData* c);
Vec3 worldScale(const Object* o);
bool isInSubtree(const Object* o, const Object* root);
btTransform childTransform(const BodyData* b, const ColliderData* c);
// The body's object frame in the world (physics pose once built).
btTransform bodyObjectFrame(const BodyData* b);
btTransform staticFrame(const ColliderData* c);
// Shape frame of a collider relative to its body's object frame.
void placeOnBody(ColliderData* c, const BodyData* b);
// Takes a collider out of Bullet (its host) without touching its pairs.
void detachCollider(WorldData& d, ColliderData* c);

// ---- events (PhysicsWorldEvents.cpp) ---------------------------------------------------------
std::unique_ptr<btOverlapFilterCallback> makeOverlapFilter();
// Bullet's process-wide contact and compound-pair callbacks.
void installContactCallbacks();
void collectContacts(WorldData& d);
void diffContacts(WorldData& d);
void dispatchEvents(WorldData& d);

// ---- queries (PhysicsWorldQueries.cpp) -------------------------------------------------------
// Closest solid collider on from..to within `mask`, skipping `exclude`; `data`
// (optional) gets the hit collider's record.
// With `cache`, mesh colliders test only their triangles near the ray, taken
// for the cache's last rays: the same answer, without walking the mesh's tree.
bool castRay(WorldData& d, Vec3 from, Vec3 to, uint32_t mask, const btCollisionObject* exclude,
             RayHit& hit, ColliderData** data = nullptr, RayCacheData* cache = nullptr);
// A probe's ray (RayProbe): the same closest distance as castRay without an
// exclusion, from what lies near the probe's last rays.
bool probeRay(WorldData& d, Vec3 from, Vec3 to, uint32_t mask, RayCacheData& probe, RayHit& hit);

// ---- wheels (PhysicsWorldWheels.cpp) ---------------------------------------------------------
void solveWheels(WorldData& d, float h);

} // namespace tr::detail

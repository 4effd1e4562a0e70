// The physics world over Bullet.
// Sections: callbacks and filters, world data, registration, building, the step
// (sync, forces, wheels, world step, write-back, contacts, events), queries,
// frame hooks.
#include "engine/physics/PhysicsWorld.h"

#include <BulletCollision/CollisionDispatch/btCompoundCollisionAlgorithm.h>
#include <BulletCollision/CollisionDispatch/btCompoundCompoundCollisionAlgorithm.h>
#include <BulletCollision/CollisionDispatch/btInternalEdgeUtility.h>
#include <BulletCollision/CollisionDispatch/btManifoldResult.h>
#include <BulletCollision/CollisionShapes/btHeightfieldTerrainShape.h>
#include <BulletCollision/CollisionShapes/btScaledBvhTriangleMeshShape.h>
#include <BulletCollision/NarrowPhaseCollision/btRaycastCallback.h>
#include <LinearMath/btTransformUtil.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <fstream>
#include <set>

#include "detail/PhysicsInternal.h"
#include "engine/core/Engine.h"
#include "engine/core/Log.h"
#include "engine/core/Object.h"
#include "engine/physics/Collider.h"
#include "engine/physics/RayWheel.h"
#include "engine/physics/RigidBody.h"

namespace tr {

TR_REGISTER_MODULE(PhysicsWorld, 10);

namespace detail {

void objectPose(const BodyData& b, Vec3& pos, Quat& rot) {
    const btTransform& t = b.body->getWorldTransform();
    rot = fromBt(t.getRotation());
    pos = fromBt(t.getOrigin()) - rot * b.com;
}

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
    Ref<Collider> a, b;
    Contact contact;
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
    uint64_t steps = 0;
    std::vector<ColliderData*> colliders; // registered
    std::vector<ColliderData*> pending;
    std::vector<BodyData*> bodies; // registered
    std::vector<RayWheel*> wheels;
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

} // namespace detail

using namespace detail;

// ---- callbacks and filters
// ---------------------------------------------------------------------------
namespace {

PhysicsWorld* gWorld = nullptr;
// The collision matrix: bit j of row i set when layers i and j touch. One per
// process, like the layer names; each world starts it afresh.
std::array<uint32_t, 32> gMatrix;

constexpr float kFirmContact = 0.002f; // m: closer than this counts as touching
constexpr float kStaticSpeed = 0.1f;   // m/s: slower sliding uses the static friction

BodyData* bodyOfObject(const btCollisionObject* o) {
    switch (o->getUserIndex()) {
    case HostBody:
        return static_cast<BodyData*>(o->getUserPointer());
    case HostTrigger: {
        auto* c = static_cast<ColliderData*>(o->getUserPointer());
        return c->body ? c->body->data() : nullptr;
    }
    default:
        return nullptr;
    }
}

uint32_t layersOf(const btCollisionObject* o) {
    if (o->getUserIndex() == HostBody) return static_cast<BodyData*>(o->getUserPointer())->layers;
    return 1u << static_cast<ColliderData*>(o->getUserPointer())->layer;
}

bool layersMeet(uint32_t a, uint32_t b) {
    for (int i = 0; a; ++i, a >>= 1)
        if ((a & 1u) && (gMatrix[i] & b)) return true;
    return false;
}

// The collider behind a contact's or ray's side: `index` is the child of a compound.
ColliderData* colliderAt(const btCollisionObject* o, int index) {
    switch (o->getUserIndex()) {
    case HostStatic:
    case HostTrigger:
        return static_cast<ColliderData*>(o->getUserPointer());
    case HostBody: {
        auto* b = static_cast<BodyData*>(o->getUserPointer());
        if (index >= 0 && index < int(b->children.size())) return b->children[size_t(index)];
        return b->children.size() == 1 ? b->children[0] : nullptr;
    }
    default:
        return nullptr;
    }
}

struct OverlapFilter : btOverlapFilterCallback {
    bool needBroadphaseCollision(btBroadphaseProxy* p0, btBroadphaseProxy* p1) const override {
        auto* o0 = static_cast<const btCollisionObject*>(p0->m_clientObject);
        auto* o1 = static_cast<const btCollisionObject*>(p1->m_clientObject);
        int k0 = o0->getUserIndex(), k1 = o1->getUserIndex();
        if (k0 == HostNone || k1 == HostNone)
            return (p0->m_collisionFilterGroup & p1->m_collisionFilterMask) &&
                   (p1->m_collisionFilterGroup & p0->m_collisionFilterMask);
        const BodyData* b0 = bodyOfObject(o0);
        const BodyData* b1 = bodyOfObject(o1);
        if (b0 && b0 == b1) return false; // a body never meets itself
        bool t0 = k0 == HostTrigger, t1 = k1 == HostTrigger;
        if ((t0 || t1) && !b0 && !b1) return false; // a trigger pair needs a body
        bool moving0 = b0 && !b0->owner->isKinematic(), moving1 = b1 && !b1->owner->isKinematic();
        if (!t0 && !t1 && !moving0 && !moving1) return false; // nothing to push
        return layersMeet(layersOf(o0), layersOf(o1));
    }
};

// Layers per child of a compound body.
bool childShapesMeet(const btCollisionShape* s0, const btCollisionShape* s1) {
    auto* c0 = static_cast<const ColliderData*>(s0->getUserPointer());
    auto* c1 = static_cast<const ColliderData*>(s1->getUserPointer());
    if (!c0 || !c1) return true;
    return (gMatrix[size_t(c0->layer)] >> c1->layer) & 1u;
}

const ColliderData* colliderOfWrapper(const btCollisionObjectWrapper* w) {
    for (const btCollisionObjectWrapper* x = w; x; x = x->m_parent)
        if (auto* c = static_cast<const ColliderData*>(x->getCollisionShape()->getUserPointer()))
            return c;
    return colliderAt(w->getCollisionObject(), -1);
}

Vec3 velocityNow(const btCollisionObject* o, Vec3 p) {
    const btRigidBody* rb = btRigidBody::upcast(o);
    if (!rb) return Vec3(0);
    return fromBt(rb->getVelocityInLocalPoint(bt(p) - rb->getWorldTransform().getOrigin()));
}

// Friction of a contact from the two materials: the static value while the
// surfaces hardly slide against each other, the dynamic one otherwise.
float pairFriction(const ColliderData* c0, const ColliderData* c1, const btCollisionObject* o0,
                   const btCollisionObject* o1, const btManifoldPoint& cp) {
    const PhysicsMaterial& m0 = c0->owner->material;
    const PhysicsMaterial& m1 = c1->owner->material;
    CombineMode mode = strongerCombine(m0.frictionCombine, m1.frictionCombine);
    Vec3 point = 0.5f * (fromBt(cp.getPositionWorldOnA()) + fromBt(cp.getPositionWorldOnB()));
    Vec3 nrm = fromBt(cp.m_normalWorldOnB);
    Vec3 rel = velocityNow(o0, point) - velocityNow(o1, point);
    Vec3 tangent = rel - nrm * glm::dot(rel, nrm);
    bool resting = glm::dot(tangent, tangent) < kStaticSpeed * kStaticSpeed;
    float f = resting ? combineValues(m0.staticFriction, m1.staticFriction, mode)
                      : combineValues(m0.dynamicFriction, m1.dynamicFriction, mode);
    return std::max(0.0f, f);
}

// Contact points, new or refreshed by the narrow phase, take their friction and
// bounce from the two materials.
bool contactAdded(btManifoldPoint& cp, const btCollisionObjectWrapper* w0, int, int,
                  const btCollisionObjectWrapper* w1, int part1, int index1) {
    // A triangle of a mesh or terrain (always the second side here): keep the
    // normal of the surface across its inner edges.
    if (w1->getCollisionShape()->getShapeType() == TRIANGLE_SHAPE_PROXYTYPE)
        btAdjustInternalEdgeContacts(cp, w1, w0, part1, index1);
    const ColliderData* c0 = colliderOfWrapper(w0);
    const ColliderData* c1 = colliderOfWrapper(w1);
    if (!c0 || !c1) return false;
    const PhysicsMaterial& m0 = c0->owner->material;
    const PhysicsMaterial& m1 = c1->owner->material;
    cp.m_combinedFriction =
        pairFriction(c0, c1, w0->getCollisionObject(), w1->getCollisionObject(), cp);
    cp.m_combinedRestitution =
        std::clamp(combineValues(m0.bounciness, m1.bounciness,
                                 strongerCombine(m0.bounceCombine, m1.bounceCombine)),
                   0.0f, 1.0f);
    return true;
}

Vec3 worldScale(const Object* o) {
    Vec3 s(1);
    for (; o; o = o->parent())
        s *= glm::abs(o->localScale());
    return s;
}

bool isInSubtree(const Object* o, const Object* root) {
    for (; o; o = o->parent())
        if (o == root) return true;
    return false;
}

RigidBody* findBody(Object* o) {
    for (; o; o = o->parent())
        for (auto& comp : o->components())
            if (auto* b = dynamic_cast<RigidBody*>(comp.get()); b && b->data()->registered)
                return b;
    return nullptr;
}

std::unique_ptr<btCollisionShape> makeShape(const ShapeDesc& d) {
    switch (d.kind) {
    case ShapeDesc::Box:
        return std::make_unique<btBoxShape>(bt(d.halfExtents));
    case ShapeDesc::Sphere:
        return std::make_unique<btSphereShape>(d.radius);
    case ShapeDesc::Capsule:
        if (d.axis == 0) return std::make_unique<btCapsuleShapeX>(d.radius, d.cylinder);
        if (d.axis == 2) return std::make_unique<btCapsuleShapeZ>(d.radius, d.cylinder);
        return std::make_unique<btCapsuleShape>(d.radius, d.cylinder);
    case ShapeDesc::Mesh:
        return std::make_unique<btScaledBvhTriangleMeshShape>(
            const_cast<btBvhTriangleMeshShape*>(d.mesh->shape.get()), bt(d.meshScale));
    case ShapeDesc::Terrain: {
        const HeightField& hf = *d.terrain;
        return makeTerrainShape(hf, btVector3(hf.spacingX() * d.meshScale.x, d.meshScale.y,
                                              hf.spacingZ() * d.meshScale.z));
    }
    default:
        return nullptr;
    }
}

btTransform childTransform(const BodyData* b, const ColliderData* c) {
    return btTransform(c->local.getRotation(), c->local.getOrigin() - bt(b->com));
}

// The body's object frame in the world (physics pose once built).
btTransform bodyObjectFrame(const BodyData* b) {
    if (b->body)
        return b->body->getWorldTransform() * btTransform(btQuaternion::getIdentity(), -bt(b->com));
    Object* o = b->owner->object();
    return bt(o->position(), o->rotation());
}

btTransform staticFrame(const ColliderData* c) {
    Object* o = c->owner->object();
    return bt(o->position(), o->rotation()) *
           btTransform(btQuaternion::getIdentity(), bt(c->desc.offset));
}

// Shape frame of a collider relative to its body's object frame.
void placeOnBody(ColliderData* c, const BodyData* b) {
    Object* o = c->owner->object();
    Object* bo = b->owner->object();
    // The collider's object relative to the body's object, from the scene graph
    // (the body's object stands at the physics pose during steps).
    Quat inv = glm::inverse(bo->rotation());
    Quat relRot = glm::normalize(inv * o->rotation());
    Vec3 relPos = inv * (o->position() - bo->position());
    c->local = bt(relPos + relRot * c->desc.offset, relRot);
    c->seenVersion = o->placementVersion() - bo->placementVersion();
}

TyreSolver::Body solverBody(const BodyData* b, float h) {
    TyreSolver::Body s;
    const btRigidBody* rb = b->body.get();
    s.velocity = fromBt(rb->getLinearVelocity());
    s.angularVelocity = fromBt(rb->getAngularVelocity());
    s.centerOfMass = fromBt(rb->getWorldTransform().getOrigin());
    if (b->owner->isKinematic()) return s;
    float lin = 1.0f / (1.0f + b->owner->drag() * h);
    float ang = 1.0f / (1.0f + b->owner->angularDrag() * h);
    s.invMass = float(rb->getInvMass()) * lin;
    const btMatrix3x3& m = rb->getInvInertiaTensorWorld();
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c)
            s.invInertia[c][r] = float(m[r][c]) * ang;
    return s;
}

} // namespace

// ---- world
// ----------------------------------------------------------------------------------------------
PhysicsWorld::PhysicsWorld(Engine& e) : Module(e), d_(std::make_unique<WorldData>(e)) {
    gMatrix.fill(~0u);
    auto& d = *d_;
    d.config = std::make_unique<btDefaultCollisionConfiguration>();
    d.dispatcher = std::make_unique<btCollisionDispatcher>(d.config.get());
    d.broadphase = std::make_unique<btDbvtBroadphase>();
    d.solver = std::make_unique<btSequentialImpulseConstraintSolver>();
    d.world = std::make_unique<btDiscreteDynamicsWorld>(d.dispatcher.get(), d.broadphase.get(),
                                                        d.solver.get(), d.config.get());
    // Gravity, forces and drag are ours (see integrate); Bullet solves contacts.
    d.world->setGravity(btVector3(0, 0, 0));
    d.world->setForceUpdateAllAabbs(false);
    d.filter = std::make_unique<OverlapFilter>();
    d.world->getPairCache()->setOverlapFilterCallback(d.filter.get());
    gContactAddedCallback = contactAdded;
    gCompoundChildShapePairCallback = childShapesMeet;
    gCompoundCompoundChildShapePairCallback = childShapesMeet;

    // Optional settings file.
    std::ifstream in(e.assetPath("physics.json"));
    if (in) {
        nlohmann::json j = nlohmann::json::parse(in, nullptr, false);
        if (j.is_discarded() || !j.is_object()) {
            log("physics.json: not a JSON object; physics defaults used");
        } else {
            if (j.contains("gravity")) {
                const auto& g = j["gravity"];
                if (g.is_array() && g.size() == 3 && g[0].is_number() && g[1].is_number() &&
                    g[2].is_number())
                    d.gravity = Vec3(g[0].get<float>(), g[1].get<float>(), g[2].get<float>());
                else
                    log("physics.json: 'gravity' must be [x, y, z]");
            }
            if (j.contains("ignoreLayers")) {
                for (auto& pair : j["ignoreLayers"]) {
                    int a = pair.is_array() && pair.size() == 2 && pair[0].is_string()
                                ? layerIndex(pair[0].get<std::string>())
                                : -1;
                    int b = pair.is_array() && pair.size() == 2 && pair[1].is_string()
                                ? layerIndex(pair[1].get<std::string>())
                                : -1;
                    if (a < 0 || b < 0)
                        log("physics.json: 'ignoreLayers' entry " + pair.dump() +
                            " names unknown layers");
                    else
                        setLayersCollide(a, b, false);
                }
            }
        }
    }
    gWorld = this;
}

PhysicsWorld::~PhysicsWorld() {
    auto& d = *d_;
    // Objects normally left first; never let Bullet outlive a collider of ours.
    for (ColliderData* c : std::vector<ColliderData*>(d.colliders))
        removeCollider(c->owner, false);
    for (BodyData* b : std::vector<BodyData*>(d.bodies))
        removeBody(b->owner);
    if (gWorld == this) gWorld = nullptr;
}

PhysicsWorld* PhysicsWorld::current() { return gWorld; }

Vec3 PhysicsWorld::gravity() const { return d_->gravity; }
void PhysicsWorld::setGravity(Vec3 g) { d_->gravity = g; }
uint64_t PhysicsWorld::stepCount() const { return d_->steps; }

void PhysicsWorld::setLayersCollide(int a, int b, bool on) {
    if (a < 0 || a > 31 || b < 0 || b > 31) return;
    if (on) {
        gMatrix[size_t(a)] |= 1u << b;
        gMatrix[size_t(b)] |= 1u << a;
    } else {
        gMatrix[size_t(a)] &= ~(1u << b);
        gMatrix[size_t(b)] &= ~(1u << a);
    }
    // Existing pairs were accepted under the old matrix: take every object out
    // of the broadphase and put it back, so that pairs are filtered afresh
    // (shapes stay as they are).
    auto& w = *d_->world;
    for (ColliderData* c : d_->colliders) {
        if (!c->object) continue;
        btBroadphaseProxy* p = c->object->getBroadphaseHandle();
        int group = p->m_collisionFilterGroup, mask = p->m_collisionFilterMask;
        w.removeCollisionObject(c->object.get());
        w.addCollisionObject(c->object.get(), group, mask);
    }
    for (BodyData* b : d_->bodies) {
        if (!b->body || !b->body->getBroadphaseHandle()) continue;
        w.removeRigidBody(b->body.get());
        w.addRigidBody(b->body.get(), btBroadphaseProxy::DefaultFilter,
                       btBroadphaseProxy::AllFilter);
        b->body->activate(true); // a sleeper may have lost what it rested on
    }
}

bool PhysicsWorld::layersCollide(int a, int b) const {
    if (a < 0 || a > 31 || b < 0 || b > 31) return false;
    return (gMatrix[size_t(a)] >> b) & 1u;
}

// ---- registration
// -------------------------------------------------------------------------------------------
namespace {

void markPending(WorldData& d, ColliderData* c) {
    if (!c->pending) {
        c->pending = true;
        d.pending.push_back(c);
    }
    d.anyPending = true;
}

void ensureCompound(BodyData* b) {
    if (!b->compound) b->compound = std::make_unique<btCompoundShape>(false);
}

// Swaps the shape Bullet sees for a body; cached pair algorithms know the old
// shape's type, so the body's pairs are dropped and made afresh.
void setBodyShape(WorldData& d, BodyData* b, btCollisionShape* shape) {
    btRigidBody* body = b->body.get();
    if (!body || body->getCollisionShape() == shape) return;
    body->setCollisionShape(shape);
    if (body->getBroadphaseHandle()) {
        d.world->getBroadphase()->getOverlappingPairCache()->cleanProxyFromPairs(
            body->getBroadphaseHandle(), d.dispatcher.get());
        d.world->updateSingleAabb(body);
    }
}

// Takes a collider out of Bullet (its host) without touching its pairs.
void detachCollider(WorldData& d, ColliderData* c) {
    if (c->object) {
        d.world->removeCollisionObject(c->object.get());
        if (c->body) {
            auto& t = c->body->data()->triggers;
            t.erase(std::remove(t.begin(), t.end(), c), t.end());
        }
        c->object.reset();
    } else if (c->body && c->childIndex >= 0) {
        BodyData* b = c->body->data();
        int i = c->childIndex;
        if (b->body && b->body->getCollisionShape() == c->shape.get())
            setBodyShape(d, b, b->compound.get());
        if (b->compound && i < b->compound->getNumChildShapes())
            b->compound->removeChildShapeByIndex(i);
        // Bullet moves the last child into the freed slot; mirror it.
        b->children[size_t(i)] = b->children.back();
        b->children[size_t(i)]->childIndex = i;
        b->children.pop_back();
        b->dirty = true;
        d.anyPending = true;
    }
    c->childIndex = -1;
    c->body = nullptr;
}

template <class T> void eraseValue(std::vector<T>& v, const T& x) {
    v.erase(std::remove(v.begin(), v.end(), x), v.end());
}

// Calls `fn(component)` on every live component that hears about collider c.
template <class Fn> void forReceivers(ColliderData* c, Fn&& fn) {
    Object* own = c->owner->object();
    Object* bodyObj = c->body ? c->body->object() : nullptr;
    for (Object* o : {own, bodyObj == own ? nullptr : bodyObj}) {
        if (!o) continue;
        for (size_t i = 0; i < o->components().size(); ++i) {
            Component* comp = o->components()[i].get();
            if (comp->isLive()) fn(comp);
        }
    }
}

} // namespace

void PhysicsWorld::addCollider(Collider* col) {
    ColliderData* c = col->data();
    if (c->registered) return;
    c->registered = true;
    if (c->serial == 0) c->serial = d_->nextSerial++;
    d_->colliders.push_back(c);
    markPending(*d_, c);
}

void PhysicsWorld::removeCollider(Collider* col, bool events) {
    auto& d = *d_;
    ColliderData* c = col->data();
    if (!c->registered) return;
    c->registered = false;
    c->pending = false;
    eraseValue(d.colliders, c);
    eraseValue(d.pending, c);
    detachCollider(d, c);
    c->shape.reset();
    c->desc = ShapeDesc();

    // Its pairs end now; trigger pairs hear their leave at once (the collider's
    // object is still whole here).
    std::vector<Contact> gone;
    for (auto& p : d.previous)
        if (p.a == c || p.b == c) gone.push_back(p);
    if (gone.empty()) return;
    d.previous.erase(std::remove_if(d.previous.begin(), d.previous.end(),
                                    [c](const Contact& p) { return p.a == c || p.b == c; }),
                     d.previous.end());
    if (!events) return;
    for (auto& p : gone) {
        if (!p.trigger) continue;
        ColliderData* other = p.a == c ? p.b : p.a;
        if (!other->registered) continue;
        Ref<Collider> keep(other->owner);
        forReceivers(c, [&](Component* comp) {
            if (keep) comp->onTriggerLeave(other->owner);
        });
        if (keep && other->registered)
            forReceivers(other, [&](Component* comp) {
                if (other->registered) comp->onTriggerLeave(col);
            });
    }
}

void PhysicsWorld::refreshCollider(Collider* col) {
    ColliderData* c = col->data();
    if (c->registered) markPending(*d_, c);
}

void PhysicsWorld::addBody(RigidBody* rb) {
    auto& d = *d_;
    BodyData* b = rb->data();
    if (b->registered) return;
    b->registered = true;
    b->dirty = true;
    d.bodies.push_back(b);
    // Colliders below it now move with it.
    for (ColliderData* c : d.colliders)
        if (isInSubtree(c->owner->object(), rb->object())) markPending(d, c);
    d.wheelsDirty = true;
    d.anyPending = true;
}

void PhysicsWorld::removeBody(RigidBody* rb) {
    auto& d = *d_;
    BodyData* b = rb->data();
    if (!b->registered) return;
    b->registered = false;
    eraseValue(d.bodies, b);
    if (b->body) {
        b->velocity = fromBt(b->body->getLinearVelocity());
        b->angularVelocity = fromBt(b->body->getAngularVelocity());
    }
    // Its colliders find a new host (static, or a body above) at the next sync.
    for (ColliderData* c : b->children) {
        c->childIndex = -1;
        c->body = nullptr;
        markPending(d, c);
    }
    for (ColliderData* c : std::vector<ColliderData*>(b->triggers)) {
        detachCollider(d, c);
        markPending(d, c);
    }
    b->children.clear();
    b->triggers.clear();
    b->wheels.clear();
    if (b->body && b->body->getBroadphaseHandle()) d.world->removeRigidBody(b->body.get());
    b->body.reset();
    b->compound.reset();
    b->dirty = true;
    d.wheelsDirty = true;
}

void PhysicsWorld::refreshBody(RigidBody* rb) {
    BodyData* b = rb->data();
    if (!b->registered) return;
    b->dirty = true;
    d_->anyPending = true;
}

void PhysicsWorld::addWheel(RayWheel* w) {
    if (std::find(d_->wheels.begin(), d_->wheels.end(), w) == d_->wheels.end())
        d_->wheels.push_back(w);
    d_->wheelsDirty = true;
    d_->anyPending = true;
}

void PhysicsWorld::removeWheel(RayWheel* w) {
    eraseValue(d_->wheels, w);
    for (BodyData* b : d_->bodies)
        eraseValue(b->wheels, w);
    d_->wheelsDirty = true;
    d_->anyPending = true;
}

// ---- building
// ---------------------------------------------------------------------------------------------
namespace {

void buildCollider(WorldData& d, ColliderData* c) {
    detachCollider(d, c);
    c->pending = false;
    c->shape.reset();
    Collider* col = c->owner;
    Object* o = col->object();
    ShapeDesc desc;
    std::string err;
    if (!col->describe(desc, worldScale(o), err)) {
        d.warn("physics: " + o->path() + " " + col->typeName() + ": " + err +
               "; the collider is left out");
        return;
    }
    c->desc = desc;
    c->edges.reset();
    c->edgesComing = {};
    c->shape = makeShape(desc);
    if (!c->shape) return;
    if (desc.kind == ShapeDesc::Terrain)
        c->edgesComing = terrainEdges(desc.terrain, c->shape->getLocalScaling());
    c->shape->setUserPointer(c);
    c->layer = std::clamp(o->layer(), 0, 31);
    RigidBody* rb = findBody(o);
    BodyData* b = rb ? rb->data() : nullptr;
    c->body = rb;
    if (b) {
        ensureCompound(b);
        placeOnBody(c, b);
    } else {
        c->seenVersion = o->placementVersion();
    }

    if (col->isTrigger) {
        c->object = std::make_unique<btCollisionObject>();
        c->object->setCollisionShape(c->shape.get());
        c->object->setCollisionFlags(
            btCollisionObject::CF_NO_CONTACT_RESPONSE |
            (b ? btCollisionObject::CF_KINEMATIC_OBJECT : btCollisionObject::CF_STATIC_OBJECT));
        c->object->setUserIndex(HostTrigger);
        c->object->setUserPointer(c);
        c->object->setWorldTransform(b ? bodyObjectFrame(b) * c->local : staticFrame(c));
        // Awake for good, so that a body asleep inside still counts as inside.
        c->object->forceActivationState(DISABLE_DEACTIVATION);
        d.world->addCollisionObject(c->object.get(), btBroadphaseProxy::SensorTrigger,
                                    btBroadphaseProxy::AllFilter);
        if (b) b->triggers.push_back(c);
    } else if (b) {
        if ((desc.kind == ShapeDesc::Mesh || desc.kind == ShapeDesc::Terrain) && !rb->isKinematic())
            d.warn("physics: " + o->path() + " " + col->typeName() +
                   ": a moving body collides with nothing concave through it; make the body "
                   "kinematic or drop it");
        c->childIndex = int(b->children.size());
        b->children.push_back(c);
        b->compound->addChildShape(childTransform(b, c), c->shape.get());
        b->dirty = true;
    } else {
        c->object = std::make_unique<btCollisionObject>();
        c->object->setCollisionShape(c->shape.get());
        c->object->setCollisionFlags(btCollisionObject::CF_STATIC_OBJECT |
                                     btCollisionObject::CF_CUSTOM_MATERIAL_CALLBACK);
        c->object->setUserIndex(HostStatic);
        c->object->setUserPointer(c);
        c->object->setWorldTransform(staticFrame(c));
        d.world->addCollisionObject(c->object.get(), btBroadphaseProxy::StaticFilter,
                                    btBroadphaseProxy::AllFilter ^ btBroadphaseProxy::StaticFilter);
        // Asleep: only awake bodies make Bullet test against it.
        c->object->forceActivationState(ISLAND_SLEEPING);
    }
}

btVector3 bodyInertia(const BodyData* b, float mass) {
    float totalVolume = 0;
    int solid = 0;
    for (ColliderData* c : b->children) {
        if (c->desc.kind == ShapeDesc::Mesh || c->desc.kind == ShapeDesc::Terrain) continue;
        totalVolume += c->desc.volume();
        ++solid;
    }
    glm::mat3 inertia(0.0f);
    if (solid == 0) {
        float i = 0.1f * mass; // a ball of 0.5 m radius
        return btVector3(i, i, i);
    }
    for (ColliderData* c : b->children) {
        if (c->desc.kind == ShapeDesc::Mesh || c->desc.kind == ShapeDesc::Terrain) continue;
        float m = totalVolume > 0 ? mass * c->desc.volume() / totalVolume : mass / float(solid);
        btVector3 li;
        c->shape->calculateLocalInertia(m, li);
        glm::mat3 r = glm::mat3_cast(fromBt(c->local.getRotation()));
        glm::mat3 ic = r *
                       glm::mat3(float(li.x()), 0, 0, 0, float(li.y()), 0, 0, 0, float(li.z())) *
                       glm::transpose(r);
        Vec3 dpos = fromBt(c->local.getOrigin()) - b->com;
        ic += m * (glm::dot(dpos, dpos) * glm::mat3(1.0f) - glm::outerProduct(dpos, dpos));
        inertia += ic;
    }
    float floor = 1e-6f * mass;
    return btVector3(std::max(inertia[0][0], floor), std::max(inertia[1][1], floor),
                     std::max(inertia[2][2], floor));
}

void rebuildBody(WorldData& d, BodyData* b) {
    RigidBody* rb = b->owner;
    Object* o = rb->object();
    ensureCompound(b);
    bool kinematic = rb->isKinematic();
    Vec3 scale = worldScale(o);

    Vec3 objPos;
    Quat objRot;
    if (b->body)
        objectPose(*b, objPos, objRot);
    else {
        objPos = o->position();
        objRot = o->rotation();
    }

    Vec3 oldCom = b->com;
    Vec3 com(0);
    if (rb->centerOfMassSetting().set) {
        com = rb->centerOfMassSetting().value * scale;
    } else {
        float vol = 0;
        Vec3 acc(0), plain(0);
        for (ColliderData* c : b->children) {
            Vec3 p = fromBt(c->local.getOrigin());
            float v = c->desc.volume();
            acc += p * v;
            vol += v;
            plain += p;
        }
        if (vol > 0)
            com = acc / vol;
        else if (!b->children.empty())
            com = plain / float(b->children.size());
    }
    b->com = com;
    auto safe = [](float x) { return x < 1e-9f ? 1.0f : x; };
    b->comLocal = com / Vec3(safe(scale.x), safe(scale.y), safe(scale.z));
    for (size_t i = 0; i < b->children.size(); ++i)
        b->compound->updateChildTransform(int(i), childTransform(b, b->children[i]), false);
    b->compound->recalculateLocalAabb();

    float mass = kinematic ? 0.0f : std::max(rb->mass(), 1e-4f);
    btVector3 inertia = kinematic ? btVector3(0, 0, 0) : bodyInertia(b, mass);
    b->layers = 0;
    for (ColliderData* c : b->children)
        b->layers |= 1u << c->layer;
    if (!b->layers) b->layers = 1u << std::clamp(o->layer(), 0, 31);

    btTransform frame = bt(objPos + objRot * com, objRot);
    if (!b->body) {
        btRigidBody::btRigidBodyConstructionInfo ci(mass, nullptr, b->compound.get(), inertia);
        b->body = std::make_unique<btRigidBody>(ci);
        b->body->setUserIndex(HostBody);
        b->body->setUserPointer(b);
        b->body->setWorldTransform(frame);
        b->body->setInterpolationWorldTransform(frame);
        b->body->setLinearVelocity(bt(b->velocity));
        b->body->setAngularVelocity(bt(b->angularVelocity));
        b->prevPos = b->currPos = objPos;
        b->prevRot = b->currRot = objRot;
        b->writtenVersion = o->placementVersion();
    } else {
        if (b->body->getBroadphaseHandle() && b->kinematicBuilt != kinematic)
            d.world->removeRigidBody(b->body.get());
        // The object stays put; the new centre of mass moves with the old motion.
        Vec3 w = fromBt(b->body->getAngularVelocity());
        Vec3 v = fromBt(b->body->getLinearVelocity()) + glm::cross(w, objRot * (com - oldCom));
        b->body->setWorldTransform(frame);
        b->body->setInterpolationWorldTransform(frame);
        b->body->setLinearVelocity(bt(kinematic ? Vec3(0) : v));
        if (kinematic) b->body->setAngularVelocity(btVector3(0, 0, 0));
    }
    btRigidBody* body = b->body.get();
    // A lone convex collider at the centre of mass is used as it is: cheaper,
    // and Bullet's continuous collision only works on such a shape.
    btCollisionShape* shape = b->compound.get();
    if (b->children.size() == 1) {
        btTransform ct = childTransform(b, b->children[0]);
        if (b->children[0]->shape->isConvex() && ct.getOrigin().length2() < 1e-10f &&
            std::fabs(float(ct.getRotation().getAngle())) < 1e-4f)
            shape = b->children[0]->shape.get();
    }
    setBodyShape(d, b, shape);
    int flags = body->getCollisionFlags() | btCollisionObject::CF_CUSTOM_MATERIAL_CALLBACK;
    flags = kinematic ? flags | btCollisionObject::CF_KINEMATIC_OBJECT
                      : flags & ~btCollisionObject::CF_KINEMATIC_OBJECT;
    body->setCollisionFlags(flags);
    body->setMassProps(mass, inertia);
    body->updateInertiaTensor();
    body->setDamping(0, 0);
    body->setFlags(body->getFlags() | BT_DISABLE_WORLD_GRAVITY);
    body->setGravity(btVector3(0, 0, 0));
    body->setSleepingThresholds(0.05f, 0.05f);
    if (kinematic || rb->neverSleeps() || !b->wheels.empty())
        body->forceActivationState(DISABLE_DEACTIVATION);
    else if (body->getActivationState() == DISABLE_DEACTIVATION)
        body->forceActivationState(ACTIVE_TAG);
    body->activate(true);
    if (rb->continuousCollision() && !kinematic) {
        btVector3 lo, hi;
        b->compound->getAabb(btTransform::getIdentity(), lo, hi);
        btVector3 ext = (hi - lo) * 0.5f;
        float r = std::max(0.01f, float(std::min(ext.x(), std::min(ext.y(), ext.z()))));
        body->setCcdMotionThreshold(r);
        body->setCcdSweptSphereRadius(0.9f * r);
    } else {
        body->setCcdMotionThreshold(0);
    }
    if (!body->getBroadphaseHandle())
        d.world->addRigidBody(body, btBroadphaseProxy::DefaultFilter, btBroadphaseProxy::AllFilter);
    else
        d.world->updateSingleAabb(body);
    // The broadphase pairs were made with the old layers and state.
    d.world->getBroadphase()->getOverlappingPairCache()->cleanProxyFromPairs(
        body->getBroadphaseHandle(), d.dispatcher.get());
    b->kinematicBuilt = kinematic;
    b->dirty = false;
    for (ColliderData* c : b->triggers) {
        c->object->setWorldTransform(bodyObjectFrame(b) * c->local);
        d.world->updateSingleAabb(c->object.get());
    }
}

void mapWheels(WorldData& d) {
    d.wheelsDirty = false;
    for (BodyData* b : d.bodies)
        b->wheels.clear();
    for (RayWheel* w : d.wheels) {
        RigidBody* rb = w->body();
        if (rb && rb->data()->registered)
            rb->data()->wheels.push_back(w);
        else
            d.warn("physics: wheel " + w->object()->path() +
                   " has no rigid body on it or above it; it does nothing");
    }
    for (BodyData* b : d.bodies)
        if (!b->wheels.empty() && b->body) b->body->forceActivationState(DISABLE_DEACTIVATION);
}

} // namespace

void PhysicsWorld::flushPending() {
    auto& d = *d_;
    if (!d.anyPending) return;
    d.anyPending = false;
    for (BodyData* b : d.bodies)
        ensureCompound(b);
    std::vector<ColliderData*> awaiting; // terrain edge data built meanwhile
    for (size_t i = 0; i < d.pending.size(); ++i) {
        ColliderData* c = d.pending[i];
        if (c->registered && c->pending) buildCollider(d, c);
        if (c->edgesComing.valid()) awaiting.push_back(c);
    }
    d.pending.clear();
    for (BodyData* b : d.bodies)
        if (b->dirty) rebuildBody(d, b);
    if (d.wheelsDirty) mapWheels(d);
    // In place before any contact; read only by the contact callbacks.
    for (ColliderData* c : awaiting) {
        if (!c->edgesComing.valid()) continue; // listed twice
        c->edges = c->edgesComing.get();
        c->edgesComing = {};
        static_cast<btHeightfieldTerrainShape*>(c->shape.get())
            ->setTriangleInfoMap(const_cast<btTriangleInfoMap*>(c->edges.get()));
    }
}

// ---- the step
// ---------------------------------------------------------------------------------------------
namespace {

void teleport(WorldData& d, BodyData* b, Object* o) {
    Vec3 p = o->position();
    Quat q = o->rotation();
    btTransform t = bt(p + q * b->com, q);
    b->body->setWorldTransform(t);
    b->body->setInterpolationWorldTransform(t);
    b->body->updateInertiaTensor();
    b->body->activate(true);
    d.world->updateSingleAabb(b->body.get());
    b->prevPos = b->currPos = p;
    b->prevRot = b->currRot = q;
    b->writtenVersion = o->placementVersion();
}

void syncFromObjects(WorldData& d, float h) {
    for (BodyData* b : d.bodies) {
        if (!b->body) continue;
        Object* o = b->owner->object();
        btRigidBody* body = b->body.get();
        bool moved = false;
        if (b->owner->isKinematic()) {
            btTransform target = bt(o->position() + o->rotation() * b->com, o->rotation());
            btVector3 lin, ang;
            btTransformUtil::calculateVelocity(body->getWorldTransform(), target, h, lin, ang);
            body->setLinearVelocity(lin);
            body->setAngularVelocity(ang);
            body->setWorldTransform(target);
            moved = true;
        } else if (o->placementVersion() != b->writtenVersion) {
            teleport(d, b, o);
            moved = true;
        }
        // Colliders on child objects that code moved relative to the body.
        uint64_t bv = o->placementVersion();
        bool reshaped = false;
        for (size_t i = 0; i < b->children.size(); ++i) {
            ColliderData* c = b->children[i];
            uint64_t rel = c->owner->object()->placementVersion() - bv;
            if (rel == c->seenVersion) continue;
            placeOnBody(c, b);
            b->compound->updateChildTransform(int(i), childTransform(b, c), false);
            reshaped = true;
        }
        if (reshaped) {
            b->compound->recalculateLocalAabb();
            if (body->getCollisionShape() != b->compound.get()) {
                b->dirty = true; // a lone shape moved off the centre: rebuild
                d.anyPending = true;
            }
        }
        if (reshaped || moved) d.world->updateSingleAabb(body);
        if (!b->triggers.empty()) {
            btTransform frame = bodyObjectFrame(b);
            for (ColliderData* c : b->triggers) {
                if (c->owner->object()->placementVersion() - bv != c->seenVersion)
                    placeOnBody(c, b);
                c->object->setWorldTransform(frame * c->local);
                d.world->updateSingleAabb(c->object.get());
            }
        }
    }
    // Static colliders whose objects code moved.
    for (ColliderData* c : d.colliders) {
        if (c->body || !c->object) continue;
        uint64_t v = c->owner->object()->placementVersion();
        if (v == c->seenVersion) continue;
        c->seenVersion = v;
        c->object->setWorldTransform(staticFrame(c));
        d.world->updateSingleAabb(c->object.get());
    }
}

void integrate(WorldData& d, float h) {
    for (BodyData* b : d.bodies) {
        if (!b->body || b->owner->isKinematic()) {
            b->force = b->torque = Vec3(0);
            continue;
        }
        btRigidBody* body = b->body.get();
        bool pushed = b->force != Vec3(0) || b->torque != Vec3(0);
        if (!body->isActive()) {
            if (!pushed) continue;
            body->activate(true);
        }
        Vec3 v = fromBt(body->getLinearVelocity());
        Vec3 w = fromBt(body->getAngularVelocity());
        b->impactVelocity = v;
        b->impactAngular = w;
        float invMass = float(body->getInvMass());
        v = (v + (d.gravity + b->force * invMass) * h) / (1.0f + b->owner->drag() * h);
        Vec3 alpha = fromBt(body->getInvInertiaTensorWorld() * bt(b->torque));
        w = (w + alpha * h) / (1.0f + b->owner->angularDrag() * h);
        body->setLinearVelocity(bt(v));
        body->setAngularVelocity(bt(w));
        b->force = b->torque = Vec3(0);
    }
}

// World frame of a collider's shape as Bullet holds it now.
btTransform shapeFrame(const ColliderData* c) {
    if (c->object) return c->object->getWorldTransform();
    const BodyData* b = c->body->data();
    if (b->body->getCollisionShape() == c->shape.get()) return b->body->getWorldTransform();
    return b->body->getWorldTransform() * b->compound->getChildTransform(c->childIndex);
}

// Exact ray against a box (slabs): Bullet's convex ray cast leaves millimetres
// of error and a noisy normal, and misses outright far from a big box's centre.
// `t` is the fraction along from..to. False when missed or starting inside.
bool rayBox(const btTransform& frame, Vec3 half, Vec3 from, Vec3 to, float& t, Vec3& normal) {
    btTransform inv = frame.inverse();
    Vec3 o = fromBt(inv * bt(from)), e = fromBt(inv * bt(to));
    Vec3 d = e - o;
    float t0 = 0, t1 = 1;
    int axis = -1;
    float sign = 0;
    for (int i = 0; i < 3; ++i) {
        if (std::fabs(d[i]) < 1e-12f) {
            if (o[i] < -half[i] || o[i] > half[i]) return false;
            continue;
        }
        float a = (-half[i] - o[i]) / d[i], b = (half[i] - o[i]) / d[i];
        float s = -1;
        if (a > b) {
            std::swap(a, b);
            s = 1;
        }
        if (a > t0) {
            t0 = a;
            axis = i;
            sign = s;
        }
        t1 = std::min(t1, b);
        if (t0 > t1) return false;
    }
    if (axis < 0) return false;
    Vec3 n(0);
    n[axis] = sign;
    t = t0;
    normal = glm::normalize(fromBt(frame.getBasis() * bt(n)));
    return true;
}

// Exact ray against a sphere of radius r at `c`; `t` as above.
bool raySphere(Vec3 c, float r, Vec3 from, Vec3 to, float& t, Vec3& normal) {
    Vec3 d = to - from, m = from - c;
    float a = glm::dot(d, d), b = glm::dot(m, d), cc = glm::dot(m, m) - r * r;
    if (cc <= 0 || a <= 0) return false; // starts inside
    float disc = b * b - a * cc;
    if (disc < 0) return false;
    float x = (-b - std::sqrt(disc)) / a;
    if (x < 0 || x > 1) return false;
    t = x;
    normal = glm::normalize(from + d * x - c);
    return true;
}

// Exact ray against a capsule (cylinder of half length hl along `axis` plus caps).
bool rayCapsule(const btTransform& frame, float r, float hl, int axis, Vec3 from, Vec3 to, float& t,
                Vec3& normal) {
    btTransform inv = frame.inverse();
    Vec3 o = fromBt(inv * bt(from)), e = fromBt(inv * bt(to));
    Vec3 d = e - o;
    int u = (axis + 1) % 3, v = (axis + 2) % 3;
    float best = 2;
    Vec3 bestN(0);
    // Cylinder side.
    float a = d[u] * d[u] + d[v] * d[v], b = o[u] * d[u] + o[v] * d[v],
          c = o[u] * o[u] + o[v] * o[v] - r * r;
    if (a > 1e-12f && c > 0) {
        float disc = b * b - a * c;
        if (disc >= 0) {
            float x = (-b - std::sqrt(disc)) / a;
            float along = o[axis] + d[axis] * x;
            if (x >= 0 && x <= 1 && std::fabs(along) <= hl) {
                best = x;
                bestN = o + d * x;
                bestN[axis] = 0;
            }
        }
    }
    for (float sgn : {-1.0f, 1.0f}) {
        Vec3 cap(0);
        cap[axis] = sgn * hl;
        float x;
        Vec3 n;
        if (raySphere(cap, r, o, e, x, n) && x < best) {
            best = x;
            bestN = n;
        }
    }
    if (best > 1) return false;
    t = best;
    normal = glm::normalize(fromBt(frame.getBasis() * bt(bestN)));
    return true;
}

// Closest solid collider along a segment: the broadphase finds candidates,
// then boxes, spheres and capsules are tested exactly and meshes and terrain
// through Bullet (its triangle tests are exact), collider by
// collider (so a compound's children answer for their own layers).
struct RayQuery : btBroadphaseRayCallback {
    RayQuery(Vec3 f, Vec3 t, uint32_t m, const btCollisionObject* ex)
        : from(f), to(t), mask(m), exclude(ex) {
        Vec3 dir = t - f;
        float len = glm::length(dir);
        dir /= len;
        for (int i = 0; i < 3; ++i) {
            m_rayDirectionInverse[i] =
                dir[i] == 0.0f ? btScalar(BT_LARGE_FLOAT) : btScalar(1.0) / dir[i];
            m_signs[i] = m_rayDirectionInverse[i] < 0.0 ? 1u : 0u;
        }
        m_lambda_max = len;
        length = len;
    }
    Vec3 from, to;
    uint32_t mask;
    const btCollisionObject* exclude;
    float length = 0;
    float best = 1; // fraction of the closest hit so far
    ColliderData* hit = nullptr;
    Vec3 normal{0, 1, 0};

    void test(ColliderData* c, const btCollisionObject* o) {
        if (!((mask >> c->layer) & 1u) || !c->shape) return;
        btTransform frame = shapeFrame(c);
        float t;
        Vec3 n;
        if (c->desc.kind == ShapeDesc::Box) {
            if (!rayBox(frame, c->desc.halfExtents, from, to, t, n) || t >= best) return;
        } else if (c->desc.kind == ShapeDesc::Sphere) {
            if (!raySphere(fromBt(frame.getOrigin()), c->desc.radius, from, to, t, n) || t >= best)
                return;
        } else if (c->desc.kind == ShapeDesc::Capsule) {
            if (!rayCapsule(frame, c->desc.radius, 0.5f * c->desc.cylinder, c->desc.axis, from, to,
                            t, n) ||
                t >= best)
                return;
        } else {
            btCollisionWorld::ClosestRayResultCallback cb(bt(from), bt(to));
            cb.m_closestHitFraction = best;
            cb.m_flags |= btTriangleRaycastCallback::kF_UseGjkConvexCastRaytest;
            btCollisionWorld::rayTestSingle(btTransform(btQuaternion::getIdentity(), bt(from)),
                                            btTransform(btQuaternion::getIdentity(), bt(to)),
                                            const_cast<btCollisionObject*>(o), c->shape.get(),
                                            frame, cb);
            if (!cb.hasHit() || float(cb.m_closestHitFraction) >= best) return;
            t = float(cb.m_closestHitFraction);
            n = fromBt(cb.m_hitNormalWorld);
            n = glm::length(n) > 1e-9f ? glm::normalize(n) : Vec3(0, 1, 0);
        }
        best = t;
        hit = c;
        normal = n;
    }

    bool process(const btBroadphaseProxy* proxy) override {
        auto* o = static_cast<const btCollisionObject*>(proxy->m_clientObject);
        if (o == exclude || !o->hasContactResponse()) return true;
        int kind = o->getUserIndex();
        if (kind == HostStatic)
            test(static_cast<ColliderData*>(o->getUserPointer()), o);
        else if (kind == HostBody) {
            auto* b = static_cast<BodyData*>(o->getUserPointer());
            if (!(b->layers & mask)) return true;
            for (ColliderData* c : b->children)
                test(c, o);
        }
        m_lambda_max = best * length; // nothing farther can win
        return true;
    }
};

bool castRay(WorldData& d, Vec3 from, Vec3 to, uint32_t mask, const btCollisionObject* exclude,
             RayHit& hit) {
    if (!(glm::length(to - from) > 1e-9f)) return false;
    RayQuery q(from, to, mask, exclude);
    d.world->getBroadphase()->rayTest(bt(from), bt(to), q);
    if (!q.hit) return false;
    hit.point = from + (to - from) * q.best;
    hit.normal = q.normal;
    hit.distance = q.best * q.length;
    hit.collider = q.hit->owner;
    hit.object = q.hit->owner->object();
    return true;
}

void solveWheels(WorldData& d, float h) {
    constexpr int kMaxWheels = 16, kMaxBodies = 8;
    float g = glm::length(d.gravity);
    for (BodyData* b : d.bodies) {
        if (b->wheels.empty() || !b->body || b->owner->isKinematic()) continue;
        btRigidBody* body = b->body.get();
        TyreSolver::Body sb[kMaxBodies];
        const BodyData* owners[kMaxBodies] = {b};
        int nb = 1;
        sb[0] = solverBody(b, h);
        int live = 0;
        for (RayWheel* w : b->wheels)
            live += w->isLive() ? 1 : 0;
        if (!live) continue;
        float staticLoad = b->owner->mass() * g / float(live);

        TyreSolver::Wheel ws[kMaxWheels];
        RayWheel* owners2[kMaxWheels];
        int nw = 0;
        for (RayWheel* w : b->wheels) {
            if (!w->isLive() || nw == kMaxWheels) continue;
            Object* wo = w->object();
            RayWheel::StepContext ctx;
            ctx.mount = wo->position();
            ctx.rotation = wo->rotation();
            ctx.up = ctx.rotation * kUp;
            ctx.heading = ctx.rotation * (angleAxis(w->steerAngle(), kUp) * kForward);
            ctx.centerOfMass = sb[0].centerOfMass;
            ctx.staticLoad = staticLoad;

            TyreSolver::Wheel& sw = ws[nw];
            sw = w->solverWheel();
            sw.body = 0;
            sw.ground = -1;
            sw.motorTorque = w->motorTorque();
            sw.brakeTorque = w->brakeTorque();
            sw.axis = ctx.up;
            sw.heading = ctx.heading;
            float radius = std::max(w->wheelRadius(), 0.01f);
            float travel = std::max(w->suspensionTravel(), 0.0f);
            RayHit hit;
            sw.grounded = castRay(d, ctx.mount, ctx.mount - ctx.up * (travel + radius),
                                  w->groundLayers.bits, body, hit);
            if (sw.grounded) {
                sw.point = hit.point;
                sw.normal = hit.normal;
                sw.extension = hit.distance - radius;
                // A body under the wheel takes the reaction (a kinematic one
                // only lends its motion).
                if (RigidBody* under = hit.collider->attachedBody(); under && under->data()->body) {
                    const BodyData* ub = under->data();
                    int idx = -1;
                    for (int k = 0; k < nb; ++k)
                        if (owners[k] == ub) idx = k;
                    if (idx < 0 && nb < kMaxBodies) {
                        idx = nb;
                        owners[nb] = ub;
                        sb[nb++] = solverBody(ub, h);
                    }
                    sw.ground = idx;
                }
                w->setContact(true, sw.extension, wo->toLocalPoint(hit.point), hit.normal,
                              hit.collider);
            } else {
                sw.point = ctx.mount - ctx.up * (travel + radius);
                sw.extension = travel;
                w->setContact(false, travel, Vec3(0), Vec3(0, 1, 0), nullptr);
            }
            w->fillSolverWheel(ctx, sw);
            owners2[nw++] = w;
        }
        TyreSolver::solve(sb, nb, ws, nw, h, d.tyres);
        body->setLinearVelocity(bt(sb[0].velocity));
        body->setAngularVelocity(bt(sb[0].angularVelocity));
        for (int k = 1; k < nb; ++k) {
            if (owners[k]->owner->isKinematic()) continue;
            btRigidBody* gb = owners[k]->body.get();
            gb->setLinearVelocity(bt(sb[k].velocity));
            gb->setAngularVelocity(bt(sb[k].angularVelocity));
            gb->activate(true);
        }
        for (int k = 0; k < nw; ++k)
            owners2[k]->endStep(ws[k], h);
    }
}

void writeBack(WorldData& d) {
    for (BodyData* b : d.bodies) {
        if (!b->body || b->owner->isKinematic()) continue;
        Vec3 p;
        Quat q;
        objectPose(*b, p, q);
        b->prevPos = b->currPos;
        b->prevRot = b->currRot;
        b->currPos = p;
        b->currRot = q;
        if (!b->body->isActive() && b->prevPos == p && b->prevRot == q) continue;
        Object* o = b->owner->object();
        o->setPosition(p);
        o->setRotation(q);
        b->writtenVersion = o->placementVersion();
    }
}

Vec3 velocityBefore(const ColliderData* c, Vec3 p) {
    if (!c->body) return Vec3(0);
    const BodyData* b = c->body->data();
    if (!b->body) return Vec3(0);
    if (b->owner->isKinematic())
        return fromBt(
            b->body->getVelocityInLocalPoint(bt(p) - b->body->getWorldTransform().getOrigin()));
    return b->impactVelocity +
           glm::cross(b->impactAngular, p - fromBt(b->body->getWorldTransform().getOrigin()));
}

void collectContacts(WorldData& d) {
    d.current.clear();
    int n = d.dispatcher->getNumManifolds();
    for (int i = 0; i < n; ++i) {
        btPersistentManifold* m = d.dispatcher->getManifoldByIndexInternal(i);
        const btCollisionObject* o0 = m->getBody0();
        const btCollisionObject* o1 = m->getBody1();
        if (o0->getUserIndex() == HostNone || o1->getUserIndex() == HostNone) continue;
        bool trigger = o0->getUserIndex() == HostTrigger || o1->getUserIndex() == HostTrigger;
        for (int k = 0; k < m->getNumContacts(); ++k) {
            btManifoldPoint& cp = m->getContactPoint(k);
            ColliderData* c0 = colliderAt(o0, cp.m_index0);
            ColliderData* c1 = colliderAt(o1, cp.m_index1);
            if (!c0 || !c1 || c0 == c1 || !c0->registered || !c1->registered) continue;
            float dist = float(cp.getDistance());
            Vec3 p0 = fromBt(cp.getPositionWorldOnA()), p1 = fromBt(cp.getPositionWorldOnB());
            Vec3 point = 0.5f * (p0 + p1);
            if (trigger) {
                if (dist >= 0) continue; // inside the margin is not inside
            } else {
                // Kept points the narrow phase did not refresh follow the motion too.
                cp.m_combinedFriction = pairFriction(c0, c1, o0, o1, cp);
            }
            bool swap = c0->serial > c1->serial;
            Contact c;
            c.a = swap ? c1 : c0;
            c.b = swap ? c0 : c1;
            c.key = (uint64_t(c.a->serial) << 32) | c.b->serial;
            c.trigger = trigger;
            c.firm = trigger || dist <= kFirmContact;
            c.distance = dist;
            c.point = point;
            // Bullet's normal points from body1 toward body0.
            Vec3 nrm = fromBt(cp.m_normalWorldOnB);
            c.normal = swap ? -nrm : nrm;
            c.relVel = velocityBefore(c.b, point) - velocityBefore(c.a, point);
            d.current.push_back(c);
        }
    }
    std::sort(d.current.begin(), d.current.end(), [](const Contact& x, const Contact& y) {
        return x.key != y.key ? x.key < y.key : x.distance < y.distance;
    });
    // One entry per pair: the deepest point, firm if any point is.
    size_t w = 0;
    for (size_t r = 0; r < d.current.size(); ++r) {
        if (w > 0 && d.current[w - 1].key == d.current[r].key) {
            d.current[w - 1].firm = d.current[w - 1].firm || d.current[r].firm;
            continue;
        }
        d.current[w++] = d.current[r];
    }
    d.current.resize(w);
}

void diffContacts(WorldData& d) {
    d.events.clear();
    d.kept.clear();
    size_t i = 0, j = 0;
    auto& prev = d.previous;
    auto& cur = d.current;
    while (i < prev.size() || j < cur.size()) {
        if (j == cur.size() || (i < prev.size() && prev[i].key < cur[j].key)) {
            if (prev[i].trigger)
                d.events.push_back({EventKind::Leave, prev[i].a->owner, prev[i].b->owner, prev[i]});
            ++i;
        } else if (i == prev.size() || cur[j].key < prev[i].key) {
            const Contact& c = cur[j];
            if (c.trigger) {
                d.events.push_back({EventKind::Enter, c.a->owner, c.b->owner, c});
                d.kept.push_back(c);
            } else if (c.firm) {
                d.events.push_back({EventKind::Collide, c.a->owner, c.b->owner, c});
                d.kept.push_back(c);
            }
            ++j;
        } else {
            const Contact& c = cur[j];
            if (c.trigger) d.events.push_back({EventKind::Stay, c.a->owner, c.b->owner, c});
            d.kept.push_back(c);
            ++i;
            ++j;
        }
    }
    std::swap(d.previous, d.kept);
}

bool stillBoth(const Event& e) {
    Collider* a = e.a.get();
    Collider* b = e.b.get();
    return a && b && a->data()->registered && b->data()->registered;
}

void deliver(const Event& e) {
    for (int side = 0; side < 2; ++side) {
        if (!stillBoth(e)) return;
        Collider* self = side == 0 ? e.a.get() : e.b.get();
        Collider* other = side == 0 ? e.b.get() : e.a.get();
        Collision col;
        if (e.kind == EventKind::Collide) {
            col.other = other->object();
            col.otherCollider = other;
            col.point = e.contact.point;
            col.normal = side == 0 ? e.contact.normal : -e.contact.normal;
            col.relativeVelocity = side == 0 ? e.contact.relVel : -e.contact.relVel;
        }
        forReceivers(self->data(), [&](Component* comp) {
            if (!stillBoth(e)) return;
            switch (e.kind) {
            case EventKind::Leave:
                comp->onTriggerLeave(other);
                break;
            case EventKind::Enter:
                comp->onTriggerEnter(other);
                break;
            case EventKind::Stay:
                comp->onTriggerStay(other);
                break;
            case EventKind::Collide:
                comp->onCollision(col);
                break;
            }
        });
    }
}

void dispatchEvents(WorldData& d) {
    if (d.events.empty()) return;
    // Callbacks may add or remove colliders but never queue events here.
    for (EventKind kind : {EventKind::Leave, EventKind::Enter, EventKind::Stay, EventKind::Collide})
        for (size_t i = 0; i < d.events.size(); ++i)
            if (d.events[i].kind == kind) deliver(d.events[i]);
}

} // namespace

void PhysicsWorld::physicsStep(float h) {
    auto& d = *d_;
    ++d.steps;
    if (!d.timing) {
        flushPending();
        syncFromObjects(d, h);
        integrate(d, h);
        solveWheels(d, h);
        d.world->stepSimulation(h, 0, h);
        writeBack(d);
        collectContacts(d);
        diffContacts(d);
        dispatchEvents(d);
        return;
    }
    using Clock = std::chrono::steady_clock;
    auto secs = [](Clock::time_point a, Clock::time_point b) {
        return std::chrono::duration<double>(b - a).count();
    };
    auto t0 = Clock::now();
    flushPending();
    syncFromObjects(d, h);
    integrate(d, h);
    auto t1 = Clock::now();
    solveWheels(d, h);
    auto t2 = Clock::now();
    d.world->stepSimulation(h, 0, h);
    writeBack(d);
    auto t3 = Clock::now();
    collectContacts(d);
    diffContacts(d);
    dispatchEvents(d);
    auto t4 = Clock::now();
    d.times = {secs(t0, t4), secs(t0, t1), secs(t1, t2), secs(t2, t3), secs(t3, t4)};
}

void PhysicsWorld::setTiming(bool on) { d_->timing = on; }
const PhysicsWorld::StepTimes& PhysicsWorld::lastStepTimes() const { return d_->times; }

// ---- queries
// ---------------------------------------------------------------------------------------------
bool PhysicsWorld::rayCast(Vec3 origin, Vec3 dir, float maxDistance, LayerMask mask, RayHit& hit) {
    flushPending();
    float len = glm::length(dir);
    if (!(len > 1e-9f) || !(maxDistance > 0) ||
        !std::isfinite(origin.x + origin.y + origin.z + len))
        return false;
    maxDistance = std::min(maxDistance, 1e6f);
    return castRay(*d_, origin, origin + dir / len * maxDistance, mask.bits, nullptr, hit);
}

bool PhysicsWorld::lineTest(Vec3 a, Vec3 b, LayerMask mask, RayHit* hit) {
    RayHit h;
    float len = glm::length(b - a);
    if (!(len > 1e-9f)) return false;
    bool any = rayCast(a, b - a, len, mask, h);
    if (any && hit) *hit = h;
    return any;
}

// ---- frame hooks
// -----------------------------------------------------------------------------------------
void PhysicsWorld::beforePhysics() {
    // Steps see the physics pose; code that moved an object keeps its placement
    // (the step then moves the body there).
    for (BodyData* b : d_->bodies) {
        if (!b->body || b->owner->isKinematic() || !b->owner->interpolates()) continue;
        Object* o = b->owner->object();
        if (o->placementVersion() != b->writtenVersion) continue;
        o->setPosition(b->currPos);
        o->setRotation(b->currRot);
        b->writtenVersion = o->placementVersion();
    }
}

void PhysicsWorld::afterPhysics(float alpha) {
    for (BodyData* b : d_->bodies) {
        if (!b->body || b->owner->isKinematic() || !b->owner->interpolates()) continue;
        Object* o = b->owner->object();
        if (o->placementVersion() != b->writtenVersion) continue;
        o->setPosition(glm::mix(b->prevPos, b->currPos, alpha));
        o->setRotation(slerp(b->prevRot, b->currRot, alpha));
        b->writtenVersion = o->placementVersion();
    }
}

void PhysicsWorld::sceneUnloading() { d_->warned.clear(); }

void PhysicsWorld::report(nlohmann::json& out) {
    int awake = 0;
    for (BodyData* b : d_->bodies)
        awake += b->body && b->body->isActive() ? 1 : 0;
    out["physics"] = {{"steps", d_->steps},          {"bodies", d_->bodies.size()},
                      {"awakeBodies", awake},        {"colliders", d_->colliders.size()},
                      {"wheels", d_->wheels.size()}, {"touchingPairs", d_->previous.size()}};
    if (d_->timing)
        out["physics"]["lastStepMs"] = {{"total", d_->times.total * 1e3},
                                        {"wheels", d_->times.wheels * 1e3},
                                        {"world", d_->times.world * 1e3},
                                        {"events", d_->times.events * 1e3}};
}

} // namespace tr

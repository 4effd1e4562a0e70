// The physics world over Bullet: its set-up, its parts' registration, the step
// in order and the frame hooks. The pieces of the step live beside it:
// PhysicsWorldBuild.cpp (shapes and bodies), PhysicsWorldWheels.cpp (the tyre
// solve), PhysicsWorldEvents.cpp (contacts and events), PhysicsWorldQueries.cpp
// (rays); detail/WorldData.h holds what they share.
#include "engine/physics/PhysicsWorld.h"

#include <LinearMath/btTransformUtil.h>

#include <algorithm>
#include <chrono>
#include <fstream>

#include "detail/WorldData.h"

namespace tr {

TR_REGISTER_MODULE(PhysicsWorld, 10);

// Row a has bit b set when layers a and b may collide. setLayersCollide writes both rows, so the
// matrix stays symmetric and layersCollide needs to read one row only. It is one global table, and
// constructing a world resets it.
std::array<uint32_t, 32> detail::gLayerMatrix;

using namespace detail;

namespace {

// Set as the last act of the constructor, so current() returns null while the settings file is
// still being read. The destructor clears it only if it still points at that world.
PhysicsWorld* gWorld = nullptr;

// The flag on the collider keeps it in the list at most once, however often it is marked before
// the next flush.
void markPending(WorldData& d, ColliderData* c) {
    if (!c->pending) {
        c->pending = true;
        d.pending.push_back(c);
    }
    d.anyPending = true;
}

} // namespace

// ---- world
// ----------------------------------------------------------------------------------------------
PhysicsWorld::PhysicsWorld(Engine& e) : Module(e), d_(std::make_unique<WorldData>(e)) {
    // All bits set: each layer collides with each other one until 'ignoreLayers' below switches
    // pairs off, so this must come before the file is read.
    gLayerMatrix.fill(~0u);
    auto& d = *d_;
    // Bullet's default pools (4,096 manifolds and algorithms) are filled page by
    // page when made, a few milliseconds of every start-up; a location touches
    // a few dozen at once, and past the pool Bullet allocates as it goes.
    btDefaultCollisionConstructionInfo pools;
    pools.m_defaultMaxPersistentManifoldPoolSize = 256;
    pools.m_defaultMaxCollisionAlgorithmPoolSize = 256;
    d.config = std::make_unique<btDefaultCollisionConfiguration>(pools);
    d.dispatcher = std::make_unique<btCollisionDispatcher>(d.config.get());
    d.broadphase = std::make_unique<btDbvtBroadphase>();
    d.solver = std::make_unique<btSequentialImpulseConstraintSolver>();
    d.world = std::make_unique<btDiscreteDynamicsWorld>(d.dispatcher.get(), d.broadphase.get(),
                                                        d.solver.get(), d.config.get());
    // Gravity, forces and drag are ours (see integrate); Bullet solves contacts.
    d.world->setGravity(btVector3(0, 0, 0));
    // Bullet then refreshes the bounding boxes of active objects only. Code here that moves a
    // static or sleeping object therefore has to call updateSingleAabb itself, or the broadphase
    // would go on looking for it at its old place.
    d.world->setForceUpdateAllAabbs(false);
    d.filter = makeOverlapFilter();
    // With a callback installed, Bullet asks it about each new pair in place of its own group and
    // mask test.
    d.world->getPairCache()->setOverlapFilterCallback(d.filter.get());
    installContactCallbacks();

    // Optional settings file.
    std::ifstream in(e.assetPath("physics.json"));
    if (in) {
        // Exceptions are turned off for this parse: malformed text comes back as a discarded
        // value, which the next test catches, so a broken file costs a log line and not the
        // start-up.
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
                    // A malformed entry has left -1 here just as an unknown name does, so both end
                    // in the same message and the remaining entries are still applied.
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
    // From the back: each removal then shifts nothing.
    std::vector<ColliderData*> all(d.colliders);
    // Runs over a copy because removeCollider erases from d.colliders. Passing false drops the
    // pairs without leave events, so no component code runs during shutdown.
    for (auto it = all.rbegin(); it != all.rend(); ++it)
        removeCollider(*it, false);
    // Copied for the same reason: removeBody erases from d.bodies.
    for (BodyData* b : std::vector<BodyData*>(d.bodies))
        removeBody(b);
    if (gWorld == this) gWorld = nullptr;
}

PhysicsWorld* PhysicsWorld::current() { return gWorld; }

Vec3 PhysicsWorld::gravity() const { return d_->gravity; }
void PhysicsWorld::setGravity(Vec3 g) { d_->gravity = g; }
uint64_t PhysicsWorld::stepCount() const { return d_->steps; }

// Layers outside 0..31 are ignored, which also keeps the shifts below within 32 bits. Switching
// off 2 and 5 clears bit 5 of row 2 and bit 2 of row 5; with a equal to b both statements touch
// the same bit.
void PhysicsWorld::setLayersCollide(int a, int b, bool on) {
    if (a < 0 || a > 31 || b < 0 || b > 31) return;
    if (on) {
        gLayerMatrix[size_t(a)] |= 1u << b;
        gLayerMatrix[size_t(b)] |= 1u << a;
    } else {
        gLayerMatrix[size_t(a)] &= ~(1u << b);
        gLayerMatrix[size_t(b)] &= ~(1u << a);
    }
    // Existing pairs were accepted under the old matrix: take every object out
    // of the broadphase and put it back, so that pairs are filtered afresh
    // (shapes stay as they are).
    auto& w = *d_->world;
    ++d_->staticsRevision;
    for (ColliderData* c : d_->colliders) {
        if (!c->object) continue;
        btBroadphaseProxy* p = c->object->getBroadphaseHandle();
        // Read before the removal, which destroys the proxy holding them.
        int group = p->m_collisionFilterGroup, mask = p->m_collisionFilterMask;
        w.removeCollisionObject(c->object.get());
        w.addCollisionObject(c->object.get(), group, mask);
    }
    for (BodyData* b : d_->bodies) {
        // A body without a broadphase handle is not in the world, and putting it "back" would add
        // it.
        if (!b->body || !b->body->getBroadphaseHandle()) continue;
        w.removeRigidBody(b->body.get());
        w.addRigidBody(b->body.get(), btBroadphaseProxy::DefaultFilter,
                       btBroadphaseProxy::AllFilter);
        b->body->activate(true); // a sleeper may have lost what it rested on
    }
}

bool PhysicsWorld::layersCollide(int a, int b) const {
    if (a < 0 || a > 31 || b < 0 || b > 31) return false;
    return (gLayerMatrix[size_t(a)] >> b) & 1u;
}

// ---- registration
// -------------------------------------------------------------------------------------------
void PhysicsWorld::addCollider(ColliderData* c) {
    if (c->registered) return;
    c->registered = true;
    // The serial is given once and survives removal and re-adding, whereas listIndex is new at
    // each registration.
    if (c->serial == 0) c->serial = d_->nextSerial++;
    // Indices only grow and colliders are appended, so d.colliders stays sorted by listIndex.
    // removeCollider's binary search and the ordering of moved statics depend on that; inserting
    // anywhere else would break them.
    c->listIndex = d_->nextListIndex++;
    d_->colliders.push_back(c);
    markPending(*d_, c);
}

void PhysicsWorld::removeCollider(ColliderData* c, bool events) {
    auto& d = *d_;
    if (!c->registered) return;
    eraseValue(d.edgesComing, c);
    c->registered = false;
    c->pending = false;
    auto at = std::lower_bound(
        d.colliders.begin(), d.colliders.end(), c->listIndex,
        [](const ColliderData* x, uint64_t index) { return x->listIndex < index; });
    if (at != d.colliders.end() && *at == c) d.colliders.erase(at);
    eraseValue(d.pending, c);
    detachCollider(d, c);
    c->shape.reset();
    c->desc = ShapeDesc();

    // Its pairs end now; trigger pairs hear their leave at once (the collider's
    // object is still whole here).
    std::vector<Contact> gone;
    // Copied out first, because the handlers called below may remove further colliders, and that
    // rewrites d.previous.
    for (auto& p : d.previous)
        if (p.a == c || p.b == c) gone.push_back(p);
    if (gone.empty()) return;
    // The pairs leave the list before any handler runs, so a nested removeCollider does not find
    // them and report the same leave twice.
    d.previous.erase(std::remove_if(d.previous.begin(), d.previous.end(),
                                    [c](const Contact& p) { return p.a == c || p.b == c; }),
                     d.previous.end());
    if (!events) return;
    for (auto& p : gone) {
        // A solid contact just disappears from the list; only trigger pairs are told here.
        if (!p.trigger) continue;
        ColliderData* other = p.a == c ? p.b : p.a;
        if (!other->registered) continue;
        // Tested again before each call, since a handler that ran earlier in this loop may have
        // destroyed the other collider's component or unregistered it.
        Ref<Component> keep(other->component);
        forReceivers(c, [&](Component* comp) {
            if (keep) comp->onTriggerLeave(other->owner->asCollider());
        });
        if (keep && other->registered)
            forReceivers(other, [&](Component* comp) {
                if (other->registered) comp->onTriggerLeave(c->owner->asCollider());
            });
    }
}

void PhysicsWorld::refreshCollider(ColliderData* c) {
    if (c->registered) markPending(*d_, c);
}

void PhysicsWorld::addBody(BodyData* b) {
    auto& d = *d_;
    if (b->registered) return;
    b->registered = true;
    b->dirty = true;
    d.bodies.push_back(b);
    // Colliders below it now move with it.
    for (ColliderData* c : d.colliders)
        if (isInSubtree(c->sceneObject(), b->sceneObject())) markPending(d, c);
    d.wheelsDirty = true;
    d.anyPending = true;
}

void PhysicsWorld::removeBody(BodyData* b) {
    auto& d = *d_;
    if (!b->registered) return;
    b->registered = false;
    eraseValue(d.bodies, b);
    if (b->body) {
        // The Bullet body is destroyed below, so its motion is saved in the BodyData first.
        b->velocity = fromBt(b->body->getLinearVelocity());
        b->angularVelocity = fromBt(b->body->getAngularVelocity());
    }
    // Its colliders find a new host (static, or a body above) at the next sync.
    for (ColliderData* c : b->children) {
        c->childIndex = -1;
        c->body = nullptr;
        markPending(d, c);
    }
    // Iterates over a copy, so the body's own list may change while its triggers are detached.
    for (ColliderData* c : std::vector<ColliderData*>(b->triggers)) {
        detachCollider(d, c);
        markPending(d, c);
    }
    b->children.clear();
    b->triggers.clear();
    b->wheels.clear();
    // Bullet's world keeps a plain pointer to the body, so it must be taken out before the reset;
    // the body in turn points at its shape, so the compound goes after it.
    if (b->body && b->body->getBroadphaseHandle()) d.world->removeRigidBody(b->body.get());
    b->body.reset();
    b->compound.reset();
    b->dirty = true;
    d.wheelsDirty = true;
}

void PhysicsWorld::refreshBody(BodyData* b) {
    if (!b->registered) return;
    b->dirty = true;
    d_->anyPending = true;
}

void PhysicsWorld::addWheel(WheelPart* w) {
    if (std::find(d_->wheels.begin(), d_->wheels.end(), w) == d_->wheels.end())
        d_->wheels.push_back(w);
    d_->wheelsDirty = true;
    d_->anyPending = true;
}

void PhysicsWorld::removeWheel(WheelPart* w) {
    eraseValue(d_->wheels, w);
    d_->wheelRays.erase(w);
    // Each body keeps its own list of wheel pointers, so the wheel is struck from all of them at
    // once and not left there until the lists are rebuilt.
    for (BodyData* b : d_->bodies)
        eraseValue(b->wheels, w);
    d_->wheelsDirty = true;
    d_->anyPending = true;
}

// ---- the step
// ---------------------------------------------------------------------------------------------
namespace {

void teleport(WorldData& d, BodyData* b, Object* o) {
    Vec3 p = o->position();
    Quat q = o->rotation();
    // Bullet places a body by its centre of mass, the scene by the object's origin. With com (0,
    // -0.5, 0), an unrotated object at (10, 2, 0) puts the body at (10, 1.5, 0); turned 90 degrees
    // about z it puts it at (10.5, 2, 0).
    btTransform t = bt(p + q * b->com, q);
    b->body->setWorldTransform(t);
    b->body->setInterpolationWorldTransform(t);
    // The world-space inertia depends on the rotation just set, and integrate reads it later in
    // the same step.
    b->body->updateInertiaTensor();
    b->body->activate(true);
    d.world->updateSingleAabb(b->body.get());
    // Both poses get the new placement; otherwise afterPhysics would blend across the jump and
    // show the object sliding there.
    b->prevPos = b->currPos = p;
    b->prevRot = b->currRot = q;
    b->writtenVersion = o->placementVersion();
}

void syncFromObjects(WorldData& d, float h) {
    for (BodyData* b : d.bodies) {
        if (!b->body) continue;
        Object* o = b->sceneObject();
        btRigidBody* body = b->body.get();
        bool moved = false;
        if (b->owner->isKinematic()) {
            btTransform target = bt(o->position() + o->rotation() * b->com, o->rotation());
            btVector3 lin, ang;
            // Must run before the body is moved, as the velocity is the way from its present
            // transform to the target divided by h: 0.1 units in a step of 0.02 s gives 5 per
            // second. Contacts then feel a moving platform, not one that jumps.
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
            // The difference stays the same while both versions advance together, and changes when
            // the child alone is moved: 12 - 7 and 13 - 8 both give 5, then 14 - 8 gives 6.
            uint64_t rel = c->sceneObject()->placementVersion() - bv;
            if (rel == c->seenVersion) continue;
            placeOnBody(c, b);
            // False puts off the compound's bounds, which are recalculated once after the loop and
            // not for each child.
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
            // Triggers are collision objects of their own, not children of the compound, so they
            // have to be carried along with the body by hand.
            btTransform frame = bodyObjectFrame(b);
            for (ColliderData* c : b->triggers) {
                if (c->sceneObject()->placementVersion() - bv != c->seenVersion) placeOnBody(c, b);
                c->object->setWorldTransform(frame * c->local);
                d.world->updateSingleAabb(c->object.get());
            }
        }
    }
    // Static colliders whose objects code moved (or all of them, when the
    // watch could not tell), in the order they came to the world.
    std::vector<ColliderData*>& moved = d.movedStatics;
    moved.clear();
    bool all = d.statics.everything();
    if (!all) {
        for (Object* o : d.statics.moved())
            if (auto it = d.staticsOn.find(o); it != d.staticsOn.end())
                moved.insert(moved.end(), it->second.begin(), it->second.end());
        std::sort(moved.begin(), moved.end(), [](const ColliderData* a, const ColliderData* b) {
            return a->listIndex < b->listIndex;
        });
    }
    d.statics.clear();
    for (ColliderData* c : all ? d.colliders : moved) {
        // Colliders on a body were dealt with above; those without an object have nothing to move
        // yet.
        if (c->body || !c->object) continue;
        uint64_t v = c->sceneObject()->placementVersion();
        if (v == c->seenVersion) continue;
        c->seenVersion = v;
        c->object->setWorldTransform(staticFrame(c));
        d.world->updateSingleAabb(c->object.get());
        ++d.staticsRevision;
    }
}

void integrate(WorldData& d, float h) {
    for (BodyData* b : d.bodies) {
        if (!b->body || b->owner->isKinematic()) {
            // Forces on a body that cannot respond are dropped, so they do not pile up and act all
            // at once when it becomes dynamic.
            b->force = b->torque = Vec3(0);
            continue;
        }
        btRigidBody* body = b->body.get();
        bool pushed = b->force != Vec3(0) || b->torque != Vec3(0);
        if (!body->isActive()) {
            // Gravity alone does not wake a sleeper; a force or torque does.
            if (!pushed) continue;
            body->activate(true);
        }
        Vec3 v = fromBt(body->getLinearVelocity());
        Vec3 w = fromBt(body->getAngularVelocity());
        // The velocity before this step's forces, wheels and contacts change it.
        b->impactVelocity = v;
        b->impactAngular = w;
        float invMass = float(body->getInvMass());
        // Gravity is an acceleration, while a force is first divided by the mass. Dividing by 1 +
        // drag * h slows the body without turning it round, however large the drag: speed 10 with
        // drag 0.5 and h 0.02 becomes 10 / 1.01, about 9.9.
        v = (v + (d.gravity + b->force * invMass) * h) / (1.0f + b->owner->drag() * h);
        Vec3 alpha = fromBt(body->getInvInertiaTensorWorld() * bt(b->torque));
        w = (w + alpha * h) / (1.0f + b->owner->angularDrag() * h);
        body->setLinearVelocity(bt(v));
        body->setAngularVelocity(bt(w));
        // A force lasts for one step; code that wants a steady push adds it again each step.
        b->force = b->torque = Vec3(0);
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
        // A resting body leaves its object untouched, so the placement version does not advance.
        // The pose comparison still lets the last movement through in the step where the body
        // falls asleep.
        if (!b->body->isActive() && b->prevPos == p && b->prevRot == q) continue;
        Object* o = b->sceneObject();
        o->setPosition(p);
        o->setRotation(q);
        // Records our own write; without it the next syncFromObjects would take it for a move by
        // game code and teleport the body.
        b->writtenVersion = o->placementVersion();
    }
}

} // namespace

void PhysicsWorld::physicsStep(float h) {
    auto& d = *d_;
    ++d.steps;
    // The timed path below makes the same calls in the same order, so a change to the step belongs
    // in both.
    if (!d.timing) {
        flushPending();
        takeReadyEdges(d);
        syncFromObjects(d, h);
        integrate(d, h);
        solveWheels(d, h);
        // Zero substeps makes Bullet advance once by exactly h, with no time accumulator of its
        // own. The wheels and integrate have set the velocities by now, and writeBack and the
        // contact pass need the result.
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
    takeReadyEdges(d);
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
    // The total comes first, then its four consecutive parts; the world part includes writeBack.
    d.times = {secs(t0, t4), secs(t0, t1), secs(t1, t2), secs(t2, t3), secs(t3, t4)};
}

void PhysicsWorld::setTiming(bool on) { d_->timing = on; }
const PhysicsWorld::StepTimes& PhysicsWorld::lastStepTimes() const { return d_->times; }

// ---- frame hooks
// -----------------------------------------------------------------------------------------
void PhysicsWorld::beforePhysics() {
    // Steps see the physics pose; code that moved an object keeps its placement
    // (the step then moves the body there).
    for (BodyData* b : d_->bodies) {
        if (!b->body || b->owner->isKinematic() || !b->owner->interpolates()) continue;
        Object* o = b->sceneObject();
        if (o->placementVersion() != b->writtenVersion) continue;
        o->setPosition(b->currPos);
        o->setRotation(b->currRot);
        b->writtenVersion = o->placementVersion();
    }
}

// Shows a pose between the last two steps: alpha 0 gives the previous one, 1 the current. A body
// going from x = 2.0 to 2.4 is drawn at 2.1 for alpha 0.25. beforePhysics puts the true pose back
// before the next steps.
void PhysicsWorld::afterPhysics(float alpha) {
    for (BodyData* b : d_->bodies) {
        if (!b->body || b->owner->isKinematic() || !b->owner->interpolates()) continue;
        Object* o = b->sceneObject();
        // Code has placed the object since our last write, so its placement stands and the next
        // step moves the body there.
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

// Building the world from its parts: shapes, static and trigger hosts, compound
// bodies with their mass properties, and which wheels drive which body.
#include <BulletCollision/CollisionShapes/btHeightfieldTerrainShape.h>
#include <BulletCollision/CollisionShapes/btScaledBvhTriangleMeshShape.h>

#include <algorithm>
#include <chrono>
#include <cmath>

#include "detail/WorldData.h"

namespace tr {
namespace detail {

// Bullet keeps a body's origin at its centre of mass, so the rotated com offset is taken off to
// get back to the object's origin. With com (0, 0.5, 0), no rotation and a body origin at y = 2,
// the object stands at y = 1.5. Needs a built body.
void objectPose(const BodyData& b, Vec3& pos, Quat& rot) {
    const btTransform& t = b.body->getWorldTransform();
    rot = fromBt(t.getRotation());
    pos = fromBt(t.getOrigin()) - rot * b.com;
}

// Multiplies the absolute local scales up the hierarchy, so a mirrored object yields a positive
// size: a parent scaled 2 and a child scaled (-1, 1, 3) give (2, 2, 6). Rotations between the
// levels are not taken into account.
Vec3 worldScale(const Object* o) {
    Vec3 s(1);
    for (; o; o = o->parent())
        s *= glm::abs(o->localScale());
    return s;
}

// The root counts as part of its own subtree; a null root gives false.
bool isInSubtree(const Object* o, const Object* root) {
    for (; o; o = o->parent())
        if (o == root) return true;
    return false;
}

// Returns nullptr for a kind without a case here, and buildCollider then leaves the collider
// without a host. A capsule's length argument excludes its caps: radius 0.5 and cylinder 1 make a
// capsule 2 long.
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
        // The wrapper adds a scale to the mesh's shape without copying or owning it, so the mesh
        // data must outlive this shape. The cast is there because Bullet takes a non-const
        // pointer.
        return std::make_unique<btScaledBvhTriangleMeshShape>(
            const_cast<btBvhTriangleMeshShape*>(d.mesh->shape.get()), bt(d.meshScale));
    case ShapeDesc::Terrain: {
        return makeTerrainShape(*d.terrain, terrainScaling(*d.terrain, d.meshScale));
    }
    default:
        return nullptr;
    }
}

// `local` is relative to the object's origin, while the compound is centred on the centre of mass.
// A collider at y = 1 on a body with com at y = 0.25 becomes a child at y = 0.75. Has to be
// reapplied whenever com changes.
btTransform childTransform(const BodyData* b, const ColliderData* c) {
    return btTransform(c->local.getRotation(), c->local.getOrigin() - bt(b->com));
}

// The body's object frame in the world (physics pose once built).
btTransform bodyObjectFrame(const BodyData* b) {
    if (b->body)
        return b->body->getWorldTransform() * btTransform(btQuaternion::getIdentity(), -bt(b->com));
    Object* o = b->sceneObject();
    return bt(o->position(), o->rotation());
}

// The offset is turned by the object's rotation but not scaled here, so it must already include
// the world scale when describe() returns it.
btTransform staticFrame(const ColliderData* c) {
    Object* o = c->sceneObject();
    return bt(o->position(), o->rotation()) *
           btTransform(btQuaternion::getIdentity(), bt(c->desc.offset));
}

// Shape frame of a collider relative to its body's object frame.
void placeOnBody(ColliderData* c, const BodyData* b) {
    Object* o = c->sceneObject();
    Object* bo = b->sceneObject();
    // The collider's object relative to the body's object, from the scene graph
    // (the body's object stands at the physics pose during steps).
    Quat inv = glm::inverse(bo->rotation());
    // Normalizing keeps rounding errors in the two rotations from reaching the shape's frame.
    Quat relRot = glm::normalize(inv * o->rotation());
    Vec3 relPos = inv * (o->position() - bo->position());
    c->local = bt(relPos + relRot * c->desc.offset, relRot);
    // Stores a difference, not the collider's own version as for a collider without a body:
    // versions 9 and 4 give 5, and so do 10 and 5, so a change that advances both alike does not
    // show.
    c->seenVersion = o->placementVersion() - bo->placementVersion();
}

namespace {
void ensureCompound(BodyData* b) {
    // False turns off the compound's internal bounding-box tree.
    if (!b->compound) b->compound = std::make_unique<btCompoundShape>(false);
}

} // namespace

// Swaps the shape Bullet sees for a body; cached pair algorithms know the old
// shape's type, so the body's pairs are dropped and made afresh.
void setBodyShape(WorldData& d, BodyData* b, btCollisionShape* shape) {
    btRigidBody* body = b->body.get();
    if (!body || body->getCollisionShape() == shape) return;
    body->setCollisionShape(shape);
    // Without a broadphase handle the body is not in the world yet, so there are no pairs to drop
    // and no bounds to refresh.
    if (body->getBroadphaseHandle()) {
        d.world->getBroadphase()->getOverlappingPairCache()->cleanProxyFromPairs(
            body->getBroadphaseHandle(), d.dispatcher.get());
        d.world->updateSingleAabb(body);
    }
}

void watchStatic(WorldData& d, ColliderData* c) {
    // Raised even when the collider is already watched, so whoever compares revisions sees the
    // change. The watch itself is taken once per collider, and unwatchStatic gives it back once.
    ++d.staticsRevision;
    if (c->watched) return;
    c->watched = true;
    Object* o = c->sceneObject();
    d.statics.watch(o);
    d.staticsOn[o].push_back(c);
}

// Does nothing for a collider that is not watched, which lets detachCollider call it whatever the
// collider's host is.
void unwatchStatic(WorldData& d, ColliderData* c) {
    if (!c->watched) return;
    ++d.staticsRevision;
    c->watched = false;
    Object* o = c->sceneObject();
    d.statics.unwatch(o);
    auto it = d.staticsOn.find(o);
    if (it == d.staticsOn.end()) return;
    eraseValue(it->second, c);
    // Several colliders can share one object; the entry goes with the last of them, so no key is
    // left behind for an object that may be destroyed.
    if (it->second.empty()) d.staticsOn.erase(it);
}

// Undoes whichever hosting buildCollider chose: an own collision object (static or trigger) or a
// child slot in a body's compound. A collider with neither passes through, so a repeated call is
// harmless. The shape stays with the collider.
void detachCollider(WorldData& d, ColliderData* c) {
    unwatchStatic(d, c);
    if (c->object) {
        // The world holds a raw pointer to the object, so it has to be taken out before the object
        // is freed.
        d.world->removeCollisionObject(c->object.get());
        if (c->body) {
            auto& t = c->body->triggers;
            t.erase(std::remove(t.begin(), t.end(), c), t.end());
        }
        c->object.reset();
    } else if (c->body && c->childIndex >= 0) {
        BodyData* b = c->body;
        int i = c->childIndex;
        // The body may be using this collider's shape directly instead of the compound. It must be
        // switched back first, or Bullet would keep a pointer to a shape the caller is about to
        // free.
        if (b->body && b->body->getCollisionShape() == c->shape.get())
            setBodyShape(d, b, b->compound.get());
        if (b->compound && i < b->compound->getNumChildShapes())
            b->compound->removeChildShapeByIndex(i);
        // Bullet moves the last child into the freed slot; mirror it.
        b->children[size_t(i)] = b->children.back();
        // Removing index 1 from A, B, C, D leaves A, D, C, and D's index becomes 1. If the
        // collider is itself the last child, this writes its own index, which the reset to -1
        // below then clears; that reset has to stay after this.
        b->children[size_t(i)]->childIndex = i;
        b->children.pop_back();
        // Centre of mass, inertia and layer mask all depend on the children, so the body needs a
        // rebuild; anyPending gets the next flushPending past its early return.
        b->dirty = true;
        d.anyPending = true;
    }
    c->childIndex = -1;
    c->body = nullptr;
}

} // namespace detail

using namespace detail;

namespace {

// The nearest registered body on the object or above it.
BodyData* findBody(WorldData& d, Object* o) {
    // Walks upward one object at a time, so a body on the object itself wins over one on its
    // parent. Null means the collider is hosted on its own as static.
    for (; o; o = o->parent())
        for (BodyData* b : d.bodies)
            if (b->sceneObject() == o) return b;
    return nullptr;
}

void buildCollider(WorldData& d, ColliderData* c) {
    // Serves first builds and rebuilds alike. Detaching comes before the shape is released,
    // because the world or a compound may still point to it.
    detachCollider(d, c);
    // Cleared before describe(), so unusable data is warned about once and not again on each
    // flush.
    c->pending = false;
    c->shape.reset();
    ColliderPart* col = c->owner;
    Object* o = c->sceneObject();
    ShapeDesc desc;
    std::string err;
    if (!col->describe(desc, worldScale(o), err)) {
        d.warn("physics: " + o->path() + " " + c->component->typeName() + ": " + err +
               "; the collider is left out");
        return;
    }
    c->desc = desc;
    // Both the finished edge data and any still being computed belong to the former shape.
    c->edges.reset();
    c->edgesComing = {};
    c->shape = makeShape(desc);
    if (!c->shape) return;
    if (desc.kind == ShapeDesc::Terrain)
        c->edgesComing = terrainEdges(desc.terrain, c->shape->getLocalScaling());
    c->shape->setUserPointer(c);
    // rebuildBody shifts 1u by this value, and a shift outside 0..31 would be undefined. A layer
    // of 40 counts as 31.
    c->layer = std::clamp(o->layer(), 0, 31);
    BodyData* b = findBody(d, o);
    c->body = b;
    if (b) {
        ensureCompound(b);
        placeOnBody(c, b);
    } else {
        c->seenVersion = o->placementVersion();
    }

    if (col->isTriggerVolume()) {
        // A trigger keeps an object of its own even on a body. It stays out of the compound, and
        // so adds nothing to the body's mass, inertia or centre of mass.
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
        if (b)
            b->triggers.push_back(c);
        else
            watchStatic(d, c);
    } else if (b) {
        if ((desc.kind == ShapeDesc::Mesh || desc.kind == ShapeDesc::Terrain) &&
            !b->owner->isKinematic())
            d.warn("physics: " + o->path() + " " + c->component->typeName() +
                   ": a moving body collides with nothing concave through it; make the body "
                   "kinematic or drop it");
        // The index is the same in `children` and in the compound, because both are appended to
        // here and shrunk together in detachCollider. The transform below uses the com of the last
        // build; the dirty flag makes rebuildBody correct it.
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
        // The mask clears the static bit, so two static colliders do not form a pair.
        d.world->addCollisionObject(c->object.get(), btBroadphaseProxy::StaticFilter,
                                    btBroadphaseProxy::AllFilter ^ btBroadphaseProxy::StaticFilter);
        // Asleep: only awake bodies make Bullet test against it.
        c->object->forceActivationState(ISLAND_SLEEPING);
        watchStatic(d, c);
    }
}

// Spreads the mass over the convex children by volume, as if of one density: volumes 3 and 1 with
// mass 8 get 6 and 2. Each child's inertia is turned into the body's axes, moved to the centre of
// mass and summed. Concave children are skipped, and just the diagonal of the sum is returned.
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
        // With no volume at all, the children share the mass equally, which avoids dividing by
        // zero.
        float m = totalVolume > 0 ? mass * c->desc.volume() / totalVolume : mass / float(solid);
        btVector3 li;
        c->shape->calculateLocalInertia(m, li);
        glm::mat3 r = glm::mat3_cast(fromBt(c->local.getRotation()));
        glm::mat3 ic = r *
                       glm::mat3(float(li.x()), 0, 0, 0, float(li.y()), 0, 0, 0, float(li.z())) *
                       glm::transpose(r);
        Vec3 dpos = fromBt(c->local.getOrigin()) - b->com;
        // Parallel axis theorem: a mass of 2 at offset (0, 3, 0) adds 18 about x and z and nothing
        // about y.
        ic += m * (glm::dot(dpos, dpos) * glm::mat3(1.0f) - glm::outerProduct(dpos, dpos));
        inertia += ic;
    }
    // Bullet takes a zero inertia as an axis that cannot be turned, so each axis gets a small
    // minimum.
    float floor = 1e-6f * mass;
    return btVector3(std::max(inertia[0][0], floor), std::max(inertia[1][1], floor),
                     std::max(inertia[2][2], floor));
}

void rebuildBody(WorldData& d, BodyData* b) {
    BodyPart* rb = b->owner;
    Object* o = b->sceneObject();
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
    if (Vec3 fixed; rb->fixedCenterOfMass(fixed)) {
        // A fixed centre is given in unscaled object space, while colliders' local frames are
        // already in world units.
        com = fixed * scale;
    } else {
        // Volume-weighted mean of the shape origins: volumes 3 and 1 at x = 0 and x = 4 give x =
        // 1. If no child has volume the plain mean is used, and without children the object's
        // origin.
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
    // A near-zero scale on an axis is replaced by 1 so that the division stays finite.
    auto safe = [](float x) { return x < 1e-9f ? 1.0f : x; };
    b->comLocal = com / Vec3(safe(scale.x), safe(scale.y), safe(scale.z));
    // False puts off the bounds update, which is then done once for all children.
    for (size_t i = 0; i < b->children.size(); ++i)
        b->compound->updateChildTransform(int(i), childTransform(b, b->children[i]), false);
    b->compound->recalculateLocalAabb();

    // Bullet reads zero mass as immovable, so that is kept for kinematic bodies and a moving body
    // gets at least 1e-4.
    float mass = kinematic ? 0.0f : std::max(rb->mass(), 1e-4f);
    btVector3 inertia = kinematic ? btVector3(0, 0, 0) : bodyInertia(b, mass);
    b->layers = 0;
    for (ColliderData* c : b->children)
        b->layers |= 1u << c->layer;
    // A body without colliders falls back to its object's layer, so the mask is not empty.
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
        // Both poses start out equal, so blending between them gives the starting pose.
        b->prevPos = b->currPos = objPos;
        b->prevRot = b->currRot = objRot;
        b->writtenVersion = o->placementVersion();
    } else {
        // Bullet files a body by its flags when it is added. A switch between kinematic and moving
        // therefore takes it out here, and it is added again below once the new flags and mass are
        // set.
        if (b->body->getBroadphaseHandle() && b->kinematicBuilt != kinematic)
            d.world->removeRigidBody(b->body.get());
        // The object stays put; the new centre of mass moves with the old motion.
        Vec3 w = fromBt(b->body->getAngularVelocity());
        // Velocity at the new centre is v + w x r: spinning at 2 rad/s about z with the centre
        // moved 1 along x adds 2 along y.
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
        // The limits allow a centre within 1e-5 of the centre of mass and a turn under 1e-4 rad;
        // beyond them the bare shape would sit visibly off its frame, so the compound stays in
        // use.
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
    // The world's own step applies gravity and drag, so Bullet's versions are switched off to keep
    // them from acting twice.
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
        // Taken from the thinnest side: a half extent of 0.2 gives a threshold of 0.2 and a swept
        // sphere of 0.18, small enough to fit inside the shape.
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
    // Triggers are not part of the compound, so they are placed separately, after the body has its
    // new frame and com.
    for (ColliderData* c : b->triggers) {
        c->object->setWorldTransform(bodyObjectFrame(b) * c->local);
        d.world->updateSingleAabb(c->object.get());
    }
}

// Rebuilds every body's wheel list from scratch. A wheel without a registered body is warned about
// and left out.
void mapWheels(WorldData& d) {
    d.wheelsDirty = false;
    for (BodyData* b : d.bodies)
        b->wheels.clear();
    for (WheelPart* w : d.wheels) {
        BodyData* rb = w->bodyData();
        if (rb && rb->registered)
            rb->wheels.push_back(w);
        else
            d.warn("physics: wheel " + w->component().object()->path() +
                   " has no rigid body on it or above it; it does nothing");
    }
    // rebuildBody has run before this with the old wheel lists, so bodies that just gained wheels
    // are kept awake here.
    for (BodyData* b : d.bodies)
        if (!b->wheels.empty() && b->body) b->body->forceActivationState(DISABLE_DEACTIVATION);
}

} // namespace

// The order matters: building colliders marks bodies dirty, rebuilding bodies needs their children
// in place, and wheels are mapped onto bodies that are already built. Returns at once when nothing
// has changed.
void PhysicsWorld::flushPending() {
    auto& d = *d_;
    if (!d.anyPending) return;
    d.anyPending = false;
    for (BodyData* b : d.bodies)
        ensureCompound(b);
    for (size_t i = 0; i < d.pending.size(); ++i) {
        ColliderData* c = d.pending[i];
        // An entry may have been unregistered since it was queued, or built already through an
        // earlier duplicate; both are passed over.
        if (c->registered && c->pending) buildCollider(d, c);
        if (c->edgesComing.valid()) d.edgesComing.push_back(c);
    }
    d.pending.clear();
    for (BodyData* b : d.bodies)
        if (b->dirty) rebuildBody(d, b);
    if (d.wheelsDirty) mapWheels(d);
}

namespace detail {

// With `wait` this blocks until the edge data is ready, otherwise it just polls. The cast relies
// on buildCollider starting this work for terrain alone. The collider keeps `edges`, since the
// shape stores a bare pointer to it.
void ColliderData::takeEdges(bool wait) {
    if (!edgesComing.valid()) return;
    if (!wait && edgesComing.wait_for(std::chrono::seconds(0)) != std::future_status::ready) return;
    edges = edgesComing.get();
    edgesComing = {};
    static_cast<btHeightfieldTerrainShape*>(shape.get())
        ->setTriangleInfoMap(const_cast<btTriangleInfoMap*>(edges.get()));
}

// Unlike the collider's version this blocks until the result is there. The map is set on the
// mesh's own shape, so every collider wrapping that shape shares it.
void MeshData::takeEdges() const {
    if (!edgesComing.valid()) return;
    edges = edgesComing.get();
    edgesComing = {};
    shape->setTriangleInfoMap(edges.get());
}

// Polls without blocking. Colliders whose data is not ready stay listed for the next call;
// finished and unregistered ones are dropped.
void takeReadyEdges(WorldData& d) {
    if (d.edgesComing.empty()) return;
    for (ColliderData* c : d.edgesComing)
        if (c->registered) c->takeEdges(false);
    d.edgesComing.erase(
        std::remove_if(d.edgesComing.begin(), d.edgesComing.end(),
                       [](ColliderData* c) { return !c->registered || !c->edgesComing.valid(); }),
        d.edgesComing.end());
}

} // namespace detail

} // namespace tr

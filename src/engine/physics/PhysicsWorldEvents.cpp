// Contacts and events: the broadphase filter and Bullet's contact callbacks
// (materials, layers, smooth inner edges), then after each step the touching
// pairs are collected, compared with the last step's and handed out.
#include <BulletCollision/CollisionDispatch/btCompoundCollisionAlgorithm.h>
#include <BulletCollision/CollisionDispatch/btCompoundCompoundCollisionAlgorithm.h>
#include <BulletCollision/CollisionDispatch/btInternalEdgeUtility.h>
#include <BulletCollision/CollisionDispatch/btManifoldResult.h>

#include <algorithm>

#include "detail/WorldData.h"

namespace tr {
namespace detail {
namespace {

// Decides which pairs of objects may collide, gives contact points their friction and bounce, and
// turns Bullet's manifolds into events for components. The filter and the callbacks are called by
// Bullet itself and share gLayerMatrix. The rest passes data through WorldData and must run in
// order: collectContacts fills current, sorted by pair key, diffContacts merges it with previous
// into events, and dispatchEvents calls the components on both sides.
constexpr float kFirmContact = 0.002f; // m: closer than this counts as touching
constexpr float kStaticSpeed = 0.1f;   // m/s: slower sliding uses the static friction

// The user index tells what the user pointer holds, so it is checked before the cast. A trigger
// answers with the body its collider belongs to, which may be null; a static gives null.
BodyData* bodyOfObject(const btCollisionObject* o) {
    switch (o->getUserIndex()) {
    case HostBody:
        return static_cast<BodyData*>(o->getUserPointer());
    case HostTrigger: {
        auto* c = static_cast<ColliderData*>(o->getUserPointer());
        return c->body;
    }
    default:
        return nullptr;
    }
}

// Not for HostNone objects: anything but a body is taken to carry a ColliderData. The overlap
// filter sorts those out before it calls this.
uint32_t layersOf(const btCollisionObject* o) {
    if (o->getUserIndex() == HostBody) return static_cast<BodyData*>(o->getUserPointer())->layers;
    return 1u << static_cast<ColliderData*>(o->getUserPointer())->layer;
}

bool layersMeet(uint32_t a, uint32_t b) {
    // i is the layer number of the bit now lowest in a: for a = 0b101 rows 0 and 2 are tested
    // against b. Only a's rows are read, so the order of the arguments is irrelevant only while
    // the matrix is symmetric.
    for (int i = 0; a; ++i, a >>= 1)
        if ((a & 1u) && (gLayerMatrix[i] & b)) return true;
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
        // An index that names no child, such as -1, is clear only when the body has a single
        // collider; with several the answer is null and callers must skip it.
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
        // Objects without host data keep Bullet's own group and mask test. This must come before
        // layersOf, which would misread their user pointer.
        if (k0 == HostNone || k1 == HostNone)
            return (p0->m_collisionFilterGroup & p1->m_collisionFilterMask) &&
                   (p1->m_collisionFilterGroup & p0->m_collisionFilterMask);
        const BodyData* b0 = bodyOfObject(o0);
        const BodyData* b1 = bodyOfObject(o1);
        if (b0 && b0 == b1) return false; // a body never meets itself
        bool t0 = k0 == HostTrigger, t1 = k1 == HostTrigger;
        if ((t0 || t1) && !b0 && !b1) return false; // a trigger pair needs a body
        bool moving0 = b0 && !b0->owner->isKinematic(), moving1 = b1 && !b1->owner->isKinematic();
        // Kinematic bodies count as not moving, so kinematic against kinematic or static is
        // dropped here. Triggers are exempt: a kinematic body still sets them off.
        if (!t0 && !t1 && !moving0 && !moving1) return false; // nothing to push
        // A body answers with its whole layer mask, so a pair let through here can still have
        // children that childShapesMeet turns down.
        return layersMeet(layersOf(o0), layersOf(o1));
    }
};

// Layers per child of a compound body.
bool childShapesMeet(const btCollisionShape* s0, const btCollisionShape* s1) {
    auto* c0 = static_cast<const ColliderData*>(s0->getUserPointer());
    auto* c1 = static_cast<const ColliderData*>(s1->getUserPointer());
    if (!c0 || !c1) return true;
    // One bit of the matrix: layer 2 against layer 5 reads bit 5 of row 2.
    return (gLayerMatrix[size_t(c0->layer)] >> c1->layer) & 1u;
}

const ColliderData* colliderOfWrapper(const btCollisionObjectWrapper* w) {
    // Goes from the innermost shape outwards. A mesh triangle is a temporary shape with no
    // collider of its own, so the answer comes from a parent.
    for (const btCollisionObjectWrapper* x = w; x; x = x->m_parent)
        if (auto* c = static_cast<const ColliderData*>(x->getCollisionShape()->getUserPointer()))
            return c;
    return colliderAt(w->getCollisionObject(), -1);
}

Vec3 velocityNow(const btCollisionObject* o, Vec3 p) {
    const btRigidBody* rb = btRigidBody::upcast(o);
    if (!rb) return Vec3(0);
    // Bullet wants the offset from the centre of mass in world axes, not a world point, hence the
    // subtraction.
    return fromBt(rb->getVelocityInLocalPoint(bt(p) - rb->getWorldTransform().getOrigin()));
}

// Friction of a contact from the two materials: the static value while the
// surfaces hardly slide against each other, the dynamic one otherwise.
float pairFriction(const ColliderData* c0, const ColliderData* c1, const btCollisionObject* o0,
                   const btCollisionObject* o1, const btManifoldPoint& cp) {
    const PhysicsMaterial& m0 = c0->owner->surface();
    const PhysicsMaterial& m1 = c1->owner->surface();
    CombineMode mode = strongerCombine(m0.frictionCombine, m1.frictionCombine);
    Vec3 point = 0.5f * (fromBt(cp.getPositionWorldOnA()) + fromBt(cp.getPositionWorldOnB()));
    Vec3 nrm = fromBt(cp.m_normalWorldOnB);
    Vec3 rel = velocityNow(o0, point) - velocityNow(o1, point);
    // Drop the part along the normal, so a fast approach does not count as sliding: rel (0.05, -3,
    // 0) on a normal (0, 1, 0) leaves 0.05 m/s, below kStaticSpeed, and the static friction
    // applies.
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
    const ColliderData* c0 = colliderOfWrapper(w0);
    const ColliderData* c1 = colliderOfWrapper(w1);
    if (w1->getCollisionShape()->getShapeType() == TRIANGLE_SHAPE_PROXYTYPE) {
        // Edge data still coming from a worker is needed now.
        if (c1 && c1->desc.kind == ShapeDesc::Terrain)
            const_cast<ColliderData*>(c1)->takeEdges(true);
        else if (c1 && c1->desc.kind == ShapeDesc::Mesh && c1->desc.mesh)
            c1->desc.mesh->takeEdges();
        // Reads the shape's edge data, so it has to follow the takeEdges calls. It may change the
        // point's normal, which pairFriction uses below.
        btAdjustInternalEdgeContacts(cp, w1, w0, part1, index1);
    }
    // With a collider missing there are no materials to combine; the point keeps the values Bullet
    // gave it.
    if (!c0 || !c1) return false;
    const PhysicsMaterial& m0 = c0->owner->surface();
    const PhysicsMaterial& m1 = c1->owner->surface();
    cp.m_combinedFriction =
        pairFriction(c0, c1, w0->getCollisionObject(), w1->getCollisionObject(), cp);
    // A restitution above 1 would add energy at each bounce, so a combined 1.4 becomes 1.
    cp.m_combinedRestitution =
        std::clamp(combineValues(m0.bounciness, m1.bounciness,
                                 strongerCombine(m0.bounceCombine, m1.bounceCombine)),
                   0.0f, 1.0f);
    return true;
}

Vec3 velocityBefore(const ColliderData* c, Vec3 p) {
    if (!c->body) return Vec3(0);
    const BodyData* b = c->body;
    if (!b->body) return Vec3(0);
    if (b->owner->isKinematic())
        return fromBt(
            b->body->getVelocityInLocalPoint(bt(p) - b->body->getWorldTransform().getOrigin()));
    // Uses the velocities stored in BodyData, not the current ones, which the solver has already
    // changed by the time contacts are collected. Spin adds angular x offset: (0, 0, 2) rad/s at
    // offset (1, 0, 0) gives (0, 2, 0) m/s.
    return b->impactVelocity +
           glm::cross(b->impactAngular, p - fromBt(b->body->getWorldTransform().getOrigin()));
}

} // namespace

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
            // Bullet may list a pair either way round. With the lower serial first the key is the
            // same in every step: serials 7 and 3 give a = 3, b = 7 and key (3 << 32) | 7.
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
            // Turned along with the sides, so the stored normal points from b toward a.
            c.normal = swap ? -nrm : nrm;
            c.relVel = velocityBefore(c.b, point) - velocityBefore(c.a, point);
            d.current.push_back(c);
        }
    }
    // Key order is what the merge in diffContacts relies on. Within a pair the smallest distance,
    // the deepest point, comes first and is the one kept below.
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
        // Compacts in place; w never passes r, so no unread entry is overwritten.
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
        // Both lists are sorted by key, so one walk sorts pairs into ended, new and lasting. This
        // pair is in previous only: triggers get a Leave, solid pairs end silently.
        if (j == cur.size() || (i < prev.size() && prev[i].key < cur[j].key)) {
            if (prev[i].trigger)
                d.events.push_back(
                    {EventKind::Leave, prev[i].a->component, prev[i].b->component, prev[i]});
            ++i;
        } else if (i == prev.size() || cur[j].key < prev[i].key) {
            const Contact& c = cur[j];
            if (c.trigger) {
                d.events.push_back({EventKind::Enter, c.a->component, c.b->component, c});
                d.kept.push_back(c);
            } else if (c.firm) {
                d.events.push_back({EventKind::Collide, c.a->component, c.b->component, c});
                d.kept.push_back(c);
            }
            ++j;
        } else {
            const Contact& c = cur[j];
            if (c.trigger) d.events.push_back({EventKind::Stay, c.a->component, c.b->component, c});
            // Kept even when no longer firm: a solid pair wavering around kFirmContact does not
            // collide again until its contact points are gone.
            d.kept.push_back(c);
            ++i;
            ++j;
        }
    }
    // kept was filled in key order, so it can serve as the next previous. The old list is cleared
    // at the next call.
    std::swap(d.previous, d.kept);
}

namespace {

bool stillBoth(const Event& e) {
    // The component handles are tested first; the raw collider pointers are read only if both
    // still answer.
    return e.a.get() && e.b.get() && e.contact.a->registered && e.contact.b->registered;
}

void deliver(const Event& e) {
    for (int side = 0; side < 2; ++side) {
        // Asked again for each side, and below for each receiver, because the callback before may
        // have removed either collider.
        if (!stillBoth(e)) return;
        ColliderData* self = side == 0 ? e.contact.a : e.contact.b;
        Collider* other = (side == 0 ? e.contact.b : e.contact.a)->owner->asCollider();
        Collision col;
        if (e.kind == EventKind::Collide) {
            col.other = (side == 0 ? e.contact.b : e.contact.a)->sceneObject();
            col.otherCollider = other;
            col.point = e.contact.point;
            // Each side gets the normal pointing toward itself and the other's velocity relative
            // to its own, hence the sign change for b.
            col.normal = side == 0 ? e.contact.normal : -e.contact.normal;
            col.relativeVelocity = side == 0 ? e.contact.relVel : -e.contact.relVel;
        }
        forReceivers(self, [&](Component* comp) {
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

} // namespace

// Walks the list once per kind, so a body that leaves one trigger and enters another in the same
// step hears the Leave first. Within a kind, events go out in key order.
void dispatchEvents(WorldData& d) {
    if (d.events.empty()) return;
    // Callbacks may add or remove colliders but never queue events here.
    for (EventKind kind : {EventKind::Leave, EventKind::Enter, EventKind::Stay, EventKind::Collide})
        for (size_t i = 0; i < d.events.size(); ++i)
            if (d.events[i].kind == kind) deliver(d.events[i]);
}

// The caller owns the filter. Bullet's pair cache holds only a raw pointer, so the filter must
// outlive its use there.
std::unique_ptr<btOverlapFilterCallback> makeOverlapFilter() {
    return std::make_unique<OverlapFilter>();
}

void installContactCallbacks() {
    // These are Bullet globals, shared by every world in the process. Bullet calls this one only
    // for contacts where an object has the CF_CUSTOM_MATERIAL_CALLBACK flag.
    gContactAddedCallback = contactAdded;
    // Compound against single shape and compound against compound are separate algorithms in
    // Bullet, each with its own hook; both need the layer test.
    gCompoundChildShapePairCallback = childShapesMeet;
    gCompoundCompoundChildShapePairCallback = childShapesMeet;
}

} // namespace detail
} // namespace tr

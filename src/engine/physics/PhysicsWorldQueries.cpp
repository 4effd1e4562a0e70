// Queries: rays and line tests, exact against boxes, spheres and capsules and
// through Bullet against meshes and terrain.
#include <BulletCollision/CollisionShapes/btScaledBvhTriangleMeshShape.h>
#include <BulletCollision/NarrowPhaseCollision/btRaycastCallback.h>

#include <cmath>

#include "detail/WorldData.h"

namespace tr {
namespace detail {
namespace {

// World frame of a collider's shape as Bullet holds it now.
btTransform shapeFrame(const ColliderData* c) {
    if (c->object) return c->object->getWorldTransform();
    const BodyData* b = c->body;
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

// ---- rays near the last ones: the triangles of a mesh ------------------------------------
// A mesh collider's shape is Bullet's scaled wrapper round the mesh's tree.
const btBvhTriangleMeshShape* meshTree(const ColliderData* c) {
    return static_cast<const btScaledBvhTriangleMeshShape*>(c->shape.get())->getChildShape();
}

// A ray meets a triangle only within a hair of it (Bullet's edge tolerance
// is about 1e-4 of the triangle's height); a ray whose box stays this far from
// the triangle's (plus a thousandth of its size) cannot meet it: not tested.
constexpr btScalar kTriangleSlack = 0.05f;

// Gathers triangles as the tree gives them to a box query.
struct GatherTriangles : btTriangleCallback {
    std::vector<RayCacheData::Triangle>* out;
    size_t cap;
    bool full = false;
    void processTriangle(btVector3* t, int part, int index) override {
        if (out->size() >= cap) {
            full = true;
            return;
        }
        btVector3 lo = t[0], hi = t[0];
        for (int k = 1; k < 3; ++k) {
            lo.setMin(t[k]);
            hi.setMax(t[k]);
        }
        btScalar size = (hi - lo).length();
        btScalar slack = kTriangleSlack + size * btScalar(1e-3);
        btVector3 grow(slack, slack, slack);
        out->push_back({{t[0], t[1], t[2]}, lo - grow, hi + grow, part, index});
    }
};

// Reports a triangle hit to the ray's result as Bullet's own ray test does.
struct TriangleHitReport : btTriangleRaycastCallback {
    btCollisionWorld::RayResultCallback* result;
    const btCollisionObject* object;
    btTransform frame;
    TriangleHitReport(const btVector3& from, const btVector3& to,
                      btCollisionWorld::RayResultCallback* r, const btCollisionObject* o,
                      const btTransform& f)
        : btTriangleRaycastCallback(from, to, r->m_flags), result(r), object(o), frame(f) {}
    btScalar reportHit(const btVector3& normalLocal, btScalar fraction, int part,
                       int index) override {
        btCollisionWorld::LocalShapeInfo info;
        info.m_shapePart = part;
        info.m_triangleIndex = index;
        btCollisionWorld::LocalRayResult r(object, &info, frame.getBasis() * normalLocal, fraction);
        return result->addSingleResult(r, true);
    }
};

// Past this many triangles near a ray a mesh is walked as usual.
constexpr size_t kMaxCachedTriangles = 512;
constexpr btScalar kCacheMargin = 1.5f; // m around the ray a neighbourhood spans

// Bullet's ray against a scaled mesh (its local ray, then its tree's triangles
// in the tree's order), with the triangles taken from `cache` while the ray
// stays inside the box they were gathered for. False when the cache cannot
// answer (the caller walks the tree).
bool rayMeshNear(RayCacheData& cache, const ColliderData* c, const btCollisionObject* o,
                 const btTransform& frame, btCollisionWorld::ClosestRayResultCallback& cb,
                 Vec3 from, Vec3 to) {
    const auto* scaled = static_cast<const btScaledBvhTriangleMeshShape*>(c->shape.get());
    btTransform toLocal = frame.inverse();
    btVector3 scale = scaled->getLocalScaling();
    btVector3 a = (toLocal * bt(from)) / scale, b = (toLocal * bt(to)) / scale;
    btVector3 lo = a, hi = a;
    lo.setMin(b);
    hi.setMax(b);
    RayCacheData::Mesh* m = nullptr;
    for (auto& x : cache.meshes)
        if (x.collider == c) {
            m = &x;
            break;
        }
    uint64_t id = c->desc.mesh ? c->desc.mesh->id : 0;
    bool inside = m && m->meshId == id && m->scale == scale && lo.x() >= m->lo.x() &&
                  lo.y() >= m->lo.y() && lo.z() >= m->lo.z() && hi.x() <= m->hi.x() &&
                  hi.y() <= m->hi.y() && hi.z() <= m->hi.z();
    if (!inside) {
        if (!m) {
            cache.meshes.push_back({});
            m = &cache.meshes.back();
        }
        btVector3 margin(kCacheMargin / std::max(std::fabs(scale.x()), btScalar(1e-6f)),
                         kCacheMargin / std::max(std::fabs(scale.y()), btScalar(1e-6f)),
                         kCacheMargin / std::max(std::fabs(scale.z()), btScalar(1e-6f)));
        m->collider = c;
        m->meshId = id;
        m->scale = scale;
        m->lo = lo - margin;
        m->hi = hi + margin;
        m->triangles.clear();
        GatherTriangles g;
        g.out = &m->triangles;
        g.cap = kMaxCachedTriangles;
        meshTree(c)->processAllTriangles(&g, m->lo, m->hi);
        // Too dense here: the tree is walked until the ray leaves the box,
        // without gathering again at every ray.
        m->dense = g.full;
        if (m->dense) m->triangles.clear();
    }
    if (m->dense) return false;
    TriangleHitReport report(a, b, &cb, o, frame);
    report.m_hitFraction = cb.m_closestHitFraction;
    for (auto& t : m->triangles)
        if (TestAabbAgainstAabb2(t.lo, t.hi, lo, hi)) report.processTriangle(t.v, t.part, t.index);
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
    RayCacheData* cache = nullptr;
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
            if (!(cache && c->desc.kind == ShapeDesc::Mesh &&
                  rayMeshNear(*cache, c, o, frame, cb, from, to)))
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

} // namespace

namespace {
bool answer(const RayQuery& q, RayHit& hit, ColliderData** data) {
    if (!q.hit) return false;
    hit.point = q.from + (q.to - q.from) * q.best;
    hit.normal = q.normal;
    hit.distance = q.best * q.length;
    hit.collider = q.hit->owner->asCollider();
    hit.object = q.hit->sceneObject();
    if (data) *data = q.hit;
    return true;
}
} // namespace

bool castRay(WorldData& d, Vec3 from, Vec3 to, uint32_t mask, const btCollisionObject* exclude,
             RayHit& hit, ColliderData** data, RayCacheData* cache) {
    if (!(glm::length(to - from) > 1e-9f)) return false;
    RayQuery q(from, to, mask, exclude);
    q.cache = cache;
    d.world->getBroadphase()->rayTest(bt(from), bt(to), q);
    return answer(q, hit, data);
}

// A probe's ray: every solid static whose bounds meet the box round the last
// rays (kept until the ray leaves it or a static changes), and every body whose
// bounds meet the ray's, each tested as the broadphase would have it tested.
bool probeRay(WorldData& d, Vec3 from, Vec3 to, uint32_t mask, RayCacheData& p, RayHit& hit) {
    if (!(glm::length(to - from) > 1e-9f)) return false;
    btVector3 lo = bt(from), hi = bt(from);
    lo.setMin(bt(to));
    hi.setMax(bt(to));
    bool inside = p.world == &d && p.staticsRevision == d.staticsRevision && lo.x() >= p.lo.x() &&
                  lo.y() >= p.lo.y() && lo.z() >= p.lo.z() && hi.x() <= p.hi.x() &&
                  hi.y() <= p.hi.y() && hi.z() <= p.hi.z();
    if (!inside) {
        if (p.world != &d) p.meshes.clear();
        p.world = &d;
        p.staticsRevision = d.staticsRevision;
        btVector3 margin(kCacheMargin, kCacheMargin, kCacheMargin);
        p.lo = lo - margin;
        p.hi = hi + margin;
        p.statics.clear();
        for (ColliderData* c : d.colliders) {
            if (!c->object || c->body || !c->object->hasContactResponse()) continue;
            const btBroadphaseProxy* h = c->object->getBroadphaseHandle();
            if (h && TestAabbAgainstAabb2(h->m_aabbMin, h->m_aabbMax, p.lo, p.hi))
                p.statics.push_back(c);
        }
    }
    RayQuery q(from, to, mask, nullptr);
    q.cache = &p;
    for (ColliderData* c : p.statics) {
        const btBroadphaseProxy* h = c->object->getBroadphaseHandle();
        if (h && TestAabbAgainstAabb2(h->m_aabbMin, h->m_aabbMax, lo, hi))
            q.test(c, c->object.get());
    }
    for (BodyData* b : d.bodies) {
        const btRigidBody* rb = b->body.get();
        const btBroadphaseProxy* h = rb ? rb->getBroadphaseHandle() : nullptr;
        if (!h || !rb->hasContactResponse() || !(b->layers & mask) ||
            !TestAabbAgainstAabb2(h->m_aabbMin, h->m_aabbMax, lo, hi))
            continue;
        for (ColliderData* c : b->children)
            q.test(c, rb);
    }
    return answer(q, hit, nullptr);
}

} // namespace detail

using namespace detail;

namespace {
// The segment of a ray as rayCast takes it; false when there is none.
bool segment(Vec3 origin, Vec3 dir, float maxDistance, Vec3& to) {
    float len = glm::length(dir);
    if (!(len > 1e-9f) || !(maxDistance > 0) ||
        !std::isfinite(origin.x + origin.y + origin.z + len))
        return false;
    to = origin + dir / len * std::min(maxDistance, 1e6f);
    return true;
}
} // namespace

bool PhysicsWorld::rayCast(Vec3 origin, Vec3 dir, float maxDistance, LayerMask mask, RayHit& hit) {
    flushPending();
    Vec3 to;
    return segment(origin, dir, maxDistance, to) &&
           castRay(*d_, origin, to, mask.bits, nullptr, hit);
}

RayProbe::RayProbe() : d_(std::make_unique<detail::RayCacheData>()) {}
RayProbe::~RayProbe() = default;

bool RayProbe::cast(Vec3 origin, Vec3 dir, float maxDistance, LayerMask mask, RayHit& hit) {
    PhysicsWorld* w = PhysicsWorld::current();
    if (!w) return false;
    w->flushPending();
    Vec3 to;
    return segment(origin, dir, maxDistance, to) &&
           probeRay(w->data(), origin, to, mask.bits, *d_, hit);
}

bool PhysicsWorld::lineTest(Vec3 a, Vec3 b, LayerMask mask, RayHit* hit) {
    RayHit h;
    float len = glm::length(b - a);
    if (!(len > 1e-9f)) return false;
    bool any = rayCast(a, b - a, len, mask, h);
    if (any && hit) *hit = h;
    return any;
}

} // namespace tr

// Queries: rays and line tests, exact against boxes, spheres and capsules and
// through Bullet against meshes and terrain.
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

} // namespace

bool castRay(WorldData& d, Vec3 from, Vec3 to, uint32_t mask, const btCollisionObject* exclude,
             RayHit& hit, ColliderData** data) {
    if (!(glm::length(to - from) > 1e-9f)) return false;
    RayQuery q(from, to, mask, exclude);
    d.world->getBroadphase()->rayTest(bt(from), bt(to), q);
    if (!q.hit) return false;
    hit.point = from + (to - from) * q.best;
    hit.normal = q.normal;
    hit.distance = q.best * q.length;
    hit.collider = q.hit->owner->asCollider();
    hit.object = q.hit->sceneObject();
    if (data) *data = q.hit;
    return true;
}

} // namespace detail

using namespace detail;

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

} // namespace tr

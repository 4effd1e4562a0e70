#include "engine/physics/TerrainCollider.h"

#include <BulletCollision/CollisionDispatch/btInternalEdgeUtility.h>
#include <BulletCollision/CollisionShapes/btHeightfieldTerrainShape.h>

#include <algorithm>
#include <cmath>
#include <future>
#include <list>
#include <mutex>
#include <thread>
#include <vector>

#include "detail/PhysicsInternal.h"
#include "detail/WorldData.h"
#include "engine/core/HeightField.h"

namespace tr {

TR_REGISTER(TerrainCollider) {
    t.inherit<Collider>();
    t.field("heightField", &TerrainCollider::heightField);
    t.field("size", &TerrainCollider::size);
}

void TerrainCollider::onSwitchOn() {
    // The grid's inner-edge data takes the longest of a location's colliders:
    // start it on a worker now, while the scene finishes loading, rather than
    // at the first step (which takes it, or builds it if the grid changes).
    std::shared_ptr<const HeightField> f = given_;
    if (!f && !heightField.empty()) {
        std::string ignored;
        f = HeightField::load(heightField, ignored, size);
    }
    if (f) {
        Vec3 s = glm::abs(detail::worldScale(object()));
        detail::terrainEdges(f, btVector3(f->spacingX() * s.x, s.y, f->spacingZ() * s.z));
    }
    Collider::onSwitchOn();
}

bool TerrainCollider::describe(detail::ShapeDesc& out, Vec3 scale, std::string& error) {
    std::shared_ptr<const HeightField> f = given_;
    if (!f) {
        if (heightField.empty()) {
            error = "no heightField given";
            return false;
        }
        f = HeightField::load(heightField, error, size);
        if (!f) return false;
    }
    field_ = f;
    out.kind = detail::ShapeDesc::Terrain;
    out.terrain = f;
    out.meshScale = glm::abs(scale);
    // The shape's origin is the middle of its box; the grid's corner is ours.
    // (A flat grid gets a millimetre of height range, as the shape does.)
    float hi = std::max(f->maxHeight(), f->minHeight() + 1e-3f);
    Vec3 mid(f->size().x * 0.5f, 0.5f * (f->minHeight() + hi), f->size().z * 0.5f);
    out.offset = (center + mid) * scale;
    return true;
}

// ---- inner-edge data
// ---------------------------------------------------------------------------------------------
namespace detail {

namespace {

// The key the contact callbacks look a triangle up by.
int triangleKey(int part, int index) { return (part << (31 - MAX_NUM_PARTS_IN_BITS)) | index; }

struct GridTriangle {
    int v[3]; // grid sample of each corner, in the shape's order
    int part, index;
    int across[3] = {-1, -1, -1}; // neighbour across edge v0v1, v1v2, v2v0
    bool degenerate = false;
};

struct Collect : btTriangleCallback {
    const std::vector<btVector3>* pos;
    int nx, nz;
    btVector3 scaling;
    std::vector<GridTriangle>* out;
    bool onGrid = true;

    int sampleOf(const btVector3& p) const {
        // Inverse of the shape's vertex placement; checked against it exactly.
        // (Rounded by truncation: a corner off the grid fails the check below.)
        int i = int(p.x() / scaling.x() + btScalar(nx - 1) * btScalar(0.5) + btScalar(0.5));
        int j = int(p.z() / scaling.z() + btScalar(nz - 1) * btScalar(0.5) + btScalar(0.5));
        if (i < 0 || j < 0 || i >= nx || j >= nz) return -1;
        int s = j * nx + i;
        return (*pos)[size_t(s)] == p ? s : -1;
    }

    void processTriangle(btVector3* t, int part, int index) override {
        GridTriangle g;
        for (int k = 0; k < 3; ++k) {
            g.v[k] = sampleOf(t[k]);
            if (g.v[k] < 0) onGrid = false;
        }
        g.part = part;
        g.index = index;
        out->push_back(g);
    }
};

// Edge data of triangle `a` (its normal `na`) across its edge from a[s0] to
// a[s1], whose neighbour's third corner is `ob`; `opposite` is a's third corner.
// The same steps and arithmetic as the generic builder, so the map matches it.
void edgeAngle(const btVector3& as0, const btVector3& as1, const btVector3& opposite,
               const btVector3& na, const btVector3& ob, btScalar planarEpsilon, btScalar& angle,
               bool& convex, bool& swapNormal) {
    btVector3 nb = (as0 - as1).cross(ob - as1);
    nb.normalize();
    btVector3 edge = as1 - as0;
    edge.normalize();
    // Unit vectors in each face, square to the edge, pointing into the face.
    btVector3 inA = edge.cross(na).normalize();
    if (inA.dot(opposite - as0) < 0) inA *= -1;
    btVector3 inB = edge.cross(nb).normalize();
    if (inB.dot(ob - as0) < 0) inB *= -1;
    btVector3 axis = inA.cross(inB);
    btScalar corrected = 0;
    convex = false;
    if (axis.length2() >= planarEpsilon) {
        axis.normalize();
        btVector3 up = axis.cross(inA);
        up.normalize();
        btScalar between = btAtan2(inB.dot(up), inB.dot(inA));
        btScalar rest = SIMD_PI - between;
        convex = na.dot(inB) < 0;
        corrected = convex ? rest : -rest;
    }
    // Is a's normal turned by the angle about the edge b's, or its reverse?
    // (Unturned, when flat: the turn leaves it as it is.)
    if (corrected == 0) {
        swapNormal = na.dot(nb) < 0;
    } else {
        btQuaternion turn(as0 - as1, -corrected);
        swapNormal = quatRotate(turn, na).dot(nb) < 0;
    }
    angle = -corrected;
}

// Edge data of triangle t across each edge it shares with a neighbour; false
// when it has none (degenerate triangles have none).
bool triangleEdges(const std::vector<GridTriangle>& tris, size_t t,
                   const std::vector<btVector3>& pos, const btTriangleInfoMap& params,
                   btTriangleInfo& info) {
    const GridTriangle& g = tris[t];
    if (g.degenerate) return false;
    const btVector3* v[3] = {&pos[size_t(g.v[0])], &pos[size_t(g.v[1])], &pos[size_t(g.v[2])]};
    btVector3 na = (*v[1] - *v[0]).cross(*v[2] - *v[0]);
    na.normalize();
    bool any = false;
    for (int e = 0; e < 3; ++e) {
        if (g.across[e] < 0) continue;
        const GridTriangle& o = tris[size_t(g.across[e])];
        if (o.degenerate) continue;
        int s0 = e, s1 = (e + 1) % 3, other = (e + 2) % 3;
        int third = o.v[0] != g.v[s0] && o.v[0] != g.v[s1]   ? o.v[0]
                    : o.v[1] != g.v[s0] && o.v[1] != g.v[s1] ? o.v[1]
                                                             : o.v[2];
        btScalar angle;
        bool convex, swap;
        edgeAngle(*v[s0], *v[s1], *v[other], na, pos[size_t(third)], params.m_planarEpsilon, angle,
                  convex, swap);
        any = true;
        if (e == 0) {
            info.m_edgeV0V1Angle = angle;
            info.m_flags |=
                (convex ? TRI_INFO_V0V1_CONVEX : 0) | (swap ? TRI_INFO_V0V1_SWAP_NORMALB : 0);
        } else if (e == 1) {
            info.m_edgeV1V2Angle = angle;
            info.m_flags |=
                (convex ? TRI_INFO_V1V2_CONVEX : 0) | (swap ? TRI_INFO_V1V2_SWAP_NORMALB : 0);
        } else {
            info.m_edgeV2V0Angle = angle;
            info.m_flags |=
                (convex ? TRI_INFO_V2V0_CONVEX : 0) | (swap ? TRI_INFO_V2V0_SWAP_NORMALB : 0);
        }
    }
    return any;
}

} // namespace

bool buildGridEdges(const btHeightfieldTerrainShape& shape, int nx, int nz,
                    btTriangleInfoMap& out) {
    if (shape.getUpAxis() != 1 || nx < 2 || nz < 2) return false;
    std::vector<btVector3> pos(size_t(nx) * size_t(nz));
    for (int j = 0; j < nz; ++j)
        for (int i = 0; i < nx; ++i)
            shape.getVertex(i, j, pos[size_t(j) * nx + i]);
    // Samples closer than the generic builder's "same vertex" distance would
    // make it see other neighbours than the grid's.
    btVector3 s = shape.getLocalScaling();
    btScalar step = std::min(std::abs(s.x()), std::abs(s.z()));
    if (step * step <= out.m_equalVertexThreshold * 4) return false;

    std::vector<GridTriangle> tris;
    tris.reserve(size_t(nx - 1) * size_t(nz - 1) * 2);
    Collect c;
    c.pos = &pos;
    c.nx = nx;
    c.nz = nz;
    c.scaling = s;
    c.out = &tris;
    btVector3 big(BT_LARGE_FLOAT, BT_LARGE_FLOAT, BT_LARGE_FLOAT);
    shape.processAllTriangles(&c, -big, big);
    if (!c.onGrid) return false;

    // Every edge joins a sample to one of four later ones: +x, +z, +x+z, -x+z.
    // A slot per (first sample, direction) holds the first triangle on it.
    std::vector<int> slot(size_t(nx) * size_t(nz) * 4, -1);
    std::vector<int> slotEdge(slot.size(), -1);
    for (size_t t = 0; t < tris.size(); ++t) {
        GridTriangle& g = tris[t];
        btVector3 a = pos[size_t(g.v[0])], b = pos[size_t(g.v[1])], cc = pos[size_t(g.v[2])];
        g.degenerate = (b - a).cross(cc - a).length2() <= out.m_zeroAreaThreshold;
        for (int e = 0; e < 3; ++e) {
            int p = g.v[e], q = g.v[(e + 1) % 3];
            if (p > q) std::swap(p, q);
            int dx = q % nx - p % nx, dz = q / nx - p / nx;
            int dir = dz == 0 && dx == 1    ? 0
                      : dz == 1 && dx == 0  ? 1
                      : dz == 1 && dx == 1  ? 2
                      : dz == 1 && dx == -1 ? 3
                                            : -1;
            if (dir < 0) return false;
            size_t k = size_t(p) * 4 + size_t(dir);
            if (slot[k] < 0) {
                slot[k] = int(t);
                slotEdge[k] = e;
            } else {
                GridTriangle& o = tris[size_t(slot[k])];
                if (o.across[slotEdge[k]] >= 0) return false; // a third triangle on one edge
                o.across[slotEdge[k]] = int(t);
                g.across[e] = slot[k];
            }
        }
    }

    // The angles take most of the time: worked out in parallel, one slice of
    // triangles per thread, then entered in the map in the shape's order.
    std::vector<btTriangleInfo> infos(tris.size());
    std::vector<char> has(tris.size(), 0);
    auto work = [&](size_t first, size_t end) {
        for (size_t t = first; t < end; ++t)
            has[t] = triangleEdges(tris, t, pos, out, infos[t]);
    };
    size_t threads =
        tris.size() < 20000 ? 1 : std::clamp<size_t>(std::thread::hardware_concurrency(), 1, 8);
    std::vector<std::thread> pool;
    size_t per = (tris.size() + threads - 1) / threads;
    for (size_t k = 1; k < threads; ++k)
        pool.emplace_back(work, std::min(k * per, tris.size()),
                          std::min((k + 1) * per, tris.size()));
    work(0, std::min(per, tris.size()));
    for (std::thread& th : pool)
        th.join();
    for (size_t t = 0; t < tris.size(); ++t)
        if (has[t]) out.insert(triangleKey(tris[t].part, tris[t].index), infos[t]);
    return true;
}

std::unique_ptr<btHeightfieldTerrainShape> makeTerrainShape(const HeightField& hf,
                                                            btVector3 scaling) {
    float lo = hf.minHeight(), hi = std::max(hf.maxHeight(), lo + 1e-3f);
    auto s = std::make_unique<btHeightfieldTerrainShape>(hf.samplesX(), hf.samplesZ(),
                                                         hf.heights().data(), lo, hi, 1, false);
    s->setLocalScaling(scaling);
    s->buildAccelerator();
    return s;
}

namespace {
using EdgesFuture = std::shared_future<std::shared_ptr<const btTriangleInfoMap>>;
struct StoredEdges {
    std::shared_ptr<const HeightField> field; // keeps the grid (and its file's cache entry) too
    btVector3 scaling;
    EdgesFuture edges;
};
// The game reloads one location for every stage, retry and next stage: the
// last few grids' edge data (a few MB each) outlive their scene.
constexpr size_t kStoredEdges = 4;
std::mutex& storeMutex() {
    static std::mutex m;
    return m;
}
std::list<StoredEdges>& store() { // most recent first
    static std::list<StoredEdges> s;
    return s;
}

std::shared_ptr<const btTriangleInfoMap> buildEdges(std::shared_ptr<const HeightField> field,
                                                    btVector3 scaling) {
    // A shape of its own: the world's is in use meanwhile.
    auto shape = makeTerrainShape(*field, scaling);
    auto edges = std::make_shared<btTriangleInfoMap>();
    if (!buildGridEdges(*shape, field->samplesX(), field->samplesZ(), *edges))
        btGenerateInternalEdgeInfo(shape.get(), edges.get());
    return edges;
}
} // namespace

EdgesFuture terrainEdges(const std::shared_ptr<const HeightField>& field, btVector3 scaling) {
    std::lock_guard<std::mutex> lock(storeMutex());
    auto& s = store();
    for (auto it = s.begin(); it != s.end(); ++it)
        if (it->field == field && it->scaling == scaling) {
            s.splice(s.begin(), s, it);
            return it->edges;
        }
    EdgesFuture edges = std::async(std::launch::async, buildEdges, field, scaling).share();
    s.push_front({field, scaling, edges});
    if (s.size() > kStoredEdges) s.pop_back();
    return edges;
}

} // namespace detail

} // namespace tr

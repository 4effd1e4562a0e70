#include "engine/physics/TerrainCollider.h"

#include <BulletCollision/CollisionDispatch/btInternalEdgeUtility.h>
#include <BulletCollision/CollisionShapes/btHeightfieldTerrainShape.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <future>
#include <list>
#include <mutex>
#include <thread>
#include <vector>

#include "detail/PhysicsInternal.h"
#include "detail/WorldData.h"
#include "engine/core/Engine.h"
#include "engine/core/HeightField.h"
#include "engine/core/SceneUse.h"

namespace tr {

namespace {
// The grid's inner-edge data takes the longest of a location's colliders: it
// starts on a worker as soon as the grid is known (when the scene is read, or
// at switch-on); the first step takes it, or builds it anew if the grid changed.
void startEdges(const std::shared_ptr<const HeightField>& f, Vec3 worldScale) {
    detail::terrainEdges(f, detail::terrainScaling(*f, worldScale));
}
} // namespace

TR_REGISTER(TerrainCollider) {
    t.inherit<Collider>();
    t.field("heightField", &TerrainCollider::heightField);
    t.field("size", &TerrainCollider::size);
    t.preload([](const json& j, Vec3 scale) {
        auto it = j.find("heightField");
        if (!Engine::current()) return; // checking files, not playing
        if (it == j.end() || !it->is_string() || it->get<std::string>().empty()) return;
        Vec3 size(0);
        if (auto sz = j.find("size"); sz != j.end()) {
            LoadContext ignored;
            Codec<Vec3>::read(*sz, size, ignored);
        }
        std::string error;
        if (auto f = HeightField::load(it->get<std::string>(), error, size)) startEdges(f, scale);
    });
}

void TerrainCollider::onSwitchOn() {
    std::shared_ptr<const HeightField> f = given_;
    if (!f && !heightField.empty()) {
        std::string ignored;
        f = HeightField::load(heightField, ignored, size);
    }
    if (f) startEdges(f, detail::worldScale(object()));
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

    Collect(const std::vector<btVector3>& p, int nx, int nz, const btVector3& s,
            std::vector<GridTriangle>& into)
        : pos(&p), nx(nx), nz(nz), scaling(s), out(&into) {}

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

// Runs fn(first, end) over [0, count) cut into `parts` slices, the first on the
// calling thread and the others on threads of their own, joined before it returns.
void inBands(int count, int parts, const std::function<void(int, int)>& fn) {
    parts = std::max(1, std::min(parts, count));
    std::vector<std::thread> pool;
    auto cut = [&](int k) { return int(int64_t(count) * k / parts); };
    for (int k = 1; k < parts; ++k)
        pool.emplace_back(fn, cut(k), cut(k + 1));
    fn(0, cut(1));
    for (std::thread& th : pool)
        th.join();
}

// The map's own arrays (keys, values, hash chains), reached as a class
// derived from it may reach them.
struct MapArrays : btTriangleInfoMap {
    static constexpr auto hashTable = &MapArrays::m_hashTable;
    static constexpr auto next = &MapArrays::m_next;
    static constexpr auto values = &MapArrays::m_valueArray;
    static constexpr auto keys = &MapArrays::m_keyArray;
};

// Enters the triangles' edge data in the map in their order. An empty map is
// filled at once: the arrays and hash chains come out exactly as entering them
// one by one leaves them (capacity doubling from one, each new key at the head
// of its chain), without the dozen rehashes on the way.
void enterInOrder(btTriangleInfoMap& out, const std::vector<GridTriangle>& tris,
                  const std::vector<btTriangleInfo>& infos, const std::vector<char>& has) {
    if (out.size() != 0) {
        for (size_t t = 0; t < tris.size(); ++t)
            if (has[t]) out.insert(triangleKey(tris[t].part, tris[t].index), infos[t]);
        return;
    }
    int n = 0;
    for (char h : has)
        n += h ? 1 : 0;
    if (n == 0) return;
    int cap = 1;
    while (cap < n)
        cap <<= 1;
    auto& keys = out.*MapArrays::keys;
    auto& values = out.*MapArrays::values;
    auto& table = out.*MapArrays::hashTable;
    auto& next = out.*MapArrays::next;
    keys.reserve(cap);
    values.reserve(cap);
    for (size_t t = 0; t < tris.size(); ++t)
        if (has[t]) {
            keys.push_back(btHashInt(triangleKey(tris[t].part, tris[t].index)));
            values.push_back(infos[t]);
        }
    table.resize(cap, BT_HASH_NULL);
    next.resize(cap, BT_HASH_NULL);
    for (int i = 0; i < n; ++i) {
        int h = int(keys[i].getHash() & unsigned(cap - 1));
        next[i] = table[h];
        table[h] = i;
    }
}

} // namespace

bool buildGridEdges(const btHeightfieldTerrainShape& shape, int nx, int nz, btTriangleInfoMap& out,
                    int threads) {
    if (shape.getUpAxis() != 1 || nx < 2 || nz < 2) return false;
    // Samples closer than the generic builder's "same vertex" distance would
    // make it see other neighbours than the grid's.
    btVector3 s = shape.getLocalScaling();
    btScalar step = std::min(std::abs(s.x()), std::abs(s.z()));
    if (step * step <= out.m_equalVertexThreshold * 4) return false;
    size_t cells = size_t(nx - 1) * size_t(nz - 1);
    if (threads <= 0)
        threads = cells < 10000 ? 1 : int(std::clamp(std::thread::hardware_concurrency(), 1u, 8u));

    std::vector<btVector3> pos(size_t(nx) * size_t(nz));
    inBands(nz, threads, [&](int j0, int j1) {
        for (int j = j0; j < j1; ++j)
            for (int i = 0; i < nx; ++i)
                shape.getVertex(i, j, pos[size_t(j) * nx + i]);
    });

    // The shape gives its triangles row by row (the triangle index is the
    // row). Bands of rows are gathered side by side, each from a query a
    // little wider than its rows, keeping only its own rows; joined in order
    // they are what one query over the whole grid gives, else (another
    // order) the whole grid is gathered in one go.
    std::vector<GridTriangle> tris;
    bool onGrid = true;
    if (threads > 1) {
        std::vector<std::vector<GridTriangle>> bands(static_cast<size_t>(threads));
        std::vector<char> bandOk(static_cast<size_t>(threads), 1);
        std::vector<int> firsts(static_cast<size_t>(threads) + 1);
        for (int b = 0; b <= threads; ++b)
            firsts[size_t(b)] = int(int64_t(nz - 1) * b / threads);
        inBands(threads, threads, [&](int b0, int b1) {
            for (int b = b0; b < b1; ++b) {
                int r0 = firsts[size_t(b)], r1 = firsts[size_t(b) + 1];
                if (r0 == r1) continue;
                std::vector<GridTriangle> got;
                Collect c(pos, nx, nz, s, got);
                btScalar mid = btScalar(nz - 1) * btScalar(0.5);
                btVector3 lo(-BT_LARGE_FLOAT, -BT_LARGE_FLOAT, (btScalar(r0 - 2) - mid) * s.z());
                btVector3 hi(BT_LARGE_FLOAT, BT_LARGE_FLOAT, (btScalar(r1 + 2) - mid) * s.z());
                shape.processAllTriangles(&c, lo, hi);
                auto& mine = bands[size_t(b)];
                mine.reserve(size_t(r1 - r0) * size_t(nx - 1) * 2);
                for (const GridTriangle& g : got)
                    if (g.index >= r0 && g.index < r1) mine.push_back(g);
                int last = r0;
                for (const GridTriangle& g : mine)
                    if (g.index < last)
                        bandOk[size_t(b)] = 0; // rows out of order
                    else
                        last = g.index;
                bandOk[size_t(b)] = bandOk[size_t(b)] && c.onGrid;
            }
        });
        size_t total = 0;
        bool ok = true;
        for (int b = 0; b < threads; ++b) {
            total += bands[size_t(b)].size();
            ok = ok && bandOk[size_t(b)];
        }
        if (ok && total == cells * 2) {
            tris.reserve(total);
            for (auto& band : bands)
                tris.insert(tris.end(), band.begin(), band.end());
        }
    }
    if (tris.empty()) {
        tris.reserve(cells * 2);
        Collect c(pos, nx, nz, s, tris);
        btVector3 big(BT_LARGE_FLOAT, BT_LARGE_FLOAT, BT_LARGE_FLOAT);
        shape.processAllTriangles(&c, -big, big);
        onGrid = c.onGrid;
    }
    if (!onGrid) return false;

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
    inBands(int(tris.size()), threads, [&](int a, int b) { work(size_t(a), size_t(b)); });
    enterInOrder(out, tris, infos, has);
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
    SceneUse::Stamp used = 0;
};
// The game reloads one location for every stage, retry and next stage: a
// grid's edge data (a few MB) outlives its scene while the running scene or
// the one before used it (SceneUse.h), and never more than a few grids'.
constexpr size_t kStoredEdges = 4;
std::mutex& storeMutex() {
    static std::mutex m;
    return m;
}
std::list<StoredEdges>& store() { // most recent first
    static std::list<StoredEdges> s;
    return s;
}
SceneUse& storeUse() {
    static SceneUse u;
    return u;
}
struct Sweep {
    Sweep() {
        addCacheSweep([] {
            std::list<StoredEdges> gone; // let go of outside the lock
            {
                std::lock_guard<std::mutex> lock(storeMutex());
                for (auto it = store().begin(); it != store().end();) {
                    auto next = std::next(it);
                    if (!storeUse().keeps(it->used)) gone.splice(gone.end(), store(), it);
                    it = next;
                }
            }
        });
    }
} gSweep;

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
    // Let go of after the lock: dropping a build still running waits for it.
    std::list<StoredEdges> gone;
    std::lock_guard<std::mutex> lock(storeMutex());
    auto& s = store();
    for (auto it = s.begin(); it != s.end(); ++it)
        if (it->field == field && it->scaling == scaling) {
            s.splice(s.begin(), s, it);
            storeUse().mark(it->used);
            return it->edges;
        }
    EdgesFuture edges = std::async(std::launch::async, buildEdges, field, scaling).share();
    s.push_front({field, scaling, edges});
    storeUse().mark(s.front().used);
    if (s.size() > kStoredEdges) gone.splice(gone.end(), s, std::prev(s.end()));
    return edges;
}

} // namespace detail

} // namespace tr

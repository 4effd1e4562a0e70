/*
 * Collects the drawable parts, cameras, lights and effects that register themselves and turns them
 * into a list of draws for the GL side, frame by frame. Opaque static parts are merged per
 * material into world-space batches, which go dirty when members join, leave, change or move and
 * are rebuilt before use, or on a worker after a scene load. Other parts are culled and instanced
 * one by one, then shadows and particles follow as quads. Parts point back to their renderer and
 * to the batch they are in, so registering, batching and removing must keep both sides in step.
 */
#include "engine/render/Renderer.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <future>
#include <map>
#include <unordered_map>
#include <unordered_set>

#include "detail/RenderFrame.h"
#include "detail/RendererGl.h"
#include "detail/RendererGround.h"
#include "engine/core/Engine.h"
#include "engine/core/Log.h"
#include "engine/core/Object.h"
#include "engine/core/Screen.h"
#include "engine/render/Capture.h"
#include "engine/render/DrawList.h"

// Sections: state, context, registration, static batches, frame building
// (camera, meshes, shadows, particles), render, capture, report.

namespace tr {

namespace {
// CPU time of the calling thread, not wall time, so time spent blocked does not count. Only the
// difference between two calls is of use; 1 s and 500000000 ns come out as 1500 ms.
double threadCpuMs() {
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return ts.tv_sec * 1e3 + ts.tv_nsec / 1e6;
}

// Six planes facing inwards, taken from the rows of a view-projection matrix. A point is inside
// when -w <= x <= w, so x + w >= 0 gives row 3 plus row 0, and the other sides follow in the same
// way. With a world-to-clip matrix the planes are in world space.
struct Frustum {
    Vec4 planes[6];
    explicit Frustum(const Mat4& m) {
        auto row = [&](int i) { return Vec4(m[0][i], m[1][i], m[2][i], m[3][i]); };
        Vec4 r0 = row(0), r1 = row(1), r2 = row(2), r3 = row(3);
        planes[0] = r3 + r0, planes[1] = r3 - r0, planes[2] = r3 + r1;
        planes[3] = r3 - r1, planes[4] = r3 + r2, planes[5] = r3 - r2;
        // Dividing by the normal's length turns the plane equation into a distance in world units,
        // which the comparison with a radius in sphere() relies on.
        for (Vec4& p : planes)
            p /= glm::length(Vec3(p));
    }
    // Rejects only a sphere wholly behind one plane. One near a corner of the view may pass
    // although it is out of sight, which costs a draw but loses nothing visible.
    bool sphere(Vec3 c, float r) const {
        for (const Vec4& p : planes)
            if (glm::dot(Vec3(p), c) + p.w < -r) return false;
        return true;
    }
    bool box(Vec3 lo, Vec3 hi) const {
        for (const Vec4& p : planes) {
            Vec3 n(p);
            // The corner farthest along the plane's normal: if even that one is behind, the whole
            // box is. A normal of (1, 0, -1) picks hi.x, hi.y and lo.z.
            Vec3 far(n.x >= 0 ? hi.x : lo.x, n.y >= 0 ? hi.y : lo.y, n.z >= 0 ? hi.z : lo.z);
            if (glm::dot(n, far) + p.w < 0) return false;
        }
        return true;
    }
};

// Only these parts go into batches. A transparent static part is drawn on its own, since it has to
// be sorted by distance for each frame.
bool isStaticOpaque(const DrawPart* r) { return r->isStatic() && !r->drawMaterial().transparent; }

// Batches above this many triangles are cut into tiles of this size (metres).
constexpr size_t kTileTriangles = 16384;
constexpr float kTileSize = 128;

// Cuts a merged mesh into square tiles by where each triangle's centre falls;
// in each tile the triangles keep their order and the vertices come in the
// order the triangles first use them.
std::vector<std::unique_ptr<MeshData>> cutIntoTiles(const MeshData& m) {
    // Nodes of a std::map stay where they are when others are added, which keeps the pointer
    // remembered in `last` valid.
    std::map<std::pair<int, int>, std::vector<uint32_t>> cells; // triangles per tile
    std::pair<int, int> lastKey{0, 0};
    std::vector<uint32_t>* last = nullptr; // neighbours mostly share a tile
    for (size_t t = 0; t < m.triangleCount(); ++t) {
        const uint32_t* tri = &m.indices[t * 3];
        Vec3 c = (m.vertices[tri[0]].position + m.vertices[tri[1]].position +
                  m.vertices[tri[2]].position) /
                 3.0f;
        // floor keeps the tiles around zero the same size as the rest: x = -5 falls in tile -1 and
        // x = 130 in tile 1. A plain cast would put -5 into tile 0 together with 5.
        std::pair<int, int> key{static_cast<int>(std::floor(c.x / kTileSize)),
                                static_cast<int>(std::floor(c.z / kTileSize))};
        if (!last || key != lastKey) last = &cells[key], lastKey = key;
        last->push_back(static_cast<uint32_t>(t));
    }
    // Where each vertex went in the tile being built (valid where its stamp is the tile's).
    std::vector<uint32_t> slot(m.vertices.size()), stamp(m.vertices.size(), 0);
    // Raised before each tile, so the first is 1 and a stamp of 0 means the vertex is in no tile
    // yet. Comparing stamps spares clearing the slot table between tiles.
    uint32_t tileNo = 0;
    std::vector<std::unique_ptr<MeshData>> out;
    for (auto& [key, tris] : cells) {
        ++tileNo;
        auto tile = std::make_unique<MeshData>();
        tile->indices.reserve(tris.size() * 3);
        for (uint32_t t : tris)
            for (int k = 0; k < 3; ++k) {
                uint32_t v = m.indices[size_t(t) * 3 + k];
                // A vertex shared by triangles of one tile is copied once; one used across a
                // border is copied into each tile that needs it, so every tile can be drawn by
                // itself.
                if (stamp[v] != tileNo) {
                    stamp[v] = tileNo;
                    slot[v] = static_cast<uint32_t>(tile->vertices.size());
                    tile->vertices.push_back(m.vertices[v]);
                }
                tile->indices.push_back(slot[v]);
            }
        tile->computeBounds();
        tile->name = "static tile";
        out.push_back(std::move(tile));
    }
    return out;
}

// Keeps the order of the rest, which matters for cameras, lights and skies, where the first in the
// list is the one used. A value that is not there changes nothing.
template <class T> void eraseValue(std::vector<T*>& v, T* x) {
    v.erase(std::remove(v.begin(), v.end(), x), v.end());
}
} // namespace

// ---- state
// ------------------------------------------------------------------------------------------
struct Renderer::StaticBatch {
    MaterialRef material; // keeps the key alive
    std::unique_ptr<MeshData> merged;
    // A heavy batch (a terrain, long road decks) is drawn in square tiles so
    // the parts out of view cost nothing; empty: drawn whole.
    std::vector<std::unique_ptr<MeshData>> tiles;
    // Goes along with each draw of the merged mesh or its tiles. A rebuild takes a new number, so
    // what GL holds of the earlier build does not pass for the new one.
    uint64_t version = 0;
    std::vector<std::pair<DrawPart*, std::pair<size_t, size_t>>> members; // triangle ranges
    // Its members' ground for blob shadows, built with the batch.
    std::unique_ptr<detail::GroundIndex> ground;
    // Once GL holds every mesh drawn of it, the CPU copies go (bounds stay):
    // a changed member rebuilds the batch from the members' own meshes.
    bool onCpu = true;
};

// What the batches of some materials are made of, gathered on the main thread
// (meshes may still be coming from workers), and what building them gives.
struct Renderer::StaticBuild {
    struct Member {
        DrawPart* part;
        MeshRef ready;                      // the mesh, when it was at hand
        std::shared_future<MeshRef> coming; // else the mesh once read
        Mat4 world;
        uint64_t version; // the object's placement version
        // Blocks until the file has been read when only the future was stored. The reference is
        // good for as long as the member exists.
        const MeshRef& mesh() const { return ready ? ready : coming.get(); }
    };
    struct Batch {
        const Material* key;
        MaterialRef material;
        std::vector<Member> members;
        // built:
        std::unique_ptr<MeshData> merged;
        std::vector<std::unique_ptr<MeshData>> tiles;
        std::unique_ptr<detail::GroundIndex> ground;
        std::vector<std::pair<size_t, size_t>> ranges; // each member's triangles
        uint64_t version = 0;
    };
    std::vector<Batch> batches; // a batch without members is dropped
};

namespace {
// Merges, tiles and indexes the batches (any thread: only the build's own data).
void buildBatches(Renderer::StaticBuild& b) {
    for (auto& batch : b.batches) {
        if (batch.members.empty()) continue;
        batch.version = nextMeshId();
        batch.merged = std::make_unique<MeshData>();
        // The first pass counts, so that the merged arrays are allocated once. It is also where a
        // worker waits for meshes that are still being read.
        size_t verts = 0, idx = 0;
        for (auto& m : batch.members) {
            const MeshData& d = *m.mesh();
            verts += d.vertices.size(), idx += d.indices.size();
        }
        batch.merged->vertices.reserve(verts);
        batch.merged->indices.reserve(idx);
        for (auto& m : batch.members) {
            // Start of the member's half-open triangle range in the merged mesh: members of 12 and
            // 2 triangles get {0, 12} and {12, 14}. The ground index is given the range together
            // with its part, so that a query can leave one part out.
            size_t first = batch.merged->triangleCount();
            batch.merged->append(*m.mesh(), m.world);
            batch.ranges.push_back({first, batch.merged->triangleCount()});
        }
        batch.merged->computeBounds();
        batch.merged->name = "static batch";
        batch.merged->id = batch.version;
        if (batch.merged->triangleCount() > kTileTriangles)
            batch.tiles = cutIntoTiles(*batch.merged);
        for (auto& t : batch.tiles)
            t->id = nextMeshId();
        // Built from the merged triangles, so this has to come before they are freed below.
        batch.ground = std::make_unique<detail::GroundIndex>();
        for (size_t i = 0; i < batch.members.size(); ++i)
            batch.ground->add(*batch.merged, batch.ranges[i].first, batch.ranges[i].second,
                              batch.members[i].part, batch.members[i].mesh().get());
        batch.ground->finish();
        // Tiled, the merged mesh only lends its bounds: its copy need not wait
        // for every tile to be uploaded (some may never be in view).
        if (!batch.tiles.empty()) {
            // Swapping with an empty vector gives the memory back, where clear() would keep the
            // capacity. The bounds were computed above and stay for culling.
            std::vector<Vertex>().swap(batch.merged->vertices);
            std::vector<uint32_t>().swap(batch.merged->indices);
        }
    }
}
} // namespace

struct Renderer::Impl {
    std::shared_ptr<void> context;
    detail::RendererGl gl;
    int drawableW = 0, drawableH = 0;

    std::vector<DrawPart*> renderers;
    std::vector<ViewPart*> cameras;
    std::vector<SunPart*> lights;
    std::vector<SkyPart*> skies;
    std::vector<ShadowPart*> shadows;
    std::vector<EffectPart*> particles;

    std::map<const Material*, StaticBatch> batches;
    std::vector<const Material*> dirty;            // batches to rebuild before the next frame
    uint64_t groundVersion = 0;                    // bumped whenever a batch's ground changes
    uint64_t staticRevision = 0;                   // bumped whenever a batch goes dirty
    std::map<const Material*, uint64_t> dirtiedAt; // each batch's last going dirty
    // Batches of a freshly loaded scene, built on a worker meanwhile; taken by
    // the first frame unless a static renderer changed since they were planned.
    struct Pending {
        std::shared_future<std::shared_ptr<StaticBuild>> built;
        uint64_t plannedAt = 0; // staticRevision when planned: a batch dirtied since is stale
        // Renderers removed or changed since the plan (perhaps gone: never
        // dereferenced): their batches are built again.
        std::unordered_set<const DrawPart*> touched;
    } pending;
    // Shadows of renderers that cast one, kept while neither they nor the ground move.
    struct CachedShadow {
        uint64_t placement = 0, ground = 0;
        int count = 0; // vertices: 0 or 4
        detail::EffectVertex v[4];
    };
    // Keyed by address, so remove() has to erase the entry before another part can turn up at the
    // same address and inherit its shadow.
    std::unordered_map<const DrawPart*, CachedShadow> shadowCache;

    struct DynItem {
        const MeshData* mesh;
        const Material* material;
        // Points at the cached matrix in the part's DrawState, so an item is good only for the
        // frame being built.
        const Mat4* matrix;
    };
    std::vector<DynItem> scratch;
    struct TransparentItem {
        float dist;
        const MeshData* mesh;
        const Material* material;
        const Mat4* matrix;
    };
    std::vector<TransparentItem> transparentScratch;
    detail::RenderFrame frame;
    bool warmedUp = false;

    // Run figures for the report.
    uint64_t framesDrawn = 0;
    int maxDrawCalls = 0;
    double cpuMsTotal = 0;
    std::vector<double> cpuSamples;
    int captures = 0;
};

Renderer::Renderer(Engine& e) : Module(e), impl_(std::make_unique<Impl>()) {}

// Clears the back pointers first, so a component switched off later finds no renderer to call.
// Destroying Impl afterwards also waits for a static build still running, because its future came
// from std::async.
Renderer::~Renderer() {
    // Components still registered (engine teardown) must not point back here.
    for (DrawPart* r : impl_->renderers)
        r->drawState().renderer = nullptr, r->drawState().slot = -1;
    for (ShadowPart* s : impl_->shadows)
        s->registeredWith() = nullptr;
    for (EffectPart* p : impl_->particles)
        p->registeredWith() = nullptr;
    detachContext();
}

// ---- context
// ----------------------------------------------------------------------------------------
bool Renderer::attachContext(std::shared_ptr<void> context, std::string& error) {
    // An earlier context is torn down before the new one is taken. If init fails, GL is shut down
    // before the context is released, and the overlay is not asked for.
    detachContext();
    impl_->context = std::move(context);
    if (!impl_->gl.init(error)) {
        impl_->gl.shutdown();
        impl_->context.reset();
        return false;
    }
    impl_->drawableW = Screen::width();
    impl_->drawableH = Screen::height();
    // Batches may have let their CPU copies go: built anew from their members.
    for (auto& [m, b] : impl_->batches)
        markStaticDirty(m);
    wantOverlay(true); // it draws the overlay every frame
    return true;
}

// GL is shut down while its context is still held. The test also pairs the overlay request with
// the one made on attaching, so a second call does not withdraw it twice.
void Renderer::detachContext() {
    if (impl_->gl.ready()) {
        impl_->gl.shutdown();
        wantOverlay(false);
    }
    impl_->context.reset();
}

bool Renderer::hasContext() const { return impl_->gl.ready(); }

void Renderer::setDrawableSize(int w, int h) {
    impl_->drawableW = w;
    impl_->drawableH = h;
}

// ---- registration
// ------------------------------------------------------------------------------------
void Renderer::add(DrawPart* r) {
    DrawState& d = r->drawState();
    // A part that is registered already, here or with another renderer, is left as it is; it must
    // not get a second slot.
    if (d.renderer) return;
    d.renderer = this;
    d.slot = static_cast<int>(impl_->renderers.size());
    // Marks the cached matrix and bounding sphere as out of date, so they are computed when the
    // part is next drawn on its own.
    d.cachedVersion = ~0ull;
    impl_->renderers.push_back(r);
    if (isStaticOpaque(r)) markStaticDirty(&r->drawMaterial());
    // Decoded while the scene finishes loading, ready for the first frame.
    if (impl_->gl.ready()) impl_->gl.textures().prefetch(r->drawMaterial().texture);
}

void Renderer::remove(DrawPart* r) {
    DrawState& d = r->drawState();
    if (d.renderer != this) return;
    auto& v = impl_->renderers;
    int slot = d.slot;
    if (slot >= 0 && slot < static_cast<int>(v.size()) && v[slot] == r) {
        // The last part fills the gap, so removal needs no search or shifting: taking slot 1 out
        // of four moves the part in slot 3 to slot 1. Its stored slot must follow, or its own
        // removal would miss it.
        v[slot] = v.back();
        v[slot]->drawState().slot = slot;
        v.pop_back();
    }
    // The batch still contains this part's triangles. The key is the material it was merged under,
    // which need not be the one it has now.
    if (d.batchedUnder) markStaticDirty(d.batchedUnder);
    // The planned build may name this part. Noting its address lets rebuildStatic() discard that
    // batch without following a pointer to a part that may be gone.
    if (impl_->pending.built.valid()) impl_->pending.touched.insert(r);
    impl_->shadowCache.erase(r);
    d.batchedUnder = nullptr;
    d.renderer = nullptr;
    d.slot = -1;
}

// Expects the part to have its new mesh or material already. The batch it was in gets rebuilt and
// so does the one for its present material; after a mere mesh change both are the same and it is
// listed once. A part that has become transparent only leaves its old batch.
void Renderer::changed(DrawPart* r) {
    DrawState& d = r->drawState();
    if (d.renderer != this) return;
    d.cachedVersion = ~0ull;
    if (d.batchedUnder) markStaticDirty(d.batchedUnder);
    if (impl_->pending.built.valid()) impl_->pending.touched.insert(r);
    if (isStaticOpaque(r)) markStaticDirty(&r->drawMaterial());
}

void Renderer::add(ViewPart* c) {
    if (std::find(impl_->cameras.begin(), impl_->cameras.end(), c) == impl_->cameras.end())
        impl_->cameras.push_back(c);
}
void Renderer::remove(ViewPart* c) { eraseValue(impl_->cameras, c); }
void Renderer::add(SunPart* l) {
    if (std::find(impl_->lights.begin(), impl_->lights.end(), l) == impl_->lights.end())
        impl_->lights.push_back(l);
}
void Renderer::remove(SunPart* l) { eraseValue(impl_->lights, l); }
void Renderer::add(SkyPart* s) {
    if (std::find(impl_->skies.begin(), impl_->skies.end(), s) == impl_->skies.end())
        impl_->skies.push_back(s);
}
void Renderer::remove(SkyPart* s) { eraseValue(impl_->skies, s); }
void Renderer::add(ShadowPart* s) {
    // The part remembers its renderer, so a duplicate is noticed without searching the list.
    if (s->registeredWith()) return;
    s->registeredWith() = this;
    impl_->shadows.push_back(s);
}
void Renderer::remove(ShadowPart* s) {
    if (s->registeredWith() != this) return;
    eraseValue(impl_->shadows, s);
    s->registeredWith() = nullptr;
}
void Renderer::add(EffectPart* p) {
    if (p->registeredWith()) return;
    p->registeredWith() = this;
    impl_->particles.push_back(p);
}
void Renderer::remove(EffectPart* p) {
    if (p->registeredWith() != this) return;
    eraseValue(impl_->particles, p);
    p->registeredWith() = nullptr;
}

// The first camera whose object is named "Main Camera" wins, whatever the order of registration;
// failing that the earliest one still registered, and nullptr when there is none.
ViewPart* Renderer::mainView() const {
    for (ViewPart* c : impl_->cameras)
        if (c->component().object()->name() == "Main Camera") return c;
    return impl_->cameras.empty() ? nullptr : impl_->cameras.front();
}

SunPart* Renderer::mainSun() const {
    return impl_->lights.empty() ? nullptr : impl_->lights.front();
}

SkyPart* Renderer::mainSky() const { return impl_->skies.empty() ? nullptr : impl_->skies.front(); }

// ---- static batches
// -----------------------------------------------------------------------------------
void Renderer::markStaticDirty(const Material* m) {
    // The revision rises even when the material is listed already. A build under way compares it
    // with the number it was planned at and so learns that its batch is out of date.
    impl_->dirtiedAt[m] = ++impl_->staticRevision;
    if (std::find(impl_->dirty.begin(), impl_->dirty.end(), m) == impl_->dirty.end())
        impl_->dirty.push_back(m);
}

// Lists the members of each dirty batch with their placements, without merging anything, so that
// buildBatches() can work from the plan alone. Parts whose material is not dirty are passed over.
std::shared_ptr<Renderer::StaticBuild> Renderer::planStatic(bool waitForMeshes) {
    Impl& s = *impl_;
    auto isDirty = [&](const Material* m) {
        return std::find(s.dirty.begin(), s.dirty.end(), m) != s.dirty.end();
    };
    auto plan = std::make_shared<StaticBuild>();
    std::map<const Material*, size_t> slot;
    for (const Material* m : s.dirty) {
        // Each dirty material gets an entry, even one that no part uses any more: an empty batch
        // is what makes applyStatic() drop the old one.
        slot[m] = plan->batches.size();
        plan->batches.push_back({m, nullptr, {}, nullptr, {}, nullptr, {}, 0});
    }
    for (DrawPart* r : s.renderers) {
        if (!isStaticOpaque(r) || !isDirty(&r->drawMaterial())) continue;
        auto& batch = plan->batches[slot[&r->drawMaterial()]];
        // A part without a material is grouped under the fallback's address, so the fallback is
        // also the reference stored to keep that key alive.
        if (batch.members.empty())
            batch.material = r->material() ? r->material() : MaterialLibrary::fallback();
        Object* o = r->component().object();
        // Matrix and placement version are taken together; a different version later means the
        // merged vertices no longer fit the object.
        StaticBuild::Member member{r, nullptr, {}, o->worldMatrix(), o->placementVersion()};
        // With futures this thread goes on and the worker does the waiting. Otherwise meshData()
        // may read a missing file right here.
        if (waitForMeshes)
            member.coming = r->meshSoon();
        else
            member.ready = r->meshData();
        batch.members.push_back(std::move(member));
    }
    return plan;
}

// Puts finished batches in place of the old ones. The order matters: GL forgets the old meshes
// before they are freed, old membership marks go before new ones are set, and the materials leave
// the dirty list last.
void Renderer::applyStatic(StaticBuild& built) {
    Impl& s = *impl_;
    for (auto& batch : built.batches) {
        auto it = s.batches.find(batch.key);
        if (it != s.batches.end()) {
            s.gl.forgetMesh(it->second.merged.get());
            for (auto& t : it->second.tiles)
                s.gl.forgetMesh(t.get());
        }
        // Covers parts that are no longer members too. With the mark left on, buildFrame() would
        // take them for batched and not draw them.
        for (DrawPart* r : s.renderers)
            if (r->drawState().batchedUnder == batch.key) r->drawState().batchedUnder = nullptr;
        if (batch.members.empty()) {
            if (it != s.batches.end()) s.batches.erase(it);
            continue;
        }
        StaticBatch& b = s.batches[batch.key];
        b.material = batch.material;
        b.merged = std::move(batch.merged);
        b.tiles = std::move(batch.tiles);
        b.ground = std::move(batch.ground);
        b.version = batch.version;
        b.members.clear();
        for (size_t i = 0; i < batch.members.size(); ++i) {
            DrawPart* r = batch.members[i].part;
            r->meshData(); // on this thread, as ever: a mesh that cannot be read is logged once
            b.members.push_back({r, batch.ranges[i]});
            r->drawState().batchedUnder = batch.key;
            r->drawState().batchedVersion = batch.members[i].version;
        }
        b.onCpu = true;
    }
    // The material of a dropped batch may be gone by now, so its key serves only as an address
    // here.
    for (auto& batch : built.batches) {
        s.dirty.erase(std::remove(s.dirty.begin(), s.dirty.end(), batch.key), s.dirty.end());
        s.dirtiedAt.erase(batch.key);
    }
    // Cached blob shadows compare this number and search for the ground again when it differs.
    ++s.groundVersion;
}

// Brings the batches up to date in three steps: parts that moved mark their batch dirty, the
// worker's results are taken where they still hold, and whatever is dirty after that is built on
// this thread. With nothing dirty it costs one placement check per part.
void Renderer::rebuildStatic() {
    Impl& s = *impl_;
    // A static object that moved rebuilds its batch.
    for (DrawPart* r : s.renderers)
        if (const DrawState& d = r->drawState();
            d.batchedUnder && r->component().object()->placementVersion() != d.batchedVersion)
            markStaticDirty(d.batchedUnder);
    if (s.dirty.empty()) return;
    // The worker's batches, but those of materials gone dirty again since (a
    // renderer joined, left or was repainted) and those of renderers changed,
    // removed or moved since (built again below).
    if (s.pending.built.valid()) {
        // Waits here if the worker has not finished yet.
        std::shared_ptr<StaticBuild> built = s.pending.built.get();
        auto touched = std::move(s.pending.touched);
        uint64_t plannedAt = s.pending.plannedAt;
        s.pending = {};
        auto stale = [&](const StaticBuild::Batch& b) {
            auto at = s.dirtiedAt.find(b.key);
            // A material no longer dirty has a current batch already, so the worker's is not
            // needed. With a plan made at revision 7, a material last dirtied at 5 passes this
            // test and one dirtied at 9 fails it.
            if (at == s.dirtiedAt.end() || at->second > plannedAt) return true;
            // Has to run before the next loop: a touched part may no longer exist, and the next
            // loop follows the pointers.
            for (auto& m : b.members)
                if (touched.count(m.part)) return true;
            for (auto& m : b.members) // all still registered, so alive
                if (m.part->component().object()->placementVersion() != m.version) return true;
            return false;
        };
        auto& v = built->batches;
        v.erase(std::remove_if(v.begin(), v.end(), stale), v.end());
        applyStatic(*built);
    }
    if (s.dirty.empty()) return;
    // What the worker did not cover, or covered too early, is planned again from the present state
    // and built before returning.
    std::shared_ptr<StaticBuild> built = planStatic(false);
    buildBatches(*built);
    applyStatic(*built);
}

void Renderer::startStaticBuild() {
    Impl& s = *impl_;
    // Dropping a future that came from std::async waits for its task, so an earlier build ends
    // before a new one is planned.
    s.pending = {};
    // Without GL the batches simply stay dirty until a frame or a ground query calls for them.
    if (!s.gl.ready() || s.dirty.empty()) return;
    std::shared_ptr<StaticBuild> plan = planStatic(true);
    s.pending.plannedAt = s.staticRevision;
    s.pending.built = std::async(std::launch::async, [plan] {
                          buildBatches(*plan);
                          return plan;
                      }).share();
}

void Renderer::ensureGround() { rebuildStatic(); }

void Renderer::dropUploadedCopies() {
    for (auto& [key, b] : impl_->batches) {
        if (!b.onCpu) continue;
        // A tiled batch counts as held only when each tile is, so a single tile not yet uploaded
        // keeps the copies of the whole batch.
        bool held = b.tiles.empty() ? impl_->gl.holds(b.merged.get(), b.version)
                                    : std::all_of(b.tiles.begin(), b.tiles.end(),
                                                  [&, version = b.version](auto& t) {
                                                      return impl_->gl.holds(t.get(), version);
                                                  });
        if (!held) continue;
        auto drop = [](MeshData& m) {
            std::vector<Vertex>().swap(m.vertices);
            std::vector<uint32_t>().swap(m.indices);
        };
        drop(*b.merged);
        for (auto& t : b.tiles)
            drop(*t);
        b.onCpu = false;
    }
}

void Renderer::prefetchTexture(const std::string& key) {
    if (impl_->gl.ready()) impl_->gl.textures().prefetch(key);
}

bool Renderer::groundBelow(Vec3 from, float maxDistance, Vec3& point, Vec3& normal,
                           const DrawPart* ignore) {
    // Makes the answer fit the current placements, at the price of a possible rebuild in the
    // middle of the caller's work.
    ensureGround();
    return groundBelowBuilt(from, maxDistance, point, normal, ignore);
}

// Searches the batches as they stand; buildFrame() uses it after its own rebuild. The highest hit
// wins, so ground at y = 2 under a deck at y = 5 gives 5. `point` and `normal` are written only
// when something is found.
bool Renderer::groundBelowBuilt(Vec3 from, float maxDistance, Vec3& point, Vec3& normal,
                                const DrawPart* ignore) {
    bool found = false;
    for (auto& [key, b] : impl_->batches) {
        Vec3 p, n;
        if (b.ground && b.ground->below(from, maxDistance, ignore, p, n) &&
            (!found || p.y > point.y)) {
            point = p;
            normal = n;
            found = true;
        }
    }
    return found;
}

// ---- frame building
// -------------------------------------------------------------------------------------
void Renderer::buildFrame(detail::RenderFrame& f, int pixelW, int pixelH) {
    Impl& s = *impl_;
    // Clearing keeps the capacity, so a frame object that is used again seldom has to allocate.
    f.instances.clear();
    f.opaque.clear();
    f.transparent.clear();
    f.shadows.clear();
    f.particles.clear();
    f.particlesAdditive.clear();
    f.developerText.clear();
    f.overlay = &overlayDrawList();
    last_.staticBatches = 0;
    last_.instanceGroups = 0;
    last_.visibleObjects = 0;

    // Camera and light.
    ViewPart* cam = mainView();
    f.hasCamera = cam != nullptr;
    // Such a frame carries only a clear colour and the overlay. Returning here also leaves dirty
    // batches unbuilt.
    if (!cam) {
        f.view.clearColor = Vec3(0.08f, 0.09f, 0.1f);
        return;
    }
    float aspect = pixelH > 0 ? static_cast<float>(pixelW) / pixelH : 1.0f;
    detail::ViewParams& v = f.view;
    v.view = cam->viewMatrix();
    v.proj = cam->projection(aspect);
    v.viewProj = v.proj * v.view;
    v.position = cam->component().object()->position();
    v.clearColor = cam->background();
    if (SkyPart* part = mainSky()) {
        SkyValues sky = part->sky();
        v.sky = true;
        v.skyTop = sky.top;
        v.skyHorizon = sky.horizon;
        v.ground = sky.ground;
        v.fogColor = sky.fogColor;
        v.fogStart = sky.fogStart;
        v.fogEnd = sky.fogEnd;
    } else {
        v.sky = false;
        v.fogStart = v.fogEnd = 0;
    }
    if (SunPart* l = mainSun()) {
        SunValues sun = l->sun();
        f.light.direction = sun.direction;
        f.light.color = sun.color;
        f.light.skyAmbient = sun.skyAmbient;
        f.light.groundAmbient = sun.groundAmbient;
    } else {
        f.light.direction = glm::normalize(Vec3(0.35f, -1.0f, 0.5f));
        f.light.color = Vec3(0.95f, 0.93f, 0.88f);
        f.light.skyAmbient = Vec3(0.5f, 0.55f, 0.62f);
        f.light.groundAmbient = Vec3(0.3f, 0.28f, 0.26f);
    }
    Frustum frustum(v.viewProj);

    // Static batches first: one identity placement shared by all of them.
    rebuildStatic();
    // Merged vertices are already in world space, so instance 0 must be the identity; the batch
    // draws below refer to it as first 0, count 1. Instances of other parts start at 1.
    f.instances.push_back(Mat4(1));
    for (auto& [key, b] : s.batches) {
        // Testing the merged bounds first means a batch out of view costs one test instead of one
        // per tile.
        if (!frustum.box(b.merged->boundsMin, b.merged->boundsMax)) continue;
        if (b.tiles.empty()) {
            f.opaque.push_back({b.merged.get(), b.version, b.material.get(), 0, 1});
        } else {
            for (auto& t : b.tiles)
                if (frustum.box(t->boundsMin, t->boundsMax))
                    f.opaque.push_back({t.get(), b.version, b.material.get(), 0, 1});
        }
        ++last_.staticBatches;
        // Counts each member of a batch in view, including those whose tiles were culled.
        last_.visibleObjects += static_cast<int>(b.members.size());
    }

    // Everything else: opaque ones grouped by material and mesh and instanced,
    // transparent ones far to near.
    s.scratch.clear();
    s.transparentScratch.clear();
    for (DrawPart* r : s.renderers) {
        DrawState& d = r->drawState();
        if (d.batchedUnder) continue;
        Object* o = r->component().object();
        uint64_t pv = o->placementVersion();
        // Matrix and bounding sphere are computed again only after the object moved or changed()
        // reset the version, so a part at rest costs little more than a comparison and a cull
        // test.
        if (pv != d.cachedVersion) {
            d.cachedVersion = pv;
            d.cachedMatrix = o->worldMatrix();
            const MeshData& m = *r->meshData();
            Vec3 c = (m.boundsMin + m.boundsMax) * 0.5f;
            // The longest axis scales the radius, so the sphere still encloses a mesh stretched
            // one way: a unit box scaled by (1, 3, 1) gets 0.87 * 3 = 2.6.
            float scale = std::max({glm::length(Vec3(d.cachedMatrix[0])),
                                    glm::length(Vec3(d.cachedMatrix[1])),
                                    glm::length(Vec3(d.cachedMatrix[2]))});
            d.cachedCenter = Vec3(d.cachedMatrix * Vec4(c, 1));
            d.cachedRadius = glm::length(m.boundsMax - c) * scale;
        }
        if (!frustum.sphere(d.cachedCenter, d.cachedRadius)) continue;
        ++last_.visibleObjects;
        const Material& mat = r->drawMaterial();
        if (mat.transparent)
            s.transparentScratch.push_back({glm::length(d.cachedCenter - v.position),
                                            r->meshData().get(), &mat, &d.cachedMatrix});
        else
            s.scratch.push_back({r->meshData().get(), &mat, &d.cachedMatrix});
    }
    // Sorting by address gives no meaningful order, but it puts equal materials, and within them
    // equal meshes, next to each other, as the grouping below requires.
    std::sort(s.scratch.begin(), s.scratch.end(),
              [](const Impl::DynItem& a, const Impl::DynItem& b) {
                  return a.material != b.material ? a.material < b.material : a.mesh < b.mesh;
              });
    // Each run of equal material and mesh becomes one draw. If only the identity is in the list
    // and three parts share both, their matrices take instances 1 to 3, the draw gets first 1 and
    // count 3, and the next run starts at 4.
    for (size_t i = 0; i < s.scratch.size();) {
        size_t j = i;
        uint32_t first = static_cast<uint32_t>(f.instances.size());
        while (j < s.scratch.size() && s.scratch[j].material == s.scratch[i].material &&
               s.scratch[j].mesh == s.scratch[i].mesh)
            f.instances.push_back(*s.scratch[j++].matrix);
        const MeshData* mesh = s.scratch[i].mesh;
        f.opaque.push_back({mesh, mesh->id ? mesh->id : 1, s.scratch[i].material, first,
                            static_cast<uint32_t>(j - i)});
        ++last_.instanceGroups;
        i = j;
    }
    // Far to near by the centre of the bounding sphere, so nearer surfaces blend over those behind
    // them.
    std::sort(s.transparentScratch.begin(), s.transparentScratch.end(),
              [](const Impl::TransparentItem& a, const Impl::TransparentItem& b) {
                  return a.dist > b.dist;
              });
    // One draw per part even where mesh and material match, since grouping them could break the
    // distance order.
    for (auto& t : s.transparentScratch) {
        f.transparent.push_back({t.mesh, t.mesh->id ? t.mesh->id : 1, t.material,
                                 static_cast<uint32_t>(f.instances.size()), 1});
        f.instances.push_back(*t.matrix);
    }

    // Blob shadows: explicit ones and those of renderers that cast one.
    auto addShadow = [&](Vec3 from, Vec3 forward, Vec2 size, float opacity, float maxHeight,
                         const DrawPart* ignore, bool cull) {
        if (opacity <= 0 || size.x <= 0 || size.y <= 0) return;
        // The sphere is centred halfway down the search distance and wide enough for the quad
        // wherever the ground is met, so culling can come before the ground search.
        if (cull && !frustum.sphere(Vec3(from.x, from.y - maxHeight * 0.5f, from.z),
                                    std::max(size.x, size.y) + maxHeight))
            return;
        Vec3 hit, n;
        if (!groundBelowBuilt(from, maxHeight, hit, n, ignore)) return;
        // The shadow fades and spreads with height. At 1 above the ground with a maxHeight of 4,
        // fade is 0.75, an opacity of 0.5 becomes 0.375 and the quad grows by a factor of 1.0875.
        float h = from.y - hit.y;
        float fade = 1 - clamp01(h / maxHeight);
        if (fade <= 0) return;
        // Lays the forward direction into the ground plane so the quad follows the slope. When
        // forward points almost along the normal nothing usable is left to normalize, and a
        // direction across the normal takes its place.
        Vec3 fwd = forward - n * glm::dot(forward, n);
        if (glm::length(fwd) < 1e-4f) fwd = glm::cross(n, Vec3(1, 0, 0));
        fwd = glm::normalize(fwd);
        Vec3 right = glm::cross(n, fwd); // left-handed: up x forward = right
        float grow = 1 + 0.35f * (1 - fade);
        Vec3 hx = right * (size.x * 0.5f * grow), hz = fwd * (size.y * 0.5f * grow);
        // Lifted a little along the normal, so the quad does not lie in the same plane as the
        // ground and flicker against it.
        Vec3 c = hit + n * 0.02f;
        uint32_t col = packColor(Vec4(0, 0, 0, opacity * fade));
        // Corners go round the quad, which puts 0 and 2 opposite each other; the test of cached
        // shadows below takes its centre and radius from those two.
        f.shadows.push_back({c - hx - hz, {0, 0}, col});
        f.shadows.push_back({c + hx - hz, {1, 0}, col});
        f.shadows.push_back({c + hx + hz, {1, 1}, col});
        f.shadows.push_back({c - hx + hz, {0, 1}, col});
    };
    for (ShadowPart* b : s.shadows) {
        Object* o = b->component().object();
        ShadowValues sv = b->shadow();
        addShadow(o->toWorldPoint(sv.offset), o->forward(), sv.size, sv.opacity, sv.maxHeight,
                  nullptr, true);
    }
    for (DrawPart* r : s.renderers) {
        if (!r->castShadow()) continue;
        Object* o = r->component().object();
        uint64_t pv = o->placementVersion();
        Impl::CachedShadow& c = s.shadowCache[r];
        // A result without ground is kept as well, with a count of 0, so a part over a void is not
        // searched for again until it moves or the ground changes.
        if (c.placement != pv || c.ground != s.groundVersion) {
            c.placement = pv;
            c.ground = s.groundVersion;
            Vec3 lo, hi;
            r->worldBounds(lo, hi);
            // Starts just above the bottom of the bounds, so an object resting on the ground still
            // finds it below.
            Vec3 from((lo.x + hi.x) * 0.5f, lo.y + 0.05f, (lo.z + hi.z) * 0.5f);
            Vec2 size = Vec2(hi.x - lo.x, hi.z - lo.z) * 1.25f;
            size_t before = f.shadows.size();
            // Not culled here, because the result outlives this camera position; visibility is
            // tested below for each frame. The part itself is ignored, or a static one could find
            // its own triangles. The search reaches at least 3: an object 1 tall uses 3, one 4
            // tall uses 8.
            addShadow(from, o->forward(), size, 0.5f, std::max(3.0f, (hi.y - lo.y) * 2), r, false);
            c.count = static_cast<int>(f.shadows.size() - before);
            for (int i = 0; i < c.count; ++i)
                c.v[i] = f.shadows[before + i];
            // Takes the new quad off the list again, so that fresh and cached shadows both enter
            // it through the test below.
            f.shadows.resize(before);
        }
        if (c.count == 4 && frustum.sphere((c.v[0].position + c.v[2].position) * 0.5f,
                                           glm::length(c.v[2].position - c.v[0].position)))
            f.shadows.insert(f.shadows.end(), c.v, c.v + 4);
    }

    // Particles face the camera.
    Mat4 camWorld = glm::inverse(v.view);
    Vec3 camRight = Vec3(camWorld[0]), camUp = Vec3(camWorld[1]);
    for (EffectPart* p : s.particles) {
        EffectLook look = p->look();
        auto& out = look.additive ? f.particlesAdditive : f.particles;
        for (const EffectSprite& q : p->sprites()) {
            // Runs from 0 at birth to 1 at the end of life and drives both size and colour. Sizes
            // 0.4 and 0.9 give 0.65 at half life, so the corners lie 0.325 from the centre along
            // each axis.
            float t = clamp01(q.age / q.life);
            float size = lerp(look.size, look.sizeEnd, t) * 0.5f;
            if (size <= 0) continue;
            uint32_t col = packColor(glm::mix(look.color, look.colorEnd, t));
            Vec3 r = camRight * size, u = camUp * size;
            out.push_back({q.position - r - u, {0, 1}, col});
            out.push_back({q.position + r - u, {1, 1}, col});
            out.push_back({q.position + r + u, {1, 0}, col});
            out.push_back({q.position - r + u, {0, 0}, col});
        }
    }
}

// ---- render
// -------------------------------------------------------------------------------------------------
void Renderer::render() {
    Impl& s = *impl_;
    if (!s.gl.ready()) return;
    if (!s.warmedUp) { // the process's first frame: behind the boot scene
        s.gl.warmUp();
        s.warmedUp = true;
    }
    // Taken after the warm-up, which therefore does not show in the figures.
    double cpu0 = threadCpuMs();
    int w = s.drawableW > 0 ? s.drawableW : Screen::width();
    int h = s.drawableH > 0 ? s.drawableH : Screen::height();
    buildFrame(s.frame, w, h);
    double sceneMs = threadCpuMs() - cpu0;
    // Draw calls, triangles and CPU times are known only after drawing, so these lines show the
    // previous frame's; the batch, group and object counts belong to the frame just built.
    if (devOverlay_) {
        char line[160];
        double frameMs = engine_.unscaledDeltaTime() * 1000.0;
        std::snprintf(line, sizeof line, "draw calls %d   triangles %d", last_.drawCalls,
                      last_.triangles);
        s.frame.developerText.push_back(line);
        std::snprintf(line, sizeof line, "frame %.1f ms   renderer cpu %.2f ms (scene %.2f ms)",
                      frameMs, last_.cpuMs, last_.sceneMs);
        s.frame.developerText.push_back(line);
        std::snprintf(line, sizeof line,
                      "static batches %d   instance groups %d   objects drawn %d",
                      last_.staticBatches, last_.instanceGroups, last_.visibleObjects);
        s.frame.developerText.push_back(line);
    }
    detail::DrawStats st = s.gl.draw(s.frame, w, h, Screen::width(), Screen::height());
    // Only after the draw can GL hold the meshes of this frame.
    dropUploadedCopies();
    last_.drawCalls = st.drawCalls;
    last_.triangles = st.triangles;
    last_.cpuMs = threadCpuMs() - cpu0;
    last_.sceneMs = sceneMs;
    ++s.framesDrawn;
    s.maxDrawCalls = std::max(s.maxDrawCalls, st.drawCalls);
    s.cpuMsTotal += last_.cpuMs;
    // The cap bounds the memory of a long run; at 60 frames a second it is reached after about 28
    // minutes, and the percentiles then describe that first stretch.
    if (s.cpuSamples.size() < 100000) s.cpuSamples.push_back(last_.cpuMs);
}

// ---- capture
// --------------------------------------------------------------------------------------------------
bool Renderer::canCapture() const { return impl_->gl.ready(); }

// Builds a frame of its own for the current scene and draws it at a multiple of the screen size:
// scale 2 on 1280 x 720 writes 2560 x 1440 pixels. Scales below 1 count as 1. Failures are logged
// and give false, and only a written file counts as a capture.
bool Renderer::capture(const std::string& path, int scale) {
    Impl& s = *impl_;
    if (!s.gl.ready()) return false;
    if (scale < 1) scale = 1;
    std::string error;
    std::string file = screenshotPath(path, engine_.dataDir(), error);
    if (file.empty()) {
        log("screenshot " + path + ": " + error);
        return false;
    }
    int sw = Screen::width(), sh = Screen::height();
    int w = sw * scale, h = sh * scale;
    detail::RenderFrame frame;
    // buildFrame() overwrites the batch, group and object counts, so they are saved around it.
    Stats keep = last_;
    buildFrame(frame, w, h);
    last_ = keep; // a capture is not a frame of the figures
    std::vector<uint8_t> px;
    if (!s.gl.drawToPixels(frame, w, h, sw, sh, px, error) ||
        !writePng(file, w, h, px, true, error)) {
        log("screenshot " + path + ": " + error);
        return false;
    }
    ++s.captures;
    log("screenshot " + file + " (" + std::to_string(w) + "x" + std::to_string(h) + ")");
    return true;
}

void Renderer::sceneSettled() {
    if (impl_->gl.ready()) impl_->gl.sweep();
}

// Parts that joined during loading marked their materials in add(); this marks the batches that
// already existed, so those left without members are dropped as well.
void Renderer::sceneLoaded() {
    // Every static batch is rebuilt from the new scene's renderers, on a worker
    // while the frame comes (the first frame takes them).
    for (auto& [key, b] : impl_->batches)
        markStaticDirty(key);
    startStaticBuild();
}

// ---- report
// ---------------------------------------------------------------------------------------------------
void Renderer::report(nlohmann::json& out) {
    Impl& s = *impl_;
    // A run that has no GL and drew nothing adds no entry at all.
    if (!s.gl.ready() && s.framesDrawn == 0) return;
    // Sorts a copy, so the samples stay in frame order. The percentile is the value at p times the
    // count: of 200 samples the median is index 100 and p99 index 198; no samples give 0.
    std::vector<double> c = s.cpuSamples;
    std::sort(c.begin(), c.end());
    auto pct = [&](double p) {
        return c.empty() ? 0.0 : c[std::min(c.size() - 1, static_cast<size_t>(p * c.size()))];
    };
    out["renderer"] = {{"framesDrawn", s.framesDrawn},
                       {"drawCalls", last_.drawCalls},
                       {"maxDrawCalls", s.maxDrawCalls},
                       {"triangles", last_.triangles},
                       {"staticBatches", last_.staticBatches},
                       {"instanceGroups", last_.instanceGroups},
                       {"cpuMsMedian", pct(0.5)},
                       {"cpuMsP99", pct(0.99)},
                       {"screenshots", s.captures}};
}

TR_REGISTER_MODULE(Renderer, 900);

} // namespace tr

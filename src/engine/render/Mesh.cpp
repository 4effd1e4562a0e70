/*
 * Makes the built-in shapes and serves meshes by name from a cache. A request takes the cached
 * mesh, else the result of an earlier prefetch, else calls build, which tries the built-in shapes
 * and then the registered sources. The cache and its use stamps have no lock and stay on the main
 * thread, while build also runs on workers. So sources must be registered before the first
 * prefetch, and their functions must bear running several at a time.
 */
#include "engine/render/Mesh.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <future>
#include <map>

#include "detail/AssetFile.h"
#include "engine/core/SceneUse.h"

namespace tr {

namespace {
constexpr float kPi = 3.14159265358979f;

// Adds a triangle whose front faces `n` (swaps the winding when needed).
void tri(MeshData& m, uint32_t a, uint32_t b, uint32_t c, Vec3 n) {
    Vec3 pa = m.vertices[a].position, pb = m.vertices[b].position, pc = m.vertices[c].position;
    if (glm::dot(glm::cross(pb - pa, pc - pa), n) < 0) std::swap(b, c);
    m.indices.insert(m.indices.end(), {a, b, c});
}

uint32_t vert(MeshData& m, Vec3 p, Vec3 n, Vec2 uv) {
    m.vertices.push_back({p, n, uv, 0xffffffffu});
    return static_cast<uint32_t>(m.vertices.size() - 1);
}

// A flat rectangle centred at c spanning c +- u +- v, facing n.
void face(MeshData& m, Vec3 c, Vec3 u, Vec3 v, Vec3 n) {
    // Each face gets four vertices of its own, so neighbouring faces share no normals and the
    // edges between them stay hard.
    uint32_t a = vert(m, c - u - v, n, {0, 1});
    uint32_t b = vert(m, c + u - v, n, {1, 1});
    uint32_t d = vert(m, c + u + v, n, {1, 0});
    uint32_t e = vert(m, c - u + v, n, {0, 0});
    tri(m, a, b, d, n);
    tri(m, a, d, e, n);
}

// Rings of a surface of revolution about Y: (y, radius, normal) per ring.
struct Ring {
    float y, r;
    Vec2 n; // normal in the (radial, y) plane
    float v;
};

// Each ring gets segments + 1 vertices: the last lies on the first but has u = 1 instead of 0, so
// the texture closes at the seam. With 24 segments a row is 25 vertices long. Rings must come in
// order along the surface, since each is joined to the next.
void revolve(MeshData& m, const std::vector<Ring>& rings, int segments) {
    uint32_t base = static_cast<uint32_t>(m.vertices.size());
    for (const Ring& ring : rings)
        for (int s = 0; s <= segments; ++s) {
            float a = 2 * kPi * s / segments;
            Vec3 dir(std::sin(a), 0, std::cos(a));
            Vec3 n = glm::normalize(dir * ring.n.x + Vec3(0, ring.n.y, 0));
            vert(m, dir * ring.r + Vec3(0, ring.y, 0), n, {float(s) / segments, ring.v});
        }
    uint32_t row = segments + 1;
    for (size_t i = 0; i + 1 < rings.size(); ++i)
        for (int s = 0; s < segments; ++s) {
            uint32_t a = base + i * row + s, b = a + 1, c = a + row, d = c + 1;
            // Only the side matters here, as tri uses it to choose the winding. Where two opposite
            // corner normals cancel out, the other diagonal decides.
            Vec3 n = m.vertices[a].normal + m.vertices[d].normal;
            if (glm::length(n) < 1e-6f) n = m.vertices[b].normal + m.vertices[c].normal;
            // Degenerate triangles at the poles are skipped.
            if (rings[i].r > 1e-6f) tri(m, a, b, d, n);
            if (rings[i + 1].r > 1e-6f) tri(m, a, d, c, n);
        }
}

void disc(MeshData& m, float y, float r, Vec3 n, int segments) {
    uint32_t c = vert(m, {0, y, 0}, n, {0.5f, 0.5f});
    uint32_t first = static_cast<uint32_t>(m.vertices.size());
    for (int s = 0; s <= segments; ++s) {
        float a = 2 * kPi * s / segments;
        vert(m, {std::sin(a) * r, y, std::cos(a) * r}, n,
             {0.5f + 0.5f * std::sin(a), 0.5f - 0.5f * std::cos(a)});
    }
    for (int s = 0; s < segments; ++s)
        tri(m, c, first + s, first + s + 1, n);
}

// A static inside a function exists from its first use, so sources can be added during static
// initialisation, whatever the order of the files.
std::vector<std::pair<MeshLibrary::Claim, MeshLibrary::Build>>& sources() {
    static std::vector<std::pair<MeshLibrary::Claim, MeshLibrary::Build>> s;
    return s;
}

// A mesh read or built, or why it could not be.
struct Loaded {
    MeshRef mesh;
    std::string why;
};

// The built-in shapes by the names scenes give them; null for any other name.
using MakePrimitive = MeshData (*)();
MakePrimitive primitiveMaker(const std::string& name) {
    // The lambdas fill in the default segment and ring counts, which a plain pointer to sphere or
    // capsule would not carry.
    static const std::map<std::string, MakePrimitive> makers = {
        {"box", [] { return primitives::box(); }},
        {"sphere", [] { return primitives::sphere(); }},
        {"cylinder", [] { return primitives::cylinder(); }},
        {"capsule", [] { return primitives::capsule(); }},
        {"plane", [] { return primitives::plane(); }},
        {"quad", [] { return primitives::quad(); }},
        {"wedge", [] { return primitives::wedge(); }},
    };
    auto it = makers.find(name);
    return it == makers.end() ? nullptr : it->second;
}

Loaded build(const std::string& name) {
    MeshData m;
    Loaded out;
    bool ok = true;
    if (MakePrimitive make = primitiveMaker(name))
        m = make();
    else {
        ok = false;
        out.why = "no reader for this kind of mesh";
        for (auto& [claims, make] : sources())
            if (claims(name)) {
                // The first source that claims the name decides: if it fails, its reason is
                // reported and no later source is asked.
                ok = make(name, m, out.why);
                break;
            }
    }
    if (!ok) return out;
    m.name = name;
    // Each build takes a fresh id, so a file dropped from the cache and read again counts as a
    // different mesh.
    m.id = nextMeshId();
    m.computeBounds();
    out.mesh = std::make_shared<const MeshData>(std::move(m));
    return out;
}

// Main thread only; the workers only build. Files' meshes are kept while the
// running scene or the one before used them (SceneUse.h); primitives for good.
struct Entry {
    // A prefetched entry has only `coming`; get moves the result into `mesh` and lets the future
    // go.
    MeshRef mesh;
    std::shared_future<Loaded> coming; // being read on a worker
    SceneUse::Stamp used = 0;
};
std::map<std::string, Entry>& cache() {
    static std::map<std::string, Entry> c;
    return c;
}
SceneUse& use() {
    static SceneUse u;
    return u;
}

struct Sweep {
    Sweep() {
        addCacheSweep([] {
            for (auto it = cache().begin(); it != cache().end();) {
                Entry& e = it->second;
                if (MeshLibrary::isPrimitive(it->first) || use().keeps(e.used)) {
                    ++it;
                    continue;
                }
                // Waits for a worker still reading before the entry goes. Futures handed out by
                // whenReady hold their own share of the result and stay good after the erase.
                if (e.coming.valid()) e.coming.wait();
                it = cache().erase(it);
            }
        });
    }
} gSweep;

// Files are keyed by resolved path, so names that lead to the same path share one mesh, which
// bears the name it was first built with.
std::string keyOf(const std::string& name) {
    return MeshLibrary::isPrimitive(name) ? name : detail::assetFile(name);
}
} // namespace

uint64_t nextMeshId() {
    // Atomic because several workers may finish a build at once. Counting starts at 1, which
    // leaves 0 free.
    static std::atomic<uint64_t> next{1};
    return next++;
}

uint32_t packColor(Vec4 c) {
    // Red lands in the lowest byte: (1, 0.5, 0, 1) gives 255, 128, 0, 255, packed as 0xff0080ff.
    // Values outside 0..1 are clamped, so brighter colours are lost.
    auto b = [](float x) { return static_cast<uint32_t>(std::lround(clamp01(x) * 255.0f)); };
    return b(c.r) | b(c.g) << 8 | b(c.b) << 16 | b(c.a) << 24;
}

Vec4 unpackColor(uint32_t c) {
    return Vec4(c & 255, (c >> 8) & 255, (c >> 16) & 255, (c >> 24) & 255) / 255.0f;
}

void MeshData::computeBounds() {
    if (vertices.empty()) {
        boundsMin = boundsMax = Vec3(0);
        return;
    }
    // Starts from a real vertex, not from zero, or a mesh away from the origin would get a box
    // stretched to reach it.
    boundsMin = boundsMax = vertices[0].position;
    for (auto& v : vertices) {
        boundsMin = glm::min(boundsMin, v.position);
        boundsMax = glm::max(boundsMax, v.position);
    }
}

void MeshData::append(const MeshData& m, const Mat4& xf) {
    uint32_t base = static_cast<uint32_t>(vertices.size());
    // The inverse transpose keeps normals upright on their faces under uneven scale: with x scaled
    // by 2, the normal (1, 1, 0) must become (0.5, 1, 0), not (2, 1, 0), before it is made unit
    // length.
    glm::mat3 nm = glm::transpose(glm::inverse(glm::mat3(xf)));
    // A mirroring transform turns the winding inside out; flip it back.
    bool mirrored = glm::determinant(glm::mat3(xf)) < 0;
    vertices.reserve(vertices.size() + m.vertices.size());
    for (const Vertex& v : m.vertices) {
        Vertex w = v;
        w.position = Vec3(xf * Vec4(v.position, 1));
        Vec3 n = nm * v.normal;
        float len = glm::length(n);
        // A normal that came in as zero has no direction to keep and would divide by zero, so it
        // points up.
        w.normal = len > 1e-12f ? n / len : Vec3(0, 1, 0);
        vertices.push_back(w);
    }
    indices.reserve(indices.size() + m.indices.size());
    // Indices left over after the last whole triangle are dropped. The rest shift by the vertices
    // already here: with 24 present, index 3 becomes 27.
    for (size_t i = 0; i + 2 < m.indices.size(); i += 3) {
        uint32_t a = base + m.indices[i], b = base + m.indices[i + 1], c = base + m.indices[i + 2];
        if (mirrored) std::swap(b, c);
        indices.insert(indices.end(), {a, b, c});
    }
}

namespace primitives {

MeshData box() {
    MeshData m;
    m.name = "box";
    const float h = 0.5f;
    face(m, {h, 0, 0}, {0, 0, -h}, {0, h, 0}, {1, 0, 0});
    face(m, {-h, 0, 0}, {0, 0, h}, {0, h, 0}, {-1, 0, 0});
    face(m, {0, h, 0}, {h, 0, 0}, {0, 0, -h}, {0, 1, 0});
    face(m, {0, -h, 0}, {h, 0, 0}, {0, 0, h}, {0, -1, 0});
    face(m, {0, 0, h}, {h, 0, 0}, {0, h, 0}, {0, 0, 1});
    face(m, {0, 0, -h}, {-h, 0, 0}, {0, h, 0}, {0, 0, -1});
    m.computeBounds();
    return m;
}

MeshData sphere(int segments, int rings) {
    MeshData m;
    m.name = "sphere";
    std::vector<Ring> rs;
    for (int i = 0; i <= rings; ++i) {
        // In float, the sine at the bottom pole is rounding noise, not exactly zero, which is why
        // revolve compares radii with 1e-6.
        float t = kPi * i / rings; // 0 at the top pole
        rs.push_back(
            {0.5f * std::cos(t), 0.5f * std::sin(t), {std::sin(t), std::cos(t)}, float(i) / rings});
    }
    revolve(m, rs, segments);
    m.computeBounds();
    return m;
}

MeshData cylinder(int segments) {
    MeshData m;
    m.name = "cylinder";
    // The caps bring their own rim vertices with upright normals, so the side's level normals do
    // not blend into them and the rim stays sharp.
    revolve(m, {{0.5f, 0.5f, {1, 0}, 0}, {-0.5f, 0.5f, {1, 0}, 1}}, segments);
    disc(m, 0.5f, 0.5f, {0, 1, 0}, segments);
    disc(m, -0.5f, 0.5f, {0, -1, 0}, segments);
    m.computeBounds();
    return m;
}

MeshData capsule(int segments, int rings) {
    MeshData m;
    m.name = "capsule";
    std::vector<Ring> rs;
    // Both halves include an equator ring, at y = 0.5 and y = -0.5. revolve joins these two into
    // the straight side, which takes v from 0.25 to 0.75; the whole shape is 2 high and 1 wide.
    for (int i = 0; i <= rings; ++i) { // top half sphere, pole to equator
        float t = 0.5f * kPi * i / rings;
        rs.push_back({0.5f + 0.5f * std::cos(t),
                      0.5f * std::sin(t),
                      {std::sin(t), std::cos(t)},
                      0.25f * i / rings});
    }
    for (int i = 0; i <= rings; ++i) { // bottom half, equator to pole
        float t = 0.5f * kPi + 0.5f * kPi * i / rings;
        rs.push_back({-0.5f + 0.5f * std::cos(t),
                      0.5f * std::sin(t),
                      {std::sin(t), std::cos(t)},
                      0.75f + 0.25f * i / rings});
    }
    revolve(m, rs, segments);
    m.computeBounds();
    return m;
}

MeshData plane() {
    MeshData m;
    m.name = "plane";
    face(m, {0, 0, 0}, {0.5f, 0, 0}, {0, 0, -0.5f}, {0, 1, 0});
    m.computeBounds();
    return m;
}

MeshData quad() {
    MeshData m;
    m.name = "quad";
    // Faces -Z, toward a camera that looks along its +Z.
    face(m, {0, 0, 0}, {0.5f, 0, 0}, {0, 0.5f, 0}, {0, 0, -1});
    m.computeBounds();
    return m;
}

MeshData wedge() {
    MeshData m;
    m.name = "wedge";
    const float h = 0.5f;
    face(m, {0, -h, 0}, {h, 0, 0}, {0, 0, h}, {0, -1, 0}); // bottom
    face(m, {0, 0, h}, {h, 0, 0}, {0, h, 0}, {0, 0, 1});   // back
    Vec3 sn = glm::normalize(Vec3(0, 1, -1));              // slope
    // The slope climbs from the bottom edge at z = -0.5 to the top edge at z = 0.5, so each side
    // needs a single triangle.
    face(m, {0, 0, 0}, {h, 0, 0}, {0, h, h}, sn);
    for (float sx : {-h, h}) { // sides
        Vec3 n(sx > 0 ? 1.0f : -1.0f, 0, 0);
        uint32_t a = vert(m, {sx, -h, -h}, n, {0, 1});
        uint32_t b = vert(m, {sx, -h, h}, n, {1, 1});
        uint32_t c = vert(m, {sx, h, h}, n, {1, 0});
        tri(m, a, b, c, n);
    }
    m.computeBounds();
    return m;
}

} // namespace primitives

bool MeshLibrary::isPrimitive(const std::string& n) { return primitiveMaker(n) != nullptr; }

MeshRef MeshLibrary::get(const std::string& name, std::string* error) {
    std::string key = keyOf(name);
    auto it = cache().find(key);
    if (it != cache().end() && it->second.mesh) {
        use().mark(it->second.used);
        return it->second.mesh;
    }
    // Blocks until the worker is done if the mesh was prefetched, so the file is not read twice;
    // otherwise it is built on this thread.
    Loaded l =
        it != cache().end() && it->second.coming.valid() ? it->second.coming.get() : build(name);
    if (!l.mesh) {
        if (it != cache().end()) cache().erase(it); // a failure is tried again next time
        if (error) *error = l.why;
        return nullptr;
    }
    Entry& e = cache()[key];
    e.mesh = l.mesh;
    e.coming = {};
    use().mark(e.used);
    return e.mesh;
}

void MeshLibrary::prefetch(const std::string& name) {
    if (isPrimitive(name)) return;
    std::string key = keyOf(name);
    Entry& e = cache()[key];
    // Marked before the early return, so a repeated prefetch still keeps a loaded mesh through the
    // next sweep.
    use().mark(e.used);
    if (e.mesh || e.coming.valid()) return;
    e.coming = std::async(std::launch::async, build, name).share();
}

// The future yields a mesh even when the file cannot be read: the box then stands in, and the
// reason is not passed on.
std::shared_future<MeshRef> MeshLibrary::whenReady(const std::string& name) {
    auto ready = [](MeshRef m) {
        std::promise<MeshRef> now;
        now.set_value(std::move(m));
        return now.get_future().share();
    };
    if (isPrimitive(name)) return ready(get(name));
    std::string key = keyOf(name);
    auto it = cache().find(key);
    if (it == cache().end() || (!it->second.mesh && !it->second.coming.valid())) {
        prefetch(name);
        it = cache().find(key);
    }
    Entry& e = it->second;
    use().mark(e.used);
    if (e.mesh) return ready(e.mesh);
    // Fetched now because the deferred function runs on whichever thread first waits for it, and
    // that thread must not touch the cache. Adding the box to the std::map leaves `e` valid.
    MeshRef box = get("box");
    std::shared_future<Loaded> coming = e.coming;
    // Deferred means no further thread is started, but wait_for reports `deferred` rather than
    // ready until someone calls get or wait.
    return std::async(std::launch::deferred,
                      [coming, box] {
                          const Loaded& l = coming.get();
                          return l.mesh ? l.mesh : box;
                      })
        .share();
}

void MeshLibrary::clearCache() {
    for (auto& [key, e] : cache())
        if (e.coming.valid()) e.coming.wait();
    cache().clear();
}

void MeshLibrary::addSource(Claim claims, Build build) {
    // Order counts: build asks the sources in the order they were added.
    sources().emplace_back(std::move(claims), std::move(build));
}

} // namespace tr

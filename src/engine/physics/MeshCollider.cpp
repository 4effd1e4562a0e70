#include "engine/physics/MeshCollider.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <fstream>
#include <future>
#include <iterator>
#include <map>
#include <mutex>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string_view>
#include <vector>

#include "detail/PhysicsInternal.h"
#include "engine/core/Engine.h"
#include "engine/core/JsonText.h"
#include "engine/core/Log.h"
#include "engine/core/SceneUse.h"

#include <BulletCollision/CollisionDispatch/btInternalEdgeUtility.h>

namespace tr {

namespace {
void startReading(const std::string& mesh);
} // namespace

TR_REGISTER(MeshCollider) {
    t.inherit<Collider>();
    t.field("mesh", &MeshCollider::mesh);
    t.preload([](const json& j, Vec3) {
        if (auto it = j.find("mesh"); it != j.end() && it->is_string())
            startReading(it->get<std::string>());
    });
}

namespace {

// A static inside the function exists from the first call on, so readers can be added even from
// another file's start-up code.
std::map<std::string, MeshCollider::MeshReader>& readers() {
    static std::map<std::string, MeshCollider::MeshReader> r;
    return r;
}

// A mesh read and built (or why not), and where the cache keeps it: built
// meshes stay while a collider holds them; one being read on a worker stays
// until a collider takes it. Main thread only; workers only read and build.
struct Built {
    std::shared_ptr<const detail::MeshData> mesh;
    std::string error;
};
struct Cached {
    std::weak_ptr<const detail::MeshData> built;
    std::shared_future<Built> coming;
    // Built meshes stay built when their scene goes: the game reloads one
    // location for every stage and retry, and a road deck's tree takes tens of
    // milliseconds. Held while the running scene or the one before used it.
    std::shared_ptr<const detail::MeshData> kept;
    SceneUse::Stamp used = 0;
};
std::map<std::string, Cached>& meshCache() {
    static std::map<std::string, Cached> c;
    return c;
}
// The cache and the readers: a scene read ahead on a worker starts meshes too.
std::mutex& cacheMutex() {
    static std::mutex m;
    return m;
}

SceneUse& meshUse() {
    static SceneUse u;
    return u;
}

struct Sweep {
    Sweep() {
        addCacheSweep([] {
            // Waited for and let go of outside the lock: a mesh's tree and edge
            // work may still be running, and readers on workers need the cache.
            std::vector<Cached> gone;
            {
                std::lock_guard<std::mutex> lock(cacheMutex());
                for (auto it = meshCache().begin(); it != meshCache().end();) {
                    if (meshUse().keeps(it->second.used)) {
                        ++it;
                        continue;
                    }
                    gone.push_back(std::move(it->second));
                    it = meshCache().erase(it);
                }
            }
            for (Cached& c : gone)
                if (c.coming.valid()) c.coming.wait();
        });
    }
} gSweep;

// Holds a built mesh in the cache for the running scene.
void keep(const std::string& file, const std::shared_ptr<const detail::MeshData>& m) {
    Cached& c = meshCache()[file];
    c.built = m;
    c.kept = m;
    meshUse().mark(c.used);
}

// The mesh files our generators write are one object of two arrays of plain
// numbers. Read straight, they come out as the JSON reader gives them, number
// for number: a whole number as the integer it reads as, any other through
// strtod, both then narrowed to float. Anything else (other keys, a vertex
// count not in triples, an index that is not a whole number from 0, overflow)
// is left to the JSON reader and its errors: false.
struct PlainReader {
    const char* p;
    const char* end;
    void space() {
        while (p < end && (*p == ' ' || *p == '\n' || *p == '\r' || *p == '\t'))
            ++p;
    }
    bool take(char c) {
        space();
        if (p < end && *p == c) {
            ++p;
            return true;
        }
        return false;
    }
    // One number token; `whole` says it has no fraction or exponent.
    bool token(const char*& a, const char*& b, bool& whole) {
        space();
        a = p;
        if (p < end && *p == '-') ++p;
        if (p >= end || *p < '0' || *p > '9') return false;
        if (*p == '0')
            ++p;
        else
            while (p < end && *p >= '0' && *p <= '9')
                ++p;
        whole = true;
        if (p < end && *p == '.') {
            whole = false;
            ++p;
            if (p >= end || *p < '0' || *p > '9') return false;
            while (p < end && *p >= '0' && *p <= '9')
                ++p;
        }
        if (p < end && (*p == 'e' || *p == 'E')) {
            whole = false;
            ++p;
            if (p < end && (*p == '+' || *p == '-')) ++p;
            if (p >= end || *p < '0' || *p > '9') return false;
            while (p < end && *p >= '0' && *p <= '9')
                ++p;
        }
        b = p;
        return b - a < 64;
    }
    // A whole number of at most 18 digits, as a signed or unsigned 64-bit value.
    static bool whole(const char* a, const char* b, bool& negative, uint64_t& u) {
        negative = *a == '-';
        if (negative) ++a;
        if (b - a > 18) return false;
        u = 0;
        for (; a < b; ++a)
            u = u * 10 + uint64_t(*a - '0');
        return true;
    }
    bool floats(std::vector<float>& out) {
        if (!take('[')) return false;
        if (take(']')) return true;
        do {
            const char *a, *b;
            bool isWhole;
            if (!token(a, b, isWhole)) return false;
            bool negative;
            uint64_t u;
            float f;
            if (isWhole) {
                if (!whole(a, b, negative, u)) return false;
                f = negative ? static_cast<float>(-static_cast<int64_t>(u)) : static_cast<float>(u);
            } else {
                char buf[64];
                std::memcpy(buf, a, size_t(b - a));
                buf[b - a] = 0;
                double d = std::strtod(buf, nullptr);
                if (!std::isfinite(d)) return false;
                f = static_cast<float>(d);
            }
            out.push_back(f);
        } while (take(','));
        return take(']');
    }
    bool indices(std::vector<uint32_t>& out) {
        if (!take('[')) return false;
        if (take(']')) return true;
        do {
            const char *a, *b;
            bool isWhole, negative;
            uint64_t u;
            if (!token(a, b, isWhole) || !isWhole || !whole(a, b, negative, u) || negative)
                return false;
            out.push_back(static_cast<uint32_t>(u));
        } while (take(','));
        return take(']');
    }
};

} // namespace

bool detail::readPlainMesh(const std::string& text, std::vector<Vec3>& v,
                           std::vector<uint32_t>& idx) {
    PlainReader r{text.data(), text.data() + text.size()};
    std::vector<float> xyz;
    bool haveV = false, haveT = false;
    if (!r.take('{')) return false;
    do {
        if (!r.take('"')) return false;
        const char* key = r.p;
        while (r.p < r.end && *r.p != '"' && *r.p != '\\')
            ++r.p;
        std::string_view name(key, size_t(r.p - key));
        if (!r.take('"') || !r.take(':')) return false;
        if (name == "vertices" && !haveV) {
            haveV = true;
            if (!r.floats(xyz)) return false;
        } else if (name == "triangles" && !haveT) {
            haveT = true;
            if (!r.indices(idx)) return false;
        } else {
            return false;
        }
    } while (r.take(','));
    if (!r.take('}') || !haveV || !haveT || xyz.size() % 3 != 0) return false;
    r.space();
    if (r.p != r.end) return false;
    v.reserve(xyz.size() / 3);
    for (size_t i = 0; i + 2 < xyz.size(); i += 3)
        v.emplace_back(xyz[i], xyz[i + 1], xyz[i + 2]);
    return true;
}

bool detail::readJsonMeshText(const std::string& text, const std::string& file,
                              std::vector<Vec3>& v, std::vector<uint32_t>& idx,
                              std::string& error) {
    std::string unreadable;
    nlohmann::json j = parseJsonText(text, unreadable);
    if (!unreadable.empty() || !j.is_object() || !j.contains("vertices") ||
        !j.contains("triangles") || !j["vertices"].is_array() || !j["triangles"].is_array()) {
        error = file + ": a mesh file holds {\"vertices\": [...], \"triangles\": [...]}";
        return false;
    }
    const auto& vs = j["vertices"];
    if (vs.size() % 3 != 0) {
        error = file + ": 'vertices' must hold x, y, z triples";
        return false;
    }
    for (size_t i = 0; i + 2 < vs.size(); i += 3) {
        if (!vs[i].is_number() || !vs[i + 1].is_number() || !vs[i + 2].is_number()) {
            error = file + ": 'vertices' holds numbers only";
            return false;
        }
        v.emplace_back(vs[i].get<float>(), vs[i + 1].get<float>(), vs[i + 2].get<float>());
    }
    for (auto& x : j["triangles"]) {
        if (!x.is_number_unsigned()) {
            error = file + ": 'triangles' holds vertex indices only";
            return false;
        }
        idx.push_back(x.get<uint32_t>());
    }
    return true;
}

namespace {

bool readJsonMesh(const std::string& file, std::vector<Vec3>& v, std::vector<uint32_t>& idx,
                  std::string& error) {
    std::ifstream in(file, std::ios::binary);
    if (!in) {
        error = file + ": file not found";
        return false;
    }
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (detail::readPlainMesh(text, v, idx)) return true;
    v.clear();
    idx.clear();
    return detail::readJsonMeshText(text, file, v, idx, error);
}

// Only "v" and "f" lines count; other lines are passed over. Normals and texture coordinates named
// in a face are dropped.
bool readObjMesh(const std::string& file, std::vector<Vec3>& v, std::vector<uint32_t>& idx,
                 std::string& error) {
    std::ifstream in(file);
    if (!in) {
        error = file + ": file not found";
        return false;
    }
    std::string line;
    int lineNo = 0;
    while (std::getline(in, line)) {
        ++lineNo;
        std::istringstream ls(line);
        std::string tag;
        ls >> tag;
        if (tag == "v") {
            Vec3 p;
            if (!(ls >> p.x >> p.y >> p.z)) {
                error = file + ":" + std::to_string(lineNo) + ": bad vertex";
                return false;
            }
            v.push_back(p);
        } else if (tag == "f") {
            std::vector<long> face;
            std::string tok;
            while (ls >> tok) {
                // Text that is no number reads as 0, which the check below refuses because file
                // indices start at 1.
                long k = std::strtol(tok.c_str(), nullptr, 10); // "7/1/3" reads 7
                // With 10 vertices read so far, -1 becomes 10, the latest one, and is stored as 9.
                if (k < 0) k = long(v.size()) + k + 1;          // relative index
                if (k <= 0) {
                    error = file + ":" + std::to_string(lineNo) + ": bad face index";
                    return false;
                }
                face.push_back(k - 1);
            }
            // A quad 0 1 2 3 gives 0 1 2 and 0 2 3; a face of fewer than three corners adds
            // nothing.
            for (size_t i = 2; i < face.size(); ++i) { // fan: polygons become triangles
                idx.push_back(uint32_t(face[0]));
                idx.push_back(uint32_t(face[i - 1]));
                idx.push_back(uint32_t(face[i]));
            }
        }
    }
    return true;
}

std::shared_ptr<btTriangleInfoMap> edgesOf(btTriangleIndexVertexArray* arrays,
                                           btOptimizedBvh* tree) {
    btBvhTriangleMeshShape twin(arrays, true, false);
    twin.setOptimizedBvh(tree, btVector3(1, 1, 1));
    auto map = std::make_shared<btTriangleInfoMap>();
    btGenerateInternalEdgeInfo(&twin, map.get());
    twin.setTriangleInfoMap(nullptr);
    return map;
}

std::shared_ptr<const detail::MeshData>
buildMesh(const std::vector<Vec3>& v, const std::vector<uint32_t>& idx, std::string& error) {
    if (idx.size() < 3 || idx.size() % 3 != 0) {
        error = "a mesh needs whole triangles";
        return nullptr;
    }
    for (uint32_t i : idx)
        if (i >= v.size()) {
            error = "triangle index " + std::to_string(i) + " beyond the " +
                    std::to_string(v.size()) + " vertices";
            return nullptr;
        }
    for (const Vec3& p : v)
        if (!std::isfinite(p.x + p.y + p.z)) {
            error = "a vertex is not a finite number";
            return nullptr;
        }
    static std::atomic<uint64_t> nextId{1};
    auto m = std::make_shared<detail::MeshData>();
    m->id = nextId++;
    m->vertices.reserve(v.size() * 3);
    for (const Vec3& p : v) {
        m->vertices.push_back(p.x);
        m->vertices.push_back(p.y);
        m->vertices.push_back(p.z);
    }
    m->indices.assign(idx.begin(), idx.end());
    m->arrays = std::make_unique<btTriangleIndexVertexArray>(
        int(m->indices.size() / 3), m->indices.data(), int(3 * sizeof(int)), int(v.size()),
        m->vertices.data(), int(3 * sizeof(float)));
    m->shape = std::make_unique<btBvhTriangleMeshShape>(m->arrays.get(), true, true);
    // Without it a body sliding over the mesh catches on the edges between its
    // triangles and hops or tumbles. Rays need only the tree: the edge data is
    // built meanwhile on a worker, over a twin shape sharing the mesh's arrays
    // and tree (the real shape is in use), and the first contact takes it.
    m->edgesComing =
        std::async(std::launch::async, edgesOf, m->arrays.get(), m->shape->getOptimizedBvh())
            .share();
    return m;
}

// Reads `file` with `reader` (an added one), else in a built-in format, and
// builds its tree; `mesh` is the name errors give.
Built readAndBuild(const std::string& file, const std::string& ext, const std::string& mesh,
                   const MeshCollider::MeshReader& reader) {
    std::vector<Vec3> v;
    std::vector<uint32_t> idx;
    Built b;
    bool ok;
    if (reader)
        ok = reader(file, v, idx, b.error);
    else if (ext == "obj")
        ok = readObjMesh(file, v, idx, b.error);
    else if (ext == "json")
        ok = readJsonMesh(file, v, idx, b.error);
    else {
        b.error = "mesh '" + mesh + "': unknown mesh format";
        return b;
    }
    if (!ok) return b;
    b.mesh = buildMesh(v, idx, b.error);
    if (!b.mesh) b.error = "mesh '" + mesh + "': " + b.error;
    return b;
}

std::string extensionOf(const std::string& file) { return file.substr(file.find_last_of('.') + 1); }

} // namespace

namespace {
// Reads and builds a mesh file on a worker unless it is built or coming; the
// first physics step that needs it takes it (files of added readers are read
// then, on the main thread).
void startReading(const std::string& mesh) {
    Engine* e = Engine::current();
    if (!e || !Engine::isAssetName(mesh)) return;
    std::string file = e->assetPath(mesh);
    std::string ext = extensionOf(file);
    std::lock_guard<std::mutex> lock(cacheMutex());
    if (readers().count(ext) || (ext != "json" && ext != "obj")) return;
    Cached& c = meshCache()[file];
    meshUse().mark(c.used);
    if (c.built.expired() && !c.coming.valid())
        c.coming = std::async(std::launch::async, readAndBuild, file, ext, mesh,
                              MeshCollider::MeshReader{})
                       .share();
}
} // namespace

void MeshCollider::onSwitchOn() {
    // On a worker from now (or since its scene was read), while the scene
    // finishes loading.
    if (!own_) startReading(mesh);
    Collider::onSwitchOn();
}

void MeshCollider::addMeshReader(const std::string& extension, MeshReader reader) {
    std::lock_guard<std::mutex> lock(cacheMutex());
    readers()[extension] = std::move(reader);
}

// Bad triangles leave own_ empty, so describe() goes back to the mesh file. A collider that is
// already live needs refresh() to show the change. These meshes stay out of the cache.
void MeshCollider::setTriangles(std::vector<Vec3> vertices, std::vector<uint32_t> indices) {
    std::string error;
    own_ = buildMesh(vertices, indices, error);
    if (!own_)
        log("MeshCollider on '" + (object() ? object()->path() : std::string("?")) + "': " + error);
}

bool MeshCollider::describe(detail::ShapeDesc& out, Vec3 scale, std::string& error) {
    std::shared_ptr<const detail::MeshData> m = own_;
    if (!m) {
        if (!Engine::isAssetName(mesh)) {
            error = mesh.empty() ? "no mesh given"
                                 : "mesh path '" + mesh + "' must name a file under assets/";
            return false;
        }
        std::string file = engine().assetPath(mesh);
        std::shared_future<Built> coming;
        {
            std::lock_guard<std::mutex> lock(cacheMutex());
            if (auto it = meshCache().find(file); it != meshCache().end()) {
                m = it->second.built.lock();
                if (!m) coming = it->second.coming;
            }
        }
        if (!m && coming.valid()) {
            const Built& b = coming.get();
            std::lock_guard<std::mutex> lock(cacheMutex());
            auto it = meshCache().find(file);
            if (!b.mesh) {
                if (it != meshCache().end()) meshCache().erase(it); // tried again next time
                error = b.error;
                return false;
            }
            m = b.mesh;
            if (it != meshCache().end()) it->second.coming = {};
        }
        if (!m) {
            std::string ext = extensionOf(file);
            MeshReader reader;
            {
                std::lock_guard<std::mutex> lock(cacheMutex());
                if (auto r = readers().find(ext); r != readers().end()) reader = r->second;
            }
            Built b = readAndBuild(file, ext, mesh, reader);
            if (!b.mesh) {
                error = b.error;
                return false;
            }
            m = b.mesh;
        }
        std::lock_guard<std::mutex> lock(cacheMutex());
        keep(file, m);
    }
    out.kind = detail::ShapeDesc::Mesh;
    out.mesh = m;
    out.meshScale = scale;
    out.offset = center * scale;
    return true;
}

} // namespace tr

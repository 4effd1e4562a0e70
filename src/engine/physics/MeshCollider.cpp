#include "engine/physics/MeshCollider.h"

#include <algorithm>
#include <cmath>
#include <fstream>
#include <future>
#include <list>
#include <map>
#include <nlohmann/json.hpp>
#include <sstream>

#include "detail/PhysicsInternal.h"
#include "engine/core/Engine.h"
#include "engine/core/Log.h"

#include <BulletCollision/CollisionDispatch/btInternalEdgeUtility.h>

namespace tr {

TR_REGISTER(MeshCollider) {
    t.inherit<Collider>();
    t.field("mesh", &MeshCollider::mesh);
}

namespace {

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
};
std::map<std::string, Cached>& meshCache() {
    static std::map<std::string, Cached> c;
    return c;
}

// The most recently used meshes stay built when their scene goes: the game
// reloads one location for every stage and retry, and a road deck's tree and
// edge data take tens of milliseconds to build.
constexpr size_t kKeptMeshes = 16;
void keepRecent(const std::shared_ptr<const detail::MeshData>& m) {
    static std::list<std::shared_ptr<const detail::MeshData>> recent; // most recent first
    auto it = std::find(recent.begin(), recent.end(), m);
    if (it != recent.end())
        recent.splice(recent.begin(), recent, it);
    else
        recent.push_front(m);
    if (recent.size() > kKeptMeshes) recent.pop_back();
}

bool readJsonMesh(const std::string& file, std::vector<Vec3>& v, std::vector<uint32_t>& idx,
                  std::string& error) {
    std::ifstream in(file);
    if (!in) {
        error = file + ": file not found";
        return false;
    }
    nlohmann::json j = nlohmann::json::parse(in, nullptr, false);
    if (j.is_discarded() || !j.is_object() || !j.contains("vertices") || !j.contains("triangles") ||
        !j["vertices"].is_array() || !j["triangles"].is_array()) {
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
                long k = std::strtol(tok.c_str(), nullptr, 10); // "7/1/3" reads 7
                if (k < 0) k = long(v.size()) + k + 1;          // relative index
                if (k <= 0) {
                    error = file + ":" + std::to_string(lineNo) + ": bad face index";
                    return false;
                }
                face.push_back(k - 1);
            }
            for (size_t i = 2; i < face.size(); ++i) { // fan: polygons become triangles
                idx.push_back(uint32_t(face[0]));
                idx.push_back(uint32_t(face[i - 1]));
                idx.push_back(uint32_t(face[i]));
            }
        }
    }
    return true;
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
    auto m = std::make_shared<detail::MeshData>();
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
    // Without it a body sliding over the mesh catches on the edges between
    // its triangles and hops or tumbles.
    m->edges = std::make_unique<btTriangleInfoMap>();
    btGenerateInternalEdgeInfo(m->shape.get(), m->edges.get());
    return m;
}

// Reads `file` in one of the built-in formats and builds its tree; the same
// errors as describe() gives.
Built readAndBuild(const std::string& file, const std::string& ext, const std::string& mesh) {
    std::vector<Vec3> v;
    std::vector<uint32_t> idx;
    Built b;
    bool ok =
        ext == "obj" ? readObjMesh(file, v, idx, b.error) : readJsonMesh(file, v, idx, b.error);
    if (!ok) return b;
    b.mesh = buildMesh(v, idx, b.error);
    if (!b.mesh) b.error = "mesh '" + mesh + "': " + b.error;
    return b;
}

bool validMeshPath(const std::string& mesh) {
    return !mesh.empty() && mesh.find("..") == std::string::npos && mesh[0] != '/';
}

std::string extensionOf(const std::string& file) { return file.substr(file.find_last_of('.') + 1); }

} // namespace

void MeshCollider::onSwitchOn() {
    // Read and built on a worker from now, while the scene finishes loading;
    // the first physics step takes it (files of added readers are read then).
    if (!own_ && validMeshPath(mesh)) {
        std::string file = engine().assetPath(mesh);
        std::string ext = extensionOf(file);
        if (!readers().count(ext) && (ext == "json" || ext == "obj")) {
            Cached& c = meshCache()[file];
            if (c.built.expired() && !c.coming.valid())
                c.coming = std::async(std::launch::async, readAndBuild, file, ext, mesh).share();
        }
    }
    Collider::onSwitchOn();
}

void MeshCollider::addMeshReader(const std::string& extension, MeshReader reader) {
    readers()[extension] = std::move(reader);
}

void MeshCollider::setTriangles(std::vector<Vec3> vertices, std::vector<uint32_t> indices) {
    std::string error;
    own_ = buildMesh(vertices, indices, error);
    if (!own_)
        log("MeshCollider on '" + (object() ? object()->path() : std::string("?")) + "': " + error);
}

bool MeshCollider::describe(detail::ShapeDesc& out, Vec3 scale, std::string& error) {
    std::shared_ptr<const detail::MeshData> m = own_;
    if (!m) {
        if (!validMeshPath(mesh)) {
            error = mesh.empty() ? "no mesh given"
                                 : "mesh path '" + mesh + "' must name a file under assets/";
            return false;
        }
        std::string file = engine().assetPath(mesh);
        if (auto it = meshCache().find(file); it != meshCache().end()) {
            Cached& c = it->second;
            m = c.built.lock();
            if (!m && c.coming.valid()) {
                Built b = c.coming.get();
                c.coming = {};
                if (!b.mesh) {
                    meshCache().erase(it); // tried again next time
                    error = b.error;
                    return false;
                }
                m = b.mesh;
                c.built = m;
            }
        }
        if (!m) {
            std::vector<Vec3> v;
            std::vector<uint32_t> idx;
            std::string ext = extensionOf(file);
            bool ok;
            if (auto r = readers().find(ext); r != readers().end())
                ok = r->second(file, v, idx, error);
            else if (ext == "obj")
                ok = readObjMesh(file, v, idx, error);
            else if (ext == "json")
                ok = readJsonMesh(file, v, idx, error);
            else {
                error = "mesh '" + mesh + "': unknown mesh format";
                return false;
            }
            if (!ok) return false;
            m = buildMesh(v, idx, error);
            if (!m) {
                error = "mesh '" + mesh + "': " + error;
                return false;
            }
            meshCache()[file].built = m;
        }
        keepRecent(m);
    }
    out.kind = detail::ShapeDesc::Mesh;
    out.mesh = m;
    out.meshScale = scale;
    out.offset = center * scale;
    return true;
}

} // namespace tr

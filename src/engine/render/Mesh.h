#pragma once
// Triangle meshes on the CPU side: the built-in primitives, height-field
// terrain and meshes read from our own glTF files. The renderer uploads them;
// game code only names them.
//
// Built-in primitives (object space, centred on the origin unless said):
//   "box"      1 x 1 x 1
//   "sphere"   diameter 1
//   "cylinder" diameter 1, height 1 along Y
//   "capsule"  diameter 1, height 2 along Y (two half spheres and a tube)
//   "plane"    1 x 1 in XZ, facing +Y
//   "quad"     1 x 1 in XY, facing -Z (towards a camera that looks along +Z)
//   "wedge"    ramp in a 1 x 1 x 1 box: low edge at the front (-Z), full height at the back
// Files: "meshes/x.gltf" / ".glb" (our glTF files), "terrain:heightfields/x.png"
// or "terrain:heightfields/x.json" (a height field, see HeightField.h).
// Front faces wind clockwise as seen from outside (left-handed frame).
#include <cstdint>
#include <functional>
#include <future>
#include <memory>
#include <string>
#include <vector>

#include "engine/core/Math.h"

namespace tr {

struct Vertex {
    Vec3 position{0};
    Vec3 normal{0, 1, 0};
    Vec2 uv{0};
    uint32_t color = 0xffffffffu; // RGBA8, multiplies the material colour
};

struct MeshData {
    // Unique in the process for meshes the mesh library and the renderer make
    // (nextMeshId), 0 for others: what GL keeps of a mesh is never taken for a
    // new mesh that comes to the freed one's address.
    uint64_t id = 0;
    std::string name;
    std::vector<Vertex> vertices;
    std::vector<uint32_t> indices; // triangle list
    Vec3 boundsMin{0}, boundsMax{0};
    // A height-field grid (MeshTerrain.h) of gridX x gridZ samples, row by row,
    // two triangles per cell; 0 for any other mesh.
    int gridX = 0, gridZ = 0;

    size_t triangleCount() const { return indices.size() / 3; }
    void computeBounds();
    // Appends `m` transformed by `xf` (normals by its rotation/scale part).
    void append(const MeshData& m, const Mat4& xf);
};

using MeshRef = std::shared_ptr<const MeshData>;

uint64_t nextMeshId();

uint32_t packColor(Vec4 c); // 0..1 floats to RGBA8
Vec4 unpackColor(uint32_t c);

namespace primitives {
MeshData box();
MeshData sphere(int segments = 20, int rings = 12);
MeshData cylinder(int segments = 20);
MeshData capsule(int segments = 20, int rings = 6);
MeshData plane();
MeshData quad();
MeshData wedge();
} // namespace primitives

class MeshLibrary {
  public:
    // The mesh of that name, built or loaded once. For a file that cannot be
    // read: nullptr and `error` says why (callers fall back to a box).
    static MeshRef get(const std::string& name, std::string* error = nullptr);
    // Starts reading a mesh file on a worker, so a later get() finds it ready
    // (or waits for it). Nothing for primitives or meshes already there.
    static void prefetch(const std::string& name);
    // The mesh as soon as it is there, for a worker to wait on (the main thread
    // calls this): the box when it cannot be read (get() then says why).
    static std::shared_future<MeshRef> whenReady(const std::string& name);
    static bool isPrimitive(const std::string& name);
    static void clearCache();

    // A kind of mesh file: names that `claims` answers true for are built by
    // `build` (the mesh name as given; false with `error` when it cannot be).
    // The glTF reader and the terrain mesher add themselves; first claim wins.
    using Claim = std::function<bool(const std::string& name)>;
    using Build = std::function<bool(const std::string& name, MeshData& out, std::string& error)>;
    static void addSource(Claim claims, Build build);
};

} // namespace tr

#pragma once
// A static triangle-mesh collider (level geometry). It may sit on a kinematic
// body; on a dynamic body it collides with nothing concave (terrain, meshes).
//
// `mesh` names a file under assets/: .json {"vertices": [x, y, z, ...],
// "triangles": [i0, i1, i2, ...]} or a Wavefront .obj (v / f lines). Other
// formats can be added with addMeshReader. Code may give triangles directly.
// Triangles wind clockwise seen from their front, as for the renderer: contacts
// across inner edges keep the surface's normal only on the front side.
// Meshes named alike are loaded once and shared; the last few used stay
// loaded after their scene goes.
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/physics/Collider.h"

namespace tr {

namespace detail {
struct MeshData;
}

class MeshCollider : public Collider {
    TR_COMPONENT(MeshCollider)
  public:
    std::string mesh;

    // Replaces the file's triangles; call refresh() when already live.
    void setTriangles(std::vector<Vec3> vertices, std::vector<uint32_t> indices);

    using MeshReader = std::function<bool(const std::string& file, std::vector<Vec3>& vertices,
                                          std::vector<uint32_t>& indices, std::string& error)>;
    // Reads files ending in `extension` ("gltf") with `reader` from now on.
    static void addMeshReader(const std::string& extension, MeshReader reader);

    bool describe(detail::ShapeDesc& out, Vec3 scale, std::string& error) override;
    void onSwitchOn() override;

  private:
    std::shared_ptr<const detail::MeshData> own_;
};

} // namespace tr

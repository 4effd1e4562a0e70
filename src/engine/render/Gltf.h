#pragma once
// Reads the triangles of one of our glTF files (.gltf with its buffers, or
// .glb) into a single mesh: every triangle primitive of the default scene,
// placed by its node transforms, with the primitive's base colour factor baked
// into the vertex colours. glTF is right-handed (+X to the left); X is
// mirrored into our left-handed frame. Images in the file are ignored: the
// renderer's material supplies the texture.
#include <string>

#include "engine/render/Mesh.h"

namespace tr {

// False with `error` saying why; `out` is then left empty.
bool loadGltfMesh(const std::string& path, MeshData& out, std::string& error);

} // namespace tr

#pragma once
// Terrain meshes from height fields (HeightField.h). Named in a renderer's
// mesh field as "terrain:PATH" or "terrain:PATH@X,Y,Z", where X,Y,Z is the
// size in metres for a PNG grid (a JSON grid carries its own size). The mesh
// starts at the grid's corner, like the terrain collider, and splits each cell
// along the same diagonal, so the drawn ground is the ground the wheels touch.
// Texture coordinates span the grid once (u along +X, v along +Z, image row j
// on grid row j), for a colour map made for the terrain; steep slopes are
// shaded a little darker.
#include <memory>
#include <string>

#include "engine/core/HeightField.h"
#include "engine/render/Mesh.h"

namespace tr {

// `source` is the part after "terrain:". False with `error` set.
bool buildTerrainMesh(const std::string& source, MeshData& out, std::string& error);
void buildTerrainMesh(const HeightField& field, MeshData& out);

} // namespace tr

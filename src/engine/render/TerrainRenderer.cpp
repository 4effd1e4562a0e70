/*
 * Builds the mesh name from the height field path and size, then hands over to MeshRenderer.
 */
#include "engine/render/TerrainRenderer.h"

#include <cstdio>

namespace tr {

TR_REGISTER(TerrainRenderer) {
    t.field("heightField", &TerrainRenderer::heightField);
    t.field("size", &TerrainRenderer::size);
    t.field<MaterialRef>("material", &TerrainRenderer::material_);
}

void TerrainRenderer::onCreate() {
    meshName_ = "terrain:" + heightField;
    // Size (100, 20, 50) appends "@100,20,50"; a zero x or z appends nothing.
    if (size.x > 0 && size.z > 0) {
        char b[96];
        std::snprintf(b, sizeof b, "@%g,%g,%g", size.x, size.y, size.z);
        meshName_ += b;
    }
    static_ = true;
    MeshRenderer::onCreate();
}

} // namespace tr

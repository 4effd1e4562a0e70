#pragma once
// Draws a height-field terrain (HeightField.h): a static mesh renderer whose
// mesh is built from the grid, placed like the terrain collider (grid corner
// at the object's position, spreading along +X and +Z), so what is drawn is
// what the wheels touch. Scene fields: "heightField" (a path under assets),
// "size" (metres, for a bare PNG grid only) and "material".
#include <string>

#include "engine/render/MeshRenderer.h"

namespace tr {

class TerrainRenderer : public MeshRenderer {
    TR_COMPONENT(TerrainRenderer)
  public:
    std::string heightField;
    Vec3 size{0};

    void onCreate() override;
};

} // namespace tr

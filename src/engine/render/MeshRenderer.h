#pragma once
// Draws a mesh at its object's placement with a material. Scene fields:
//   "mesh":       a primitive ("box", "sphere", "cylinder", "capsule", "plane",
//                 "wedge", "quad"), "meshes/x.gltf" or "terrain:heightfields/x.png"
//   "material":   a material path ("materials/red") or an inline material object
//   "castShadow": a soft blob shadow under the object's bounds
//   "static":     the object never moves: it is merged with the other static
//                 geometry of its material (moving it still works, at the cost
//                 of rebuilding that merged batch)
// Showing and hiding (object or component) and switching the material are
// cheap. A mesh file that cannot be read is logged once and drawn as a box.
#include <string>

#include "engine/core/Component.h"
#include "engine/core/Registry.h"
#include "engine/render/Material.h"
#include "engine/render/Mesh.h"
#include "engine/render/Renderer.h"

namespace tr {

class MeshRenderer : public Component, public DrawPart {
    TR_COMPONENT(MeshRenderer)
  public:
    const MaterialRef& material() const override { return material_; }
    // The material drawn from the next frame on; nullptr draws the fallback grey.
    void setMaterial(MaterialRef m);
    const std::string& mesh() const { return meshName_; }
    void setMesh(const std::string& name);
    bool castShadow() const override { return castShadow_; }
    void setCastShadow(bool on);
    bool isStatic() const override { return static_; }

    // Resolved when first asked for (headless runs never read mesh files
    // unless something asks); never null.
    const MeshRef& meshData() const override;
    std::shared_future<MeshRef> meshSoon() const override;
    const Material& drawMaterial() const override;
    // World-space bounds of the mesh at the current placement.
    void worldBounds(Vec3& min, Vec3& max) const override;
    Component& component() override { return *this; }
    DrawState& drawState() override { return draw_; }

    void onCreate() override;
    void onSwitchOn() override;
    void onSwitchOff() override;

  protected:
    void resolveMesh() const;
    void notifyChanged();

    std::string meshName_ = "box";
    MaterialRef material_;
    bool castShadow_ = false;
    bool static_ = false;

  private:
    mutable MeshRef meshData_;
    DrawState draw_; // the renderer's bookkeeping
};

} // namespace tr

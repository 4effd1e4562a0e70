/*
 * Turns a mesh name and a material into something the renderer can draw, and tells the renderer
 * when either changes. Switching on registers the component and may start reading its mesh file;
 * the mesh is resolved on first use and then kept, which is why const getters can fill it. While
 * the component is not registered its renderer pointer is null, so changes stay within its own
 * fields.
 */
#include "engine/render/MeshRenderer.h"

#include <set>

#include "engine/core/Engine.h"
#include "engine/core/Log.h"
#include "engine/core/Object.h"
#include "engine/render/Renderer.h"

namespace tr {

TR_REGISTER(MeshRenderer) {
    t.field("mesh", &MeshRenderer::meshName_);
    t.field("material", &MeshRenderer::material_);
    t.field("castShadow", &MeshRenderer::castShadow_);
    t.field("static", &MeshRenderer::static_);
}

namespace {
// One line per unreadable mesh file per run, however many renderers name it.
bool firstComplaint(const std::string& name) {
    static std::set<std::string> seen;
    // insert reports true only for a name that was not there yet, so a second renderer naming the
    // same file stays quiet.
    return seen.insert(name).second;
}
} // namespace

void MeshRenderer::resolveMesh() const {
    std::string error;
    MeshRef m = MeshLibrary::get(meshName_, &error);
    if (!m) {
        if (firstComplaint(meshName_))
            log("mesh " + meshName_ + " (object '" + object()->path() + "'): " + error +
                "; drawn as a box");
        m = MeshLibrary::get("box");
    }
    meshData_ = std::move(m);
}

std::shared_future<MeshRef> MeshRenderer::meshSoon() const {
    if (meshData_) return DrawPart::meshSoon();
    return MeshLibrary::whenReady(meshName_);
}

const MeshRef& MeshRenderer::meshData() const {
    if (!meshData_) resolveMesh();
    return meshData_;
}

const Material& MeshRenderer::drawMaterial() const {
    return material_ ? *material_ : *MaterialLibrary::fallback();
}

// Encloses the eight transformed corners of the mesh's box; the bits of i pick max or min per
// axis, so i = 5 is (max x, min y, max z). A rotated mesh can get a larger box than it needs.
void MeshRenderer::worldBounds(Vec3& lo, Vec3& hi) const {
    Mat4 m = object()->worldMatrix();
    const MeshData& d = *meshData();
    lo = Vec3(1e30f);
    hi = Vec3(-1e30f);
    for (int i = 0; i < 8; ++i) {
        Vec3 c((i & 1) ? d.boundsMax.x : d.boundsMin.x, (i & 2) ? d.boundsMax.y : d.boundsMin.y,
               (i & 4) ? d.boundsMax.z : d.boundsMin.z);
        Vec3 w = Vec3(m * Vec4(c, 1));
        lo = glm::min(lo, w);
        hi = glm::max(hi, w);
    }
}

void MeshRenderer::notifyChanged() {
    if (draw_.renderer) draw_.renderer->changed(this);
}

void MeshRenderer::setMaterial(MaterialRef m) {
    if (m == material_) return;
    material_ = std::move(m);
    // A static one leaves its old batch and joins the new material's.
    notifyChanged();
}

void MeshRenderer::setMesh(const std::string& name) {
    // The same name is skipped only once its mesh is resolved.
    if (name == meshName_ && meshData_) return;
    meshName_ = name;
    resolveMesh();
    notifyChanged();
}

void MeshRenderer::setCastShadow(bool on) { castShadow_ = on; }

void MeshRenderer::onCreate() {}

void MeshRenderer::onSwitchOn() {
    if (auto* r = engine().module<Renderer>()) {
        // Read while the scene finishes loading, ready for the first frame.
        if (!meshData_ && r->hasContext()) MeshLibrary::prefetch(meshName_);
        r->add(this);
    }
}

void MeshRenderer::onSwitchOff() {
    if (draw_.renderer) draw_.renderer->remove(this);
}

} // namespace tr

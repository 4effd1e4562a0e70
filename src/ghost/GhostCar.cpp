/*
 * Builds a see-through ghost from a car template by merging its renderers into one body mesh and
 * one mesh per wheel, then poses it from recorded runs. make creates the objects and names their
 * meshes "ghost:template#part"; the mesh source registered here resolves such names through the
 * same cache of parts. After a successful make, place moves the ghost and shows it, while show and
 * setFaint switch its visibility and material.
 */
#include "ghost/GhostCar.h"

#include <algorithm>
#include <map>
#include <memory>

#include "engine/core/Engine.h"
#include "engine/core/Loader.h"
#include "engine/core/Log.h"
#include "engine/core/Object.h"
#include "engine/render/Material.h"
#include "engine/render/MeshRenderer.h"
#include "ghost/GhostRecorder.h"

namespace {

const std::string kPrefix = "ghost:";
const tr::Vec3 kPale{0.82f, 0.9f, 1.0f}; // the ghost's cool white

// Position and rotation without scale. merge uses it as the frame, so the template's scale ends up
// in the vertices and the ghost's objects need none of their own.
tr::Mat4 placementOf(const tr::Object* o) {
    return glm::translate(tr::Mat4(1), o->position()) * glm::mat4_cast(o->rotation());
}

// Checks each activeSelf up to the root, so a part below a switched-off parent counts as hidden
// too.
bool shownInTemplate(const tr::Object* o) {
    for (; o; o = o->parent())
        if (!o->activeSelf()) return false;
    return true;
}

bool under(const tr::Object* o, const tr::Object* top) {
    for (; o; o = o->parent())
        if (o == top) return true;
    return false;
}

// Adds a renderer's mesh to `into`, in the frame of `frame`, in its paled colour.
void merge(const tr::MeshRenderer& r, const tr::Object* frame, tr::MeshData& into) {
    if (!r.enabled() || !shownInTemplate(r.object())) return;
    const tr::Material& m = r.drawMaterial();
    if (m.transparent) return; // halos and glass glows would only cloud it
    tr::MeshRef mesh = tr::MeshLibrary::get(r.mesh());
    if (!mesh) return;
    // Works on a copy, since the library's mesh is shared with whoever else draws it.
    tr::MeshData part = *mesh;
    for (tr::Vertex& v : part.vertices) {
        tr::Vec4 c = tr::unpackColor(v.color) * m.color;
        // Bakes the material's colour into the vertices, so one material serves the whole ghost.
        // Pure red (1, 0, 0) becomes about (0.92, 0.41, 0.45). Alpha is set to 1, leaving the
        // transparency to that material.
        v.color = tr::packColor(tr::Vec4(glm::mix(tr::Vec3(c), kPale, 0.45f), 1.0f));
    }
    // Goes from the renderer's space to the world and from there into the frame, so a wheel's mesh
    // is relative to the wheel and turns about its own origin.
    into.append(part, glm::inverse(placementOf(frame)) * r.object()->worldMatrix());
}

std::map<std::string, std::shared_ptr<const GhostCar::Parts>>& partsCache() {
    static std::map<std::string, std::shared_ptr<const GhostCar::Parts>> c;
    return c;
}

std::shared_ptr<const GhostCar::Parts> partsOf(tr::Engine& e, const std::string& templatePath,
                                               std::string& error) {
    auto& cache = partsCache();
    if (auto it = cache.find(templatePath); it != cache.end()) return it->second;
    auto parts = std::make_shared<GhostCar::Parts>();
    // A failure is not cached, so the next request tries the template again.
    if (!GhostCar::buildParts(e, templatePath, *parts, error)) return nullptr;
    cache[templatePath] = parts;
    return parts;
}

// "ghost:Cars/RW1_1-5#wheel2" -> the template's third wheel.
struct GhostMeshSource {
    GhostMeshSource() {
        tr::MeshLibrary::addSource(
            [](const std::string& name) { return name.rfind(kPrefix, 0) == 0; },
            [](const std::string& name, tr::MeshData& out, std::string& error) {
                // Splits at the last '#'. In the example above it is at index 18, so the template
                // is the 12 characters after the 6 of the prefix, and "wheel2" gives index 2.
                size_t hash = name.rfind('#');
                tr::Engine* e = tr::Engine::current();
                if (hash == std::string::npos || !e) {
                    error = "not a ghost part";
                    return false;
                }
                std::string tpl = name.substr(kPrefix.size(), hash - kPrefix.size());
                std::string part = name.substr(hash + 1);
                auto parts = partsOf(*e, tpl, error);
                if (!parts) return false;
                if (part == "body") {
                    out = parts->body;
                    return true;
                }
                if (part.rfind("wheel", 0) == 0) {
                    size_t i = std::strtoul(part.c_str() + 5, nullptr, 10);
                    if (i < parts->wheels.size()) {
                        out = parts->wheels[i];
                        return true;
                    }
                }
                error = "the car has no part " + part;
                return false;
            });
    }
} gGhostMeshSource;

} // namespace

bool GhostCar::buildParts(tr::Engine& e, const std::string& templatePath, Parts& out,
                          std::string& error) {
    tr::LoadResult r = e.loader().loadTemplate(templatePath);
    if (!r.ok() || r.roots.empty()) {
        error = r.errors.empty() ? "no objects" : r.errors.front();
        return false;
    }
    const tr::Object* root = r.roots.front();
    std::vector<GhostRecorder::WheelLink> wheels = GhostRecorder::wheelsOf(root);
    // Starts from empty parts, so nothing from an earlier use of `out` remains. There is one mesh
    // per wheel link, in the order of wheelsOf, and it stays empty if nothing of that wheel is
    // drawn.
    out = Parts{};
    out.wheels.resize(wheels.size());
    for (auto& o : r.objects) {
        for (auto* mr : o->getAll<tr::MeshRenderer>()) {
            size_t w = 0;
            // Finds the first wheel whose mesh object is this object or an ancestor of it. Running
            // past the end means the renderer belongs to the body.
            while (w < wheels.size() && !under(o.get(), wheels[w].mesh))
                ++w;
            if (w < wheels.size())
                merge(*mr, wheels[w].mesh, out.wheels[w]);
            else
                merge(*mr, root, out.body);
        }
    }
    out.body.computeBounds();
    // Without a drawn body the template is refused, even if its wheels have vertices.
    if (out.body.vertices.empty()) {
        error = "nothing of it is drawn";
        return false;
    }
    return true;
}

// On failure it returns before changing any member, so an earlier ghost stays as it was.
bool GhostCar::make(tr::Engine& e, const std::string& templatePath,
                    const std::vector<GhostMount>& mounts) {
    std::string error;
    auto parts = partsOf(e, templatePath, error);
    if (!parts) {
        tr::log("ghost: the car '" + templatePath + "' cannot be shown: " + error);
        return false;
    }
    tr::Material look;
    look.color = tr::Vec4(1, 1, 1, kAlpha);
    look.transparent = true;
    // The same description is used twice with a different alpha, giving the normal and the faint
    // look. setFaint then only swaps references.
    look_ = tr::MaterialLibrary::shared(look);
    look.color.a = kFaintAlpha;
    faintLook_ = tr::MaterialLibrary::shared(look);
    faint_ = false;
    tr::Vec3 size = parts->body.boundsMax - parts->body.boundsMin;
    // The longest side of the body's bounds; wheels are not counted.
    length_ = std::max({size.x, size.y, size.z});
    auto drawn = [&](tr::Object* o, const std::string& part) {
        auto* mr = o->add<tr::MeshRenderer>();
        mr->setMesh(kPrefix + templatePath + "#" + part);
        mr->setMaterial(look_);
    };
    tr::Object* root = e.createObject("Ghost car");
    drawn(root, "body");
    mounts_ = mounts;
    wheels_.clear();
    // A wheel the template has but the run did not record is left out, and the reverse.
    for (size_t i = 0; i < mounts.size() && i < parts->wheels.size(); ++i) {
        tr::Object* w = e.createObject("Wheel" + std::to_string(i), root);
        drawn(w, "wheel" + std::to_string(i));
        wheels_.emplace_back(w);
    }
    // Stays hidden until the first place, so the ghost does not appear at the origin before it has
    // a pose.
    root->setActive(false);
    root_ = tr::ObjectRef(root);
    return true;
}

void GhostCar::place(const GhostPose& p) {
    tr::Object* root = root_.get();
    if (!root) return;
    root->setPosition(p.position);
    root->setRotation(p.rotation);
    // wheels_ is no longer than mounts_, so the index is valid for both; the second test covers a
    // pose with fewer wheels, whose remaining wheels keep their last place.
    for (size_t i = 0; i < wheels_.size() && i < p.wheels.size(); ++i) {
        tr::Object* w = wheels_[i].get();
        if (!w) continue;
        tr::Vec3 pos;
        tr::Quat rot;
        GhostRecorder::placeWheel(mounts_[i], p.wheels[i], pos, rot);
        w->setLocalPosition(pos);
        w->setLocalRotation(rot);
    }
    // Placing also shows the ghost, so to hide it show(false) must come after the last place.
    show(true);
}

void GhostCar::show(bool on) {
    if (tr::Object* root = root_.get(); root && root->activeSelf() != on) root->setActive(on);
}

void GhostCar::setFaint(bool on) {
    // Leaves early when nothing changes, and also when no ghost exists, in which case faint_ keeps
    // its value and still matches the materials in use.
    if (on == faint_ || !root_) return;
    faint_ = on;
    auto use = [&](tr::Object* o) {
        if (auto* mr = o ? o->get<tr::MeshRenderer>() : nullptr)
            mr->setMaterial(on ? faintLook_ : look_);
    };
    use(root_.get());
    for (auto& w : wheels_)
        use(w.get());
}

bool GhostCar::shown() const {
    tr::Object* root = root_.get();
    // Asks for the whole hierarchy, so a ghost under an inactive parent counts as not shown even
    // if its own switch is on.
    return root && root->activeInHierarchy();
}

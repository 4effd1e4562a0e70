#pragma once
// The see-through car a ghost run is shown with: one mesh for the whole body
// and one per wheel, merged from the shown, opaque mesh renderers of the car's
// template (each part's colour kept in the vertex colours, paled), drawn in
// one shared see-through material. So a four-wheeled car costs five draw
// calls; it has no colliders, sounds, scripts or shadow, and nothing in the
// world meets it.
//
// The meshes come from a mesh source: "ghost:<template>#body" and
// "ghost:<template>#wheel<i>" (i from 0, the template's wheel visuals depth
// first), built once per template and run.
#include <string>
#include <vector>

#include "engine/core/Handle.h"
#include "engine/render/Material.h"
#include "engine/render/Mesh.h"
#include "ghost/GhostRun.h"

namespace tr {
class Engine;
class Object;
} // namespace tr

class GhostCar {
  public:
    static constexpr float kAlpha = 0.38f;
    // Fainter while it overlaps the player's car, so the two never flicker
    // through each other.
    static constexpr float kFaintAlpha = 0.14f;

    struct Parts {
        tr::MeshData body;
        std::vector<tr::MeshData> wheels;
    };
    // Merges the template's meshes; false with `error` when it does not load.
    static bool buildParts(tr::Engine& e, const std::string& templatePath, Parts& out,
                           std::string& error);

    // Makes the ghost's objects (hidden) for a car template and the run's wheel
    // mounts; false (logged) when the template gives no car to show.
    bool make(tr::Engine& e, const std::string& templatePath,
              const std::vector<GhostMount>& mounts);
    bool made() const { return static_cast<bool>(root_); }
    // Places the ghost at `p` and shows it.
    void place(const GhostPose& p);
    void show(bool on);
    bool shown() const;
    void setFaint(bool on);
    bool faint() const { return faint_; }
    // Length of the car's body, along its longest side.
    float length() const { return length_; }
    tr::Object* root() const { return root_.get(); }

  private:
    tr::ObjectRef root_;
    std::vector<tr::ObjectRef> wheels_;
    std::vector<GhostMount> mounts_;
    tr::MaterialRef look_, faintLook_;
    float length_ = 0;
    bool faint_ = false;
};

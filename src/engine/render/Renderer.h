#pragma once
// The renderer module: draws the main camera's view of every live mesh
// renderer, blob shadow and particle effect, then the frame's 2D overlay.
// Does nothing until a window backend hands it a GL context, so headless runs
// carry it at no cost.
//
// Batching, so a full level stays well under 150 draw calls:
//  - static renderers are merged into one buffer per material when the scene
//    loads, and that batch is rebuilt when one of its members changes; a
//    heavy batch (a terrain) is cut into 128 m tiles so what is out of view
//    is skipped;
//  - other opaque renderers are grouped by mesh and material and drawn
//    instanced, one call per group;
//  - transparent renderers are drawn one by one, far to near;
//  - all blob shadows take one call, particles one per blend mode.
#include <memory>
#include <string>
#include <vector>

#include "engine/core/Math.h"
#include "engine/core/Module.h"

namespace tr {

class Camera;
class Light;
class SkySettings;
class MeshRenderer;
class BlobShadow;
class Particles;
struct MeshData;
struct Material;

namespace detail {
class RendererGl;
struct RenderFrame;
class GroundIndex;
} // namespace detail

class Renderer : public Module {
  public:
    explicit Renderer(Engine& e);
    ~Renderer() override;

    // ---- window backend ------------------------------------------------------------------
    // Takes the current GL context (kept alive through `context`) and builds
    // the GL resources. False with `error` set when they cannot be built.
    bool attachContext(std::shared_ptr<void> context, std::string& error);
    // Frees every GL resource while the context is still current.
    void detachContext();
    bool hasContext() const;
    // Drawable size in pixels; the overlay keeps Screen's size in its coordinates.
    void setDrawableSize(int w, int h);
    void setDeveloperOverlay(bool on) { devOverlay_ = on; }
    bool developerOverlay() const { return devOverlay_; }

    // ---- figures ----------------------------------------------------------------------------
    struct Stats {
        int drawCalls = 0;
        int triangles = 0;
        double cpuMs = 0;   // CPU time of render() on this thread, GL driver included
        double sceneMs = 0; // of which walking the scene: culling, batching, shadows, particles
        int staticBatches = 0;
        int instanceGroups = 0;
        int visibleObjects = 0;
    };
    const Stats& lastFrame() const { return last_; }

    // ---- queries ------------------------------------------------------------------------------
    Camera* mainCamera() const;
    Light* mainLight() const;
    SkySettings* mainSky() const;
    // The highest static ground below `from` within `maxDistance`, skipping the
    // geometry of `ignore` (may be null). False when there is none.
    bool groundBelow(Vec3 from, float maxDistance, Vec3& point, Vec3& normal,
                     const MeshRenderer* ignore = nullptr);

    // ---- module hooks ------------------------------------------------------------------------
    void render() override;
    bool canCapture() const override;
    bool capture(const std::string& path, int scale) override;
    void sceneLoaded() override;
    void report(nlohmann::json& out) override;

    // ---- registration (components call these) --------------------------------------------------
    void add(MeshRenderer* r);
    void remove(MeshRenderer* r);
    void changed(MeshRenderer* r); // mesh, material or shadow flag switched
    void add(Camera* c);
    void remove(Camera* c);
    void add(Light* l);
    void remove(Light* l);
    void add(SkySettings* s);
    void remove(SkySettings* s);
    void add(BlobShadow* s);
    void remove(BlobShadow* s);
    void add(Particles* p);
    void remove(Particles* p);

  private:
    struct StaticBatch;
    struct Impl;
    void buildFrame(detail::RenderFrame& f, int pixelW, int pixelH);
    void rebuildStatic();
    void ensureGround();
    void markStaticDirty(const Material* m);

    std::unique_ptr<Impl> impl_;
    Stats last_;
    bool devOverlay_ = false;
};

} // namespace tr

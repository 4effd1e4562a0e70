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
#include <future>
#include <memory>
#include <string>
#include <vector>

#include "engine/core/Math.h"
#include "engine/core/Module.h"
#include "engine/render/Material.h"
#include "engine/render/Mesh.h"

namespace tr {

class Camera;
class Component;
class Light;
class Renderer;
class SkySettings;

// ---- what the renderer asks of its parts -----------------------------------------------------
// MeshRenderer, Camera, Light, SkySettings, BlobShadow and Particles implement
// these and register with add/remove; the renderer sees them only so, and never
// needs their headers.

// Kept by the renderer on each mesh renderer it draws.
struct DrawState {
    Renderer* renderer = nullptr; // set while registered
    int slot = -1;                // index in the renderer's list
    // The static batch holding it and the placement it was merged at; the
    // cached world matrix and bounding sphere.
    const Material* batchedUnder = nullptr;
    uint64_t batchedVersion = 0;
    uint64_t cachedVersion = ~0ull;
    Mat4 cachedMatrix{1};
    Vec3 cachedCenter{0};
    float cachedRadius = 0;
};

class DrawPart {
  public:
    virtual Component& component() = 0;
    virtual DrawState& drawState() = 0;
    virtual const MeshRef& meshData() const = 0;
    virtual const MaterialRef& material() const = 0;
    virtual const Material& drawMaterial() const = 0;
    virtual bool isStatic() const = 0;
    virtual bool castShadow() const = 0;
    virtual void worldBounds(Vec3& min, Vec3& max) const = 0;
    // The mesh, or its read on a worker when it is still coming (the renderer
    // builds batches with it off the main thread).
    virtual std::shared_future<MeshRef> meshSoon() const {
        std::promise<MeshRef> now;
        now.set_value(meshData());
        return now.get_future().share();
    }

  protected:
    ~DrawPart() = default;
};

class ViewPart {
  public:
    virtual Component& component() = 0;
    virtual Camera* asCamera() = 0;
    virtual Mat4 viewMatrix() const = 0;
    virtual Mat4 projection(float aspect) const = 0;
    virtual Vec3 background() const = 0; // where no sky is drawn

  protected:
    ~ViewPart() = default;
};

struct SunValues {
    Vec3 direction{0, -1, 0};
    Vec3 color{1}; // intensity included
    Vec3 skyAmbient{0.5f}, groundAmbient{0.3f};
};

class SunPart {
  public:
    virtual Light* asLight() = 0;
    virtual SunValues sun() const = 0;

  protected:
    ~SunPart() = default;
};

struct SkyValues {
    Vec3 top{0}, horizon{0}, ground{0}, fogColor{0};
    float fogStart = 0, fogEnd = 0;
};

class SkyPart {
  public:
    virtual SkySettings* asSky() = 0;
    virtual SkyValues sky() const = 0;

  protected:
    ~SkyPart() = default;
};

struct ShadowValues {
    Vec2 size{1};
    float opacity = 0, maxHeight = 0;
    Vec3 offset{0}; // from the object's origin, in its frame
};

class ShadowPart {
  public:
    virtual Component& component() = 0;
    virtual Renderer*& registeredWith() = 0;
    virtual ShadowValues shadow() const = 0;

  protected:
    ~ShadowPart() = default;
};

// One sprite of a particle effect.
struct EffectSprite {
    Vec3 position, velocity;
    float age, life;
};

struct EffectLook {
    float size = 0, sizeEnd = 0;
    Vec4 color{1}, colorEnd{1};
    bool additive = false;
};

class EffectPart {
  public:
    virtual Renderer*& registeredWith() = 0;
    virtual const std::vector<EffectSprite>& sprites() const = 0;
    virtual EffectLook look() const = 0;

  protected:
    ~EffectPart() = default;
};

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
    ViewPart* mainView() const; // the live camera on "Main Camera", else the first
    SunPart* mainSun() const;
    SkyPart* mainSky() const;
    // Starts decoding an image file for the overlay or the world on a worker
    // (a control going live), so the frame that draws it finds it ready.
    // Nothing without a window.
    void prefetchTexture(const std::string& key);
    // The highest static ground below `from` within `maxDistance`, skipping the
    // geometry of `ignore` (may be null). False when there is none.
    bool groundBelow(Vec3 from, float maxDistance, Vec3& point, Vec3& normal,
                     const DrawPart* ignore = nullptr);

    // ---- module hooks ------------------------------------------------------------------------
    void render() override;
    bool canCapture() const override;
    bool capture(const std::string& path, int scale) override;
    void sceneLoaded() override;
    void sceneSettled() override;
    void report(nlohmann::json& out) override;

    // ---- registration (components call these) --------------------------------------------------
    void add(DrawPart* r);
    void remove(DrawPart* r);
    void changed(DrawPart* r); // mesh, material or shadow flag switched
    void add(ViewPart* c);
    void remove(ViewPart* c);
    void add(SunPart* l);
    void remove(SunPart* l);
    void add(SkyPart* s);
    void remove(SkyPart* s);
    void add(ShadowPart* s);
    void remove(ShadowPart* s);
    void add(EffectPart* p);
    void remove(EffectPart* p);

    struct StaticBuild; // internal: a plan of batches and what building it gives

  private:
    struct StaticBatch;
    struct Impl;
    void buildFrame(detail::RenderFrame& f, int pixelW, int pixelH);
    void rebuildStatic();
    void ensureGround();
    // groundBelow() on batches already brought up to date (inside a frame).
    bool groundBelowBuilt(Vec3 from, float maxDistance, Vec3& point, Vec3& normal,
                          const DrawPart* ignore);
    void dropUploadedCopies();
    std::shared_ptr<StaticBuild> planStatic(bool meshesMayBeComing);
    void applyStatic(StaticBuild& built);
    void startStaticBuild();
    void markStaticDirty(const Material* m);

    std::unique_ptr<Impl> impl_;
    Stats last_;
    bool devOverlay_ = false;
};

} // namespace tr

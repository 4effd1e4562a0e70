#pragma once
// What one frame draws, as the renderer's scene pass hands it to the GL
// device: camera, light, instance placements and the ordered draws. Pointers
// stay valid for the frame only.
#include <cstdint>
#include <string>
#include <vector>

#include "engine/core/Math.h"
#include "engine/render/DrawList.h"
#include "engine/render/Material.h"
#include "engine/render/Mesh.h"

namespace tr::detail {

struct ViewParams {
    Mat4 view{1}, proj{1}, viewProj{1};
    Vec3 position{0};
    Vec3 clearColor{0.5f};
    bool sky = true;
    Vec3 skyTop{0}, skyHorizon{0}, ground{0};
    Vec3 fogColor{0};
    float fogStart = 0, fogEnd = 0; // fogEnd <= fogStart: no fog
};

struct LightParams {
    Vec3 direction{0, -1, 0}; // the way the light travels
    Vec3 color{1};
    Vec3 skyAmbient{0.4f}, groundAmbient{0.2f};
};

struct MeshDraw {
    const MeshData* mesh = nullptr;
    uint64_t meshVersion = 0; // bumped when a batch's geometry is rebuilt
    const Material* material = nullptr;
    uint32_t firstInstance = 0, instanceCount = 1;
};

// Screen-facing or ground-lying quads of the effects pass (shadows, particles).
struct EffectVertex {
    Vec3 position;
    Vec2 uv;
    uint32_t color;
};

struct RenderFrame {
    ViewParams view;
    LightParams light;
    bool hasCamera = false;
    std::vector<Mat4> instances;
    std::vector<MeshDraw> opaque;
    std::vector<MeshDraw> transparent;           // back to front
    std::vector<EffectVertex> shadows;           // 4 per quad, alpha-blended darkening
    std::vector<EffectVertex> particles;         // alpha-blended
    std::vector<EffectVertex> particlesAdditive; // added light
    const DrawList* overlay = nullptr;
    std::vector<std::string> developerText; // lines of the developer overlay; empty = off
};

struct DrawStats {
    int drawCalls = 0;
    int triangles = 0;
};

} // namespace tr::detail

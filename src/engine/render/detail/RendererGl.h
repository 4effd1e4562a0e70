#pragma once
// The GL side of the renderer: shaders, textures, uploaded meshes, the
// instance buffer and the passes of a frame (sky, opaque, shadows and
// transparent things, particles, the 2D overlay, the developer text).
// Needs a current GL ES 3 context for every call after init().
#include <GLES3/gl3.h>

#include <map>
#include <string>
#include <vector>

#include "detail/GlMesh.h"
#include "detail/GlProgram.h"
#include "detail/GlTextureCache.h"
#include "detail/RenderFrame.h"
#include "engine/core/SceneUse.h"

namespace tr::detail {

class RendererGl {
  public:
    bool init(std::string& error);
    // Frees every GL object (the context must still be current).
    void shutdown();
    bool ready() const { return ready_; }

    // Draws into the bound framebuffer of pixelW x pixelH; the overlay's pixel
    // coordinates cover screenW x screenH of it.
    DrawStats draw(const RenderFrame& f, int pixelW, int pixelH, int screenW, int screenH);
    // Draws every pass but the shadows once, with each kind of material and texture, into a
    // corner of the frame about to be drawn: the software driver compiles a
    // shader variant the first time it meets each (tens of milliseconds), so
    // that cost falls on the process's first frame instead of a location's.
    void warmUp();
    // Draws offscreen at w x h and reads the pixels back (rows bottom-up).
    bool drawToPixels(const RenderFrame& f, int w, int h, int screenW, int screenH,
                      std::vector<uint8_t>& rgba, std::string& error);
    // Largest offscreen size this GL allows.
    int maxRenderSize() const { return maxRenderSize_; }
    // A batch mesh went away: drop its upload.
    void forgetMesh(const MeshData* m) { meshes_.erase(m); }
    // GL holds this mesh as of `version`.
    bool holds(const MeshData* m, uint64_t version) const {
        auto it = meshes_.find(m);
        return it != meshes_.end() && !it->second.gpu.empty() && it->second.version == version;
    }
    // Lets go of uploads and textures neither the running scene nor the one
    // before it drew (SceneUse.h).
    void sweep();
    GlTextureCache& textures() { return textures_; }
    int msaaSamples() const { return maxSamples_; }

  private:
    struct UploadedMesh {
        GlMesh gpu;
        uint64_t version = 0;
        SceneUse::Stamp used = 0;
    };
    struct OverlayVertex {
        Vec2 pos;
        Vec2 uv;
        uint32_t color;
    };
    const GlMesh& meshFor(const MeshDraw& d);
    void drawSky(const RenderFrame& f, DrawStats& s);
    void drawMeshes(const RenderFrame& f, const std::vector<MeshDraw>& list, bool transparent,
                    DrawStats& s);
    void drawEffects(const RenderFrame& f, const std::vector<EffectVertex>& v, GLuint texture,
                     bool additive, DrawStats& s);
    void drawOverlay(const DrawList& list, int pixelW, int pixelH, int screenW, int screenH,
                     DrawStats& s);
    void drawDeveloperText(const std::vector<std::string>& lines, int pixelW, int pixelH,
                           int screenW, int screenH, DrawStats& s);
    void ensureQuadIndices(size_t quads);
    void flushOverlay(std::vector<OverlayVertex>& verts, GLuint tex, DrawStats& s);

    bool ready_ = false;
    GlProgram mesh_, sky_, effect_, overlay_;
    struct {
        GLint viewProj, tex, color, emissive, unlit, lightDir, lightColor, skyAmb, groundAmb,
            camPos, fogColor, fog;
    } mu_{};
    struct {
        GLint invViewProj, camPos, top, horizon, ground, lightDir, lightColor;
    } su_{};
    struct {
        GLint viewProj, tex, camPos, fogColor, fog, fogToColor;
    } eu_{};
    struct {
        GLint screen, tex;
    } ou_{};
    GlTextureCache textures_;
    GlSampler worldSampler_, uiSampler_;
    std::map<const MeshData*, UploadedMesh> meshes_;
    SceneUse meshUse_;
    GlBuffer instanceBuffer_;
    size_t instanceCapacity_ = 0;
    GlVertexArray effectVao_, overlayVao_, skyVao_;
    GlBuffer effectVbo_, overlayVbo_, quadIbo_;
    size_t quadIndexQuads_ = 0;
    int maxRenderSize_ = 4096;
    int maxSamples_ = 0;
    std::vector<OverlayVertex> overlayScratch_;
};

} // namespace tr::detail

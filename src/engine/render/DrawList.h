#pragma once
// The 2D overlay of a frame: textured or solid quads in screen pixels, drawn
// over the 3D view in the order added. The UI controls, the immediate-mode GUI
// and overlays fill it during the GUI pass; the renderer draws it and
// headless runs simply drop it. In-memory images (a font atlas, say) are
// published by key in the ImageRegistry; any other texture key is a path under
// the assets folder ("ui/button.png").
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "engine/core/Math.h"

namespace tr {

struct DrawQuad {
    Vec2 pos{0};           // top-left corner, pixels from the screen's top-left
    Vec2 size{0};          // pixels
    Vec4 color{1};         // multiplies the texture; the fill when texture is empty
    std::string texture;   // "" = solid colour
    Vec4 uv{0, 0, 1, 1};   // u0, v0, u1, v1 (v grows downward)
    float rotation = 0;    // degrees, counter-clockwise on screen, about the pivot
    Vec2 pivot{0.5f};      // 0..1 within the quad
    Vec4 clip{0, 0, 0, 0}; // x, y, w, h in pixels; w == 0: no clipping
};

class DrawList {
  public:
    void clear() { quads_.clear(); }
    void add(const DrawQuad& q) { quads_.push_back(q); }
    const std::vector<DrawQuad>& quads() const { return quads_; }

  private:
    std::vector<DrawQuad> quads_;
};

// The overlay of the running frame.
DrawList& overlayDrawList();

// Whether anything reads the overlay: a renderer drawing to a window, or a
// reader that asked (a test, a tool). With no reader the UI still lays its
// controls and the immediate-mode GUI out (hit tests, scripts and records
// need that) but makes no quads, glyphs or font atlases.
bool overlayWanted();
// Counted: each reader asks once (true) and lets go once (false).
void wantOverlay(bool on);
// Asks for the overlay for as long as it lives.
struct OverlayReader {
    OverlayReader() { wantOverlay(true); }
    ~OverlayReader() { wantOverlay(false); }
    OverlayReader(const OverlayReader&) = delete;
    OverlayReader& operator=(const OverlayReader&) = delete;
};

struct Image {
    int width = 0, height = 0;
    // width * height * channels bytes: RGBA, or with one channel a coverage
    // drawn as white of that opacity (a font atlas: a quarter of the memory).
    std::vector<uint8_t> rgba;
    int channels = 4;     // 4 or 1
    uint64_t version = 1; // bump when the pixels change
};

class ImageRegistry {
  public:
    static void publish(const std::string& key, std::shared_ptr<const Image> img);
    static std::shared_ptr<const Image> find(const std::string& key);
};

} // namespace tr

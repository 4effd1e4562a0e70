#pragma once
// GL textures by key: "" is plain white; a key published in the ImageRegistry
// is uploaded from memory (again whenever its version changes); any other key
// is an image file under the assets folder. A file that cannot be read is
// logged once and shows as magenta, never a crash.
#include <GLES3/gl3.h>

#include <future>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "detail/GlHandle.h"
#include "engine/core/SceneUse.h"
#include "engine/render/DrawList.h"

namespace tr::detail {

class GlTextureCache {
  public:
    struct Entry {
        GlTexture tex;
        int width = 1, height = 1;
        bool hasAlpha = false;
        bool missing = false;
        bool fromFile = false, mipmapped = false;
        std::weak_ptr<const Image> image; // registry source, if any
        uint64_t version = 0;
        SceneUse::Stamp used = 0;
    };

    void init();
    // Valid until the next call that uploads (the GL name stays valid).
    // `mipmaps`: the caller samples with mipmaps (the world); the overlay
    // does not, and a file's mipmaps are made when first wanted.
    const Entry& get(const std::string& key, bool mipmaps = true);
    // Starts reading the image file of `key` on a worker thread when it is
    // not loaded yet, so that get() finds it decoded (a 1 MB ground map takes
    // tens of milliseconds). Nothing for "" and published keys.
    void prefetch(const std::string& key);
    GLuint white() const { return white_.tex.get(); }
    GLuint softDisc() const { return disc_.tex.get(); }
    void clear();
    // Lets go of textures neither the running scene nor the one before used.
    void sweep();
    // Textures of each kind the game draws with (a mipmapped world image, an
    // overlay image, a glyph atlas), under keys no asset path can have, for
    // the driver's warm-up; and their removal.
    static constexpr const char* kWarmWorld = "::warm-up/world";
    static constexpr const char* kWarmOverlay = "::warm-up/overlay";
    static constexpr const char* kWarmGlyphs = "::warm-up/glyphs";
    void addWarmUp();
    void removeWarmUp();
    int uploads() const { return uploads_; }

  private:
    void upload(Entry& e, int w, int h, const uint8_t* rgba, bool mipmaps, int channels = 4);

    struct Decoded {
        bool ok = false;
        int width = 0, height = 0;
        std::vector<uint8_t> rgba;
        std::string error;
    };

    std::map<std::string, Entry, std::less<>> entries_;
    struct Reading {
        std::future<Decoded> decoded;
        SceneUse::Stamp used = 0;
    };
    std::map<std::string, Reading, std::less<>> reading_; // prefetched files
    Entry white_, magenta_, disc_;
    SceneUse use_;
    int uploads_ = 0;
};

} // namespace tr::detail

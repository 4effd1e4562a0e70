#pragma once
// GL textures by key: "" is plain white; a key published in the ImageRegistry
// is uploaded from memory (again whenever its version changes); any other key
// is an image file under the assets folder. A file that cannot be read is
// logged once and shows as magenta, never a crash.
#include <GLES3/gl3.h>

#include <map>
#include <memory>
#include <string>

#include "platform/DrawList.h"
#include "platform/detail/GlHandle.h"

namespace tr::detail {

class GlTextureCache {
  public:
    struct Entry {
        GlTexture tex;
        int width = 1, height = 1;
        bool hasAlpha = false;
        bool missing = false;
        std::weak_ptr<const Image> image; // registry source, if any
        uint64_t version = 0;
    };

    void init();
    // Valid until the next call that uploads (the GL name stays valid).
    const Entry& get(const std::string& key);
    GLuint white() const { return white_.tex.get(); }
    GLuint softDisc() const { return disc_.tex.get(); }
    void clear();
    int uploads() const { return uploads_; }

  private:
    void upload(Entry& e, int w, int h, const uint8_t* rgba, bool mipmaps);

    std::map<std::string, Entry, std::less<>> entries_;
    Entry white_, magenta_, disc_;
    int uploads_ = 0;
};

} // namespace tr::detail

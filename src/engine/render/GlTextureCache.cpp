/*
 * Turns texture keys into GL textures on demand, with a published image winning over a file of the
 * same key. Workers started by prefetch only decode files; the GL work happens in upload and get,
 * on the caller's thread. init has to run before get, which hands out the white and magenta
 * entries as fallbacks. Those two and the disc live outside the map, so sweep, which drops entries
 * by their use stamps, leaves them alone.
 */
#include "detail/GlTextureCache.h"

#include <cmath>
#include <vector>

#include "detail/AssetFile.h"
#include "engine/core/Log.h"
#include "engine/render/Capture.h"

namespace tr::detail {

void GlTextureCache::upload(Entry& e, int w, int h, const uint8_t* rgba, bool mipmaps,
                            int channels) {
    if (!e.tex) e.tex = makeTexture();
    glBindTexture(GL_TEXTURE_2D, e.tex.get());
    // Rows come tightly packed. With GL's default alignment of 4, a one-channel image 5 pixels
    // wide would be read as 8 bytes per row and come out slanted.
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    if (channels == 1) {
        // Coverage only: sampled as white with that opacity.
        glTexImage2D(GL_TEXTURE_2D, 0, GL_R8, w, h, 0, GL_RED, GL_UNSIGNED_BYTE, rgba);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_SWIZZLE_R, GL_ONE);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_SWIZZLE_G, GL_ONE);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_SWIZZLE_B, GL_ONE);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_SWIZZLE_A, GL_RED);
    } else {
        glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, w, h, 0, GL_RGBA, GL_UNSIGNED_BYTE, rgba);
        // The swizzle belongs to the texture and outlives glTexImage2D, so an entry that held one
        // channel before needs the plain order put back.
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_SWIZZLE_R, GL_RED);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_SWIZZLE_G, GL_GREEN);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_SWIZZLE_B, GL_BLUE);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_SWIZZLE_A, GL_ALPHA);
    }
    // Without mipmaps the top level must be the last, or the texture is incomplete.
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAX_LEVEL, mipmaps ? 1000 : 0);
    if (mipmaps) glGenerateMipmap(GL_TEXTURE_2D);
    e.mipmapped = mipmaps;
    e.width = w;
    e.height = h;
    // One channel counts as having alpha without a look at the pixels. With four, the loop reads
    // each alpha byte (3, 7, 11...) and stops at the first below 255.
    e.hasAlpha = channels == 1;
    for (size_t i = 3; channels == 4 && i < static_cast<size_t>(w) * h * 4; i += 4)
        if (rgba[i] != 255) {
            e.hasAlpha = true;
            break;
        }
    ++uploads_;
}

void GlTextureCache::init() {
    uint8_t white[4] = {255, 255, 255, 255};
    upload(white_, 1, 1, white, false);
    // Magenta and black checks: unmistakable, even on a small object.
    std::vector<uint8_t> m(8 * 8 * 4);
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x) {
            // Checks of 4 by 4 pixels: at x = 5, y = 2 the sum is 1 + 0, odd, so the pixel is
            // dark.
            bool on = ((x / 4) + (y / 4)) % 2 == 0;
            uint8_t* p = &m[(y * 8 + x) * 4];
            p[0] = on ? 255 : 40, p[1] = 0, p[2] = on ? 255 : 40, p[3] = 255;
        }
    upload(magenta_, 8, 8, m.data(), false);
    magenta_.missing = true;
    // A soft round spot: blob shadows and particles.
    const int n = 64;
    std::vector<uint8_t> d(n * n * 4);
    for (int y = 0; y < n; ++y)
        for (int x = 0; x < n; ++x) {
            float dx = (x + 0.5f) / n * 2 - 1, dy = (y + 0.5f) / n * 2 - 1;
            float r = std::sqrt(dx * dx + dy * dy);
            // Opacity falls from 1 in the middle to 0 at the rim: r = 0.5 gives 0.75^1.6, about
            // 0.63, stored as 161. The test for r >= 1 also keeps pow away from a negative base in
            // the corners, which would give NaN.
            float a = r >= 1 ? 0 : std::pow(1 - r * r, 1.6f);
            uint8_t* p = &d[(y * n + x) * 4];
            p[0] = p[1] = p[2] = 255;
            p[3] = static_cast<uint8_t>(std::lround(a * 255));
        }
    upload(disc_, n, n, d.data(), true);
}

const GlTextureCache::Entry& GlTextureCache::get(const std::string& key, bool mipmaps) {
    if (key.empty()) return white_;
    auto it = entries_.find(key);
    std::shared_ptr<const Image> img = ImageRegistry::find(key);
    if (img) {
        if (!reading_.empty()) reading_.erase(key); // published since the prefetch
        if (it == entries_.end()) it = entries_.emplace(key, Entry{}).first;
        Entry& e = it->second;
        use_.mark(e.used);
        // The image is held weakly, so the cache does not keep it alive. A different image, a new
        // version or an earlier failure uploads again; pixels changed without a new version go
        // unnoticed.
        if (e.image.lock() != img || e.version != img->version || e.missing) {
            int ch = img->channels == 1 ? 1 : 4;
            if (img->width > 0 && img->height > 0 &&
                img->rgba.size() >= static_cast<size_t>(img->width) * img->height * ch) {
                upload(e, img->width, img->height, img->rgba.data(), false, ch);
                e.missing = false;
                e.fromFile = false;
            } else {
                // The entry does not record this image, so the next get checks it again.
                log("texture " + key + ": the published image has no pixels");
                return magenta_;
            }
            e.image = img;
            e.version = img->version;
        }
        return e;
    }
    if (it != entries_.end()) {
        Entry& e = it->second;
        use_.mark(e.used);
        // A file that failed is remembered and not read again until its entry is swept or cleared,
        // or an image is published under the key.
        if (e.missing) return magenta_;
        if (mipmaps && e.fromFile && !e.mipmapped) {
            glBindTexture(GL_TEXTURE_2D, e.tex.get());
            // upload capped the levels at 0 for this texture; the cap must rise first, or
            // glGenerateMipmap would have no further levels to fill.
            glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAX_LEVEL, 1000);
            glGenerateMipmap(GL_TEXTURE_2D);
            e.mipmapped = true;
        }
        return e;
    }
    Entry e;
    Decoded d;
    if (auto r = reading_.find(key); r != reading_.end()) {
        // Waits here if the worker is still decoding, instead of reading the file a second time.
        d = r->second.decoded.get();
        reading_.erase(r);
    } else {
        d.ok = readImageFile(assetFile(key), d.width, d.height, d.rgba, d.error);
    }
    if (d.ok) {
        upload(e, d.width, d.height, d.rgba.data(), mipmaps);
        e.fromFile = true;
    } else {
        log("texture " + key + " missing (" + d.error + "): shown as magenta");
        e.missing = true;
    }
    auto& stored = entries_.emplace(key, std::move(e)).first->second;
    use_.mark(stored.used);
    return stored.missing ? magenta_ : stored;
}

void GlTextureCache::prefetch(const std::string& key) {
    if (key.empty() || ImageRegistry::find(key)) return;
    if (auto it = entries_.find(key); it != entries_.end()) {
        use_.mark(it->second.used); // wanted by this scene: kept
        return;
    }
    if (auto it = reading_.find(key); it != reading_.end()) {
        use_.mark(it->second.used);
        return;
    }
    Reading& r = reading_[key];
    use_.mark(r.used);
    // The path is resolved before the worker starts, and the worker touches neither the cache nor
    // GL; get uploads the result later.
    r.decoded = std::async(std::launch::async, [file = assetFile(key)] {
        Decoded d;
        d.ok = readImageFile(file, d.width, d.height, d.rgba, d.error);
        return d;
    });
}

// Covers the three kinds of upload: four channels with mipmaps, four without, and one channel.
// Stored under their own keys, the entries are found by get without a file being read.
void GlTextureCache::addWarmUp() {
    std::vector<uint8_t> px(8 * 8 * 4, 200);
    upload(entries_[kWarmWorld], 8, 8, px.data(), true);
    entries_[kWarmWorld].fromFile = true;
    px[3] = 100; // some alpha, as overlay images have
    upload(entries_[kWarmOverlay], 8, 8, px.data(), false);
    upload(entries_[kWarmGlyphs], 8, 8, px.data(), false, 1);
}

void GlTextureCache::removeWarmUp() {
    for (const char* k : {kWarmWorld, kWarmOverlay, kWarmGlyphs})
        entries_.erase(k);
}

void GlTextureCache::sweep() {
    for (auto it = entries_.begin(); it != entries_.end();)
        it = use_.keeps(it->second.used) ? std::next(it) : entries_.erase(it);
    // Files read ahead for scenes that have gone without asking for them.
    for (auto it = reading_.begin(); it != reading_.end();)
        it = use_.keeps(it->second.used) ? std::next(it) : reading_.erase(it);
}

void GlTextureCache::clear() {
    reading_.clear(); // waits for the readers
    entries_.clear();
    white_ = Entry{};
    magenta_ = Entry{};
    disc_ = Entry{};
}

} // namespace tr::detail

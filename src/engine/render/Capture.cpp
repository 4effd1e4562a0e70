/*
 * Resolves where a screenshot is stored and moves RGBA8 pixels to and from image files through
 * stb. The functions share no state and report failure through their return value plus an error
 * text, which success leaves unchanged.
 */
#include "engine/render/Capture.h"

#include <cstring>
#include <filesystem>

// Private copies of the image codecs: static linkage keeps them from meeting
// another module's copy at link time.
#define STB_IMAGE_STATIC
#define STB_IMAGE_IMPLEMENTATION
#define STB_IMAGE_WRITE_STATIC
#define STB_IMAGE_WRITE_IMPLEMENTATION
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wall"
#pragma GCC diagnostic ignored "-Wextra"
#pragma GCC diagnostic ignored "-Wpedantic"
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"
#include <stb/stb_image.h>
#include <stb/stb_image_write.h>
#pragma GCC diagnostic pop

namespace fs = std::filesystem;

namespace tr {

std::string screenshotPath(const std::string& path, const std::string& dataDir,
                           std::string& error) {
    if (path.empty()) {
        error = "empty screenshot path";
        return {};
    }
    fs::path p(path);
    if (!p.is_absolute()) p = fs::path(dataDir) / "screenshots" / p;
    std::error_code ec;
    // A folder that already exists is no error, so ec stays clear then.
    if (p.has_parent_path()) fs::create_directories(p.parent_path(), ec);
    if (ec) {
        error = "cannot create folder " + p.parent_path().string() + ": " + ec.message();
        return {};
    }
    return p.string();
}

bool writePng(const std::string& path, int width, int height, const std::vector<uint8_t>& rgba,
              bool bottomUp, std::string& error) {
    // Widening before the multiplication keeps the byte count out of int range limits. A 2 by 2
    // image needs 16 bytes; a longer buffer passes and its tail is ignored.
    if (width <= 0 || height <= 0 || rgba.size() < static_cast<size_t>(width) * height * 4) {
        error = "no pixels to write";
        return false;
    }
    size_t stride = static_cast<size_t>(width) * 4;
    std::vector<uint8_t> flipped;
    const uint8_t* data = rgba.data();
    if (bottomUp) {
        flipped.resize(stride * height);
        // PNG rows go top first, so with height 3 output row 0 is copied from input row 2.
        for (int y = 0; y < height; ++y)
            std::memcpy(&flipped[y * stride], &rgba[(height - 1 - y) * stride], stride);
        data = flipped.data();
    }
    if (!stbi_write_png(path.c_str(), width, height, 4, data, static_cast<int>(stride))) {
        error = "cannot write " + path;
        return false;
    }
    return true;
}

bool readImageFile(const std::string& path, int& width, int& height, std::vector<uint8_t>& rgba,
                   std::string& error) {
    int n = 0;
    // The final 4 forces four channels whatever the file holds; n receives the file's own count.
    unsigned char* px = stbi_load(path.c_str(), &width, &height, &n, 4);
    if (!px) {
        error = std::string(stbi_failure_reason() ? stbi_failure_reason() : "unreadable");
        return false;
    }
    // The pixels are copied so stb's buffer can be freed at once; a failed load leaves rgba as it
    // was.
    rgba.assign(px, px + static_cast<size_t>(width) * height * 4);
    stbi_image_free(px);
    return true;
}

} // namespace tr

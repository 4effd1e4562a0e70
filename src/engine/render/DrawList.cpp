/*
 * Holds the overlay's process-wide state without locks: the frame's quads, a count of readers, and
 * published images by key.
 */
#include "engine/render/DrawList.h"

#include <algorithm>

namespace tr {

DrawList& overlayDrawList() {
    static DrawList d;
    return d;
}

namespace {
int gOverlayReaders = 0;
} // namespace

bool overlayWanted() { return gOverlayReaders > 0; }
// Clamped at zero, so a surplus release costs the next reader nothing: 0 - 1 stays 0, and one
// request then gives 1.
void wantOverlay(bool on) { gOverlayReaders = std::max(0, gOverlayReaders + (on ? 1 : -1)); }

namespace {
std::map<std::string, std::shared_ptr<const Image>>& images() {
    static std::map<std::string, std::shared_ptr<const Image>> m;
    return m;
}
} // namespace

void ImageRegistry::publish(const std::string& key, std::shared_ptr<const Image> img) {
    images()[key] = std::move(img);
}

std::shared_ptr<const Image> ImageRegistry::find(const std::string& key) {
    auto it = images().find(key);
    return it == images().end() ? nullptr : it->second;
}

} // namespace tr

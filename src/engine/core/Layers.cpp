/*
 * Keeps one table of 32 layer names, filled with the built-in ones on first use, and looks layers
 * up by name or index. Setting a name changes what later lookups return.
 */
#include "engine/core/Layers.h"

#include <array>

namespace tr {

namespace {
std::array<std::string, 32>& names() {
    static std::array<std::string, 32> n = [] {
        std::array<std::string, 32> a;
        a[LayerDefault] = "Default";
        a[LayerIgnoreRaycast] = "IgnoreRaycast";
        a[LayerUI] = "UI";
        a[LayerPlayer] = "Player";
        a[LayerGround] = "Ground";
        a[LayerTrigger] = "Trigger";
        a[LayerProps] = "Props";
        a[LayerCamera] = "Camera";
        return a;
    }();
    return n;
}
} // namespace

// Unnamed slots are skipped, so an empty name gives -1; if two layers share a name, the lower
// index wins.
int layerIndex(std::string_view name) {
    auto& n = names();
    for (int i = 0; i < 32; ++i)
        if (!n[i].empty() && n[i] == name) return i;
    return -1;
}

std::string layerName(int layer) {
    return layer >= 0 && layer < 32 ? names()[layer] : std::string();
}

void setLayerName(int layer, std::string name) {
    if (layer >= 0 && layer < 32) names()[layer] = std::move(name);
}

} // namespace tr

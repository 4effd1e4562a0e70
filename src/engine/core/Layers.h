#pragma once
// Names of the 32 object layers. Physics reads them for its collision matrix and
// layer masks; scene data may give layers by name.
#include <string>
#include <string_view>
#include <vector>

namespace tr {

enum : int {
    LayerDefault = 0,
    LayerIgnoreRaycast = 1, // never hit by the default ray layers
    LayerUI = 2,
    LayerPlayer = 3,
    LayerGround = 4,
    LayerTrigger = 5,
    LayerProps = 6,
    LayerCamera = 7,
};

int layerIndex(std::string_view name); // -1 when unknown
std::string layerName(int layer);      // "" when unnamed
void setLayerName(int layer, std::string name);
// Every layer but the ignore-raycast one.
inline constexpr unsigned kDefaultRayLayers = ~(1u << LayerIgnoreRaycast);

} // namespace tr

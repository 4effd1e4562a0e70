#pragma once
// Where renderer assets live: under the running engine's assets folder, or the
// build's default one when no engine runs (the asset checker).
#include <string>

#include "engine/core/Engine.h"

namespace tr::detail {

inline std::string assetsDirNow() {
    Engine* e = Engine::current();
    return e ? e->config().assetsDir : std::string(TRAILRIG_ASSETS_DIR);
}

inline std::string assetFile(const std::string& rel) { return assetsDirNow() + "/" + rel; }

} // namespace tr::detail

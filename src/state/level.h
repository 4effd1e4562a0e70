#pragma once
// One stage of the current location's stage list: the scene that holds it.
#include <cstdint>
#include <string>

#include "engine/core/Registry.h"

struct level {
    // Level type, held as a 32-bit integer wherever it is stored. Code that tests
    // for a stage treats any non-zero value as one.
    enum lvlType : int32_t { Free = 0, Stage = 1, Mission = 2 };

    std::string sceneName;

    level() = default;
    explicit level(std::string conSceneName) : sceneName(std::move(conSceneName)) {}
};
TR_RECORD_DECL(level)

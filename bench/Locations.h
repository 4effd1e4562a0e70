#pragma once
// The four real locations as the benchmarks play them: an engine with the
// game-state record the boot scene holds (once per engine, as in the game),
// the level choice filled in, and the autopilot driving.
#include <filesystem>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <unistd.h>

#include "BenchUtil.h"
#include "engine/core/Engine.h"
#include "engine/core/Loader.h"
#include "stage/GameControl.h"
#include "state/DATA.h"
#include "truck/Autopilot.h"

namespace bench {

struct Location {
    const char* scene;
    const char* name; // how the figures call it
    int stages;
};
inline constexpr Location kLocations[] = {{"levelN1", "quarry", 7},
                                          {"levelNa1", "harbour", 2},
                                          {"levelN0", "pass", 7},
                                          {"levelN01", "desert", 4}};
inline constexpr const char* kTruck = "RW1_1-5";

inline int locationIndex(const std::string& sceneOrName) {
    for (int i = 0; i < 4; ++i)
        if (sceneOrName == kLocations[i].scene || sceneOrName == kLocations[i].name) return i;
    return -1;
}

// The game-state record of the boot scene, kept across scene loads; false when
// it does not load. Call once per engine.
inline bool bootRecord(tr::Engine& e) {
    const char* text = R"({"objects": [{"name": "DATA", "components": [{"type": "DATA"}],
        "children": [{"name": "gameData", "components": [{"type": "gameData"}]}]}]})";
    tr::LoadResult r = e.loader().loadSceneJson(nlohmann::json::parse(text), "bench.json");
    if (!r.ok()) return false;
    e.adopt(r, nullptr);
    e.frame(kFrame);
    return DATA::gd.get() != nullptr;
}

// The level choice of stage `stage` of location `loc`, as the menu writes it.
inline void chooseStage(int loc, int stage) {
    DATA* d = DATA::gd.get();
    d->lvlLocation = loc;
    d->currLevel = stage;
    d->lvlType = 1;
    d->lvlCar = kTruck;
    d->levelToLoad = kLocations[loc].scene;
}

inline bool stageFinished() { return GameControl::gc && GameControl::gc->FINISH; }

} // namespace bench

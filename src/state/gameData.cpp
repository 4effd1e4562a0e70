/*
 * Fills the catalogue when the scene starts and derives the stage list from a fixed table, by the
 * location in the game-state record. onCreate publishes the instance, and onSceneStart sets the
 * cars and calls genLevelData. The registered op can run that last step again after the location
 * changes.
 */
#include "state/gameData.h"

#include "engine/core/Log.h"
#include "state/DATA.h"

tr::Ref<gameData> gameData::gd;

TR_REGISTER(gameData) {
    t.state("cars", &gameData::cars)
        .state("levelsM1", &gameData::levelsM1)
        .state("carClassA", &gameData::carClassA)
        .op("genLevelData", &gameData::genLevelData);
}

void gameData::onCreate() { gd = this; }

void gameData::onSceneStart() {
    carClassA = {"RW1_1-5", "RW1B_1-5", "RW1C_1-5", "RW2_1-5", "RW3_1-5", "DEF"};
    cars = {rcCar("RW1_1-5", "Truck 1"), rcCar("RW1B_1-5", "Truck 1B"),
            rcCar("RW1C_1-5", "Truck 1C")};
    genLevelData();
}

namespace {
struct Location {
    int count;
    const char* scene;
};
// Indexed by location; both functions below hard-code its four rows in their range checks.
const Location kLocations[] = {{7, "levelN1"}, {2, "levelNa1"}, {7, "levelN0"}, {4, "levelN01"}};
} // namespace

int gameData::stageCount(int32_t location) {
    return location >= 0 && location < 4 ? kLocations[location].count : -1;
}

void gameData::genLevelData() {
    if (!DATA::gd) {
        tr::log("gameData: no game-state record; the stage list stays as it was");
        return;
    }
    int32_t l = DATA::gd->lvlLocation;
    if (l < 0 || l > 3) return;
    std::vector<level> list;
    list.reserve(kLocations[l].count);
    // Entries of one location are identical, so only the index tells stages apart: location 1
    // gives two "levelNa1" entries.
    for (int i = 0; i < kLocations[l].count; ++i)
        list.emplace_back(kLocations[l].scene);
    levelsM1 = std::move(list);
}

#pragma once
// The catalogue: the cars the player can choose and the stage list of the
// current location. It sits in the boot scene on a child of the game-state
// record's object, so it lives as long as that record: the menu and every
// location scene read it through gameData::gd, and the stage list still
// describes the location of the stage being played when the next-stage step
// reads it. It never marks its own object to survive scene loads.
#include <string>
#include <vector>

#include "engine/core/Component.h"
#include "engine/core/Registry.h"
#include "state/level.h"
#include "state/rcCar.h"

class gameData : public tr::Component {
    TR_COMPONENT(gameData)
  public:
    static tr::Ref<gameData> gd;

    std::vector<rcCar> cars;
    std::vector<level> levelsM1;        // entry i is stage i + 1
    std::vector<std::string> carClassA; // the showcase's car identifiers, in order

    // Replaces levelsM1 with the stage list of DATA::gd->lvlLocation (0 to 3);
    // any other location leaves the list as it was.
    void genLevelData();
    // Stages of location 0 to 3; -1 for any other location.
    static int stageCount(int32_t location);

    void onCreate() override;
    void onSceneStart() override;
};

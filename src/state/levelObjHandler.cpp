#include "state/levelObjHandler.h"

#include "engine/core/Log.h"
#include "engine/core/Object.h"
#include "state/DATA.h"

TR_REGISTER(levelObjHandler) {
    t.field("lvlObjects", &levelObjHandler::lvlObjects)
        .field("frObjects", &levelObjHandler::frObjects);
}

void levelObjHandler::onCreate() {
    // A location scene started on its own (a developer's --scene) has no record: drive it freely.
    int32_t type = DATA::gd ? DATA::gd->lvlType : 0;
    if (!DATA::gd) tr::log("levelObjHandler: no game-state record; the free set-up is used");
    if (type == 0) {
        if (frObjects) frObjects->setActive(true);
        return;
    }
    int32_t stage = DATA::gd->currLevel;
    if (stage < 1 || stage > static_cast<int32_t>(lvlObjects.size()) || !lvlObjects[stage - 1]) {
        // Nothing switched on would leave a world without ground: stage 1 starts
        // instead, and the record says so for the stage controller and its records.
        if (lvlObjects.empty() || !lvlObjects[0]) {
            tr::log("levelObjHandler: no object group for stage " + std::to_string(stage) +
                    " and no stage 1 to start instead");
            return;
        }
        tr::log("levelObjHandler: no object group for stage " + std::to_string(stage) +
                "; stage 1 starts");
        stage = 1;
        DATA::gd->currLevel = 1;
    }
    lvlObjects[stage - 1]->setActive(true);
}

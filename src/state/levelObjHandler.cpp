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
        tr::log("levelObjHandler: no object group for stage " + std::to_string(stage));
        return;
    }
    lvlObjects[stage - 1]->setActive(true);
}

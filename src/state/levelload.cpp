#include "state/levelload.h"

#include "engine/core/Engine.h"
#include "engine/core/Log.h"
#include "state/DATA.h"

TR_REGISTER(levelload) {}

void levelload::onSceneStart() {
    engine().setTimeScale(1);
    if (!DATA::gd) {
        tr::log("levelload: no game-state record names the scene to load");
        return;
    }
    // The name is not tested: a scene that does not exist is the loader's to report.
    engine().loadScene(DATA::gd->levelToLoad);
}

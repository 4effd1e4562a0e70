/*
 * Gives the controller its course at scene start. The list must be handed over before setCar(),
 * which looks up the start position in it. A missing controller or start checkpoint is logged and
 * ends the set-up.
 */
#include "stage/wpBlock.h"

#include "engine/core/Log.h"
#include "engine/core/Object.h"
#include "stage/GameControl.h"
#include "stage/wayPoint.h"

TR_REGISTER(wpBlock) { t.field("WP", &wpBlock::WP); }

void wpBlock::onSceneStart() {
    GameControl* gc = GameControl::gc.get();
    if (!gc) {
        tr::log("wpBlock: no stage controller in the scene");
        return;
    }
    if (WP.empty() || !WP[0]) {
        tr::log("wpBlock: '" + object()->name() + "' holds no start checkpoint");
        return;
    }
    gc->waypoints = WP;
    if (gc->lvlType == 1) WP[0]->turnON();
    gc->setCar();
}

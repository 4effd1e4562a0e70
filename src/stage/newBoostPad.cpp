/*
 * Passes the boost to the controller's truck, not to the object that entered. Without a controller
 * or truck, only the sound is played.
 */
#include "stage/newBoostPad.h"

#include "engine/core/Object.h"
#include "engine/physics/Collider.h"
#include "stage/GameControl.h"
#include "truck/carDriver.h"

TR_REGISTER(newBoostPad) { t.field("sndBoost", &newBoostPad::sndBoost); }

void newBoostPad::onTriggerEnter(tr::Collider* other) {
    if (!other || !other->object()->hasTag("Player")) return;
    GameControl* gc = GameControl::gc.get();
    if (gc && gc->plrCar) gc->plrCar->enableBoost();
    if (sndBoost) sndBoost->play();
}

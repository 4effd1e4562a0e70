/*
 * Requests the menu from the scene-start hook and keeps no state.
 */
#include "state/gameload.h"

#include "engine/core/Engine.h"

TR_REGISTER(gameload) {}

void gameload::onSceneStart() { engine().loadScene("menu"); }

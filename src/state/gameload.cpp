#include "state/gameload.h"

#include "platform/Engine.h"

TR_REGISTER(gameload) {}

void gameload::onSceneStart() { engine().loadScene("menu"); }

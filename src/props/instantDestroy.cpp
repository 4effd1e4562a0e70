#include "props/instantDestroy.h"

#include "platform/Engine.h"

TR_REGISTER(instantDestroy) {}

void instantDestroy::onSceneStart() { engine().destroy(object()); }

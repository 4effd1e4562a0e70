/*
 * Asks the engine to destroy the component's own object at scene start.
 */
#include "props/instantDestroy.h"

#include "engine/core/Engine.h"

TR_REGISTER(instantDestroy) {}

void instantDestroy::onSceneStart() { engine().destroy(object()); }

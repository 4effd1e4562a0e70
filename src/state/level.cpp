/*
 * Exposes a stage's scene name, its one data member, to the registry.
 */
#include "state/level.h"

TR_RECORD(level) { r.field("sceneName", &level::sceneName); }

#pragma once
// Loading-scene script: restores normal time (a level may be left paused at
// time scale 0) and loads the scene that DATA::gd->levelToLoad names. The
// loading scene lives for that one frame.
#include "engine/core/Component.h"
#include "engine/core/Registry.h"

class levelload : public tr::Component {
    TR_COMPONENT(levelload)
  public:
    void onSceneStart() override;
};

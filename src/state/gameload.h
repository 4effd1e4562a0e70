#pragma once
// Boot-scene script: hands over to the menu once the boot scene has started
// (the game-state record loads the progress and options in the same start).
#include "engine/core/Component.h"
#include "engine/core/Registry.h"

class gameload : public tr::Component {
    TR_COMPONENT(gameload)
  public:
    void onSceneStart() override;
};

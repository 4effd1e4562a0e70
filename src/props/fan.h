#pragma once
// Decorative fan: spins about its own z axis at a rate drawn when the scene
// starts (4 to 9 degrees per second of game time), so no two fans turn alike
// and a rate typed into the scene has no effect.
#include <cstdint>

#include "engine/core/Component.h"
#include "engine/core/Registry.h"

class fan : public tr::Component {
    TR_COMPONENT(fan)
  public:
    int32_t speed = 0; // degrees per second

    void onSceneStart() override;
    void onFrame() override;
};

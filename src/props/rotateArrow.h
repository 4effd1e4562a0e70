#pragma once
// Turns its object about its own z axis at `speed` degrees per second of game time.
#include "engine/core/Component.h"
#include "engine/core/Registry.h"

class rotateArrow : public tr::Component {
    TR_COMPONENT(rotateArrow)
  public:
    float speed = 0; // degrees per second; negative turns the other way

    void onFrame() override;
};

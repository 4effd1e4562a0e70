#pragma once
// Turns the showcase car of the menu about its own up axis at 60 degrees per
// second of game time, so it stands still at time scale 0 and turns at the
// same speed whatever the frame rate. The menu adds it by code to each
// showcase car; it has no fields.
#include "engine/core/Component.h"
#include "engine/core/Registry.h"

class rotateMenuCar : public tr::Component {
    TR_COMPONENT(rotateMenuCar)
  public:
    static constexpr float kDegreesPerSecond = 60.0f;

    void onFrame() override;
};

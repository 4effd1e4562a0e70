#pragma once
// A course car's wheel mesh: each frame it takes the place its wheel collider
// gives it (at the suspension's extension, steered and spun).
#include "platform/CarWheel.h"
#include "platform/Component.h"
#include "platform/Registry.h"

class CarWheelVisual : public tr::Component {
    TR_COMPONENT(CarWheelVisual)
  public:
    tr::Ref<tr::CarWheel> wheel;

    void onFrame() override;
};

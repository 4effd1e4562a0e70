#pragma once
// A course car's wheel mesh: each frame it takes the place its wheel collider
// gives it (at the suspension's extension, steered and spun).
#include "engine/core/Component.h"
#include "engine/core/Registry.h"
#include "engine/physics/CarWheel.h"

class CarWheelVisual : public tr::Component {
    TR_COMPONENT(CarWheelVisual)
  public:
    tr::Ref<tr::CarWheel> wheel;

    void onFrame() override;
};

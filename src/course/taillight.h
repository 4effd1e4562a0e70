#pragma once
// The course car's brake lights: while the car's `brakesOn` is set, both halos
// show and the light body (the renderer on this object) takes `matOn`;
// otherwise the halos hide and it takes `matOff`.
#include "engine/core/Component.h"
#include "engine/core/Registry.h"
#include "engine/render/Material.h"

class Car;

class taillight : public tr::Component {
    TR_COMPONENT(taillight)
  public:
    tr::Ref<Car> carScript;
    tr::ObjectRef haloObjL;
    tr::ObjectRef haloObjR;
    tr::MaterialRef matOn;
    tr::MaterialRef matOff;

    void onFrame() override;
};

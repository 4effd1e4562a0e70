#pragma once
// Switches on every object of `stuff`, in order, when its scene is created.
#include <vector>

#include "engine/core/Component.h"
#include "engine/core/Registry.h"

class unhideStuff : public tr::Component {
    TR_COMPONENT(unhideStuff)
  public:
    std::vector<tr::ObjectRef> stuff;

    void onCreate() override;
};

#pragma once
// Keeps its object's forward axis pointed at `target` (world up as the up
// hint), each frame; without a target the object keeps its orientation.
#include "engine/core/Component.h"
#include "engine/core/Handle.h"
#include "engine/core/Registry.h"

class suspension : public tr::Component {
    TR_COMPONENT(suspension)
  public:
    tr::ObjectRef target;

    void onFrame() override;
};

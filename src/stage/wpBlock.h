#pragma once
// The checkpoint list of a stage (or of the free set-up, whose first entry is
// the start position). When the scene starts it hands the course to the stage
// controller, switches on the first checkpoint in a timed stage and has the
// truck placed at the start.
#include <vector>

#include "engine/core/Component.h"
#include "engine/core/Registry.h"

class wayPoint;

class wpBlock : public tr::Component {
    TR_COMPONENT(wpBlock)
  public:
    std::vector<tr::Ref<wayPoint>> WP;

    void onSceneStart() override;
};

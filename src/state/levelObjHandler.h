#pragma once
// Switches on, when its location scene is created, the one object group the
// level choice asks for: the stage group lvlObjects[currLevel - 1] for a stage
// (any non-zero level type), or frObjects for free driving. The groups are
// stored switched off, so only the chosen one does its creation and start work.
// A stage number outside lvlObjects starts stage 1 (and DATA's currLevel
// becomes 1): the stage controller, created after this handler in every
// location scene, reads that.
#include <vector>

#include "engine/core/Component.h"
#include "engine/core/Registry.h"

class levelObjHandler : public tr::Component {
    TR_COMPONENT(levelObjHandler)
  public:
    std::vector<tr::ObjectRef> lvlObjects; // entry i: the group of stage i + 1
    tr::ObjectRef frObjects;

    void onCreate() override;
};

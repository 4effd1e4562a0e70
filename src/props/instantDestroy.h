#pragma once
// Removes its object (with its children) when the scene starts: for objects
// that help while building a scene but must never be seen in a running level.
#include "engine/core/Component.h"
#include "engine/core/Registry.h"

class instantDestroy : public tr::Component {
    TR_COMPONENT(instantDestroy)
  public:
    void onSceneStart() override;
};

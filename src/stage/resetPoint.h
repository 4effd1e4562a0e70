#pragma once
// Numbered reset marker of the obstacle courses (its object is tagged
// "resetPoint"); the course car raises its reset counter to `num`.
#include "engine/core/Component.h"
#include "engine/core/Registry.h"

class resetPoint : public tr::Component {
    TR_COMPONENT(resetPoint)
  public:
    int num = 0;
};

#pragma once
// Developer aid: the key "n" saves a screenshot at twice the screen's
// resolution as "ss/Screenshot<x>.png" under the screenshot folder of the
// data folder (the "ss" folder is made when missing). One file per press; the
// count starts at 0 in every run, so a new run writes over the last one's.
#include <cstdint>

#include "engine/core/Component.h"
#include "engine/core/Registry.h"

class screenshot : public tr::Component {
    TR_COMPONENT(screenshot)
  public:
    int32_t x = 0; // number of the next file

    void onFrame() override;
};

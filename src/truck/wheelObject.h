#pragma once
// One wheel of a truck's wheel list: the wheel, and whether it steers and is driven.
#include "engine/core/Handle.h"
#include "engine/core/Registry.h"
#include "engine/physics/TruckWheel.h"

struct wheelObject {
    tr::Ref<tr::TruckWheel> wc;
    bool steer = false;
    bool power = false;
};
TR_RECORD_DECL(wheelObject)

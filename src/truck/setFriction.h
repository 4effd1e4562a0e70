#pragma once
// A scene marker without fields or behaviour.
#include "engine/core/Component.h"
#include "engine/core/Registry.h"

class setFriction : public tr::Component {
    TR_COMPONENT(setFriction)
};

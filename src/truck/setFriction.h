#pragma once
// A scene marker without fields or behaviour.
#include "platform/Component.h"
#include "platform/Registry.h"

class setFriction : public tr::Component {
    TR_COMPONENT(setFriction)
};

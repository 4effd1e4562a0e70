#pragma once
// A marker on one of the course's touch images; it has no behaviour.
#include "engine/core/Component.h"
#include "engine/core/Registry.h"

class GUIdown : public tr::Component {
    TR_COMPONENT(GUIdown)
};

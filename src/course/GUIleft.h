#pragma once
// A marker on one of the course's touch images; it has no behaviour.
#include "platform/Component.h"
#include "platform/Registry.h"

class GUIleft : public tr::Component {
    TR_COMPONENT(GUIleft)
};

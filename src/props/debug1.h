#pragma once
// Developer aid: holds a text label that a scene names, for debugging text
// written by hand while developing. No behaviour of its own.
#include "engine/core/Handle.h"
#include "engine/core/Registry.h"
#include "engine/ui/UiText.h"

class debug1 : public tr::Component {
    TR_COMPONENT(debug1)
  public:
    tr::Ref<tr::UiText> txt_debug;
};

#pragma once
// On a user-interface image of the course's touch controls: whether a pointer
// is down on it. The image keeps that state between pointer events; while it
// is held the image shows it (fully opaque, warmer), as a thumb expects.
#include "engine/core/Component.h"
#include "engine/core/Math.h"
#include "engine/core/Registry.h"

class UIImageTouchDetection : public tr::Component {
    TR_COMPONENT(UIImageTouchDetection)
  public:
    bool isTouched = false;

    void onPointerDown(const tr::PointerEvent& e) override;
    void onPointerUp(const tr::PointerEvent& e) override;

  private:
    void show(bool held);
    tr::Vec4 restColor_{1, 1, 1, 1};
    bool shown_ = false;
};

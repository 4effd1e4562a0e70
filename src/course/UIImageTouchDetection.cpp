#include "course/UIImageTouchDetection.h"

#include "platform/Log.h"

TR_REGISTER(UIImageTouchDetection) { t.state("isTouched", &UIImageTouchDetection::isTouched); }

void UIImageTouchDetection::onPointerDown(const tr::PointerEvent&) {
    isTouched = true;
    tr::log("UI Image Touched!");
}

void UIImageTouchDetection::onPointerUp(const tr::PointerEvent&) { isTouched = false; }

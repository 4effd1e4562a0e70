/*
 * Keeps isTouched between pointer events, for TouchDetect to poll, and tints the image meanwhile.
 */
#include "course/UIImageTouchDetection.h"

#include "engine/core/Log.h"
#include "engine/core/Object.h"
#include "engine/ui/UiImage.h"

TR_REGISTER(UIImageTouchDetection) { t.state("isTouched", &UIImageTouchDetection::isTouched); }

void UIImageTouchDetection::onPointerDown(const tr::PointerEvent&) {
    isTouched = true;
    tr::log("UI Image Touched!");
    show(true);
}

void UIImageTouchDetection::onPointerUp(const tr::PointerEvent&) {
    isTouched = false;
    show(false);
}

void UIImageTouchDetection::show(bool held) {
    auto* img = object()->get<tr::UiImage>();
    // A repeated press must stop here, or the held colour would be saved as the resting one and
    // stay after release.
    if (!img || held == shown_) return;
    if (held) restColor_ = img->color;
    img->color = held ? tr::Vec4(1, 0.86f, 0.6f, 1) : restColor_;
    shown_ = held;
}

#include "engine/ui/UiImage.h"

#include <cmath>

#include "engine/core/Object.h"

namespace tr {

TR_REGISTER(UiImage) {
    t.field("sprite", &UiImage::sprite_)
        .field("color", &UiImage::color)
        .field("pointerTarget", &UiImage::pointerTarget)
        .op("setSprite", &UiImage::setSprite);
}

float UiImage::rotation() const {
    // Where the local x axis ends up, seen on the screen plane (y up).
    Vec3 x = object()->localRotation() * kRight;
    if (std::fabs(x.x) < 1e-6f && std::fabs(x.y) < 1e-6f) return 0;
    return glm::degrees(std::atan2(x.y, x.x));
}

void UiImage::onSwitchOn() { uiShowPart<UiFacePart>(*this, this, true); }
void UiImage::onSwitchOff() { uiShowPart<UiFacePart>(*this, this, false); }
void UiImage::onDestroy() { uiShowPart<UiFacePart>(*this, this, false); }

} // namespace tr

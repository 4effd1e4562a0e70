#include "engine/ui/UiImage.h"

#include "engine/core/Engine.h"
#include "engine/render/Renderer.h"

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

void UiImage::onSwitchOn() {
    uiShowPart<UiFacePart>(*this, this, true);
    // Decoded meanwhile, for the frame that first draws it.
    if (auto* r = engine().module<Renderer>()) r->prefetchTexture(sprite_);
}
void UiImage::onSwitchOff() { uiShowPart<UiFacePart>(*this, this, false); }
void UiImage::onDestroy() { uiShowPart<UiFacePart>(*this, this, false); }

} // namespace tr

/*
 * Turns pointer events into clicks and picks the face for the current state. A down event arms
 * pressed_, and the up event disarms it and may go on to click(), which scripts can also reach as
 * an operation. Switching the component on or off adds or withdraws it as a press part, and look()
 * reads the same two flags that the events change.
 */
#include "engine/ui/UiButton.h"

#include "engine/core/Engine.h"
#include "engine/render/Renderer.h"

#include "engine/ui/UiSystem.h"

namespace tr {

TR_REGISTER(UiButton) {
    t.field("interactable", &UiButton::interactable_)
        .field("onClick", &UiButton::onClick)
        .field("pressedSprite", &UiButton::pressedSprite)
        .field("disabledSprite", &UiButton::disabledSprite)
        .field("pressedColor", &UiButton::pressedColor)
        .field("disabledColor", &UiButton::disabledColor)
        .state("pressed", &UiButton::pressed_)
        .state("clicks", &UiButton::clicks_)
        .op("click", &UiButton::click);
}

void UiButton::setInteractable(bool on) {
    interactable_ = on;
    // Dropping the press here means a later pointer up finds nothing to click.
    if (!on) pressed_ = false;
}

void UiButton::click() {
    if (!interactable_) return;
    ++clicks_;
    onClick.invoke();
    if (handler_) handler_();
}

void UiButton::onPointerDown(const PointerEvent&) {
    if (interactable_) pressed_ = true;
}

void UiButton::onPointerUp(const PointerEvent&) {
    bool was = pressed_;
    // Cleared before click(), so whatever the click runs already sees the button as released.
    pressed_ = false;
    if (was && !UiSystem::releasedOutside()) click();
}

void UiButton::onSwitchOn() {
    uiShowPart<UiPressPart>(*this, this, true);
    if (auto* r = engine().module<Renderer>()) {
        r->prefetchTexture(pressedSprite);
        r->prefetchTexture(disabledSprite);
    }
}
void UiButton::onSwitchOff() {
    pressed_ = false;
    uiShowPart<UiPressPart>(*this, this, false);
}
void UiButton::onDestroy() { uiShowPart<UiPressPart>(*this, this, false); }

// Being non-interactable wins over being pressed. A sprite replaces the image's own and leaves the
// tint alone; without one, the tint is multiplied in.
void UiButton::look(std::string& sprite, Vec4& color) const {
    if (!interactable_) {
        if (!disabledSprite.empty())
            sprite = disabledSprite;
        else
            color *= disabledColor;
    } else if (pressed_) {
        if (!pressedSprite.empty())
            sprite = pressedSprite;
        else
            color *= pressedColor;
    }
}

} // namespace tr

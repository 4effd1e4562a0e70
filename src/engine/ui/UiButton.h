#pragma once
// A push button: a pointer (or hotkey) going down on it presses it, and going up
// again over the same button clicks it, which calls the bound operation
// `onClick` with its argument. Releasing elsewhere, hiding the button or making
// it non-interactable while it is held cancels the press. A non-interactable
// button receives nothing and blocks the pointer for what lies beneath it.
//
// The face is the UiImage on the same object: while pressed it shows
// `pressedSprite` (or the image's sprite tinted by `pressedColor`), while not
// interactable `disabledSprite` (or the image's sprite tinted by `disabledColor`).
// The button's rectangle is its object's UiRect, so it works without an image too.
//
//   {"type": "UiButton", "interactable": true,
//    "onClick": {"target": "GENERAL#MainMenu", "op": "setMenuPanel", "arg": 3},
//    "pressedSprite": "", "disabledSprite": "ui/btn_locked.png"}
#include <functional>
#include <string>

#include "engine/core/Binding.h"
#include "engine/core/Component.h"
#include "engine/core/Math.h"
#include "engine/core/Registry.h"
#include "engine/ui/UiSystem.h"

namespace tr {

class UiButton : public Component, public UiPressPart {
    TR_COMPONENT(UiButton)
  public:
    Binding onClick;
    std::string pressedSprite;
    std::string disabledSprite;
    Vec4 pressedColor{0.78f, 0.78f, 0.78f, 1};
    Vec4 disabledColor{0.78f, 0.78f, 0.78f, 0.5f};

    bool interactable() const { return interactable_; }
    void setInteractable(bool on);
    bool pressed() const { return pressed_; }
    int clicks() const { return clicks_; }
    // A whole press at once: runs onClick (and the code handler) when interactable.
    void click();
    // Code that runs on every click, after the bound operation.
    void setClickHandler(std::function<void()> fn) { handler_ = std::move(fn); }
    // The face of the image on this object: sprite and tint for the current state.
    void look(std::string& sprite, Vec4& color) const;

    bool takesPresses() const override { return interactable_; }
    void restyle(std::string& sprite, Vec4& color) const override { look(sprite, color); }

    void onPointerDown(const PointerEvent& e) override;
    void onPointerUp(const PointerEvent& e) override;
    void onSwitchOn() override;
    void onSwitchOff() override;
    void onDestroy() override;

  private:
    bool interactable_ = true;
    bool pressed_ = false;
    int clicks_ = 0;
    std::function<void()> handler_;
};

} // namespace tr

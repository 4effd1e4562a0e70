#pragma once
// Presses its object's control from the keyboard or a gamepad exactly as a
// pointer would: a pointer down when the first of its inputs goes down, a
// pointer up when the last is released. The control's own components (a
// UiButton, a drive button, a touch image) cannot tell the two apart, except
// that the event carries no pointer position on the control (pointerId -1).
// Nothing happens while the object is hidden or the component disabled.
//
// Inputs: a key name ("left", "a", "escape", "ac back"), "pad:NAME" for a
// gamepad button ("pad:dpleft", "pad:a"), "padaxis:NAME+" / "padaxis:NAME-" for
// a stick or trigger past half way ("padaxis:leftx-", "padaxis:righttrigger+"),
// "button:NAME" for a named input button ("button:Jump"). Unknown names simply
// never press.
//
//   {"type": "UiHotkey", "inputs": ["left", "a", "pad:dpleft", "padaxis:leftx-"]}
#include <string>
#include <vector>

#include "engine/core/Component.h"
#include "engine/core/Registry.h"
#include "engine/ui/UiSystem.h"

namespace tr {

class Input;

class UiHotkey : public Component, public UiHotkeyPart {
    TR_COMPONENT(UiHotkey)
  public:
    static constexpr int kPointerId = -1;
    std::vector<std::string> inputs;

    bool held() const { return held_; }
    // Reads the inputs and sends the pointer event on a change (the UI module
    // calls it once per frame, before the physics steps).
    void poll(const Input& in) override;
    Component& component() override { return *this; }

    void onCreate() override;
    void onDestroy() override;
    void onSwitchOff() override;

  private:
    bool anyHeld(const Input& in) const;
    bool held_ = false;
};

} // namespace tr

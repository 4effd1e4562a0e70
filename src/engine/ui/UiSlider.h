#pragma once
// A horizontal slider: `value` between `min` and `max`, set by dragging the
// pointer across the control's rectangle (left edge = min) or by setValue. Each
// change of the value calls `onChange`:
//   {"target": "GENERAL#GameControl", "op": "setPower"}          no argument
//   {"target": "Canvas/lblPower#Gauge", "op": "show"}            takes a number: gets the value
//   {"target": "GENERAL#Sound", "op": "mute", "arg": 1}           a fixed argument
// `handle` (an object with a UiRect) is kept at the value's place by its
// horizontal anchors; `fill` (likewise) stretches from the left to it.
//
//   {"type": "UiSlider", "min": 0.5, "max": 1, "value": 0.8, "wholeNumbers": false,
//    "onChange": {...}, "handle": "Canvas/sldPower/Handle", "fill": "Canvas/sldPower/Fill"}
#include <string>

#include "engine/core/Component.h"
#include "engine/core/Registry.h"
#include "engine/ui/UiSystem.h"

namespace tr {

// An operation called with the slider's value (or with its own fixed argument).
struct UiValueBinding {
    Ref<Component> target;
    std::string op;
    OpArg arg; // empty: the value is passed when the operation takes a number
    bool empty() const { return op.empty(); }
    // False (with a log line) when the target is gone.
    bool invoke(float value) const;
};

template <> struct Codec<UiValueBinding> {
    static void read(const json& j, UiValueBinding& v, LoadContext& ctx);
    static json write(const UiValueBinding& v);
};

class UiSlider : public Component, public UiPressPart {
    TR_COMPONENT(UiSlider)
  public:
    float min = 0;
    float max = 1;
    bool wholeNumbers = false;
    bool interactable = true;
    UiValueBinding onChange;
    ObjectRef handle;
    ObjectRef fill;

    float value() const { return value_; }
    // Clamps (and rounds with wholeNumbers); a change calls onChange.
    void setValue(float v);
    // The value at 0..1 of the range.
    float fraction() const;
    bool dragging() const { return dragging_; }
    bool takesPresses() const override { return interactable; }

    void onSceneStart() override;
    void onFrame() override;
    void onPointerDown(const PointerEvent& e) override;
    void onPointerUp(const PointerEvent& e) override;
    void onSwitchOn() override;
    void onSwitchOff() override;
    void onDestroy() override;

  private:
    float clampValue(float v) const;
    void dragTo(Vec2 pixel);
    void placeParts();

    float value_ = 0;
    bool dragging_ = false;
    int pointer_ = 0;
};

} // namespace tr

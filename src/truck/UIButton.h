#pragma once
// An on-screen drive button (forward, backward, left, right). While a pointer
// is down on it its value rises toward 1 at `inputSensitivity` per second;
// released it falls back to 0 at `returnSensitivity`. Every frame the value is
// written into the stage controller's input named by `inputPos` ("FW" -> IFW,
// "BW" -> IBW, "L" -> IL, "R" -> IR; any other text writes nothing). The
// steering buttons take their rates from the steering options when the scene
// starts.
#include <string>

#include "engine/core/Component.h"
#include "engine/core/Registry.h"

class UIButton : public tr::Component {
    TR_COMPONENT(UIButton)
  public:
    std::string inputPos;
    float inputValue = 0;
    float inputSensitivity = 1.5f;
    float returnSensitivity = 1.5f;
    bool buttonPressed = false;

    void onSceneStart() override;
    void onFrame() override;
    void onPointerDown(const tr::PointerEvent& e) override;
    void onPointerUp(const tr::PointerEvent& e) override;

    // The steering rates: rise and fall per second for the options (or debug).
    static float riseRate(bool debug, int optSteerRate);
    static float fallRate(bool debug, int optSteerReturn);
    // The value after d seconds, clamped to 0..1.
    static float ramp(float value, bool pressed, float d, float rise, float fall);
};

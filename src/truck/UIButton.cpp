/*
 * Turns pointer presses into a smoothed 0 to 1 drive input. The pointer handlers just set a flag;
 * onFrame ramps the value by that flag and copies it to the stage controller. For steering
 * buttons, onSceneStart first replaces the registered rates with ones picked from the options.
 */
#include "truck/UIButton.h"

#include <algorithm>

#include "engine/core/Engine.h"
#include "stage/GameControl.h"
#include "state/DATA.h"

TR_REGISTER(UIButton) {
    t.field("inputPos", &UIButton::inputPos);
    t.field("inputValue", &UIButton::inputValue);
    t.field("inputSensitivity", &UIButton::inputSensitivity);
    t.field("returnSensitivity", &UIButton::returnSensitivity);
    t.state("buttonPressed", &UIButton::buttonPressed);
}

float UIButton::riseRate(bool debug, int rate) {
    if (debug) return 5;
    // Any setting other than 1 or 2 gets the fastest rate, including 0.
    return rate == 1 ? 1.0f : (rate == 2 ? 5.0f : 15.0f);
}

float UIButton::fallRate(bool debug, int ret) {
    if (debug) return 15;
    return ret == 1 ? 5.0f : (ret == 2 ? 15.0f : 20.0f);
}

float UIButton::ramp(float value, bool pressed, float d, float rise, float fall) {
    // At rise 5 a held button gains 0.1 in a 0.02 s frame, so it goes from 0 to 1 in 0.2 s.
    float v = pressed ? value + d * rise : value - d * fall;
    return std::clamp(v, 0.0f, 1.0f);
}

void UIButton::onSceneStart() {
    // The pedals keep the rates stored in their fields.
    if (inputPos != "L" && inputPos != "R") return;
    GameControl* gc = GameControl::gc.get();
    DATA* d = DATA::gd.get();
    // A missing controller or record counts as debug, which gives the fixed rates 5 and 15.
    bool debug = !gc || gc->debug || !d;
    inputSensitivity = riseRate(debug, d ? d->optSteerRate : 0);
    returnSensitivity = fallRate(debug, d ? d->optSteerReturn : 0);
}

void UIButton::onPointerDown(const tr::PointerEvent&) { buttonPressed = true; }
void UIButton::onPointerUp(const tr::PointerEvent&) { buttonPressed = false; }

void UIButton::onFrame() {
    float d = engine().deltaTime();
    // Ramped before the controller check, so the value keeps moving even when there is nothing to
    // write it to.
    inputValue = ramp(inputValue, buttonPressed, d, inputSensitivity, returnSensitivity);
    GameControl* gc = GameControl::gc.get();
    if (!gc) return;
    if (inputPos == "FW")
        gc->IFW = inputValue;
    else if (inputPos == "BW")
        gc->IBW = inputValue;
    else if (inputPos == "L")
        gc->IL = inputValue;
    else if (inputPos == "R")
        gc->IR = inputValue;
}

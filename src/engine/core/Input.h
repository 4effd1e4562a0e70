#pragma once
// Input state for one frame: keys, gamepad, named axes and buttons from
// assets/input.json, the device accelerometer, and pointer positions. Backends
// (window, scripts) feed it between frames; game code only reads it.
//
// Key names are lower case: "a".."z", "0".."9", "escape", "space", "return",
// "left", "right", "up", "down", "f11", "ac back" (the phone's back button).
// Gamepad axes: "leftx", "lefty", "rightx", "righty", "lefttrigger",
// "righttrigger" (-1..1, triggers 0..1); buttons: "a", "b", "x", "y", "start",
// "back", "leftshoulder", "rightshoulder", "dpup", "dpdown", "dpleft", "dpright".
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "engine/core/Math.h"

namespace tr {

struct PointerEvent {
    Vec2 position{0}; // screen pixels from the top-left corner
    int pointerId = 0;
};

class Input {
  public:
    // Reads the axis and button definitions; false (and a log line) when the
    // file is missing or broken, and the built-in key map is used. A broken
    // file's problems (not JSON, a value of the wrong type) are kept in problems().
    bool loadSettings(const std::string& path);
    const std::vector<std::string>& problems() const { return problems_; }

    // ---- fed by backends and scripts --------------------------------------------------
    void setKey(std::string_view name, bool down);
    void setGamepadAxis(std::string_view name, float value);
    void setGamepadButton(std::string_view name, bool down);
    // Device tilt: the accelerometer's x (1 = full pull of gravity). A script or a
    // sensor sets it; tilt keys and a gamepad stick emulate it on desktop.
    void setTilt(float x) { tiltSet_ = x; }
    void setPointer(Vec2 pos, bool down);
    void releaseAll();

    // ---- read by the game ----------------------------------------------------------------
    bool key(std::string_view name) const;
    bool keyDown(std::string_view name) const; // went down in this frame
    bool keyUp(std::string_view name) const;
    float axis(std::string_view name) const;  // named axis, ramped, -1..1
    bool button(std::string_view name) const; // named button held
    bool buttonDown(std::string_view name) const;
    bool backKeyDown() const { return keyDown("escape") || keyDown("ac back"); }
    Vec3 acceleration() const;
    // Raw gamepad state (UI hotkeys press controls with pad buttons and sticks).
    bool gamepadButton(std::string_view name) const { return padHeld_.count(name) > 0; }
    bool gamepadButtonDown(std::string_view name) const { return padDown_.count(name) > 0; }
    float gamepadAxis(std::string_view name) const {
        auto it = padAxes_.find(name);
        return it == padAxes_.end() ? 0.0f : it->second;
    }
    Vec2 pointerPosition() const { return pointer_; }
    bool pointerHeld() const { return pointerDown_; }

    // ---- frame ---------------------------------------------------------------------------
    void update(float realDt); // ramps the axes; called by the engine at frame start
    void endFrame();           // clears this frame's went-down/went-up marks

  private:
    struct AxisDef {
        std::string name;
        std::vector<std::string> positive, negative;       // keys
        std::vector<std::string> padPositive, padNegative; // gamepad buttons
        std::string padAxis;
        bool invertPad = false;
        float sensitivity = 3, gravity = 3, dead = 0.19f;
        bool snap = true;
        float value = 0;
    };
    struct ButtonDef {
        std::string name;
        std::vector<std::string> keys, pad;
    };
    bool anyKey(const std::vector<std::string>& keys) const;
    bool anyPad(const std::vector<std::string>& pad) const;
    float padAxis(const std::string& name) const;
    void addDefaults();

    std::set<std::string, std::less<>> held_, down_, up_;
    std::set<std::string, std::less<>> padHeld_, padDown_;
    std::map<std::string, float, std::less<>> padAxes_;
    std::vector<AxisDef> axes_;
    std::vector<ButtonDef> buttons_;
    std::vector<std::string> tiltLeft_{"q"}, tiltRight_{"e"};
    std::string tiltPadAxis_ = "rightx";
    std::vector<std::string> problems_;
    float tiltKeys_ = 0; // ramped emulation from keys
    float tiltSet_ = 0;  // from a sensor or script
    Vec2 pointer_{0};
    bool pointerDown_ = false;
};

} // namespace tr

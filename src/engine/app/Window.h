#pragma once
// The windowed backend: an SDL window with a GL ES 3.0 context (1280 x 720
// by default, resizable, F11 toggles fullscreen, F3 the developer overlay,
// vsync), real-time frames, and the platform's events turned into the
// engine's input: keys, mouse and touch (routed to UI controls through the UI
// module), gamepads, the accelerometer, and the app going to the background. Registered as the
// runner's window backend; nothing here assumes a desktop (the back key is a
// key, touch is a pointer).
#include <memory>
#include <string>
#include <string_view>

#include "engine/app/Backend.h"
#include "engine/core/Math.h"

namespace tr {

class Window final : public Backend {
  public:
    Window();
    ~Window() override;
    // Fails (with a reason that names the missing display) when no real
    // display can be opened; SDL's offscreen driver counts only when asked
    // for through SDL_VIDEODRIVER.
    bool open(Engine& e, std::string& error) override;
    bool pollEvents(Engine& e) override;
    // Real seconds since the previous frame, at most 0.1.
    double frameDelta() override;
    void present(Engine& e) override;
    bool headless() const override { return false; }

    struct Impl;

  private:
    std::unique_ptr<Impl> impl_;
};

// ---- pure mappings (tested without a display) ----------------------------------------------
// An SDL key name in our spelling: lower case ("Left" -> "left", "AC Back" -> "ac back").
std::string keyNameFromSdl(std::string_view sdlName);

enum class ScreenTurn { Portrait, Landscape, LandscapeFlipped, PortraitFlipped };
// Tilt from an accelerometer reading (m/s^2 in the device's own axes; at rest
// it reads +g away from the earth): gravity's pull towards the screen's right
// edge as the player holds it, in units of g.
float tiltFromAccelerometer(Vec3 reading, ScreenTurn turn);

} // namespace tr

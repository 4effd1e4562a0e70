#pragma once
// What drives the frame loop: a headless clock, or a window with its events.
// The window backend registers itself (registerWindowBackend) so the runner
// needs no display code.
#include <functional>
#include <memory>
#include <string>

namespace tr {

class Engine;

class Backend {
  public:
    virtual ~Backend() = default;
    // Opens the display (windowed) after the engine exists; false with a reason.
    virtual bool open(Engine& e, std::string& error) = 0;
    // Feeds this frame's events into the engine's input; false when the user
    // closed the window.
    virtual bool pollEvents(Engine& e) = 0;
    // Real seconds that the coming frame stands for.
    virtual double frameDelta() = 0;
    // Shows the rendered frame.
    virtual void present(Engine& e) {}
    virtual bool headless() const = 0;
};

// A fixed 1/60 s frame of simulated real time, run as fast as the machine allows.
std::unique_ptr<Backend> makeHeadlessBackend();

using BackendFactory = std::function<std::unique_ptr<Backend>()>;
void registerWindowBackend(BackendFactory f);
// Empty when this build has no window backend.
std::unique_ptr<Backend> makeWindowBackend();

} // namespace tr

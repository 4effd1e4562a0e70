#pragma once
// Developer aid: measures the frame time, smoothed (each frame closes a tenth
// of the gap to the newest one), and forms the text "16.7 ms (60 fps)". The
// label at the screen's top-left corner shows only in the development editor
// or with the developer overlay on (F3): never to a player by default.
#include <string>

#include "engine/core/Component.h"
#include "engine/core/Registry.h"

class FPSDisplay : public tr::Component {
    TR_COMPONENT(FPSDisplay)
  public:
    void onFrame() override;
    void onGui() override;

    const std::string& frameText() const { return text; }
    // "{msec, one decimal} ms ({fps, rounded} fps)", halves rounded away from zero.
    static std::string format(float msec, float fps);
    // Whether the label is drawn this frame.
    bool labelShown() const;

  private:
    float deltaTime = 0;
    float msec = 0;
    float fps = 0;
    std::string text;
};

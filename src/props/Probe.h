#pragma once
// Developer aid: counts what the engine hands it (frames, physics steps,
// pointer events, calls) so scripts and checks can see the engine at work.
#include <string>

#include "engine/core/Component.h"
#include "engine/core/Registry.h"

class Probe : public tr::Component {
    TR_COMPONENT(Probe)
  public:
    std::string label;
    float spin = 0;      // degrees per second of game time about the up axis
    tr::ObjectRef watch; // an object whose name dumps show (reference checks)
    int frames = 0;
    int steps = 0;
    int pointerDowns = 0;
    int pointerUps = 0;
    int total = 0; // sum of add() arguments
    int ticks = 0; // repeating timer calls
    bool started = false;
    std::string lastCall;

    void onSceneStart() override;
    void onFrame() override;
    void onPhysicsStep() override;
    void onPointerDown(const tr::PointerEvent&) override { ++pointerDowns; }
    void onPointerUp(const tr::PointerEvent&) override { ++pointerUps; }

    // Wraps around rather than overflowing: scripts may add anything.
    void add(int n) {
        total = static_cast<int>(static_cast<unsigned>(total) + static_cast<unsigned>(n));
    }
    void setLabel(std::string s) {
        label = std::move(s);
        lastCall = "setLabel";
    }
    void reset();
    void loadScene(std::string name);
};

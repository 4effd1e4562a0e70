#pragma once
#include <string>
#include <vector>

#include "core_fixture.h"
#include "engine/core/Binding.h"
#include "engine/core/Engine.h"
#include "engine/core/Registry.h"

// Records its lifecycle calls as "label:event" in coretest::events().
class Recorder : public tr::Component {
    TR_COMPONENT(Recorder)
  public:
    std::string label;
    tr::ObjectRef activate; // switched on during creation work
    int destroyOnFrame = 0; // destroys its own object in that frame
    int framesSeen = 0;

    void note(const std::string& what);
    void onCreate() override;
    void onSceneStart() override { note("start"); }
    void onFrame() override;
    void onPhysicsStep() override { note("step"); }
    void onAfterFrame() override { note("after"); }
    void onGui() override { note("gui"); }
    void onSwitchOn() override { note("on"); }
    void onSwitchOff() override { note("off"); }
    void onDestroy() override { note("destroy"); }
    void onQuit() override { note("quit"); }
    void ping(int n) { note("ping" + std::to_string(n)); }
};

struct WheelSpec {
    float radius = 0;
    bool driven = false;
    tr::ObjectRef hub;
};
TR_RECORD_DECL(WheelSpec)

// Holds one field of every kind the loader fills.
class Holder : public tr::Component {
    TR_COMPONENT(Holder)
  public:
    int count = 0;
    float ratio = 0;
    bool flag = false;
    std::string text;
    tr::Vec3 offset{0};
    tr::Quat turn{1, 0, 0, 0};
    tr::Curve curve;
    tr::LayerMask mask;
    tr::ObjectRef target;
    tr::Ref<Recorder> peer;
    std::vector<tr::ObjectRef> many;
    std::vector<WheelSpec> wheels;
    tr::Binding onPress;
    int hidden = 0;
};

// Runs a routine: stage 1, wait `seconds`, stage 2, wait a frame, stage 3.
class Waiter : public tr::Component {
    TR_COMPONENT(Waiter)
  public:
    float seconds = 1;
    int stage = 0;
    static inline int resumedAfterWait = 0;
    void onSceneStart() override { startRoutine(run()); }
    tr::Routine run();
};

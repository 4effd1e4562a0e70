#pragma once
// Turns the five touch images of a course into the car's touch flags, once
// per physics step. Opposite presses cancel: forward with backward, or left
// with right, give the car neither.
#include "engine/core/Component.h"
#include "engine/core/Registry.h"

class Car;
class UIImageTouchDetection;

class TouchDetect : public tr::Component {
    TR_COMPONENT(TouchDetect)
  public:
    tr::Ref<UIImageTouchDetection> gui_up;
    tr::Ref<UIImageTouchDetection> gui_down;
    tr::Ref<UIImageTouchDetection> gui_left;
    tr::Ref<UIImageTouchDetection> gui_right;
    tr::Ref<UIImageTouchDetection> gui_brake;
    tr::ObjectRef MainCamera;
    bool FW = false;
    bool BW = false;
    bool TL = false;
    bool TR = false;
    bool BR = false;
    tr::Ref<Car> carScript;

    void onSceneStart() override;
    void onPhysicsStep() override;
};

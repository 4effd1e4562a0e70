#pragma once
// A finish trigger of an obstacle course: the car (tag "CAR") ends the course
// on entering it, or, with `ball` set, the ball (tag "ball") does. It keeps no
// memory: every entry that passes runs the finish again.
#include "engine/core/Component.h"
#include "engine/core/Registry.h"

class Car;
class MainControl;

class Finish : public tr::Component {
    TR_COMPONENT(Finish)
  public:
    tr::Ref<Car> carScript;
    tr::Ref<MainControl> controlScript;
    bool ball = false;

    void onSceneStart() override;
    void onTriggerEnter(tr::Collider* other) override;

  private:
    void finish();
};

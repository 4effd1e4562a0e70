#pragma once
// A checkpoint of a stage: a trigger volume with its gate, pointer and finish
// flag. Only the checkpoint to reach next is on (shows its gate, and its
// pointer or, on the finish, its flag) and reacts to the truck: a collider
// tagged "Player" entering it switches it off and advances the course.
#include "engine/core/Component.h"
#include "engine/core/Registry.h"

class wayPoint : public tr::Component {
    TR_COMPONENT(wayPoint)
  public:
    int num = 0; // its number in the scene; nothing reads it
    tr::ObjectRef visual;
    tr::ObjectRef flag;
    tr::ObjectRef pointer;
    bool isActive = false;
    bool start = false; // marks the start in the scene; nothing reads it
    bool finish = false;

    void onCreate() override;
    void onTriggerEnter(tr::Collider* other) override;

    void turnON();
    void turnOFF();
};

#pragma once
// A cargo piece. Touching ground tagged "G1" or "G2" dooms it: it is removed
// 3 s of game time later, whatever happens meanwhile. Entering a trigger tagged
// "deliveryZone" makes it float (a lift of 10 x its mass each frame) and
// removes it 1 s later with the log line "cargo delivered". Whichever wait
// ends first removes it; the others end with it, so it is removed and logged
// at most once.
#include "engine/core/Component.h"
#include "engine/core/Handle.h"
#include "engine/core/Registry.h"
#include "engine/physics/RigidBody.h"

class tempCargo : public tr::Component {
    TR_COMPONENT(tempCargo)
  public:
    tr::Ref<tr::RigidBody> rb;

    void onFrame() override;
    void onCollision(const tr::Collision& c) override;
    void onTriggerEnter(tr::Collider* other) override;

  private:
    tr::Routine kill();
    tr::Routine deliver();
    // Destroys the piece unless an earlier wait already did (two waits can end
    // in one frame, before the engine removes the object at the frame's end).
    bool remove();

    bool flagFloat = false;
    bool removed_ = false;
};

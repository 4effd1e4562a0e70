#pragma once
// A loading point: while the player's truck stays in its trigger volume it
// makes a cargo piece at `sp` about once a second (a pause of 1 s of game time
// after each one). The piece lands within 0.05 of `sp` in x and z, at its
// height and rotation; only the first template of `load` is ever used. Pieces
// are not tracked: each removes itself (tempCargo).
#include <string>
#include <vector>

#include "engine/core/Component.h"
#include "engine/core/Handle.h"
#include "engine/core/Registry.h"

class loadSpawn : public tr::Component {
    TR_COMPONENT(loadSpawn)
  public:
    tr::ObjectRef sp;
    std::vector<std::string> load; // template paths ("Props/CargoCrate")

    void onTriggerStay(tr::Collider* other) override;

  private:
    tr::Routine spawnLoad();

    bool flagDelay = false;
};

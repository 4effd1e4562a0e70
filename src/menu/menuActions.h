#pragma once
// Runs several bound operations, in order, from one control: a menu button
// that has to prepare a panel and then open it binds its click to run().
//
//   {"type": "menuActions", "steps": [
//      {"target": "GENERAL#MainMenu", "op": "setLocationStages", "arg": 0},
//      {"target": "GENERAL#MainMenu", "op": "setMenuPanel", "arg": 2}]}
//
// A step whose target is gone is logged and skipped; the others still run.
#include <vector>

#include "engine/core/Binding.h"
#include "engine/core/Component.h"
#include "engine/core/Registry.h"

class menuActions : public tr::Component {
    TR_COMPONENT(menuActions)
  public:
    std::vector<tr::Binding> steps;

    void run();
};

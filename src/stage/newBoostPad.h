#pragma once
// A boost pad: every collider tagged "Player" that enters it asks the truck
// for a boost (ignored while one runs) and plays the boost sound.
#include "engine/audio/AudioSource.h"
#include "engine/core/Component.h"
#include "engine/core/Registry.h"

class newBoostPad : public tr::Component {
    TR_COMPONENT(newBoostPad)
  public:
    tr::Ref<tr::AudioSource> sndBoost;

    void onTriggerEnter(tr::Collider* other) override;
};

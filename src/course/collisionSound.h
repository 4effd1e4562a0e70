#pragma once
// Makes its object play its own (first) audio source on every collision.
#include "engine/audio/AudioSource.h"
#include "engine/core/Component.h"
#include "engine/core/Registry.h"

class collisionSound : public tr::Component {
    TR_COMPONENT(collisionSound)
  public:
    void onCreate() override;
    void onCollision(const tr::Collision& c) override;

  private:
    tr::Ref<tr::AudioSource> audiosource;
};

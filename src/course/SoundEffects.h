#pragma once
// The course car's effect sounds: the pickup (pickups and boost pads) on its
// first channel, the thump (collisions) on its second, each by the first
// audio source of that channel's object. Silent once the car has crashed.
#include "engine/audio/AudioClip.h"
#include "engine/audio/AudioSource.h"
#include "engine/core/Component.h"
#include "engine/core/Registry.h"

class SoundEffects : public tr::Component {
    TR_COMPONENT(SoundEffects)
  public:
    tr::AudioClip pickupClip;
    tr::AudioClip thump;
    tr::Ref<tr::AudioSource> channel1;
    tr::Ref<tr::AudioSource> channel2;
    tr::Ref<tr::AudioSource> channel3;
    bool isCrashed = false;

    void onSceneStart() override;
    void playPickup();
    void playThump();

  private:
    void playOn(const tr::Ref<tr::AudioSource>& channel, const tr::AudioClip& clip);
};

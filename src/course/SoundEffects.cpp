/*
 * Plays an effect by putting its clip into a channel's audio source and starting it. While
 * isCrashed is set, each request is dropped.
 */
#include "course/SoundEffects.h"

#include "engine/core/Object.h"

TR_REGISTER(SoundEffects) {
    t.field("pickupClip", &SoundEffects::pickupClip);
    t.field("thump", &SoundEffects::thump);
    t.field("channel1", &SoundEffects::channel1);
    t.field("channel2", &SoundEffects::channel2);
    t.field("channel3", &SoundEffects::channel3);
    t.state("isCrashed", &SoundEffects::isCrashed);
}

void SoundEffects::onSceneStart() { isCrashed = false; }

void SoundEffects::playOn(const tr::Ref<tr::AudioSource>& channel, const tr::AudioClip& clip) {
    if (isCrashed || !channel) return;
    // The channel is itself an audio source on this object, so the lookup finds at least that one.
    auto* src = channel->object()->get<tr::AudioSource>();
    src->setClip(clip);
    src->play();
}

void SoundEffects::playPickup() { playOn(channel1, pickupClip); }

void SoundEffects::playThump() { playOn(channel2, thump); }

/*
 * Looks the audio source up once, at creation; without one, collisions stay silent.
 */
#include "course/collisionSound.h"

#include "engine/core/Object.h"

TR_REGISTER(collisionSound) { t.state("audiosource", &collisionSound::audiosource); }

void collisionSound::onCreate() { audiosource = object()->get<tr::AudioSource>(); }

void collisionSound::onCollision(const tr::Collision&) {
    if (audiosource) audiosource->play();
}

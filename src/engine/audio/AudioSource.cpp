/*
 * Keeps the playing, paused and position state of one sound source and tells the audio module
 * about each change. State is updated before the module is called, because the module reads the
 * source back through the SoundPart interface. In the other direction the module reports progress
 * through advanced. With no current module the state still changes, but nothing moves the position
 * on.
 */
#include "engine/audio/AudioSource.h"

#include "engine/audio/AudioSystem.h"

namespace tr {

TR_REGISTER(AudioSource) {
    t.field("clip", &AudioSource::clip)
        .field("volume", &AudioSource::volume)
        .field("pitch", &AudioSource::pitch)
        .field("loop", &AudioSource::loop)
        .field("playOnStart", &AudioSource::playOnStart)
        .state("playing", &AudioSource::playing_)
        .state("paused", &AudioSource::paused_)
        .state("playCount", &AudioSource::playCount_)
        .op("play", &AudioSource::play)
        .op("stop", &AudioSource::stop)
        .op("pause", &AudioSource::pause)
        .op("unPause", &AudioSource::unPause);
}

void AudioSource::onCreate() {
    if (AudioSystem* a = AudioSystem::current()) a->add(this);
}

void AudioSource::onDestroy() {
    // The module holds plain pointers, so the source has to leave its list before it dies.
    if (AudioSystem* a = AudioSystem::current()) a->remove(this);
}

void AudioSource::onSceneStart() {
    began_ = true;
    if (playOnStart) play();
}

void AudioSource::onSwitchOn() {
    // The first switch-on comes before onSceneStart, which plays then.
    if (began_ && playOnStart) play();
}

void AudioSource::onSwitchOff() { stop(); }

void AudioSource::play() {
    if (!isLive()) return; // a hidden source stays silent, as it would be stopped
    ++playCount_;
    // A clip without sound still counts as a play and is logged, but never becomes playing.
    playing_ = clip.loaded();
    paused_ = false;
    position_ = 0;
    if (AudioSystem* a = AudioSystem::current()) a->started(this);
}

void AudioSource::stop() {
    // Remembered before the flags are cleared, so the module hears of a stop only if something was
    // playing or paused.
    bool was = playing_;
    playing_ = false;
    paused_ = false;
    position_ = 0;
    if (was)
        if (AudioSystem* a = AudioSystem::current()) a->stopped(this);
}

void AudioSource::pause() {
    if (!playing_ || paused_) return;
    paused_ = true;
    if (AudioSystem* a = AudioSystem::current()) a->paused(this);
}

void AudioSource::unPause() {
    if (!playing_ || !paused_) return;
    paused_ = false;
    if (AudioSystem* a = AudioSystem::current()) a->resumed(this);
}

void AudioSource::advanced(float position, bool ended) {
    position_ = position;
    if (ended) playing_ = false;
}

void AudioSource::setClip(AudioClip c) {
    if (c == clip) return;
    stop();
    clip = std::move(c);
}

} // namespace tr

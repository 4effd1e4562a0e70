#pragma once
// A sound source on an object: plays its clip at `volume` (0..1 and beyond) and
// `pitch` (playback speed, 1 = as recorded), once or looping. Sound is not
// placed in space and runs in real time: the time scale does not touch it.
//
// play() starts the clip from its beginning (again, if it was playing; nothing
// while the object is hidden or the component disabled); pause()
// holds it where it is and unPause() goes on from there; stop() ends it.
// Hiding the object or disabling the component stops it; showing it again
// starts it anew when `playOnStart` is set. Volume, pitch and loop may be
// changed at any time, also by writing the fields.
//
// Every play() counts (playCount) and lands in the audio module's log of plays,
// headless too, so tests can tell what started, at what volume and pitch.
//
//   {"type": "AudioSource", "clip": "sounds/engine_loop.wav", "volume": 0.05,
//    "pitch": 1, "loop": true, "playOnStart": true}
#include "engine/audio/AudioClip.h"
#include "engine/audio/AudioSystem.h"
#include "engine/core/Component.h"
#include "engine/core/Registry.h"

namespace tr {

class AudioSource : public Component, public SoundPart {
    TR_COMPONENT(AudioSource)
  public:
    AudioClip clip;
    float volume = 1;
    float pitch = 1;
    bool loop = false;
    bool playOnStart = false;

    void play();
    void stop();
    void pause();
    void unPause();
    // Sounding now: started, not paused, not finished.
    bool isPlaying() const { return playing_ && !paused_; }
    bool isPaused() const { return playing_ && paused_; }
    int playCount() const { return playCount_; }
    // Seconds into the clip.
    float time() const { return position_; }
    // Another clip stops the one playing.
    void setClip(AudioClip c);
    void setVolume(float v) { volume = v; }
    void setPitch(float p) { pitch = p; }

    void onCreate() override;
    void onSceneStart() override;
    void onSwitchOn() override;
    void onSwitchOff() override;
    void onDestroy() override;

    // ---- internal (audio module) ----------------------------------------------------------
    Voice& voice() override { return voice_; }
    Object* soundObject() const override { return object(); }
    const AudioClip& sound() const override { return clip; }
    float gain() const override { return volume; }
    float speed() const override { return pitch; }
    bool loops() const override { return loop; }
    bool sounding() const override { return isPlaying(); }
    float progress() const override { return position_; }
    void advanced(float position, bool ended) override;

  private:
    bool playing_ = false;
    bool paused_ = false;
    bool began_ = false;
    int playCount_ = 0;
    float position_ = 0;
    Voice voice_;
};

} // namespace tr

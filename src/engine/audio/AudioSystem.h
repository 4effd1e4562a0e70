#pragma once
// The audio module: plays AudioSources through OpenAL Soft in windowed runs, and
// through a silent backend headless or whenever no sound device opens. Both
// keep the same books: which sources sound, how far into their clips, and a log
// of every play() (capped at the latest kLogSize entries), so tests and reports
// can tell what started, when, at what volume and pitch.
#include <cstdint>
#include <deque>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "engine/audio/AudioClip.h"
#include "engine/core/Module.h"

namespace tr {

class Object;

// The backend's side of a source, kept by the module between calls.
struct Voice {
    unsigned id = 0;             // the backend's source, 0 = none yet
    const void* bound = nullptr; // clip data bound to it
};

// What the module asks of a sound source (AudioSource implements it), so the
// module needs no source header.
class SoundPart {
  public:
    virtual Voice& voice() = 0;
    virtual Object* soundObject() const = 0;
    virtual const AudioClip& sound() const = 0;
    virtual float gain() const = 0;
    virtual float speed() const = 0;
    virtual bool loops() const = 0;
    // Started, not paused, not finished; and seconds into the clip.
    virtual bool sounding() const = 0;
    virtual float progress() const = 0;
    // Playback went on to `position`, or ended (`ended`: back to the start).
    virtual void advanced(float position, bool ended) = 0;

  protected:
    ~SoundPart() = default;
};

struct AudioPlay {
    uint64_t frame = 0;
    double realTime = 0;
    std::string object; // path of the source's object
    std::string clip;   // clip path ("" when none)
    float volume = 1, pitch = 1;
    bool loop = false;
    bool silent = false; // no sound to play: no clip, or it could not be read
};

class AudioSystem : public Module {
  public:
    static constexpr size_t kLogSize = 4096;

    explicit AudioSystem(Engine& e);
    ~AudioSystem() override;
    static AudioSystem* current();

    // "openal" or "silent".
    const char* backendName() const;
    const std::deque<AudioPlay>& plays() const { return log_; }
    uint64_t totalPlays() const { return total_; }
    // Plays of that clip path (or of every clip when empty) in the kept log.
    int countPlays(const std::string& clip) const;
    void clearLog() { log_.clear(); }

    // ---- called by the sources -----------------------------------------------------------
    void add(SoundPart* s);
    void remove(SoundPart* s);
    void started(SoundPart* s);
    void stopped(SoundPart* s);
    void paused(SoundPart* s);
    void resumed(SoundPart* s);

    // ---- module hooks ---------------------------------------------------------------------
    void beforePhysics() override; // advances the sounding sources
    void render() override;        // volume, pitch and loop to the device
    void sceneLoaded() override;   // frees device buffers no clip holds any more
    void report(nlohmann::json& out) override;

  private:
    struct Device; // OpenAL state, absent in the silent backend
    void apply(SoundPart* s);
    void bind(SoundPart* s);

    std::unique_ptr<Device> dev_;
    std::vector<SoundPart*> sources_;
    std::deque<AudioPlay> log_;
    uint64_t total_ = 0;
};

} // namespace tr

#include "engine/audio/AudioSystem.h"

#include <AL/al.h>
#include <AL/alc.h>

#include <algorithm>
#include <cmath>
#include <map>

#include "engine/core/Engine.h"
#include "engine/core/Log.h"
#include "engine/core/Object.h"

// Sections: device, module, source events, frame hooks, report.
namespace tr {

namespace {
AudioSystem* gCurrent = nullptr;
}

TR_REGISTER_MODULE(AudioSystem, 45);

// ---- device -----------------------------------------------------------------------------
struct AudioSystem::Device {
    ALCdevice* device = nullptr;
    ALCcontext* context = nullptr;
    struct Buffer {
        // Holding the data keeps its address from being reused by another clip, which matters
        // because the map is keyed by that address.
        std::shared_ptr<const AudioClip::Data> data;
        ALuint id = 0;
    };
    std::map<const AudioClip::Data*, Buffer> buffers;
    bool errorSaid = false;

    // Reports the first OpenAL error only: a broken device would repeat it every frame.
    bool check(const char* what) {
        // alGetError also clears the error, so each check covers the calls made since the previous
        // one.
        ALenum e = alGetError();
        if (e == AL_NO_ERROR) return true;
        if (!errorSaid) {
            errorSaid = true;
            log(std::string("audio: OpenAL error ") + std::to_string(e) + " in " + what);
        }
        return false;
    }

    // Returns the clip's buffer, filling it on first use. A failure gives 0 and is not remembered,
    // so the next bind tries again.
    ALuint buffer(const std::shared_ptr<const AudioClip::Data>& d) {
        auto it = buffers.find(d.get());
        if (it != buffers.end()) return it->second.id;
        ALuint id = 0;
        alGenBuffers(1, &id);
        if (!check("creating a buffer")) return 0;
        alBufferData(id, d->channels == 2 ? AL_FORMAT_STEREO16 : AL_FORMAT_MONO16,
                     d->samples.data(), static_cast<ALsizei>(d->samples.size() * sizeof(int16_t)),
                     d->sampleRate);
        if (!check("filling a buffer")) {
            alDeleteBuffers(1, &id);
            return 0;
        }
        buffers[d.get()] = {d, id};
        return id;
    }

    ~Device() {
        // Buffers can only be deleted while the context is current, and not while a source uses
        // them; the module deletes its sources before it resets the device.
        for (auto& [k, b] : buffers)
            alDeleteBuffers(1, &b.id);
        alcMakeContextCurrent(nullptr);
        if (context) alcDestroyContext(context);
        if (device) alcCloseDevice(device);
    }
};

// ---- module ------------------------------------------------------------------------------
AudioSystem::AudioSystem(Engine& e) : Module(e) {
    gCurrent = this;
    if (e.config().headless) return; // no sound device headless, by design
    // Held locally until the context is current, so a non-null dev_ always means the device opened
    // completely.
    auto d = std::make_unique<Device>();
    d->device = alcOpenDevice(nullptr);
    if (d->device) d->context = alcCreateContext(d->device, nullptr);
    if (!d->device || !d->context || !alcMakeContextCurrent(d->context)) {
        log("audio: no sound device opens; sounds stay silent");
        return; // the Device's destructor closes what did open
    }
    // Clears anything left over from opening, so that the first check does not blame a later call.
    alGetError();
    dev_ = std::move(d);
}

AudioSystem::~AudioSystem() {
    if (dev_)
        for (SoundPart* s : sources_)
            if (s->voice().id) alDeleteSources(1, &s->voice().id);
    // Sources may outlive the module; zeroed ids keep them from naming deleted voices.
    for (SoundPart* s : sources_)
        s->voice().id = 0;
    dev_.reset();
    if (gCurrent == this) gCurrent = nullptr;
}

AudioSystem* AudioSystem::current() { return gCurrent; }
const char* AudioSystem::backendName() const { return dev_ ? "openal" : "silent"; }

int AudioSystem::countPlays(const std::string& clip) const {
    int n = 0;
    for (auto& p : log_)
        if (clip.empty() || p.clip == clip) ++n;
    return n;
}

// ---- source events -------------------------------------------------------------------------
void AudioSystem::add(SoundPart* s) { sources_.push_back(s); }

void AudioSystem::remove(SoundPart* s) {
    sources_.erase(std::remove(sources_.begin(), sources_.end(), s), sources_.end());
    if (dev_ && s->voice().id) {
        alSourceStop(s->voice().id);
        alDeleteSources(1, &s->voice().id);
        dev_->check("deleting a source");
    }
    s->voice().id = 0;
    s->voice().bound = nullptr;
}

// Makes sure the source has a voice with its present clip attached. On failure the id stays 0 or
// bound stays null, and started tests both before it plays.
void AudioSystem::bind(SoundPart* s) {
    if (!s->voice().id) {
        ALuint id = 0;
        alGenSources(1, &id);
        if (!dev_->check("creating a source")) return;
        alSourcei(id, AL_SOURCE_RELATIVE, AL_TRUE); // not placed in the world
        alSource3f(id, AL_POSITION, 0, 0, 0);
        s->voice().id = id;
    }
    const auto& data = s->sound().data();
    // Replaying the same clip skips this. OpenAL refuses a new buffer on a playing or paused
    // source, hence the stop first.
    if (s->voice().bound != data.get()) {
        ALuint buf = dev_->buffer(data);
        alSourceStop(s->voice().id);
        alSourcei(s->voice().id, AL_BUFFER, static_cast<ALint>(buf));
        s->voice().bound = buf ? data.get() : nullptr;
        dev_->check("binding a buffer");
    }
}

void AudioSystem::apply(SoundPart* s) {
    alSourcef(s->voice().id, AL_GAIN, std::max(0.0f, s->gain()));
    // The device takes no pitch of 0 or below; the books keep the value as set.
    alSourcef(s->voice().id, AL_PITCH, std::clamp(s->speed(), 0.01f, 10.0f));
    alSourcei(s->voice().id, AL_LOOPING, s->loops() ? AL_TRUE : AL_FALSE);
}

void AudioSystem::started(SoundPart* s) {
    // Logged before any device work, so that silent plays and plays that fail on the device are
    // recorded as well.
    AudioPlay p;
    p.frame = engine_.frameCount();
    p.realTime = engine_.realTime();
    p.object = s->soundObject() ? s->soundObject()->path() : "";
    p.clip = s->sound().path();
    p.volume = s->gain();
    p.pitch = s->speed();
    p.loop = s->loops();
    p.silent = !s->sound().loaded();
    log_.push_back(std::move(p));
    // Drops the oldest entry at the cap; total_ goes on counting, so it can exceed what countPlays
    // finds.
    if (log_.size() > kLogSize) log_.pop_front();
    ++total_;
    if (!dev_ || !s->sound().loaded()) return;
    bind(s);
    if (!s->voice().id || !s->voice().bound) return;
    apply(s);
    // Playing a paused voice would resume it where it was held; rewinding makes every start begin
    // at zero.
    alSourceRewind(s->voice().id);
    alSourcePlay(s->voice().id);
    dev_->check("starting a sound");
}

void AudioSystem::stopped(SoundPart* s) {
    if (dev_ && s->voice().id) alSourceStop(s->voice().id);
}

void AudioSystem::paused(SoundPart* s) {
    if (dev_ && s->voice().id) alSourcePause(s->voice().id);
}

void AudioSystem::resumed(SoundPart* s) {
    if (dev_ && s->voice().id) {
        // render skips paused sources, so settings changed during the pause reach the device here.
        apply(s);
        alSourcePlay(s->voice().id);
    }
}

// ---- frame hooks ------------------------------------------------------------------------------
void AudioSystem::beforePhysics() {
    float dt = engine_.unscaledDeltaTime();
    for (SoundPart* s : sources_) {
        // Paused sources are skipped too, which leaves their position where it was.
        if (!s->sounding()) continue;
        if (dev_ && s->voice().id && s->voice().bound) {
            // If the query fails, this initial value stands and the source is ended instead of
            // sounding forever.
            ALint state = AL_STOPPED;
            alGetSourcei(s->voice().id, AL_SOURCE_STATE, &state);
            // Pauses were filtered out above and stop() clears the playing flag itself, so a
            // stopped voice here means the clip ran out.
            if (state == AL_STOPPED) {
                s->advanced(0, true);
            } else {
                ALfloat at = 0;
                alGetSourcef(s->voice().id, AL_SEC_OFFSET, &at);
                s->advanced(at, false);
            }
            continue;
        }
        // Silent backend: the clip runs on the real clock at its pitch.
        float len = s->sound().duration();
        // With progress 1.9, dt 0.1 and pitch 2 in a 2 second clip, this gives 2.1: a loop wraps
        // to 0.1, a single play ends and returns to 0. A negative pitch stands still. The length
        // test below keeps fmod from dividing by zero.
        float at = s->progress() + dt * std::max(0.0f, s->speed());
        if (s->loops())
            s->advanced(len > 0 ? std::fmod(at, len) : at, false);
        else
            s->advanced(at >= len ? 0.0f : at, at >= len);
    }
}

void AudioSystem::render() {
    if (!dev_) return;
    // Game code may write volume, pitch and loop straight into the fields.
    for (SoundPart* s : sources_)
        if (s->sounding() && s->voice().id && s->voice().bound) apply(s);
}

void AudioSystem::sceneLoaded() {
    if (!dev_) return;
    for (auto it = dev_->buffers.begin(); it != dev_->buffers.end();) {
        // One reference is the map's own; anything above that is a clip still in use somewhere.
        if (it->second.data.use_count() > 1) {
            ++it;
            continue;
        }
        // Only the device holds this clip now; detach it from any idle source first.
        for (SoundPart* s : sources_)
            if (s->voice().bound == it->first && s->voice().id) {
                alSourceStop(s->voice().id);
                alSourcei(s->voice().id, AL_BUFFER, 0);
                // Also needed because a later clip could be allocated at the same address, and
                // bind would then take it for already bound.
                s->voice().bound = nullptr;
            }
        alDeleteBuffers(1, &it->second.id);
        it = dev_->buffers.erase(it);
    }
    dev_->check("freeing buffers");
}

// ---- report -------------------------------------------------------------------------------------
void AudioSystem::report(nlohmann::json& out) {
    nlohmann::json playing = nlohmann::json::array();
    for (SoundPart* s : sources_)
        if (s->sounding() && s->soundObject()) playing.push_back(s->soundObject()->path());
    nlohmann::json recent = nlohmann::json::array();
    // At most the latest 32 plays are reported: with 100 in the log, it starts at index 68.
    size_t from = log_.size() > 32 ? log_.size() - 32 : 0;
    for (size_t i = from; i < log_.size(); ++i) {
        const AudioPlay& p = log_[i];
        recent.push_back({{"frame", p.frame},
                          {"object", p.object},
                          {"clip", p.clip},
                          {"volume", p.volume},
                          {"pitch", p.pitch},
                          {"loop", p.loop},
                          {"silent", p.silent}});
    }
    out["audio"] = {
        {"backend", backendName()}, {"plays", total_}, {"playing", playing}, {"recent", recent}};
}

} // namespace tr

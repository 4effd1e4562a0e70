#pragma once
// A sound clip: decoded PCM of a WAV file under the assets folder, shared by
// every holder of the same path and kept while one holds it. Scene data names
// the file ("sounds/thump.wav"; "sounds/thump" finds the .wav too):
//   "pickupClip": "sounds/pickup.wav"
// A file that is missing or cannot be read is named once in the log; the clip
// then keeps its path but has no sound (loaded() is false) and plays as silence.
// Reads 8, 16, 24 and 32-bit integer and 32-bit float PCM, mono or stereo.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/core/Registry.h"

namespace tr {

class AudioClip {
  public:
    struct Data {
        std::string path;
        int sampleRate = 0;
        int channels = 0;
        std::vector<int16_t> samples; // interleaved
        float duration() const;
    };

    AudioClip() = default;
    // The clip at that path; an empty path gives the empty clip.
    static AudioClip load(const std::string& path);
    // Decodes WAV bytes; nullptr with `error` set when they are not a WAV it reads.
    static std::shared_ptr<Data> decodeWav(const std::vector<uint8_t>& bytes, std::string& error);

    const std::string& path() const { return path_; }
    bool empty() const { return path_.empty(); }
    bool loaded() const { return data_ != nullptr; }
    float duration() const { return data_ ? data_->duration() : 0.0f; }
    const std::shared_ptr<const Data>& data() const { return data_; }
    bool operator==(const AudioClip& o) const { return path_ == o.path_ && data_ == o.data_; }

  private:
    std::string path_;
    std::shared_ptr<const Data> data_;
};

template <> struct Codec<AudioClip> {
    static void read(const json& j, AudioClip& v, LoadContext& ctx);
    static json write(const AudioClip& v);
};

} // namespace tr

/*
 * Turns WAV bytes into interleaved 16-bit samples and hands out one shared copy of them per path.
 * load answers from a cache when it can; otherwise it resolves the path, reads the whole file and
 * passes the bytes to decodeWav, and on failure returns a clip that has its path but no data. The
 * codec reads scene JSON through load and writes back the path alone. The cache lives in plain
 * statics, so calls to load belong on one thread.
 */
#include "engine/audio/AudioClip.h"

#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <set>

#include "engine/core/Engine.h"
#include "engine/core/Log.h"

namespace tr {

namespace {
uint32_t le32(const uint8_t* p) {
    return uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24);
}
uint16_t le16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }

std::string fullPath(const std::string& rel) {
    // An absolute path is used as it stands; without a current engine, a relative one falls back
    // to the folder fixed at build time.
    if (!rel.empty() && rel[0] == '/') return rel;
    if (Engine* e = Engine::current()) return e->assetPath(rel);
    return std::string(TRAILRIG_ASSETS_DIR) + "/" + rel;
}
} // namespace

float AudioClip::Data::duration() const {
    // Guards both divisions below. The sample count covers all channels, so 88200 stereo samples
    // at 44100 Hz last one second.
    if (sampleRate <= 0 || channels <= 0) return 0;
    return static_cast<float>(samples.size() / static_cast<size_t>(channels)) /
           static_cast<float>(sampleRate);
}

std::shared_ptr<AudioClip::Data> AudioClip::decodeWav(const std::vector<uint8_t>& b,
                                                      std::string& error) {
    if (b.size() < 12 || std::memcmp(b.data(), "RIFF", 4) != 0 ||
        std::memcmp(b.data() + 8, "WAVE", 4) != 0) {
        error = "not a RIFF/WAVE file";
        return nullptr;
    }
    int format = 0, channels = 0, rate = 0, bits = 0;
    const uint8_t* pcm = nullptr;
    size_t pcmBytes = 0;
    size_t at = 12;
    while (at + 8 <= b.size()) {
        const uint8_t* h = b.data() + at;
        size_t size = le32(h + 4);
        size_t body = at + 8;
        // Cannot wrap below zero, because the loop condition guarantees that the eight header
        // bytes fit.
        size_t avail = b.size() - body;
        if (std::memcmp(h, "fmt ", 4) == 0) {
            if (size < 16 || avail < 16) {
                error = "short format chunk";
                return nullptr;
            }
            format = le16(h + 8);
            channels = le16(h + 10);
            rate = static_cast<int>(le32(h + 12));
            bits = le16(h + 22);
            // An extensible header keeps the real format code in the first two bytes of its
            // sub-format field, 24 bytes into the chunk body.
            if (format == 0xFFFE && size >= 26 && avail >= 26)
                format = le16(h + 8 + 24); // extensible
        } else if (std::memcmp(h, "data", 4) == 0) {
            pcm = b.data() + body;
            pcmBytes = size < avail ? size : avail; // a truncated file keeps what it has
        }
        if (size > avail) break;
        // Chunks are padded to an even length: a size of 5 moves on by 6.
        at = body + size + (size & 1);
    }
    if (!format) {
        error = "no format chunk";
        return nullptr;
    }
    if (!pcm) {
        error = "no data chunk";
        return nullptr;
    }
    bool intPcm = format == 1 && (bits == 8 || bits == 16 || bits == 24 || bits == 32);
    bool floatPcm = format == 3 && bits == 32;
    if (!intPcm && !floatPcm) {
        error = "unsupported sample format " + std::to_string(format) + "/" + std::to_string(bits) +
                " bit";
        return nullptr;
    }
    if (channels < 1 || channels > 2 || rate < 1000 || rate > 384000) {
        error = "unsupported layout: " + std::to_string(channels) + " channels at " +
                std::to_string(rate) + " Hz";
        return nullptr;
    }
    auto d = std::make_shared<Data>();
    d->sampleRate = rate;
    d->channels = channels;
    size_t bytes = static_cast<size_t>(bits / 8);
    // Drops a trailing partial sample, then a partial frame: 11 bytes of 16-bit stereo give 5
    // samples, cut to 4.
    size_t n = pcmBytes / bytes;
    n -= n % static_cast<size_t>(channels);
    d->samples.resize(n);
    for (size_t i = 0; i < n; ++i) {
        const uint8_t* p = pcm + i * bytes;
        int32_t v = 0;
        if (floatPcm) {
            float f;
            std::memcpy(&f, p, 4);
            // NaN, the one value unequal to itself, becomes silence. Clamping has to come before
            // the cast, since converting an out-of-range float to an integer is undefined.
            f = f != f ? 0.0f : (f > 1 ? 1 : (f < -1 ? -1 : f));
            v = static_cast<int32_t>(f * 32767.0f);
        } else if (bits == 8) {
            // 8-bit WAV is unsigned with its midpoint at 128, so 0 becomes -32768 and 255 becomes
            // 32512.
            v = (static_cast<int32_t>(p[0]) - 128) << 8;
        } else if (bits == 16) {
            v = static_cast<int16_t>(le16(p));
        } else if (bits == 24) {
            // The three bytes fill the top of the word so that their sign bit lands in bit 31; the
            // shift then keeps the upper 16 bits with the sign.
            v = static_cast<int32_t>((uint32_t(p[0]) << 8) | (uint32_t(p[1]) << 16) |
                                     (uint32_t(p[2]) << 24)) >>
                16;
        } else {
            v = static_cast<int32_t>(le32(p)) >> 16;
        }
        d->samples[i] = static_cast<int16_t>(v);
    }
    return d;
}

AudioClip AudioClip::load(const std::string& path) {
    // Weak pointers let the samples go with their last holder; an expired entry is simply loaded
    // again and overwritten.
    static std::map<std::string, std::weak_ptr<const Data>> cache;
    static std::set<std::string> reported;
    AudioClip c;
    c.path_ = path;
    if (path.empty()) return c;
    if (auto it = cache.find(path); it != cache.end())
        if (auto d = it->second.lock()) {
            c.data_ = d;
            return c;
        }
    std::string file = fullPath(path);
    std::error_code ec;
    if (!std::filesystem::is_regular_file(file, ec) &&
        std::filesystem::is_regular_file(file + ".wav", ec))
        file += ".wav";
    std::ifstream in(file, std::ios::binary);
    std::string error;
    std::shared_ptr<Data> d;
    if (!in) {
        error = "is missing";
    } else {
        std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)),
                                   std::istreambuf_iterator<char>());
        d = decodeWav(bytes, error);
        if (!d) error = "cannot be read (" + error + ")";
    }
    // Failures are not cached, so a later load of the same path tries the disk again.
    if (!d) {
        // Once per path: a looping engine sound would otherwise fill the log.
        if (reported.insert(path).second)
            log("sound '" + path + "' " + error + "; it stays silent");
        return c;
    }
    d->path = path;
    c.data_ = d;
    cache[path] = c.data_;
    return c;
}

void Codec<AudioClip>::read(const json& j, AudioClip& v, LoadContext& ctx) {
    if (j.is_null()) {
        v = AudioClip();
        return;
    }
    if (!j.is_string()) return ctx.error("expected a sound file path such as \"sounds/click.wav\"");
    v = AudioClip::load(j.get<std::string>());
}

json Codec<AudioClip>::write(const AudioClip& v) {
    // A clip that failed to load still has its path and is written with it, so saving a scene does
    // not lose the reference.
    if (v.empty()) return json();
    return v.path();
}

} // namespace tr

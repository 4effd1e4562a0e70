// Sound: clips from WAV files, sources, and the books the audio module keeps of
// what plays, headless and through OpenAL's null device.
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <thread>

#include "../ui/ui_fixture.h"
#include "engine/audio/AudioClip.h"
#include "engine/audio/AudioSource.h"
#include "engine/audio/AudioSystem.h"
#include "scratch.h"

namespace uitest {
namespace {

// Builds small WAV files and drives audio sources with them, checking what the sources and the
// audio module report. wav() makes the bytes, writeFile() puts them on disk, and the fixture's
// source() loads a one-car scene that names such a file as its clip. Sound then moves on as frames
// are run. The decoder tests need no engine and hand bytes straight to decodeWav(). The last test
// swaps the fixture's engine for one that is not headless, whose sound follows the device's clock
// and so needs real waiting.
void put16(std::vector<uint8_t>& b, uint32_t v) {
    b.push_back(uint8_t(v));
    b.push_back(uint8_t(v >> 8));
}
void put32(std::vector<uint8_t>& b, uint32_t v) {
    put16(b, v & 0xFFFF);
    put16(b, v >> 16);
}

// A WAV file: `frames` frames of a ramp in the given format.
std::vector<uint8_t> wav(int format, int bits, int channels, int rate, int frames) {
    // i counts samples, not frames, so in a stereo file the ramp runs across the interleaved
    // channels: left gets -0.50, right -0.49, left -0.48. It wraps after 100 samples.
    std::vector<uint8_t> data;
    for (int i = 0; i < frames * channels; ++i) {
        float x = static_cast<float>(i % 100) / 100.0f - 0.5f;
        if (format == 3) {
            uint32_t u;
            std::memcpy(&u, &x, 4);
            put32(data, u);
        } else if (bits == 8) {
            data.push_back(static_cast<uint8_t>(128 + int(x * 128)));
        } else {
            // The value is scaled to 32 bits and the loop keeps its top bits / 8 bytes, lowest
            // first. At 16 bits -0.5 becomes 0xC0000000, of which k = 2 and 3 write 00 C0, that is
            // -16384. With bits = 4 the loop starts at k = 4 and writes nothing, so the "adpcm"
            // case has an empty data chunk.
            int32_t v = static_cast<int32_t>(x * 2147483647.0f);
            for (int k = 4 - bits / 8; k < 4; ++k)
                data.push_back(uint8_t(uint32_t(v) >> (8 * k)));
        }
    }
    std::vector<uint8_t> b = {'R', 'I', 'F', 'F', 0,   0,   0,   0,
                              'W', 'A', 'V', 'E', 'f', 'm', 't', ' '};
    put32(b, 16);
    put16(b, static_cast<uint32_t>(format));
    put16(b, static_cast<uint32_t>(channels));
    put32(b, static_cast<uint32_t>(rate));
    put32(b, static_cast<uint32_t>(rate * channels * bits / 8));
    put16(b, static_cast<uint32_t>(channels * bits / 8));
    put16(b, static_cast<uint32_t>(bits));
    b.insert(b.end(), {'L', 'I', 'S', 'T'}); // a chunk to skip
    // The size says 3 although 4 bytes follow, since RIFF leaves the pad byte out of it. A reader
    // that steps by 3 lands on the pad byte and misses the data chunk.
    put32(b, 3);
    b.insert(b.end(), {'a', 'b', 'c', 0}); // odd size, padded
    b.insert(b.end(), {'d', 'a', 't', 'a'});
    put32(b, static_cast<uint32_t>(data.size()));
    b.insert(b.end(), data.begin(), data.end());
    uint32_t riff = static_cast<uint32_t>(b.size() - 8);
    std::memcpy(b.data() + 4, &riff, 4);
    return b;
}

std::string writeFile(const std::string& name, const std::vector<uint8_t>& bytes) {
    // Per test: ctest runs the tests of this file in parallel processes.
    std::string dir = testutil::scratchPath("trailrig-audio-");
    std::filesystem::create_directories(dir);
    std::string path = dir + "/" + name;
    // The stream is a temporary, closed at the end of this statement, so the bytes are in the file
    // before the path is handed on.
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()),
               static_cast<std::streamsize>(bytes.size()));
    return path;
}

class AudioTest : public UiTest {
  protected:
    std::string halfSecond; // 0.5 s mono
    void SetUp() override {
        UiTest::SetUp();
        halfSecond = writeFile("half.wav", wav(1, 16, 1, 22050, 11025));
    }
    // extra is pasted into the component's JSON right after the pitch, so it has to begin with a
    // comma. The one frame run here lets the scene start, which playOnStart depends on.
    tr::AudioSource* source(const std::string& extra = "") {
        std::string scene =
            R"({"objects": [{"name": "Car", "components": [{"type": "AudioSource", "clip": ")" +
            halfSecond + R"(", "volume": 0.5, "pitch": 1.25)" + extra + "}]}]}";
        EXPECT_TRUE(load(scene)) << (loadErrors.empty() ? "" : loadErrors[0]);
        frames(1);
        return obj("Car")->get<tr::AudioSource>();
    }
    tr::AudioSystem& audio() { return *tr::AudioSystem::current(); }
};

TEST_F(AudioTest, HeadlessPlaysAreCountedAndLoggedWithVolumeAndPitch) {
    tr::AudioSource* s = source();
    EXPECT_STREQ(audio().backendName(), "silent");
    EXPECT_FALSE(s->isPlaying());
    s->play();
    s->volume = 0.05f; // later changes do not rewrite the record of the start
    EXPECT_TRUE(s->isPlaying());
    EXPECT_EQ(s->playCount(), 1);
    ASSERT_EQ(audio().plays().size(), 1u);
    const tr::AudioPlay& p = audio().plays().back();
    EXPECT_EQ(p.object, "Car");
    EXPECT_EQ(p.clip, halfSecond);
    EXPECT_FLOAT_EQ(p.volume, 0.5f);
    EXPECT_FLOAT_EQ(p.pitch, 1.25f);
    EXPECT_FALSE(p.silent);
    s->play(); // again: from the start, counted again
    EXPECT_EQ(s->playCount(), 2);
    EXPECT_EQ(audio().countPlays(halfSecond), 2);
    nlohmann::json r = engine->report();
    EXPECT_EQ(r["audio"]["plays"], 2);
    EXPECT_EQ(r["audio"]["playing"][0], "Car");
}

TEST_F(AudioTest, AClipEndsAfterItsLengthAtItsPitchUnlessItLoops) {
    tr::AudioSource* s = source();
    engine->setTimeScale(0); // sound runs on the real clock
    s->play();
    // At pitch 1.25 the clip lasts 0.4 s, or 24 frames, so the first check at frame 18 falls
    // before its end and the second at frame 30 after it.
    frames(18); // 0.3 s: 0.375 s of a 0.5 s clip at pitch 1.25
    EXPECT_TRUE(s->isPlaying());
    EXPECT_NEAR(s->time(), 0.3f * 1.25f, 0.03f);
    frames(12); // 0.5 s real = 0.625 s of clip
    EXPECT_FALSE(s->isPlaying());
    s->loop = true;
    s->play();
    // 120 frames are 2 s, or 2.5 s of clip: five passes. A position still below 0.5 shows that
    // time() wraps with the loop instead of adding up.
    frames(120);
    EXPECT_TRUE(s->isPlaying());
    EXPECT_LT(s->time(), 0.5f);
}

TEST_F(AudioTest, PauseHoldsTheSoundAndStopOrHidingEndsIt) {
    tr::AudioSource* s = source(R"(, "loop": true, "playOnStart": true)");
    EXPECT_TRUE(s->isPlaying()); // playOnStart at scene start, once
    EXPECT_EQ(s->playCount(), 1);
    // Moves the position off zero, so that the check after the pause can tell a held position from
    // one reset to the start.
    frames(6);
    s->pause();
    float at = s->time();
    frames(30);
    EXPECT_FALSE(s->isPlaying());
    EXPECT_TRUE(s->isPaused());
    EXPECT_FLOAT_EQ(s->time(), at);
    s->unPause();
    EXPECT_TRUE(s->isPlaying());
    EXPECT_EQ(s->playCount(), 1); // resuming is not a new play
    s->stop();
    EXPECT_FALSE(s->isPlaying());
    EXPECT_FALSE(s->isPaused());

    s->play();
    obj("Car")->setActive(false);
    EXPECT_FALSE(s->isPlaying());
    s->play(); // hidden: nothing
    // The two are playOnStart and the play() before hiding. A play on a hidden object is not
    // counted, while one of a missing clip is, as the next test shows.
    EXPECT_EQ(s->playCount(), 2);
    obj("Car")->setActive(true); // shown again: playOnStart starts it anew
    EXPECT_TRUE(s->isPlaying());
    EXPECT_EQ(s->playCount(), 3);
}

TEST_F(AudioTest, AMissingSoundIsNamedOnceAndStaysSilent) {
    ASSERT_TRUE(load(R"({"objects": [
        {"name": "A", "components": [{"type": "AudioSource", "clip": "sounds/no_such_sound.wav"}]},
        {"name": "B", "components": [{"type": "AudioSource", "clip": "sounds/no_such_sound.wav"}]}]})"));
    frames(1);
    // Both objects name the same file, so a count of 1 means one message per file, not per source.
    EXPECT_EQ(countLogged("sound 'sounds/no_such_sound.wav' is missing; it stays silent"), 1);
    tr::AudioSource* a = obj("A")->get<tr::AudioSource>();
    a->play();
    EXPECT_FALSE(a->isPlaying());
    EXPECT_EQ(a->playCount(), 1);
    EXPECT_TRUE(tr::AudioSystem::current()->plays().back().silent);
    tr::AudioSource* none = obj("B")->add<tr::AudioSource>();
    frames(1);
    none->play(); // no clip at all
    EXPECT_FALSE(none->isPlaying());
    frames(5);
}

TEST_F(AudioTest, ChangingTheClipStopsTheOneThatPlays) {
    tr::AudioSource* s = source();
    s->play();
    s->setClip(tr::AudioClip::load(writeFile("other.wav", wav(1, 16, 2, 44100, 4410))));
    EXPECT_FALSE(s->isPlaying());
    s->play();
    // 4410 frames at 44100 per second are 0.1 s; a length taken from the 8820 stereo samples would
    // come out as 0.2 s.
    EXPECT_NEAR(s->clip.duration(), 0.1f, 1e-4);
    EXPECT_EQ(tr::AudioClip::load(halfSecond).data(),
              tr::AudioClip::load(halfSecond).data()); // shared
}

TEST(AudioClip, DecodesTheWavFormatsItReadsAndRefusesTheRest) {
    // error is null where decoding should succeed. Otherwise it is a piece of the expected
    // message, and channels and samples are not looked at. samples counts over both channels: 100
    // stereo frames give 200.
    struct Case {
        const char* what;
        std::vector<uint8_t> bytes;
        int channels;
        size_t samples;
        const char* error;
    };
    std::vector<uint8_t> truncated = wav(1, 16, 1, 8000, 100);
    // The headers still claim 200 bytes of data, but 149 are left: 74 whole samples and one odd
    // byte. The decoder has to keep the 74 rather than refuse the file.
    truncated.resize(truncated.size() - 51); // half a sample lost at the end too
    std::vector<uint8_t> noData = wav(1, 16, 1, 8000, 0);
    // With no frames the file ends in the 8-byte header of the data chunk, so this cut removes the
    // chunk altogether.
    noData.resize(noData.size() - 8);
    std::vector<uint8_t> notWave = wav(1, 16, 1, 8000, 10);
    notWave[8] = 'X';
    std::vector<Case> cases = {
        {"8-bit", wav(1, 8, 1, 8000, 100), 1, 100, nullptr},
        {"16-bit stereo", wav(1, 16, 2, 44100, 100), 2, 200, nullptr},
        {"24-bit", wav(1, 24, 1, 48000, 100), 1, 100, nullptr},
        {"32-bit", wav(1, 32, 2, 48000, 50), 2, 100, nullptr},
        {"float", wav(3, 32, 1, 48000, 100), 1, 100, nullptr},
        {"truncated data", truncated, 1, 74, nullptr},
        {"no data chunk", noData, 0, 0, "no data chunk"},
        {"not a WAVE", notWave, 0, 0, "not a RIFF/WAVE file"},
        {"four channels", wav(1, 16, 4, 8000, 10), 0, 0, "unsupported layout"},
        {"adpcm", wav(2, 4, 1, 8000, 10), 0, 0, "unsupported sample format"},
        {"empty", {}, 0, 0, "not a RIFF/WAVE file"},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::string err;
        auto d = tr::AudioClip::decodeWav(c.bytes, err);
        if (c.error) {
            EXPECT_EQ(d, nullptr);
            EXPECT_NE(err.find(c.error), std::string::npos) << err;
            continue;
        }
        ASSERT_NE(d, nullptr) << err;
        EXPECT_EQ(d->channels, c.channels);
        EXPECT_EQ(d->samples.size(), c.samples);
        // The ramp starts at -0.5 of full scale, in every format.
        EXPECT_NEAR(d->samples[0] / 32768.0, -0.5, 0.01);
        // The tolerance covers the coarse 8-bit steps: -0.49 * 128 is cut to -62, stored as 66,
        // and reads back as about -0.484.
        EXPECT_NEAR(d->samples[1] / 32768.0, -0.49, 0.01);
    }
}

TEST(AudioClip, TheGamesSoundsDecode) {
    std::string dir = std::string(TRAILRIG_ASSETS_DIR) + "/sounds";
    if (!std::filesystem::is_directory(dir)) GTEST_SKIP() << "no sounds yet";
    int n = 0;
    for (auto& f : std::filesystem::directory_iterator(dir)) {
        if (f.path().extension() != ".wav") continue;
        std::ifstream in(f.path(), std::ios::binary);
        std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)),
                                   std::istreambuf_iterator<char>());
        std::string err;
        auto d = tr::AudioClip::decodeWav(bytes, err);
        ASSERT_NE(d, nullptr) << f.path() << ": " << err;
        EXPECT_GT(d->duration(), 0.0f) << f.path();
        ++n;
    }
    if (!n) GTEST_SKIP() << "no sounds yet";
}

TEST_F(AudioTest, OpenALNullDeviceKeepsTheSameBooks) {
    setenv("ALSOFT_DRIVERS", "null", 1);
    // The driver variable has to be set before the new engine opens a device. The headless engine
    // goes first because assigning over the pointer would build the new one while the old still
    // lived.
    engine.reset();
    tr::EngineConfig cfg;
    cfg.headless = false;
    cfg.seeded = true;
    cfg.dataDir = testutil::scratchPath("trailrig-audio-");
    engine = std::make_unique<tr::Engine>(cfg);
    if (std::string(audio().backendName()) != "openal") GTEST_SKIP() << "no OpenAL device";
    std::string shortClip = writeFile("short.wav", wav(1, 16, 1, 22050, 2205)); // 0.1 s
    ASSERT_TRUE(
        load(R"({"objects": [{"name": "Car", "components": [{"type": "AudioSource", "clip": ")" +
             shortClip + R"(", "volume": 0.3}]}]})"));
    frames(1);
    tr::AudioSource* s = obj("Car")->get<tr::AudioSource>();
    s->play();
    EXPECT_TRUE(s->isPlaying());
    EXPECT_EQ(audio().plays().back().volume, 0.3f);
    // The device plays on its own clock; it reports the end in its own time.
    for (int i = 0; i < 200 && s->isPlaying(); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        frames(1);
    }
    EXPECT_FALSE(s->isPlaying());
    EXPECT_EQ(s->playCount(), 1);
}

} // namespace
} // namespace uitest

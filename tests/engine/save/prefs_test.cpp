// The preference store: its file format, persistence across runs, damaged
// files and the report.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "engine/core/Engine.h"
#include "engine/core/Log.h"
#include "engine/save/PreferenceFile.h"
#include "engine/save/PreferenceStore.h"
#include "file_access.h"
#include "scratch.h"

namespace {

namespace fs = std::filesystem;
using tr::PreferenceFile;
using Type = PreferenceFile::Value::Type;

// Checks preferences at two levels: PreferenceFile turning entries into bytes and back in memory,
// and PreferenceStore running inside a real engine over a scratch folder. In the store tests
// restart() destroys the engine and builds another on the same folder, so values seen afterwards
// must have come through prefs.dat. Load and save problems are observed through captured log
// lines, and the files are then compared byte for byte.
PreferenceFile::Value intValue(int32_t i) {
    PreferenceFile::Value v;
    v.type = Type::Int;
    v.i = i;
    return v;
}
PreferenceFile::Value floatValue(float f) {
    PreferenceFile::Value v;
    v.type = Type::Float;
    v.f = f;
    return v;
}

// Binary mode keeps the bytes exact. A file that cannot be opened reads as an empty string.
std::string readAll(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}
// The temporary stream closes at the end of the statement, so the bytes are written out before a
// store opens the file.
void writeAll(const fs::path& p, const std::string& s) { std::ofstream(p, std::ios::binary) << s; }

TEST(PrefsFile, RoundTripsAndUsesTheStandardChecksum) {
    // This is the well-known check value of CRC-32. A round trip alone would pass with any
    // checksum that encode and decode share.
    EXPECT_EQ(PreferenceFile::crc32("123456789"), 0xCBF43926u);
    // Covers the awkward keys and values: an empty key, the smallest int, and a key of 300 bytes,
    // whose length (0x012C) does not fit in one byte.
    PreferenceFile::Entries e{{"optSteerRate", intValue(2)},
                              {"lvlTimeN03", floatValue(41.25f)},
                              {"", intValue(-7)},
                              {"timeL3", floatValue(-0.0f)},
                              {std::string(300, 'k'), intValue(INT32_MIN)}};
    PreferenceFile::Entries back;
    std::string err;
    ASSERT_TRUE(PreferenceFile::decode(PreferenceFile::encode(e), back, err)) << err;
    EXPECT_EQ(back, e);
    // back still holds the five entries from above, so decode must replace its contents, not add
    // to them.
    ASSERT_TRUE(PreferenceFile::decode(PreferenceFile::encode({}), back, err)) << err;
    EXPECT_TRUE(back.empty());
}

TEST(PrefsFile, DamagedOrTruncatedFilesAreRejected) {
    std::string good = PreferenceFile::encode({{"a", intValue(1)}, {"bb", floatValue(2.5f)}});
    PreferenceFile::Entries out;
    std::string err;
    for (size_t n = 0; n < good.size(); ++n) {
        // The prefix is copied into a buffer of exactly its own size, so a read past the cut
        // leaves the allocation, where a memory checker can notice it. A view into good would hide
        // that.
        std::vector<char> cut(good.begin(), good.begin() + static_cast<long>(n));
        EXPECT_FALSE(PreferenceFile::decode(std::string_view(cut.data(), cut.size()), out, err))
            << n;
    }
    for (size_t i = 0; i < good.size(); ++i) {
        std::string bad = good;
        // Flips one bit in each byte in turn, header and stored checksum included. CRC-32 detects
        // every single-bit change.
        bad[i] = static_cast<char>(bad[i] ^ 0x10);
        EXPECT_FALSE(PreferenceFile::decode(bad, out, err)) << i;
        EXPECT_TRUE(out.empty());
    }

    // Well-sealed files whose body is still wrong.
    auto seal = [](std::string body) {
        uint32_t c = PreferenceFile::crc32(body);
        for (int i = 0; i < 4; ++i)
            body.push_back(static_cast<char>(c >> (8 * i)));
        return body;
    };
    // Builds the nine-byte header: four letters, version 1, then the count with its low byte
    // first. head(2) ends in 01 02 00 00 00.
    auto head = [](uint32_t count) {
        std::string s = "TRPF";
        s.push_back(1);
        for (int i = 0; i < 4; ++i)
            s.push_back(static_cast<char>(count >> (8 * i)));
        return s;
    };
    // One entry of eight bytes: type, two-byte key length with the low byte first, key, four value
    // bytes. The "a" is a separate literal because a hex escape takes in every hex digit after it,
    // and "\x00a" would be one character.
    std::string entryA = std::string("\x01\x01\x00", 3) + "a" + std::string(4, '\0');
    struct Case {
        const char* what;
        std::string bytes;
        const char* error;
    };
    // Each case breaks one rule and names the error expected. The huge count has no entries behind
    // it; the key past the end claims 0xFF, or 255, bytes where seven follow.
    std::vector<Case> cases{
        {"huge count", seal(head(0xFFFFFFFFu)), "more than the file holds"},
        {"unknown type",
         seal(head(1) + std::string("\x07\x01\x00", 3) + "a" + std::string(4, '\0')),
         "unknown type 7"},
        {"duplicate key", seal(head(2) + entryA + entryA), "appears twice"},
        {"stray bytes", seal(head(1) + entryA + "xyz"), "stray bytes"},
        {"key past end", seal(head(1) + std::string("\x01\xFF\x00", 3) + "abcdefg"),
         "runs past the end"},
        {"version", seal("TRPF" + std::string("\x02\0\0\0\0", 5)), "unknown version"},
        {"other file", seal("PNG!" + std::string(5, '\0')), "not a preference file"},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_FALSE(PreferenceFile::decode(c.bytes, out, err));
        EXPECT_NE(err.find(c.error), std::string::npos) << err;
    }
}

class PrefsStore : public ::testing::Test {
  protected:
    void SetUp() override {
        dir = testutil::freshScratchDir("trailrig-prefs-");
        tr::setLogSink([this](const std::string& l) { logLines.push_back(l); }, true);
    }
    void TearDown() override {
        // The engine goes first, while the sink and folder still exist. The sink holds a pointer
        // to this fixture, so it must be detached before the fixture is gone.
        engine.reset();
        tr::setLogSink(nullptr);
        fs::remove_all(dir);
    }
    // A fresh engine over the folder: what the next run of the game sees.
    tr::PreferenceStore& restart() {
        // Ends the old engine before the new one is built, so two never share the folder.
        // References from an earlier restart() are invalid from here on.
        engine.reset();
        tr::EngineConfig cfg;
        cfg.dataDir = dir.string();
        engine = std::make_unique<tr::Engine>(cfg);
        tr::PreferenceStore* s = engine->module<tr::PreferenceStore>();
        EXPECT_NE(s, nullptr);
        return *s;
    }
    bool logged(const std::string& needle) const {
        for (auto& l : logLines)
            if (l.find(needle) != std::string::npos) return true;
        return false;
    }

    fs::path dir;
    std::unique_ptr<tr::Engine> engine;
    std::vector<std::string> logLines;
};

TEST_F(PrefsStore, KeysPersistAcrossRunsWithTheirTypes) {
    tr::PreferenceStore& s = restart();
    EXPECT_EQ(s.getInt("optSteerRate"), 0);
    EXPECT_EQ(s.getFloat("timeL1"), 0.0f);
    s.setInt("optSteerRate", 3);
    s.setFloat("lvlTimeN03", 41.5f);
    s.setInt("swap", 9);
    s.setFloat("swap", 1.5f); // a later write of the other type replaces the key

    tr::PreferenceStore& again = restart();
    EXPECT_EQ(again.getInt("optSteerRate"), 3);
    EXPECT_EQ(again.getFloat("lvlTimeN03"), 41.5f);
    EXPECT_EQ(again.getFloat("swap"), 1.5f);
    // Read as the other type, a key reads as never written.
    EXPECT_EQ(again.getInt("swap"), 0);
    EXPECT_EQ(again.getFloat("optSteerRate"), 0.0f);
    // Three keys, not four: "swap" was written twice but counts once, and reading "timeL1" did not
    // create it.
    EXPECT_EQ(again.entries().size(), 3u);
    for (auto& e : fs::directory_iterator(dir)) // no temporary left behind
        EXPECT_EQ(e.path().filename().string().find(".tmp"), std::string::npos) << e.path();

    nlohmann::json r = engine->report();
    EXPECT_EQ(r["prefs"]["optSteerRate"], (nlohmann::json{{"type", "int"}, {"value", 3}}));
    // 41.5 is exact in binary, so widening the float to a double leaves it equal.
    EXPECT_EQ(r["prefs"]["lvlTimeN03"], (nlohmann::json{{"type", "float"}, {"value", 41.5}}));
}

TEST_F(PrefsStore, ADamagedFileIsKeptAsideAndTheStoreStartsEmpty) {
    restart().setInt("optSteerRate", 3);
    // The engine is still running here, so the test relies on setInt having saved at once.
    std::string good = readAll(dir / "prefs.dat");
    std::string bad = good;
    // The file has 9 + 3 + 12 + 4 + 4 = 32 bytes, so byte 16 lies inside the key. The lengths stay
    // valid and only the checksum gives the damage away.
    bad[bad.size() / 2] ^= 0x55;
    writeAll(dir / "prefs.dat", bad);

    tr::PreferenceStore& s = restart();
    EXPECT_TRUE(logged("checksum mismatch")) << (logLines.empty() ? "" : logLines.back());
    EXPECT_TRUE(s.entries().empty());
    EXPECT_EQ(readAll(dir / "prefs.dat.bad"), bad);
    EXPECT_FALSE(fs::exists(dir / "prefs.dat"));

    // The store works on, and a second damaged file does not replace the first one kept.
    s.setInt("optSteerReturn", 1);
    EXPECT_EQ(restart().getInt("optSteerReturn"), 1);
    // The previous engine is still alive and ends inside the next restart(). It must not save
    // again on its way out, or the garbage would be lost.
    writeAll(dir / "prefs.dat", "garbage");
    restart();
    EXPECT_EQ(readAll(dir / "prefs.dat.bad"), bad);
    EXPECT_EQ(readAll(dir / "prefs.dat.bad.1"), "garbage");

    // A file too large to be a store is kept aside too.
    writeAll(dir / "prefs.dat", std::string(PreferenceFile::kMaxFileSize + 1, 'x'));
    EXPECT_TRUE(restart().entries().empty());
    EXPECT_TRUE(logged("allowed"));
    EXPECT_EQ(fs::file_size(dir / "prefs.dat.bad.2"), PreferenceFile::kMaxFileSize + 1);
}

// What the store cannot reach is not damage: it stays as it is, the run keeps
// its preferences in memory, and nothing is written over it.
TEST_F(PrefsStore, AFileOutOfReachIsLeftAloneAndNothingIsSavedOverIt) {
    // A valid file, so a store that loaded it through a link would show an entry and fail the
    // emptiness check.
    std::string good = PreferenceFile::encode({{"optSteerRate", intValue(3)}});
    writeAll(dir / "elsewhere", good);
    filetest::WithoutFileOverride asPlayer;
    for (const auto& c : filetest::outOfReach(dir / "elsewhere", good)) {
        SCOPED_TRACE(c.what);
        fs::path p = dir / "prefs.dat";
        c.make(p);
        // symlink_status looks at the item itself, not at a link's target, so a link replaced by a
        // regular file would be noticed below.
        auto type = fs::symlink_status(p).type();
        // Lines from the previous case could otherwise satisfy the checks of this one.
        logLines.clear();
        // Must be set up before restart(), the call that may block.
        filetest::PipeWatchdog watchdog(p, 5);
        tr::PreferenceStore& s = restart();
        EXPECT_FALSE(watchdog.done()) << "the start blocked on the file";
        EXPECT_TRUE(logged(c.log)) << (logLines.empty() ? "" : logLines.front());
        EXPECT_TRUE(logged("it is left as it is and this run saves no preferences"));
        EXPECT_TRUE(s.entries().empty());
        s.setInt("optMusicOn", 1);
        EXPECT_EQ(s.getInt("optMusicOn"), 1); // for this run
        EXPECT_EQ(fs::symlink_status(p).type(), type);
        // A save that followed a link would have changed this file.
        EXPECT_EQ(readAll(dir / "elsewhere"), good);
        EXPECT_FALSE(fs::exists(dir / "prefs.dat.bad"));
        engine.reset();
        // permissions() follows links and would alter "elsewhere", so links are skipped. A folder
        // needs its access back before remove_all can list it.
        if (!fs::is_symlink(p)) fs::permissions(p, fs::perms::owner_all);
        fs::remove_all(p);
    }
}

TEST_F(PrefsStore, AFailedWriteIsLoggedAndTheValueStaysForTheRun) {
    tr::PreferenceStore& s = restart();
    // A folder that cannot be written to makes every write fail.
    filetest::WithoutFileOverride asPlayer;
    // Done after the start, so that loading succeeds and only the save fails.
    fs::permissions(dir, fs::perms::owner_read | fs::perms::owner_exec);
    s.setInt("optMusicOn", 1);
    // TearDown removes the folder without changing its mode, so write permission must be restored
    // here.
    fs::permissions(dir, fs::perms::owner_all);
    EXPECT_TRUE(logged("cannot save"));
    EXPECT_EQ(s.getInt("optMusicOn"), 1);
    EXPECT_FALSE(fs::exists(dir / "prefs.dat"));
}

} // namespace

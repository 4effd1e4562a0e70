#pragma once
// Fixture for the game-state tests: an engine over a fresh data folder and an
// assets folder that mirrors the real one, plus scenes the test writes itself.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "engine/core/Engine.h"
#include "engine/core/Log.h"
#include "engine/save/AtomicFile.h"
#include "engine/save/PreferenceFile.h"
#include "engine/save/PreferenceStore.h"
#include "scratch.h"
#include "state/DATA.h"

namespace statetest {

namespace fs = std::filesystem;

inline tr::PreferenceFile::Value intPref(int32_t i) {
    tr::PreferenceFile::Value v;
    v.i = i;
    return v;
}

// Builds save streams byte by byte, for layouts of other writers.
struct Bytes {
    std::string s;
    Bytes& u8(int v) {
        s.push_back(static_cast<char>(v));
        return *this;
    }
    Bytes& i32(int32_t v) {
        for (int i = 0; i < 4; ++i)
            u8(static_cast<uint8_t>(static_cast<uint32_t>(v) >> (8 * i)));
        return *this;
    }
    Bytes& str(const std::string& t) { // short strings only
        u8(static_cast<int>(t.size()));
        s += t;
        return *this;
    }
    Bytes& header(int32_t root) { return u8(0).i32(root).i32(-1).i32(1).i32(0); }
    Bytes& library(int32_t id, const std::string& name) { return u8(12).i32(id).str(name); }
    Bytes& saveClass(int32_t id, int32_t lib) {
        return u8(5).i32(id).str("DATA+PlayerSave").i32(1).str("lastLvlN").u8(7).u8(8).i32(lib);
    }
    Bytes& intArray(int32_t id, const std::vector<int32_t>& v) {
        u8(15).i32(id).i32(static_cast<int32_t>(v.size())).u8(8);
        for (int32_t x : v)
            i32(x);
        return *this;
    }
};

class StateTest : public ::testing::Test {
  protected:
    void SetUp() override {
        root = testutil::freshScratchDir("trailrig-state-");
        dataDir = root / "data";
        assets = root / "assets";
        fs::create_directories(dataDir);
        fs::create_directories(assets / "scenes");
        // The real assets, linked, so the real boot, menu and loading scenes run.
        fs::path real = TRAILRIG_ASSETS_DIR;
        for (auto& e : fs::directory_iterator(real))
            if (e.path().filename() != "scenes")
                fs::create_symlink(e.path(), assets / e.path().filename());
        for (auto& e : fs::directory_iterator(real / "scenes"))
            fs::create_symlink(e.path(), assets / "scenes" / e.path().filename());
        // The menu's own work is not under test here; useRealMenu() brings it back.
        fs::remove(assets / "scenes" / "menu.json");
        addScene("menu", R"({"objects": [{"name": "MenuStandIn"}]})");
        tr::setLogSink([this](const std::string& l) { logLines.push_back(l); }, true);
    }
    void TearDown() override {
        engine.reset();
        tr::setLogSink(nullptr);
        fs::remove_all(root);
    }

    void addScene(const std::string& name, const std::string& json) {
        std::ofstream(assets / "scenes" / (name + ".json")) << json;
    }
    void useRealMenu() {
        fs::remove(assets / "scenes" / "menu.json");
        fs::create_symlink(fs::path(TRAILRIG_ASSETS_DIR) / "scenes" / "menu.json",
                           assets / "scenes" / "menu.json");
    }
    // A new engine over the same folders: the next run of the game.
    tr::Engine& restart() {
        engine.reset();
        tr::EngineConfig cfg;
        cfg.seeded = true;
        cfg.dataDir = dataDir.string();
        cfg.assetsDir = assets.string();
        engine = std::make_unique<tr::Engine>(cfg);
        return *engine;
    }
    // Starts a run at the boot scene and plays until the menu runs.
    void boot() {
        restart();
        ASSERT_TRUE(engine->loadSceneNow("boot"));
        for (int i = 0; i < 10 && engine->sceneName() != "menu"; ++i)
            frame();
        ASSERT_EQ(engine->sceneName(), "menu");
    }
    void frame() { engine->frame(1.0 / 60.0); }
    void frames(int n) {
        for (int i = 0; i < n; ++i)
            frame();
    }
    void quit() {
        engine->quit();
        frame();
        ASSERT_TRUE(engine->quitDone());
    }

    tr::PreferenceStore& prefs() { return *engine->module<tr::PreferenceStore>(); }
    void seedPrefs(const tr::PreferenceFile::Entries& e) {
        std::string err;
        ASSERT_TRUE(tr::AtomicFile::write((dataDir / "prefs.dat").string(),
                                          tr::PreferenceFile::encode(e), err));
    }
    fs::path savePath() const { return dataDir / DATA::kSaveFileName; }
    void writeSave(const std::string& bytes) {
        std::ofstream(savePath(), std::ios::binary) << bytes;
    }
    static std::string readFile(const fs::path& p) {
        std::ifstream in(p, std::ios::binary);
        return {std::istreambuf_iterator<char>(in), {}};
    }
    // The progress array the save file holds; fails the test if it does not decode.
    std::vector<int32_t> savedProgress() {
        DATA::PlayerSave s;
        std::string err;
        EXPECT_EQ(DATA::PlayerSave::decode(readFile(savePath()), s, err),
                  DATA::PlayerSave::Decoded::Record)
            << err;
        return s.lastLvlN.value_or(std::vector<int32_t>{});
    }
    static std::string saveBytes(const std::vector<int32_t>& v) {
        DATA::PlayerSave s;
        s.lastLvlN = v;
        return s.encode();
    }
    bool logged(const std::string& line) const {
        for (auto& l : logLines)
            if (l == line) return true;
        return false;
    }
    bool loggedPart(const std::string& needle) const {
        for (auto& l : logLines)
            if (l.find(needle) != std::string::npos) return true;
        return false;
    }

    fs::path root, dataDir, assets;
    std::unique_ptr<tr::Engine> engine;
    std::vector<std::string> logLines;
};

} // namespace statetest

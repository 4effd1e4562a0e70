#pragma once
// Fixture for UI, GUI and audio tests: a headless engine over the real assets
// folder, scenes built from JSON held in the test, the log captured, and the
// screen size restored afterwards.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "engine/core/Engine.h"
#include "engine/core/Loader.h"
#include "engine/core/Log.h"
#include "engine/core/Screen.h"
#include "engine/core/Script.h"
#include "engine/ui/UiSystem.h"
#include "scratch.h"

namespace uitest {

class UiTest : public ::testing::Test {
  protected:
    void SetUp() override {
        tr::setLogSink([this](const std::string& l) { logLines.push_back(l); }, true);
        tr::Screen::setSize(1280, 720);
        tr::EngineConfig cfg;
        cfg.seeded = true;
        cfg.dataDir = testutil::scratchPath("trailrig-ui-");
        engine = std::make_unique<tr::Engine>(cfg);
    }
    void TearDown() override {
        engine.reset();
        tr::setLogSink(nullptr);
        tr::Screen::setSize(1280, 720);
    }
    bool load(const std::string& text) {
        tr::LoadResult r = engine->loader().loadSceneJson(nlohmann::json::parse(text), "test.json");
        loadErrors = r.errors;
        if (!r.ok()) return false;
        engine->adopt(r, nullptr);
        return true;
    }
    void frames(int n, double dt = 1.0 / 60.0) {
        for (int i = 0; i < n; ++i)
            engine->frame(dt);
    }
    // Plays a script to its end (ticked before every frame, as the runner does).
    int runScript(const std::string& text, int maxFrames = 2000) {
        tr::Script s;
        s.loadText(text, "test.script");
        for (int i = 0; i < maxFrames && s.tick(*engine); ++i)
            engine->frame(1.0 / 60.0);
        scriptMessage = s.message();
        return s.exitCode();
    }
    int countLogged(const std::string& needle) const {
        int n = 0;
        for (auto& l : logLines)
            if (l.find(needle) != std::string::npos) ++n;
        return n;
    }
    tr::UiSystem& ui() { return *tr::UiSystem::current(); }
    tr::Object* obj(const std::string& name) { return engine->findIncludingInactive(name); }

    std::unique_ptr<tr::Engine> engine;
    std::vector<std::string> logLines;
    std::vector<std::string> loadErrors;
    std::string scriptMessage;
};

} // namespace uitest

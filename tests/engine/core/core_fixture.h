#pragma once
// Test fixture for engine-level tests: an engine over the real assets folder,
// scenes built from JSON held in the test, and a recorder of lifecycle events.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "engine/core/Engine.h"
#include "engine/core/Loader.h"
#include "engine/core/Log.h"
#include "scratch.h"

namespace coretest {

// Every lifecycle call of a Recorder lands here as "label:event".
std::vector<std::string>& events();

class EngineTest : public ::testing::Test {
  protected:
    // The real assets folder unless a test fixture names another.
    virtual std::string assetsDir() const { return {}; }
    void SetUp() override {
        events().clear();
        tr::setLogSink([this](const std::string& l) { logLines.push_back(l); }, true);
        tr::EngineConfig cfg;
        cfg.seeded = true;
        cfg.dataDir = testutil::scratchPath("trailrig-core-");
        if (!assetsDir().empty()) cfg.assetsDir = assetsDir();
        engine = std::make_unique<tr::Engine>(cfg);
    }
    void TearDown() override {
        engine.reset();
        tr::setLogSink(nullptr);
    }
    // Builds a scene from JSON text and makes it the running scene.
    bool loadJson(const std::string& text) {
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
    void simulate(double seconds, double dt = 1.0 / 60.0) {
        frames(static_cast<int>(seconds / dt + 0.5), dt);
    }
    bool logged(const std::string& needle) const {
        for (auto& l : logLines)
            if (l.find(needle) != std::string::npos) return true;
        return false;
    }

    std::unique_ptr<tr::Engine> engine;
    std::vector<std::string> logLines;
    std::vector<std::string> loadErrors;
};

} // namespace coretest

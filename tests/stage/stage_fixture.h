/*
 * Owns the engine of one test, steps it by hand and keeps its log lines and load errors. SetUp()
 * installs the log sink before it makes the engine, and TearDown() drops the engine before the
 * sink, so lines from start-up and shutdown are kept while the sink still points at this object.
 * Between the two, a test loads a scene with loadJson() or loadScene() and then advances it with
 * frames() or simulate().
 */
#pragma once
// Engine fixture for stage and truck tests: a headless engine over the real
// assets folder with a fixed seed and its own data folder, scenes from the
// assets or from JSON text, and the log captured for assertions.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "engine/core/Engine.h"
#include "engine/core/Loader.h"
#include "engine/core/Log.h"

namespace stagetest {

class StageTest : public ::testing::Test {
  protected:
    void SetUp() override {
        logLines.clear();
        tr::setLogSink([this](const std::string& l) { logLines.push_back(l); }, true);
        tr::EngineConfig cfg;
        cfg.seeded = true;
        cfg.seed = 1;
        cfg.editor = editor();
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        cfg.dataDir = ::testing::TempDir() + "/trailrig-stage-" + info->test_suite_name() + "-" +
                      info->name();
        std::error_code ec;
        // The folder's name depends on the test alone, so a fixture restarted within one test
        // would otherwise find the files of its previous case.
        std::filesystem::remove_all(cfg.dataDir, ec);
        engine = std::make_unique<tr::Engine>(cfg);
    }
    void TearDown() override {
        engine.reset();
        tr::setLogSink(nullptr);
    }
    virtual int editor() const { return 0; }

    bool loadJson(const std::string& text) {
        tr::LoadResult r = engine->loader().loadSceneJson(nlohmann::json::parse(text), "test.json");
        loadErrors = r.errors;
        if (!r.ok()) return false;
        engine->adopt(r, nullptr);
        return true;
    }
    bool loadScene(const std::string& name) { return engine->loadSceneNow(name); }
    void frames(int n, double dt = 1.0 / 60.0) {
        for (int i = 0; i < n; ++i)
            engine->frame(dt);
    }
    void simulate(double seconds, double dt = 1.0 / 60.0) {
        // Adding 0.5 rounds to the nearest frame: a quotient just under 30 still gives 30 frames.
        frames(static_cast<int>(seconds / dt + 0.5), dt);
    }
    bool logged(const std::string& needle) const {
        for (auto& l : logLines)
            if (l.find(needle) != std::string::npos) return true;
        return false;
    }
    std::string allLog() const {
        std::string s;
        for (auto& l : logLines)
            s += l + "\n";
        return s;
    }
    tr::Object* find(const std::string& name) const { return engine->findIncludingInactive(name); }

    std::unique_ptr<tr::Engine> engine;
    std::vector<std::string> logLines;
    std::vector<std::string> loadErrors;
};

} // namespace stagetest

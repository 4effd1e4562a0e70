#pragma once
// Engine fixture for the advert and record components: an engine over the real
// assets with settings overridden per test, a log kept with the real time of
// each line, and helpers to run frames.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "engine/core/Engine.h"
#include "engine/core/Loader.h"
#include "engine/core/Log.h"
#include "scratch.h"

namespace adstest {

struct LogLine {
    double realTime;
    std::string text;
};

class EngineTest : public ::testing::Test {
  protected:
    // Settings for the engine of this test, applied over assets/settings.json.
    std::vector<std::pair<std::string, std::string>> settings;

    void start() {
        tr::setLogSink(
            [this](const std::string& l) {
                lines.push_back({engine ? engine->realTime() : 0.0, l});
            },
            true);
        tr::EngineConfig cfg;
        cfg.seeded = true;
        cfg.dataDir = testutil::scratchPath("trailrig-ads-");
        cfg.settingOverrides = settings;
        engine = std::make_unique<tr::Engine>(cfg);
    }
    void TearDown() override {
        engine.reset();
        tr::setLogSink(nullptr);
    }
    bool loadJson(const std::string& text) {
        tr::LoadResult r = engine->loader().loadSceneJson(nlohmann::json::parse(text), "test.json");
        for (auto& e : r.errors)
            ADD_FAILURE() << e;
        if (!r.ok()) return false;
        engine->adopt(r, nullptr);
        return true;
    }
    void frames(int n) {
        for (int i = 0; i < n; ++i)
            engine->frame(1.0 / 60.0);
    }
    void simulate(double seconds) { frames(static_cast<int>(seconds * 60.0 + 0.5)); }
    // Lines that start with `prefix`.
    std::vector<LogLine> linesStarting(const std::string& prefix) const {
        std::vector<LogLine> out;
        for (auto& l : lines)
            if (l.text.rfind(prefix, 0) == 0) out.push_back(l);
        return out;
    }
    int count(const std::string& prefix) const {
        return static_cast<int>(linesStarting(prefix).size());
    }
    bool logged(const std::string& needle) const {
        for (auto& l : lines)
            if (l.text.find(needle) != std::string::npos) return true;
        return false;
    }

    std::unique_ptr<tr::Engine> engine;
    std::vector<LogLine> lines;
};

// The object that carries the advert components, as the boot scene holds it.
inline const char* kAdvertsScene = R"({"objects": [
  {"name": "Adverts", "components": [{"type": "MyAds"}, {"type": "AdsInitializer"}, {"type": "AdsFirstLoad"}]}
]})";

} // namespace adstest

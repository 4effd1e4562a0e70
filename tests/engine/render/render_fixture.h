#pragma once
// Shared helpers of the renderer tests: a scratch assets folder per test and
// an engine over it.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <unistd.h>
#include <vector>

#include "engine/core/Engine.h"
#include "engine/core/Log.h"

namespace rendertest {

inline std::string scratchDir(const std::string& name) {
    auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    std::string dir =
        ::testing::TempDir() + "/trailrig-render/" + name + "-" +
        (info ? std::string(info->test_suite_name()) + "." + info->name() : std::string("suite")) +
        "-" + std::to_string(getpid()); // tests run in parallel processes
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    return dir;
}

inline void writeFile(const std::string& path, const std::string& text) {
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    std::ofstream(path, std::ios::binary) << text;
}

// An engine over a scratch assets folder, with the log captured.
class AssetsTest : public ::testing::Test {
  protected:
    void SetUp() override {
        assets = scratchDir("assets");
        data = scratchDir("data");
        tr::setLogSink([this](const std::string& l) { logLines.push_back(l); }, true);
        tr::EngineConfig cfg;
        cfg.assetsDir = assets;
        cfg.dataDir = data;
        cfg.seeded = true;
        engine = std::make_unique<tr::Engine>(cfg);
        logLines.clear(); // missing settings files of the scratch folder
    }
    void TearDown() override {
        engine.reset();
        tr::setLogSink(nullptr);
    }
    void asset(const std::string& rel, const std::string& text) {
        writeFile(assets + "/" + rel, text);
    }
    int logged(const std::string& needle) const {
        int n = 0;
        for (auto& l : logLines)
            n += l.find(needle) != std::string::npos;
        return n;
    }

    std::string assets, data;
    std::unique_ptr<tr::Engine> engine;
    std::vector<std::string> logLines;
};

} // namespace rendertest

// Fuzzes the script runner: each input is a script, ticked against a live
// headless engine running the probe scene (as `trailrig --script` does) for at
// most a few hundred frames, and the run's report is written out at the end.
// The engine runs over an assets folder of the probe scenes only, so a script
// that loads a scene never waits for a whole location to build.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>

#include "engine/core/Engine.h"
#include "engine/core/JsonText.h"
#include "engine/core/Log.h"
#include "engine/core/Script.h"

namespace {

namespace fs = std::filesystem;

void check(bool ok) {
    if (!ok) __builtin_trap();
}

std::string probeAssets() {
    fs::path real = TRAILRIG_ASSETS_DIR;
    fs::path dir = fs::temp_directory_path() / "trailrig-fuzz-script-assets";
    std::error_code ec;
    fs::remove_all(dir, ec);
    fs::create_directories(dir / "scenes");
    for (const char* f : {"settings.json", "input.json"})
        fs::copy_file(real / f, dir / f);
    for (const char* s : {"core_probe.json", "core_probe_next.json"})
        fs::copy_file(real / "scenes" / s, dir / "scenes" / s);
    return dir.string();
}

// Never destroyed: at exit the engine would outlive the registries it releases
// its objects into. Reachable to the end, so no leak is reported.
std::unique_ptr<tr::Engine>& gEngine = *new std::unique_ptr<tr::Engine>();

tr::Engine& freshEngine() {
    static const std::string assets = probeAssets();
    gEngine.reset();
    tr::EngineConfig cfg;
    cfg.seeded = true;
    cfg.assetsDir = assets;
    cfg.dataDir = (fs::temp_directory_path() / "trailrig-fuzz-script-data").string();
    gEngine = std::make_unique<tr::Engine>(cfg);
    return *gEngine;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    tr::setLogSink([](const std::string&) {}, true);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // An engine that has run its quit work stays quit: the next script gets a new one.
    tr::Engine& e = gEngine && !gEngine->quitDone() ? *gEngine : freshEngine();
    e.input().releaseAll();
    e.setTimeScale(1);
    check(e.loadSceneNow("core_probe"));

    tr::Script script;
    script.loadText(std::string(reinterpret_cast<const char*>(data), size), "fuzz.txt");
    for (int frame = 0; frame < 300; ++frame) {
        if (!script.finished()) {
            script.tick(e);
            if (script.failed()) break;
        }
        e.frame(1.0 / 60.0);
        if (e.quitDone()) break;
    }
    check(!script.failed() || !script.message().empty());
    std::string report = tr::jsonText(e.report(), 2);
    check(!report.empty());
    return 0;
}

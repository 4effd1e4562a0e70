// The four locations: how long a location takes from the load request to its
// first frame, and how fast the autopilot plays all of a location's stages.
//
//   load   the scene requested (as the loading screen does) until the end of
//          the first frame, in a window when one opens (run under xvfb-run;
//          meshes and textures reach the GPU in that frame), else headless:
//          the first load in the process (cold) and the median of five more;
//   stages every stage of the location one after the other with the default
//          truck, headless: game seconds, wall seconds and their ratio.
//
// Use the release tree (arguments "load" or "stages" run one part):
//   cmake --build build/release --target bench_locations
//   xvfb-run -a -s "-screen 0 1280x720x24" build/release/bench/bench_locations
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "engine/app/Backend.h"
#include "engine/core/Engine.h"
#include "engine/core/Loader.h"
#include "engine/core/Log.h"
#include "stage/GameControl.h"
#include "state/DATA.h"
#include "truck/Autopilot.h"

namespace {

struct Location {
    const char* scene;
    int stages;
};
const Location kLocations[] = {{"levelN1", 7}, {"levelNa1", 2}, {"levelN0", 7}, {"levelN01", 4}};
constexpr double kFrame = 1.0 / 60.0;
constexpr const char* kTruck = "RW1_1-5";

using Clock = std::chrono::steady_clock;
double msSince(Clock::time_point t0) {
    return std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
}

// The game-state record as the boot scene holds it, with the level choice.
bool bootRecord(tr::Engine& e, int location, int stage, const char* scene) {
    const char* text = R"({"objects": [{"name": "DATA", "components": [{"type": "DATA"}],
        "children": [{"name": "gameData", "components": [{"type": "gameData"}]}]}]})";
    tr::LoadResult r = e.loader().loadSceneJson(nlohmann::json::parse(text), "bench.json");
    if (!r.ok()) return false;
    e.adopt(r, nullptr);
    e.frame(kFrame);
    DATA* d = DATA::gd.get();
    if (!d) return false;
    d->lvlLocation = location;
    d->currLevel = stage;
    d->lvlType = 1;
    d->lvlCar = kTruck;
    d->levelToLoad = scene;
    return true;
}

tr::EngineConfig config(bool headless) {
    tr::EngineConfig cfg;
    cfg.headless = headless;
    cfg.seeded = true;
    cfg.seed = 7;
    cfg.dataDir = (std::filesystem::temp_directory_path() / "trailrig-bench-locations").string();
    return cfg;
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

void benchLoads() {
    std::unique_ptr<tr::Backend> backend = tr::makeWindowBackend();
    tr::Engine e(config(false));
    std::string err;
    bool windowed = backend && backend->open(e, err);
    if (!windowed) backend.reset();
    std::printf("load, request to first frame (%s):\n", windowed ? "in a window" : "headless");
    std::printf("  %-9s %9s %9s %9s   %s\n", "scene", "cold ms", "median ms", "max ms",
                "cold | warm median: scene / first frame / present");
    for (int loc = 0; loc < 4; ++loc) {
        const Location& l = kLocations[loc];
        std::vector<double> warm, warmParts[3];
        double cold = 0, coldParts[3] = {0, 0, 0};
        for (int run = 0; run < 6; ++run) {
            if (!bootRecord(e, loc, 1, l.scene)) {
                std::printf("  %s: the record does not load\n", l.scene);
                return;
            }
            auto t0 = Clock::now();
            if (!e.loadSceneNow(l.scene)) {
                std::printf("  %s: the scene does not load\n", l.scene);
                return;
            }
            double loaded = msSince(t0);
            if (backend) backend->pollEvents(e);
            e.frame(kFrame);
            double framed = msSince(t0);
            if (backend) backend->present(e);
            double ms = msSince(t0);
            double parts[3] = {loaded, framed - loaded, ms - framed};
            if (run == 0) {
                cold = ms;
                std::copy(parts, parts + 3, coldParts);
            } else {
                warm.push_back(ms);
                for (int k = 0; k < 3; ++k)
                    warmParts[k].push_back(parts[k]);
            }
        }
        std::printf("  %-9s %9.1f %9.1f %9.1f   %.0f/%.0f/%.0f | %.0f/%.0f/%.0f\n", l.scene, cold,
                    median(warm), *std::max_element(warm.begin(), warm.end()), coldParts[0],
                    coldParts[1], coldParts[2], median(warmParts[0]), median(warmParts[1]),
                    median(warmParts[2]));
    }
}

void benchStages() {
    std::printf("every stage with %s, headless:\n", kTruck);
    std::printf("  %-9s %6s %9s %9s %9s %7s\n", "scene", "stages", "finished", "game s", "wall s",
                "speedup");
    for (int loc = 0; loc < 4; ++loc) {
        const Location& l = kLocations[loc];
        double game = 0, wall = 0;
        int finished = 0;
        for (int stage = 1; stage <= l.stages; ++stage) {
            std::filesystem::remove_all(config(true).dataDir);
            tr::Engine e(config(true));
            if (!bootRecord(e, loc, stage, l.scene)) return;
            auto t0 = Clock::now();
            if (!e.loadSceneNow(l.scene)) return;
            e.module<Autopilot>()->setOn(true);
            double start = e.gameTime();
            for (int i = 0; i < 60 * 300 && !(GameControl::gc && GameControl::gc->FINISH); ++i)
                e.frame(kFrame);
            finished += GameControl::gc && GameControl::gc->FINISH;
            wall += msSince(t0) / 1000;
            game += e.gameTime() - start;
        }
        std::printf("  %-9s %6d %9d %9.1f %9.2f %6.0fx\n", l.scene, l.stages, finished, game, wall,
                    game / wall);
    }
}

} // namespace

// Arguments pick the parts: "load", "stages" (both when none).
int main(int argc, char** argv) {
    tr::setLogSink([](const std::string&) {}, true);
    std::vector<std::string> parts(argv + 1, argv + argc);
    auto wanted = [&](const char* p) {
        return parts.empty() || std::find(parts.begin(), parts.end(), p) != parts.end();
    };
    if (wanted("load")) benchLoads();
    if (wanted("stages")) benchStages();
    return 0;
}

// The fifteen courses and the free-roam yard: how long a course takes from the
// load request to its first frame, and how fast the autopilot drives them all.
//
//   load   the scene requested until the end of its first frame, in a window
//          when one opens (run under xvfb-run; meshes and textures reach the
//          GPU in that frame), else headless: the first load of each scene in
//          the process (cold) and the median of five more (warm);
//   drive  every course with the autopilot, headless, one after the other:
//          game seconds, wall seconds (with and without the loads) and their
//          ratio.
//
// Use the release tree (arguments "load" or "drive" run one part):
//   cmake --build build/release --target bench_courses
//   xvfb-run -a -s "-screen 0 1280x720x24" build/release/bench/bench_courses
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "course/CourseAutopilot.h"
#include "course/MainControl.h"
#include "engine/app/Backend.h"
#include "engine/core/Engine.h"
#include "engine/core/Log.h"
#include "truck/Autopilot.h"

namespace {

constexpr double kFrame = 1.0 / 60.0;

using Clock = std::chrono::steady_clock;
double msSince(Clock::time_point t0) {
    return std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
}

std::vector<std::string> scenes() {
    std::vector<std::string> out;
    for (int n = 1; n <= 15; ++n)
        out.push_back("level" + std::to_string(n));
    out.push_back("freeroam8");
    return out;
}

tr::EngineConfig config(bool headless) {
    tr::EngineConfig cfg;
    cfg.headless = headless;
    cfg.seeded = true;
    cfg.seed = 7;
    cfg.dataDir = (std::filesystem::temp_directory_path() / "trailrig-bench-courses").string();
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
    std::printf("  %-10s %9s %9s %9s\n", "scene", "cold ms", "warm ms", "max ms");
    for (const std::string& s : scenes()) {
        std::vector<double> warm;
        double cold = 0;
        for (int run = 0; run < 6; ++run) {
            auto t0 = Clock::now();
            if (!e.loadSceneNow(s)) {
                std::printf("  %s: the scene does not load\n", s.c_str());
                return;
            }
            if (backend) backend->pollEvents(e);
            e.frame(kFrame);
            if (backend) backend->present(e);
            double ms = msSince(t0);
            if (run == 0)
                cold = ms;
            else
                warm.push_back(ms);
        }
        std::printf("  %-10s %9.1f %9.1f %9.1f\n", s.c_str(), cold, median(warm),
                    *std::max_element(warm.begin(), warm.end()));
    }
}

void benchDrive() {
    std::printf("every course with the autopilot, headless:\n");
    std::printf("  %-10s %8s %8s %8s %8s %8s\n", "scene", "finished", "game s", "load s", "wall s",
                "speedup");
    double game = 0, wall = 0, loads = 0;
    for (const std::string& s : scenes()) {
        tr::Engine e(config(true));
        auto t0 = Clock::now();
        if (!e.loadSceneNow(s)) return;
        double load = msSince(t0) / 1000;
        e.module<Autopilot>()->setOn(true);
        e.frame(kFrame); // the scene's start work sets the course flags afresh
        double start = e.gameTime();
        for (int i = 0; i < 60 * 400 && !MainControl::END && !MainControl::FAIL; ++i)
            e.frame(kFrame);
        double w = msSince(t0) / 1000, g = e.gameTime() - start;
        std::printf("  %-10s %8s %8.1f %8.3f %8.3f %7.0fx\n", s.c_str(),
                    MainControl::END ? "yes" : "NO", g, load, w, g / (w - load));
        game += g;
        wall += w;
        loads += load;
    }
    std::printf("  all: %.1f s of game time in %.2f s wall (%.2f s of it loading): %.0fx, "
                "%.0fx with the loads\n",
                game, wall, loads, game / (wall - loads), game / wall);
}

} // namespace

// Arguments pick the parts: "load", "drive" (both when none).
int main(int argc, char** argv) {
    tr::setLogSink([](const std::string&) {}, true);
    std::vector<std::string> parts(argv + 1, argv + argc);
    auto wanted = [&](const char* p) {
        return parts.empty() || std::find(parts.begin(), parts.end(), p) != parts.end();
    };
    if (wanted("load")) benchLoads();
    if (wanted("drive")) benchDrive();
    return 0;
}

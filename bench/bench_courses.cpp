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
// Exits 1 when a scene does not load. Use the release tree (arguments "load"
// or "drive" run one part):
//   cmake --build build/release --target bench_courses
//   xvfb-run -a -s "-screen 0 1280x720x24" build/release/bench/bench_courses
#include <algorithm>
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

#include "BenchUtil.h"

namespace {

using bench::kFrame;

std::vector<std::string> scenes() {
    std::vector<std::string> out;
    for (int n = 1; n <= 15; ++n)
        out.push_back("level" + std::to_string(n));
    out.push_back("freeroam8");
    return out;
}

tr::EngineConfig config(bool headless) { return bench::engineConfig(headless, "courses"); }

// False when a scene does not load.
bool benchLoads() {
    std::unique_ptr<tr::Backend> backend = tr::makeWindowBackend();
    tr::Engine e(config(false));
    std::string err;
    bool windowed = backend && backend->open(e, err);
    if (!windowed) backend.reset();
    bench::note(std::string("load, request to first frame (") +
                (windowed ? "in a window" : "headless") + "): scene, cold ms, warm ms, max ms");
    std::string coldest, warmest;
    double first = 0, coldMax = 0, warmMax = 0;
    for (const std::string& s : scenes()) {
        std::vector<double> warm;
        double cold = 0;
        for (int run = 0; run < 6; ++run) {
            auto t0 = bench::Clock::now();
            if (!e.loadSceneNow(s)) {
                bench::note(s + ": the scene does not load");
                return false;
            }
            if (backend) backend->pollEvents(e);
            e.frame(kFrame);
            if (backend) backend->present(e);
            double ms = bench::msSince(t0);
            if (run == 0)
                cold = ms;
            else
                warm.push_back(ms);
        }
        double w = bench::median(warm);
        bench::note(s + " " + bench::number(cold) + " " + bench::number(w) + " " +
                    bench::number(*std::max_element(warm.begin(), warm.end())));
        // The process's first load also compiles the shaders and reads the fonts.
        if (s == scenes().front())
            first = cold;
        else if (cold > coldMax)
            coldMax = cold, coldest = s;
        if (w > warmMax) warmMax = w, warmest = s;
    }
    bench::note("slowest cold: " + coldest + ", slowest warm: " + warmest);
    std::string where = windowed ? ", windowed" : ", headless";
    bench::figure("course 1 load, the process's first" + where, first, "ms");
    bench::goal("slowest cold load of the others" + where, coldMax, "ms", "<=", 200);
    bench::goal("slowest warm load" + where, warmMax, "ms", "<=", 100);
    return true;
}

// False when a scene does not load.
bool benchDrive() {
    bench::note("every course with the autopilot, headless: scene, finished, game s, load s, "
                "wall s, speed-up");
    double game = 0, wall = 0, loads = 0;
    int unfinished = 0;
    for (const std::string& s : scenes()) {
        tr::Engine e(config(true));
        auto t0 = bench::Clock::now();
        if (!e.loadSceneNow(s)) {
            bench::note(s + ": the scene does not load");
            return false;
        }
        double load = bench::msSince(t0) / 1000;
        e.module<Autopilot>()->setOn(true);
        e.frame(kFrame); // the scene's start work sets the course flags afresh
        double start = e.gameTime();
        for (int i = 0; i < 60 * 400 && !MainControl::END && !MainControl::FAIL; ++i)
            e.frame(kFrame);
        double w = bench::msSince(t0) / 1000, g = e.gameTime() - start;
        unfinished += MainControl::END ? 0 : 1;
        bench::note(s + (MainControl::END ? " yes " : " NO ") + bench::number(g) + " " +
                    bench::number(load) + " " + bench::number(w) + " " +
                    bench::number(g / (w - load)) + "x");
        game += g;
        wall += w;
        loads += load;
    }
    bench::goal("all courses with the autopilot, game/wall time", game / (wall - loads), "x",
                ">=", 300);
    bench::figure("the same with their loads", game / wall, "x");
    bench::goal("courses the autopilot did not finish", unfinished, "", "<=", 0);
    return true;
}

} // namespace

// Arguments pick the parts: "load", "drive" (both when none).
int main(int argc, char** argv) {
    tr::setLogSink([](const std::string&) {}, true);
    std::vector<std::string> parts(argv + 1, argv + argc);
    auto wanted = [&](const char* p) {
        return parts.empty() || std::find(parts.begin(), parts.end(), p) != parts.end();
    };
    bench::benchName() = "bench_courses";
    bool ok = true;
    if (wanted("load")) ok = benchLoads() && ok;
    if (wanted("drive")) ok = benchDrive() && ok;
    return ok && !bench::unmeasured() ? 0 : 1;
}

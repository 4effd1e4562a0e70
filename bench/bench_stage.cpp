// Stage 1 of each real location driven by the autopilot, headless, in one
// process, as tests and content checks run it:
//   run    scene load to the finish panel, frames of 1/60 s: game time over
//          wall time (median of three runs, each in a fresh engine);
//   frame  one whole frame of exactly one physics step with the truck driving
//          (every component, the world step, UI, audio): median and p99, steps
//          that other processes preempted left out.
// Use the release tree:
//   cmake --build build/release --target bench_stage && build/release/bench/bench_stage
#include <cstdio>
#include <string>
#include <vector>

#include "BenchUtil.h"
#include "Locations.h"

namespace {

bool benchLocation(int loc) {
    const bench::Location& l = bench::kLocations[loc];
    std::vector<double> speedups, frames;
    int disturbed = 0;
    for (int run = 0; run < 3; ++run) {
        tr::Engine e(bench::engineConfig(true, "stage"));
        if (!bench::bootRecord(e)) {
            std::printf("bench_stage: the game-state record does not load\n");
            return false;
        }
        bench::chooseStage(loc, 1);
        auto t0 = bench::Clock::now();
        if (!e.loadSceneNow(l.scene)) {
            std::printf("bench_stage: %s does not load\n", l.scene);
            return false;
        }
        e.module<Autopilot>()->setOn(true);
        double start = e.gameTime();
        for (int i = 0; i < 60 * 300 && !bench::stageFinished(); ++i)
            e.frame(bench::kFrame);
        double wall = bench::msSince(t0) / 1000;
        if (!bench::stageFinished()) {
            std::printf("bench_stage: the autopilot did not finish %s\n", l.scene);
            return false;
        }
        speedups.push_back((e.gameTime() - start) / wall);
    }
    // Frames of one step each, from a fresh start of the stage.
    {
        tr::Engine e(bench::engineConfig(true, "stage"));
        if (!bench::bootRecord(e)) return false;
        bench::chooseStage(loc, 1);
        if (!e.loadSceneNow(l.scene)) return false;
        e.module<Autopilot>()->setOn(true);
        for (int i = 0; i < 90; ++i)
            e.frame(bench::kFrame);
        for (int k = 0; k < 1500 && !bench::stageFinished(); ++k) {
            long s0 = bench::involuntarySwitches();
            auto t0 = bench::Clock::now();
            e.frame(tr::Engine::kPhysicsStep);
            auto t1 = bench::Clock::now();
            if (bench::involuntarySwitches() != s0) {
                ++disturbed;
                continue;
            }
            frames.push_back(bench::usBetween(t0, t1));
        }
    }
    std::string n = l.name;
    bench::goal(n + ": stage 1 in-process, game/wall time", bench::median(speedups), "x",
                ">=", 300);
    bench::figure(n + ": frame of one step, median", bench::median(frames), "us");
    bench::figure(n + ": frame of one step, p99", bench::percentile(frames, 0.99), "us");
    bench::figure(n + ": frames left out (preempted)", disturbed, "frames");
    return true;
}

} // namespace

int main() {
    bench::benchName() = "bench_stage";
    bench::Quiet quiet;
    bool ok = true;
    for (int loc = 0; loc < 4; ++loc)
        ok = benchLocation(loc) && ok;
    return ok && !bench::unmeasured() ? 0 : 1;
}

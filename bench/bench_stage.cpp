// The test stage driven by the autopilot, headless, as tests and content
// checks run it:
//   AutopilotStage       one whole run from scene load to the finish panel;
//                        counters: game seconds per run and the speed-up over
//                        real time (game time / wall time).
//   FrameWithTruck       one frame of exactly one physics step with the truck
//                        driving (every component, the world step, UI, audio);
//   PhysicsStepWithTruck the world's own step within it (the physics module's
//                        timing: sync, wheels, world, events).
// Runs single-threaded; use the release tree:
//   cmake --build build/stage-release --target bench_stage && build/stage-release/bench/bench_stage
#include <benchmark/benchmark.h>

#include "bench_util.h"

#include <chrono>
#include <filesystem>

#include "engine/core/Engine.h"
#include "engine/core/Log.h"
#include "engine/core/Object.h"
#include "engine/physics/PhysicsWorld.h"
#include "stage/GameControl.h"
#include "truck/Autopilot.h"

namespace {

using benchutil::Quiet;

tr::EngineConfig config() {
    tr::EngineConfig cfg;
    cfg.seeded = true;
    cfg.seed = 7;
    cfg.dataDir = (std::filesystem::temp_directory_path() / "trailrig-bench-stage").string();
    return cfg;
}

constexpr double kFrame = 1.0 / 60.0; // the headless runner's frame

bool finished() { return GameControl::gc && GameControl::gc->FINISH; }

void BM_AutopilotStage(benchmark::State& state) {
    Quiet q;
    double game = 0, wall = 0;
    for (auto _ : state) {
        state.PauseTiming();
        std::filesystem::remove_all(config().dataDir);
        auto e = std::make_unique<tr::Engine>(config());
        state.ResumeTiming();
        auto t0 = std::chrono::steady_clock::now();
        if (!e->loadSceneNow("proving")) {
            state.SkipWithError("the proving scene does not load");
            return;
        }
        e->module<Autopilot>()->setOn(true);
        double start = e->gameTime();
        for (int i = 0; i < 60 * 120 && !finished(); ++i)
            e->frame(kFrame);
        if (!finished()) {
            state.SkipWithError("the autopilot did not finish");
            return;
        }
        wall += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        game += e->gameTime() - start;
        state.PauseTiming();
        e.reset();
        state.ResumeTiming();
    }
    state.counters["game_s"] = game / state.iterations();
    state.counters["speedup"] = game / wall;
}
BENCHMARK(BM_AutopilotStage)->Unit(benchmark::kMillisecond)->MinTime(2.0);

// A running stage with the truck on its way: the autopilot drives, and the
// scene is loaded again whenever the stage is finished.
struct Driving {
    Quiet q;
    std::unique_ptr<tr::Engine> e = std::make_unique<tr::Engine>(config());
    Driving() {
        e->module<Autopilot>()->setOn(true);
        restart();
    }
    void restart() {
        e->loadSceneNow("proving");
        for (int i = 0; i < 90; ++i)
            e->frame(kFrame); // started and rolling
    }
    bool over() const { return finished(); }
    void frame() { e->frame(tr::Engine::kPhysicsStep); } // exactly one physics step
};

void BM_FrameWithTruck(benchmark::State& state) {
    Driving d;
    benchutil::timeFrames(state, d);
}
BENCHMARK(BM_FrameWithTruck)->Unit(benchmark::kMicrosecond);

void BM_PhysicsStepWithTruck(benchmark::State& state) {
    Driving d;
    benchutil::timeWorldSteps(state, d);
}
BENCHMARK(BM_PhysicsStepWithTruck)->UseManualTime()->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();

// The test course "course_proving" driven by the autopilot, headless, as
// tests run it:
//   AutopilotCourse     one whole run from scene load to the finish board;
//                       counters: game seconds per run and the speed-up over
//                       real time (the run's simulated real time, at the
//                       course's time scale of 0.8, over wall time).
//   FrameWithCourseCar  one frame of exactly one physics step with the car
//                       driving (every component, the world step, UI, audio);
//   PhysicsStepWithCourseCar  the world's own step within it (sync, wheels,
//                       world, events).
// Runs single-threaded; use the release tree:
//   cmake --build build/release --target bench_course && build/release/bench/bench_course
#include <benchmark/benchmark.h>

#include "BenchLoops.h"
#include "BenchUtil.h"

#include <chrono>
#include <filesystem>

#include "course/MainControl.h"
#include "engine/core/Engine.h"
#include "engine/physics/PhysicsWorld.h"
#include "truck/Autopilot.h"

namespace {

using benchutil::Quiet;

using bench::kFrame;
tr::EngineConfig config() { return bench::engineConfig(true, "course"); }

// A frame of exactly one physics step at the course's time scale.
constexpr double kStepFrame = tr::Engine::kPhysicsStep / MainControl::kRunningScale;

bool courseOver() { return MainControl::END || MainControl::FAIL; }

void BM_AutopilotCourse(benchmark::State& state) {
    Quiet q;
    double game = 0, real = 0, wall = 0;
    for (auto _ : state) {
        state.PauseTiming();
        auto e = std::make_unique<tr::Engine>(config()); // from an empty data folder
        state.ResumeTiming();
        auto t0 = std::chrono::steady_clock::now();
        if (!e->loadSceneNow("course_proving")) {
            state.SkipWithError("the test course does not load");
            return;
        }
        e->module<Autopilot>()->setOn(true);
        double g0 = e->gameTime(), r0 = e->realTime();
        e->frame(kFrame); // the scene start sets the flags of this run
        for (int i = 0; i < 60 * 120 && !courseOver(); ++i)
            e->frame(kFrame);
        if (!MainControl::END) {
            state.SkipWithError("the autopilot did not finish");
            return;
        }
        wall += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        game += e->gameTime() - g0;
        real += e->realTime() - r0;
        state.PauseTiming();
        e.reset();
        state.ResumeTiming();
    }
    state.counters["game_s"] = game / state.iterations();
    state.counters["speedup"] = real / wall;
}
BENCHMARK(BM_AutopilotCourse)->Unit(benchmark::kMillisecond)->MinTime(2.0);

// The course running with the car on its way: the autopilot drives, and the
// scene is loaded again whenever the course is over.
struct Driving {
    Quiet q;
    std::unique_ptr<tr::Engine> e = std::make_unique<tr::Engine>(config());
    Driving() {
        e->module<Autopilot>()->setOn(true);
        restart();
    }
    void restart() {
        e->loadSceneNow("course_proving");
        for (int i = 0; i < 90; ++i)
            e->frame(kFrame); // started and rolling
    }
    bool over() const { return courseOver(); }
    void frame() { e->frame(kStepFrame); }
};

void BM_FrameWithCourseCar(benchmark::State& state) {
    Driving d;
    benchutil::timeFrames(state, d);
}
BENCHMARK(BM_FrameWithCourseCar)->Unit(benchmark::kMicrosecond);

void BM_PhysicsStepWithCourseCar(benchmark::State& state) {
    Driving d;
    benchutil::timeWorldSteps(state, d);
}
BENCHMARK(BM_PhysicsStepWithCourseCar)->UseManualTime()->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char** argv) {
    auto& rep = benchutil::runAll(argc, argv);
    bench::benchName() = "bench_course";
    if (!rep.find("BM_AutopilotCourse")) return 1; // the course did not load or finish
    bench::goal("test course with the autopilot, real/wall time",
                rep.counter("BM_AutopilotCourse", "speedup"), "x", ">=", 300);
    bench::goal("physics step with the course car", rep.time("BM_PhysicsStepWithCourseCar"), "us",
                "<=", 50);
    bench::figure("frame of one step with the course car", rep.time("BM_FrameWithCourseCar"), "us");
    return bench::unmeasured() ? 1 : 0;
}

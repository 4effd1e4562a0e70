// Racing the best run: what the ghost adds to a frame, and its file.
//   GhostRecordAndPlace  the recorder's frame, the ghost's pose at the clock and
//                        placing the see-through car (body and four wheels), on
//                        the real truck of the test stage;
//   GhostInPlay/0        the stage ghost's whole per-frame work in a running
//                        stage, recording only (the first run);
//   GhostInPlay/1        the same, racing the ghost of an earlier run (splits,
//                        checkpoints and the write at a new best included);
//   GhostFile            writing and reading a 100 s run; counter: its bytes.
// The goal: recording and playback under 20 us a frame, a 100 s ghost under
// 100 KB. Use the release tree:
//   cmake --build build/release --target bench_ghost && build/release/bench/bench_ghost
#include <benchmark/benchmark.h>

#include "BenchLoops.h"
#include "BenchUtil.h"
#include "Locations.h"

#include <chrono>
#include <cmath>
#include <filesystem>
#include <nlohmann/json.hpp>

#include "engine/core/Engine.h"
#include "engine/core/Loader.h"
#include "engine/core/Object.h"
#include "ghost/GhostCar.h"
#include "ghost/GhostFile.h"
#include "ghost/GhostRecorder.h"
#include "ghost/StageGhost.h"
#include "stage/GameControl.h"
#include "state/DATA.h"
#include "truck/Autopilot.h"
#include "truck/carDriver.h"

namespace {

using benchutil::Quiet;

using bench::kFrame;
using bench::kTruck;

bool finished() { return bench::stageFinished(); }

// The game-state record of the boot scene, choosing stage 1 of the test
// location, in an empty data folder; null (the benchmark skipped) when the
// record does not load.
std::unique_ptr<tr::Engine> engineWithRecord(benchmark::State& state) {
    auto e = std::make_unique<tr::Engine>(bench::engineConfig(true, "ghost"));
    if (!bench::bootRecord(*e)) {
        state.SkipWithError("the game-state record does not load");
        return nullptr;
    }
    bench::chooseStage(0, 1);
    DATA::gd->lastLvlN = {0, 0, 0, 0};
    return e;
}

void BM_GhostRecordAndPlace(benchmark::State& state) {
    Quiet q;
    auto e = engineWithRecord(state);
    if (!e) return;
    e->loadSceneNow("proving");
    e->module<Autopilot>()->setOn(true);
    for (int i = 0; i < 120; ++i)
        e->frame(kFrame); // the truck under way
    tr::Object* truck = GameControl::gc->plrCar->object();
    GhostRecorder rec;
    rec.start(truck, GhostRun::Kind::Stage, kTruck);
    // A ghost to place: the run so far, replayed.
    for (int i = 0; i < 60; ++i) {
        e->frame(kFrame);
        rec.frame(static_cast<float>(i) / 60, static_cast<float>(kFrame));
    }
    GhostRun ghost = rec.run();
    GhostCar car;
    car.make(*e, std::string("Cars/") + kTruck, ghost.mounts);
    GhostPose pose;
    float clock = 1;
    for (auto _ : state) {
        clock += static_cast<float>(kFrame);
        rec.frame(clock, static_cast<float>(kFrame));
        ghost.poseAt(std::fmod(clock, 0.9f), pose);
        car.place(pose);
        if (rec.run().sampleCount() > 20000) {
            state.PauseTiming();
            rec.start(truck, GhostRun::Kind::Stage, kTruck);
            clock = 0;
            state.ResumeTiming();
        }
    }
}
BENCHMARK(BM_GhostRecordAndPlace)->Unit(benchmark::kMicrosecond);

// The stage ghost's own per-frame work (recording, racing, placing the ghost
// car), timed alone: the engine runs the frame with the component switched
// off, then the benchmark calls its after-frame step. Drawing the split and the
// finish difference is the GUI pass's and is not in the figure.
void BM_GhostInPlay(benchmark::State& state) {
    Quiet q;
    auto e = engineWithRecord(state);
    if (!e) return;
    Autopilot* ap = e->module<Autopilot>();
    ap->setOn(true);
    auto ghost = [&] { return e->find("Ghost") ? e->find("Ghost")->get<StageGhost>() : nullptr; };
    bool racing = state.range(0) == 1;
    auto run = [&] {
        // Recording only: no earlier run to race.
        if (!racing) std::filesystem::remove_all(e->dataDir() + "/" + GhostFile::kFolder);
        e->loadSceneNow("proving");
        e->frame(kFrame);
        e->frame(kFrame); // the scene's start work, the ghost's included
        if (StageGhost* g = ghost()) g->setEnabled(false);
    };
    if (racing) {
        // A first run leaves its ghost to race.
        run();
        if (StageGhost* g = ghost()) g->setEnabled(true);
        for (int i = 0; i < 60 * 120 && !finished(); ++i)
            e->frame(kFrame);
    }
    run();
    if (!ghost() || ghost()->racing() != racing) {
        state.SkipWithError("the stage does not race as asked");
        return;
    }
    double shown = 0;
    for (auto _ : state) {
        if (finished()) run();
        e->frame(kFrame);
        auto t0 = std::chrono::steady_clock::now();
        ghost()->onAfterFrame();
        state.SetIterationTime(
            std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count());
        shown += ghost()->ghostCar().shown() ? 1 : 0;
    }
    // The share of frames with the ghost on show (the racing run).
    state.counters["shown"] = shown / static_cast<double>(state.iterations());
}
BENCHMARK(BM_GhostInPlay)->Arg(0)->Arg(1)->UseManualTime()->Unit(benchmark::kMicrosecond);

void BM_GhostFile(benchmark::State& state) {
    GhostRun run;
    run.carId = kTruck;
    run.runTime = 100;
    run.mounts.resize(4);
    GhostPose p;
    p.wheels.resize(4);
    for (int i = 0; i <= 2500; ++i) {
        float t = static_cast<float>(i) * GhostRun::kStep;
        p.position = tr::Vec3(40 * std::sin(t * 0.1f), 3 * std::sin(t), 14 * t);
        p.rotation = tr::angleAxis(t * 9, tr::kUp);
        for (auto& w : p.wheels)
            w = {t * 3000, 20 * std::sin(t), 0.05f};
        run.addSample(p);
    }
    std::string bytes, error;
    GhostRun back;
    for (auto _ : state) {
        GhostFile::encode(run, bytes, error);
        GhostFile::decode(bytes, GhostRun::Kind::Stage, back, error);
        benchmark::DoNotOptimize(back.sampleCount());
    }
    state.counters["bytes"] = static_cast<double>(bytes.size());
}
BENCHMARK(BM_GhostFile)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv) {
    auto& rep = benchutil::runAll(argc, argv);
    bench::benchName() = "bench_ghost";
    if (!rep.find("BM_GhostInPlay/1") || !rep.find("BM_GhostFile")) return 1;
    bench::goal("ghost recording and racing, per frame", rep.time("BM_GhostInPlay/1"), "us",
                "<=", 20);
    bench::figure("ghost recording only, per frame", rep.time("BM_GhostInPlay/0"), "us");
    bench::figure("recorder + pose + ghost car placed", rep.time("BM_GhostRecordAndPlace"), "us");
    bench::goal("ghost file of a 100 s run", rep.counter("BM_GhostFile", "bytes") / 1000, "KB",
                "<=", 100);
    bench::figure("ghost file of a 100 s run, written and read", rep.time("BM_GhostFile"), "ms");
    bench::figure("frames with the ghost car on show while racing",
                  rep.counter("BM_GhostInPlay/1", "shown") * 100, "%");
    return bench::unmeasured() ? 1 : 0;
}

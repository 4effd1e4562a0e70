// Engine-core costs: component dispatch, scene loading, and a headless run.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <map>
#include <nlohmann/json.hpp>

#include "engine/core/Engine.h"
#include "engine/core/Loader.h"
#include "engine/core/Log.h"
#include "props/Probe.h"

#include "BenchLoops.h"
#include "BenchUtil.h"

namespace {

// Each object carries a single Probe, so n is also the component count that the per-call counters
// divide by.
nlohmann::json probeScene(int n) {
    nlohmann::json objs = nlohmann::json::array();
    for (int i = 0; i < n; ++i)
        objs.push_back({{"name", "P" + std::to_string(i)},
                        {"position", {i * 0.5, 0, 0}},
                        {"components", {{{"type", "Probe"}, {"label", "p"}, {"watch", "P0"}}}}});
    return {{"objects", objs}};
}

using benchutil::Quiet;

// Each call builds its own engine and runs one frame before fn, so the scene's first-frame work
// stays out of the timed loop. The log sink is declared before the engine and therefore outlives
// it, which also keeps teardown quiet.
void withEngine(int n, const std::function<void(tr::Engine&)>& fn) {
    Quiet q;
    tr::EngineConfig cfg;
    cfg.seeded = true;
    cfg.dataDir = "/tmp/trailrig-bench";
    tr::Engine e(cfg);
    tr::LoadResult r = e.loader().loadSceneJson(probeScene(n), "bench.json");
    e.adopt(r, nullptr);
    e.frame(1.0 / 60.0);
    fn(e);
}

// One frame with no physics step: 2,000 onFrame calls plus the frame's fixed work.
void BM_FrameDispatch2000(benchmark::State& state) {
    withEngine(2000, [&](tr::Engine& e) {
        e.setTimeScale(0); // no physics steps, no timers: the per-frame pass alone
        for (auto _ : state)
            e.frame(1.0 / 60.0);
        // Rate plus invert gives seconds per call, and main scales that by 1e9. For example, 100
        // iterations of 20 us are 2 ms over 200,000 calls, or 1e-8 s, shown as 10 ns.
        state.counters["ns/component"] = benchmark::Counter(
            2000.0 * state.iterations(), benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    });
}
BENCHMARK(BM_FrameDispatch2000);

// Frames of exactly one physics step each: 2,000 onPhysicsStep + 2,000 onFrame calls.
void BM_StepAndFrameDispatch2000(benchmark::State& state) {
    withEngine(2000, [&](tr::Engine& e) {
        for (auto _ : state)
            e.frame(tr::Engine::kPhysicsStep);
        // The factor is 4,000 because each of the 2,000 probes is called twice per iteration, once
        // in the step and once in the frame.
        state.counters["ns/component"] = benchmark::Counter(
            4000.0 * state.iterations(), benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    });
}
BENCHMARK(BM_StepAndFrameDispatch2000);

void BM_LoadScene2000(benchmark::State& state) {
    Quiet q;
    tr::EngineConfig cfg;
    cfg.dataDir = "/tmp/trailrig-bench";
    tr::Engine e(cfg);
    // Serialised once, outside the loop, so building the scene is not timed.
    std::string text = probeScene(2000).dump();
    for (auto _ : state) {
        // Parse included: a level load reads the file's text.
        tr::LoadResult r = e.loader().loadSceneJson(nlohmann::json::parse(text), "bench.json");
        e.adopt(r, nullptr);
        // Unloading is untimed, and without it objects would pile up from one iteration to the
        // next.
        state.PauseTiming();
        e.loadSceneNow("core_probe"); // drop the 2,000 objects
        state.ResumeTiming();
    }
}
BENCHMARK(BM_LoadScene2000)->Unit(benchmark::kMillisecond);

void BM_HeadlessEmptyScene60s(benchmark::State& state) {
    Quiet q;
    tr::EngineConfig cfg;
    cfg.dataDir = "/tmp/trailrig-bench";
    for (auto _ : state) {
        tr::Engine e(cfg);
        e.loadSceneNow("core_probe_next");
        auto t0 = std::chrono::steady_clock::now();
        // 3,600 frames of 1/60 s make the 60 simulated seconds; engine construction and the scene
        // load fall outside this clock.
        for (int i = 0; i < 3600; ++i)
            e.frame(1.0 / 60.0);
        double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        // A plain assignment, so the last iteration's rate is the one reported: 0.1 s of wall time
        // gives 36,000.
        state.counters["frames/s"] = 3600.0 / wall;
    }
}
BENCHMARK(BM_HeadlessEmptyScene60s)->Unit(benchmark::kMillisecond)->Iterations(5);

} // namespace

int main(int argc, char** argv) {
    auto& rep = benchutil::runAll(argc, argv);
    bench::benchName() = "bench_core";
    bench::goal("frame dispatch over 2,000 components, per call",
                rep.counter("BM_FrameDispatch2000", "ns/component") * 1e9, "ns", "<=", 15);
    bench::goal("step + frame dispatch over 2,000 components, per call",
                rep.counter("BM_StepAndFrameDispatch2000", "ns/component") * 1e9, "ns", "<=", 15);
    // time() answers in the unit set at registration, so this target relies on kMillisecond there.
    bench::goal("load a 2,000-object scene from JSON", rep.time("BM_LoadScene2000"), "ms",
                "<=", 30);
    bench::goal("headless empty scene, frames per wall second",
                rep.counter("BM_HeadlessEmptyScene60s", "frames/s"), "/s", ">=", 20000);
    // Leaving a benchmark out with a filter makes its figure not a number, which also ends in exit
    // code 1.
    return rep.runs.empty() || bench::unmeasured() ? 1 : 0;
}

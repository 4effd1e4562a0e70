// Cargo, headless, single-threaded:
//   CargoSpawn        what a loading point does once a second: a piece made
//                     from its (cached) template, built into the world by the
//                     next physics step, and removed again;
//   FrameWithCargo/N  one frame of exactly one physics step with N pieces
//                     lying on top of each other in a pile (their per-frame
//                     work, contacts and the world step); N = 0 is the bare
//                     frame of the same scene.
// Use the release tree:
//   cmake --build build/release --target bench_props && build/release/bench/bench_props
#include <benchmark/benchmark.h>

#include <filesystem>

#include "engine/core/Engine.h"
#include "engine/core/Loader.h"
#include "engine/core/Log.h"
#include "engine/core/Object.h"

#include "BenchLoops.h"
#include "BenchUtil.h"

namespace {

using benchutil::Quiet;

// An untagged floor: pieces lying on it stay.
std::unique_ptr<tr::Engine> floorScene() {
    tr::EngineConfig cfg;
    cfg.seeded = true;
    cfg.dataDir = (std::filesystem::temp_directory_path() / "trailrig-bench-props").string();
    auto e = std::make_unique<tr::Engine>(cfg);
    tr::LoadResult r = e->loader().loadSceneJson(nlohmann::json::parse(R"({"objects": [
        {"name": "Floor", "layer": "Ground", "position": [0, -0.5, 0],
         "components": [{"type": "BoxCollider", "size": [20, 1, 20]}]}]})"),
                                                 "bench.json");
    e->adopt(r, nullptr);
    return e;
}

constexpr double kStep = tr::Engine::kPhysicsStep; // frames of one step each

void BM_CargoSpawn(benchmark::State& state) {
    Quiet q;
    auto e = floorScene();
    e->instantiate("Props/CargoCrate"); // the template is read and cached once
    e->frame(kStep);
    for (auto _ : state) {
        tr::Object* o = e->instantiate("Props/CargoCrate", {0, 2, 0}, tr::Quat(1, 0, 0, 0));
        e->frame(kStep);
        e->destroy(o);
        e->frame(kStep);
    }
}
BENCHMARK(BM_CargoSpawn)->Unit(benchmark::kMicrosecond);

void BM_FrameWithCargo(benchmark::State& state) {
    Quiet q;
    auto e = floorScene();
    for (int i = 0; i < state.range(0); ++i)
        e->instantiate("Props/CargoCrate", {0.02f * (i % 3), 0.12f + 0.23f * i, 0},
                       tr::Quat(1, 0, 0, 0));
    for (int i = 0; i < 300; ++i) // the pile settles
        e->frame(kStep);
    for (auto _ : state)
        e->frame(kStep);
}
BENCHMARK(BM_FrameWithCargo)->Arg(0)->Arg(5)->Arg(50)->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char** argv) {
    auto& rep = benchutil::runAll(argc, argv);
    bench::benchName() = "bench_props";
    if (rep.runs.empty()) return 1;
    bench::figure("cargo piece made, stepped and removed", rep.time("BM_CargoSpawn"), "us");
    for (const char* n : {"0", "5", "50"})
        bench::figure(std::string("frame of one step, ") + n + " cargo pieces in a pile",
                      rep.time(std::string("BM_FrameWithCargo/") + n), "us");
    return bench::unmeasured() ? 1 : 0;
}

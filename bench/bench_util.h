#pragma once
// What the benchmarks share: a log sink that swallows the game's lines, and
// the physics world's own step times summed into counters.
#include <benchmark/benchmark.h>

#include <string>

#include "platform/Log.h"
#include "platform/PhysicsWorld.h"

namespace benchutil {

struct Quiet {
    Quiet() {
        tr::setLogSink([](const std::string&) {}, true);
    }
    ~Quiet() { tr::setLogSink(nullptr); }
};

// Sums the world's last step (sync, wheels, world, events) once per iteration
// and reports the means in microseconds; the iteration's time is the step's.
struct StepTimes {
    double total = 0, wheels = 0, world = 0, sync = 0, events = 0;
    void add(benchmark::State& state, const tr::PhysicsWorld& w) {
        const auto& t = w.lastStepTimes();
        total += t.total;
        wheels += t.wheels;
        world += t.world;
        sync += t.sync;
        events += t.events;
        state.SetIterationTime(t.total);
    }
    void report(benchmark::State& state) const {
        double n = static_cast<double>(state.iterations());
        state.counters["step_us"] = total / n * 1e6;
        state.counters["wheels_us"] = wheels / n * 1e6;
        state.counters["world_us"] = world / n * 1e6;
        state.counters["sync_us"] = sync / n * 1e6;
        state.counters["events_us"] = events / n * 1e6;
    }
};

} // namespace benchutil

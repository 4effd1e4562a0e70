#pragma once
// What the benchmarks built on the benchmark library share: a log sink that
// swallows the game's lines, the physics world's own step times summed into
// counters, the two loops that time a running level one physics step at a
// time, and a reporter that keeps each run for the goal lines (BenchUtil.h).
#include <benchmark/benchmark.h>

#include <cmath>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "BenchUtil.h"
#include "engine/core/Engine.h"
#include "engine/physics/PhysicsWorld.h"

namespace benchutil {

using bench::Quiet;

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

// A level running with its vehicle on its way, for the loops below:
//   struct Run { std::unique_ptr<tr::Engine> e; void restart(); bool over() const;
//                void frame(); /* exactly one physics step */ };
// restart() loads the level again and gets it rolling; over() says it ended.

// Whole frames of one physics step each (every component, the world step, UI,
// audio); the level starts over outside the timing once it is over.
template <class Run> void timeFrames(benchmark::State& state, Run& run) {
    for (auto _ : state) {
        if (run.over()) {
            state.PauseTiming();
            run.restart();
            state.ResumeTiming();
        }
        run.frame();
    }
    state.counters["steps_per_s"] =
        benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}

// The world's own step within such frames (use with UseManualTime()).
template <class Run> void timeWorldSteps(benchmark::State& state, Run& run) {
    run.e->template module<tr::PhysicsWorld>()->setTiming(true);
    StepTimes times;
    for (auto _ : state) {
        if (run.over()) run.restart();
        run.frame();
        times.add(state, *run.e->template module<tr::PhysicsWorld>());
    }
    times.report(state);
}

// Keeps each benchmark's runs (by their full name, "BM_X/1" for an argument)
// while printing them as the console reporter does.
class GoalReporter : public benchmark::ConsoleReporter {
  public:
    // No colours: their escapes would run into the goal lines that follow.
    GoalReporter() : ConsoleReporter(OO_Tabular) {}
    std::map<std::string, Run> runs;
    void ReportRuns(const std::vector<Run>& rs) override {
        for (const Run& r : rs)
            if (!r.error_occurred && r.run_type != Run::RT_Aggregate)
                runs[r.run_name.function_name +
                     (r.run_name.args.empty() ? "" : "/" + r.run_name.args)] = r;
        ConsoleReporter::ReportRuns(rs);
    }
    const Run* find(const std::string& bench) const {
        auto it = runs.find(bench);
        return it == runs.end() ? nullptr : &it->second;
    }
    // A counter's value; not a number when the benchmark did not run (the
    // figure then says it was not measured).
    double counter(const std::string& bench, const std::string& name) const {
        const Run* r = find(bench);
        if (!r) return std::nan("");
        auto c = r->counters.find(name);
        return c == r->counters.end() ? std::nan("") : double(c->second);
    }
    // Time per iteration in the benchmark's own unit; not a number as above.
    double time(const std::string& bench) const {
        const Run* r = find(bench);
        return r ? r->GetAdjustedRealTime() : std::nan("");
    }
};

// Runs the benchmarks with a GoalReporter; main then prints the goals.
inline GoalReporter& runAll(int& argc, char** argv) {
    static GoalReporter rep;
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks(&rep);
    return rep;
}

} // namespace benchutil

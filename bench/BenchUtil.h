#pragma once
// What every benchmark prints and measures with.
//
// Each figure is one line that bench/run_all.py reads:
//   GOAL|bench|figure|value|unit|op|target|verdict   a figure with a goal ("ok" or "MISS")
//   FIGURE|bench|figure|value|unit                   a figure without one
// A benchmark exits non-zero only when it cannot measure (a scene that does not
// load, no display for a windowed one, a figure it has no value for), never
// because a goal is missed.
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <malloc.h>
#include <string>
#include <vector>

#include "engine/core/Engine.h"
#include "engine/core/Log.h"

namespace bench {

inline constexpr double kFrame = 1.0 / 60.0; // the headless runner's frame

inline std::string& benchName() {
    static std::string n = "bench";
    return n;
}

// Swallows the game's log lines while it lives.
struct Quiet {
    Quiet() {
        tr::setLogSink([](const std::string&) {}, true);
    }
    ~Quiet() { tr::setLogSink(nullptr); }
};

// The data folders this process made, removed when it ends.
struct DataFolders {
    std::vector<std::string> made;
    ~DataFolders() {
        std::error_code ec;
        for (const std::string& d : made)
            std::filesystem::remove_all(d, ec);
    }
};
inline DataFolders& dataFolders() {
    static DataFolders f;
    return f;
}

// A seeded engine whose data folder (one per process and tag) starts empty, so
// no run races a ghost or keeps a best time that an earlier run left.
inline tr::EngineConfig engineConfig(bool headless, const std::string& tag) {
    tr::EngineConfig cfg;
    cfg.headless = headless;
    cfg.seeded = true;
    cfg.seed = 7;
    cfg.dataDir = (std::filesystem::temp_directory_path() /
                   ("trailrig-bench-" + tag + "-" + std::to_string(::getpid())))
                      .string();
    std::error_code ec;
    std::filesystem::remove_all(cfg.dataDir, ec);
    auto& made = dataFolders().made;
    if (std::find(made.begin(), made.end(), cfg.dataDir) == made.end()) made.push_back(cfg.dataDir);
    return cfg;
}

// Set once a figure had no value (its benchmark failed or did not run); the
// benchmark then exits non-zero.
inline bool& unmeasured() {
    static bool u = false;
    return u;
}
inline bool measured(const std::string& figure, double value) {
    if (!std::isnan(value)) return true;
    std::printf("# %s: not measured\n", figure.c_str());
    std::fflush(stdout);
    unmeasured() = true;
    return false;
}

// Enough digits to read, few enough to compare at a glance.
inline std::string number(double v) {
    char buf[64];
    double a = std::fabs(v);
    if (a >= 1e6)
        std::snprintf(buf, sizeof buf, "%.4g", v);
    else if (a >= 100 || v == std::floor(v))
        std::snprintf(buf, sizeof buf, "%.0f", v);
    else if (a >= 10)
        std::snprintf(buf, sizeof buf, "%.1f", v);
    else if (a >= 1)
        std::snprintf(buf, sizeof buf, "%.2f", v);
    else
        std::snprintf(buf, sizeof buf, "%.3g", v);
    return buf;
}

// `op` is "<=" (at most the target) or ">=" (at least).
inline bool goal(const std::string& figure, double value, const char* unit, const char* op,
                 double target) {
    if (!measured(figure, value)) return false;
    bool ok = std::string(op) == ">=" ? value >= target : value <= target;
    std::printf("GOAL|%s|%s|%s|%s|%s|%s|%s\n", benchName().c_str(), figure.c_str(),
                number(value).c_str(), unit, op, number(target).c_str(), ok ? "ok" : "MISS");
    std::fflush(stdout);
    return ok;
}

inline void figure(const std::string& figure, double value, const char* unit) {
    if (!measured(figure, value)) return;
    std::printf("FIGURE|%s|%s|%s|%s\n", benchName().c_str(), figure.c_str(), number(value).c_str(),
                unit);
    std::fflush(stdout);
}

// A note for the reader of the output (not a figure).
inline void note(const std::string& text) {
    std::printf("# %s\n", text.c_str());
    std::fflush(stdout);
}

inline double percentile(std::vector<double> v, double p) {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    size_t i = std::min(v.size() - 1, static_cast<size_t>(p * static_cast<double>(v.size())));
    return v[i];
}
inline double median(const std::vector<double>& v) { return percentile(v, 0.5); }

using Clock = std::chrono::steady_clock;
inline double msSince(Clock::time_point t0) {
    return std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
}
inline double usBetween(Clock::time_point a, Clock::time_point b) {
    return std::chrono::duration<double, std::micro>(b - a).count();
}

// ---- memory --------------------------------------------------------------------------------
// A field of /proc/self/status in MB (VmRSS: resident now, VmHWM: its peak).
inline double statusMB(const char* field) {
    std::ifstream in("/proc/self/status");
    std::string key;
    while (in >> key) {
        if (key == std::string(field) + ":") {
            double kb = 0;
            in >> kb;
            return kb / 1024.0;
        }
        std::string rest;
        std::getline(in, rest);
    }
    return 0;
}
inline double residentMB() { return statusMB("VmRSS"); }
inline double peakResidentMB() { return statusMB("VmHWM"); }
// Heap in use: small blocks plus the separately mapped large ones.
inline double heapMB() {
    struct mallinfo2 m = mallinfo2();
    return static_cast<double>(m.uordblks + m.hblkhd) / (1024.0 * 1024.0);
}
// Gives freed heap back to the system, so resident memory shows what is held.
inline void trimHeap() { malloc_trim(0); }

// ---- steps that other processes did not interrupt ----------------------------------------------
// A shared machine preempts now and then; a step that lost the CPU in the
// middle says nothing about our code. Count the thread's involuntary switches
// around the measured work (outside its own timing) and leave such samples out.
inline long involuntarySwitches() {
    rusage u{};
    getrusage(RUSAGE_THREAD, &u);
    return u.ru_nivcsw;
}

} // namespace bench

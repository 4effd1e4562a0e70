/*
 * Tracks which of the last two scenes used a cache, and runs the registered sweeps that drop the
 * rest. Serials start at 1, so a stamp of 0 means never marked.
 */
#include "engine/core/SceneUse.h"

#include <malloc.h>

#include <atomic>
#include <mutex>
#include <vector>

namespace tr {

namespace {
std::atomic<uint64_t> gSerial{1};

std::mutex& sweepMutex() {
    static std::mutex m;
    return m;
}
std::vector<std::function<void()>>& sweeps() {
    static std::vector<std::function<void()>> s;
    return s;
}
} // namespace

void SceneUse::mark(Stamp& s) {
    Stamp now = gSerial.load(std::memory_order_relaxed);
    // From last_ 5 and before_ 3, a mark in scene 7 leaves 7 and 5: stamp 3 is dropped.
    if (now != last_) {
        before_ = last_;
        last_ = now;
    }
    s = now;
}

uint64_t sceneSerial() { return gSerial.load(std::memory_order_relaxed); }
void nextSceneSerial() { gSerial.fetch_add(1, std::memory_order_relaxed); }

void addCacheSweep(std::function<void()> sweep) {
    std::lock_guard<std::mutex> lock(sweepMutex());
    sweeps().push_back(std::move(sweep));
}

void sweepCaches(bool giveBack) {
    std::vector<std::function<void()>> all;
    {
        std::lock_guard<std::mutex> lock(sweepMutex());
        // The sweeps run from a copy, outside the lock, so one may call addCacheSweep without
        // deadlock.
        all = sweeps();
    }
    for (auto& s : all)
        s();
    // Freed pages otherwise stay with the process (a location's meshes and
    // maps are tens of megabytes).
    if (giveBack) malloc_trim(0);
}

} // namespace tr

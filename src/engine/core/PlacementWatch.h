#pragma once
// Notes which watched objects moved since the watcher last looked, so a module
// syncs only what moved instead of checking every object it holds each step.
// An object counts as moved when its own placement (position, rotation, scale
// or parent) or an ancestor's changes.
//
// A move costs one test on objects whose subtree holds nothing watched; a move
// above watched objects visits only the branches that hold them. A few
// watchers can exist at once (kSlots); one made while all slots are taken
// cannot tell moves apart: its everything() reads true and the caller checks
// all it holds, as it would without a watch.
#include <cstdint>
#include <unordered_map>
#include <vector>

namespace tr {

class Object;

class PlacementWatch {
  public:
    static constexpr int kSlots = 8;

    PlacementWatch();
    ~PlacementWatch();
    PlacementWatch(const PlacementWatch&) = delete;
    PlacementWatch& operator=(const PlacementWatch&) = delete;

    // Counted: an object watched twice stays watched until unwatched twice.
    void watch(Object* o);
    void unwatch(Object* o);
    bool watching(const Object* o) const { return counts_.count(o) != 0; }

    // Watched objects that moved since the last clear(), each once, in the
    // order they first moved. An object destroyed meanwhile has left the list.
    const std::vector<Object*>& moved() const { return moved_; }
    void clear();
    // No slot was free: every watched object must be taken as moved.
    bool everything() const { return slot_ < 0; }

    // ---- internal: Object ----------------------------------------------------------------
    static void noteMoved(Object* o, uint8_t slots);
    static void forget(Object* o, uint8_t slots);

  private:
    int slot_ = -1;
    std::unordered_map<const Object*, int> counts_;
    std::vector<Object*> moved_;
};

} // namespace tr

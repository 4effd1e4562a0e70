#pragma once
// Which scenes used a cache's entries. Asset caches keep what the running
// scene uses and what the scene before it used (a stage retried, or the next
// stage of the same location, loads the same files again at once), and let go
// of the rest once the new scene has run its first frame, so a long session
// holds at most two locations' worth.
//
//   struct Entry { ...; SceneUse::Stamp used = 0; };
//   use.mark(entry.used);        // whenever the entry is handed out or asked for
//   if (!use.keeps(e.used)) ...  // in the cache's sweep: forget it
//
// Only scenes that used the cache count: a loading screen between two loads of
// one location uses no meshes and so pushes none out. A cache's marks and its
// sweep hold the cache's own lock when other threads use it.
#include <cstdint>
#include <functional>

namespace tr {

class SceneUse {
  public:
    using Stamp = uint64_t;
    void mark(Stamp& s);
    bool keeps(Stamp s) const { return s != 0 && (s == last_ || s == before_); }

  private:
    Stamp last_ = 0, before_ = 0; // the last two scenes that used the cache
};

// The running scene's serial: each scene load starts a new one.
uint64_t sceneSerial();
void nextSceneSerial();

// Called by the engine after the first frame of each scene: every cache's
// sweep, then, with `giveBack`, the freed pages go back to the system. Caches
// add their sweep once (from a static registrar or when first used).
void addCacheSweep(std::function<void()> sweep);
void sweepCaches(bool giveBack);

} // namespace tr

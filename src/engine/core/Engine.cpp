/*
 * Owns the running game's objects, modules, timers and routines, and advances them one frame at a
 * time. Objects enter through adopt(), which registers their components in per-hook lists and then
 * works out activity, which leads to onCreate and the queued onSceneStart. They leave in two
 * steps: destroyNow() marks and notifies them, and compactLists() later drops the references to
 * them and frees them. destroy() and loadScene() just queue their request, which frame() carries
 * out after rendering, so the passes of a frame work on lists that hold still.
 */
#include "engine/core/Engine.h"

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <malloc.h>

#include "engine/core/Loader.h"
#include "engine/core/Log.h"
#include "engine/core/SceneUse.h"

namespace tr {

namespace {
// The engine constructed last; engine() dereferences it unchecked, so it may be called only while
// an Engine exists.
Engine* gCurrent = nullptr;

// A variable that is set but empty counts as unset. The last fallback is relative to the working
// directory.
std::string defaultDataDir() {
    if (const char* x = std::getenv("XDG_DATA_HOME"); x && *x) return std::string(x) + "/trailrig";
    if (const char* h = std::getenv("HOME"); h && *h)
        return std::string(h) + "/.local/share/trailrig";
    return "trailrig-data";
}
} // namespace

std::vector<ModuleEntry>& moduleRegistry() {
    // Built on first use, so modules can register from static initialisers in whatever order those
    // run.
    static std::vector<ModuleEntry> r;
    return r;
}

double routineClock() { return gCurrent ? gCurrent->gameTime() : 0.0; }

Engine& engine() { return *gCurrent; }
Engine* Engine::current() { return gCurrent; }

Engine::Engine(EngineConfig cfg) : cfg_(std::move(cfg)) {
    // Set before anything else so that code run during construction, such as the module factories,
    // can already reach the engine.
    gCurrent = this;
    // Large blocks (meshes, maps, images) get pages of their own, given back
    // as soon as they are freed, instead of a threshold that grows with use.
    static const bool mapped = mallopt(M_MMAP_THRESHOLD, 1 << 20) != 0;
    (void)mapped;
    settings_.load(assetPath("settings.json"));
    // Overrides come after the file so that they win, and before the editor flag below, which
    // reads the merged settings.
    for (auto& [k, v] : cfg_.settingOverrides)
        settings_.setFromText(k, v);
    // A negative cfg_.editor leaves the choice to the settings; 1 turns the editor on and other
    // non-negative values turn it off.
    editor_ = cfg_.editor >= 0 ? cfg_.editor == 1 : settings_.getBool("developmentEditor", false);
    input_.loadSettings(assetPath("input.json"));
    random_.seed(cfg_.seeded ? cfg_.seed
                             : static_cast<uint64_t>(
                                   std::chrono::steady_clock::now().time_since_epoch().count()));
    dataDir_ = cfg_.dataDir.empty() ? defaultDataDir() : cfg_.dataDir;
    std::error_code ec;
    std::filesystem::create_directories(dataDir_, ec);
    if (ec) log("data folder " + dataDir_ + " cannot be created: " + ec.message());
    // Taken after the folder is created, because the lock file lives inside it.
    dataLock_ = DataFolderLock(dataDir_);
    if (dataLock_.state() == DataFolderLock::State::Busy)
        log("data folder " + dataDir_ +
            " is in use by another running game; this one reads it but saves nothing");
    else if (dataLock_.state() == DataFolderLock::State::Unavailable)
        log("data folder " + dataDir_ + " cannot be locked (" + dataLock_.error() +
            "); saving goes on without the guard against a second game");
    loader_ = std::make_unique<Loader>(cfg_.assetsDir);

    auto entries = moduleRegistry();
    // Sorting is stable, so modules of equal order are built in the order they registered. Each
    // factory can rely on the modules before it being there.
    std::stable_sort(entries.begin(), entries.end(),
                     [](const ModuleEntry& a, const ModuleEntry& b) { return a.order < b.order; });
    for (auto& e : entries)
        modules_.push_back(e.make(*this));
}

Engine::~Engine() {
    // Objects first (their components may talk to modules), then modules.
    for (auto& o : objects_)
        if (!o->parent()) destroyNow(o.get());
    objects_.clear();
    for (auto& r : routines_)
        r.h.destroy();
    routines_.clear();
    // Popping from the back destroys modules in reverse order of construction, so a module can
    // still use the ones built before it.
    while (!modules_.empty())
        modules_.pop_back();
    // Another engine may have been constructed since; its pointer must stay.
    if (gCurrent == this) gCurrent = nullptr;
}

std::vector<std::string> Engine::dataFileProblems() const {
    std::vector<std::string> all = settings_.problems();
    all.insert(all.end(), input_.problems().begin(), input_.problems().end());
    return all;
}

std::string Engine::assetPath(std::string_view rel) const {
    return cfg_.assetsDir + "/" + std::string(rel);
}

// ---- lifecycle bookkeeping ------------------------------------------------------------------
void Engine::registerComponent(Component* c) {
    // These lists hold raw pointers, so compactLists() has to remove a component from them before
    // its object is freed.
    all_.push_back(c);
    if (c->hooks_ & HookFrame) frameList_.push_back(c);
    if (c->hooks_ & HookPhysicsStep) stepList_.push_back(c);
    if (c->hooks_ & HookAfterFrame) afterList_.push_back(c);
    if (c->hooks_ & HookGui) guiList_.push_back(c);
}

void Engine::objectActivated(Object* o) {
    // Index loop: creation work may add components to this very object.
    for (size_t i = 0; i < o->components_.size(); ++i) {
        Component* c = o->components_[i].get();
        if (c->created_ || c->dying_) continue;
        // Set before the call so that activity changes made inside onCreate can't run it a second
        // time.
        c->created_ = true;
        c->onCreate();
        // The components not reached keep created_ false and get their onCreate when the object is
        // next activated.
        if (!o->activeInHierarchy_) return; // creation work switched the object off again
    }
}

// live_ holds the last state reported, so repeated calls without a real change run no hook. It is
// updated before the hook, which may itself change the state and come back here.
void Engine::componentLiveChanged(Component* c) {
    if (!c->created_) return;
    bool live = c->isLive();
    if (live == c->live_) return;
    c->live_ = live;
    if (live) {
        c->onSwitchOn();
        if (!c->started_) queueStart(c);
    } else {
        c->onSwitchOff();
    }
}

void Engine::queueStart(Component* c) {
    if (c->startQueued_ || c->started_) return;
    c->startQueued_ = true;
    // Kept as a Ref so that a component deleted before its start resolves to null instead of
    // dangling.
    pendingStart_.push_back(Ref<Component>(c));
}

void Engine::runPendingStarts() {
    // Looping by index lets onSceneStart queue further starts, which run in this same pass.
    for (size_t i = 0; i < pendingStart_.size(); ++i) {
        Component* c = pendingStart_[i].get();
        if (!c) continue;
        // Cleared even when the start is skipped below: a component that is off now can then be
        // queued again by componentLiveChanged() when it comes back on.
        c->startQueued_ = false;
        if (c->started_ || !c->live_) continue;
        c->started_ = true;
        c->onSceneStart();
    }
    pendingStart_.clear();
}

// Works in two passes: every object is registered and stored first, and only then is activity
// refreshed. An onCreate run by the second pass can therefore look up any object of the same load.
// Moving the unique_ptrs leaves the objects where they are, so the pointers in r.roots stay valid.
std::vector<Object*> Engine::adopt(LoadResult& r, Object* parent) {
    std::vector<Object*> adopted;
    for (auto& up : r.objects) {
        Object* o = up.get();
        o->adopted_ = true;
        for (auto& c : o->components_)
            registerComponent(c.get());
        adopted.push_back(o);
        objects_.push_back(std::move(up));
    }
    r.objects.clear();
    for (Object* root : r.roots) {
        if (parent) root->setParent(parent, false);
        // A root without a parent is treated as if it had an active one, so its own state decides.
        root->refreshActivity(root->parent_ ? root->parent_->activeInHierarchy_ : true);
    }
    return adopted;
}

// ---- objects -----------------------------------------------------------------------------------
Object* Engine::createObject(const std::string& name, Object* parent) {
    LoadResult r;
    r.objects.push_back(std::make_unique<Object>(name));
    Object* o = r.objects.back().get();
    r.roots.push_back(o);
    adopt(r, parent);
    return o;
}

namespace {
// A template that failed to load logs its problems and its path once.
bool loadedOrReported(const LoadResult& r, const std::string& templatePath) {
    if (r.ok()) return true;
    for (auto& e : r.errors)
        log(e);
    log("template '" + templatePath + "' failed to load");
    return false;
}
} // namespace

// Returns null after logging when the template fails. All its roots are adopted, but the first one
// is returned.
Object* Engine::instantiate(const std::string& templatePath) {
    LoadResult r = loader_->loadTemplate(templatePath);
    if (!loadedOrReported(r, templatePath)) return nullptr;
    Object* root = r.roots.front();
    adopt(r, nullptr);
    return root;
}

Object* Engine::instantiate(const std::string& templatePath, Vec3 position, Quat rotation,
                            Object* parent) {
    LoadResult r = loader_->loadTemplate(templatePath);
    if (!loadedOrReported(r, templatePath)) return nullptr;
    Object* root = r.roots.front();
    // Place before adoption so creation work already sees the final placement.
    if (parent) {
        root->setLocalPosition(parent->toLocalPoint(position));
        // The position and rotation passed in are in world space and are converted to the
        // parent's. If the parent is turned 90 degrees and the wanted rotation is the same 90
        // degrees, the local rotation comes out as identity.
        root->setLocalRotation(glm::inverse(parent->rotation()) * rotation);
    } else {
        root->setLocalPosition(position);
        root->setLocalRotation(rotation);
    }
    adopt(r, parent);
    return root;
}

// The object stays alive and usable until the flush at the end of the frame. It may be queued
// twice, since dying_ is not set yet; destroyNow() ignores the second entry.
void Engine::destroy(Object* o) {
    if (!o || o->dying_) return;
    pendingDestroy_.push_back(o);
}

void Engine::keepAcrossSceneLoads(Object* o) {
    // The mark goes on the root because a scene load looks at roots alone, so keeping one child
    // keeps its whole tree.
    if (o) o->root()->kept_ = true;
}

// Marks the subtree as dying, runs the leave hooks and unlinks it, but frees nothing. The memory
// stays until compactLists(), so raw pointers in the lists and in pendingDestroy_ remain valid in
// between.
void Engine::destroyNow(Object* o) {
    if (o->dying_) return;
    // Switch off first so modules see the leave (colliders, sounds), then delete.
    o->dying_ = true;
    for (auto& c : o->components_)
        c->dying_ = true;
    std::vector<Object*> stack{o};
    // Mark the whole subtree before anything is reported, so callbacks see it as gone.
    for (size_t i = 0; i < stack.size(); ++i)
        for (Object* ch : stack[i]->children_) {
            ch->dying_ = true;
            for (auto& c : ch->components_)
                c->dying_ = true;
            stack.push_back(ch);
        }
    // The stack has parents before children, so walking it backwards reports children first. For A
    // with children B and C, and D under B, the stack is A, B, C, D and the hooks run on D, C, B,
    // A.
    for (auto it = stack.rbegin(); it != stack.rend(); ++it) {
        Object* x = *it;
        x->activeInHierarchy_ = false;
        for (auto& c : x->components_) {
            if (c->live_) {
                c->live_ = false;
                c->onSwitchOff();
            }
            // A component whose onCreate has not run gets no onDestroy either, which keeps the two
            // paired.
            if (c->created_) c->onDestroy();
        }
    }
    o->unlinkFromParent();
    listsDirty_ = true;
}

void Engine::compactLists() {
    if (!listsDirty_) return;
    auto dead = [](Component* c) { return c->dying_; };
    // The order in this function matters: the predicates read dying_ through the component, so
    // lists, routines and timers are cleaned first and the objects that own the components are
    // freed last.
    for (auto* l : {&all_, &frameList_, &stepList_, &afterList_, &guiList_})
        l->erase(std::remove_if(l->begin(), l->end(), dead), l->end());
    // Routines and timers end with their owner.
    for (auto& r : routines_)
        if (!r.owner || r.owner->dying_) {
            r.h.destroy();
            r.h = {};
        }
    routines_.erase(std::remove_if(routines_.begin(), routines_.end(),
                                   [](const RoutineEntry& r) { return !r.h; }),
                    routines_.end());
    timers_.erase(std::remove_if(timers_.begin(), timers_.end(),
                                 [](const Timer& t) { return !t.owner || t.owner->dying_; }),
                  timers_.end());
    objects_.erase(std::remove_if(objects_.begin(), objects_.end(),
                                  [](const std::unique_ptr<Object>& o) { return o->dying_; }),
                   objects_.end());
    listsDirty_ = false;
}

void Engine::flushDestroys() {
    // Destroys requested by destroy work itself are handled in the same flush.
    for (size_t i = 0; i < pendingDestroy_.size(); ++i)
        destroyNow(pendingDestroy_[i]);
    // Must be emptied before compacting, which frees the objects these raw pointers refer to.
    pendingDestroy_.clear();
    compactLists();
}

// ---- lookup
// ---------------------------------------------------------------------------------------
Object* Engine::find(std::string_view name) const {
    // Searches in the order objects were adopted, so with duplicate names the oldest match wins.
    for (auto& o : objects_)
        if (o->activeInHierarchy_ && !o->dying_ && o->name_ == name) return o.get();
    return nullptr;
}

Object* Engine::findIncludingInactive(std::string_view name) const {
    for (auto& o : objects_)
        if (!o->dying_ && o->name_ == name) return o.get();
    return nullptr;
}

Object* Engine::findWithTag(std::string_view tag) const {
    for (auto& o : objects_)
        if (o->activeInHierarchy_ && !o->dying_ && o->tag_ == tag) return o.get();
    return nullptr;
}

std::vector<Object*> Engine::findAllWithTag(std::string_view tag) const {
    std::vector<Object*> out;
    for (auto& o : objects_)
        if (o->activeInHierarchy_ && !o->dying_ && o->tag_ == tag) out.push_back(o.get());
    return out;
}

// Compares exact type names, so asking for a base type doesn't find a derived one. Disabled
// components are returned too, as long as their object is active.
Component* Engine::findComponentByType(std::string_view typeName) const {
    for (auto& o : objects_) {
        if (!o->activeInHierarchy_ || o->dying_) continue;
        for (auto& c : o->components_)
            if (!c->dying_ && c->typeName() == typeName) return c.get();
    }
    return nullptr;
}

// ---- scenes
// ------------------------------------------------------------------------------------------
void Engine::loadScene(const std::string& name) {
    // A second request in the same frame replaces the first.
    pendingScene_ = name;
    loader_->prefetchScene(name); // read while the frame ends
}

bool Engine::loadSceneNow(const std::string& name) {
    nextSceneSerial(); // what the load uses counts for the new scene (SceneUse.h)
    // The new scene is loaded in full before the current one is touched, so a failure can return
    // with the game still running as it was.
    LoadResult r = loader_->loadScene(name);
    if (!r.ok()) {
        for (auto& e : r.errors)
            log(e);
        log("scene '" + name + "' failed to load; the current scene stays");
        return false;
    }
    for (auto& m : modules_)
        m->sceneUnloading();
    // Roots are collected first because destroyNow() runs hooks that may create objects and
    // reallocate objects_. Children need no entry, since they go with their root.
    std::vector<Object*> roots;
    for (auto& o : objects_)
        if (!o->parent_ && !o->kept_ && !o->dying_) roots.push_back(o.get());
    for (Object* o : roots)
        destroyNow(o);
    // Finishes destroys that were already requested, which may concern kept objects that the loop
    // above skips.
    for (size_t i = 0; i < pendingDestroy_.size(); ++i)
        destroyNow(pendingDestroy_[i]);
    pendingDestroy_.clear();
    pendingStart_.clear();
    // Frees the old scene before adoption, so lookups made by the new scene's creation work find
    // its own objects and the kept ones.
    compactLists();
    sceneName_ = name;
    adopt(r, nullptr);
    for (auto& m : modules_)
        m->sceneLoaded();
    // A load applied at the end of frame 100 sets 101, so the sweep waits for the end of the next
    // frame. Zero means no sweep is due.
    sweepAfterFrame_ = frames_ + 1; // once the new scene has run its first frame
    return true;
}

void Engine::applySceneLoad() {
    if (pendingScene_.empty()) return;
    // The request is taken out before loading, so a loadScene() call made by the new scene's
    // creation work survives and is applied a frame later.
    std::string name = std::move(pendingScene_);
    pendingScene_.clear();
    loadSceneNow(name);
}

// ---- timed work
// -------------------------------------------------------------------------------------
void Engine::startRoutine(Component* owner, Routine r) {
    Routine::Handle h = r.release();
    if (!h) return;
    h.resume(); // the first step runs inside the call
    if (h.done()) {
        h.destroy();
        return;
    }
    // Reached only when the first step suspended; a routine that finishes at once is not stored.
    routines_.push_back({h, Ref<Component>(owner)});
}

void Engine::addTimer(Component* owner, std::function<void()> fn, float delay, float period) {
    // Due times are on the game clock, so timers slow down and stop with the time scale.
    timers_.push_back({Ref<Component>(owner), gameTime_ + delay, period, std::move(fn)});
    nextTimerDue_ = std::min(nextTimerDue_, gameTime_ + delay);
}

void Engine::runTimedWork() {
    constexpr double eps = 1e-9;
    if (nextTimerDue_ <= gameTime_ + eps) {
        // Reset before firing, because callbacks may add timers that lower it; the loop after that
        // takes in the rest. Until something is due, the timer list is not walked at all.
        nextTimerDue_ = 1e300;
        fireTimers();
        for (auto& t : timers_)
            nextTimerDue_ = std::min(nextTimerDue_, t.next);
    }
    resumeRoutines();
}

void Engine::fireTimers() {
    constexpr double eps = 1e-9;
    for (size_t i = 0; i < timers_.size(); ++i) {
        // Copy: the callback may add timers and reallocate the list.
        if (!timers_[i].owner || timers_[i].owner->dying_) continue;
        int guard = 0;
        // Catches up on missed periods. With next at 1.0, a period of 0.25 and game time 1.6, it
        // fires for 1.0, 1.25 and 1.5 and leaves next at 1.75. The guard stops a tiny period after
        // 1000 calls in one frame; the remainder waits for the next.
        while (timers_[i].next <= gameTime_ + eps && guard++ < 1000) {
            auto fn = timers_[i].fn;
            // Without a positive period the due time moves out of reach, making the timer a
            // one-shot whose entry stays until its owner goes.
            timers_[i].next += timers_[i].period > 0 ? timers_[i].period : 1e30;
            fn();
            if (!timers_[i].owner || timers_[i].owner->dying_) break;
        }
    }
}

void Engine::resumeRoutines() {
    constexpr double eps = 1e-9;
    // Routines started during this pass are left for the next frame; their first step has already
    // run inside startRoutine().
    size_t n = routines_.size();
    for (size_t i = 0; i < n; ++i) {
        RoutineEntry& e = routines_[i];
        if (!e.h) continue;
        if (!e.owner || e.owner->dying_) {
            e.h.destroy();
            e.h = {};
            continue;
        }
        auto& p = e.h.promise();
        bool due = p.nextFrame || (p.until ? p.until() : p.wakeAt <= gameTime_ + eps);
        if (!due) continue;
        // The old wait is cleared before resuming because the routine sets its next one while it
        // runs; clearing it afterwards would erase that.
        p.nextFrame = false;
        p.until = nullptr;
        Routine::Handle h = e.h;
        h.resume(); // may append routines: `e` can dangle after this
        if (h.done()) {
            h.destroy();
            // Indexed afresh since the list may have been reallocated. The entry is emptied here
            // and removed after the loop, so indices stay put.
            routines_[i].h = {};
        }
    }
    routines_.erase(std::remove_if(routines_.begin(), routines_.end(),
                                   [](const RoutineEntry& r) { return !r.h; }),
                    routines_.end());
}

// ---- frame
// -----------------------------------------------------------------------------------------------
void Engine::dispatch(std::vector<Component*>& list, void (Component::*fn)()) {
    // New components append to the list; they start with the next pass.
    size_t n = list.size();
    for (size_t i = 0; i < n; ++i) {
        Component* c = list[i];
        // Checked per call, so a component that an earlier hook in this pass switched off or
        // destroyed is skipped.
        if (c->started_ && c->live_ && !c->dying_) (c->*fn)();
    }
}

// Turns variable frame time into fixed steps. With a step of 0.02 s, for example, and 0.05 s
// accumulated, two steps run, 0.01 s is carried over and alpha is 0.5, the fraction of a step
// handed to the modules.
void Engine::physicsPhase() {
    for (auto& m : modules_)
        m->beforePhysics();
    int steps = 0;
    while (accumulator_ + 1e-9 >= kPhysicsStep && steps < kMaxStepsPerFrame) {
        // Objects that came up in the previous step get their onSceneStart before their first
        // onPhysicsStep.
        runPendingStarts();
        inStep_ = true;
        dispatch(stepList_, &Component::onPhysicsStep);
        for (auto& m : modules_)
            m->physicsStep(kPhysicsStep);
        inStep_ = false;
        accumulator_ -= kPhysicsStep;
        ++steps;
    }
    // A frame that fell far behind drops the time it cannot catch up.
    if (accumulator_ > kPhysicsStep) accumulator_ = kPhysicsStep;
    // The tolerance in the loop condition can run a step slightly early and leave a tiny negative
    // rest, which would make alpha negative.
    if (accumulator_ < 0) accumulator_ = 0;
    float alpha = static_cast<float>(accumulator_ / kPhysicsStep);
    for (auto& m : modules_)
        m->afterPhysics(alpha);
}

// Game time, physics and timers use the scaled time, while input gets the real one. A real delta
// of 0.04 at time scale 0.5 gives a frame delta of 0.02; at scale 0 no game time passes, yet
// onFrame and the GUI still run.
void Engine::frame(double realDt) {
    ++frames_;
    realDelta_ = static_cast<float>(realDt);
    realTime_ += realDt;
    double scaled = realDt * timeScale_;
    frameDelta_ = static_cast<float>(scaled);
    gameTime_ += scaled;
    accumulator_ += scaled;
    input_.update(realDelta_);

    runPendingStarts();
    physicsPhase();
    // Objects that physics work brought up are started here, so they take part in this frame's
    // onFrame.
    runPendingStarts();
    dispatch(frameList_, &Component::onFrame);
    runTimedWork();
    dispatch(afterList_, &Component::onAfterFrame);
    for (auto& m : modules_)
        m->beginGui();
    dispatch(guiList_, &Component::onGui);
    for (auto& m : modules_)
        m->endGui();
    for (auto& m : modules_)
        m->render();
    if (presenter_) presenter_();
    // Deletion and scene changes come after the last pass over the component lists, since both
    // compact those lists.
    flushDestroys();
    applySceneLoad();
    if (quitRequested_ && !quitDone_) runQuitWork();
    input_.endFrame();
    if (sweepAfterFrame_ && frames_ >= sweepAfterFrame_) {
        sweepAfterFrame_ = 0;
        loader_->sweep();
        for (auto& m : modules_)
            m->sceneSettled();
        // A scene played again (a retry) reuses what the last run freed: giving
        // those pages back would only have them faulted in again.
        sweepCaches(sceneName() != lastSwept_);
        lastSwept_ = sceneName();
    }
}

void Engine::runQuitWork() {
    if (quitDone_) return;
    // Set first, so onQuit is not run again if quitting is requested from within it.
    quitDone_ = true;
    size_t n = all_.size();
    for (size_t i = 0; i < n; ++i) {
        Component* c = all_[i];
        // Unlike the frame hooks, this ignores enabled and started state: a disabled component on
        // an active object is told too.
        if (c->created_ && !c->dying_ && c->object_->activeInHierarchy_) c->onQuit();
    }
}

// Has no once-only flag, as an app can go to the background repeatedly.
void Engine::enterBackground() {
    size_t n = all_.size();
    for (size_t i = 0; i < n; ++i) {
        Component* c = all_[i];
        if (c->created_ && !c->dying_ && c->object_->activeInHierarchy_) c->onBackground();
    }
}

void Engine::pointerDown(Object* o, const PointerEvent& e) {
    if (!o || !o->activeInHierarchy_) return;
    // A control shown since the last frame gets its scene-start work first.
    runPendingStarts();
    for (size_t i = 0; i < o->components_.size(); ++i) {
        Component* c = o->components_[i].get();
        if (c->started_ && c->live_ && !c->dying_) c->onPointerDown(e);
    }
}

void Engine::pointerUp(Object* o, const PointerEvent& e) {
    if (!o) return;
    // A press or release may arrive before the next frame, and components without their
    // scene-start work would be skipped below.
    runPendingStarts();
    for (size_t i = 0; i < o->components_.size(); ++i) {
        Component* c = o->components_[i].get();
        if (c->started_ && c->live_ && !c->dying_) c->onPointerUp(e);
    }
}

bool Engine::captureScreen(const std::string& path, int scale) {
    // The first module able to capture decides the result; no other is tried if it fails.
    for (auto& m : modules_)
        if (m->canCapture()) return m->capture(path, scale);
    log("screenshot " + path + ": no renderer runs (headless)");
    return false;
}

// ---- report
// -------------------------------------------------------------------------------------------
void Engine::addReportSection(const std::string& name, std::function<nlohmann::json()> fn) {
    // Registering a name again replaces its function in place, so a section isn't listed twice.
    for (auto& s : reportSections_)
        if (s.first == name) {
            s.second = std::move(fn);
            return;
        }
    reportSections_.emplace_back(name, std::move(fn));
}

nlohmann::json Engine::report() const {
    nlohmann::json j = {{"scene", sceneName_},
                        {"frames", frames_},
                        {"realTime", realTime_},
                        {"gameTime", gameTime_},
                        {"timeScale", timeScale_}};
    for (auto& m : modules_)
        m->report(j);
    // The functions run at report time, so whatever they capture must still exist then. Sections
    // are written last, and one named like an earlier key, such as "scene", replaces its value.
    for (auto& [name, fn] : reportSections_)
        j[name] = fn();
    return j;
}

} // namespace tr

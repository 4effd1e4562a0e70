#pragma once
// The engine: owns every object, runs the frame, loads scenes and templates,
// keeps time and timed work. One frame, in order:
//   input ramps -> pending scene starts -> physics steps (each: components'
//   onPhysicsStep, then modules step the world and deliver trigger/collision
//   events) -> onFrame -> timers and routines -> onAfterFrame -> GUI pass ->
//   render -> destroys and scene loads requested during the frame -> quit work.
// Everything runs on the calling (main) thread.
#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <vector>

#include "engine/core/DataFolderLock.h"
#include "engine/core/Input.h"
#include "engine/core/Math.h"
#include "engine/core/Module.h"
#include "engine/core/Object.h"
#include "engine/core/Random.h"
#include "engine/core/Routine.h"
#include "engine/core/Settings.h"

namespace tr {

class Loader;
struct LoadResult;

struct EngineConfig {
    bool headless = true;
    std::string assetsDir = TRAILRIG_ASSETS_DIR;
    std::string dataDir; // save file and preference store; empty: platform default
    bool seeded = false; // else seeded from the clock
    uint64_t seed = 0;
    int editor = -1; // development-editor flag: -1 from settings, else 0/1
    std::vector<std::pair<std::string, std::string>> settingOverrides;
};

class Engine {
  public:
    static constexpr float kPhysicsStep = 0.02f;
    static constexpr int kMaxStepsPerFrame = 5;

    explicit Engine(EngineConfig cfg = {});
    ~Engine();
    Engine(const Engine&) = delete;
    Engine& operator=(const Engine&) = delete;
    static Engine* current();

    const EngineConfig& config() const { return cfg_; }
    std::string assetPath(std::string_view rel) const;
    // A name a data file may give another file by: relative, and never out of
    // the assets folder.
    static bool isAssetName(std::string_view rel) {
        return !rel.empty() && rel[0] != '/' && rel.find("..") == std::string_view::npos;
    }
    const std::string& dataDir() const { return dataDir_; }
    // False when another running game holds the data folder: nothing may be written there.
    bool mayWriteData() const { return dataLock_.mayWrite(); }
    // What is wrong with settings.json and input.json (and the setting overrides):
    // the engine runs on defaults in their place; the game refuses to start.
    std::vector<std::string> dataFileProblems() const;

    // ---- frame ----------------------------------------------------------------------
    // Runs one whole frame that lasted `realDt` seconds of real time.
    void frame(double realDt);
    uint64_t frameCount() const { return frames_; }
    double realTime() const { return realTime_; }

    // ---- time -------------------------------------------------------------------------
    float timeScale() const { return timeScale_; }
    void setTimeScale(float s) { timeScale_ = s < 0 ? 0 : s; }
    // Game time of this frame (or the step length inside a physics step).
    float deltaTime() const { return inStep_ ? kPhysicsStep : frameDelta_; }
    float unscaledDeltaTime() const { return realDelta_; }
    float physicsStepLength() const { return kPhysicsStep; }
    double gameTime() const { return gameTime_; }
    bool inPhysicsStep() const { return inStep_; }

    // ---- scenes ------------------------------------------------------------------------
    // Requests a single-mode load; applied at the end of the frame. Only objects
    // kept across scene loads survive it.
    void loadScene(const std::string& name);
    // Loads at once (between frames only: runners and tests). False when the
    // scene failed to load; the current scene then stays.
    bool loadSceneNow(const std::string& name);
    const std::string& sceneName() const { return sceneName_; }
    bool sceneLoadPending() const { return !pendingScene_.empty(); }
    // Components switched on (a scene just loaded, say) whose scene-start work
    // has not run yet; it runs at the start of the next frame.
    bool startsPending() const { return !pendingStart_.empty(); }
    // Creates an object from a template ("Cars/RW1_1-5") at the given placement, or
    // at the template's own one. Its components' onCreate runs before this
    // returns. nullptr (and a log line) when the template fails to load.
    Object* instantiate(const std::string& templatePath);
    Object* instantiate(const std::string& templatePath, Vec3 position, Quat rotation,
                        Object* parent = nullptr);
    Object* createObject(const std::string& name, Object* parent = nullptr);
    // Destroys the object and its children at the end of the frame.
    void destroy(Object* o);
    void keepAcrossSceneLoads(Object* o);
    Loader& loader() { return *loader_; }

    // ---- lookup (active objects only unless said) -----------------------------------
    Object* find(std::string_view name) const;
    Object* findIncludingInactive(std::string_view name) const;
    Object* findWithTag(std::string_view tag) const;
    std::vector<Object*> findAllWithTag(std::string_view tag) const;
    template <class T> T* findComponent() const {
        for (auto& o : objects_)
            if (o->activeInHierarchy() && !o->destroyed())
                if (T* t = o->get<T>()) return t;
        return nullptr;
    }
    // First live component whose registered type name is `typeName`.
    Component* findComponentByType(std::string_view typeName) const;
    const std::vector<std::unique_ptr<Object>>& objects() const { return objects_; }

    // ---- services -----------------------------------------------------------------------
    Input& input() { return input_; }
    Random& random() { return random_; }
    Settings& settings() { return settings_; }
    bool isEditor() const { return editor_; }
    template <class T> T* module() const {
        for (auto& m : modules_)
            if (auto* t = dynamic_cast<T*>(m.get())) return t;
        return nullptr;
    }

    // Shows the drawn frame; called after render and before the frame's scene
    // load, so a loading screen is on screen while the next scene loads.
    void setPresenter(std::function<void()> fn) { presenter_ = std::move(fn); }

    // Pointer events on a control object (UI routing and scripts come here).
    void pointerDown(Object* o, const PointerEvent& e);
    void pointerUp(Object* o, const PointerEvent& e);
    // The app goes to the background: every live component's onBackground.
    void enterBackground();
    // Screen capture through the renderer; false (with a log line) headless.
    bool captureScreen(const std::string& path, int scale = 1);

    // Application quit: at the end of this frame every component's onQuit runs
    // once, then quitDone() reads true and the runner exits.
    void quit() { quitRequested_ = true; }
    bool quitDone() const { return quitDone_; }
    void runQuitWork();

    // ---- report ------------------------------------------------------------------------
    void addReportSection(const std::string& name, std::function<nlohmann::json()> fn);
    nlohmann::json report() const;

    // ---- internal: used by Object and Component ------------------------------------------
    void objectActivated(Object* o); // runs creation work for fresh components
    void componentLiveChanged(Component* c);
    void queueStart(Component* c);
    void registerComponent(Component* c);
    void startRoutine(Component* owner, Routine r);
    void addTimer(Component* owner, std::function<void()> fn, float delay, float period);
    // Adopts staged objects (from the loader) into the running world.
    std::vector<Object*> adopt(LoadResult& r, Object* parent);

  private:
    struct RoutineEntry {
        Routine::Handle h;
        Ref<Component> owner;
    };
    struct Timer {
        Ref<Component> owner;
        double next;
        float period;
        std::function<void()> fn;
    };

    void runPendingStarts();
    void physicsPhase();
    void dispatch(std::vector<Component*>& list, void (Component::*fn)());
    void runTimedWork();
    void fireTimers();
    void resumeRoutines();
    void flushDestroys();
    void applySceneLoad();
    void destroyNow(Object* o);
    void createPass(Object* o);
    void compactLists();

    EngineConfig cfg_;
    std::string dataDir_;
    DataFolderLock dataLock_;
    Settings settings_;
    Input input_;
    Random random_;
    bool editor_ = false;
    std::unique_ptr<Loader> loader_;
    std::vector<std::unique_ptr<Module>> modules_;

    std::vector<std::unique_ptr<Object>> objects_;
    std::vector<Component*> all_, frameList_, stepList_, afterList_, guiList_;
    std::vector<Ref<Component>> pendingStart_;
    std::vector<Object*> pendingDestroy_;
    bool listsDirty_ = false;
    std::vector<RoutineEntry> routines_;
    std::vector<Timer> timers_;
    double nextTimerDue_ = 1e300; // earliest `next` of any timer: most frames fire none

    std::function<void()> presenter_;
    std::string sceneName_;
    std::string pendingScene_;
    std::vector<std::pair<std::string, std::function<nlohmann::json()>>> reportSections_;

    float timeScale_ = 1;
    float frameDelta_ = 0;
    float realDelta_ = 0;
    double gameTime_ = 0;
    double accumulator_ = 0;
    double realTime_ = 0;
    uint64_t frames_ = 0;
    uint64_t sweepAfterFrame_ = 0; // caches let go of old scenes' entries after this frame
    std::string lastSwept_;        // the scene of the last sweep
    bool inStep_ = false;
    bool quitRequested_ = false;
    bool quitDone_ = false;
};

// The running engine (the one most recently constructed and not yet destroyed).
Engine& engine();

} // namespace tr

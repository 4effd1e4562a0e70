#pragma once
// Engine modules: subsystems (physics, renderer, audio, UI, ...) that hook into
// fixed points of the frame. Each registers itself with TR_REGISTER_MODULE and
// every Engine makes one of each, ordered by `order` (lower first).
#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

namespace tr {

class Engine;
class Object;

class Module {
  public:
    explicit Module(Engine& e) : engine_(e) {}
    virtual ~Module() = default;
    Module(const Module&) = delete;
    Module& operator=(const Module&) = delete;

    // Once per frame, before the first physics step of the frame.
    virtual void beforePhysics() {}
    // One physics step of `dt` game seconds, after the components' step work:
    // advance the world, then deliver its events.
    virtual void physicsStep(float dt) {}
    // Once per frame after the last physics step; `alpha` is the fraction of a
    // step carried over (0..1), for interpolation.
    virtual void afterPhysics(float alpha) {}
    // Around the components' GUI pass.
    virtual void beginGui() {}
    virtual void endGui() {}
    // Draw the frame (windowed backends only do anything here).
    virtual void render() {}
    // Whether this module draws frames it can capture (a renderer with a window).
    virtual bool canCapture() const { return false; }
    // Writes a PNG of the current frame at `scale` times the screen size; false
    // (after logging why) when it fails.
    virtual bool capture(const std::string& path, int scale) { return false; }
    // A scene is about to replace the current one / has just started.
    virtual void sceneUnloading() {}
    virtual void sceneLoaded() {}
    // The new scene has run its first frame: caches let go of what neither it
    // nor the scene before it used (SceneUse.h).
    virtual void sceneSettled() {}
    // Adds this module's figures to the run report.
    virtual void report(nlohmann::json& out) {}

  protected:
    Engine& engine_;
};

using ModuleFactory = std::function<std::unique_ptr<Module>(Engine&)>;
struct ModuleEntry {
    int order;
    std::string name;
    ModuleFactory make;
};
std::vector<ModuleEntry>& moduleRegistry();

namespace detail {
struct ModuleRegistrar {
    ModuleRegistrar(int order, const char* name, ModuleFactory f) {
        moduleRegistry().push_back({order, name, std::move(f)});
    }
};
} // namespace detail

} // namespace tr

#define TR_REGISTER_MODULE(Type, order)                                                            \
    static ::tr::detail::ModuleRegistrar trModule_##Type(                                          \
        order, #Type, [](::tr::Engine& e) { return std::unique_ptr<::tr::Module>(new Type(e)); })

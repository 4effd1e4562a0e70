#pragma once
// Builds objects from JSON scene and template files under the assets folder.
//
// Scene file (assets/scenes/<name>.json):   {"objects": [ <object>, ... ]}
// Template file (assets/<path>.json):       {"root": <object>}
// <object>:
//   {"name": "GENERAL", "tag": "", "layer": "Default" | 0, "active": true,
//    "position": [x, y, z], "rotation": [x, y, z] (Euler degrees), "scale": [x, y, z],
//    "template": "Prefabs/StageRig",        // optional: this object is an instance of it
//    "overrides": {"Canvas/pnlStart#Image": {"color": [1, 0, 0]}},  // fields of the instance
//    "components": [{"type": "GameControl", "enabled": true, "level": 1, ...}],
//    "children": [ <object>, ... ]}
// References are paths among the file's objects ("Canvas/pnlStart"), with
// "#Type" for a component ("Main Camera#camFollow"); in a template the root's
// name starts every path, in overrides paths start below the instance ("" = it).
//
// A file that fails is reported with every error at once (file, object,
// component, field) and yields nothing: scenes are never half-built.
//
// Bounds: a template may not include itself (directly or through others),
// templates nest at most kMaxTemplateDepth deep, objects at most kMaxNesting
// levels, and one load builds at most kMaxObjects objects; each is an error
// naming the chain of templates, never a hang or a crash.
#include <functional>
#include <future>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "engine/core/SceneUse.h"

namespace tr {

class Object;
class LoadContext;

struct LoadResult {
    std::vector<std::unique_ptr<Object>> objects; // every object, parents before children
    std::vector<Object*> roots;
    std::vector<std::string> errors;
    bool ok() const { return errors.empty(); }
};

class Loader {
  public:
    static constexpr int kMaxTemplateDepth = 16;
    static constexpr int kMaxNesting = 64;
    static constexpr size_t kMaxObjects = 50000; // the largest location holds about 2,500

    explicit Loader(std::string assetsDir);
    ~Loader();

    LoadResult loadScene(const std::string& name);
    LoadResult loadTemplate(const std::string& path); // "Cars/RW1_1-5"
    // Builds from JSON held in memory (tests); `file` names it in errors.
    LoadResult loadSceneJson(const nlohmann::json& j, const std::string& file);
    // Serves the file `rel` ("Cars/X.json") from memory from now on (tests, fuzzing).
    void provideFile(const std::string& rel, nlohmann::json j);
    // A load of this scene is coming: its file is read and parsed on a worker
    // meanwhile, and its components' preloads started there (TypeInfo::preload);
    // loadScene takes the result.
    void prefetchScene(const std::string& name);
    bool sceneExists(const std::string& name) const;
    // Loads every scene and template of the assets folder; returns every error.
    // Files named in `readElsewhere` ("input.json") have readers of their own.
    std::vector<std::string> checkAll(int* filesChecked = nullptr,
                                      const std::vector<std::string>& readElsewhere = {});
    void clearCache();
    // Forgets parsed files that neither the running scene nor the one before
    // it read (files served from memory stay).
    void sweep();

    // A rule a whole scene must keep (for example the objects a kind of level
    // needs). It runs on every scene built from data, after its references are
    // resolved and before anything is adopted; each error it reports (through
    // ctx.error, which names the file) refuses the scene, in play and in
    // checkAll alike. Subsystems add theirs from a static registrar.
    using SceneCheck = std::function<void(const LoadResult& scene, LoadContext& ctx)>;
    static void addSceneCheck(SceneCheck check);

  private:
    struct Fill;
    const nlohmann::json* readFile(const std::string& rel, std::string& error);
    Object* build(const nlohmann::json& j, Object* parent, LoadResult& out, LoadContext& ctx,
                  std::vector<Fill>& fills, int depth);
    bool buildTemplateInto(const std::string& path, Object*& root, Object* parent, LoadResult& out,
                           LoadContext& outer, int depth);
    void finish(LoadResult& out, LoadContext& ctx, std::vector<Fill>& fills,
                const std::vector<Object*>& scope);
    void beginLoad();
    std::string templateChain(const std::string& next = {}) const;

    std::string dir_;
    // State of the load in progress.
    std::vector<std::string> chain_; // templates being built, outermost first
    int nesting_ = 0;
    bool tooMany_ = false; // kMaxObjects reached: nothing more is built
    struct Cached {
        nlohmann::json j;
        SceneUse::Stamp used = 0;
        bool provided = false; // served from memory: kept for good
    };
    std::map<std::string, Cached> cache_;
    SceneUse use_;
    struct Parsed {
        nlohmann::json j;
        std::string error;
    };
    std::map<std::string, std::shared_future<Parsed>> coming_; // read on workers
};

// Finds "A/B/C" below the given roots (first segment names a root).
Object* findByPath(const std::vector<Object*>& roots, const std::string& path);

} // namespace tr

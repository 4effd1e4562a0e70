// Fuzzes the scene and template loader from text. The input is up to four JSON
// texts split at lines of "---": the first is a scene, the others the templates
// "F/1" ... "F/3", which the scene (and each other) may name; the real assets'
// templates can be named too. Besides the sanitisers, it checks that a load
// either builds every object with no error or builds nothing and says why.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "engine/core/Engine.h"
#include "engine/core/JsonText.h"
#include "engine/core/Loader.h"
#include "engine/core/Log.h"
#include "engine/core/Object.h"

namespace {

void check(bool ok) {
    if (!ok) __builtin_trap();
}

void checkResult(const tr::LoadResult& r) {
    if (r.ok()) {
        check(!r.objects.empty() || r.roots.empty());
        for (tr::Object* root : r.roots)
            check(root != nullptr && root->parent() == nullptr);
    } else {
        check(r.objects.empty() && r.roots.empty());
        for (auto& e : r.errors)
            check(!e.empty());
    }
}

// Never destroyed: at exit the engine would outlive the registries it releases
// its objects into. Reachable to the end, so no leak is reported.
tr::Engine& fuzzEngine() {
    static tr::Engine& engine = *[] {
        tr::setLogSink([](const std::string&) {}, true);
        tr::EngineConfig cfg;
        cfg.seeded = true;
        cfg.dataDir = "/tmp/trailrig-fuzz-scene-loader";
        return std::make_unique<tr::Engine>(cfg).release();
    }();
    return engine;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string_view text(reinterpret_cast<const char*>(data), size);
    tr::Loader& loader = fuzzEngine().loader();
    nlohmann::json docs[4];
    for (int i = 0; i < 4; ++i) {
        size_t cut = text.find("\n---\n");
        std::string_view part = text.substr(0, cut);
        text = cut == std::string_view::npos ? std::string_view() : text.substr(cut + 5);
        std::string error;
        docs[i] = tr::parseJsonText(part, error);
        check(docs[i].is_discarded() == !error.empty());
    }
    // Every input sets all three templates, so none is left over from the one before.
    for (int i = 1; i < 4; ++i)
        loader.provideFile("F/" + std::to_string(i) + ".json",
                           docs[i].is_discarded() ? nlohmann::json() : docs[i]);
    if (!docs[0].is_discarded()) checkResult(loader.loadSceneJson(docs[0], "fuzz.json"));
    checkResult(loader.loadTemplate("F/1"));
    return 0;
}

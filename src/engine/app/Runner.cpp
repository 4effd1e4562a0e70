#include "engine/app/Runner.h"

#include <chrono>
#include <cstdio>
#include <fstream>
#include <map>

#include "engine/app/Backend.h"
#include "engine/core/Engine.h"
#include "engine/core/Loader.h"
#include "engine/core/Log.h"
#include "engine/core/Script.h"

namespace tr {

namespace {
struct Flag {
    bool takesValue;
    std::function<bool(const std::string&, RunOptions&)> handler;
    std::string help;
};
std::map<std::string, Flag>& extraFlags() {
    static std::map<std::string, Flag> f;
    return f;
}

const char* kUsage =
    "usage: trailrig [--headless] [--script FILE] [--report FILE] [--data-dir DIR] [--seed N]\n"
    "                [--scene NAME] [--editor] [--set KEY=VALUE] [--seconds S] [--check-assets]\n"
    "                [--assets DIR]";

void writeReport(Engine& e, const std::string& path) {
    std::ofstream out(path);
    if (!out) {
        log("report: cannot write " + path);
        return;
    }
    out << e.report().dump(2) << "\n";
}
} // namespace

void registerFlag(const std::string& flag, bool takesValue,
                  std::function<bool(const std::string&, RunOptions&)> handler,
                  const std::string& help) {
    extraFlags()[flag] = {takesValue, std::move(handler), help};
}

bool parseCommandLine(int argc, char** argv, RunOptions& opt, std::string& error) {
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        auto value = [&](std::string& out) {
            if (i + 1 >= argc) {
                error = a + " needs a value";
                return false;
            }
            out = argv[++i];
            return true;
        };
        std::string v;
        if (a == "--headless")
            opt.headless = true;
        else if (a == "--check-assets")
            opt.checkAssets = true;
        else if (a == "--editor")
            opt.editor = 1;
        else if (a == "--script") {
            if (!value(opt.script)) return false;
        } else if (a == "--report") {
            if (!value(opt.report)) return false;
        } else if (a == "--data-dir") {
            if (!value(opt.dataDir)) return false;
        } else if (a == "--scene") {
            if (!value(opt.scene)) return false;
        } else if (a == "--assets") {
            if (!value(opt.assetsDir)) return false;
        } else if (a == "--seed") {
            if (!value(v)) return false;
            try {
                opt.seed = std::stoull(v);
                opt.seeded = true;
            } catch (...) {
                error = "--seed needs a whole number";
                return false;
            }
        } else if (a == "--seconds") {
            if (!value(v)) return false;
            try {
                opt.seconds = std::stod(v);
            } catch (...) {
                error = "--seconds needs a number";
                return false;
            }
        } else if (a == "--set") {
            if (!value(v)) return false;
            auto eq = v.find('=');
            if (eq == std::string::npos) {
                error = "--set needs KEY=VALUE";
                return false;
            }
            opt.settings.emplace_back(v.substr(0, eq), v.substr(eq + 1));
        } else if (auto it = extraFlags().find(a); it != extraFlags().end()) {
            if (it->second.takesValue && !value(v)) return false;
            if (!it->second.handler(v, opt)) {
                error = "bad value for " + a;
                return false;
            }
        } else if (a == "--help" || a == "-h") {
            error = kUsage;
            return false;
        } else {
            error = "unknown option " + a + "\n" + kUsage;
            return false;
        }
    }
    return true;
}

int runApp(const RunOptions& opt) {
    EngineConfig cfg;
    cfg.headless = opt.headless || opt.checkAssets;
    cfg.dataDir = opt.dataDir;
    cfg.seeded = opt.seeded;
    cfg.seed = opt.seed;
    cfg.editor = opt.editor;
    cfg.settingOverrides = opt.settings;
    if (!opt.assetsDir.empty()) cfg.assetsDir = opt.assetsDir;

    if (opt.checkAssets) {
        Loader loader(cfg.assetsDir);
        int files = 0;
        auto errors = loader.checkAll(&files);
        for (auto& e : errors)
            std::printf("%s\n", e.c_str());
        std::printf("checked %d scene and template files: %zu problem%s\n", files, errors.size(),
                    errors.size() == 1 ? "" : "s");
        return errors.empty() ? 0 : 1;
    }

    std::unique_ptr<Backend> backend = opt.headless ? makeHeadlessBackend() : makeWindowBackend();
    if (!backend) {
        std::fprintf(stderr, "trailrig: this build has no window backend; run with --headless\n");
        return 1;
    }
    Engine engine(cfg);
    std::string err;
    if (!backend->open(engine, err)) {
        std::fprintf(stderr, "trailrig: cannot open a window (%s); run with --headless\n",
                     err.c_str());
        return 1;
    }
    Script script;
    bool scripted = !opt.script.empty();
    if (scripted && !script.load(opt.script, err)) {
        std::fprintf(stderr, "trailrig: %s\n", err.c_str());
        return 2;
    }
    for (auto& fn : opt.onStart)
        fn(engine);
    engine.setPresenter([&] { backend->present(engine); });

    std::string first =
        opt.scene.empty() ? engine.settings().getString("bootScene", "boot") : opt.scene;
    if (!engine.loadSceneNow(first)) {
        if (!opt.report.empty()) writeReport(engine, opt.report);
        return 1;
    }

    int exitCode = 0;
    while (true) {
        if (!backend->pollEvents(engine)) engine.quit(); // the window was closed
        if (scripted && !script.finished()) {
            script.tick(engine);
            if (script.failed()) {
                std::fprintf(stderr, "%s\n", script.message().c_str());
                exitCode = 2;
                break;
            }
        }
        engine.frame(backend->frameDelta());
        if (engine.quitDone()) break;
        if (opt.seconds >= 0 && engine.realTime() + 1e-9 >= opt.seconds) {
            engine.quit();
            engine.frame(0); // runs the quit work at the end of a frame
            break;
        }
    }
    if (!opt.report.empty()) writeReport(engine, opt.report);
    return exitCode;
}

int runMain(int argc, char** argv) {
    RunOptions opt;
    std::string err;
    if (!parseCommandLine(argc, argv, opt, err)) {
        std::fprintf(stderr, "%s\n", err.c_str());
        return err.rfind("usage", 0) == 0 ? 0 : 2;
    }
    return runApp(opt);
}

} // namespace tr

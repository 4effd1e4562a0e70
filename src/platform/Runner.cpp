/*
 * Turns the command line into one run of the game and an exit code. runMain parses the arguments
 * into RunOptions, and runApp then either checks the asset files and stops, or opens a backend,
 * loads the first scene and runs frames until a quit, a time limit or a failed script. Flags added
 * through registerFlag sit in one shared table, so they must be registered before the command line
 * is parsed.
 */
#include "platform/Runner.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>

#include "platform/Backend.h"
#include "platform/Engine.h"
#include "platform/JsonText.h"
#include "platform/Loader.h"
#include "platform/Log.h"
#include "platform/Script.h"

namespace tr {

namespace {
// The handler receives the option's value, or an empty string when takesValue is false; if it
// returns false, the parse stops with a bad-value error.
struct Flag {
    bool takesValue;
    std::function<bool(const std::string&, RunOptions&)> handler;
    std::string help;
};
// Built on first use, so registerFlag also works from static initialisers in other source files,
// whatever order they run in.
std::map<std::string, Flag>& extraFlags() {
    static std::map<std::string, Flag> f;
    return f;
}

const char* kUsage =
    "usage: trailrig [--headless] [--script FILE] [--report FILE] [--data-dir DIR] [--seed N]\n"
    "                [--scene NAME] [--editor] [--set KEY=VALUE] [--seconds S] [--check-assets]\n"
    "                [--assets DIR]";

// False (with a log line) when the report could not be written whole.
bool writeReport(Engine& e, const std::string& path) {
    std::ofstream out(path);
    if (out) out << jsonText(e.report(), 2) << "\n";
    // Closed before the test, because a write error may only surface when the buffer is flushed.
    if (out) out.close();
    if (!out) {
        log("report: cannot write " + path);
        return false;
    }
    return true;
}

// The whole text as a whole number from 0 up: no sign, no trailing letters.
bool parseSeed(const std::string& v, unsigned long long& out) {
    // The digit check comes first because strtoull itself would accept leading spaces and a sign,
    // and turn "-1" into the largest value.
    if (v.empty() || !std::all_of(v.begin(), v.end(), [](char c) { return c >= '0' && c <= '9'; }))
        return false;
    // strtoull sets errno only on failure, so an old ERANGE must be cleared; 18446744073709551616,
    // one past the limit, then yields false.
    errno = 0;
    out = std::strtoull(v.c_str(), nullptr, 10);
    return errno != ERANGE;
}
} // namespace

void registerFlag(const std::string& flag, bool takesValue,
                  std::function<bool(const std::string&, RunOptions&)> handler,
                  const std::string& help) {
    // A second registration of the same flag replaces the first. Options that parseCommandLine
    // tests before this table, such as --seed, win over a registered flag of that name.
    extraFlags()[flag] = {takesValue, std::move(handler), help};
}

bool parseCommandLine(int argc, char** argv, RunOptions& opt, std::string& error) {
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        // Moves i past the value so that the loop does not read it as an option. The next argument
        // is taken whatever it looks like: "--script --headless" names a script file.
        auto value = [&](std::string& out) {
            if (i + 1 >= argc) {
                error = a + " needs a value";
                return false;
            }
            out = argv[++i];
            // An empty name is never meant: "--data-dir ''" would write the real profile.
            if (out.empty() && a != "--set") {
                error = a + " needs a value that is not empty";
                return false;
            }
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
            if (!parseSeed(v, opt.seed)) {
                error = "--seed needs a whole number from 0 to 18446744073709551615";
                return false;
            }
            opt.seeded = true;
        } else if (a == "--seconds") {
            if (!value(v)) return false;
            if (!Script::parseSeconds(v, opt.seconds)) {
                error = "--seconds needs a number of seconds, 0 or more";
                return false;
            }
        } else if (a == "--set") {
            if (!value(v)) return false;
            // Split at the first '=', so "a=b=c" sets key "a" to "b=c", and "a=" sets an empty
            // value.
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
            // This text must begin with "usage": runMain recognises a help request by it and exits
            // with 0, while the unknown-option text begins differently and exits with 2.
            error = kUsage;
            return false;
        } else {
            error = "unknown option " + a + "\n" + kUsage;
            return false;
        }
    }
    return true;
}

// Returns 0 for a good run, 1 for asset problems, a failed start or a lost report, and 2 for a
// script that cannot be loaded or fails.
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
        auto errors = loader.checkAll(&files, {"settings.json", "input.json"});
        // The two settings files, as the engine reads them, when the folder has them.
        int settingsFiles = 0;
        std::string settingsPath = cfg.assetsDir + "/settings.json";
        std::string inputPath = cfg.assetsDir + "/input.json";
        if (std::filesystem::exists(settingsPath)) {
            Settings s;
            s.load(settingsPath);
            errors.insert(errors.end(), s.problems().begin(), s.problems().end());
            ++settingsFiles;
        }
        if (std::filesystem::exists(inputPath)) {
            Input in;
            in.loadSettings(inputPath);
            errors.insert(errors.end(), in.problems().begin(), in.problems().end());
            ++settingsFiles;
        }
        for (auto& e : errors)
            std::printf("%s\n", e.c_str());
        std::printf("checked %d scene and template files and %d settings files: %zu problem%s\n",
                    files, settingsFiles, errors.size(), errors.size() == 1 ? "" : "s");
        return errors.empty() ? 0 : 1;
    }

    // Declared before the engine and so destroyed after it: the presenter given to the engine
    // below uses it by reference.
    std::unique_ptr<Backend> backend = opt.headless ? makeHeadlessBackend() : makeWindowBackend();
    if (!backend) {
        std::fprintf(stderr, "trailrig: this build has no window backend; run with --headless\n");
        return 1;
    }
    Engine engine(cfg);
    std::string err;
    // Broken build settings or key map: one clear line rather than a game that
    // runs on half its settings (--check-assets lists every problem).
    if (auto problems = engine.dataFileProblems(); !problems.empty()) {
        // The temporary string behind c_str() lives until the end of the whole call, so the
        // pointer is still valid while fprintf reads it.
        std::fprintf(stderr, "trailrig: cannot start: %s%s\n", problems.front().c_str(),
                     problems.size() > 1 ? (" (and " + std::to_string(problems.size() - 1) +
                                            " more; see --check-assets)")
                                               .c_str()
                                         : "");
        return 1;
    }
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
    // Run before the first scene loads, so a hook can prepare the engine for it.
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
        // This only asks for the end: the frame below still runs the quit work, and quitDone then
        // leaves the loop.
        if (!backend->pollEvents(engine)) engine.quit(); // the window was closed
        if (scripted && !script.finished()) {
            // Ticked ahead of the frame it acts on. A finished script does not end the run; a quit
            // or the time limit does.
            script.tick(engine);
            if (script.failed()) {
                std::fprintf(stderr, "%s\n", script.message().c_str());
                exitCode = 2;
                break;
            }
        }
        engine.frame(backend->frameDelta());
        if (engine.quitDone()) break;
        // A negative limit means none. The small slack absorbs rounding: ten steps of 0.1 add up
        // to just under 1.0 and would otherwise cost an extra frame.
        if (opt.seconds >= 0 && engine.realTime() + 1e-9 >= opt.seconds) {
            engine.quit();
            engine.frame(0); // runs the quit work at the end of a frame
            break;
        }
    }
    // A run whose report is lost has not done what it was asked.
    if (!opt.report.empty() && !writeReport(engine, opt.report) && exitCode == 0) exitCode = 1;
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

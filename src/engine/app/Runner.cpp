/*
 * Turns the command line into RunOptions and runs the game, or the asset check, from them. The
 * engine's flags enter a shared table before main; parseCommandLine looks each argument up there
 * and lets its handler write to the options. runApp then opens a backend, builds the engine, loads
 * the first scene and loops: events, script, frame, stop tests. The exit code is 0 for a good run,
 * 1 when something could not start, load, pass the check or be written, and 2 for a bad command
 * line or a script that fails.
 */
#include "engine/app/Runner.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>

#include "engine/app/Backend.h"
#include "engine/core/Engine.h"
#include "engine/core/JsonText.h"
#include "engine/core/Loader.h"
#include "engine/core/Log.h"
#include "engine/core/Script.h"

namespace tr {

namespace {
struct Flag {
    std::string name;
    std::string valueName; // empty: the flag takes no value
    std::function<bool(const std::string&, RunOptions&)> handler;
    std::string help;
    bool engineOwn = false; // --help lists the engine's own flags first
    std::string badValue;   // what a refused value is told ("" : "bad value for ...")
};
// Every flag of the command line, in the order they were added.
std::vector<Flag>& flags() {
    // Built at first use, because gEngineFlags fills it during static initialisation, and code in
    // other files may call registerFlag then, in no fixed order.
    static std::vector<Flag> f;
    return f;
}
// The pointer leads into the vector, so it holds only until the next flag is appended.
Flag* findFlag(const std::string& name) {
    for (Flag& f : flags())
        if (f.name == name) return &f;
    return nullptr;
}

void addFlag(std::string name, std::string valueName,
             std::function<bool(const std::string&, RunOptions&)> handler, std::string help,
             bool engineOwn = false, std::string badValue = "") {
    // The name moves into f first, so the search below must use f.name, not the emptied parameter.
    Flag f{std::move(name), std::move(valueName), std::move(handler), std::move(help),
           engineOwn,       std::move(badValue)};
    // A name already present is replaced in place, which keeps one entry per name. An engine flag
    // replaced through registerFlag loses engineOwn and moves to the second group of the help.
    if (Flag* old = findFlag(f.name))
        *old = std::move(f);
    else
        flags().push_back(std::move(f));
}

bool setText(std::string RunOptions::*field, const std::string& v, RunOptions& o) {
    o.*field = v;
    return true;
}

// The whole text as a whole number from 0 up: no sign, no trailing letters.
bool parseSeed(const std::string& v, unsigned long long& out) {
    // strtoull would skip leading spaces and accept a minus sign, so only digits get through to
    // it.
    if (v.empty() || !std::all_of(v.begin(), v.end(), [](char c) { return c >= '0' && c <= '9'; }))
        return false;
    // strtoull sets errno on overflow but does not clear it on success, hence the reset.
    // 18446744073709551615 passes; 18446744073709551616 gives ERANGE and is refused.
    errno = 0;
    out = std::strtoull(v.c_str(), nullptr, 10);
    return errno != ERANGE;
}

// The engine's own flags.
struct EngineFlags {
    EngineFlags() {
        auto engineFlag = [](std::string name, std::string valueName,
                             std::function<bool(const std::string&, RunOptions&)> handler,
                             std::string help, std::string badValue = "") {
            addFlag(std::move(name), std::move(valueName), std::move(handler), std::move(help),
                    true, std::move(badValue));
        };
        auto text = [](std::string RunOptions::*field) {
            return [field](const std::string& v, RunOptions& o) { return setText(field, v, o); };
        };
        // The assignment's value doubles as the handler's result: it sets the option and returns
        // true.
        engineFlag(
            "--headless", "", [](const std::string&, RunOptions& o) { return o.headless = true; },
            "no window and no sound device; one frame per 1/60 s of simulated time, as fast as "
            "the machine allows");
        engineFlag("--script", "FILE", text(&RunOptions::script),
                   "play a timeline of input and checks (see src/engine/core/Script.h)");
        engineFlag("--report", "FILE", text(&RunOptions::report), "write the final state as JSON");
        engineFlag("--data-dir", "DIR", text(&RunOptions::dataDir),
                   "where the save file and the preference store live");
        engineFlag(
            "--seed", "N",
            [](const std::string& v, RunOptions& o) { return o.seeded = parseSeed(v, o.seed); },
            "fix every random draw", "--seed needs a whole number from 0 to 18446744073709551615");
        engineFlag("--scene", "NAME", text(&RunOptions::scene), "start that scene directly");
        engineFlag(
            "--editor", "", [](const std::string&, RunOptions& o) { return (o.editor = 1); },
            "run as inside the development editor");
        engineFlag(
            "--set", "KEY=VALUE",
            [](const std::string& v, RunOptions& o) {
                // Splits at the first equals sign: a=b=c gives key a and value b=c, and a= gives
                // an empty value.
                auto eq = v.find('=');
                if (eq == std::string::npos) return false;
                o.settings.emplace_back(v.substr(0, eq), v.substr(eq + 1));
                return true;
            },
            "override a build setting of assets/settings.json", "--set needs KEY=VALUE");
        engineFlag(
            "--seconds", "S",
            [](const std::string& v, RunOptions& o) { return Script::parseSeconds(v, o.seconds); },
            "headless: stop after S seconds of simulated time",
            "--seconds needs a number of seconds, 0 or more");
        engineFlag(
            "--check-assets", "",
            [](const std::string&, RunOptions& o) { return o.checkAssets = true; },
            "load every scene and template and report every problem at once");
        engineFlag("--assets", "DIR", text(&RunOptions::assetsDir),
                   "read the game's data from DIR instead of the built-in assets folder");
    }
} gEngineFlags;

std::string usage() {
    std::string out = "usage: trailrig [OPTION]...\n";
    for (bool own : {true, false})
        for (const Flag& f : flags()) {
            if (f.engineOwn != own) continue;
            std::string left = "  " + f.name + (f.valueName.empty() ? "" : " " + f.valueName);
            // Pads the left part to 24 columns, or to two spaces past its end if that is longer: "
            // --seed N" is 10 characters and gets 14 spaces, while 30 characters would become 32.
            left.resize(std::max<size_t>(left.size() + 2, 24), ' ');
            out += left + f.help + "\n";
        }
    out += "  --help                show this text";
    return out;
}

// False (with a log line) when the report could not be written whole.
bool writeReport(Engine& e, const std::string& path) {
    std::ofstream out(path);
    // Opening, writing and closing can each fail, and closing flushes the buffer, so a full disk
    // may show only there. The stream remembers a failure, so one test after the close covers all
    // three.
    if (out) out << jsonText(e.report(), 2) << "\n";
    if (out) out.close();
    if (!out) {
        log("report: cannot write " + path);
        return false;
    }
    return true;
}
} // namespace

void registerFlag(const std::string& flag, bool takesValue,
                  std::function<bool(const std::string&, RunOptions&)> handler,
                  const std::string& help) {
    addFlag(flag, takesValue ? "VALUE" : "", std::move(handler), help);
}

bool parseCommandLine(int argc, char** argv, RunOptions& opt, std::string& error) {
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        // Help travels back as a failure whose error text is the usage; runMain tells it apart by
        // its first word.
        if (a == "--help" || a == "-h") {
            error = usage();
            return false;
        }
        Flag* f = findFlag(a);
        if (!f) {
            error = "unknown option " + a + "\n" + usage();
            return false;
        }
        std::string v;
        if (!f->valueName.empty()) {
            if (i + 1 >= argc) {
                error = a + " needs a value (" + f->valueName + ")";
                return false;
            }
            v = argv[++i];
            // An empty name is never meant: "--data-dir ''" would write the real profile.
            if (v.empty() && a != "--set") {
                error = a + " needs a value that is not empty";
                return false;
            }
        }
        if (!f->handler(v, opt)) {
            // Flags added by registerFlag have no badValue, so a refusal reads "bad value for --x:
            // 7 (--x VALUE: help text)".
            error = !f->badValue.empty() ? f->badValue
                                         : "bad value for " + a + ": " + v + " (" + a + " " +
                                               f->valueName + ": " + f->help + ")";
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
        auto errors = loader.checkAll(&files, {"settings.json", "input.json"});
        // The two settings files, as the engine reads them, when the folder has them.
        int settingsFiles = 0;
        std::string settingsPath = cfg.assetsDir + "/settings.json";
        std::string inputPath = cfg.assetsDir + "/input.json";
        // A settings file that does not exist is passed over here, not reported as a problem.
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

    // Declared before the engine and so destroyed after it, because the presenter set on the
    // engine refers to this backend.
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
        // The joined string is a temporary that lives until fprintf returns, so its c_str stays
        // valid. With 3 problems the line shows the first and "(and 2 more".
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
    // Work queued by added flags runs after the engine and the backend are up but before the first
    // scene is loaded.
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
        // Closing the window only asks for the quit: the frame below still runs, and the loop ends
        // once quitDone reports true.
        if (!backend->pollEvents(engine)) engine.quit(); // the window was closed
        if (scripted && !script.finished()) {
            // Ticks before the frame, so input the script sets is in place when that frame runs.
            script.tick(engine);
            if (script.failed()) {
                std::fprintf(stderr, "%s\n", script.message().c_str());
                exitCode = 2;
                break;
            }
        }
        engine.frame(backend->frameDelta());
        if (engine.quitDone()) break;
        // A negative limit means none. The 1e-9 absorbs rounding: 60 steps of 1/60 may add up to
        // just under 1, and --seconds 1 must not run a 61st frame.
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
        // Only the help text starts with "usage"; an unknown option puts its message first, so
        // that goes to stderr with exit code 2.
        bool help = err.rfind("usage", 0) == 0; // asked for
        std::fprintf(help ? stdout : stderr, "%s\n", err.c_str());
        return help ? 0 : 2;
    }
    return runApp(opt);
}

} // namespace tr

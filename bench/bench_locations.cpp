// The four locations: loads, memory, start-up and whole runs.
//
//   cold     a location's load in a fresh process (one per sample), from the
//            load request to the end of its first frame on screen, headless
//            and in a window; the process's own start-up (boot record and its
//            first frames) comes before the clock starts;
//   warm     the same location loaded again in one process;
//   memory   resident memory (and heap in use) in each location, visited
//            from the menu through the loading scene as a player goes from
//            one to the next, and after all four;
//            in a window it is counted above an empty scene in the same window;
//            then heap growth over 100 loads of each location;
//   startup  the game binary from launch to the menu's first frame and exit;
//   process  stage 1 of each location as its own run of the game binary, as
//            the content check runs it: stage time over the process's wall time;
//   stages   every stage of each location in one process (game/wall time).
//
// Windowed parts need a display (run under xvfb-run). Arguments pick parts
// ("cold", "warm", "memory", "startup", "process", "stages"; all when none) and
// "headless" leaves the window out. Exit 1 when something cannot be measured.
//   cmake --build build/release --target bench_locations trailrig
//   xvfb-run -a -s "-screen 0 1280x720x24" build/release/bench/bench_locations
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "BenchUtil.h"
#include "Locations.h"
#include "engine/app/Backend.h"

namespace fs = std::filesystem;

namespace {

constexpr int kNoDisplay = 3, kNoScene = 2;
std::string gSelf; // this binary, for child runs

// ---- child processes ---------------------------------------------------------------------------
struct Child {
    int status = -1;
    std::string out;
    double wallMs = 0;
};

// Runs argv, gathers standard output; environment as given (plus the audio null drivers).
Child run(const std::vector<std::string>& argv) {
    Child c;
    int pipefd[2];
    if (pipe(pipefd) != 0) return c;
    auto t0 = bench::Clock::now();
    pid_t pid = fork();
    if (pid == 0) {
        dup2(pipefd[1], 1);
        int devnull = ::open("/dev/null", O_WRONLY);
        if (devnull >= 0) dup2(devnull, 2);
        close(pipefd[0]);
        close(pipefd[1]);
        setenv("ALSOFT_DRIVERS", "null", 1);
        setenv("SDL_AUDIODRIVER", "dummy", 1);
        std::vector<char*> args;
        for (const std::string& a : argv)
            args.push_back(const_cast<char*>(a.c_str()));
        args.push_back(nullptr);
        execv(args[0], args.data());
        _exit(127);
    }
    close(pipefd[1]);
    char buf[4096];
    ssize_t n;
    while ((n = read(pipefd[0], buf, sizeof buf)) > 0)
        c.out.append(buf, size_t(n));
    close(pipefd[0]);
    int st = 0;
    waitpid(pid, &st, 0);
    c.wallMs = bench::msSince(t0);
    c.status = WIFEXITED(st) ? WEXITSTATUS(st) : 128;
    return c;
}

// "RESULT key value" lines of a child.
std::map<std::string, double> results(const std::string& out) {
    std::map<std::string, double> r;
    std::istringstream in(out);
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream ls(line);
        std::string tag, key;
        double v;
        if (ls >> tag >> key >> v && tag == "RESULT") r[key] = v;
    }
    return r;
}

void result(const std::string& key, double v) {
    std::printf("RESULT %s %.6f\n", key.c_str(), v);
    std::fflush(stdout);
}

// ---- what the children do -----------------------------------------------------------------------
struct Session {
    bool window;
    std::unique_ptr<tr::Backend> backend;
    std::unique_ptr<tr::Engine> e;

    // 0 when ready, else the exit code.
    int open(bool wantWindow, const std::string& tag) {
        window = wantWindow;
        if (window) {
            backend = tr::makeWindowBackend();
            if (!backend) return kNoDisplay;
        }
        e = std::make_unique<tr::Engine>(bench::engineConfig(!window, tag));
        std::string err;
        if (backend && !backend->open(*e, err)) return kNoDisplay;
        if (!bench::bootRecord(*e)) return kNoScene;
        for (int i = 0; i < 3; ++i) // the boot scene's first frames: the process's start-up
            frame();
        return 0;
    }
    void frame() {
        if (backend) backend->pollEvents(*e);
        e->frame(bench::kFrame);
        if (backend) backend->present(*e);
    }
    // Milliseconds from the request to the end of the first frame on screen; <0 when it fails.
    // Where the last load's time went: the scene built, its first frame, shown.
    double parts[3] = {0, 0, 0};
    double load(int loc) {
        bench::chooseStage(loc, 1);
        auto t0 = bench::Clock::now();
        if (!e->loadSceneNow(bench::kLocations[loc].scene)) return -1;
        parts[0] = bench::msSince(t0);
        if (backend) backend->pollEvents(*e);
        e->frame(bench::kFrame);
        parts[1] = bench::msSince(t0) - parts[0];
        if (backend) backend->present(*e);
        double ms = bench::msSince(t0);
        parts[2] = ms - parts[0] - parts[1];
        return ms;
    }
    // Runs frames until `scene` runs; false when it never does.
    bool reach(const std::string& scene) {
        for (int i = 0; i < 600 && e->sceneName() != scene; ++i)
            frame();
        return e->sceneName() == scene;
    }
    // From the menu through the loading scene, as a player goes from one
    // location to another; false when it never arrives.
    bool visit(int loc, int frames) {
        e->loadScene("menu");
        if (!reach("menu")) return false;
        for (int i = 0; i < 30; ++i)
            frame();
        bench::chooseStage(loc, 1);
        e->loadScene("levelload");
        for (int i = 0; i < 600 && e->sceneName() != bench::kLocations[loc].scene; ++i)
            frame();
        if (e->sceneName() != bench::kLocations[loc].scene) return false;
        for (int i = 0; i < frames; ++i)
            frame();
        return true;
    }
};

int childCold(const std::string& scene, bool window) {
    int loc = bench::locationIndex(scene);
    if (loc < 0) return kNoScene;
    bench::Quiet q;
    Session s;
    if (int rc = s.open(window, "cold")) return rc;
    double ms = s.load(loc);
    if (ms < 0) return kNoScene;
    result("ms", ms);
    result("scene", s.parts[0]);
    result("frame", s.parts[1]);
    result("present", s.parts[2]);
    return 0;
}

int childWarm(bool window) {
    bench::Quiet q;
    Session s;
    if (int rc = s.open(window, "warm")) return rc;
    for (int loc = 0; loc < 4; ++loc) {
        std::vector<double> v;
        for (int k = 0; k < 6; ++k) {
            double ms = s.load(loc);
            if (ms < 0) return kNoScene;
            if (k > 0) v.push_back(ms);
        }
        result(bench::kLocations[loc].name, bench::median(v));
    }
    return 0;
}

int childMemory(bool window) {
    bench::Quiet q;
    Session s;
    if (int rc = s.open(window, "memory")) return rc;
    for (int i = 0; i < 30; ++i)
        s.frame();
    result("empty", bench::residentMB());
    for (int loc = 0; loc < 4; ++loc) {
        if (!s.visit(loc, 120)) return kNoScene;
        result(std::string("resident.") + bench::kLocations[loc].name, bench::residentMB());
        result(std::string("heap.") + bench::kLocations[loc].name, bench::heapMB());
    }
    result("resident.all", bench::residentMB());
    result("peak", bench::peakResidentMB());
    for (int loc = 0; loc < 4; ++loc) {
        double at10 = 0;
        for (int k = 1; k <= 100; ++k) {
            if (s.load(loc) < 0) return kNoScene;
            s.frame();
            if (k == 10) at10 = bench::heapMB();
        }
        result(std::string("growth.") + bench::kLocations[loc].name, bench::heapMB() - at10);
    }
    return 0;
}

// ---- the parent's parts
// --------------------------------------------------------------------------
bool gOk = true;
void cannot(const std::string& why) {
    std::printf("bench_locations: %s\n", why.c_str());
    gOk = false;
}

const char* modeName(bool window) { return window ? "window" : "headless"; }

// Runs this binary as a child for one part; its results, or false (said why)
// when it could not measure.
bool childResults(const std::vector<std::string>& args, const std::string& what, bool window,
                  std::map<std::string, double>& r) {
    std::vector<std::string> argv = {gSelf, "--child"};
    argv.insert(argv.end(), args.begin(), args.end());
    argv.push_back(modeName(window));
    Child c = run(argv);
    if (c.status != 0) {
        cannot(what + ", " + modeName(window) +
               (c.status == kNoDisplay ? ": no display" : ": a scene does not load"));
        return false;
    }
    r = results(c.out);
    return true;
}

void benchCold(bool window) {
    for (int loc = 0; loc < 4; ++loc) {
        const bench::Location& l = bench::kLocations[loc];
        std::vector<double> v, parts[3];
        for (int k = 0; k < 5; ++k) {
            std::map<std::string, double> r;
            if (!childResults({"cold", l.scene}, l.scene, window, r)) return;
            v.push_back(r["ms"]);
            parts[0].push_back(r["scene"]);
            parts[1].push_back(r["frame"]);
            parts[2].push_back(r["present"]);
        }
        bench::goal(std::string(l.name) + ", " + modeName(window) +
                        ": cold load (fresh process), median",
                    bench::median(v), "ms", "<=", 100);
        bench::figure(std::string(l.name) + ", " + modeName(window) +
                          ": cold load (fresh process), slowest",
                      *std::max_element(v.begin(), v.end()), "ms");
        const char* what[3] = {"scene built", "first frame", "shown"};
        for (int k = 0; k < (window ? 3 : 2); ++k)
            bench::figure(std::string(l.name) + ", " + modeName(window) + ": cold load, " +
                              what[k] + ", median",
                          bench::median(parts[k]), "ms");
    }
}

void benchWarm(bool window) {
    std::map<std::string, double> r;
    if (!childResults({"warm"}, "warm loads", window, r)) return;
    for (const bench::Location& l : bench::kLocations)
        bench::goal(std::string(l.name) + ", " + modeName(window) + ": warm load, median",
                    r[l.name], "ms", "<=", 100);
}

void benchMemory(bool window) {
    std::map<std::string, double> r;
    if (!childResults({"memory"}, "memory", window, r)) return;
    std::string m = modeName(window);
    double base = window ? r["empty"] : 0;
    if (window) bench::figure("window: resident with an empty scene", base, "MB");
    const char* above = window ? ", above the empty scene" : "";
    for (const bench::Location& l : bench::kLocations) {
        bench::goal(m + ": resident in the " + l.name + above,
                    r[std::string("resident.") + l.name] - base, "MB", "<=", 60);
        bench::figure(m + ": heap in use in the " + l.name, r[std::string("heap.") + l.name], "MB");
    }
    bench::goal(m + ": resident after all four" + above, r["resident.all"] - base, "MB", "<=", 60);
    bench::figure(m + ": peak resident", r["peak"], "MB");
    for (const bench::Location& l : bench::kLocations)
        bench::goal(std::string(l.name) + ", " + m + ": heap growth, load 10 to 100",
                    r[std::string("growth.") + l.name], "MB", "<=", 1);
}

// An assets folder that is the real one plus one start-up scene per location:
// the game-state record with stage 1 chosen and the loading script.
std::string overlayAssets(const std::string& dir) {
    fs::remove_all(dir);
    fs::create_directories(dir + "/assets/scenes");
    std::string real = TRAILRIG_ASSETS_DIR;
    for (auto& e : fs::directory_iterator(real))
        if (e.path().filename() != "scenes")
            fs::create_directory_symlink(e.path(), dir + "/assets/" + e.path().filename().string());
    for (auto& e : fs::directory_iterator(real + "/scenes"))
        fs::create_symlink(e.path(), dir + "/assets/scenes/" + e.path().filename().string());
    for (int loc = 0; loc < 4; ++loc) {
        nlohmann::json data = {
            {"type", "DATA"},          {"lvlLocation", loc},
            {"currLevel", 1},          {"lvlType", 1},
            {"lvlCar", bench::kTruck}, {"levelToLoad", bench::kLocations[loc].scene}};
        nlohmann::json scene = {
            {"objects",
             {{{"name", "DATA"},
               {"components", {data}},
               {"children", {{{"name", "gameData"}, {"components", {{{"type", "gameData"}}}}}}}},
              {{"name", "levelload"}, {"components", {{{"type", "levelload"}}}}}}}};
        std::ofstream(dir + "/assets/scenes/bench_" + bench::kLocations[loc].name + ".json")
            << scene.dump();
    }
    return dir + "/assets";
}

void benchStartup(bool window) {
    std::string dir =
        fs::temp_directory_path() / ("trailrig-bench-startup-" + std::to_string(getpid()));
    fs::create_directories(dir);
    std::ofstream(dir + "/menu.txt") << "waitscene menu 30\nwaitframes 1\nquit\n";
    std::vector<double> v;
    for (int k = 0; k < 5; ++k) {
        fs::remove_all(dir + "/data");
        std::vector<std::string> argv = {
            TRAILRIG_BINARY, "--script", dir + "/menu.txt", "--data-dir", dir + "/data",
            "--seed",        "7"};
        if (!window) argv.insert(argv.begin() + 1, "--headless");
        Child c = run(argv);
        if (c.status != 0) {
            cannot(std::string("start-up, ") + modeName(window) + ": the game exits with " +
                   std::to_string(c.status));
            fs::remove_all(dir);
            return;
        }
        v.push_back(c.wallMs);
    }
    fs::remove_all(dir);
    bench::figure(std::string(modeName(window)) + ": start-up, launch to the menu and quit, median",
                  bench::median(v), "ms");
}

void benchProcess() {
    std::string dir =
        fs::temp_directory_path() / ("trailrig-bench-process-" + std::to_string(getpid()));
    std::string assets = overlayAssets(dir);
    for (int loc = 0; loc < 4; ++loc) {
        const bench::Location& l = bench::kLocations[loc];
        std::ofstream(dir + "/drive.txt")
            << "waitscene " << l.scene << " 30\nwaitframes 2\nautopilot on\n"
            << "waitfield GameControl FINISH true 330\ndump GameControl\nquit\n";
        std::vector<double> v;
        for (int k = 0; k < 3; ++k) {
            fs::remove_all(dir + "/data");
            Child c = run({TRAILRIG_BINARY, "--headless", "--assets", assets, "--scene",
                           std::string("bench_") + l.name, "--script", dir + "/drive.txt",
                           "--data-dir", dir + "/data", "--seed", "7", "--autopilot"});
            double stage = -1;
            std::istringstream in(c.out);
            std::string line;
            while (std::getline(in, line))
                if (line.rfind("{", 0) == 0 && line.find("\"GameControl\"") != std::string::npos) {
                    auto j = nlohmann::json::parse(line, nullptr, false);
                    if (j.is_object())
                        for (auto& comp : j["components"])
                            if (comp.value("type", "") == "GameControl" &&
                                comp.value("FINISH", false))
                                stage = comp.value("gameTime", -1.0);
                }
            if (c.status != 0 || stage <= 0) {
                cannot(std::string(l.scene) + ": the stage run did not finish");
                fs::remove_all(dir);
                return;
            }
            v.push_back(stage / (c.wallMs / 1000));
        }
        bench::goal(std::string(l.name) + ": stage 1 process, game/wall time", bench::median(v),
                    "x", ">=", 300);
    }
    fs::remove_all(dir);
}

void benchStages() {
    for (int loc = 0; loc < 4; ++loc) {
        const bench::Location& l = bench::kLocations[loc];
        double game = 0, wall = 0;
        tr::Engine e(bench::engineConfig(true, "stages"));
        if (!bench::bootRecord(e)) return cannot("the game-state record does not load");
        e.module<Autopilot>()->setOn(true);
        for (int stage = 1; stage <= l.stages; ++stage) {
            bench::chooseStage(loc, stage);
            auto t0 = bench::Clock::now();
            if (!e.loadSceneNow(l.scene)) return cannot(std::string(l.scene) + " does not load");
            double start = e.gameTime();
            for (int i = 0; i < 60 * 300 && !bench::stageFinished(); ++i)
                e.frame(bench::kFrame);
            if (!bench::stageFinished())
                return cannot(std::string(l.scene) + ": stage " + std::to_string(stage) +
                              " did not finish");
            wall += bench::msSince(t0) / 1000;
            game += e.gameTime() - start;
        }
        bench::goal(std::string(l.name) + ": all stages in-process, game/wall time", game / wall,
                    "x", ">=", 300);
    }
}

} // namespace

int main(int argc, char** argv) {
    gSelf = fs::canonical("/proc/self/exe").string();
    std::vector<std::string> args(argv + 1, argv + argc);
    if (args.size() >= 2 && args[0] == "--child") {
        if (args[1] == "cold" && args.size() == 4) return childCold(args[2], args[3] == "window");
        if (args[1] == "warm" && args.size() == 3) return childWarm(args[2] == "window");
        if (args[1] == "memory" && args.size() == 3) return childMemory(args[2] == "window");
        return 64;
    }
    bench::benchName() = "bench_locations";
    bench::Quiet quiet;
    bool headlessOnly = std::find(args.begin(), args.end(), "headless") != args.end();
    args.erase(std::remove(args.begin(), args.end(), "headless"), args.end());
    auto wanted = [&](const char* p) {
        return args.empty() || std::find(args.begin(), args.end(), p) != args.end();
    };
    for (bool window : {false, true}) {
        if (window && headlessOnly) continue;
        if (wanted("cold")) benchCold(window);
        if (wanted("warm")) benchWarm(window);
        if (wanted("memory")) benchMemory(window);
        if (wanted("startup")) benchStartup(window);
    }
    if (wanted("process")) benchProcess();
    if (wanted("stages")) benchStages();
    return gOk && !bench::unmeasured() ? 0 : 1;
}

#pragma once
// The application runner behind main(): command line, windowed or headless loop,
// scripts, report and the asset check.
//
//   trailrig [--headless] [--script FILE] [--report FILE] [--data-dir DIR]
//            [--seed N] [--scene NAME] [--editor] [--set KEY=VALUE]
//            [--seconds S] [--check-assets] [--assets DIR]
// Subsystems may add flags (registerFlag) before the command line is read.
#include <functional>
#include <string>
#include <vector>

namespace tr {

class Engine;

struct RunOptions {
    bool headless = false;
    bool checkAssets = false;
    std::string script, report, dataDir, scene, assetsDir;
    bool seeded = false;
    unsigned long long seed = 0;
    int editor = -1;
    double seconds = -1; // stop after this much simulated real time (headless)
    std::vector<std::pair<std::string, std::string>> settings;
    std::vector<std::function<void(Engine&)>> onStart; // set by added flags
};

// Parses argv; false with `error` set on a bad command line.
bool parseCommandLine(int argc, char** argv, RunOptions& opt, std::string& error);
// Adds a flag: `handler` gets the value (or "" when takesValue is false) and may
// queue work on the options (e.g. opt.onStart).
void registerFlag(const std::string& flag, bool takesValue,
                  std::function<bool(const std::string& value, RunOptions& opt)> handler,
                  const std::string& help);
// Runs the game; returns the process exit code.
int runApp(const RunOptions& opt);
int runMain(int argc, char** argv);

} // namespace tr

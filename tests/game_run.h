#pragma once
// Runs the real game binary, as players and CI run it: a shell command with its
// exit code and output, or a headless game with a script of its own, its own
// data folder and a report read back as JSON.
#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <string>

#include "scratch.h"

namespace gamerun {

struct Result {
    int code = -1;
    std::string out;       // standard output and error together
    nlohmann::json report; // null without --report or when it was not written
};

inline Result runCommand(const std::string& cmd) {
    FILE* p = popen((cmd + " 2>&1").c_str(), "r");
    Result r;
    if (!p) return r;
    std::array<char, 4096> buf;
    while (size_t n = fread(buf.data(), 1, buf.size(), p))
        r.out.append(buf.data(), n);
    int status = pclose(p);
    r.code = WEXITSTATUS(status);
    return r;
}

// A headless run of `script` with `args`; files are named after the running
// test and a counter, so parallel ctest processes never share them.
inline Result runGame(const std::string& prefix, const std::string& args,
                      const std::string& script) {
    static int n = 0;
    std::string dir = testutil::scratchPath(prefix + "_") + std::to_string(++n);
    std::string path = dir + ".txt", report = dir + ".json";
    std::ofstream(path) << script;
    std::remove(report.c_str());
    std::filesystem::remove_all(dir + "_data"); // each run starts from a fresh data folder
    Result r = runCommand(std::string(TRAILRIG_BINARY) + " --headless --seed 3 --data-dir " + dir +
                          "_data " + args + " --script " + path + " --report " + report);
    std::ifstream in(report);
    if (in) r.report = nlohmann::json::parse(in, nullptr, false);
    return r;
}

} // namespace gamerun

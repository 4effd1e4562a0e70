/*
 * Spawns a Python record server as a child process, learns its address from the first line it
 * prints, and parses the JSON lines it stores. The constructor does the whole start and blocks
 * until that line arrives, the output ends or a wait runs out. A failed start shows only as an
 * empty URL, so ok() must be checked before url() is used. The destructor stops the child and
 * waits for it.
 */
#pragma once
// Runs the reference record endpoint (tools/record_endpoint.py) on a free
// loopback port for the length of a test, with a given shared key, and reads
// back the records it stored.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <fstream>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

extern char** environ;

namespace adstest {

class EndpointProcess {
  public:
    EndpointProcess(const std::string& key, const std::string& store) : store_(store) {
        // Records left by an earlier run would otherwise be counted with this run's.
        std::remove(store_.c_str());
        std::string script = std::string(TRAILRIG_TEST_DATA) + "/../../tools/record_endpoint.py";
        std::vector<std::string> args = {"python3", script, "--host",  "127.0.0.1",
                                         "--port",  "0",    "--store", store_};
        std::vector<std::string> env;
        // An inherited key entry is left out, so the child's environment holds just the one added
        // below; 19 is the length of the prefix with its equals sign.
        for (char** e = environ; *e; ++e)
            if (std::strncmp(*e, "TRAILRIG_RECORDKEY=", 19) != 0) env.push_back(*e);
        env.push_back("TRAILRIG_RECORDKEY=" + key);
        // These pointers lead into the strings of args and env, so neither vector may change
        // before the spawn.
        std::vector<char*> argv, envp;
        for (auto& a : args)
            argv.push_back(a.data());
        argv.push_back(nullptr);
        for (auto& e : env)
            envp.push_back(e.data());
        envp.push_back(nullptr);

        int out[2];
        if (pipe(out) != 0) return;
        posix_spawn_file_actions_t fa;
        posix_spawn_file_actions_init(&fa);
        posix_spawn_file_actions_adddup2(&fa, out[1], 1);
        posix_spawn_file_actions_addclose(&fa, out[0]);
        std::string errLog = store_ + ".log";
        posix_spawn_file_actions_addopen(&fa, 2, errLog.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                         0644);
        if (posix_spawnp(&pid_, "python3", &fa, nullptr, argv.data(), envp.data()) != 0) pid_ = -1;
        posix_spawn_file_actions_destroy(&fa);
        // The parent must drop its own write end, or the read below would not see end of file when
        // the child dies early.
        close(out[1]);
        // First line: "record endpoint listening on http://127.0.0.1:PORT/addrecord.php?"
        std::string line;
        char c;
        pollfd p{out[0], POLLIN, 0};
        while (pid_ > 0 && line.find('\n') == std::string::npos && poll(&p, 1, 10000) > 0 &&
               read(out[0], &c, 1) == 1)
            line += c;
        close(out[0]);
        auto at = line.find("http://");
        if (at != std::string::npos) url_ = line.substr(at, line.find('\n') - at);
    }
    ~EndpointProcess() {
        if (pid_ > 0) {
            kill(pid_, SIGTERM);
            waitpid(pid_, nullptr, 0);
        }
    }
    bool ok() const { return !url_.empty(); }
    // The record URL, ending in "/addrecord.php?".
    const std::string& url() const { return url_; }
    std::vector<nlohmann::json> records() const {
        std::vector<nlohmann::json> out;
        std::ifstream in(store_);
        for (std::string l; std::getline(in, l);)
            if (!l.empty()) out.push_back(nlohmann::json::parse(l));
        return out;
    }

  private:
    std::string store_;
    std::string url_;
    pid_t pid_ = -1;
};

} // namespace adstest

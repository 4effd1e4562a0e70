#pragma once
// Helpers for tests of files the game cannot read.
//
// WithoutFileOverride drops, for the calling thread and the scope, the rights
// that let root open any file (CI and these machines run as root), so that a
// file's permission bits hold as they do for a player. Nothing changes for a
// user who never had them.
//
// outOfReach() lists the things that may stand where a data file should be and
// must be left alone; PipeWatchdog frees a reader that blocked on a pipe.
#include <fcntl.h>
#include <linux/capability.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <initializer_list>
#include <string>
#include <thread>
#include <vector>

namespace filetest {

namespace fs = std::filesystem;

struct OutOfReach {
    const char* what;
    std::function<void(const fs::path&)> make; // puts it at the path
    const char* log;                           // what the log line says of it
};

// A pipe, a link to `elsewhere`, a folder, and `bytes` in a file without permissions.
inline std::vector<OutOfReach> outOfReach(const fs::path& elsewhere, const std::string& bytes) {
    return {
        {"a pipe", [](const fs::path& p) { ::mkfifo(p.c_str(), 0644); }, "is not a regular file"},
        {"a link", [elsewhere](const fs::path& p) { fs::create_symlink(elsewhere, p); },
         "is a link, not a regular file"},
        {"a folder", [](const fs::path& p) { fs::create_directories(p); }, "is not a regular file"},
        {"no permission",
         [bytes](const fs::path& p) {
             std::ofstream(p, std::ios::binary) << bytes;
             fs::permissions(p, fs::perms::none);
         },
         "Permission denied"},
    };
}

// Until done() is called: if it takes longer than `seconds`, opens the pipe at
// `path` for writing, so that a reader blocked on it goes on (and the test can
// say that it blocked).
class PipeWatchdog {
  public:
    PipeWatchdog(fs::path path, double seconds)
        : thread_([this, path, seconds] {
              auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
              while (!done_ && std::chrono::steady_clock::now() < end)
                  std::this_thread::sleep_for(std::chrono::milliseconds(10));
              if (!done_) {
                  released_ = true;
                  ::close(::open(path.c_str(), O_WRONLY | O_NONBLOCK));
              }
          }) {}
    ~PipeWatchdog() { done(); }
    // True when the watchdog had to free the reader.
    bool done() {
        done_ = true;
        if (thread_.joinable()) thread_.join();
        return released_;
    }

  private:
    std::atomic<bool> done_{false}, released_{false};
    std::thread thread_;
};

class WithoutFileOverride {
  public:
    WithoutFileOverride() {
        ok_ = ::syscall(SYS_capget, &header_, saved_) == 0;
        if (!ok_) return;
        __user_cap_data_struct reduced[2] = {saved_[0], saved_[1]};
        for (int cap : {CAP_DAC_OVERRIDE, CAP_DAC_READ_SEARCH, CAP_FOWNER})
            reduced[cap / 32].effective &= ~(1u << (cap % 32));
        ok_ = ::syscall(SYS_capset, &header_, reduced) == 0;
    }
    ~WithoutFileOverride() {
        if (ok_) ::syscall(SYS_capset, &header_, saved_);
    }
    WithoutFileOverride(const WithoutFileOverride&) = delete;
    WithoutFileOverride& operator=(const WithoutFileOverride&) = delete;
    bool ok() const { return ok_; }

  private:
    __user_cap_header_struct header_{_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct saved_[2] = {};
    bool ok_ = false;
};

} // namespace filetest

#pragma once
// Script runner: plays a timeline of commands, one per line, in headless and
// windowed runs alike. It is ticked once before every frame; commands run until
// one of them waits. Blank lines and lines starting with '#' are skipped; a
// token in double quotes may hold spaces ("Main Camera").
//
//   wait SECONDS                      real (simulated) seconds, 0 or more
//   waitframes N                      a whole number, 0 to kMaxWaitFrames
//   waitscene NAME [TIMEOUT]          until that scene runs, its start work
//                                     done (default 30 s; more than 0)
//   waitfield TARGET FIELD VALUE [TIMEOUT]
//   key NAME down|up                  press NAME: down for one frame
//   down OBJECT | up OBJECT | tap OBJECT   pointer on the control of that name:
//                                     the shown one first, or a path ("pnlFinish/btnLeave")
//   tilt X                            the accelerometer's x
//   call TARGET.OPERATION [ARG]
//   dump TARGET                       one JSON line on standard output
//   screenshot FILE [SCALE]           SCALE 1 to kMaxScreenshotScale
//   quit                              the application-quit path, then exit 0
// TARGET is "ComponentType" (first live one in the running scene) or
// "OBJECT/ComponentType", OBJECT found as the pointer commands find it; dump
// also takes a plain object name.
// A failed wait, an unknown command or a missing target stops the run with exit
// code 2 and a message naming the script line. The end of the script quits.
#include <functional>
#include <map>
#include <string>
#include <type_traits>
#include <vector>

#include <nlohmann/json.hpp>

#include "engine/core/Handle.h"

namespace tr {

class Engine;
class Component;
class Object;

class Script {
  public:
    // A timeout message: fixed text, or read only when the wait times out.
    struct Message {
        std::function<std::string()> text;
        Message() = default;
        Message(std::string s) : text([s = std::move(s)] { return s; }) {}
        Message(const char* s) : Message(std::string(s)) {}
        template <class F, class = std::enable_if_t<std::is_invocable_r_v<std::string, F>>>
        Message(F f) : text(std::move(f)) {}
        std::string operator()() const { return text ? text() : std::string("wait"); }
    };
    // Outcome of one command.
    struct Step {
        std::string error;               // non-empty: stop with exit code 2
        std::function<bool()> waitUntil; // set: wait until it reads true
        double timeout = 0;              // real seconds for waitUntil (0: none)
        Message timeoutMessage;
    };
    using Command = std::function<Step(Engine&, const std::vector<std::string>& args)>;
    // Later subsystems add their own commands (for example "autopilot").
    static void addCommand(const std::string& name, Command c);

    bool load(const std::string& path, std::string& error);
    void loadText(const std::string& text, const std::string& name);

    // Runs commands for the coming frame. Returns false once the script is over
    // (see failed()/exitCode()).
    bool tick(Engine& e);
    bool finished() const { return finished_; }
    bool failed() const { return exitCode_ != 0; }
    int exitCode() const { return exitCode_; }
    const std::string& message() const { return message_; }

    // Helpers shared with commands.
    static std::vector<std::string> tokenize(const std::string& line);
    // The whole text as a finite number; Seconds also refuses negatives, Timeout
    // anything but a positive number (nan or -1 would wait for ever).
    static bool parseNumber(const std::string& text, double& out);
    static bool parseSeconds(const std::string& text, double& out);
    static bool parseTimeout(const std::string& text, double& out);
    static constexpr double kMaxWaitFrames = 1e9;
    static constexpr int kMaxScreenshotScale = 8;
    // Resolves TARGET as documented above; nullptr with `error` set.
    static Component* resolveTarget(Engine& e, const std::string& target, std::string& error);
    // The object a script names: "Name" or a path of names ending in it; a
    // shown one before a hidden one. nullptr when none matches.
    static Object* findControl(Engine& e, const std::string& name);
    static nlohmann::json dumpObject(const Object* o);
    static nlohmann::json dumpComponent(const Component* c);

  private:
    Step run(Engine& e, const std::vector<std::string>& t);
    void fail(const std::string& msg);

    std::string name_;
    std::vector<std::pair<int, std::string>> lines_; // (line number, text)
    size_t next_ = 0;
    std::function<bool()> waiting_;
    double waitDeadline_ = -1;
    Message waitMessage_;
    std::vector<std::string> releaseKeys_;
    std::vector<ObjectRef> releasePointers_;
    int currentLine_ = 0;
    bool finished_ = false;
    int exitCode_ = 0;
    std::string message_;
};

} // namespace tr

/*
 * Turns script text into a list of numbered lines and plays them against the engine, one tick per
 * frame. tick releases the keys and pointers pressed for a single frame, then passes each line
 * through tokenize and run until a Step brings a condition that does not hold yet. That condition
 * is kept and tested again on later ticks. The first error or timeout goes through fail, which
 * ends the run. Commands name their targets through findControl and resolveTarget, so both read
 * paths the same way.
 */
#include "engine/core/Script.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "engine/core/Binding.h"
#include "engine/core/Engine.h"
#include "engine/core/JsonText.h"
#include "engine/core/Log.h"

namespace tr {

using json = nlohmann::json;

namespace {
std::map<std::string, Script::Command>& extraCommands() {
    // Built on first use, so addCommand works from static initialisers whatever order they run in.
    static std::map<std::string, Script::Command> m;
    return m;
}

// A field value equals the script's text: numbers compare with a small tolerance.
bool valueMatches(const json& v, const std::string& text) {
    std::string error;
    json want = parseJsonText(text, error);
    // Text that is not JSON stands for itself: 3 is compared as a number and true as a flag, but a
    // bare Snow as a string.
    if (want.is_discarded()) want = text;
    if (v.is_number() && want.is_number()) {
        double a = v.get<double>(), b = want.get<double>();
        // The tolerance is absolute up to 1 and relative above it: a wanted 0.5 allows 0.00001
        // either way, a wanted 2000 allows 0.02.
        return std::fabs(a - b) <= 1e-5 * std::max(1.0, std::fabs(b));
    }
    // A string field may hold text that parses as something else, such as 42, so it is compared
    // with the script's raw text.
    if (v.is_string() && !want.is_string()) return v.get<std::string>() == text;
    return v == want;
}
} // namespace

bool Script::parseNumber(const std::string& s, double& out) {
    try {
        size_t used = 0;
        out = std::stod(s, &used);
        // stod stops at the first character it can't use, so "12abc" is caught by the length test;
        // "nan" and "inf" parse and are caught by isfinite. Empty or out-of-range text throws.
        // `out` may already be overwritten when this returns false.
        return used == s.size() && std::isfinite(out);
    } catch (...) {
        return false;
    }
}

bool Script::parseSeconds(const std::string& s, double& out) {
    return parseNumber(s, out) && out >= 0;
}

bool Script::parseTimeout(const std::string& s, double& out) {
    return parseNumber(s, out) && out > 0;
}

void Script::addCommand(const std::string& name, Command c) {
    // A second command of the same name replaces the first.
    extraCommands()[name] = std::move(c);
}

std::vector<std::string> Script::tokenize(const std::string& line) {
    std::vector<std::string> out;
    size_t i = 0;
    while (i < line.size()) {
        while (i < line.size() && std::isspace(static_cast<unsigned char>(line[i])))
            ++i;
        if (i >= line.size()) break;
        std::string tok;
        // A quote opens a quoted token only at the token's start: a"b c" splits into a"b and c".
        // There is no escape character, "" gives an empty token, and an unclosed quote takes the
        // rest of the line.
        if (line[i] == '"') {
            ++i;
            while (i < line.size() && line[i] != '"')
                tok += line[i++];
            ++i;
        } else {
            while (i < line.size() && !std::isspace(static_cast<unsigned char>(line[i])))
                tok += line[i++];
        }
        out.push_back(tok);
    }
    return out;
}

Object* Script::findControl(Engine& e, const std::string& name) {
    // "A/B/C": an object named C whose parent is B, whose parent is A.
    std::vector<std::string> parts;
    for (size_t from = 0;;) {
        size_t slash = name.find('/', from);
        // On the last part `slash` is npos, and substr cuts the oversized count down to the end of
        // the string.
        parts.push_back(name.substr(from, slash - from));
        if (slash == std::string::npos) break;
        from = slash + 1;
    }
    auto matches = [&](const Object* o) {
        // Compares from the last name upwards, one parent for each part. The path need not start
        // at a root: "B/C" also matches an object at A/B/C.
        for (auto it = parts.rbegin(); it != parts.rend(); ++it, o = o->parent())
            if (!o || o->name() != *it) return false;
        return true;
    };
    // Shown controls first: a hidden one of the same name takes no pointer.
    Object* hidden = nullptr;
    for (auto& up : e.objects()) {
        Object* o = up.get();
        if (o->destroyed() || o->name() != parts.back() || !matches(o)) continue;
        if (o->activeInHierarchy()) return o;
        if (!hidden) hidden = o;
    }
    return hidden;
}

bool Script::load(const std::string& path, std::string& error) {
    // With an error_code these calls report failure by returning false instead of throwing.
    std::error_code ec;
    // A folder opens as a stream that reads nothing: it would pass for an empty script.
    if (!std::filesystem::is_regular_file(path, ec)) {
        error = "cannot open script " + path + ": " +
                (std::filesystem::exists(path, ec) ? "not a regular file" : "no such file");
        return false;
    }
    std::ifstream in(path, std::ios::binary);
    std::stringstream ss;
    // An empty file sets the fail bit on `ss`, not on `in`, so it passes the check below and loads
    // as a script with no lines.
    if (in) ss << in.rdbuf();
    if (!in || in.bad()) {
        error = "cannot read script " + path;
        return false;
    }
    loadText(ss.str(), path);
    return true;
}

void Script::loadText(const std::string& text, const std::string& name) {
    name_ = name;
    lines_.clear();
    std::istringstream in(text);
    std::string line;
    int n = 0;
    while (std::getline(in, line)) {
        // Counted before blank and comment lines are skipped, so messages give the line's number
        // in the file.
        ++n;
        size_t first = line.find_first_not_of(" \t\r");
        if (first == std::string::npos || line[first] == '#') continue;
        // getline removes only the newline, which leaves the '\r' of a CRLF ending.
        if (!line.empty() && line.back() == '\r') line.pop_back();
        lines_.emplace_back(n, line);
    }
}

// Setting finished_ makes every later tick return false at once. No new line is taken during a
// wait, so currentLine_ still names the waiting command when it times out.
void Script::fail(const std::string& msg) {
    message_ = name_ + ":" + std::to_string(currentLine_) + ": " + msg;
    exitCode_ = 2;
    finished_ = true;
    log("script error: " + message_);
}

Component* Script::resolveTarget(Engine& e, const std::string& target, std::string& error) {
    // Splits at the last slash, so the object part may itself be a path:
    // "pnlFinish/btnLeave/Button" looks for Button on "pnlFinish/btnLeave".
    auto slash = target.rfind('/');
    if (slash == std::string::npos) {
        if (Component* c = e.findComponentByType(target)) return c;
        error = "no live component '" + target + "' in the running scene";
        return nullptr;
    }
    std::string objName = target.substr(0, slash), type = target.substr(slash + 1);
    Object* o = findControl(e, objName);
    if (!o) {
        error = "no object '" + objName + "'";
        return nullptr;
    }
    if (Component* c = o->getComponent(type)) return c;
    error = "object '" + objName + "' has no component '" + type + "'";
    return nullptr;
}

json Script::dumpComponent(const Component* c) {
    json f = writeFields(c->type().fields, c);
    json j = {{"type", c->typeName()}, {"enabled", c->enabled()}};
    // Fields sit beside "type" and "enabled" in one flat object; a field with either name would
    // replace that entry.
    for (auto it = f.begin(); it != f.end(); ++it)
        j[it.key()] = it.value();
    return j;
}

json Script::dumpObject(const Object* o) {
    json comps = json::array();
    // A destroyed object is dumped with an empty component list.
    for (auto& c : o->components())
        if (!o->destroyed()) comps.push_back(dumpComponent(c.get()));
    return {{"name", o->name()},
            {"active", o->activeInHierarchy()},
            {"activeSelf", o->activeSelf()},
            {"tag", o->tag()},
            {"position", Codec<Vec3>::write(o->position())},
            {"rotation", Codec<Quat>::write(o->rotation())},
            {"components", comps}};
}

// Needs at least one token; tick skips lines without any. A Step with neither error nor waitUntil
// means the command is done and the next line may run in the same frame. The tokens live only for
// this call, so the wait conditions copy the strings they need, while the engine is held by
// reference and must outlive the wait.
Script::Step Script::run(Engine& e, const std::vector<std::string>& t) {
    const std::string& cmd = t[0];
    // Counts arguments after the command name: need(2) is true from three tokens on.
    auto need = [&](size_t n) { return t.size() >= n + 1; };
    Step s;
    auto bad = [&](const std::string& usage) {
        s.error = "usage: " + usage;
        return s;
    };
    if (cmd == "wait") {
        double secs;
        if (!need(1) || !parseSeconds(t[1], secs)) return bad("wait SECONDS (0 or more)");
        double until = e.realTime() + secs;
        // The slack absorbs rounding in summed frame times: ten steps of 0.1 add up to just under
        // 1 and would otherwise cost "wait 1" an extra frame.
        s.waitUntil = [&e, until] { return e.realTime() + 1e-9 >= until; };
    } else if (cmd == "waitframes") {
        double n;
        // A whole number the frame counter can reach: anything else would wait for ever.
        if (!need(1) || !parseSeconds(t[1], n) || std::floor(n) != n || n > kMaxWaitFrames)
            return bad("waitframes N (a whole number from 0 to " + std::to_string(kMaxWaitFrames) +
                       ")");
        // At frame 10, "waitframes 3" holds from frame 13, and "waitframes 0" holds at once.
        uint64_t until = e.frameCount() + static_cast<uint64_t>(n);
        s.waitUntil = [&e, until] { return e.frameCount() >= until; };
    } else if (cmd == "waitscene") {
        double timeout = 30;
        if (!need(1) || (need(2) && !parseTimeout(t[2], timeout)))
            return bad("waitscene NAME [TIMEOUT (more than 0 s)]");
        std::string name = t[1];
        // Loaded, and its start work done: a command right after acts on started components.
        s.waitUntil = [&e, name] {
            return e.sceneName() == name && !e.sceneLoadPending() && !e.startsPending();
        };
        s.timeout = timeout;
        s.timeoutMessage =
            "scene '" + name + "' did not start within " + (need(2) ? t[2] : "30") + " s";
    } else if (cmd == "waitfield") {
        double timeout = 30;
        if (!need(3) || (need(4) && !parseTimeout(t[4], timeout)))
            return bad("waitfield TARGET FIELD VALUE [TIMEOUT (more than 0 s)]");
        std::string target = t[1], field = t[2], value = t[3];
        // The condition and the timeout message are separate closures, and std::function copies
        // what it holds. Shared pointers let the message read the value last seen and let the
        // found target survive from one check to the next.
        auto last = std::make_shared<std::string>("(no target)");
        auto found = std::make_shared<Ref<Component>>();
        s.waitUntil = [&e, target, field, value, last, found] {
            // Finding the target walks the scene: keep the one found while it is live.
            Component* c = found->get();
            if (!c || !c->isLive()) {
                std::string err;
                c = resolveTarget(e, target, err);
                *found = Ref<Component>(c);
            }
            if (!c) return false;
            const FieldInfo* f = c->type().findField(field);
            // A target that appears later without the field raises no error here; the wait runs on
            // to its timeout.
            if (!f) return false;
            json v = f->write(c);
            *last = jsonText(v);
            return valueMatches(v, value);
        };
        // Check at once that the field exists, when the target does.
        std::string err;
        if (Component* c = resolveTarget(e, target, err); c && !c->type().findField(field)) {
            s.error = "component '" + c->typeName() + "' has no field '" + field + "'";
            return s;
        }
        s.timeout = timeout;
        std::string msg = target + "." + field + " did not read " + value;
        s.timeoutMessage = [msg, last] { return msg + " (last: " + *last + ")"; };
    } else if (cmd == "key" || cmd == "press") {
        // Every key name is lower case; "Return" would press a key no one reads.
        if (t.size() > 1 &&
            std::any_of(t[1].begin(), t[1].end(), [](unsigned char c) { return std::isupper(c); }))
            return bad(cmd + " NAME: key names are lower case ('" + t[1] + "')");
        if (cmd == "key") {
            if (!need(2) || (t[2] != "down" && t[2] != "up")) return bad("key NAME down|up");
            e.input().setKey(t[1], t[2] == "down");
        } else {
            if (!need(1)) return bad("press NAME");
            e.input().setKey(t[1], true);
            // Released at the start of the next tick, so exactly one frame sees the key down. "key
            // NAME down" queues no release and holds until "key NAME up".
            releaseKeys_.push_back(t[1]);
        }
    } else if (cmd == "down" || cmd == "up" || cmd == "tap") {
        if (!need(1)) return bad(cmd + " OBJECT");
        Object* o = findControl(e, t[1]);
        if (!o) {
            s.error = "no object '" + t[1] + "'";
            return s;
        }
        if (cmd != "up" && !o->activeInHierarchy())
            log("script: '" + t[1] + "' is hidden; the pointer finds nothing");
        PointerEvent pe;
        if (cmd == "up")
            e.pointerUp(o, pe);
        else {
            e.pointerDown(o, pe);
            // Kept as a reference, not a raw pointer: the object may be gone by the next tick,
            // which then skips the release.
            if (cmd == "tap") releasePointers_.push_back(o->ref());
        }
    } else if (cmd == "tilt") {
        double x;
        if (!need(1) || !parseNumber(t[1], x)) return bad("tilt X");
        e.input().setTilt(static_cast<float>(std::clamp(x, -16.0, 16.0))); // no sensor reads more
    } else if (cmd == "call") {
        if (!need(1)) return bad("call TARGET.OPERATION [ARG]");
        // The last dot separates the operation, so names in the target may contain dots.
        auto dot = t[1].rfind('.');
        if (dot == std::string::npos) return bad("call TARGET.OPERATION [ARG]");
        std::string err;
        Component* c = resolveTarget(e, t[1].substr(0, dot), err);
        if (!c) {
            s.error = err;
            return s;
        }
        std::string arg = need(2) ? t[2] : "";
        // The final flag tells a missing argument from an empty one written as "".
        err = invokeOperation(c, t[1].substr(dot + 1), arg, need(2));
        if (!err.empty()) s.error = err;
    } else if (cmd == "dump") {
        if (!need(1)) return bad("dump TARGET");
        std::string err;
        Object* o = nullptr;
        // A word without a slash is an object name unless it is a registered component type. For a
        // type, the whole object that owns the component is dumped.
        if (t[1].find('/') == std::string::npos && !Registry::get().find(t[1])) {
            o = e.find(t[1]);
            if (!o) o = e.findIncludingInactive(t[1]);
            if (!o) err = "no object '" + t[1] + "'";
        } else if (Component* c = resolveTarget(e, t[1], err)) {
            o = c->object();
        }
        if (!o) {
            s.error = err;
            return s;
        }
        std::string line = jsonText(dumpObject(o));
        log(line);
    } else if (cmd == "screenshot") {
        if (!need(1)) return bad("screenshot FILE");
        double scale = 1;
        if (need(2) && (!parseNumber(t[2], scale) || scale < 1 || scale > kMaxScreenshotScale ||
                        std::floor(scale) != scale))
            return bad("screenshot FILE [SCALE (1 to " + std::to_string(kMaxScreenshotScale) +
                       ")]");
        e.captureScreen(t[1], static_cast<int>(scale));
    } else if (cmd == "quit") {
        e.quit();
        // This wait has no timeout; lines after quit run only once quitDone holds.
        s.waitUntil = [&e] { return e.quitDone(); };
    } else if (auto it = extraCommands().find(cmd); it != extraCommands().end()) {
        return it->second(e, t);
    } else {
        s.error = "unknown command '" + cmd + "'";
    }
    return s;
}

bool Script::tick(Engine& e) {
    if (finished_) return false;
    // What was pressed for one frame comes up before the next one.
    for (auto& k : releaseKeys_)
        e.input().setKey(k, false);
    releaseKeys_.clear();
    for (auto& ref : releasePointers_)
        if (Object* o = ref.get()) e.pointerUp(o, PointerEvent{});
    releasePointers_.clear();

    // Limits the work of one tick; a script with more commands than this carries on in the next
    // frame.
    for (int guard = 0; guard < 100000; ++guard) {
        if (waiting_) {
            if (!waiting_()) {
                // The condition is tested before the deadline, so a wait that comes true on a late
                // tick still succeeds. A deadline of -1 means no limit.
                if (waitDeadline_ >= 0 && e.realTime() > waitDeadline_) {
                    fail("timed out: " + waitMessage_());
                    return false;
                }
                return true;
            }
            waiting_ = nullptr;
            waitDeadline_ = -1;
        }
        if (next_ >= lines_.size()) {
            // The end of the script takes the quit path.
            if (!e.quitDone()) {
                e.quit();
                // When this holds on a later tick, the loop comes back to the end-of-script check
                // and finishes.
                waiting_ = [&e] { return e.quitDone(); };
                return true;
            }
            finished_ = true;
            return false;
        }
        auto& [lineNo, text] = lines_[next_++];
        currentLine_ = lineNo;
        std::vector<std::string> t = tokenize(text);
        // loadText drops lines of spaces, tabs and '\r' only; one holding just a form feed gets
        // here with no tokens, and run reads t[0].
        if (t.empty()) continue;
        Step s = run(e, t);
        if (!s.error.empty()) {
            fail(s.error);
            return false;
        }
        if (s.waitUntil) {
            waiting_ = std::move(s.waitUntil);
            // The time runs from the moment the command is read, not from the next frame.
            waitDeadline_ = s.timeout > 0 ? e.realTime() + s.timeout : -1;
            waitMessage_ = std::move(s.timeoutMessage);
            // A wait that already holds does not cost a frame.
            if (waiting_()) {
                waiting_ = nullptr;
                waitDeadline_ = -1;
                continue;
            }
            return true;
        }
    }
    return true;
}

} // namespace tr

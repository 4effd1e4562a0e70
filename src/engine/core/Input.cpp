/*
 * Turns raw key, gamepad and pointer state into named axes, buttons and a tilt vector.
 * loadSettings fills the bindings from a JSON file or falls back to a built-in map; the setters
 * then record what is held and which presses are new. update moves the keyboard-driven axis and
 * tilt values towards their targets, and axis and acceleration combine those with the pad when
 * read. endFrame forgets the new presses and releases, so it has to run after everything that asks
 * for them.
 */
#include "engine/core/Input.h"

#include <algorithm>
#include <cmath>
#include <nlohmann/json.hpp>

#include "engine/core/JsonText.h"
#include "engine/core/Log.h"
#include "engine/core/Registry.h"

namespace tr {

namespace {
// Readers of input.json's fields: each reports a value of the wrong type through ctx.
void readNames(const nlohmann::json& j, const char* key, std::vector<std::string>& out,
               LoadContext& ctx) {
    // The output is emptied first, so an absent or malformed key leaves no bindings rather than
    // the earlier ones.
    out.clear();
    if (!j.contains(key)) return;
    const auto& v = j[key];
    bool ok = v.is_string() || v.is_array();
    if (v.is_array())
        for (auto& e : v)
            ok = ok && e.is_string();
    // One element that is not a string rejects the whole list; nothing is taken from it.
    if (!ok) {
        ctx.field = key;
        ctx.error(std::string("expected a name or a list of names, got ") + v.type_name());
        ctx.field.clear();
        return;
    }
    if (v.is_string())
        out.push_back(v.get<std::string>());
    else
        for (auto& e : v)
            out.push_back(e.get<std::string>());
}

// An absent key leaves the caller's default untouched. The field name is set only around the read,
// so an error names this key and later errors don't inherit it.
template <class T>
void readValue(const nlohmann::json& j, const char* key, T& out, LoadContext& ctx) {
    if (!j.contains(key)) return;
    ctx.field = key;
    Codec<T>::read(j[key], out, ctx);
    ctx.field.clear();
}

// The objects of a list ("axes", "buttons"), each given to `fn` with ctx naming it.
template <class F> void readList(const nlohmann::json& j, const char* key, LoadContext& ctx, F fn) {
    if (!j.contains(key)) return;
    const auto& list = j[key];
    if (!list.is_array()) {
        ctx.field = key;
        ctx.error(std::string("expected a list, got ") + list.type_name());
        ctx.field.clear();
        return;
    }
    // Entries are named like axes[2] in messages. A bad entry doesn't stop the loop, so a single
    // load reports the problems of the whole list.
    for (size_t i = 0; i < list.size(); ++i) {
        ctx.objectPath = std::string(key) + "[" + std::to_string(i) + "]";
        if (!list[i].is_object())
            ctx.error(std::string("expected an object, got ") + list[i].type_name());
        else
            fn(list[i]);
    }
    ctx.objectPath.clear();
}
} // namespace

// Appends to the lists, so callers empty them first. Gas and Brake have no negative keys and
// therefore range from 0 to 1 on the keyboard. One key may drive several axes: "up" moves both
// Vertical and Gas.
void Input::addDefaults() {
    auto axis = [&](std::string n, std::vector<std::string> pos, std::vector<std::string> neg,
                    std::string pad) {
        AxisDef a;
        a.name = std::move(n);
        a.positive = std::move(pos);
        a.negative = std::move(neg);
        a.padAxis = std::move(pad);
        axes_.push_back(a);
    };
    axis("Horizontal", {"right", "d"}, {"left", "a"}, "leftx");
    axis("Vertical", {"up", "w"}, {"down", "s"}, "lefty");
    axis("Gas", {"up", "w"}, {}, "righttrigger");
    axis("Brake", {"down", "s"}, {}, "lefttrigger");
    buttons_.push_back({"reset", {"r"}, {"y"}});
    buttons_.push_back({"Jump", {"space"}, {"a"}});
}

// Returns true only when the file was read without a single error. A missing file also gives the
// built-in map but records no problem, whereas a broken one leaves its messages in problems_.
bool Input::loadSettings(const std::string& path) {
    axes_.clear();
    buttons_.clear();
    problems_.clear();
    std::string error;
    bool missing = false;
    nlohmann::json j = parseJsonFile(path, error, &missing);
    LoadContext ctx;
    ctx.file = path;
    if (missing) {
        log("input: cannot read " + path + "; using the built-in key map");
        addDefaults();
        return false;
    }
    if (j.is_discarded() || !j.is_object())
        ctx.error(j.is_discarded() ? error : "not a JSON object");

    if (ctx.ok()) {
        readList(j, "axes", ctx, [&](const nlohmann::json& a) {
            AxisDef d;
            readValue(a, "name", d.name, ctx);
            if (!a.contains("name")) ctx.error("an axis needs a name");
            readNames(a, "positive", d.positive, ctx);
            readNames(a, "negative", d.negative, ctx);
            readNames(a, "padPositive", d.padPositive, ctx);
            readNames(a, "padNegative", d.padNegative, ctx);
            readValue(a, "padAxis", d.padAxis, ctx);
            readValue(a, "invertPad", d.invertPad, ctx);
            readValue(a, "sensitivity", d.sensitivity, ctx);
            readValue(a, "gravity", d.gravity, ctx);
            readValue(a, "dead", d.dead, ctx);
            readValue(a, "snap", d.snap, ctx);
            axes_.push_back(d);
        });
        readList(j, "buttons", ctx, [&](const nlohmann::json& b) {
            ButtonDef d;
            readValue(b, "name", d.name, ctx);
            if (!b.contains("name")) ctx.error("a button needs a name");
            readNames(b, "keys", d.keys, ctx);
            readNames(b, "pad", d.pad, ctx);
            buttons_.push_back(d);
        });
        if (j.contains("tilt")) {
            const auto& t = j["tilt"];
            ctx.objectPath = "tilt";
            if (!t.is_object()) {
                ctx.error(std::string("expected an object, got ") + t.type_name());
            } else {
                // Once a tilt section exists it replaces the tilt bindings entirely: a side or pad
                // axis it leaves out ends up unbound. Without the section the current bindings
                // stay.
                readNames(t, "left", tiltLeft_, ctx);
                readNames(t, "right", tiltRight_, ctx);
                tiltPadAxis_.clear();
                readValue(t, "padAxis", tiltPadAxis_, ctx);
            }
            ctx.objectPath.clear();
        }
    }
    if (ctx.ok()) return true;
    problems_ = ctx.errors();
    for (auto& p : problems_)
        log("input: " + p);
    log("input: " + path + " is broken; using the built-in key map");
    // Entries read before or after the faulty one are already in the lists, so they are dropped to
    // avoid a mix of file and built-in bindings. The tilt bindings are reset too, since the file
    // may have overwritten them.
    axes_.clear();
    buttons_.clear();
    tiltLeft_ = {"q"};
    tiltRight_ = {"e"};
    tiltPadAxis_ = "rightx";
    addDefaults();
    return false;
}

// Repeated down events for a held key add no new press, because held_ is checked before it is
// updated. A press and release within one frame leaves the name in both down_ and up_, so keyDown
// still reports a tap that key no longer shows.
void Input::setKey(std::string_view name, bool down) {
    std::string k(name);
    if (down) {
        if (!held_.count(k)) down_.insert(k);
        held_.insert(k);
    } else {
        // erase returns 0 for a key that wasn't held, so a stray release makes no up event.
        if (held_.erase(k)) up_.insert(k);
    }
}

void Input::setGamepadAxis(std::string_view name, float value) {
    padAxes_[std::string(name)] = value;
}

void Input::setGamepadButton(std::string_view name, bool down) {
    std::string k(name);
    if (down) {
        if (!padHeld_.count(k)) padDown_.insert(k);
        padHeld_.insert(k);
    } else {
        padHeld_.erase(k);
    }
}

void Input::setPointer(Vec2 pos, bool down) {
    pointer_ = pos;
    pointerDown_ = down;
}

// Held keys get a normal release event, so code waiting for keyUp is not left hanging. Cleared pad
// axes read as 0 through padAxis. Ramped axis values are not touched here; they fall back to 0
// over the following updates.
void Input::releaseAll() {
    for (auto& k : held_)
        up_.insert(k);
    held_.clear();
    padHeld_.clear();
    padAxes_.clear();
    pointerDown_ = false;
}

bool Input::key(std::string_view name) const { return held_.count(name) > 0; }
bool Input::keyDown(std::string_view name) const { return down_.count(name) > 0; }
bool Input::keyUp(std::string_view name) const { return up_.count(name) > 0; }

bool Input::anyKey(const std::vector<std::string>& keys) const {
    for (auto& k : keys)
        if (held_.count(k)) return true;
    return false;
}
bool Input::anyPad(const std::vector<std::string>& pad) const {
    for (auto& k : pad)
        if (padHeld_.count(k)) return true;
    return false;
}
float Input::padAxis(const std::string& name) const {
    auto it = padAxes_.find(name);
    return it == padAxes_.end() ? 0.0f : it->second;
}

// The first axis with this name answers, and an unknown name reads 0. The pad takes over only when
// it is past the dead zone and its raw deflection exceeds the keyboard value. With dead = 0.2, a
// pad at 0.6 over an idle keyboard gives (0.6 - 0.2) / 0.8 = 0.5.
float Input::axis(std::string_view name) const {
    for (auto& a : axes_) {
        if (a.name != name) continue;
        float pad = a.padAxis.empty() ? 0.0f : padAxis(a.padAxis) * (a.invertPad ? -1.0f : 1.0f);
        if (std::fabs(pad) > a.dead && std::fabs(pad) > std::fabs(a.value)) {
            // Rescale past the dead zone so that full deflection reads exactly 1.
            float s = (std::fabs(pad) - a.dead) / (1.0f - a.dead);
            s = s > 1 ? 1 : s;
            return pad < 0 ? -s : s;
        }
        return a.value;
    }
    return 0;
}

bool Input::button(std::string_view name) const {
    for (auto& b : buttons_)
        if (b.name == name) return anyKey(b.keys) || anyPad(b.pad);
    return false;
}

// Looks at new presses only, so it stays true from the press until endFrame, however many times it
// is asked.
bool Input::buttonDown(std::string_view name) const {
    for (auto& b : buttons_) {
        if (b.name != name) continue;
        for (auto& k : b.keys)
            if (down_.count(k)) return true;
        for (auto& k : b.pad)
            if (padDown_.count(k)) return true;
    }
    return false;
}

// Adds the tilt sources, limits the sum to -1..1 and picks y so that the vector has length 1: x =
// 0.6 gives (0.6, -0.8, 0). The limit must come before the square root, which would otherwise be
// computed from a wrong x.
Vec3 Input::acceleration() const {
    float x = tiltSet_ + tiltKeys_;
    if (!tiltPadAxis_.empty()) {
        float p = padAxis(tiltPadAxis_);
        if (std::fabs(p) > 0.19f) x += p;
    }
    x = x > 1 ? 1 : (x < -1 ? -1 : x);
    return {x, -std::sqrt(std::max(0.0f, 1 - x * x)), 0};
}

// Opposite directions held together cancel to a target of 0, so the axis returns to centre at the
// gravity rate. Otherwise it moves by sensitivity * dt: at a sensitivity of 3 and dt = 0.02 that
// is 0.06 per call.
void Input::update(float dt) {
    for (auto& a : axes_) {
        bool pos = anyKey(a.positive) || anyPad(a.padPositive);
        bool neg = anyKey(a.negative) || anyPad(a.padNegative);
        float target = pos == neg ? 0.0f : (pos ? 1.0f : -1.0f);
        if (target != 0) {
            // Without snap the value has to ramp back through 0 before it changes sign.
            if (a.snap && a.value * target < 0) a.value = 0; // reversing starts from centre
            a.value += target * a.sensitivity * dt;
            // The product is positive only on the target's side, so one test covers both
            // directions: 0.98 + 0.06 = 1.04 becomes 1, and -1.04 becomes -1.
            if (a.value * target > 1) a.value = target; // lands exactly on +-1
        } else if (a.value != 0) {
            float step = a.gravity * dt;
            // A value within one step of 0 is set to 0; subtracting the step would carry 0.05 past
            // centre to -0.01 and make it jitter.
            a.value = std::fabs(a.value) <= step ? 0.0f : a.value - (a.value > 0 ? step : -step);
        }
    }
    bool l = anyKey(tiltLeft_), r = anyKey(tiltRight_);
    // Tilt keys reach 0.6 at most, and at 2 units per second that takes 0.3 s from centre.
    // Clamping the difference makes the last step land exactly on the target.
    float target = l == r ? 0.0f : (r ? 0.6f : -0.6f);
    float step = 2.0f * dt;
    tiltKeys_ += std::clamp(target - tiltKeys_, -step, step);
}

// Only the press and release events are dropped. The held sets carry over, because a key stays
// down until its release is reported.
void Input::endFrame() {
    down_.clear();
    up_.clear();
    padDown_.clear();
}

} // namespace tr

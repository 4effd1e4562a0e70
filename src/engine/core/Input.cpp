#include "engine/core/Input.h"

#include <algorithm>
#include <cmath>
#include <fstream>
#include <nlohmann/json.hpp>

#include "engine/core/Log.h"

namespace tr {

namespace {
std::vector<std::string> strings(const nlohmann::json& j, const char* key) {
    std::vector<std::string> out;
    if (!j.contains(key)) return out;
    const auto& v = j[key];
    if (v.is_string())
        out.push_back(v.get<std::string>());
    else if (v.is_array())
        for (auto& e : v)
            if (e.is_string()) out.push_back(e.get<std::string>());
    return out;
}
} // namespace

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

bool Input::loadSettings(const std::string& path) {
    axes_.clear();
    buttons_.clear();
    std::ifstream in(path);
    auto j = in ? nlohmann::json::parse(in, nullptr, false) : nlohmann::json();
    if (!in || j.is_discarded() || !j.is_object()) {
        log("input: cannot read " + path + "; using the built-in key map");
        addDefaults();
        return false;
    }
    for (auto& a : j.value("axes", nlohmann::json::array())) {
        AxisDef d;
        d.name = a.value("name", "");
        d.positive = strings(a, "positive");
        d.negative = strings(a, "negative");
        d.padPositive = strings(a, "padPositive");
        d.padNegative = strings(a, "padNegative");
        d.padAxis = a.value("padAxis", "");
        d.invertPad = a.value("invertPad", false);
        d.sensitivity = a.value("sensitivity", 3.0f);
        d.gravity = a.value("gravity", 3.0f);
        d.dead = a.value("dead", 0.19f);
        d.snap = a.value("snap", true);
        if (!d.name.empty()) axes_.push_back(d);
    }
    for (auto& b : j.value("buttons", nlohmann::json::array())) {
        ButtonDef d{b.value("name", ""), strings(b, "keys"), strings(b, "pad")};
        if (!d.name.empty()) buttons_.push_back(d);
    }
    if (j.contains("tilt")) {
        const auto& t = j["tilt"];
        tiltLeft_ = strings(t, "left");
        tiltRight_ = strings(t, "right");
        tiltPadAxis_ = t.value("padAxis", "");
    }
    return true;
}

void Input::setKey(std::string_view name, bool down) {
    std::string k(name);
    if (down) {
        if (!held_.count(k)) down_.insert(k);
        held_.insert(k);
    } else {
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

Vec3 Input::acceleration() const {
    float x = tiltSet_ + tiltKeys_;
    if (!tiltPadAxis_.empty()) {
        float p = padAxis(tiltPadAxis_);
        if (std::fabs(p) > 0.19f) x += p;
    }
    x = x > 1 ? 1 : (x < -1 ? -1 : x);
    return {x, -std::sqrt(std::max(0.0f, 1 - x * x)), 0};
}

void Input::update(float dt) {
    for (auto& a : axes_) {
        bool pos = anyKey(a.positive) || anyPad(a.padPositive);
        bool neg = anyKey(a.negative) || anyPad(a.padNegative);
        float target = pos == neg ? 0.0f : (pos ? 1.0f : -1.0f);
        if (target != 0) {
            if (a.snap && a.value * target < 0) a.value = 0; // reversing starts from centre
            a.value += target * a.sensitivity * dt;
            if (a.value * target > 1) a.value = target; // lands exactly on +-1
        } else if (a.value != 0) {
            float step = a.gravity * dt;
            a.value = std::fabs(a.value) <= step ? 0.0f : a.value - (a.value > 0 ? step : -step);
        }
    }
    bool l = anyKey(tiltLeft_), r = anyKey(tiltRight_);
    float target = l == r ? 0.0f : (r ? 0.6f : -0.6f);
    float step = 2.0f * dt;
    tiltKeys_ += std::clamp(target - tiltKeys_, -step, step);
}

void Input::endFrame() {
    down_.clear();
    up_.clear();
    padDown_.clear();
}

} // namespace tr

#include "engine/core/Settings.h"

#include <cctype>
#include <cstdlib>
#include <fstream>

#include "engine/core/Log.h"

namespace tr {

bool Settings::load(const std::string& path) {
    std::ifstream in(path);
    if (!in) {
        log("settings: cannot open " + path + "; using defaults");
        return false;
    }
    auto j = nlohmann::json::parse(in, nullptr, false);
    if (j.is_discarded() || !j.is_object()) {
        log("settings: " + path + " is not a JSON object; using defaults");
        return false;
    }
    values_ = j;
    // Environment overrides for every key the file names.
    for (auto it = j.begin(); it != j.end(); ++it) {
        std::string env = "TRAILRIG_";
        for (char c : it.key())
            env += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        if (const char* v = std::getenv(env.c_str())) setFromText(it.key(), v);
    }
    return true;
}

void Settings::setFromText(const std::string& key, const std::string& text) {
    auto j = nlohmann::json::parse(text, nullptr, false);
    // Keep strings as typed: "0123456" must not become a number.
    if (!j.is_discarded() && !j.is_string() && !(values_.contains(key) && values_[key].is_string()))
        values_[key] = j;
    else
        values_[key] = text;
}

std::string Settings::getString(const std::string& key, const std::string& def) const {
    auto it = values_.find(key);
    if (it == values_.end()) return def;
    if (it->is_string()) return it->get<std::string>();
    return it->dump();
}

double Settings::getNumber(const std::string& key, double def) const {
    auto it = values_.find(key);
    return it != values_.end() && it->is_number() ? it->get<double>() : def;
}

bool Settings::getBool(const std::string& key, bool def) const {
    auto it = values_.find(key);
    if (it == values_.end()) return def;
    if (it->is_boolean()) return it->get<bool>();
    if (it->is_number()) return it->get<double>() != 0;
    if (it->is_string()) return *it == "true" || *it == "1";
    return def;
}

} // namespace tr

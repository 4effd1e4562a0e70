#pragma once
// Build settings from assets/settings.json, overridable by environment variables
// (TRAILRIG_ + the key in upper case, e.g. TRAILRIG_RECORDKEY) and by --set
// key=value on the command line, in that order of strength. Values are never
// logged: some of them are secrets.
//
// The settings the game reads have a type (a string, a number, a whole number,
// a flag); a value of another type, or a file that is not a JSON object, is a
// problem: it is listed in problems(), left out (its reader's default holds),
// and the game refuses to start on it. A missing file only leaves the defaults.
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

namespace tr {

class Settings {
  public:
    bool load(const std::string& path); // false when missing or unreadable
    void set(const std::string& key, const nlohmann::json& value) { values_[key] = value; }
    // An override given as text: parsed as JSON unless the setting holds text.
    void setFromText(const std::string& key, const std::string& text);
    bool has(const std::string& key) const { return values_.contains(key); }
    std::string getString(const std::string& key, const std::string& def = "") const;
    double getNumber(const std::string& key, double def = 0) const;
    bool getBool(const std::string& key, bool def = false) const;
    const nlohmann::json& all() const { return values_; }
    // Each names the file or the override, the setting and what was wrong.
    const std::vector<std::string>& problems() const { return problems_; }

  private:
    // Keeps `value` under `key` when its type fits the setting, else notes a problem.
    void put(const std::string& key, nlohmann::json value, const std::string& source);

    nlohmann::json values_ = nlohmann::json::object();
    std::vector<std::string> problems_;
};

} // namespace tr

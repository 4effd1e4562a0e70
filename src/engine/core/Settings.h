#pragma once
// Build settings from assets/settings.json, overridable by environment variables
// (TRAILRIG_ + the key in upper case, e.g. TRAILRIG_RECORDKEY) and by --set
// key=value on the command line, in that order of strength. Values are never
// logged: some of them are secrets.
#include <nlohmann/json.hpp>
#include <string>

namespace tr {

class Settings {
  public:
    bool load(const std::string& path); // false (and a log line) when unreadable
    void set(const std::string& key, const nlohmann::json& value) { values_[key] = value; }
    void setFromText(const std::string& key, const std::string& text);
    bool has(const std::string& key) const { return values_.contains(key); }
    std::string getString(const std::string& key, const std::string& def = "") const;
    double getNumber(const std::string& key, double def = 0) const;
    bool getBool(const std::string& key, bool def = false) const;
    const nlohmann::json& all() const { return values_; }

  private:
    nlohmann::json values_ = nlohmann::json::object();
};

} // namespace tr

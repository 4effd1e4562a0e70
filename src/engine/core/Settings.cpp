/*
 * Keeps the settings as one JSON object, filled from a file and from text overrides, and answers
 * typed reads with a caller's default. File values and overrides both pass through put(), which
 * checks them against a table of expected types, then stores the value or records a problem.
 * load() puts the file's values first and the environment's after them, so a later accepted value
 * replaces an earlier one. The getters convert what they can and leave the stored value as it is.
 */
#include "engine/core/Settings.h"

#include <cctype>
#include <cstdlib>
#include <string_view>

#include "engine/core/JsonText.h"
#include "engine/core/Log.h"
#include "engine/core/Registry.h"

namespace tr {

namespace {
// What misfit() accepts for a key. FlagOrName is the loosest: null, a boolean, a number or any
// string.
enum class Kind { Text, Number, WholeNumber, Flag, FlagOrName };

// The settings the game reads, by the type their readers expect. Others pass unchecked.
Kind kindOf(std::string_view key, bool& known) {
    struct Entry {
        std::string_view key;
        Kind kind;
    };
    static const Entry kKnown[] = {
        {"bootScene", Kind::Text},
        {"developmentEditor", Kind::Flag},
        {"advertGameId", Kind::Text},
        {"advertTestMode", Kind::Flag},
        {"advertFailInit", Kind::FlagOrName},
        {"advertFailLoad", Kind::FlagOrName},
        {"advertFailShow", Kind::FlagOrName},
        {"advertAnswerSeconds", Kind::Number},
        {"advertCloseButtonSeconds", Kind::Number},
        {"advertShowSeconds", Kind::Number},
        {"recordEndpoint", Kind::Text},
        {"recordKey", Kind::Text},
        {"recordTimeoutSeconds", Kind::Number},
        {"advertisingIdForTesting", Kind::Text},
        {"windowWidth", Kind::WholeNumber},
        {"windowHeight", Kind::WholeNumber},
        {"msaa", Kind::WholeNumber},
    };
    known = true;
    for (auto& e : kKnown)
        if (e.key == key) return e.kind;
    // A whole family of keys: whatever starts with this prefix is text. Searching from position 0
    // backwards tests only the start of the key.
    if (key.rfind("bannerUrl", 0) == 0) return Kind::Text;
    // The Text returned for an unknown key means nothing by itself; callers must look at `known`
    // too.
    known = false;
    return Kind::Text;
}

// "" when `v` fits the setting's type, else what was expected.
std::string misfit(std::string_view key, const nlohmann::json& v) {
    bool known = false;
    Kind k = kindOf(key, known);
    if (!known) return {};
    int i = 0;
    float f = 0;
    switch (k) {
    case Kind::Text:
        return v.is_string() ? "" : "expected a string";
    case Kind::Number:
        return jsonToFloat(v, f) ? "" : "expected a number within the float range";
    case Kind::WholeNumber:
        return jsonToInt(v, i) ? "" : "expected a whole number within the int range";
    // Numbers pass as flags because getBool() reads any number but 0 as true.
    case Kind::Flag:
        return v.is_boolean() || jsonToFloat(v, f) ? "" : "expected true or false";
    case Kind::FlagOrName:
        return v.is_null() || v.is_boolean() || v.is_string() || jsonToFloat(v, f)
                   ? ""
                   : "expected a flag or an advert error name";
    }
    return {};
}
} // namespace

bool Settings::load(const std::string& path) {
    std::string error;
    bool missing = false;
    nlohmann::json j = parseJsonFile(path, error, &missing);
    if (missing) {
        log("settings: cannot open " + path + "; using defaults");
        return false;
    }
    // Only a failed parse fills `error`; a file that parses to an array or a plain value needs its
    // own wording.
    if (j.is_discarded() || !j.is_object()) {
        problems_.push_back(path + ": " + (j.is_discarded() ? error : "not a JSON object"));
        log("settings: " + problems_.back() + "; using defaults");
        return false;
    }
    // Each field is judged alone, so one bad value does not keep the rest from loading.
    for (auto it = j.begin(); it != j.end(); ++it)
        put(it.key(), it.value(), path + ": field '" + it.key() + "'");
    // Environment overrides for every key the file names.
    for (auto it = j.begin(); it != j.end(); ++it) {
        std::string env = "TRAILRIG_";
        // toupper() is undefined for negative values, which a plain char can hold, hence the cast
        // through unsigned char.
        for (char c : it.key())
            env += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        // The loop walks the file's object, not values_, so a key whose file value was refused can
        // still get an override here; the earlier problem stays listed. A variable set to nothing
        // counts as an override with empty text.
        if (const char* v = std::getenv(env.c_str())) setFromText(it.key(), v);
    }
    return true;
}

// A refused value changes nothing in values_: what an earlier source stored under the key still
// holds.
void Settings::put(const std::string& key, nlohmann::json value, const std::string& source) {
    std::string why = misfit(key, value);
    if (why.empty()) {
        values_[key] = std::move(value);
        return;
    }
    // A number of the wrong range shows itself: "got number" would say nothing.
    problems_.push_back(source + ": " + why + ", got " +
                        (value.is_number() ? jsonText(value) : std::string(value.type_name())));
    log("settings: " + problems_.back() + "; ignored");
}

void Settings::setFromText(const std::string& key, const std::string& text) {
    bool known = false;
    // kindOf() must run before `known` is read, and the left side of && ensures it.
    bool textSetting = kindOf(key, known) == Kind::Text && known;
    // With exceptions off, text that is not JSON comes back as a discarded value, which then
    // counts as a plain string.
    auto j = nlohmann::json::parse(text, nullptr, false);
    // Keep strings as typed: "0123456" must not become a number.
    bool asText = j.is_discarded() || j.is_string() || textSetting ||
                  (values_.contains(key) && values_[key].is_string());
    // For a key outside the table, 5 is stored as a number, unless the key already holds a string;
    // then it stays "5". Quoted input keeps its quotes, since the typed text is stored and not the
    // parsed string.
    put(key, asText ? nlohmann::json(text) : std::move(j), "setting '" + key + "' (override)");
}

std::string Settings::getString(const std::string& key, const std::string& def) const {
    auto it = values_.find(key);
    if (it == values_.end()) return def;
    if (it->is_string()) return it->get<std::string>();
    return jsonText(*it);
}

double Settings::getNumber(const std::string& key, double def) const {
    auto it = values_.find(key);
    // Text is not converted: a stored "5" gives `def`.
    return it != values_.end() && it->is_number() ? it->get<double>() : def;
}

bool Settings::getBool(const std::string& key, bool def) const {
    auto it = values_.find(key);
    if (it == values_.end()) return def;
    if (it->is_boolean()) return it->get<bool>();
    if (it->is_number()) return it->get<double>() != 0;
    // Any other string reads as false, not as `def`; null falls through to `def`.
    if (it->is_string()) return *it == "true" || *it == "1";
    return def;
}

} // namespace tr

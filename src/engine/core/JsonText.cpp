/*
 * Turns JSON text or a whole file into a value, and a value back into text, without letting a
 * parse error escape as an exception. parseJsonFile checks the file's type, reads it all and hands
 * the text to parseJsonText, which measures nesting before it parses. Failure shows as a discarded
 * value; the error string is written only then, so callers test the value and not the string.
 */
#include "engine/core/JsonText.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>

namespace tr {

namespace {
// Deepest nesting of arrays and objects in the text, strings skipped.
int nestingOf(std::string_view text) {
    int depth = 0, deepest = 0;
    bool inString = false;
    for (size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        // A backslash hides the character after it, so an escaped quote does not end the string.
        // In {"a":[1,"]"]} the quoted bracket is skipped and the result is 2.
        if (inString) {
            if (c == '\\')
                ++i;
            else if (c == '"')
                inString = false;
        } else if (c == '"') {
            inString = true;
        } else if (c == '[' || c == '{') {
            deepest = std::max(deepest, ++depth);
        } else if (c == ']' || c == '}') {
            --depth;
        }
    }
    return deepest;
}
} // namespace

nlohmann::json parseJsonText(std::string_view text, std::string& error) {
    if (nestingOf(text) > kMaxJsonDepth) {
        error = "nested deeper than " + std::to_string(kMaxJsonDepth) + " levels";
        return nlohmann::json(nlohmann::json::value_t::discarded);
    }
    // The false argument turns parse exceptions off; bad text comes back as a discarded value
    // instead.
    nlohmann::json j = nlohmann::json::parse(text, nullptr, false);
    if (j.is_discarded()) error = "not valid JSON";
    return j;
}

nlohmann::json parseJsonFile(const std::string& path, std::string& error, bool* missing) {
    std::error_code ec;
    // The error_code overload reports a failed lookup through the type instead of throwing.
    std::filesystem::file_type type = std::filesystem::status(path, ec).type();
    if (missing) *missing = type == std::filesystem::file_type::not_found;
    // Checked before opening: a pipe in the assets folder would block the open.
    if (type != std::filesystem::file_type::regular) {
        error = type == std::filesystem::file_type::not_found ? "cannot open file"
                                                              : "not a regular file";
        return nlohmann::json(nlohmann::json::value_t::discarded);
    }
    std::ifstream in(path, std::ios::binary);
    if (!in.is_open()) {
        error = "cannot open file";
        return nlohmann::json(nlohmann::json::value_t::discarded);
    }
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    return parseJsonText(text, error);
}

std::string jsonText(const nlohmann::json& j, int indent) {
    return j.dump(indent, ' ', false, nlohmann::json::error_handler_t::replace);
}

} // namespace tr

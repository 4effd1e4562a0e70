#pragma once
// JSON text in and out for data files, dumps and reports.
//
// parseJsonText refuses text nested deeper than kMaxJsonDepth arrays and
// objects: every later walk of a value (dumps, copies, comparisons) recurses,
// and a deep enough file would overflow the stack there.
// jsonText never throws: strings that are not UTF-8 (a label set by a script,
// an identifier from a device) are written with replacement characters.
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

namespace tr {

constexpr int kMaxJsonDepth = 256;

// The parsed value, or a discarded value with `error` set ("not valid JSON", ...).
nlohmann::json parseJsonText(std::string_view text, std::string& error);
// Reads and parses a whole file; a discarded value with `error` set when it
// cannot be opened ("cannot open file") or parsed.
nlohmann::json parseJsonFile(const std::string& path, std::string& error, bool* missing = nullptr);

std::string jsonText(const nlohmann::json& j, int indent = -1);

} // namespace tr

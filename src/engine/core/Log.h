#pragma once
// Engine log: one line per call on standard output, exactly as given.
// Tests may install a sink to capture lines; the sink sees every line too.
#include <functional>
#include <string>
#include <string_view>

namespace tr {

void log(std::string_view line);

// Replaces the capture sink (empty function removes it). Lines still go to stdout
// unless `quiet` is set.
void setLogSink(std::function<void(const std::string&)> sink, bool quiet = false);

} // namespace tr

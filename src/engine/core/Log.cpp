/*
 * Writes each line to standard output unless muted, flushing it at once, then passes a copy to the
 * sink if one is set.
 */
#include "engine/core/Log.h"

#include <cstdio>

namespace tr {
namespace {
std::function<void(const std::string&)> gSink;
bool gQuiet = false;
} // namespace

void log(std::string_view line) {
    if (!gQuiet) {
        std::fwrite(line.data(), 1, line.size(), stdout);
        std::fputc('\n', stdout);
        std::fflush(stdout);
    }
    if (gSink) gSink(std::string(line));
}

void setLogSink(std::function<void(const std::string&)> sink, bool quiet) {
    gSink = std::move(sink);
    // Removing the sink also ends quiet mode.
    gQuiet = gSink ? quiet : false;
}

} // namespace tr

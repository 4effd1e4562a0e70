#pragma once
// The platform's URL opener: hands a web address to the system's browser.
//
// Only http and https addresses are opened; anything else (file:, a custom
// scheme, an empty text) is refused with a log line, since the address comes
// from settings that the command line and the environment can override.
// Headless runs open nothing: they log the address and keep it in the list of
// opened addresses, so tests can tell what a control asked for. Windowed runs
// add it to that list as well. Call on the main thread.
#include <string>
#include <vector>

namespace tr {

class UrlOpener {
  public:
    // True when the address was handed on (or, headless, would have been).
    static bool open(const std::string& url);
    // Every address accepted in this process, oldest first.
    static const std::vector<std::string>& opened();
    static void clearOpened();
    // Whether `url` is one the opener accepts (http:// or https:// and a host).
    static bool acceptable(const std::string& url);
};

} // namespace tr

/*
 * Checks an address, records it in a process-wide list, then logs it or hands it to SDL, depending
 * on whether a windowed engine is running. opened() returns a reference to that list, so a later
 * open() or clearOpened() changes what its caller sees.
 */
#include "engine/services/UrlOpener.h"

#include <SDL.h>

#include <algorithm>
#include <cctype>

#include "engine/core/Engine.h"
#include "engine/core/Log.h"

namespace tr {

namespace {
std::vector<std::string>& openedList() {
    static std::vector<std::string> list;
    return list;
}

// Only `s` is lowered, so `prefix` must be given in lower case.
bool startsWithNoCase(const std::string& s, const char* prefix) {
    size_t n = std::char_traits<char>::length(prefix);
    if (s.size() < n) return false;
    for (size_t i = 0; i < n; ++i)
        if (std::tolower(static_cast<unsigned char>(s[i])) != prefix[i]) return false;
    return true;
}
} // namespace

bool UrlOpener::acceptable(const std::string& url) {
    size_t skip = startsWithNoCase(url, "https://") ? 8 : startsWithNoCase(url, "http://") ? 7 : 0;
    if (skip == 0 || url.size() == skip) return false;
    // No control characters or spaces: the browser would read them otherwise than the log shows.
    return std::none_of(url.begin(), url.end(), [](char c) {
        unsigned char u = static_cast<unsigned char>(c);
        return u <= 0x20 || u == 0x7f;
    });
}

bool UrlOpener::open(const std::string& url) {
    if (!acceptable(url)) {
        log("url: refused to open '" + url + "' (only http and https addresses are opened)");
        return false;
    }
    // Recorded before the system is asked, so an address SDL fails to open is still listed
    // although the result is false.
    openedList().push_back(url);
    Engine* e = Engine::current();
    if (!e || e->config().headless) {
        log("url: " + url + " (headless: not opened)");
        return true;
    }
    log("url: opening " + url);
    if (SDL_OpenURL(url.c_str()) != 0) {
        log(std::string("url: the system could not open it: ") + SDL_GetError());
        return false;
    }
    return true;
}

const std::vector<std::string>& UrlOpener::opened() { return openedList(); }

void UrlOpener::clearOpened() { openedList().clear(); }

} // namespace tr

#pragma once
// HTTP GET requests without threads: every transfer runs inside poll(), which
// never blocks, so the main loop polls once per frame and routines wait on the
// requests between frames.
//
// The running engine's client (webClient()) is polled by the engine once per
// frame, before the physics steps, whatever the time scale. Tests and tools may
// own a client of their own and call poll() themselves.
#include <memory>
#include <string>
#include <vector>

#include "engine/services/WebRequest.h"

namespace tr {

class WebClient {
  public:
    static constexpr double kDefaultTimeoutSeconds = 10;

    WebClient();
    // Requests still running end at once with an error.
    ~WebClient();
    WebClient(const WebClient&) = delete;
    WebClient& operator=(const WebClient&) = delete;

    // Starts a GET of `url` (http or https only; no redirects followed). It ends
    // with an error when it has not completed within `timeoutSeconds` of wall
    // time. Never blocks and never completes inside this call.
    std::shared_ptr<const WebRequest> get(const std::string& url,
                                          double timeoutSeconds = kDefaultTimeoutSeconds);
    // Moves every transfer on as far as it can go without waiting and completes
    // the ones that have ended.
    void poll();
    size_t pending() const { return entries_.size(); }

  private:
    struct Entry;
    void finish(Entry& e, int curlResult);

    bool start();           // false when the transfer library cannot run
    void* multi_ = nullptr; // the transfer library's multi handle
    bool started_ = false;
    std::vector<std::unique_ptr<Entry>> entries_;
};

// The running engine's client. Only while an engine exists.
WebClient& webClient();

} // namespace tr

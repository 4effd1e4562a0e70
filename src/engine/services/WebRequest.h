#pragma once
// One HTTP GET, started by WebClient::get and filled in by the client while it
// polls. The caller only reads it; a timed routine waits on it with
//   tr::WaitUntil untilDone = tr::waitUntil([req] { return req->done(); });
//   co_await untilDone;
// (a named awaitable: GCC 12 miscounts a temporary one that holds a lambda
// when the routine is destroyed while it waits).
// Client and caller share it, so either may let go of it first.
#include <string>

namespace tr {

class WebRequest {
  public:
    // Bytes of the response body kept; the rest is received and dropped.
    static constexpr size_t kMaxBody = 64 * 1024;

    const std::string& url() const { return url_; }
    // True once the request has ended, with or without an error.
    bool done() const { return done_; }
    // Empty while running and after a success. After a failure: the transfer's
    // own error text (no connection, timeout, bad URL, unreadable answer), or
    // "HTTP status N" for an answer with a status of 400 or more, or of 300 to
    // 399 (a redirect, which is never followed).
    const std::string& error() const { return error_; }
    // HTTP status of the answer; 0 when none came.
    long status() const { return status_; }
    const std::string& body() const { return body_; }

  private:
    friend class WebClient;
    std::string url_;
    std::string error_;
    std::string body_;
    long status_ = 0;
    bool done_ = false;
};

} // namespace tr

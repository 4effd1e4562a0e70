#include "engine/services/WebClient.h"

#include <curl/curl.h>

#include <algorithm>
#include <mutex>

#include "engine/core/Engine.h"
#include "engine/core/Log.h"
#include "engine/core/Module.h"

namespace tr {

struct WebClient::Entry {
    CURL* easy = nullptr;
    std::shared_ptr<WebRequest> req;
    char errbuf[CURL_ERROR_SIZE] = {};
};

namespace {

void globalInit() {
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

size_t onBody(char* data, size_t size, size_t count, void* user) {
    auto* req = static_cast<std::string*>(user);
    size_t n = size * count;
    if (req->size() < WebRequest::kMaxBody)
        req->append(data, std::min(n, WebRequest::kMaxBody - req->size()));
    return n; // accept everything, so a long answer never counts as a failure
}

} // namespace

WebClient::WebClient() = default;

bool WebClient::start() {
    // At the first request, not at start-up: the library's set-up (its TLS
    // above all) costs milliseconds that most runs never need.
    if (started_) return multi_ != nullptr;
    started_ = true;
    globalInit();
    multi_ = curl_multi_init();
    if (!multi_) log("web client: the transfer library could not start; every request will fail");
    return multi_ != nullptr;
}

WebClient::~WebClient() {
    for (auto& e : entries_) {
        if (multi_) curl_multi_remove_handle(static_cast<CURLM*>(multi_), e->easy);
        curl_easy_cleanup(e->easy);
        e->req->error_ = "request cancelled: the web client shut down";
        e->req->done_ = true;
    }
    entries_.clear();
    if (multi_) curl_multi_cleanup(static_cast<CURLM*>(multi_));
}

std::shared_ptr<const WebRequest> WebClient::get(const std::string& url, double timeoutSeconds) {
    auto req = std::make_shared<WebRequest>();
    req->url_ = url;
    auto e = std::make_unique<Entry>();
    e->req = req;
    e->easy = start() ? curl_easy_init() : nullptr;
    if (!e->easy) {
        req->error_ = "the transfer library could not start a request";
        req->done_ = true;
        return req;
    }
    long timeoutMs = static_cast<long>(std::clamp(timeoutSeconds, 0.001, 3600.0) * 1000.0);
    CURL* h = e->easy;
    curl_easy_setopt(h, CURLOPT_URL, url.c_str());
    curl_easy_setopt(h, CURLOPT_HTTPGET, 1L);
    curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(h, CURLOPT_TIMEOUT_MS, timeoutMs);
    curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT_MS, timeoutMs);
    // The URL comes from settings: keep it to the web, never a local file.
    curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 0L);
    curl_easy_setopt(h, CURLOPT_USERAGENT, "Trailrig");
    curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, &onBody);
    curl_easy_setopt(h, CURLOPT_WRITEDATA, &req->body_);
    curl_easy_setopt(h, CURLOPT_ERRORBUFFER, e->errbuf);
    if (curl_multi_add_handle(static_cast<CURLM*>(multi_), h) != CURLM_OK) {
        curl_easy_cleanup(h);
        req->error_ = "the transfer library refused the request";
        req->done_ = true;
        return req;
    }
    entries_.push_back(std::move(e));
    return req;
}

void WebClient::finish(Entry& e, int curlResult) {
    WebRequest& r = *e.req;
    long status = 0;
    curl_easy_getinfo(e.easy, CURLINFO_RESPONSE_CODE, &status);
    r.status_ = status;
    auto code = static_cast<CURLcode>(curlResult);
    if (code != CURLE_OK)
        r.error_ = e.errbuf[0] ? std::string(e.errbuf) : std::string(curl_easy_strerror(code));
    else if (status >= 400)
        r.error_ = "HTTP status " + std::to_string(status);
    else if (status >= 300) // redirects are not followed, so nothing arrived where it was sent
        r.error_ = "HTTP status " + std::to_string(status) + " (a redirect, not followed)";
    r.done_ = true;
}

void WebClient::poll() {
    if (!multi_ || entries_.empty()) return;
    auto* m = static_cast<CURLM*>(multi_);
    int running = 0;
    curl_multi_perform(m, &running);
    int left = 0;
    while (CURLMsg* msg = curl_multi_info_read(m, &left)) {
        if (msg->msg != CURLMSG_DONE) continue;
        auto it =
            std::find_if(entries_.begin(), entries_.end(), [&](const std::unique_ptr<Entry>& e) {
                return e->easy == msg->easy_handle;
            });
        if (it == entries_.end()) continue;
        int result = msg->data.result;
        curl_multi_remove_handle(m, (*it)->easy);
        finish(**it, result);
        curl_easy_cleanup((*it)->easy);
        entries_.erase(it);
    }
}

namespace {

// Polls the engine's client once per frame, before the physics steps.
class WebPoller : public Module {
  public:
    explicit WebPoller(Engine& e) : Module(e) {}
    void beforePhysics() override { client.poll(); }
    WebClient client;
};

} // namespace

TR_REGISTER_MODULE(WebPoller, 40);

WebClient& webClient() { return engine().module<WebPoller>()->client; }

} // namespace tr

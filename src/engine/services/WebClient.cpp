#include "engine/services/WebClient.h"

#include <curl/curl.h>
#include <dlfcn.h>

#include <algorithm>
#include <type_traits>

#include "engine/core/Engine.h"
#include "engine/core/Log.h"
#include "engine/core/Module.h"

namespace tr {

// curl holds raw pointers to errbuf and to the request's body, so an entry lives on the heap and
// stays put while the vector around it grows.
struct WebClient::Entry {
    CURL* easy = nullptr;
    std::shared_ptr<WebRequest> req;
    char errbuf[CURL_ERROR_SIZE] = {};
};

namespace {

// The transfer library is opened at the first request, not linked: most runs
// never make one, and loading it (with the dozen libraries it pulls in) would
// cost every start-up several milliseconds.
struct Transfer {
    bool ok = false;
    std::string why;
    decltype(&curl_global_init) global_init = nullptr;
    decltype(&curl_easy_init) easy_init = nullptr;
    decltype(&curl_easy_setopt) easy_setopt = nullptr;
    decltype(&curl_easy_getinfo) easy_getinfo = nullptr;
    decltype(&curl_easy_strerror) easy_strerror = nullptr;
    decltype(&curl_easy_cleanup) easy_cleanup = nullptr;
    decltype(&curl_multi_init) multi_init = nullptr;
    decltype(&curl_multi_add_handle) multi_add_handle = nullptr;
    decltype(&curl_multi_remove_handle) multi_remove_handle = nullptr;
    decltype(&curl_multi_perform) multi_perform = nullptr;
    decltype(&curl_multi_info_read) multi_info_read = nullptr;
    decltype(&curl_multi_cleanup) multi_cleanup = nullptr;
};

const Transfer& transfer() {
    static const Transfer t = [] {
        Transfer t;
        void* lib = dlopen("libcurl.so.4", RTLD_NOW | RTLD_LOCAL);
        if (!lib) {
            const char* e = dlerror();
            t.why = e ? e : "libcurl.so.4 cannot be opened";
            return t;
        }
        bool all = true;
        auto get = [&](auto& fn, const char* name) {
            fn = reinterpret_cast<std::remove_reference_t<decltype(fn)>>(dlsym(lib, name));
            all = all && fn;
        };
        get(t.global_init, "curl_global_init");
        get(t.easy_init, "curl_easy_init");
        get(t.easy_setopt, "curl_easy_setopt");
        get(t.easy_getinfo, "curl_easy_getinfo");
        get(t.easy_strerror, "curl_easy_strerror");
        get(t.easy_cleanup, "curl_easy_cleanup");
        get(t.multi_init, "curl_multi_init");
        get(t.multi_add_handle, "curl_multi_add_handle");
        get(t.multi_remove_handle, "curl_multi_remove_handle");
        get(t.multi_perform, "curl_multi_perform");
        get(t.multi_info_read, "curl_multi_info_read");
        get(t.multi_cleanup, "curl_multi_cleanup");
        if (!all) {
            t.why = "libcurl.so.4 lacks a function this build uses";
            return t;
        }
        t.global_init(CURL_GLOBAL_DEFAULT);
        t.ok = true;
        return t;
    }();
    return t;
}

// Keeps the body within kMaxBody: with 65,000 bytes held, a chunk of 1,000 adds 536 and the rest
// is dropped.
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
    const Transfer& t = transfer();
    multi_ = t.ok ? t.multi_init() : nullptr;
    if (!multi_)
        log("web client: the transfer library could not start" +
            (t.why.empty() ? std::string() : " (" + t.why + ")") + "; every request will fail");
    return multi_ != nullptr;
}

WebClient::~WebClient() {
    for (auto& e : entries_) {
        if (multi_) transfer().multi_remove_handle(static_cast<CURLM*>(multi_), e->easy);
        transfer().easy_cleanup(e->easy);
        e->req->error_ = "request cancelled: the web client shut down";
        e->req->done_ = true;
    }
    entries_.clear();
    if (multi_) transfer().multi_cleanup(static_cast<CURLM*>(multi_));
}

std::shared_ptr<const WebRequest> WebClient::get(const std::string& url, double timeoutSeconds) {
    auto req = std::make_shared<WebRequest>();
    req->url_ = url;
    auto e = std::make_unique<Entry>();
    e->req = req;
    e->easy = start() ? transfer().easy_init() : nullptr;
    if (!e->easy) {
        req->error_ = "the transfer library could not start a request";
        req->done_ = true;
        return req;
    }
    long timeoutMs = static_cast<long>(std::clamp(timeoutSeconds, 0.001, 3600.0) * 1000.0);
    CURL* h = e->easy;
    auto curl_easy_setopt = transfer().easy_setopt;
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
    if (transfer().multi_add_handle(static_cast<CURLM*>(multi_), h) != CURLM_OK) {
        transfer().easy_cleanup(h);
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
    transfer().easy_getinfo(e.easy, CURLINFO_RESPONSE_CODE, &status);
    r.status_ = status;
    auto code = static_cast<CURLcode>(curlResult);
    if (code != CURLE_OK)
        r.error_ =
            e.errbuf[0] ? std::string(e.errbuf) : std::string(transfer().easy_strerror(code));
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
    const Transfer& t = transfer();
    t.multi_perform(m, &running);
    int left = 0;
    while (CURLMsg* msg = t.multi_info_read(m, &left)) {
        if (msg->msg != CURLMSG_DONE) continue;
        auto it =
            std::find_if(entries_.begin(), entries_.end(), [&](const std::unique_ptr<Entry>& e) {
                return e->easy == msg->easy_handle;
            });
        if (it == entries_.end()) continue;
        int result = msg->data.result;
        t.multi_remove_handle(m, (*it)->easy);
        finish(**it, result);
        t.easy_cleanup((*it)->easy);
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

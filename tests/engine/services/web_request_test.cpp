// The web client over real loopback sockets: answers, refusals, dead and
// silent endpoints, garbage, bad URLs; and escaping and MD5 of record texts.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "engine/services/Md5.h"
#include "engine/services/UrlEscape.h"
#include "engine/services/WebClient.h"
#include "test_http_server.h"

namespace {

using Clock = std::chrono::steady_clock;

// Polls like the main loop does, until the request ends or `limit` passes.
bool pollUntilDone(tr::WebClient& c, const tr::WebRequest& r, double limit = 15) {
    auto end = Clock::now() + std::chrono::duration<double>(limit);
    while (!r.done() && Clock::now() < end) {
        c.poll();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return r.done();
}

TEST(WebClient, SuccessfulGetHasNoErrorAndKeepsTheBody) {
    testhttp::Server s(testhttp::Mode::Answer, testhttp::httpReply(200, "OK", "accepted\n"));
    tr::WebClient c;
    auto r = c.get(s.url("/addrecord.php?uaid=x&type=3&hash=y"));
    EXPECT_FALSE(r->done()); // never inside the call
    ASSERT_TRUE(pollUntilDone(c, *r));
    EXPECT_EQ(r->error(), "");
    EXPECT_EQ(r->status(), 200);
    EXPECT_EQ(r->body(), "accepted\n");
    EXPECT_EQ(c.pending(), 0u);
}

struct FailCase {
    const char* name;
    testhttp::Mode mode;
    std::string reply;
    std::string errorHas;
};

// Every way an endpoint can fail ends the request with an error text.
TEST(WebClient, FailingEndpointsEndInAnError) {
    const FailCase cases[] = {
        {"refused", testhttp::Mode::Answer, testhttp::httpReply(403, "Forbidden", "wrong hash\n"),
         "HTTP status 403"},
        {"server error", testhttp::Mode::Answer, testhttp::httpReply(500, "Oops", ""),
         "HTTP status 500"},
        {"redirect", testhttp::Mode::Answer,
         "HTTP/1.1 301 Moved\r\nLocation: http://127.0.0.1:1/\r\nContent-Length: 0\r\n\r\n",
         "HTTP status 301 (a redirect, not followed)"},
        {"garbage", testhttp::Mode::Answer, "this is not HTTP at all\r\n\r\n", ""},
        {"closes at once", testhttp::Mode::Answer, "", ""},
        {"never answers", testhttp::Mode::Silent, "", "timed out"},
    };
    for (const auto& fc : cases) {
        SCOPED_TRACE(fc.name);
        testhttp::Server s(fc.mode, fc.reply);
        tr::WebClient c;
        auto start = Clock::now();
        auto r = c.get(s.url(), 0.5);
        ASSERT_TRUE(pollUntilDone(c, *r));
        EXPECT_NE(r->error(), "");
        if (!fc.errorHas.empty()) {
            EXPECT_NE(r->error().find(fc.errorHas), std::string::npos) << r->error();
        }
        // The silent endpoint is cut off by the timeout, not by the test's limit.
        EXPECT_LT(std::chrono::duration<double>(Clock::now() - start).count(), 5.0);
    }
}

TEST(WebClient, UnreachableHostAndBadUrlsEndInAnError) {
    const std::string urls[] = {
        "http://127.0.0.1:" + std::to_string(testhttp::Server::closedPort()) + "/addrecord.php?",
        "not a url at all",
        "http://",
        "file:///etc/passwd", // only the web: a local file is never read
        "",
    };
    tr::WebClient c;
    for (const auto& u : urls) {
        SCOPED_TRACE(u);
        auto r = c.get(u, 2);
        EXPECT_FALSE(r->done());
        ASSERT_TRUE(pollUntilDone(c, *r));
        EXPECT_NE(r->error(), "");
        EXPECT_EQ(r->body(), "");
    }
}

TEST(WebClient, ManyRequestsRunSideBySideAndShutdownEndsTheRest) {
    testhttp::Server ok(testhttp::Mode::Answer, testhttp::httpReply(200, "OK", "1"));
    testhttp::Server silent(testhttp::Mode::Silent);
    std::shared_ptr<const tr::WebRequest> hanging;
    {
        tr::WebClient c;
        std::vector<std::shared_ptr<const tr::WebRequest>> rs;
        for (int i = 0; i < 5; ++i)
            rs.push_back(c.get(ok.url()));
        hanging = c.get(silent.url(), 30);
        for (auto& r : rs)
            ASSERT_TRUE(pollUntilDone(c, *r));
        for (auto& r : rs)
            EXPECT_EQ(r->error(), "");
        EXPECT_FALSE(hanging->done());
        EXPECT_EQ(c.pending(), 1u);
    }
    EXPECT_TRUE(hanging->done());
    EXPECT_NE(hanging->error(), "");
}

TEST(UrlEscape, LettersDigitsAndHyphensPassEverythingElseIsEscaped) {
    const std::pair<std::string, std::string> cases[] = {
        {"", ""},
        {"38400000-8cf0-11bd-b23e-10b96e40000d", "38400000-8cf0-11bd-b23e-10b96e40000d"},
        {"AZaz09-", "AZaz09-"},
        {"a b", "a%20b"},
        {"&=?/#+%:@", "%26%3D%3F%2F%23%2B%25%3A%40"},
        {"a.b_c~d", "a%2Eb%5Fc%7Ed"},
        {"\x01\x7f\n", "%01%7F%0A"},
        {"\xc3\xbc", "%C3%BC"},               // a non-ASCII letter, as its UTF-8 bytes
        {"\xf0\x9f\x9a\x9a", "%F0%9F%9A%9A"}, // a character outside the basic plane
        {"\xff\xfe", "%FF%FE"},               // not UTF-8: escaped byte by byte
    };
    for (const auto& [in, out] : cases)
        EXPECT_EQ(tr::urlEscape(in), out) << in;
}

TEST(Md5, KnownDigestsAsLowerCaseHex) {
    const std::pair<std::string, std::string> cases[] = {
        {"", "d41d8cd98f00b204e9800998ecf8427e"},
        {"a", "0cc175b9c0f1b6a831c399e269772661"},
        {"abc", "900150983cd24fb0d6963f7d28e17f72"},
        {"message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
        {"12345678901234567890123456789012345678901234567890123456789012345678901234567890",
         "57edf4a22be3c955ac49da2e2107b67a"},
        {"\xc3\xbc", "c03410a5204b21cd8229ff754688d743"}, // UTF-8 bytes of a u with umlaut
        {"unset3zyxwvutsrqpo", "4fbc1b83449251234ab96f32764f74f0"},
    };
    for (const auto& [in, out] : cases)
        EXPECT_EQ(tr::md5Hex(in), out) << in;
}

} // namespace

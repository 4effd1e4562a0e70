// recordConsent against the reference record endpoint, started by the test on
// a free loopback port, and against endpoints that fail in every way.
#include <chrono>

#include "../engine/services/test_http_server.h"
#include "ads/recordConsent.h"
#include "ads_fixture.h"
#include "endpoint_process.h"
#include "engine/core/Binding.h"
#include "engine/core/Script.h"
#include "engine/services/DeviceBridge.h"
#include "engine/services/Md5.h"
#include "engine/services/WebClient.h"
#include "engine/ui/UiButton.h"
#include "scratch.h"

namespace {

const std::string kKey = "zyxwvutsrqpo";
const char* kScene =
    R"({"objects": [{"name": "Record", "components": [{"type": "recordConsent"}]}]})";

class Record : public adstest::EngineTest {
  protected:
    void TearDown() override {
        for (auto& l : lines)
            EXPECT_EQ(l.text.find(kKey), std::string::npos) << "key logged: " << l.text;
        tr::DeviceBridge::setBackend(nullptr);
        adstest::EngineTest::TearDown();
    }
    // Starts the engine with the record settings and the record scene.
    recordConsent* startRecord(const std::string& endpoint,
                               std::vector<std::pair<std::string, std::string>> more = {}) {
        settings = {{"recordKey", kKey}, {"recordEndpoint", endpoint}};
        settings.insert(settings.end(), more.begin(), more.end());
        start();
        if (!loadJson(kScene)) return nullptr;
        return engine->findComponent<recordConsent>();
    }
    // Runs frames until `done` or 15 s of wall time; returns the frames run.
    template <class F> int runUntil(F done) {
        auto end = std::chrono::steady_clock::now() + std::chrono::seconds(15);
        int n = 0;
        while (!done() && std::chrono::steady_clock::now() < end) {
            frames(1);
            ++n;
        }
        return n;
    }
    // The request as logged: everything but its hash.
    std::string expectedLine(const std::string& base, const std::string& escaped) {
        return base + "uaid=" + escaped + "&type=3";
    }
    static constexpr const char* kErrorLine = "There was an error posting the high score: ";
    // ctest runs each test in its own process at the same time: one store per test.
    adstest::EndpointProcess endpoint{kKey, testutil::scratchPath("trailrig-records-") + ".jsonl"};
};

TEST_F(Record, RecordOfTheIdentifierIsPostedAcceptedAndStored) {
    ASSERT_TRUE(endpoint.ok());
    struct Case {
        std::string id, escaped;
    };
    // The second identifier holds the query's own separators. Sent unescaped, its "&type=9" would
    // end the identifier early and add a second type. The two UTF-8 bytes of its accented letter
    // are escaped one by one, as %C3%A9.
    const Case cases[] = {
        {"38400000-8cf0-11bd-b23e-10b96e40000d", "38400000-8cf0-11bd-b23e-10b96e40000d"},
        {"a b&type=9/\xc3\xa9?", "a%20b%26type%3D9%2F%C3%A9%3F"},
    };
    // The endpoint and its store outlive the engine, which is restarted for each case, so records
    // add up: the first case waits for more than 0 and the second for more than 1.
    size_t stored = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.id);
        recordConsent* rc = startRecord(endpoint.url(), {{"advertisingIdForTesting", c.id}});
        ASSERT_NE(rc, nullptr);
        EXPECT_EQ(rc->advertisingId(), "unset"); // before the scene starts
        frames(1);
        EXPECT_EQ(rc->advertisingId(), c.id);
        rc->sendrecord();
        // No frame has run since the send, so the request line must be logged within the call
        // itself.
        EXPECT_EQ(lines.back().text, expectedLine(endpoint.url(), c.escaped));
        // Waiting for the error line too lets a refused record end the wait at once instead of
        // after 15 seconds.
        runUntil([&] { return endpoint.records().size() > stored || logged(kErrorLine); });
        auto recs = endpoint.records();
        ASSERT_EQ(recs.size(), stored + 1);
        EXPECT_EQ(recs.back()["uaid"],
                  c.id); // the endpoint undid the escaping and checked the hash
        EXPECT_EQ(recs.back()["type"], 3);
        EXPECT_FALSE(logged(kErrorLine));
        ++stored;
        engine.reset();
        lines.clear();
    }
}

// One record is on its way at a time: sends while it is out are logged and
// dropped, a send after it has ended goes out again.
TEST_F(Record, UnsetIsSentBeforeAndAfterAFailedReadAndOneRequestIsOutAtATime) {
    ASSERT_TRUE(endpoint.ok());
    recordConsent* rc = startRecord(endpoint.url());
    ASSERT_NE(rc, nullptr);
    frames(1);
    EXPECT_EQ(rc->advertisingId(), "unset");
    EXPECT_TRUE(logged(
        "recordConsent: advertising identifier not read: device bridge: this desktop build has "
        "no Android runtime (class org.trailrig.platform.HostActivity not found)"));
    // The key is never shown in dumps either.
    EXPECT_EQ(tr::Script::dumpComponent(rc).dump().find(kKey), std::string::npos);
    // No frame runs between here and the count below, so the first request cannot end in the
    // meantime. The 101 new lines are one request line and 100 refusals.
    size_t before = lines.size();
    // The first send goes through the operation's name, the way a scene's button reaches it; the
    // others call the method directly.
    tr::invokeOperation(rc, "sendrecord", tr::OpArg{});
    for (int i = 0; i < 100; ++i)
        rc->sendrecord();
    std::string line = expectedLine(endpoint.url(), "unset");
    ASSERT_EQ(lines.size(), before + 101);
    EXPECT_EQ(lines[before].text, line);
    EXPECT_EQ(linesStarting("recordConsent: a record is already being sent").size(), 100u);
    EXPECT_EQ(tr::webClient().pending(), 1u);
    runUntil([&] { return tr::webClient().pending() == 0; });
    rc->sendrecord();
    runUntil([&] { return endpoint.records().size() >= 2 || logged(kErrorLine); });
    // The wait stops at two records, so a few more frames give a surplus one time to arrive before
    // the exact count is checked.
    frames(5);
    auto recs = endpoint.records();
    ASSERT_EQ(recs.size(), 2u);
    EXPECT_EQ(recs[0]["uaid"], "unset");
    EXPECT_EQ(recs[1]["uaid"], "unset");
    // md5("unset" + "3" + key), worked out independently of the game's code: the
    // endpoint got it, the log never did.
    for (auto& l : lines)
        EXPECT_EQ(l.text.find("4fbc1b83449251234ab96f32764f74f0"), std::string::npos) << l.text;
}

TEST_F(Record, WrongKeyIsRefusedAndLogged) {
    ASSERT_TRUE(endpoint.ok());
    settings.clear();
    // The endpoint was started with kKey, so a hash made with this key cannot match there.
    recordConsent* rc = startRecord(endpoint.url(), {{"recordKey", "abcdefghijkl"}});
    ASSERT_NE(rc, nullptr);
    frames(1);
    rc->sendrecord();
    runUntil([&] { return logged(kErrorLine); });
    EXPECT_EQ(linesStarting(kErrorLine).size(), 1u);
    EXPECT_TRUE(logged(std::string(kErrorLine) + "HTTP status 403"));
    EXPECT_TRUE(endpoint.records().empty());
}

// Dead, silent, garbage-speaking and malformed endpoints: one error line each,
// and frames keep running while the request is out.
TEST_F(Record, FailingEndpointsEndInOneLogLineAndTheGameGoesOn) {
    testhttp::Server silent(testhttp::Mode::Silent);
    testhttp::Server garbage(testhttp::Mode::Answer, "certainly not http\r\n\r\n");
    // The target is a live server with a different answer. If the redirect were followed, the
    // error would come from that answer and not name status 302.
    testhttp::Server redirect(testhttp::Mode::Answer,
                              "HTTP/1.1 302 Found\r\nLocation: " + garbage.url() +
                                  "\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
    struct Case {
        std::string name, url;
        int minFrames; // frames that at least ran during the wait
        // Left empty where the reason is not pinned down; the check then only asks for the common
        // start of the error line.
        std::string error = "";
    };
    const Case cases[] = {
        {"nothing listens",
         "http://127.0.0.1:" + std::to_string(testhttp::Server::closedPort()) + "/addrecord.php?",
         1},
        {"never answers", silent.url(), 10},
        {"answers garbage", garbage.url(), 1},
        {"redirects", redirect.url(), 1, "HTTP status 302 (a redirect, not followed)"},
        {"malformed URL", "::not a url::?", 1},
        {"not the web", "file:///etc/hostname?", 1},
        {"no endpoint set", "", 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        lines.clear();
        // The short timeout keeps the silent server's case well inside the 15 seconds that
        // runUntil allows.
        recordConsent* rc = startRecord(c.url, {{"recordTimeoutSeconds", "0.5"}});
        ASSERT_NE(rc, nullptr);
        frames(1);
        rc->sendrecord();
        int waited = runUntil([&] { return logged(kErrorLine); });
        // For the silent server this shows that the wait does not block the game: a send that held
        // up the frame until its timeout would leave far fewer than 10 frames.
        EXPECT_GE(waited, c.minFrames);
        ASSERT_EQ(linesStarting(kErrorLine).size(), 1u);
        EXPECT_TRUE(logged(kErrorLine + c.error));
        uint64_t at = engine->frameCount();
        simulate(2);
        // Two simulated seconds at 60 frames each make 120.
        EXPECT_EQ(engine->frameCount(), at + 120);
        EXPECT_EQ(linesStarting(kErrorLine).size(), 1u); // not repeated
        EXPECT_EQ(engine->findComponent<recordConsent>(), rc);
        engine.reset();
    }
}

// The consent control as the menu's options panel holds it: its click posts the record.
TEST_F(Record, ConsentButtonPostsTheRecord) {
    ASSERT_TRUE(endpoint.ok());
    // This test loads its own scene, so it sets up the engine without startRecord.
    settings = {{"recordKey", kKey}, {"recordEndpoint", endpoint.url()}};
    start();
    // The click target names the object and then its component, joined by "#", and the operation
    // to run on it.
    ASSERT_TRUE(loadJson(R"({"objects": [
      {"name": "Record", "components": [{"type": "recordConsent"}]},
      {"name": "Canvas", "components": [{"type": "UiCanvas", "referenceSize": [1280, 720]}], "children": [
        {"name": "pnlOptions", "components": [{"type": "UiRect", "anchorMin": [0, 0], "anchorMax": [1, 1]}],
         "children": [
          {"name": "btnRecordConsent", "components": [
            {"type": "UiRect", "anchorMin": [0.5, 0.2], "anchorMax": [0.5, 0.2], "size": [420, 80]},
            {"type": "UiImage", "sprite": "ui/button.png"},
            {"type": "UiButton", "onClick": {"target": "Record#recordConsent", "op": "sendrecord"}}],
           "children": [{"name": "Text", "components": [
            {"type": "UiRect", "anchorMin": [0, 0], "anchorMax": [1, 1]},
            {"type": "UiText", "text": "Share my advertising ID"}]}]}]}]}
    ]})"));
    frames(1);
    auto* button = engine->find("btnRecordConsent")->get<tr::UiButton>();
    ASSERT_NE(button, nullptr);
    button->click();
    EXPECT_EQ(lines.back().text, expectedLine(endpoint.url(), "unset"));
    runUntil([&] { return !endpoint.records().empty() || logged(kErrorLine); });
    EXPECT_EQ(endpoint.records().size(), 1u);
    EXPECT_FALSE(logged(kErrorLine));
}

// The endpoint's own checks, asked directly: only a record with the right hash
// is stored.
TEST_F(Record, EndpointRefusesMissingOrWrongHashesAndMalformedRecords) {
    ASSERT_TRUE(endpoint.ok());
    // The hash covers the identifier, the type and the key run together with no separators, here
    // "abc", "3" and kKey.
    const std::string good = tr::md5Hex("abc3" + kKey);
    // The malformed queries carry the good hash, so their 400 comes from the fields themselves and
    // not from a missing hash.
    const std::pair<std::string, long> cases[] = {
        {"uaid=abc&type=3&hash=" + good, 200},
        {"uaid=abc&type=3&hash=" + tr::md5Hex("abc3"), 403}, // hashed without the key
        {"uaid=abc&type=4&hash=" + good, 403},               // another type than hashed
        {"uaid=abc&type=3", 403},
        {"uaid=abc&type=3&hash=", 403},
        {"uaid=abc&type=three&hash=" + good, 400},
        {"uaid=abc&uaid=abd&type=3&hash=" + good, 400},
        {"uaid=%FF&type=3&hash=" + good, 400}, // not UTF-8
        {"type=3&hash=" + good, 400},
    };
    // This client is separate from the engine's and no engine runs here, so the loop below has to
    // poll it by hand. Its 5 second timeout is shorter than the loop's 10, so a stuck request
    // should end by itself first.
    tr::WebClient client;
    for (const auto& [query, status] : cases) {
        SCOPED_TRACE(query);
        auto r = client.get(endpoint.url() + query, 5);
        auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (!r->done() && std::chrono::steady_clock::now() < end)
            client.poll();
        ASSERT_TRUE(r->done());
        EXPECT_EQ(r->status(), status);
    }
    auto recs = endpoint.records();
    // Nine requests were made and only the first was accepted, so a single record shows that none
    // of the refused ones was stored.
    ASSERT_EQ(recs.size(), 1u);
    EXPECT_EQ(recs[0]["uaid"], "abc");
}

// A bridge that fails at step `failAt` (1..4; 0 = never) and notes each step.
struct StepBridge : tr::DeviceBridgeBackend {
    // Step 5, reading the string, can fail as well; the test below runs the values 0 to 5.
    int failAt;
    // Not owned: the vector must outlive every call made through the bridge.
    std::vector<std::string>* calls;
    StepBridge(int f, std::vector<std::string>* c) : failAt(f), calls(c) {}
    // The step is noted before it throws, so the failing call is the last entry in the list.
    void step(int n, const std::string& what) {
        calls->push_back(what);
        if (n == failAt) throw tr::DeviceBridgeError("step " + std::to_string(n) + " failed");
    }
    tr::DeviceRef findClass(const std::string& name) override {
        // Two classes are looked up in one read. The host activity's is step 1, and any other name
        // counts as step 3.
        bool host = name == tr::DeviceBridge::kHostActivityClass;
        step(host ? 1 : 3, "class " + name);
        // The number inside is a dummy. What matters is the description, which later steps build
        // their text from.
        return tr::DeviceRef(std::make_shared<int>(0), name);
    }
    tr::DeviceRef staticField(const tr::DeviceRef& cls, const std::string& field) override {
        step(2, cls.description() + "." + field);
        return tr::DeviceRef(std::make_shared<int>(1), "activity");
    }
    tr::DeviceRef callStatic(const tr::DeviceRef& cls, const std::string& m,
                             const tr::DeviceRef& arg) override {
        step(4, cls.description() + "." + m + "(" + arg.description() + ")");
        return tr::DeviceRef(std::make_shared<int>(2), "info");
    }
    std::string callString(const tr::DeviceRef& obj, const std::string& m) override {
        step(5, obj.description() + "." + m);
        return "0f0e0d0c-aaaa-bbbb-cccc-000000000001";
    }
};

TEST_F(Record, ReadingStopsAtTheFirstBridgeErrorAndKeepsUnset) {
    // In step order, so step n is entry n - 1.
    const std::vector<std::string> all = {
        "class org.trailrig.platform.HostActivity",
        "org.trailrig.platform.HostActivity.currentActivity",
        "class com.google.android.gms.ads.identifier.AdvertisingIdClient",
        "com.google.android.gms.ads.identifier.AdvertisingIdClient.getAdvertisingIdInfo(activity)",
        "info.getId",
    };
    for (int failAt = 0; failAt <= 5; ++failAt) {
        SCOPED_TRACE(failAt);
        lines.clear();
        std::vector<std::string> calls;
        // A fresh bridge for each round, writing into this round's list. The engine is reset at
        // the end of the round, before the list goes away.
        tr::DeviceBridge::setBackend(std::make_unique<StepBridge>(failAt, &calls));
        // Nothing is sent in this test, so the address only has to be present.
        recordConsent* rc = startRecord("http://127.0.0.1:9/addrecord.php?");
        ASSERT_NE(rc, nullptr);
        frames(1);
        if (failAt == 0) {
            EXPECT_EQ(calls, all);
            EXPECT_EQ(rc->advertisingId(), "0f0e0d0c-aaaa-bbbb-cccc-000000000001");
            EXPECT_FALSE(logged("advertising identifier not read"));
        } else {
            // With failAt 3, for example, the list must hold the first three entries and end with
            // the AdvertisingIdClient class: the failing step is included and nothing is called
            // after it.
            EXPECT_EQ(calls, std::vector<std::string>(all.begin(), all.begin() + failAt));
            EXPECT_EQ(rc->advertisingId(), "unset");
            EXPECT_TRUE(logged("recordConsent: advertising identifier not read: step " +
                               std::to_string(failAt) + " failed"));
        }
        engine.reset();
    }
}

} // namespace

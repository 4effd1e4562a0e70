// The house advert service as a plain state machine: its answers, their timing,
// the overlay and the failures that settings can ask for.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "engine/core/Log.h"
#include "engine/core/Settings.h"
#include "engine/render/DrawList.h"
#include "engine/services/AdvertService.h"

namespace {

// Records every answer as text; optionally asks again from inside an answer.
struct Listener final : tr::AdvertInitListener, tr::AdvertLoadListener, tr::AdvertShowListener {
    // Answers in the order they arrived; tests compare it whole, by size or by its last entry.
    std::vector<std::string> got;
    // Not owned. While set, each load failure calls load for the same unit from inside the
    // callback; null leaves the listener passive.
    tr::AdvertService* reloadOnFailure = nullptr;

    void onAdvertsReady() override { got.push_back("ready"); }
    void onAdvertsFailed(tr::AdvertError e, const std::string& m) override {
        // Init failures keep the message text. Load and show failures drop it, so the strings
        // expected for those end with the error name.
        got.push_back(std::string("init failed ") + tr::advertErrorName(e) + " - " + m);
    }
    void onAdvertLoaded(const std::string& u) override { got.push_back("loaded " + u); }
    void onAdvertLoadFailed(const std::string& u, tr::AdvertError e,
                            const std::string& m) override {
        got.push_back("load failed " + u + " " + tr::advertErrorName(e));
        if (reloadOnFailure) reloadOnFailure->load(u, this);
    }
    void onAdvertShowFailed(const std::string& u, tr::AdvertError e,
                            const std::string& m) override {
        got.push_back("show failed " + u + " " + tr::advertErrorName(e));
    }
    void onAdvertShowStart(const std::string& u) override { got.push_back("start " + u); }
    void onAdvertShowClick(const std::string& u) override { got.push_back("click " + u); }
    void onAdvertShowComplete(const std::string& u, tr::AdvertCompletion c) override {
        got.push_back("complete " + u + " " + tr::advertCompletionName(c));
    }
    // Gives an empty string before the first answer, so a comparison fails cleanly where back() on
    // an empty vector would be undefined.
    std::string last() const { return got.empty() ? "" : got.back(); }
};

// The times are far enough apart to test each alone: 0.6 s gets past an answer, the close button
// comes at 3 s, and the overlay ends at 10 s. Two pictures are enough to see them take turns.
tr::AdvertServiceConfig config() {
    tr::AdvertServiceConfig c;
    c.answerSeconds = 0.5;
    c.closeButtonSeconds = 3;
    c.showSeconds = 10;
    c.images = {"ui/advert_1.png", "ui/advert_2.png"};
    return c;
}

// Feeds the time in frame-sized ticks. The 1e-9 absorbs rounding in the summed t: 0.6 s at 1/60
// should be 36 ticks, and a sum landing just below 0.6 would otherwise add a 37th.
void run(tr::AdvertService& s, double seconds, double dt = 1.0 / 60.0) {
    for (double t = 0; t < seconds - 1e-9; t += dt)
        s.tick(dt);
}

class Adverts : public ::testing::Test {
  protected:
    // Must return void because of the ASSERT, which leaves only this helper: after a failure here
    // the calling test still carries on.
    void ready() {
        s.initialize("1234567", false, &l);
        run(s, 0.6);
        ASSERT_EQ(l.last(), "ready");
    }
    void loaded() {
        ready();
        s.load("Unit", &l);
        run(s, 0.6);
        ASSERT_EQ(l.last(), "loaded Unit");
    }
    tr::AdvertService s{config()};
    Listener l;
};

TEST_F(Adverts, AnswersComeAfterTheirDelayNeverInsideTheCall) {
    s.initialize("1234567", false, &l);
    EXPECT_TRUE(l.got.empty());
    EXPECT_EQ(s.state(), tr::AdvertService::State::Initialising);
    // Stops just short of the 0.5 s delay; the next tick brings the total to 0.51 s and releases
    // the answer.
    s.tick(0.49);
    EXPECT_TRUE(l.got.empty());
    s.tick(0.02);
    EXPECT_EQ(l.got, std::vector<std::string>{"ready"});
    EXPECT_EQ(s.state(), tr::AdvertService::State::Ready);

    s.load("Unit", &l);
    s.show("Other", &l); // answered on the next tick, even with no delay
    // The single entry is still "ready": neither load nor show has answered from inside its call.
    EXPECT_EQ(l.got.size(), 1u);
    s.tick(0.01);
    EXPECT_EQ(l.last(), "show failed Other NotLoaded");
    // The load has now waited 0.01 + 0.5 = 0.51 s. The refused show did not hold it back or hurry
    // it.
    s.tick(0.5);
    EXPECT_EQ(l.last(), "loaded Unit");
    EXPECT_TRUE(s.isLoaded("Unit"));
}

TEST_F(Adverts, GameIdentifierMustBeSevenDigits) {
    // The near misses include one digit too few, one too many, a letter, a space that brings the
    // length to seven, and seven full-width digits, which are not ASCII and take three bytes each
    // in UTF-8.
    for (std::string id : {"", "123456", "12345678", "12a4567", " 123456", "１２３４５６７"}) {
        SCOPED_TRACE(id);
        // A new service and listener for each identifier, so that no state or answer carries over
        // from the one before.
        tr::AdvertService svc(config());
        Listener li;
        svc.initialize(id, false, &li);
        run(svc, 1);
        EXPECT_EQ(li.last(),
                  "init failed InvalidGameId - the game identifier must be 7 decimal digits");
        EXPECT_EQ(svc.state(), tr::AdvertService::State::Failed);
        svc.load("Unit", &li); // a failed service loads nothing
        run(svc, 1);
        EXPECT_EQ(li.last(), "load failed Unit NotInitialised");
    }
}

TEST_F(Adverts, TestModeIsWhatTheGameAsksUnlessTheBuildForcesIt) {
    ready();
    EXPECT_EQ(s.requestedTestMode(), false);
    EXPECT_FALSE(s.testMode());
    auto c = config();
    c.forceTestMode = true;
    tr::AdvertService forced(c);
    forced.initialize("7654321", false, &l);
    run(forced, 1);
    // Forcing changes only the mode in effect; what the game asked for is still reported as it was
    // given.
    EXPECT_EQ(forced.requestedTestMode(), false);
    EXPECT_TRUE(forced.testMode());
}

TEST_F(Adverts, ShowUsesUpTheAdvertAndRunsTheOverlay) {
    loaded();
    s.show("Unit", &l);
    s.show("Unit", &l); // the same moment: the first one has it
    // The advert is spent by the call to show itself, before the tick that reports the start.
    EXPECT_FALSE(s.isLoaded("Unit"));
    s.tick(1.0 / 60);
    // Both answers come in the same tick and in the order of the calls, so the start is second to
    // last.
    EXPECT_EQ(l.got[l.got.size() - 2], "start Unit");
    EXPECT_EQ(l.last(), "show failed Unit AlreadyShowing");
    ASSERT_TRUE(s.overlay().visible);
    EXPECT_EQ(s.overlay().image, "ui/advert_1.png");
    EXPECT_FALSE(s.overlay().closeButton);
    EXPECT_FALSE(s.pressClose()); // no close button yet

    // Another unit's advert cannot go on top of this one.
    s.load("Second", &l);
    run(s, 0.6);
    s.show("Second", &l);
    s.tick(1.0 / 60);
    EXPECT_EQ(l.last(), "show failed Second AlreadyShowing");

    EXPECT_TRUE(s.pressAdvert());
    s.tick(1.0 / 60);
    EXPECT_EQ(l.last(), "click Unit");
    // Since the tick that reported the start there have been 36 + 1 + 1 + 150 = 188 ticks, about
    // 3.13 s: past the 3 s of the close button and well short of the 10 s end.
    run(s, 2.5);
    EXPECT_TRUE(s.overlay().closeButton);
    EXPECT_TRUE(s.pressClose());
    // The overlay goes at once, while the completion is reported by the next tick, like other
    // answers.
    EXPECT_FALSE(s.overlay().visible);
    s.tick(1.0 / 60);
    EXPECT_EQ(l.last(), "complete Unit Completed");

    // The next advert of the unit is the next picture.
    s.load("Unit", &l);
    run(s, 0.6);
    s.show("Unit", &l);
    s.tick(1.0 / 60);
    EXPECT_EQ(s.overlay().image, "ui/advert_1.png"); // "Second" took advert_2
    // Nobody presses anything this time, so the 10 s run out and the completion is Expired, not
    // Completed.
    run(s, 10.1);
    EXPECT_FALSE(s.overlay().visible);
    EXPECT_EQ(l.last(), "complete Unit Expired");
}

TEST_F(Adverts, PointerPressesGoToTheCloseButtonOrThePicture) {
    loaded();
    const tr::Vec2 screen(1280, 720);
    // The advert is loaded but not shown, and that alone must not swallow presses.
    EXPECT_FALSE(s.pointerPress({640, 360}, screen)); // nothing on screen
    s.show("Unit", &l);
    s.tick(1.0 / 60);
    tr::Vec4 close = tr::AdvertService::closeButtonRect(screen);
    // The rectangle holds x, y, width and height, so this is the middle of the button.
    tr::Vec2 onClose(close.x + close.z / 2, close.y + close.w / 2);
    EXPECT_TRUE(s.pointerPress(onClose, screen)); // before the button shows: the picture
    s.tick(1.0 / 60);
    EXPECT_EQ(l.last(), "click Unit");

    tr::DrawList d;
    s.draw(d, screen);
    ASSERT_EQ(d.quads().size(), 2u); // backdrop and picture
    EXPECT_EQ(d.quads()[1].texture, "ui/advert_1.png");
    EXPECT_EQ(d.quads()[1].size, tr::Vec2(1280, 720));

    run(s, 3);
    // Emptied before each draw so that the counts cover one draw alone.
    d.clear();
    s.draw(d, screen);
    ASSERT_EQ(d.quads().size(), 3u);
    EXPECT_EQ(d.quads()[2].texture, "ui/icon_close.png");
    // The same point as before now closes the overlay, because the button is showing.
    EXPECT_TRUE(s.pointerPress(onClose, screen));
    EXPECT_FALSE(s.overlay().visible);
    d.clear();
    s.draw(d, screen);
    EXPECT_TRUE(d.quads().empty());
}

TEST_F(Adverts, FailuresAskedForBySettingsComeWithTheirError) {
    auto c = config();
    c.failInit = tr::AdvertError::NetworkDown;
    tr::AdvertService down(c);
    down.initialize("1234567", false, &l);
    run(down, 1);
    EXPECT_EQ(l.last(), "init failed NetworkDown - the advert network cannot be reached");

    ready();
    // Set on the running service: a changed setting applies to later requests without building a
    // new service.
    s.config().failLoad = tr::AdvertError::NoFill;
    s.load("Unit", &l);
    run(s, 1);
    EXPECT_EQ(l.last(), "load failed Unit NoFill");
    s.config().failLoad.reset();
    s.config().failShow = tr::AdvertError::DisplayFailed;
    // This load has to succeed, or the show would fail with NotLoaded and never reach failShow.
    s.load("Unit", &l);
    run(s, 1);
    s.show("Unit", &l);
    s.tick(0.1);
    EXPECT_EQ(l.last(), "show failed Unit DisplayFailed");
    EXPECT_FALSE(s.overlay().visible);

    // With no pictures a load ends in NoFill even though failLoad was reset above.
    s.config().images.clear(); // no house adverts at all
    s.load("Empty", &l);
    run(s, 1);
    EXPECT_EQ(l.last(), "load failed Empty NoFill");
    s.load("", &l);
    run(s, 1);
    EXPECT_EQ(l.last(), "load failed  InvalidArgument");
}

// A listener that reloads from inside a failure is answered one tick later,
// even when answers take no time: no recursion and no spinning inside a tick.
TEST_F(Adverts, AskingAgainFromAnAnswerWaitsForTheNextTick) {
    s.config().answerSeconds = 0;
    ready();
    s.config().failLoad = tr::AdvertError::NetworkDown;
    l.reloadOnFailure = &s;
    s.load("Unit", &l);
    for (int i = 1; i <= 5; ++i) {
        s.tick(0.01);
        // Each tick delivers one failure, whose callback queues the next load. Answering that load
        // in the same tick would push the count ahead of i.
        EXPECT_EQ(s.counts().loadFailed, i);
    }
    // The load asked for by the fifth failure is still waiting.
    EXPECT_EQ(s.pendingAnswers(), 1u);
}

TEST_F(Adverts, GoneListenersAreNotCalled) {
    auto gone = std::make_unique<Listener>();
    s.initialize("1234567", false, gone.get());
    // Freed while the init answer is still pending; the state must reach Ready without anyone to
    // tell.
    gone.reset();
    run(s, 1); // ASan would report a call into the freed listener
    EXPECT_EQ(s.state(), tr::AdvertService::State::Ready);

    auto shower = std::make_unique<Listener>();
    s.load("Unit", shower.get());
    run(s, 1);
    s.show("Unit", shower.get());
    s.tick(0.01);
    ASSERT_TRUE(s.overlay().visible);
    shower.reset();
    // The click, and later the end of the overlay, both have a freed listener as their target.
    s.pressAdvert();
    run(s, 11); // the overlay still closes by itself
    EXPECT_FALSE(s.overlay().visible);
}

TEST(AdvertSettings, FailureAndTimeSettingsAreReadWithSensibleFallbacks) {
    std::vector<std::string> lines;
    // The sink holds a reference to the local lines, so it must be removed before the test
    // returns. The checks are EXPECTs, which do not return early and skip that.
    tr::setLogSink([&](const std::string& l) { lines.push_back(l); }, true);
    struct Case {
        nlohmann::json value;
        std::optional<tr::AdvertError> load;
        bool logs;
    };
    // Values that mean off give no failure, true means NoFill, and an error name means that error.
    // An unknown name still fails, as Unknown, and is logged; a value of the wrong type is logged
    // and ignored.
    const Case cases[] = {
        {"", std::nullopt, false},
        {false, std::nullopt, false},
        {nullptr, std::nullopt, false},
        {"none", std::nullopt, false},
        {true, tr::AdvertError::NoFill, false},
        {"true", tr::AdvertError::NoFill, false},
        {"NetworkDown", tr::AdvertError::NetworkDown, false},
        {"NoSuchError", tr::AdvertError::Unknown, true},
        {nlohmann::json::array(), std::nullopt, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value.dump());
        lines.clear();
        tr::Settings s;
        s.set("advertFailLoad", c.value);
        auto cfg = tr::advertConfigFromSettings(s);
        EXPECT_EQ(cfg.failLoad, c.load);
        // The load setting must not leak into the init failure.
        EXPECT_FALSE(cfg.failInit);
        EXPECT_EQ(!lines.empty(), c.logs);
    }
    tr::Settings s;
    s.set("advertShowSeconds", "soon");
    s.set("advertAnswerSeconds", -1);
    s.set("advertCloseButtonSeconds", 1.5);
    s.set("advertTestMode", true);
    lines.clear();
    auto cfg = tr::advertConfigFromSettings(s);
    // Compared with a default-built config, so the test still holds if the defaults change.
    EXPECT_EQ(cfg.showSeconds, tr::AdvertServiceConfig{}.showSeconds);
    EXPECT_EQ(cfg.answerSeconds, tr::AdvertServiceConfig{}.answerSeconds);
    EXPECT_EQ(cfg.closeButtonSeconds, 1.5);
    EXPECT_TRUE(cfg.forceTestMode);
    // One line each for the text "soon" and the negative time; the two good values log nothing.
    EXPECT_EQ(lines.size(), 2u);
    tr::setLogSink(nullptr);
}

} // namespace

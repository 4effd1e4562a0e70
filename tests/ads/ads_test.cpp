// MyAds, AdsInitializer and AdsFirstLoad over the engine's house advert
// service, run headless frame by frame.
#include <cmath>

#include "ads/MyAds.h"
#include "ads_fixture.h"
#include "engine/render/DrawList.h"
#include "engine/services/AdvertService.h"

namespace {

class Ads : public adstest::EngineTest {
  protected:
    void startAdverts() {
        start();
        ASSERT_TRUE(loadJson(adstest::kAdvertsScene));
        ads = MyAds::oo.get();
        ASSERT_NE(ads, nullptr);
    }
    // Runs frames until the advert is ready (or `limit` seconds pass).
    bool runUntilReady(double limit = 5) {
        for (int i = 0; i < limit * 60 && !ads->isReady; ++i)
            frames(1);
        return ads->isReady;
    }
    MyAds* ads = nullptr;
};

TEST_F(Ads, FirstLoadFollowsInitialisationThenShowReloadsAtOnce) {
    startAdverts();
    EXPECT_FALSE(ads->isReady);
    EXPECT_EQ(count("Loading Ad: "), 0); // nothing before the service is up
    ASSERT_TRUE(runUntilReady());
    ASSERT_GE(lines.size(), 2u);
    EXPECT_EQ(lines[0].text, "Advert service initialisation complete.");
    EXPECT_EQ(lines[1].text, "Loading Ad: Interstitial_Android");

    // Two callers in the same moment: only the first shows.
    auto& svc = tr::adverts();
    int shows = 0;
    for (int caller = 0; caller < 2; ++caller)
        if (MyAds::oo->isReady) {
            MyAds::oo->ShowAd();
            ++shows;
        }
    EXPECT_EQ(shows, 1);
    EXPECT_FALSE(ads->isReady);
    EXPECT_EQ(lines[lines.size() - 2].text, "Showing Ad: Interstitial_Android");
    EXPECT_EQ(lines.back().text, "Loading Ad: Interstitial_Android");
    EXPECT_EQ(svc.counts().loadRequests, 2);

    frames(1);
    EXPECT_TRUE(svc.overlay().visible);
    ASSERT_TRUE(runUntilReady()); // the next one loads while this one is on screen
    EXPECT_TRUE(svc.overlay().visible);
    simulate(10);
    EXPECT_FALSE(svc.overlay().visible);
    EXPECT_EQ(svc.counts().showCompleted, 1);
    EXPECT_EQ(count("Error"), 0);
}

TEST_F(Ads, LoadedAdvertStaysReadyAndPauseDoesNotStopLoading) {
    startAdverts();
    engine->setTimeScale(0); // a paused stage or a waiting course
    ASSERT_TRUE(runUntilReady());
    engine->setTimeScale(1);
    simulate(120);
    EXPECT_TRUE(ads->isReady);
    EXPECT_EQ(tr::adverts().counts().loadRequests, 1);
}

TEST_F(Ads, InitialisationAlwaysAsksWithTestModeOff) {
    settings = {{"advertTestMode", "true"}}; // the build may still force it
    startAdverts();
    simulate(1);
    EXPECT_EQ(tr::adverts().requestedTestMode(), false);
    EXPECT_TRUE(tr::adverts().testMode());
    EXPECT_EQ(tr::adverts().gameId(), "4817302");
}

TEST_F(Ads, FailedInitialisationIsLoggedOnceAndNoAdvertIsAskedFor) {
    const std::pair<std::vector<std::pair<std::string, std::string>>, std::string> cases[] = {
        {{{"advertFailInit", "NetworkDown"}},
         "Advert service initialisation failed: NetworkDown - the advert network cannot be "
         "reached"},
        {{{"advertGameId", "12345"}},
         "Advert service initialisation failed: InvalidGameId - the game identifier must be 7 "
         "decimal digits"},
    };
    for (const auto& [set, line] : cases) {
        SCOPED_TRACE(line);
        lines.clear();
        settings = set;
        startAdverts();
        simulate(30);
        EXPECT_EQ(count("Advert service initialisation"), 1);
        EXPECT_TRUE(logged(line));
        EXPECT_EQ(count("Loading Ad: "), 0);
        EXPECT_FALSE(ads->isReady);
        engine.reset();
    }
}

// The mended retry: one log line and one new request per failure, after a wait
// of 1 s, doubling to at most 60 s; a loaded advert resets the wait.
TEST_F(Ads, FailingLoadsRetryWithGrowingWaitsAndResetOnSuccess) {
    settings = {{"advertFailLoad", "NoFill"}};
    startAdverts();
    bool everReady = false;
    for (int i = 0; i < 300 * 60; ++i) {
        frames(1);
        everReady = everReady || ads->isReady;
    }
    EXPECT_FALSE(everReady);
    auto errors = linesStarting("Error loading Ad Unit: ");
    auto loads = linesStarting("Loading Ad: ");
    ASSERT_GE(errors.size(), 9u);
    EXPECT_EQ(errors[0].text,
              "Error loading Ad Unit: Interstitial_Android - NoFill - no advert is available");
    // Every failure but the last one (whose retry is still waiting) led to exactly one new request.
    EXPECT_EQ(loads.size(), errors.size() + (ads->retryDueAt() < 0 ? 1 : 0));
    const double expected[] = {1, 2, 4, 8, 16, 32, 60, 60};
    for (size_t i = 0; i < std::size(expected); ++i) {
        double waited = loads[i + 1].realTime - errors[i].realTime;
        EXPECT_NEAR(waited, expected[i], 1.5 / 60) << "after failure " << i + 1;
    }

    // The network comes back: the waiting retry loads, and the next failure waits 1 s again.
    tr::adverts().config().failLoad.reset();
    for (int i = 0; i < 61 * 60 && !ads->isReady; ++i)
        frames(1);
    ASSERT_TRUE(ads->isReady);
    EXPECT_EQ(ads->failuresInARow(), 0);
    tr::adverts().config().failLoad = tr::AdvertError::NetworkDown;
    size_t before = linesStarting("Error loading").size();
    ads->ShowAd(); // its own reload fails
    for (int i = 0; i < 5 * 60 && linesStarting("Error loading").size() == before; ++i)
        frames(1);
    auto err = linesStarting("Error loading").back();
    loads = linesStarting("Loading Ad: ");
    simulate(1.1);
    ASSERT_GT(linesStarting("Loading Ad: ").size(), loads.size());
    EXPECT_NEAR(linesStarting("Loading Ad: ").back().realTime - err.realTime, 1.0, 1.5 / 60);
}

TEST_F(Ads, FailedShowIsLoggedAndTheAdvertAlreadyLoadingMakesItReadyAgain) {
    settings = {{"advertFailShow", "DisplayFailed"}};
    startAdverts();
    ASSERT_TRUE(runUntilReady());
    ads->ShowAd();
    frames(2);
    EXPECT_TRUE(logged("Error showing Ad Unit Interstitial_Android: DisplayFailed - the advert "
                       "could not be displayed"));
    EXPECT_FALSE(ads->isReady);
    EXPECT_FALSE(tr::adverts().overlay().visible);
    ASSERT_TRUE(runUntilReady());
    simulate(5);
    // The first load and ShowAd's reload; the retry was not needed once that one loaded.
    EXPECT_EQ(count("Loading Ad: "), 2);
}

TEST_F(Ads, AdvertsObjectOutlivesSceneLoads) {
    startAdverts();
    ASSERT_TRUE(runUntilReady());
    ASSERT_TRUE(engine->loadSceneNow("core_probe"));
    frames(2);
    EXPECT_EQ(MyAds::oo.get(), ads);
    EXPECT_TRUE(MyAds::oo->isReady);
    MyAds::oo->ShowAd();
    frames(1);
    EXPECT_TRUE(tr::adverts().overlay().visible);
    ASSERT_TRUE(engine->loadSceneNow("core_probe_next"));
    EXPECT_TRUE(tr::adverts().overlay().visible); // the advert is not part of any scene
    ASSERT_TRUE(runUntilReady());
    EXPECT_EQ(tr::adverts().counts().initRequests, 1);
}

// The real boot scene: MyAds is set before the menu starts and the menu gets
// its advert from the same instance.
TEST_F(Ads, BootSceneCarriesTheAdvertsIntoTheMenu) {
    start();
    ASSERT_TRUE(engine->loadSceneNow("boot"));
    ASSERT_TRUE(MyAds::oo);
    ads = MyAds::oo.get();
    for (int i = 0; i < 600 && engine->sceneName() != "menu"; ++i)
        frames(1);
    ASSERT_EQ(engine->sceneName(), "menu");
    EXPECT_EQ(MyAds::oo.get(), ads);
    ASSERT_TRUE(runUntilReady());
}

// While an advert shows, its picture and, later, its close button are the last
// quads of the frame's overlay, over every control.
TEST_F(Ads, OverlayIsDrawnOverTheFrameUntilItCloses) {
    tr::OverlayReader reading; // the test looks at what is drawn
    startAdverts();
    ASSERT_TRUE(runUntilReady());
    auto hasQuad = [](const std::string& texture) {
        for (auto& q : tr::overlayDrawList().quads())
            if (q.texture == texture) return true;
        return false;
    };
    ads->ShowAd();
    frames(1);
    const std::string picture = tr::adverts().overlay().image;
    EXPECT_EQ(picture.rfind("ui/advert_", 0), 0u);
    EXPECT_TRUE(hasQuad(picture));
    EXPECT_FALSE(hasQuad("ui/icon_close.png"));
    simulate(3.1);
    EXPECT_EQ(tr::overlayDrawList().quads().back().texture, "ui/icon_close.png");
    EXPECT_TRUE(tr::adverts().pressClose());
    frames(1);
    EXPECT_FALSE(hasQuad(picture));
    EXPECT_EQ(tr::adverts().counts().showCompleted, 1);
}

} // namespace

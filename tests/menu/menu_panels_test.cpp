// The menu's panels, history, banners, level choice and menu adverts, through
// the real boot and menu scenes.
#include "menu_fixture.h"

#include <algorithm>

#include "engine/services/AdvertService.h"
#include "engine/services/UrlOpener.h"

namespace menutest {
namespace {

using Panels = MenuTest;

TEST_F(Panels, FirstLaunchOpensOnlyTheFirstStageAndCourse) {
    boot();
    EXPECT_EQ(menu()->menuMap, std::vector<int32_t>{0});
    EXPECT_EQ(shownPanel(), 0);

    menu()->prepareLvlMenu();
    EXPECT_EQ(sprite("btnLevel1"), "ui/stage_open.png");
    EXPECT_EQ(text("numL1"), "1");
    for (int n = 2; n <= 15; ++n) {
        std::string b = "btnLevel" + std::to_string(n);
        EXPECT_EQ(sprite(b), "ui/stage_locked.png") << b;
        EXPECT_EQ(text("numL" + std::to_string(n)), "") << b;
        // The face only: the press is refused by loadStageLvl.
        EXPECT_TRUE(interactable(b)) << b;
    }

    // Every location: stage 1 open, the rest of its stages locked, no more buttons.
    const int stages[] = {7, 2, 7, 4};
    for (int loc = 0; loc < 4; ++loc) {
        menu()->setLocationStages(loc);
        EXPECT_EQ(data().lvlLocation, loc);
        for (int n = 1; n <= 7; ++n) {
            std::string b = "btnLevelN" + std::to_string(n);
            SCOPED_TRACE("location " + std::to_string(loc) + " " + b);
            EXPECT_EQ(visible(b), n <= stages[loc]);
            EXPECT_EQ(interactable(b), n == 1);
            if (n > stages[loc]) continue;
            EXPECT_EQ(sprite(b), n == 1 ? "ui/stage_open.png" : "ui/stage_locked.png");
            EXPECT_EQ(text("numN" + std::to_string(n)), n == 1 ? "1" : "");
        }
    }
}

// lastLvlN has one entry per location, and stage n is open while n <= entry + 1. The 3 of location
// 0 opens stages 1 to 4. The 1 of location 1 opens stage 2, the last one there, so stage 3 is
// hidden rather than locked.
TEST_F(Panels, ProgressOpensTheStagesUpToTheNextOne) {
    boot();
    data().lastLvlN = {3, 1, 0, 0};
    menu()->setLocationStages(0);
    for (int n = 1; n <= 7; ++n)
        EXPECT_EQ(interactable("btnLevelN" + std::to_string(n)), n <= 4) << n;
    EXPECT_EQ(text("numN4"), "4");
    menu()->setLocationStages(1);
    EXPECT_TRUE(interactable("btnLevelN2"));
    EXPECT_FALSE(visible("btnLevelN3"));
}

TEST_F(Panels, StageAndCourseButtonsShowTheirBestTimes) {
    boot();
    data().lastLvlN = {2, 0, 0, 0};
    // The key ends in the location digit and then the stage digit: lvlTimeN02 is stage 2 of
    // location 0, lvlTimeN11 is stage 1 of location 1.
    prefs().setFloat("lvlTimeN02", 65.25f);
    prefs().setFloat("lvlTimeN05", 30.0f); // a locked stage shows no time
    prefs().setFloat("lvlTimeN11", 9.95f);
    menu()->setLocationStages(0);
    EXPECT_EQ(text("txtBestN1"), "");
    // 65.25 s must read 1:05.2 while 9.95 s, checked below, must carry over to 0:10.0, so neither
    // cutting the tenths nor rounding every half up would pass both.
    EXPECT_EQ(text("txtBestN2"), "1:05.2");
    EXPECT_EQ(text("txtBestN3"), "");
    EXPECT_EQ(text("txtBestN5"), "");
    EXPECT_EQ(text("numN2"), "2"); // the number stays the first label
    menu()->setLocationStages(1);
    EXPECT_EQ(text("txtBestN1"), "0:10.0");
    EXPECT_EQ(text("txtBestN2"), "");

    // lastLvl 2 opens courses 1 to 3. Course 2 is open but has no time and course 4 has a time but
    // is locked, so both labels must be empty, for different reasons.
    prefs().setInt("lastLvl", 2);
    prefs().setFloat("timeL1", 3.0f);
    prefs().setFloat("timeL3", 130.0f);
    prefs().setFloat("timeL4", 50.0f);
    menu()->prepareLvlMenu();
    EXPECT_EQ(text("txtBestL1"), "0:03.0");
    EXPECT_EQ(text("txtBestL2"), "");
    EXPECT_EQ(text("txtBestL3"), "2:10.0");
    EXPECT_EQ(text("txtBestL4"), "");
    EXPECT_EQ(text("numL3"), "3");
    EXPECT_EQ(text("numL4"), "");
}

// Course n loads when n <= lastLvl + 1: with lastLvl 1, course 2 loads and course 3 is refused.
TEST_F(Panels, LoadStageLvlLoadsOnlyOpenCourses) {
    struct Case {
        int lastLvl, n;
        const char* loads; // nullptr: nothing happens
    } cases[] = {
        {0, 1, "level1"}, {1, 3, nullptr}, {2, 3, "level3"}, {1, 2, "level2"}, {0, 2, nullptr}};
    for (const Case& c : cases) {
        SCOPED_TRACE("lastLvl " + std::to_string(c.lastLvl) + ", course " + std::to_string(c.n));
        // A case that loads leaves the menu scene, so the next one needs a fresh boot.
        boot();
        prefs().setInt("lastLvl", c.lastLvl);
        data().lvlType = 1;
        data().currLevel = 4;
        data().lvlCar = "RW2_1-5";
        std::string before = data().levelToLoad;
        menu()->loadStageLvl(c.n);
        if (c.loads) {
            EXPECT_EQ(data().levelToLoad, c.loads);
            EXPECT_TRUE(engine->sceneLoadPending());
            frame();
            EXPECT_EQ(engine->sceneName(), "levelload");
        } else {
            EXPECT_EQ(data().levelToLoad, before);
            EXPECT_FALSE(engine->sceneLoadPending());
        }
        // The level choice of the stages is not touched.
        EXPECT_EQ(data().lvlType, 1);
        EXPECT_EQ(data().currLevel, 4);
        EXPECT_EQ(data().lvlCar, "RW2_1-5");
    }
}

TEST_F(Panels, BackWalksTheHistoryAndStaysOnTheMainPanel) {
    boot();
    MainMenu* m = menu();
    // Opening a panel appends it to menuMap even when it is already on show, and a negative number
    // takes the last entry off: {0,1,1}, then {0,1}, then {0}.
    m->setMenuPanel(1);
    m->setMenuPanel(1);
    EXPECT_EQ(m->menuMap, (std::vector<int32_t>{0, 1, 1}));
    EXPECT_EQ(shownPanel(), 1);

    m->setMenuPanel(-1);
    EXPECT_EQ(shownPanel(), 1); // the same panel twice needs two backs
    // The back key is the other way back.
    engine->input().setKey("escape", true);
    frame();
    engine->input().setKey("escape", false);
    EXPECT_EQ(m->menuMap, std::vector<int32_t>{0});
    EXPECT_EQ(shownPanel(), 0);
    std::string banners = bannersShown();
    EXPECT_EQ(std::count(banners.begin(), banners.end(), '1'), 1) << banners; // one, freshly drawn

    // Nothing to go back to: still the main panel, any negative number alike.
    m->setMenuPanel(-1);
    m->setMenuPanel(-7);
    EXPECT_EQ(m->menuMap, std::vector<int32_t>{0});
    EXPECT_EQ(shownPanel(), 0);

    // A panel the scene does not have is refused and leaves the history alone.
    m->setMenuPanel(7);
    // 7 lies below panel 9, which the car choice uses, so a plain upper limit would let it
    // through; 40 is far above it.
    m->setMenuPanel(40);
    EXPECT_EQ(m->menuMap, std::vector<int32_t>{0});
    EXPECT_EQ(shownPanel(), 0);
    EXPECT_TRUE(logged("MainMenu: there is no panel 40"));
}

TEST_F(Panels, BannerDrawsFollowTheWeights) {
    // The rows hold both ends of each band of a draw from 1 to 100: 1-39 shows the first banner,
    // 40-59 the second, 60-79 the third and 80-100 the fourth, which makes the weights 39, 20, 20
    // and 21.
    struct Case {
        int r;
        const char* shown;
    } cases[] = {{1, "1000"},  {39, "1000"}, {40, "0100"}, {59, "0100"},
                 {60, "0010"}, {79, "0010"}, {80, "0001"}, {100, "0001"}};
    boot();
    for (const Case& c : cases) {
        int r = c.r;
        int lo = 0, hi = 0;
        // The hook also notes the bounds it is asked for, because a forced r alone would not prove
        // that the draw runs over 1 to 100. It stays in place after one draw, so showBanner2 gets
        // the same r.
        engine->random().forceNext([&](int l, int h) {
            lo = l;
            hi = h;
            return r;
        });
        menu()->showBanner();
        EXPECT_EQ(bannersShown(), c.shown) << "r = " << r;
        EXPECT_EQ(lo, 1);
        EXPECT_EQ(hi, 100);
        menu()->showBanner2();
        EXPECT_EQ(bannersShown(true), c.shown) << "second set, r = " << r;
    }
    // The hook refers to locals of the loop body, so it has to go before anything draws again.
    engine->random().forceNext(nullptr);
}

TEST_F(Panels, ReturningToTheMainPanelDrawsABanner) {
    boot();
    int draws = 0;
    // The first draw gives 90, the fourth banner. A second draw would give 10 and show the first
    // banner, so drawing twice fails the test.
    engine->random().forceNext([&](int, int) { return ++draws == 1 ? 90 : 10; });
    menu()->setMenuPanel(3);
    EXPECT_EQ(draws, 0);
    menu()->setMenuPanel(-1);
    EXPECT_EQ(draws, 1);
    EXPECT_EQ(bannersShown(), "0001");
    engine->random().forceNext(nullptr);
}

// The menu start draws a banner twice (opening the main panel, then once
// more); the second draw is the one on show.
TEST_F(Panels, TheMenuStartsSecondBannerDrawIsTheOneShown) {
    boot();
    // The later draw is the larger in one pair and the smaller in the other, so code that kept the
    // first draw or the largest one would fail.
    for (auto draws : {std::pair{10, 90}, std::pair{90, 45}}) {
        int n = 0;
        engine->random().forceNext([&](int lo, int hi) {
            EXPECT_EQ(lo, 1);
            EXPECT_EQ(hi, 100);
            return ++n == 1 ? draws.first : draws.second;
        });
        reenterMenu();
        engine->random().forceNext(nullptr);
        EXPECT_EQ(n, 2);
        EXPECT_EQ(bannersShown(), draws.second == 90 ? "0001" : "0100");
    }
}

TEST_F(Panels, MenuAdvertsFollowTheMeasuredRate) {
    boot();
    // With the record's counters at 1 and 2, the starts that show one.
    std::vector<int> expected = {2, 5, 8, 11, 15, 18, 21, 24, 28};
    int requestsBefore = tr::adverts().counts().showRequests;
    std::vector<int> shown;
    ASSERT_FLOAT_EQ(data().menuAS, 1.0f);
    ASSERT_FLOAT_EQ(data().menuLC, 3.0f); // the boot's own menu start was the first
    // Start s raises menuLC to s + 2, and an advert is due when menuAS / menuLC is low enough,
    // with the limit at 0.31; showing it raises menuAS. Start 2 gives 1/4 and shows one. Starts 3
    // and 4 give 2/5 and 2/6, too high, and start 5 gives 2/7 = 0.286. Start 14 gives 5/16 =
    // 0.3125, just too high, so that advert waits until 15.
    for (int start = 2; start <= 28; ++start) {
        MyAds::oo->isReady = true; // an advert always waiting
        float before = data().menuAS;
        reenterMenu();
        if (data().menuAS != before) shown.push_back(start);
    }
    EXPECT_EQ(shown, expected);
    EXPECT_FLOAT_EQ(data().menuLC, 30.0f);
    EXPECT_EQ(tr::adverts().counts().showRequests - requestsBefore,
              static_cast<int>(expected.size()));
}

TEST_F(Panels, NoMenuAdvertWhenNoneIsReady) {
    boot();
    MyAds::oo->isReady = false;
    reenterMenu(); // the second start, which would show one
    // 1/4 is low enough, but menuAS counts adverts shown and stays put. menuLC still counts the
    // start, so the quotient keeps falling while no advert is ready.
    EXPECT_FLOAT_EQ(data().menuAS, 1.0f);
    EXPECT_FLOAT_EQ(data().menuLC, 4.0f);
}

// Formed in double precision, 31/100 would equal the constant 0.31; in single precision it lands
// just above it and is not due. 9/29 = 0.3103 and 9/30 = 0.3 are the quotients of starts 27 and 28
// in the rate test above.
TEST_F(Panels, TheAdvertQuotientIsFormedInSinglePrecision) {
    EXPECT_FALSE(MainMenu::advertDue(31.0f, 100.0f)); // 0.31f lies above 0.31
    EXPECT_TRUE(MainMenu::advertDue(30.0f, 100.0f));
    EXPECT_FALSE(MainMenu::advertDue(9.0f, 29.0f));
    EXPECT_TRUE(MainMenu::advertDue(9.0f, 30.0f));
}

TEST_F(Panels, InsideTheEditorNoCounterMovesAndNoAdvertShows) {
    boot(/*editor=*/1);
    int requestsBefore = tr::adverts().counts().showRequests;
    for (int i = 0; i < 5; ++i) {
        MyAds::oo->isReady = true;
        reenterMenu();
    }
    EXPECT_FLOAT_EQ(data().menuAS, 1.0f);
    // Still the record's own 2: the menu start inside boot is not counted either, or this would
    // read 3.
    EXPECT_FLOAT_EQ(data().menuLC, 2.0f);
    EXPECT_EQ(tr::adverts().counts().showRequests, requestsBefore);
}

TEST_F(Panels, EveryMenuStartPutsBackTheDefaultCarAndNormalTime) {
    boot();
    data().lvlCar = "RW3_1-5";
    engine->setTimeScale(0);
    reenterMenu();
    EXPECT_EQ(data().lvlCar, "RW1_1-5");
    EXPECT_EQ(engine->timeScale(), 1.0f);
}

TEST_F(Panels, FreeLevelsAndWholeSceneNamesGoThroughTheLoadingScene) {
    boot();
    data().lvlType = 1;
    menu()->loadFreeLvl("proving");
    EXPECT_EQ(data().levelToLoad, "proving");
    // The call leaves lvlType as it was, so a caller that wants free driving has to set it to 0
    // itself.
    EXPECT_EQ(data().lvlType, 1);
    EXPECT_TRUE(engine->sceneLoadPending());
    frame();
    EXPECT_EQ(engine->sceneName(), "levelload");
}

TEST_F(Panels, BannersOpenTheirAddressFromTheSettings) {
    restart();
    // The address has to be in the settings before the boot scene runs, hence restart and a load
    // by hand instead of boot().
    engine->settings().set("bannerUrl3", "https://trailrig.example/snow-pass");
    ASSERT_TRUE(engine->loadSceneNow("boot"));
    frames(3);
    ASSERT_EQ(engine->sceneName(), "menu");
    tr::UrlOpener::clearOpened();
    // The banner on show is random here, so the click goes straight to the button and not through
    // the pointer.
    find("btnB3")->get<tr::UiButton>()->click();
    EXPECT_EQ(tr::UrlOpener::opened(),
              std::vector<std::string>{"https://trailrig.example/snow-pass"});

    // The address reaches the opener unchanged; the opener itself takes only web addresses.
    menu()->clickBanner("file:///etc/passwd");
    EXPECT_EQ(tr::UrlOpener::opened().size(), 1u);
    EXPECT_TRUE(logged("url: refused to open 'file:///etc/passwd'"));
}

} // namespace
} // namespace menutest

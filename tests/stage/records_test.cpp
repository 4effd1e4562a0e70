// With the game-state record: the level choice, the control layout from the
// options, the best times and progress on finishing, and where leave, replay
// and next lead.
#include "ads/MyAds.h"
#include "engine/ui/UiSlider.h"
#include "stage/course_fixture.h"
#include "state/gameData.h"

namespace {

using stagetest::CourseSpec;
using stagetest::CourseTest;

// Plays stages with a game-state record present and checks what the stage controller takes from it
// and writes back. SetUp seeds the record with stage 3 and progress {2, 0, 0, 0}; a test then
// changes fields through d, builds or loads the scene, and in the finish tests passes gates 1 and
// 2. Fields have to be set before build(), since the level choice, controls and buttons are
// expected to follow the record as it stands then. Tests with several cases call TearDown and
// SetUp in between, which assigns d anew, so changes made for an earlier case must be made again.
class RecordTest : public CourseTest {
  protected:
    DATA* d = nullptr;
    void SetUp() override {
        CourseTest::SetUp();
        d = stageRecord(3, {2, 0, 0, 0});
        ASSERT_TRUE(d);
    }
    // Plays the stage through, spending `seconds` of stage time before the finish.
    float playThrough(float seconds) {
        build();
        frames(30);
        startLevel();
        simulate(seconds);
        // Gate 0 is the start, so a course of three gates needs 1 and then 2, which carries the
        // finish flag.
        placeInGate(1);
        placeInGate(2);
        EXPECT_TRUE(gc()->FINISH);
        // The controller's own time, not `seconds`, is what a caller can compare with the stored
        // best time.
        return gc()->stageTime();
    }
};

TEST_F(RecordTest, TheLevelChoiceComesFromTheRecord) {
    d->lvlType = 0;
    d->currLevel = 2;
    d->lvlCar = "RW3_1-5";
    build(); // the scene says a stage of level 1
    EXPECT_FALSE(gc()->debug);
    EXPECT_EQ(gc()->lvlType, 0);
    EXPECT_EQ(gc()->level, 2);
    EXPECT_EQ(truck()->name(), "RW3_1-5");
}

TEST_F(RecordTest, FinishRecordsAndProgress) {
    // The stage is covered once progress has reached its number: for stage 3, progress 2 rises to
    // 3, while 5 stays 5. The record message needs a covered stage as well as a stored time, so a
    // first finish stores its time and still reads "Stage complete".
    struct Case {
        const char* what;
        int lastLvl;  // progress of location 0 before
        float stored; // best time stored before (0: none)
        int lastAfter;
        bool storesTime;
        bool message;
    } cases[] = {
        {"first finish", 2, 0.0f, 3, true, false},
        // A best time left by an earlier save (the progress was lost, the times were not).
        {"first finish over a faster time", 2, 0.1f, 3, false, false},
        {"first finish over a slower time", 2, 50.0f, 3, true, false},
        {"faster", 3, 50.0f, 3, true, true},
        {"slower", 5, 0.2f, 5, false, false},
        {"covered, no time", 4, 0.0f, 4, true, true},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.what);
        TearDown();
        SetUp();
        d->lastLvlN = {c.lastLvl, 0, 0, 0};
        if (c.stored > 0) prefs().setFloat("lvlTimeN03", c.stored);
        // One second of driving lies above the stored 0.1 and 0.2 and far below 50, so the exact
        // finish time does not decide a case.
        float t = playThrough(1.0f);
        EXPECT_EQ(d->lastLvlN[0], c.lastAfter);
        EXPECT_FLOAT_EQ(prefs().getFloat("lvlTimeN03"), c.storesTime ? t : c.stored);
        EXPECT_EQ(gc()->txtFinish->text(), c.message ? "New stage record" : "Stage complete");
    }
}

TEST_F(RecordTest, AdvertAfterAFinishForThreeDrawsInTen) {
    struct Case {
        int draw;
        bool ready;
        float menuAS;
    } cases[] = {{7, true, 1.0f}, {8, true, 2.0f}, {10, true, 2.0f}, {9, false, 1.0f}};
    for (auto& c : cases) {
        SCOPED_TRACE(c.draw);
        TearDown();
        SetUp();
        // The forced draw also checks the range asked for, 1 to 10. Draws of 8 and 10 show a ready
        // advert and 7 does not; 9 is paired with no advert ready, which leaves menuAS at 1.
        engine->random().forceNext([&](int lo, int hi) {
            EXPECT_EQ(lo, 1);
            EXPECT_EQ(hi, 10);
            return c.draw;
        });
        build();
        frames(30);
        ASSERT_TRUE(MyAds::oo);
        MyAds::oo->isReady = c.ready;
        startLevel();
        placeInGate(1);
        placeInGate(2);
        EXPECT_FLOAT_EQ(d->menuAS, c.menuAS);
        EXPECT_EQ(logged("Showing Ad: Interstitial_Android"), c.menuAS > 1.0f);
    }
}

TEST_F(RecordTest, ALocationWithoutAProgressEntryIsLoggedNotWrittenPastTheArray) {
    // Progress has four entries, so index 7 lies outside it. The best time has its own key, built
    // from location 7 and stage 3.
    d->lvlLocation = 7;
    playThrough(0.5f);
    EXPECT_EQ(d->lastLvlN.size(), 4u);
    EXPECT_TRUE(logged("location 7 has no progress entry"));
    EXPECT_GT(prefs().getFloat("lvlTimeN73"), 0.0f); // the best time is still kept
}

TEST_F(RecordTest, TheTestLocationSwitchesOnTheChosenGroup) {
    struct Case {
        int lvlType;
        bool stage, free;
    } cases[] = {{1, true, false}, {0, false, true}, {2, true, false}};
    for (auto& c : cases) {
        SCOPED_TRACE(c.lvlType);
        TearDown();
        SetUp();
        d->lvlType = c.lvlType;
        d->currLevel = 1;
        ASSERT_TRUE(loadScene("proving"));
        frames(30);
        EXPECT_EQ(find("Stage1")->activeInHierarchy(), c.stage);
        EXPECT_EQ(find("Free")->activeInHierarchy(), c.free);
        EXPECT_EQ(gc()->waypoints.size(), c.stage ? 3u : 1u);
        EXPECT_NEAR(truck()->position().z, 0, 0.1); // both start at the same place
        EXPECT_EQ(shown("objTimer"), c.lvlType != 0);
    }
}

class EditorRecordTest : public RecordTest {
  protected:
    // The same fixture, run as the development editor.
    int editor() const override { return 1; }
};

TEST_F(EditorRecordTest, NoAdvertInTheDevelopmentEditor) {
    bool drawn = false;
    engine->random().forceNext([&](int, int) {
        drawn = true;
        // A 10 with a ready advert would show it in a normal run, so an unchanged menuAS proves
        // the finish skipped it.
        return 10;
    });
    build();
    frames(30);
    MyAds::oo->isReady = true;
    startLevel();
    placeInGate(1);
    placeInGate(2);
    ASSERT_TRUE(gc()->FINISH);
    EXPECT_FALSE(drawn);
    EXPECT_FLOAT_EQ(d->menuAS, 1.0f);
    EXPECT_TRUE(MyAds::oo->isReady);
}

TEST_F(RecordTest, ControlsFollowTheSteeringSideAndControlType) {
    d->optSteerPos = 1;
    d->optControlType = 1;
    build();
    EXPECT_TRUE(shown("pnlC2"));
    EXPECT_FALSE(shown("pnlC1"));
    EXPECT_FALSE(shown("pnlC2/btnL"));
    EXPECT_FALSE(shown("pnlC2/btnR"));
    EXPECT_TRUE(shown("pnlC2/btnFW"));
    // Kept as a number, because the slider's scene is torn down before the other side is built.
    float movedX = gc()->sldIPW->object()->localPosition().x;

    TearDown();
    SetUp();
    d->optSteerPos = 2;
    d->optControlType = 0;
    build();
    EXPECT_TRUE(shown("pnlC1"));
    EXPECT_FALSE(shown("pnlC2"));
    EXPECT_TRUE(shown("pnlC1/btnL"));
    EXPECT_FLOAT_EQ(gc()->sldIPW->object()->localPosition().x, movedX + 64);
    EXPECT_FLOAT_EQ(gc()->IPW, gc()->sldIPW->value());
}

TEST_F(RecordTest, NextStageButtonHiddenOnTheLastStage) {
    d->currLevel = 7; // location 0 has seven stages
    build();
    frames(1);
    EXPECT_FALSE(find("btnNextLvl")->activeSelf());
    TearDown();
    SetUp();
    d->currLevel = 6;
    build();
    EXPECT_TRUE(find("btnNextLvl")->activeSelf());
}

TEST_F(RecordTest, LeaveReplayAndNextRouteThroughTheLoadingScene) {
    d->levelToLoad = "proving";
    build();
    gc()->nextLevel();
    EXPECT_EQ(d->currLevel, 4);
    // The list counts from 0, so entry 3 is stage 4.
    EXPECT_EQ(d->levelToLoad, gameData::gd->levelsM1[3].sceneName);
    frames(1);
    EXPECT_EQ(engine->sceneName(), "levelload");

    TearDown();
    SetUp();
    build();
    gc()->quitLevel();
    EXPECT_EQ(d->levelToLoad, "menu");
    frames(1);
    EXPECT_EQ(engine->sceneName(), "levelload");

    TearDown();
    SetUp();
    d->levelToLoad = "proving";
    d->currLevel = 1;
    build();
    gc()->replayLevel();
    EXPECT_EQ(d->levelToLoad, "proving");
    EXPECT_EQ(d->currLevel, 1);
    frames(1);
    EXPECT_EQ(engine->sceneName(), "levelload");
}

} // namespace

// The course controller on the test course: records, the clock, the boards
// and their buttons in each state, the display's rectangles, the back key and
// the board keys, and where each button leads.
#include <cmath>

#include "course/Finish.h"
#include "course_fixture.h"
#include "engine/audio/AudioSource.h"

namespace {

using coursetest::CourseTest;

// ---- records --------------------------------------------------------------------------------

TEST_F(CourseTest, FinishedStoresTheCourseRecordsAsTheTableSays) {
    // The 0 entries work differently on each side. A 0 in lvlTime or timeL leaves that key unset
    // before the finish, while a 0 in wantLvlTime demands that the key is still absent after it.
    // Rows use different levels, so their time keys never collide in the store they share.
    struct Case {
        int level, lastLvl;
        float lvlTime, timeL; // 0: absent
        float time;
        int wantLast;
        float wantLvlTime, wantTimeL; // 0: absent
        const char* msg;
    };
    const char* rec = "New stage record";
    const char* done = "Stage complete, good job";
    const Case cases[] = {
        {3, 2, 0, 0, 50, 3, 50, 50, rec},    // first finish past "lastLvl"
        {4, 4, 50, 50, 55, 4, 50, 50, done}, // slower: nothing stored
        {5, 5, 50, 50, 45, 5, 45, 45, rec},  // faster: both
        {6, 9, 0, 0, 40, 9, 0, 40, rec},     // higher "lastLvl", no lvlTime: only timeL
        {7, 7, 50, 50, 50, 7, 50, 50, done}, // the same time again
        // First finish past "lastLvl" with a better time already stored: the
        // best time stays (it is only ever replaced by a lower one).
        {8, 7, 30, 30, 50, 8, 30, 30, done},
    };
    // Finished() stores times only when a boot record exists, so it has to be made before the
    // course loads. The pointer serves only to prove that.
    DATA* d = bootRecord();
    ASSERT_TRUE(d);
    start();
    for (const Case& c : cases) {
        SCOPED_TRACE("course " + std::to_string(c.level));
        prefs().setInt("lastLvl", c.lastLvl);
        if (c.lvlTime > 0) prefs().setFloat(MainControl::lvlTimeKey(c.level), c.lvlTime);
        if (c.timeL > 0) prefs().setFloat(MainControl::timeLKey(c.level), c.timeL);
        mc()->level = c.level;
        // The message is put back for each row, because one scene serves them all. Otherwise "New
        // stage record" from course 3 would still stand when course 4 expects that nothing
        // replaced the default.
        mc()->endMsg = done;
        mc()->gameTime = c.time;
        mc()->Finished();
        EXPECT_EQ(prefs().getInt("lastLvl"), c.wantLast);
        // has() tells an absent key from a stored zero. In the course 6 row, 6 is not past the
        // stored 9, so lvlTime6 must stay absent although timeL6 becomes 40.
        EXPECT_EQ(prefs().has(MainControl::lvlTimeKey(c.level)), c.wantLvlTime > 0);
        EXPECT_FLOAT_EQ(prefs().getFloat(MainControl::lvlTimeKey(c.level)), c.wantLvlTime);
        EXPECT_FLOAT_EQ(prefs().getFloat(MainControl::timeLKey(c.level)), c.wantTimeL);
        EXPECT_EQ(mc()->endMsg, c.msg);
    }
}

// Takes the physical way into Finished(): the car is dropped into the volume and the following
// frames report the entry. The table test above calls the method directly.
TEST_F(CourseTest, DrivingIntoTheFinishEndsTheCourseOnceAndKeepsTheFirstMessage) {
    bootRecord();
    start();
    play();
    // Gives the clock something to store. One simulated second adds about 0.96 to it, well over
    // the 0.5 asked for below.
    simulate(1);
    placeIn("Finish");
    EXPECT_TRUE(MainControl::END);
    EXPECT_EQ(car()->wfl->motorTorque(), 0);
    EXPECT_EQ(prefs().getInt("lastLvl"), 1);
    float t = prefs().getFloat("timeL1");
    EXPECT_GT(t, 0.5f);
    EXPECT_FLOAT_EQ(prefs().getFloat("lvlTime1"), t);
    EXPECT_EQ(mc()->endMsg, "New stage record");
    // In again: the same time is no record, and the message stays.
    placeCar(find("Finish")->position() - tr::Vec3(0, 0, 1.5f));
    // The car must spend frames outside the volume first. Without them the second placeIn() would
    // be no new entry and would prove nothing.
    frames(3);
    placeIn("Finish");
    EXPECT_FLOAT_EQ(prefs().getFloat("timeL1"), t);
    EXPECT_EQ(mc()->endMsg, "New stage record");
    // The clock stopped at the finish.
    EXPECT_FLOAT_EQ(mc()->gameTime, t);
}

// No boot scene runs here, so the course finds no record. Finishing still sets END and picks the
// record message, but no key may appear in the store.
TEST_F(CourseTest, WithoutARecordNothingIsStoredButTheMessageIsTold) {
    start();
    EXPECT_TRUE(mc()->debug);
    EXPECT_TRUE(logged("course times are not stored"));
    play();
    placeIn("Finish");
    EXPECT_TRUE(MainControl::END);
    EXPECT_EQ(mc()->endMsg, "New stage record");
    EXPECT_FALSE(prefs().has("lastLvl"));
    EXPECT_FALSE(prefs().has("timeL1"));
    EXPECT_FALSE(prefs().has("lvlTime1"));
}

// Each finish is tried with the wrong body first, and END must stay false until the ball reaches
// its own goal. END is class-wide, so one wrong entry would show in every later check.
TEST_F(CourseTest, TheBallFinishIgnoresTheCarAndTheCarFinishIgnoresTheBall) {
    start();
    play();
    placeIn("BallFinish");
    EXPECT_FALSE(MainControl::END);
    // The ball rolled into the car's finish: nothing either.
    tr::Object* ball = find("Ball");
    ball->setPosition(find("Finish")->position() + tr::Vec3(0, 0.3f, 0));
    frames(3);
    EXPECT_FALSE(MainControl::END);
    // The ball goes 0.4 further along z than the goal object's position. The ball course in
    // course_run_test.cpp measures its distance from the same point.
    ball->setPosition(find("BallFinish")->position() + tr::Vec3(0, 0.3f, 0.4f));
    frames(3);
    EXPECT_TRUE(MainControl::END);
}

// ---- the clock ------------------------------------------------------------------------------

TEST_F(CourseTest, TheClockShowsNineSixAfterTenSecondsAtTimeScaleEightTenths) {
    start();
    // The start board holds the time scale at 0, which is why the two simulated seconds below must
    // add exactly nothing.
    EXPECT_EQ(engine->timeScale(), 0);
    simulate(2); // the start board: no time passes
    EXPECT_EQ(mc()->gameTime, 0);
    play();
    EXPECT_FLOAT_EQ(engine->timeScale(), 0.8f);
    // Ten seconds at scale 0.8 are 8 scaled seconds, yet 9.6 is expected: the course clock gains
    // 1.2 for each scaled second, or 0.96 for each simulated one.
    simulate(10);
    EXPECT_EQ(mc()->timeText(), "0:09.6");
    // timeText() alone doesn't prove that the time is on screen, so the labels of the last GUI
    // pass are searched for the same text.
    bool shown = false;
    for (auto& l : drawn("label"))
        shown = shown || l.text == "0:09.6";
    EXPECT_TRUE(shown);
    // Paused: it stands.
    tapKey("escape");
    // Read only after the key's two frames, so time that passed before the pause took hold isn't
    // counted as a running clock.
    float t = mc()->gameTime;
    simulate(1);
    EXPECT_EQ(mc()->gameTime, t);
}

// ---- boards ---------------------------------------------------------------------------------

using Buttons = std::vector<std::string>;

TEST_F(CourseTest, EachStateShowsItsBoardAndButtons) {
    bootRecord();
    start();
    // boardButtons() leaves out the reset button, which is drawn first. An empty list, as while
    // running, therefore means no board and not an empty display.
    EXPECT_EQ(boardButtons(), (Buttons{"btn_play.png", "btn_close.png"}));
    EXPECT_EQ(boxTexts(), (Buttons{"Complete the obstacle course as quick as you can"}));
    play();
    EXPECT_EQ(boardButtons(), Buttons{});
    tapKey("escape");
    EXPECT_TRUE(MainControl::PAUSE);
    EXPECT_EQ(engine->timeScale(), 0);
    EXPECT_EQ(boardButtons(), (Buttons{"btn_play.png", "btn_close.png"}));
    EXPECT_EQ(boxTexts(), Buttons{"Game paused"});
    press("btn_play"); // resume
    frames(1);
    EXPECT_FALSE(MainControl::PAUSE);
    EXPECT_FLOAT_EQ(engine->timeScale(), 0.8f);

    // The level is set by hand to reach the end of the course list without loading those scenes.
    // Course 14 has no stored time here, so any finish is a record.
    mc()->level = 14;
    placeIn("Finish");
    EXPECT_EQ(boardButtons(), (Buttons{"btn_replay.png", "btn_next.png", "btn_close.png"}));
    EXPECT_EQ(boxTexts(), Buttons{"New stage record"});
    // Changing the level under an open board is enough: the next pass leaves out the next button,
    // since no course follows 15.
    mc()->level = 15;
    frames(1);
    EXPECT_EQ(boardButtons(), (Buttons{"btn_replay.png", "btn_close.png"}));
    // Two flexible spaces in a row: close stays at the row's far end.
    auto b = drawn("button");
    auto board = drawn("area").back().rect;
    // The last button's right edge must lie in the last fifth of the board. On a board 800 wide
    // that is more than 640 from its left edge.
    EXPECT_GT(b.back().rect.x + b.back().rect.w, board.x + board.w * 0.8f);
}

// Pausing doesn't clear the crash, so both flags hold and both boards are drawn in one pass. Later
// elements lie on top, so the crash board's buttons and text must come last in the lists.
TEST_F(CourseTest, CrashedAndPausedDrawsBothBoardsTheCrashOnTop) {
    start();
    play();
    placeIn("FAIL");
    EXPECT_TRUE(MainControl::FAIL);
    EXPECT_EQ(boardButtons(), (Buttons{"btn_replay.png", "btn_close.png"}));
    EXPECT_EQ(boxTexts(), Buttons{"You have crashed"});
    tapKey("escape");
    EXPECT_EQ(boardButtons(),
              (Buttons{"btn_play.png", "btn_close.png", "btn_replay.png", "btn_close.png"}));
    EXPECT_EQ(boxTexts(), (Buttons{"Game paused", "You have crashed"}));
}

TEST_F(CourseTest, CourseKindsChangeTheStartMessageAndTheTimeBoard) {
    struct Case {
        const char* type;
        const char* msg;
        bool timeBoard;
    };
    for (Case c : {Case{"", "Complete the obstacle course as quick as you can", true},
                   Case{"soccer", "Push the ball through the obstacle course to finish", true},
                   Case{"free", "Have fun", false}}) {
        SCOPED_TRACE(c.type);
        // Loading the scene again gives each kind a fresh start board, with nothing left of the
        // levelType set in the previous round.
        start();
        mc()->levelType = c.type;
        frames(1);
        EXPECT_EQ(boxTexts(), Buttons{c.msg});
        bool board = false;
        // The time board is a box without text, so boxTexts() skips it and it has to be found by
        // its image.
        for (auto& r : drawn("box"))
            board = board || r.image == mc()->timeBoard;
        EXPECT_EQ(board, c.timeBoard);
        // The time board accounts for two of the three areas. A free course keeps only the area of
        // the message board.
        EXPECT_EQ(drawn("area").size(), c.timeBoard ? 3u : 1u);
    }
}

TEST_F(CourseTest, At1920x1080TheDisplayIsWhereTheDesignPutsIt) {
    // Set before the course loads, so that its first pass is laid out for this size. The size is
    // global, and the fixture's TearDown() puts 1280x720 back for the next test.
    tr::Screen::setSize(1920, 1080);
    start();
    EXPECT_EQ(mc()->textStyle.fontSize, 48);
    EXPECT_EQ(mc()->hudTime.fontSize, 38);
    // With the start board up there are three buttons, in drawing order: reset, play and close.
    auto buttons = drawn("button");
    auto areas = drawn("area");
    ASSERT_EQ(buttons.size(), 3u);
    ASSERT_EQ(areas.size(), 3u);
    auto r = buttons[0].rect;
    EXPECT_EQ(buttons[0].image, "ui/btn_reset.png");
    EXPECT_FLOAT_EQ(r.x, 40);
    EXPECT_FLOAT_EQ(r.y, 45);
    EXPECT_FLOAT_EQ(r.w, 128);
    EXPECT_FLOAT_EQ(r.h, 128);
    EXPECT_FLOAT_EQ(areas[0].rect.h, 90);
    EXPECT_FLOAT_EQ(areas[1].rect.h, 67);
    auto box = drawn("box")[0];
    // The time board is centred: 800 + 320 / 2 = 960, half of 1920.
    EXPECT_FLOAT_EQ(box.rect.w, 320);
    EXPECT_FLOAT_EQ(box.rect.x, 800);
    // The message board is centred too: its width is 1920 / 2.2 = 872.727, which leaves (1920 -
    // 872.727) / 2 = 523.636 on each side.
    EXPECT_NEAR(areas[2].rect.x, 523.636f, 0.001f);
    EXPECT_FLOAT_EQ(areas[2].rect.y, 180);
    EXPECT_NEAR(areas[2].rect.w, 872.727f, 0.001f);
    EXPECT_FLOAT_EQ(areas[2].rect.h, 640);
    for (size_t i = 1; i < 3; ++i) {
        EXPECT_FLOAT_EQ(buttons[i].rect.w, 160);
        EXPECT_FLOAT_EQ(buttons[i].rect.h, 160);
    }
    EXPECT_FLOAT_EQ(drawn("label")[0].fontSize, 38);
    EXPECT_FLOAT_EQ(drawn("box")[1].fontSize, 48);
}

TEST_F(CourseTest, TheResetButtonWorksOnlyWhileRunning) {
    start();
    tr::Vec3 startPos = find("Start")->position();
    // About 5.4 from the start, so the limits below can't be confused: over 1 means the car was
    // left alone, under 0.05 means it was put back.
    placeCar(startPos + tr::Vec3(2, 0, 5));
    press("btn_reset"); // the start board is up
    EXPECT_GT(glm::length(carObject()->position() - startPos), 1.0f);
    play();
    press("btn_reset");
    EXPECT_LT(glm::length(carObject()->position() - startPos), 0.05f);
    placeCar(startPos + tr::Vec3(2, 0, 5));
    tapKey("escape");
    press("btn_reset"); // paused
    EXPECT_GT(glm::length(carObject()->position() - startPos), 1.0f);
}

TEST_F(CourseTest, TheBackKeyPausesInEveryStateAndNeverResumes) {
    start();
    tapKey("escape"); // on the start board: the start board stays on top
    EXPECT_TRUE(MainControl::PAUSE);
    EXPECT_EQ(boxTexts().back(), "Complete the obstacle course as quick as you can");
    // Play clears START but leaves PAUSE set, so the pause board comes up and the clock must still
    // stand.
    play();
    EXPECT_EQ(boxTexts(), Buttons{"Game paused"});
    float t = mc()->gameTime;
    simulate(0.5);
    EXPECT_EQ(mc()->gameTime, t);
    // A second press must not toggle. Only the board's play button resumes.
    tapKey("escape");
    EXPECT_TRUE(MainControl::PAUSE);
    // The gamepad's B pauses too; the engine sound pauses with it.
    press("btn_play");
    simulate(0.7);
    engine->input().setGamepadButton("b", true);
    frames(1);
    engine->input().setGamepadButton("b", false);
    EXPECT_TRUE(MainControl::PAUSE);
    EXPECT_TRUE(carObject()->get<tr::AudioSource>()->isPaused());
}

TEST_F(CourseTest, BoardKeysPressTheTopBoardsButtons) {
    DATA* d = bootRecord();
    start();
    tapKey("return");
    EXPECT_FALSE(MainControl::START);
    placeIn("Finish");
    ASSERT_TRUE(MainControl::END);
    frames(1);
    EXPECT_EQ(boardButtons(), (Buttons{"btn_replay.png", "btn_next.png", "btn_close.png"}));
    // Held for a single frame instead of using tapKey(), whose second frame would already run in
    // the loading scene being checked here.
    engine->input().setKey("return", true); // next
    frames(1);
    EXPECT_EQ(d->levelToLoad, "level2");
    EXPECT_EQ(engine->sceneName(), "levelload");
}

// ---- where the buttons lead -----------------------------------------------------------------

TEST_F(CourseTest, ButtonsRouteThroughTheLoadingScene) {
    struct Case {
        const char* name;
        int level;
        const char* type;
        bool crash;
        const char* button;
        const char* want;
    };
    const Case cases[] = {
        {"close on the start board", 4, "", false, "btn_close", "menu"},
        {"replay after the finish", 4, "", false, "btn_replay", "level4"},
        {"next after course 14", 14, "", false, "btn_next", "level15"},
        {"replay after a crash", 6, "", true, "btn_replay", "level6"},
        {"replay after a crash, free course", 6, "free", true, "btn_replay", "freeroam6"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each row leaves the course for the loading scene, so the next one needs a new engine and
        // a new record.
        TearDown();
        SetUp();
        DATA* d = bootRecord();
        start();
        // The test course poses as another one. The scene to load is built from level and
        // levelType: 6 gives "level6", or "freeroam6" when the type is "free".
        mc()->level = c.level;
        mc()->levelType = c.type;
        // Close is tried on the start board. Replay and next exist only on the boards after a
        // crash or a finish, so those rows have to get there first.
        if (std::string(c.button) != "btn_close") {
            play();
            placeIn(c.crash ? "FAIL" : "Finish");
        }
        press(c.button);
        EXPECT_EQ(d->levelToLoad, c.want);
        EXPECT_EQ(engine->sceneName(), "levelload");
    }
}

// Without a record there is nowhere to put levelToLoad, so the buttons skip the loading scene:
// replay loads the current scene again and close goes to the boot scene.
TEST_F(CourseTest, WithoutARecordCloseStartsTheGameAndReplayLoadsThisCourse) {
    start();
    play();
    placeIn("FAIL");
    press("btn_replay");
    EXPECT_EQ(engine->sceneName(), "course_proving");
    frames(1);
    ASSERT_TRUE(mc());
    // The flags are class-wide and outlive the old controller, so the reloaded course has to set
    // them back itself.
    EXPECT_TRUE(MainControl::START);
    EXPECT_FALSE(MainControl::FAIL);
    press("btn_close");
    EXPECT_EQ(engine->sceneName(), "boot");
}

} // namespace

// A stage from start panel to finish: checkpoints in order, their sound and
// visuals, the finish panel and the best time, the timer, pause and resume.
#include "stage/course_fixture.h"
#include <cmath>

#include "engine/ui/UiButton.h"
#include "stage/wpBlock.h"

namespace {

using stagetest::CourseSpec;
using stagetest::CourseTest;

TEST_F(CourseTest, ThreeCheckpointsFromStartToFinish) {
    build();
    // The truck is dropped onto the start, which counts while the start panel is up.
    frames(30);
    EXPECT_TRUE(gc()->START);
    EXPECT_EQ(gc()->activeWP, 1);
    EXPECT_EQ(wpSounds(), 0); // none for the start
    EXPECT_FALSE(shown("CP0/Gate"));
    EXPECT_TRUE(shown("CP1/Gate"));
    EXPECT_TRUE(shown("CP1/Pointer"));
    EXPECT_FALSE(shown("CP2/Gate"));
    EXPECT_TRUE(shown("pnlStart"));

    startLevel();
    EXPECT_FALSE(shown("pnlStart"));
    placeInGate(1);
    EXPECT_EQ(gc()->activeWP, 2);
    EXPECT_EQ(wpSounds(), 1);
    EXPECT_FALSE(shown("CP1/Gate"));
    EXPECT_TRUE(shown("CP2/Gate"));
    EXPECT_TRUE(shown("CP2/Flag")); // the finish shows its flag, not its pointer
    EXPECT_FALSE(shown("CP2/Pointer"));
    EXPECT_FALSE(gc()->FINISH);

    placeInGate(2);
    EXPECT_EQ(wpSounds(), 2);
    EXPECT_TRUE(gc()->FINISH);
    EXPECT_TRUE(shown("pnlFinish"));
    EXPECT_FALSE(shown("CP2/Gate"));
    EXPECT_EQ(prefs().getFloat("lvlTimeN01"), 0.0f); // no record: no best time is written
}

TEST_F(CourseTest, EveryColliderOfTheTruckPassesAGateOnce) {
    CourseSpec s;
    s.gates = {{0, 0, 0}, {0, 0, 20}, {0, 0, 40}, {0, 0, 60, 0, true}};
    build(s);
    frames(10);
    startLevel();
    placeInGate(1); // hull, roof and four rims enter in one step
    EXPECT_EQ(gc()->activeWP, 2);
    EXPECT_EQ(wpSounds(), 1);
}

TEST_F(CourseTest, CheckpointsOutOfOrderAreIgnored) {
    build();
    frames(10);
    startLevel();
    placeInGate(2);
    EXPECT_EQ(gc()->activeWP, 1);
    EXPECT_FALSE(gc()->FINISH);
}

TEST_F(CourseTest, AOneCheckpointCourseFinishesAtTheStart) {
    CourseSpec s;
    s.gates = {{0, 0, 0, 0, true}};
    build(s);
    // Before the drop: its flag shows and no pointer.
    EXPECT_TRUE(shown("CP0/Flag"));
    EXPECT_FALSE(shown("CP0/Pointer"));
    frames(30);
    EXPECT_TRUE(gc()->FINISH);
    EXPECT_EQ(wpSounds(), 0);
    EXPECT_TRUE(shown("pnlFinish"));
}

TEST_F(CourseTest, FreeLevelStartsAtTheFirstEntryWithNoGateAndNoTimer) {
    CourseSpec s;
    s.lvlType = 0;
    s.gates = {{5, 0, 7, 90}};
    build(s);
    frames(30);
    tr::Vec3 p = truck()->position();
    EXPECT_NEAR(p.x, 5, 0.05);
    EXPECT_NEAR(p.z, 7, 0.05);
    EXPECT_FALSE(shown("CP0/Gate"));
    EXPECT_FALSE(gate(0)->isActive);
    EXPECT_FALSE(shown("objTimer"));
    EXPECT_EQ(gc()->txtStart->text(), "Have Fun");
    startLevel();
    simulate(1.0);
    EXPECT_EQ(gc()->stageTime(), 0.0f);
}

TEST_F(CourseTest, TimerRunsOnlyWhileRunning) {
    build();
    EXPECT_EQ(gc()->txtStart->text(), "Complete the obstacle course as quick as you can");
    std::string before = gc()->txtTime->text();
    simulate(1.0);
    EXPECT_EQ(gc()->stageTime(), 0.0f); // waiting
    EXPECT_EQ(gc()->txtTime->text(), before);
    startLevel();
    simulate(2.0);
    float t = gc()->stageTime();
    EXPECT_NEAR(t, 2.0f, 0.05f);
    EXPECT_EQ(gc()->txtTime->text(), "0:02.0");
    press("escape"); // the pause comes before the count in that frame
    simulate(1.0);
    EXPECT_EQ(gc()->stageTime(), t);
}

TEST_F(CourseTest, BackKeyInEveryState) {
    build();
    frames(5);
    tr::AudioSource* engineSound = car()->sndEngine.get();
    int plays = engineSound->playCount();
    // Waiting: no pause panel; the resume branch runs.
    press("escape");
    EXPECT_FALSE(gc()->PAUSE);
    EXPECT_FALSE(shown("pnlPause"));
    EXPECT_EQ(engine->timeScale(), 1.0f);
    EXPECT_EQ(engineSound->playCount(), plays + 1);
    EXPECT_TRUE(gc()->START);

    startLevel();
    press("escape"); // running -> paused
    EXPECT_TRUE(gc()->PAUSE);
    EXPECT_TRUE(shown("pnlPause"));
    EXPECT_EQ(engine->timeScale(), 0.0f);
    EXPECT_FALSE(engineSound->isPlaying());
    press("escape"); // paused -> running
    EXPECT_FALSE(gc()->PAUSE);
    EXPECT_FALSE(shown("pnlPause"));
    EXPECT_EQ(engine->timeScale(), 1.0f);
    EXPECT_TRUE(engineSound->isPlaying());

    placeInGate(1);
    placeInGate(2);
    ASSERT_TRUE(gc()->FINISH);
    press("escape"); // finished: no pause panel either
    EXPECT_FALSE(gc()->PAUSE);
    EXPECT_FALSE(shown("pnlPause"));
    EXPECT_EQ(engine->timeScale(), 1.0f);
}

TEST_F(CourseTest, PauseButtonsOpenAndCloseThePanel) {
    build();
    startLevel();
    gc()->pause();
    EXPECT_TRUE(shown("pnlPause"));
    find("btnResume")->get<tr::UiButton>()->click();
    EXPECT_FALSE(gc()->PAUSE);
    EXPECT_FALSE(shown("pnlPause"));
}

TEST_F(CourseTest, ResetGoesToTheLastCheckpointPassedAndKeepsItInPlace) {
    build();
    frames(30);
    startLevel();
    tr::Object* cp0 = find("CP0");
    tr::Vec3 cp0At = cp0->position();
    // Passed the start only (activeWP 1): back to the start.
    truck()->setPosition({3, 2, 9});
    frames(2);
    gc()->resetCar();
    frames(1);
    EXPECT_NEAR(truck()->position().y, cp0At.y + 1, 0.05);
    EXPECT_NEAR(truck()->position().z, cp0At.z, 0.05);
    EXPECT_NEAR(glm::length(body()->velocity()), 0, 0.3);
    placeInGate(1);
    ASSERT_EQ(gc()->activeWP, 2);
    for (int i = 0; i < 3; ++i) {
        truck()->setPosition({4, 1, 30});
        frames(2);
        gc()->resetCar(); // each time 1 unit above the checkpoint, which stays put
        frames(1);
        EXPECT_NEAR(truck()->position().y, 1.0f, 0.05f) << "reset " << i;
        EXPECT_NEAR(truck()->position().z, 20.0f, 0.05f);
    }
    EXPECT_EQ(find("CP1")->position(), tr::Vec3(0, 0, 20));
    EXPECT_EQ(cp0->position(), cp0At);
}

TEST_F(CourseTest, FlipInAStageResetsAndInAFreeLevelRightsTheTruckInPlace) {
    for (int lvlType : {1, 0}) {
        SCOPED_TRACE(lvlType ? "stage" : "free level");
        TearDown();
        SetUp();
        CourseSpec s;
        s.lvlType = lvlType;
        build(s);
        frames(30);
        startLevel();
        truck()->setPosition({2, 0.6f, 12});
        truck()->setRotation(tr::angleAxis(130, tr::kForward));
        frames(2);
        tr::Vec3 at = truck()->position();
        gc()->flipCar();
        frames(1);
        if (lvlType) {
            EXPECT_NEAR(truck()->position().x, 0, 0.05); // back at the start
            EXPECT_NEAR(truck()->position().z, 0, 0.05);
        } else {
            EXPECT_NEAR(truck()->position().x, at.x, 0.05); // where it lay
            EXPECT_NEAR(truck()->position().z, at.z, 0.05);
            EXPECT_GT(truck()->position().y, at.y + 1.3f);
        }
        EXPECT_GT(truck()->up().y, 0.99f);
    }
}

TEST_F(CourseTest, FlipInAFreeLevelKeepsHeadingAndLifts) {
    drivingFreely();
    tr::Quat rolled = tr::angleAxis(40, tr::kUp) * tr::angleAxis(100, tr::kForward);
    truck()->setPosition({6, 0.5f, 6});
    truck()->setRotation(rolled);
    frames(1);
    tr::Vec3 before = truck()->position();
    gc()->flipCar();
    EXPECT_NEAR(truck()->position().y, before.y + 1.5f, 1e-4);
    EXPECT_NEAR(truck()->position().x, before.x, 1e-4);
    EXPECT_GT(truck()->up().y, 0.9999f);
    EXPECT_NEAR(tr::heading(truck()->rotation()), tr::heading(rolled), 0.01);
    EXPECT_TRUE(std::isfinite(truck()->rotation().w));
}

// Half a second after a flip the truck gets one push of 10 down, for one step.
TEST_F(CourseTest, FlipSettlesTheTruckWithOneDownwardPushHalfASecondLater) {
    drivingFreely();
    truck()->setPosition({0, 80, 0}); // nothing to land on for a while
    frames(1, 0.02);
    gc()->flipCar(); // at rest, and from here on falling freely but for the push
    const float g = 9.81f, h = 0.02f;
    float pushed = 10 * h / body()->mass();
    for (int step = 1; step <= 40; ++step) {
        frames(1, 0.02);
        float extra = body()->velocity().y + g * h * step;
        if (step <= 25)
            EXPECT_NEAR(extra, 0, 1e-4) << "step " << step; // 0.5 s: not yet
        else
            EXPECT_NEAR(extra, -pushed, 0.1f * pushed) << "step " << step;
    }
}

TEST_F(CourseTest, FlipOnItsRoofKeepsTheHeadingOfItsNose) {
    drivingFreely();
    // Exactly on its roof the rotation has no heading part left to keep.
    tr::Quat roof = tr::angleAxis(30, tr::kUp) * tr::angleAxis(180, tr::kForward);
    truck()->setRotation(roof);
    gc()->flipCar();
    tr::Quat q = truck()->rotation();
    EXPECT_TRUE(std::isfinite(q.w) && std::isfinite(q.x) && std::isfinite(q.y) &&
                std::isfinite(q.z));
    EXPECT_GT(truck()->up().y, 0.9999f);
    EXPECT_NEAR(tr::heading(q), 30, 0.01);
}

TEST_F(CourseTest, WithoutARecordLeaveStartsTheGameAndReplayLoadsTheSceneAgain) {
    ASSERT_TRUE(loadScene("proving"));
    frames(2);
    ASSERT_TRUE(gc()->debug);
    GameControl* first = gc();
    gc()->replayLevel();
    frames(1);
    EXPECT_EQ(engine->sceneName(), "proving");
    frames(1);
    EXPECT_NE(gc(), first);
    gc()->nextLevel(); // no stage list: the same scene again
    frames(1);
    EXPECT_EQ(engine->sceneName(), "proving");
    gc()->quitLevel();
    frames(1);
    EXPECT_EQ(engine->sceneName(), "boot");
}

TEST_F(CourseTest, FlipAndResetDoNothingBeforeTheStartWhilePausedAndAfterTheFinish) {
    enum State { Waiting, Paused, Finished };
    for (State state : {Waiting, Paused, Finished}) {
        for (bool flip : {true, false}) {
            SCOPED_TRACE(std::string(state == Waiting  ? "before the start"
                                     : state == Paused ? "paused"
                                                       : "after the finish") +
                         (flip ? ", flip" : ", reset"));
            TearDown();
            SetUp();
            build();
            frames(30);
            if (state != Waiting) startLevel();
            if (state == Finished) {
                placeInGate(1);
                placeInGate(2);
                ASSERT_TRUE(gc()->FINISH);
            }
            // Away from every checkpoint, on its side: either operation would move it.
            truck()->setPosition({5, 0.4f, 30});
            truck()->setRotation(tr::angleAxis(90, tr::kForward));
            frames(2);
            if (state == Paused) gc()->pause();
            tr::Vec3 at = truck()->position();
            if (flip)
                gc()->flipCar();
            else
                gc()->resetCar();
            EXPECT_EQ(truck()->position(), at);
            if (state == Paused) gc()->pause();
            frames(1);
            EXPECT_NEAR(truck()->position().z, 30, 0.2f);
            EXPECT_LT(truck()->up().y, 0.5f) << "it was set upright";
        }
    }
}

TEST_F(CourseTest, BoostPadTwiceInTwoSecondsBoostsOnce) {
    CourseSpec s;
    s.extra =
        nlohmann::json::array({{{"name", "Pad"},
                                {"position", {0, 0, 10}},
                                {"layer", "Trigger"},
                                {"components",
                                 {{{"type", "BoxCollider"},
                                   {"isTrigger", true},
                                   {"size", {3, 1, 2}},
                                   {"center", {0, 0.5, 0}}},
                                  {{"type", "AudioSource"}, {"clip", "sounds/boost.wav"}},
                                  {{"type", "newBoostPad"}, {"sndBoost", "Pad#AudioSource"}}}}}});
    build(s);
    frames(30);
    startLevel();
    auto* sound = find("Pad")->get<tr::AudioSource>();
    auto onPad = [&] {
        body()->setVelocity(tr::Vec3(0));
        truck()->setPosition({0, 0.6f, 10});
        frames(2);
    };
    auto offPad = [&] {
        truck()->setPosition({0, 0.6f, 4});
        frames(2);
    };
    onPad();
    double began = engine->gameTime();
    ASSERT_TRUE(car()->isBoosting);
    EXPECT_EQ(car()->boost, 100.0f);
    EXPECT_EQ(car()->frBoost, 1.0f);
    // Each of the truck's "Player" colliders entering plays it (all in one step).
    int perPass = sound->playCount();
    EXPECT_GE(perPass, 1);
    offPad();
    simulate(1.0);
    onPad(); // inside the 2 s: the sound again, no new or longer boost
    EXPECT_EQ(sound->playCount(), 2 * perPass);
    while (engine->gameTime() < began + 1.9)
        frames(1);
    EXPECT_TRUE(car()->isBoosting);
    while (engine->gameTime() < began + 2.1)
        frames(1);
    EXPECT_FALSE(car()->isBoosting);
    EXPECT_EQ(car()->boost, 0.0f);
    EXPECT_EQ(car()->frBoost, 0.0f);
}

TEST_F(CourseTest, ColliderWithoutThePlayerTagPassesNothing) {
    CourseSpec s;
    s.extra = nlohmann::json::array({{{"name", "Crate"},
                                      {"position", {0, 1.5, 20}},
                                      {"components",
                                       {{{"type", "RigidBody"}, {"mass", 5}},
                                        {{"type", "BoxCollider"}, {"size", {0.5, 0.5, 0.5}}}}}}});
    build(s);
    frames(60);
    EXPECT_EQ(gc()->activeWP, 1); // the crate fell through CP1 unseen
}

} // namespace

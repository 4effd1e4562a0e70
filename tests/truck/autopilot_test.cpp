// The autopilot drives the test location's stage to the finish, headless,
// through the runner players use and in-process with the game-state record.
#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <string>

#include "game_run.h"
#include "stage/course_fixture.h"
#include "truck/Autopilot.h"

namespace {

using GameRun = gamerun::Result;

GameRun runGame(const std::string& args, const std::string& script) {
    return gamerun::runGame("autopilot", args, script);
}

// A stage scene started on its own has no game-state record: it is driven to
// the finish, but the player's best times and progress are not touched.
TEST(AutopilotRun, FinishesTheTestStageStartedAloneAndWritesNoRecord) {
    GameRun r =
        runGame("--scene proving --autopilot", "waitfield GameControl FINISH true 90\nwait 0.5\n");
    ASSERT_EQ(r.code, 0) << r.out;
    ASSERT_TRUE(r.report.is_object()) << r.out;
    EXPECT_EQ(r.report["autopilot"]["finishes"], 1);
    for (auto& [key, value] : r.report["prefs"].items())
        EXPECT_NE(key.rfind("lvlTime", 0), 0u) << key << " was written";
}

TEST(AutopilotRun, ScriptCommandStaysOnAcrossSceneLoadsUntilOff) {
    GameRun r = runGame("--scene proving", R"(autopilot on
waitfield GameControl FINISH true 90
call GameControl.replayLevel
waitscene proving 5
waitfield GameControl START false 5
waitfield GameControl FINISH true 90
autopilot off
call GameControl.replayLevel
waitscene proving 5
wait 3
dump GameControl
)");
    ASSERT_EQ(r.code, 0) << r.out;
    EXPECT_EQ(r.report["autopilot"]["finishes"], 2);
    EXPECT_EQ(r.report["autopilot"]["on"], false);
    // Off: nobody taps start on the third run.
    EXPECT_NE(r.out.find(R"("START":true)"), std::string::npos) << r.out;
}

TEST(AutopilotRun, BadUsageStopsTheScript) {
    GameRun r = runGame("--scene proving", "autopilot sometimes\n");
    EXPECT_EQ(r.code, 2);
    EXPECT_NE(r.out.find("usage: autopilot on|off"), std::string::npos) << r.out;
}

class AutopilotStage : public stagetest::CourseTest {};

TEST_F(AutopilotStage, FinishesThroughTheBootFlowWithTheRecord) {
    DATA* d = bootRecord();
    d->lvlType = 1;
    d->currLevel = 1;
    d->lvlLocation = 2;
    d->lvlCar = "RW1C_1-5";
    d->lastLvlN = {0, 0, 0, 0};
    ASSERT_TRUE(loadScene("proving"));
    auto* ap = engine->module<Autopilot>();
    ap->setOn(true);
    for (int i = 0; i < 60 * 90 && !(gc() && gc()->FINISH); ++i)
        frames(1);
    ASSERT_TRUE(gc()->FINISH);
    EXPECT_EQ(truck()->name(), "RW1C_1-5");
    EXPECT_EQ(d->lastLvlN[2], 1);
    EXPECT_GT(prefs().getFloat("lvlTimeN21"), 0.0f);
    ap->setOn(false);
}

} // namespace

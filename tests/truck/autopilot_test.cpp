// The autopilot drives the test location's stage to the finish, headless,
// through the runner players use and in-process with the game-state record.
#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <string>

#include "stage/course_fixture.h"
#include "truck/Autopilot.h"

namespace {

struct GameRun {
    int code;
    std::string out;
    nlohmann::json report;
};

GameRun runGame(const std::string& args, const std::string& script) {
    static int n = 0;
    std::string tag = std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()) +
                      std::to_string(++n);
    std::string dir = ::testing::TempDir() + "/autopilot_" + tag;
    std::string path = dir + ".txt", report = dir + ".json";
    std::ofstream(path) << script;
    std::remove(report.c_str());
    std::filesystem::remove_all(dir + "_data"); // each run starts from a fresh data folder
    std::string cmd = std::string(TRAILRIG_BINARY) + " --headless --seed 3 --data-dir " + dir +
                      "_data " + args + " --script " + path + " --report " + report + " 2>&1";
    FILE* p = popen(cmd.c_str(), "r");
    std::string out;
    std::array<char, 4096> buf;
    while (size_t k = fread(buf.data(), 1, buf.size(), p))
        out.append(buf.data(), k);
    int status = pclose(p);
    GameRun r{WEXITSTATUS(status), out, nullptr};
    std::ifstream in(report);
    if (in) r.report = nlohmann::json::parse(in, nullptr, false);
    return r;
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

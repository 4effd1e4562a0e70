// The menu through the real binary and the script runner, as players and CI run it.
#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <regex>
#include <string>

namespace {

namespace fs = std::filesystem;

struct GameRun {
    int code;
    std::string out;
};

// Script lines from the main panel to the quarry's stage list.
const std::string kToQuarryStages = R"(waitfield MainMenu menuMap [0] 2
waitframes 1
tap btnPlay
waitfield MainMenu menuMap [0,1] 2
waitframes 1
tap btnLoc0
waitfield MainMenu menuMap [0,1,2] 2
)";

class MenuScript : public ::testing::Test {
  protected:
    void SetUp() override {
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        tag = std::string(info->test_suite_name()) + "_" + info->name();
        dataDir = ::testing::TempDir() + "/menu_script_data_" + tag;
        fs::remove_all(dataDir);
    }
    void TearDown() override { fs::remove_all(dataDir); }

    // One run of the game over this test's data folder; later runs see what earlier ones saved.
    GameRun run(const std::string& script, const std::string& args = "") {
        std::string path =
            ::testing::TempDir() + "/menu_script_" + tag + std::to_string(++runs) + ".txt";
        std::ofstream(path) << script;
        std::string cmd = std::string(TRAILRIG_BINARY) + " --headless --seed 3 --data-dir " +
                          dataDir + " " + args + " --script " + path + " 2>&1";
        FILE* p = popen(cmd.c_str(), "r");
        std::string out;
        std::array<char, 4096> buf;
        while (size_t n = fread(buf.data(), 1, buf.size(), p))
            out.append(buf.data(), n);
        int status = pclose(p);
        return {WEXITSTATUS(status), out};
    }

    std::string tag, dataDir;
    int runs = 0;
};

TEST_F(MenuScript, PanelsAreWalkedByTappingTheirButtons) {
    GameRun r = run(R"(waitscene menu 10
waitfield MainMenu menuMap [0] 2
# A control that has just been shown takes the pointer from the next frame on.
waitframes 1
tap btnPlay
waitfield MainMenu menuMap [0,1] 2
waitframes 1
tap btnLoc1
waitfield MainMenu menuMap [0,1,2] 2
waitfield DATA lvlLocation 1 2
waitfield btnLevelN1/UiButton interactable true 2
waitfield btnLevelN2/UiButton interactable false 2
waitfield txtLocation/UiText text "Saltmarsh Harbour" 2
waitframes 1
tap btnLevelN1
waitfield MainMenu menuMap [0,1,2,9] 2
waitfield DATA levelToLoad levelNa1 2
waitfield DATA currLevel 1 2
waitframes 1
tap btnBackCar
waitfield MainMenu menuMap [0,1,2] 2
press escape
waitfield MainMenu menuMap [0,1] 2
press escape
waitfield MainMenu menuMap [0] 2
press escape
waitfield MainMenu menuMap [0] 2
waitframes 1
tap btnOptions
waitfield MainMenu menuMap [0,5] 2
waitfield txtReturnRate/UiText text Normal 2
waitframes 1
tap btnReturnRatePlus
waitfield txtReturnRate/UiText text Fast 2
quit
)");
    EXPECT_EQ(r.code, 0) << r.out;

    // The next run reads the changed option back from the preference store.
    r = run(R"(waitscene menu 10
tap btnOptions
waitfield txtReturnRate/UiText text Fast 2
waitframes 1
tap btnBackOptions
waitframes 2
tap btnExit
wait 5
)");
    EXPECT_EQ(r.code, 0) << r.out;
}

// The whole road of a stage: menu, location, stage, truck, the level with that
// truck, the finish, back to the menu with the next stage open, and still open
// in the next run of the game.
TEST_F(MenuScript, TheWholeRoadOfAStage) {
    GameRun r = run(R"(waitscene menu 10
)" + kToQuarryStages +
                    R"(waitfield btnLevelN2/UiButton interactable false 2
waitframes 1
tap btnLevelN1
waitfield MainMenu menuMap [0,1,2,9] 2
waitfield MainMenu carSel 0 2
waitframes 1
tap btnNext
waitfield MainMenu carSel 1 2
waitfield MainMenu cmc RW1B_1-5 2
waitframes 1
tap btnStart
waitscene levelN1 20
waitfield DATA lvlCar RW1B_1-5 1
waitfield DATA currLevel 1 1
waitfield DATA lvlType 1 1
dump GameControl
autopilot on
waitfield GameControl FINISH true 120
autopilot off
waitfield DATA lastLvlN [1,0,0,0] 2
wait 1
tap btnLeave
waitscene menu 20
waitfield DATA lvlCar RW1_1-5 1
)" + kToQuarryStages +
                    R"(waitfield btnLevelN2/UiButton interactable true 2
waitfield btnLevelN3/UiButton interactable false 2
dump txtBestN1
quit
)");
    ASSERT_EQ(r.code, 0) << r.out;
    // The level made the truck that was on show.
    EXPECT_NE(r.out.find(R"("plrCar":"RW1B_1-5#carDriver")"), std::string::npos) << r.out;
    std::smatch best;
    ASSERT_TRUE(std::regex_search(r.out, best, std::regex(R"re("text":"(\d+:\d\d\.\d)")re")))
        << r.out;

    // The next run: the progress came back from the save file.
    r = run(R"(waitscene menu 10
)" + kToQuarryStages +
            R"(waitfield btnLevelN2/UiButton interactable true 2
waitfield btnLevelN3/UiButton interactable false 2
waitfield txtBestN1/UiText text ")" +
            best[1].str() + R"(" 2
quit
)");
    EXPECT_EQ(r.code, 0) << r.out;
}

// Calls right after the menu has started act on the started menu: its own
// start work (which puts back the default truck) does not undo them.
TEST_F(MenuScript, CallsRightAfterTheMenuStartsKeepTheChosenTruck) {
    GameRun r = run(R"(waitscene menu 10
call MainMenu.setLocationStages 0
call MainMenu.selectLevelN 1
call MainMenu.carSpawn 1
call MainMenu.loadGame
waitscene levelN1 20
waitfield DATA lvlCar RW1B_1-5 1
dump GameControl
quit
)");
    ASSERT_EQ(r.code, 0) << r.out;
    EXPECT_NE(r.out.find(R"("plrCar":"RW1B_1-5#carDriver")"), std::string::npos) << r.out;
}

TEST_F(MenuScript, ExitQuitsTheGame) {
    GameRun r = run("waitscene menu 10\ntap btnExit\nwait 5\ndump DATA\n");
    EXPECT_EQ(r.code, 0) << r.out;
    // The quit ends the run before the script gets to its dump.
    EXPECT_EQ(r.out.find(R"("name":"DATA")"), std::string::npos) << r.out;
}

// Free driving from the menu: the free level's scene with no stage and no
// clock, and leave goes back to the menu.
TEST_F(MenuScript, AFreeLevelFromTheMenu) {
    GameRun r = run(R"(waitscene menu 10
waitfield MainMenu menuMap [0] 2
waitframes 1
tap btnFree
waitframes 2
tap btnFree2
waitfield DATA levelToLoad levelN0 2
waitfield DATA lvlType 0 2
waitframes 1
tap btnStart
waitscene levelN0 20
waitfield GameControl lvlType 0 2
wait 2
call GameControl.quitLevel
waitscene menu 20
quit
)");
    EXPECT_EQ(r.code, 0) << r.out;
}

} // namespace

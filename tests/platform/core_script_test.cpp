// The script runner, through the real binary as players and CI run it.
#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <fstream>
#include <string>
#include <unistd.h>

namespace {

struct GameRun {
    int code;
    std::string out;
};

GameRun runGame(const std::string& args, const std::string& script) {
    // ctest runs tests in parallel processes: every run gets its own files.
    static int n = 0;
    // The counter separates the runs of one test, so a second run does not see the data folder of
    // the first.
    std::string tag = std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()) +
                      std::to_string(++n);
    std::string path = ::testing::TempDir() + "/core_script_" + tag + ".txt";
    // The temporary stream closes at the end of this statement, so the whole script is on disk
    // before the game opens it.
    std::ofstream(path) << script;
    // 2>&1 folds the error messages into the same text as the dumps, so the tests can search for
    // both in out.
    std::string cmd = std::string(TRAILRIG_BINARY) + " --headless --seed 1 --data-dir " +
                      ::testing::TempDir() + "/core_script_data_" + tag + " " + args +
                      " --script " + path + " 2>&1";
    FILE* p = popen(cmd.c_str(), "r");
    std::string out;
    std::array<char, 4096> buf;
    // Reading to the end of the output before pclose keeps the game from blocking on a full pipe.
    while (size_t n = fread(buf.data(), 1, buf.size(), p))
        out.append(buf.data(), n);
    int status = pclose(p);
    return {WEXITSTATUS(status), out};
}

// The last number of a waitfield is its time limit in seconds. A tap is one down and one up, so it
// leaves pointerUps at 1, and the separate down after it brings pointerDowns to 2.
TEST(Script, EveryCommandRunsOnTheProbeScene) {
    GameRun r = runGame("--scene core_probe", R"(# comment lines are skipped
waitframes 2
call Probe.add 5
call Button/Probe.setLabel "two words"
waitfield Button/Probe label "two words"
waitfield Probe total 5 1
tap Button
waitfield Button/Probe pointerUps 1 1
down Button
up Button
waitfield Button/Probe pointerDowns 2 1
key a down
key a up
press escape
tilt 0.4
wait 1.2
waitfield Probe ticks 1 1
dump Probe
screenshot shot.png
call Probe.loadScene core_probe_next
waitscene core_probe_next 5
dump Other
quit
)");
    EXPECT_EQ(r.code, 0) << r.out;
    // The dumped Probe keeps its own label: setLabel changed the one on Button, which the path
    // named.
    EXPECT_NE(r.out.find(R"("label":"first")"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find(R"("total":5)"), std::string::npos);
    // Without a renderer the screenshot command prints this and the script goes on, so the exit
    // code is still 0.
    EXPECT_NE(r.out.find("screenshot shot.png: no renderer runs"), std::string::npos);
    EXPECT_NE(r.out.find(R"("name":"Other")"), std::string::npos);
}

// waitscene returns once the new scene's start work has run, so a call right
// after it acts on started components.
TEST(Script, WaitsceneReturnsAfterTheScenesStartWork) {
    GameRun r = runGame("--scene core_probe", R"(call Probe.loadScene core_probe_next
waitscene core_probe_next 5
dump Other
)");
    EXPECT_EQ(r.code, 0) << r.out;
    // Matching these fields as one string ties started to the object labelled next, not to some
    // other one in the output.
    EXPECT_NE(
        r.out.find(
            R"("label":"next","lastCall":"","pointerDowns":0,"pointerUps":0,"spin":0.0,"started":true)"),
        std::string::npos)
        << r.out;
}

// Pointer commands take the shown control of a name (the hidden one of the
// same name comes first in the scene), or the one a path names.
TEST(Script, PointerCommandsPickTheShownControlOrTheOneItsPathNames) {
    GameRun r = runGame("--scene core_probe", R"(waitframes 1
tap Button
waitframes 1
tap Panel/Button
waitframes 1
tap Panel/Button
waitframes 1
down Hidden/Button
dump Button/Probe
dump Panel/Button/Probe
dump Hidden/Button/Probe
)");
    EXPECT_EQ(r.code, 0) << r.out;
    // Taps give as many downs as ups, so one number checks both. Panel/Button is tapped twice and
    // must read 2, while the refused down on Hidden/Button leaves 0.
    auto dumped = [&](const std::string& label, int ups) {
        return r.out.find(R"("label":")" + label + R"(","lastCall":"","pointerDowns":)" +
                          std::to_string(ups) + R"(,"pointerUps":)" + std::to_string(ups)) !=
               std::string::npos;
    };
    EXPECT_TRUE(dumped("button", 1)) << r.out;
    EXPECT_TRUE(dumped("panel button", 2)) << r.out;
    EXPECT_TRUE(dumped("hidden button", 0)) << r.out;
    // The refusal is a message and not a script error: the dumps after it still run and the exit
    // code stays 0.
    EXPECT_NE(r.out.find("'Hidden/Button' is hidden"), std::string::npos) << r.out;
}

TEST(Script, ErrorsStopWithExitCodeTwoNamingTheLine) {
    struct Case {
        const char* script;
        const char* message;
    } cases[] = {
        {"waitframes 1\nfly away\n", ":2: unknown command 'fly'"},
        {"call Nobody/Probe.add 1\n", ":1: no object 'Nobody'"},
        {"\n\ncall Probe.nosuch\n", ":3: component 'Probe' has no operation 'nosuch'"},
        {"call Probe.add many\n", ":1: operation 'add' takes an integer"},
        {"waitfield Probe total 99 0.5\n", ":1: timed out: Probe.total did not read 99 (last: 0)"},
        {"waitscene elsewhere 0.5\n", ":1: timed out: scene 'elsewhere' did not start"},
        {"waitfield Probe nosuch 1\n", ":1: component 'Probe' has no field 'nosuch'"},
        {"dump Ghost\n", ":1: no object 'Ghost'"},
        {"wait soon\n", ":1: usage: wait SECONDS"},
    };
    for (auto& c : cases) {
        GameRun r = runGame("--scene core_probe", c.script);
        EXPECT_EQ(r.code, 2) << c.script << r.out;
        EXPECT_NE(r.out.find(c.message), std::string::npos) << c.script << "\n" << r.out;
    }
}

TEST(Script, ReportHoldsSceneFramesAndTime) {
    std::string report =
        ::testing::TempDir() + "/core_report_" + std::to_string(getpid()) + ".json";
    GameRun r = runGame("--scene core_probe --report " + report, "waitframes 30\nquit\n");
    // A failed run may leave no report to read, so the test stops here.
    ASSERT_EQ(r.code, 0) << r.out;
    std::ifstream in(report);
    std::string text((std::istreambuf_iterator<char>(in)), {});
    EXPECT_NE(text.find(R"("scene": "core_probe")"), std::string::npos) << text;
    // The 30 frames waited for and one more.
    EXPECT_NE(text.find(R"("frames": 31)"), std::string::npos) << text;
    EXPECT_NE(text.find(R"("timeScale": 1.0)"), std::string::npos) << text;
}

TEST(Script, AssetCheckExitsOneOnABrokenReference) {
    std::string cmd = std::string(TRAILRIG_BINARY) + " --check-assets --assets " TRAILRIG_TEST_DATA
                                                     "/broken_game_assets 2>&1";
    FILE* p = popen(cmd.c_str(), "r");
    std::string out;
    std::array<char, 4096> buf;
    while (size_t n = fread(buf.data(), 1, buf.size(), p))
        out.append(buf.data(), n);
    int code = WEXITSTATUS(pclose(p));
    // Broken assets give 1, which a caller can tell from the 2 of a script error.
    EXPECT_EQ(code, 1);
    EXPECT_NE(out.find("scenes/broken.json: object 'Root', component 'Probe', field 'watch': "
                       "unresolved reference "
                       "to object 'Root/Nobody'"),
              std::string::npos)
        << out;
    // The check goes on after a problem, so both are named in one run and counted in the summary
    // line.
    EXPECT_NE(out.find("component 'Prob': unknown component type"), std::string::npos) << out;
    EXPECT_NE(out.find("checked 2 scene and template files: 2 problems"), std::string::npos) << out;
}

} // namespace

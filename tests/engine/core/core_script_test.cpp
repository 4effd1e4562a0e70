// The script runner, through the real binary as players and CI run it.
#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>

#include "engine/core/Engine.h"

namespace {

// Runs the game binary as a child process and judges it by its exit code and its printed text.
// runCommand() collects the output of one command line; runGame() writes a script to a file and
// builds the command around it, with a data folder for that run. The tests of flags, settings and
// the asset check put together their own command lines. Exit code 0 means a run that went through,
// 2 a script error or refused flag, and 1 a failed start, a failed asset check or a report that
// could not be written. The settings test also makes an engine inside the test process.
struct GameRun {
    int code;
    std::string out;
};

// cmd goes through the shell, so quotes and a leading NAME=value in it work. The error stream is
// merged into the output, so a message is found whichever of the two it was printed on. The pipe
// is read to its end before pclose(); closing it early could cut the child off in the middle of
// its output.
GameRun runCommand(const std::string& cmd) {
    FILE* p = popen((cmd + " 2>&1").c_str(), "r");
    std::string out;
    std::array<char, 4096> buf;
    while (size_t n = fread(buf.data(), 1, buf.size(), p))
        out.append(buf.data(), n);
    int status = pclose(p);
    return {WEXITSTATUS(status), out};
}

GameRun runGame(const std::string& args, const std::string& script) {
    // ctest runs tests in parallel processes: every run gets its own files.
    static int n = 0;
    // The test's name keeps parallel processes apart, and the counter keeps apart the runs within
    // one test, as in the loop over script errors.
    std::string tag = std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()) +
                      std::to_string(++n);
    std::string path = ::testing::TempDir() + "/core_script_" + tag + ".txt";
    std::ofstream(path) << script;
    std::string cmd = std::string(TRAILRIG_BINARY) + " --headless --seed 1 --data-dir " +
                      ::testing::TempDir() + "/core_script_data_" + tag + " " + args +
                      " --script " + path;
    return runCommand(cmd);
}

TEST(Script, EveryCommandRunsOnTheProbeScene) {
    // A wait that times out ends the script with code 2, so the exit code 0 below already proves
    // that the waitfield lines saw their values. Where two values follow the field name, the
    // second is the timeout. A tap is one press and one release, which is why pointerDowns reads 2
    // after the tap and the separate down and up.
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
    EXPECT_NE(r.out.find(R"("label":"first")"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find(R"("total":5)"), std::string::npos);
    // The run is headless, so the screenshot command prints this line and the script carries on to
    // the scene change.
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
    // The dump writes its fields in alphabetical order without spaces, so one piece of text can
    // cover several neighbours. The one that matters is started: it has to be true in the first
    // dump after waitscene, with no frames waited for in between.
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
    // A tap adds one to both counters, so one number serves for presses and releases. A down that
    // got through to the hidden button would leave 1 and 0, which does not match the 0 and 0 asked
    // for below.
    auto dumped = [&](const std::string& label, int ups) {
        return r.out.find(R"("label":")" + label + R"(","lastCall":"","pointerDowns":)" +
                          std::to_string(ups) + R"(,"pointerUps":)" + std::to_string(ups)) !=
               std::string::npos;
    };
    // The bare name was tapped once and the path twice, so a mix-up of the two buttons would show
    // in the counts. The refused down on the hidden button prints a line but does not fail the
    // script.
    EXPECT_TRUE(dumped("button", 1)) << r.out;
    EXPECT_TRUE(dumped("panel button", 2)) << r.out;
    EXPECT_TRUE(dumped("hidden button", 0)) << r.out;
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
        // Numbers that would wait for ever or overflow (the run's --seconds ends them otherwise).
        {"wait nan\n", ":1: usage: wait SECONDS"},
        {"wait -1\n", ":1: usage: wait SECONDS"},
        {"waitframes -1\n", ":1: usage: waitframes N"},
        {"waitframes 1e30\n", ":1: usage: waitframes N"},
        {"waitframes 2.5\n", ":1: usage: waitframes N"},
        {"waitscene elsewhere -1\n", ":1: usage: waitscene NAME [TIMEOUT"},
        {"waitscene elsewhere nan\n", ":1: usage: waitscene NAME [TIMEOUT"},
        {"waitfield Probe total 99 0\n", ":1: usage: waitfield TARGET FIELD VALUE [TIMEOUT"},
        {"guiwait Start nan\n", ":1: usage: guiwait LABEL|IMAGE|INDEX [TIMEOUT"},
        {"advert wait shown -5\n", ":1: usage: advert wait shown|closed [TIMEOUT"},
        {"screenshot big.png 100000\n", ":1: usage: screenshot FILE [SCALE"},
        {"call Probe.add 2147483648\n", ":1: operation 'add' takes an integer"},
        {"key Return down\n", ":1: usage: key NAME: key names are lower case ('Return')"},
        {"press Up\n", ":1: usage: press NAME: key names are lower case ('Up')"},
    };
    for (auto& c : cases) {
        // An error ends the run, so the cases cannot share one script. --seconds 3 bounds a
        // command that would wait too long; the timeouts of 0.5 in the table run out well before
        // it.
        GameRun r = runGame("--scene core_probe --seconds 3", c.script);
        EXPECT_EQ(r.code, 2) << c.script << r.out;
        EXPECT_NE(r.out.find(c.message), std::string::npos) << c.script << "\n" << r.out;
    }
}

TEST(Script, ReportHoldsSceneFramesAndTime) {
    std::string report =
        ::testing::TempDir() + "/core_report_" + std::to_string(getpid()) + ".json";
    GameRun r = runGame("--scene core_probe --report " + report, "waitframes 30\nquit\n");
    ASSERT_EQ(r.code, 0) << r.out;
    std::ifstream in(report);
    std::string text((std::istreambuf_iterator<char>(in)), {});
    EXPECT_NE(text.find(R"("scene": "core_probe")"), std::string::npos) << text;
    // The 30 frames waited for and one more by the time the run ends. The report has a space after
    // the colon, unlike the dumps, so the text searched for must have it too.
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
    EXPECT_EQ(code, 1);
    // Both this problem and the unknown component type have to appear, so the check must go on
    // after the first one it finds.
    EXPECT_NE(out.find("scenes/broken.json: object 'Root', component 'Probe', field 'watch': "
                       "unresolved reference "
                       "to object 'Root/Nobody'"),
              std::string::npos)
        << out;
    EXPECT_NE(out.find("component 'Prob': unknown component type"), std::string::npos) << out;
    EXPECT_NE(out.find("checked 2 scene and template files and 0 settings files: 2 problems"),
              std::string::npos)
        << out;
}

// Text that is not UTF-8 reaches dumps, waits and the report as replacement characters.
TEST(Script, TextThatIsNotUtf8IsWrittenWithReplacementCharacters) {
    std::string report = ::testing::TempDir() + "/core_report_utf8_" + std::to_string(getpid());
    // The literals are split after \xfe because a hex escape takes in the hex digits that follow
    // it, and c and d are such digits. The byte FE occurs in no valid UTF-8 text; EF BF BD below
    // is the replacement character U+FFFD.
    GameRun r = runGame("--scene core_probe --report " + report,
                        "call Button/Probe.setLabel \"ab\xfe"
                        "cd\"\n"
                        "dump Button\n"
                        "waitfield Button/Probe label \"ab\xfe"
                        "cd\" 1\n"
                        "waitfield Button/Probe label nothing 0.1\n");
    EXPECT_EQ(r.code, 2) << r.out; // the last wait times out, naming the value it saw
    EXPECT_NE(r.out.find("\"label\":\"ab\xef\xbf\xbd"
                         "cd\""),
              std::string::npos)
        << r.out;
    // This message comes from the last wait, so it also shows that the wait before it matched the
    // label when given the same raw byte.
    EXPECT_NE(r.out.find("did not read nothing (last: \"ab\xef\xbf\xbd"
                         "cd\")"),
              std::string::npos)
        << r.out;
    std::ifstream in(report);
    std::string text((std::istreambuf_iterator<char>(in)), {});
    EXPECT_NE(text.find("\"scene\": \"core_probe\""), std::string::npos) << text;
}

// Flags at the edges are refused with exit code 2 and a line naming the flag.
TEST(Script, TheCommandLineRefusesWhatItCannotMeanExactly) {
    std::string dir = ::testing::TempDir() + "/core_cli_" + std::to_string(getpid());
    std::string data = " --data-dir " + dir + "/data";
    std::filesystem::create_directories(dir + "/a-folder");
    // Ends the run at once for the cases that get past the flags, which carry no --seconds.
    std::ofstream(dir + "/quit.txt") << "quit\n";
    // Were a run to fall back on the player's profile folder, it would land here.
    const std::string game =
        "XDG_DATA_HOME=" + dir + "/profile " + TRAILRIG_BINARY + " --headless --scene core_probe";
    struct Case {
        std::string args;
        int code;
        const char* message;
    };
    // 18446744073709551615 is 2^64 - 1, the largest unsigned 64-bit number, and has to be
    // accepted, while the row of nines lies beyond it. The report case exits with 1 and not 2,
    // since its flag is well formed and the failure lies in writing the file. --seconds 1 ends a
    // run soon even if a bad flag beside it were accepted.
    const Case cases[] = {
        {data + " --seed -1 --seconds 1", 2, "--seed needs a whole number"},
        {data + " --seed 12abc --seconds 1", 2, "--seed needs a whole number"},
        {data + " --seed 99999999999999999999 --seconds 1", 2, "--seed needs a whole number"},
        {data + " --seconds nan", 2, "--seconds needs a number of seconds"},
        {data + " --seconds -3", 2, "--seconds needs a number of seconds"},
        {" --data-dir '' --seconds 1", 2, "--data-dir needs a value that is not empty"},
        {data + " --script '' --seconds 1", 2, "--script needs a value that is not empty"},
        {data + " --script " + dir + "/a-folder --seconds 1", 2, "a-folder: not a regular file"},
        {data + " --script " + dir + "/quit.txt --report " + dir + "/no/such/folder/r.json", 1,
         "report: cannot write"},
        {data + " --seed 18446744073709551615 --script " + dir + "/quit.txt", 0, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args);
        GameRun r = runCommand(game + c.args);
        EXPECT_EQ(r.code, c.code) << r.out;
        EXPECT_NE(r.out.find(c.message), std::string::npos) << r.out;
    }
    // Has to come before the cleanup, which would remove the evidence. The case with an empty
    // --data-dir is the likeliest to end up there.
    EXPECT_FALSE(std::filesystem::exists(dir + "/profile"));
    std::filesystem::remove_all(dir);
}

// A settings file or key map of the wrong types: the game refuses to start with
// one line, the asset check lists every problem, and an engine made directly
// runs on the built-in defaults.
TEST(Script, BrokenSettingsAndKeyMapsAreRefusedWithOneClearLine) {
    namespace fs = std::filesystem;
    fs::path dir = fs::path(::testing::TempDir()) / ("core_settings_" + std::to_string(getpid()));
    fs::path real = TRAILRIG_ASSETS_DIR;
    // problem begins with the file's name, so dir / c.problem yields the full path followed by the
    // message, just as the game prints it.
    struct Case {
        const char* file;
        std::string text;
        std::string problem;
    };
    const std::string axis = R"({"axes": [{"name": "Horizontal", "positive": ["right"], )";
    const Case cases[] = {
        {"input.json", axis + R"("sensitivity": "fast"}]})",
         "input.json: object 'axes[0]', field 'sensitivity': expected a number, got string"},
        {"input.json", R"({"axes": [{"name": 7}]})",
         "input.json: object 'axes[0]', field 'name': expected a string, got number"},
        {"input.json", R"({"axes": [1, 2]})", "input.json: object 'axes[0]': expected an object"},
        {"input.json", R"({"tilt": "q"})",
         "input.json: object 'tilt': expected an object, got string"},
        {"input.json", R"({"buttons": [{"name": "reset", "keys": [1]}]})",
         "input.json: object 'buttons[0]', field 'keys': expected a name or a list of names"},
        {"input.json", "{\"axes\": [", "input.json: not valid JSON"},
        {"settings.json", R"({"recordTimeoutSeconds": "ten"})",
         "settings.json: field 'recordTimeoutSeconds': expected a number within the float "
         "range, got string"},
        {"settings.json", R"({"windowWidth": 1e300})",
         "settings.json: field 'windowWidth': expected a whole number within the int range, got "
         "1e+300"},
        {"settings.json", R"({"bootScene": 5})",
         "settings.json: field 'bootScene': expected a string, got 5"},
        {"settings.json", "[1]", "settings.json: not a JSON object"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        // Without this the broken file of the previous case would still be there, and copy_file()
        // throws when its target exists.
        fs::remove_all(dir);
        fs::create_directories(dir / "scenes");
        fs::copy_file(real / "scenes" / "core_probe.json", dir / "scenes" / "core_probe.json");
        fs::copy_file(real / "settings.json", dir / "settings.json");
        fs::copy_file(real / "input.json", dir / "input.json");
        std::ofstream(dir / c.file, std::ios::trunc) << c.text;

        GameRun run = runCommand(std::string(TRAILRIG_BINARY) + " --headless --scene core_probe " +
                                 "--seconds 1 --assets " + dir.string() + " --data-dir " +
                                 (dir / "data").string());
        EXPECT_EQ(run.code, 1) << run.out;
        EXPECT_NE(run.out.find("trailrig: cannot start: " + (dir / c.problem).string()),
                  std::string::npos)
            << run.out;
        GameRun check =
            runCommand(std::string(TRAILRIG_BINARY) + " --check-assets --assets " + dir.string());
        EXPECT_EQ(check.code, 1) << check.out;
        EXPECT_NE(check.out.find((dir / c.problem).string()), std::string::npos) << check.out;
        // The folder holds one scene, settings.json and input.json, hence the 1 and the 2. The
        // text stops before the number of problems, so that number is left open.
        EXPECT_NE(check.out.find("checked 1 scene and template files and 2 settings files: "),
                  std::string::npos)
            << check.out;

        // Made directly, the engine does not fail on the broken file: it keeps the problem in
        // dataFileProblems() and goes on.
        tr::EngineConfig cfg;
        cfg.assetsDir = dir.string();
        cfg.dataDir = (dir / "data").string();
        tr::Engine e(cfg);
        ASSERT_FALSE(e.dataFileProblems().empty());
        // rfind() from position 0 can match only at the very start, so this tests that the problem
        // begins with the path and message.
        EXPECT_EQ(e.dataFileProblems().front().rfind((dir / c.problem).string(), 0), 0u);
        e.input().setKey("right", true);
        // One frame of half a second is enough for the held key to bring the axis to its full
        // value of 1.
        e.frame(0.5);
        EXPECT_EQ(e.input().axis("Horizontal"), 1.0f); // the built-in key map
    }
    // An override of the wrong type is refused the same way.
    GameRun run =
        runCommand(std::string(TRAILRIG_BINARY) +
                   " --headless --scene core_probe --seconds 1 --set msaa=lots --data-dir " +
                   (dir / "data").string());
    // The bad value comes from the command line, yet the code is 1, as for a broken settings file,
    // and not the 2 of a malformed flag. The broken folder is not passed as --assets here, so the
    // override alone has to cause the refusal.
    EXPECT_EQ(run.code, 1) << run.out;
    EXPECT_NE(run.out.find("trailrig: cannot start: setting 'msaa' (override): expected a whole "
                           "number within the int range, got string"),
              std::string::npos)
        << run.out;
    fs::remove_all(dir);
}

} // namespace

// Whole runs: the autopilot drives the test course to its finish and, in a
// ball course, pushes the ball into the goal; through the real binary, the
// menu's course 1 button reaches a course, the class-wide flags show in
// dumps and scripts wait on them, and the records land in the store.
#include "course/CourseAutopilot.h"
#include "course_fixture.h"
#include "game_run.h"
#include "truck/Autopilot.h"

namespace {

using coursetest::CourseTest;

// Both modules matter here: drive() switches on Autopilot, while the counts and the steering rule
// are read from CourseAutopilot.
class AutopilotCourse : public CourseTest {
  protected:
    // Runs with the autopilot on until the course ends (or `seconds` pass).
    void drive(double seconds = 90) {
        engine->module<Autopilot>()->setOn(true);
        // The limit is counted in frames, 60 to a second, so 90 allows 5400. Running out of them
        // reports nothing, so a caller has to check END itself to tell a finish from a timeout or
        // a crash.
        for (int i = 0; i < seconds * 60 && !MainControl::END && !MainControl::FAIL; ++i)
            frames(1);
    }
};

TEST_F(AutopilotCourse, DrivesTheTestCourseToItsFinish) {
    // bootRecord() loads a scene of its own, so it has to come before start(); the record then
    // stays for the course loaded after it.
    DATA* d = bootRecord();
    ASSERT_TRUE(d);
    start();
    drive();
    ASSERT_TRUE(MainControl::END) << allLog();
    EXPECT_FALSE(MainControl::FAIL);
    // Every reset point was passed on the way and the pickups taken.
    EXPECT_EQ(car()->resetCnt, 3);
    // find() giving null is the sign that the pickup was taken.
    EXPECT_FALSE(find("puBoost"));
    EXPECT_GT(mc()->gameTime, 5);
    EXPECT_LT(mc()->gameTime, 40);
    // The key ends in 1 because the test course carries level number 1.
    EXPECT_FLOAT_EQ(prefs().getFloat("timeL1"), mc()->gameTime);
    // drive() returns on the very frame END turns true. These extra frames let the autopilot
    // notice the end, count it and let go of the touch images before both are checked.
    simulate(0.2);
    EXPECT_EQ(engine->module<CourseAutopilot>()->finishes(), 1);
    // It leaves the images as it found them.
    EXPECT_FALSE(touch("gui_up")->isTouched);
}

TEST_F(AutopilotCourse, WithTiltSteeringItLeansThePhone) {
    DATA* d = bootRecord();
    // The control type is set on the record before the course loads, so the scene starts with it.
    d->optControlType = 1;
    start();
    drive();
    EXPECT_TRUE(MainControl::END) << allLog();
    EXPECT_EQ(car()->resetCnt, 3);
}

TEST_F(AutopilotCourse, PushesTheBallIntoTheGoalInABallCourse) {
    start();
    // The scene is loaded as a plain course and turned into a ball course on the live MainControl,
    // after its first frame but before the autopilot begins.
    mc()->levelType = "soccer";
    drive(120);
    ASSERT_TRUE(MainControl::END) << allLog();
    tr::Vec3 goal = find("BallFinish")->position();
    tr::Vec3 ball = find("Ball")->position();
    // Height is left out: the ball must lie within 1.5 on the floor plane of a point 0.4 beyond
    // the goal's origin along world z. With a goal at z 16 that point would be at z 16.4.
    EXPECT_LT(std::hypot(ball.x - goal.x, ball.z - goal.z - 0.4f), 1.5f);
}

// A flat floor with the ball and its goal where a case puts them.
std::string ballCourse(tr::Vec3 ball, tr::Vec3 goal, float goalYaw) {
    // The floor box is 1 high and centred at -0.5, so its top is at y 0, the height the goal is
    // set at.
    nlohmann::json j = nlohmann::json::parse(R"({"objects": [
      {"name": "Floor", "tag": "G1", "layer": "Ground", "position": [0, -0.5, 0],
       "components": [{"type": "BoxCollider", "size": [200, 1, 200]}]},
      {"name": "Start"},
      {"name": "CourseCar", "template": "Prefabs/CourseCar",
       "overrides": {"#Car": {"resetPoint": ["Start"]}}},
      {"name": "Ball", "template": "Prefabs/Course/Ball"},
      {"name": "BallFinish", "template": "Prefabs/Course/BallFinish"},
      {"name": "CourseRig", "template": "Prefabs/CourseRig",
       "overrides": {"GENERAL#MainControl": {"carScript": "CourseCar#Car", "levelType": "soccer"},
                     "Main Camera#CameraSwingman": {"target": "CourseCar"}}}]})");
    // The indices follow the order of the list above: 3 is Ball, 4 is BallFinish. An object
    // inserted before them would shift both. The y of the two arguments is ignored, and the yaw is
    // in degrees.
    j["objects"][3]["position"] = {ball.x, 0.2, ball.z};
    j["objects"][4]["position"] = {goal.x, 0, goal.z};
    j["objects"][4]["rotation"] = {0, goalYaw, 0};
    return j.dump();
}

TEST_F(AutopilotCourse, PushesTheBallWhereverItAndTheGoalLie) {
    struct Case {
        const char* name;
        tr::Vec3 ball, goal;
        float yaw;
    };
    const Case cases[] = {
        {"straight on", {0, 0, 6}, {0, 0, 16}, 0},
        {"off to the right", {4, 0, 5}, {12, 0, 9}, 90},
        {"both behind the car", {1, 0, -5}, {-2, 0, -14}, 180},
        {"behind the car, its goal ahead", {-2, 0, -4}, {3, 0, 10}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The framework has already run SetUp for this test and will run TearDown after it, so
        // tearing down first keeps the pairs balanced and gives each case a fresh engine.
        TearDown();
        SetUp();
        ASSERT_TRUE(loadJson(ballCourse(c.ball, c.goal, c.yaw))) << loadErrors.front();
        frames(1);
        drive(90);
        EXPECT_TRUE(MainControl::END);
        std::printf("[ measure ] ball %s: in the goal after %.1f s\n", c.name, mc()->gameTime);
    }
}

TEST_F(AutopilotCourse, PressesResetWhenTheCarIsStuckOnItsSide) {
    start();
    engine->module<Autopilot>()->setOn(true);
    simulate(1.5);
    // START is true while the start board is up. Its being false shows that the autopilot has
    // pressed play, so the car is tipped during a run and not before one.
    ASSERT_FALSE(MainControl::START);
    // A quarter turn about the forward axis is a roll, which lays the car on its side; placeCar()
    // also takes away its speed.
    placeCar(tr::Vec3(-9, 0.3f, 10), tr::angleAxis(90, tr::kForward));
    simulate(3);
    // More than one reset is accepted, since what counts is that the run recovers and still
    // reaches the finish below.
    EXPECT_GE(engine->module<CourseAutopilot>()->resets(), 1);
    EXPECT_TRUE(logged("course autopilot: reset (on its side)")) << allLog();
    drive();
    EXPECT_TRUE(MainControl::END);
}

TEST_F(AutopilotCourse, SteerHoldsMoveTheAngleTowardTheWantedOne) {
    struct Case {
        float angle, wanted;
        bool left, right;
    };
    // A positive angle is to the right. From 0 to 10 the right hold is wanted, from 10 to 0 the
    // left one; 10 to 10.5 differs by 0.5, inside the margin of 2 passed below, so neither is
    // held.
    for (Case c : {Case{0, 10, false, true}, Case{10, 0, true, false},
                   Case{10, 10.5f, false, false}, Case{-21, 21, false, true}}) {
        CourseAutopilot::Hold h = CourseAutopilot::steerHold(c.angle, c.wanted, 2);
        EXPECT_EQ(h.left, c.left) << c.angle << " to " << c.wanted;
        EXPECT_EQ(h.right, c.right) << c.angle << " to " << c.wanted;
    }
}

// ---- through the binary ---------------------------------------------------------------------

using GameRun = gamerun::Result;

GameRun runGame(const std::string& args, const std::string& script) {
    return gamerun::runGame("course_run", args, script);
}

TEST(CourseRun, FinishingCourseOneOpensCourseTwoInTheMenuWithItsBestTime) {
    // The order of the script matters. MainControl is dumped while the start board is still up,
    // before the autopilot is on, which is the state the START and END checks read. The autopilot
    // goes off before btn_close, so the script itself leaves the course. The text dumps come last,
    // once the menu has been loaded again.
    GameRun r = runGame("", R"(waitscene menu 10
waitfield MainMenu menuMap [0] 2
waitframes 1
tap btnCourses
waitframes 2
tap btnLevel1
waitscene level1 10
waitfield MainControl START true 2
dump MainControl
autopilot on
waitfield MainControl START false 5
waitfield MainControl END true 90
autopilot off
guiwait btn_close 2
guipress btn_close
waitscene menu 10
waitfield MainMenu menuMap [0] 2
tap btnCourses
waitframes 2
dump txtBestL1
dump numL2
dump numL3
)");
    ASSERT_EQ(r.code, 0) << r.out;
    // The course buttons: course 1 shows its time, course 2 is open, course 3 locked.
    auto text = [&](const std::string& name) {
        // Each dump is one line of JSON, so the name is searched for first and the line around it
        // is then cut out and parsed. A missing object or one without UiText gives "?", which no
        // check below accepts.
        size_t at = r.out.find("\"name\":\"" + name + "\"");
        if (at == std::string::npos) return std::string("?");
        // On the very first line rfind gives npos, and adding 1 wraps it to 0, the start of the
        // output.
        size_t line = r.out.rfind('\n', at) + 1;
        auto j = nlohmann::json::parse(r.out.substr(line, r.out.find('\n', at) - line));
        for (auto& c : j["components"])
            if (c["type"] == "UiText") return c["text"].get<std::string>();
        return std::string("?");
    };
    // The exact time varies between runs, so just the minutes are compared: "0:" means under one
    // minute.
    EXPECT_EQ(text("txtBestL1").substr(0, 2), "0:") << r.out;
    EXPECT_EQ(text("numL2"), "2");
    // A locked course has an empty text. An absent object would give "?" instead, so the two can't
    // be confused.
    EXPECT_EQ(text("numL3"), "");
    EXPECT_NE(r.out.find(R"("START":true)"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find(R"("END":false)"), std::string::npos);
    auto& prefs = r.report["prefs"];
    // If the report has no prefs, the lookup above yields a null value, for which contains() is
    // false, so the test stops here with the report printed.
    ASSERT_TRUE(prefs.contains("timeL1")) << r.report.dump();
    EXPECT_EQ(prefs["lastLvl"]["value"], 1);
    EXPECT_EQ(r.report["courseAutopilot"]["finishes"], 1);
}

TEST(CourseRun, TheAutopilotFlagDrivesACourseStartedOnItsOwn) {
    // The wait of half a second after END gives the autopilot time to count the finish and print
    // its line before the script runs out.
    GameRun r = runGame("--scene course_proving --autopilot",
                        "waitfield MainControl END true 90\nwait 0.5\n");
    ASSERT_EQ(r.code, 0) << r.out;
    EXPECT_EQ(r.report["courseAutopilot"]["finishes"], 1);
    EXPECT_NE(r.out.find("course autopilot: finished in 0:"), std::string::npos) << r.out;
    // A course on its own writes nothing into the player's records.
    EXPECT_FALSE(r.report["prefs"].contains("timeL1")) << r.report.dump();
}

} // namespace

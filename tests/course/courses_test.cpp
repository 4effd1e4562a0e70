// The generated courses and what they are made of: the tipping plank, the
// turning arms (they wreck a car in their way; the autopilot times them), the
// reset zones over the ground, the free course's free-roam scene, and every
// course scene's number and kind.
#include "course/CourseAutopilot.h"
#include "course/Seesaw.h"
#include "course_fixture.h"
#include "truck/Autopilot.h"

namespace {

using coursetest::CourseTest;
using Line = CourseAutopilot::Line;

class Courses : public CourseTest {
  protected:
    void autopilot(bool on) { engine->module<Autopilot>()->setOn(on); }
    CourseAutopilot& pilot() { return *engine->module<CourseAutopilot>(); }
    // Runs until the course ends or `seconds` of real time pass.
    void untilEnd(double seconds) {
        for (int i = 0; i < seconds * 60 && !MainControl::END && !MainControl::FAIL; ++i)
            frames(1);
    }
};

TEST_F(Courses, ThePlankTipsOnceTheCarIsPastItsMiddleAndSwingsBackSlowly) {
    start("level3");
    play();
    tr::Object* plank = find("Seesaw1");
    ASSERT_TRUE(plank);
    Seesaw* s = plank->get<Seesaw>();
    EXPECT_FLOAT_EQ(s->angle(), -s->tilt);
    // On its near half it stays down; past the middle it tips within about
    // half a second of game time (40 degrees a second, the course at 0.8).
    placeCar(plank->toWorldPoint({0, 0.05f, -0.8f}), plank->rotation());
    simulate(0.3);
    EXPECT_FLOAT_EQ(s->angle(), -s->tilt);
    placeCar(plank->toWorldPoint({0, 0.05f, 0.8f}), plank->rotation());
    simulate(0.8);
    EXPECT_FLOAT_EQ(s->angle(), s->tilt);
    // The car gone, it swings back at its slower rate.
    placeCar(find("Start")->position() + tr::Vec3(0, 0.02f, 0));
    simulate(0.5);
    EXPECT_GT(s->angle(), -s->tilt);
    EXPECT_LT(s->angle(), s->tilt);
    simulate(2.5);
    EXPECT_FLOAT_EQ(s->angle(), -s->tilt);
}

TEST(SeesawRule, TheCarCountsOnThePlankWithinItsFootprint) {
    Seesaw s;
    s.length = 3;
    s.width = 1;
    struct Case {
        tr::Vec3 local;
        bool on;
        float target;
    };
    for (Case c : {Case{{0, 0.05f, 0.4f}, true, 12}, Case{{0, 0.05f, -0.4f}, true, -12},
                   Case{{0.8f, 0.05f, 1}, false, -12}, Case{{0, 0.05f, 1.9f}, false, -12},
                   Case{{0, -0.5f, 0.5f}, false, -12}}) {
        SCOPED_TRACE(testing::Message() << c.local.x << " " << c.local.y << " " << c.local.z);
        EXPECT_EQ(s.onPlank(c.local), c.on);
        EXPECT_FLOAT_EQ(s.targetFor(s.onPlank(c.local), c.local), c.target);
    }
}

TEST(CourseLine, PointsAlongItAndTheNearestPoint) {
    Line l;
    l.build({{0, 0, 0}, {0, 0, 10}, {10, 0, 10}});
    EXPECT_FLOAT_EQ(l.length(), 20);
    struct Case {
        float s;
        tr::Vec3 at;
    };
    for (Case c :
         {Case{5, {0, 0, 5}}, Case{15, {5, 0, 10}}, Case{-1, {0, 0, -1}}, Case{25, {15, 0, 10}}}) {
        tr::Vec3 p = l.point(c.s);
        EXPECT_NEAR(glm::length(p - c.at), 0, 1e-4) << "at " << c.s;
    }
    EXPECT_NEAR(l.project({3, 0, 9}, 0, 2), 13, 1e-4);
    // Only the segments asked about: the first one alone.
    EXPECT_NEAR(l.project({3, 0, 9}, 0, 1), 9, 1e-4);
}

TEST(CourseArms, ACarGetsPastAnArmOnlyWhenItIsOutOfTheWay) {
    Line l;
    l.build({{0, 0, 0}, {0, 0, 20}});
    CourseAutopilot::Arm arm;
    arm.outer = 2.0f;
    tr::Vec3 pivot(1.3f, 0, 8);
    struct Case {
        const char* name;
        float heading, rate, accel;
        bool clear;
    };
    const Case cases[] = {
        {"held across the way", -90, 0, 2, false},
        {"held along the way", 0, 0, 2, true},
        {"turning into the way as the car comes", 180, 45, 2, false},
        {"turning out of it", 0, 45, 2, true},
        {"across, but the car stops short", -90, 0, -4, true},
    };
    for (const Case& c : cases) {
        arm.rate = c.rate;
        EXPECT_EQ(CourseAutopilot::clearOfArm(l, 0, 3, c.accel, 5.5f, pivot, c.heading, arm, 11),
                  c.clear)
            << c.name;
    }
}

// A straight way past an arm on its right that turns into the way as the car
// comes (45 degrees a second, across the way two seconds after play).
const char* kArmCourse = R"({"objects": [
  {"name": "Floor", "tag": "G1", "layer": "Ground", "position": [0, -0.5, 0],
   "components": [{"type": "BoxCollider", "size": [60, 1, 60]}]},
  {"name": "Start"},
  {"name": "CourseCar", "template": "Prefabs/CourseCar",
   "overrides": {"#Car": {"resetPoint": ["Start"]}}},
  {"name": "Arm", "tag": "FAILF", "layer": "Props", "position": [1.3, 0, 8], "rotation": [0, 180, 0],
   "components": [{"type": "RigidBody", "mass": 20, "kinematic": true},
                  {"type": "BoxCollider", "size": [0.09, 0.1, 2.0], "center": [0, 0.16, 1.0]},
                  {"type": "RotateObject", "rot_speed_y": 45}]},
  {"name": "Finish", "template": "Prefabs/Course/Finish", "position": [0, 0, 16]},
  {"name": "Route", "components": [{"type": "CourseRoute", "points": [[0, 0, 0], [0, 0, 20]],
                                    "arms": ["Arm"]}]},
  {"name": "CourseRig", "template": "Prefabs/CourseRig",
   "overrides": {"GENERAL#MainControl": {"carScript": "CourseCar#Car"},
                 "Main Camera#CameraSwingman": {"target": "CourseCar"}}}]})";

TEST_F(Courses, ATurningArmWrecksACarInItsWay) {
    ASSERT_TRUE(loadJson(kArmCourse)) << loadErrors.front();
    frames(1);
    play();
    placeCar({0, 0.02f, 8});
    simulate(3);
    EXPECT_TRUE(MainControl::FAIL);
    EXPECT_TRUE(car()->isCrashed);
}

TEST_F(Courses, TheAutopilotWaitsForAnArmTurningIntoItsWay) {
    ASSERT_TRUE(loadJson(kArmCourse)) << loadErrors.front();
    frames(1);
    autopilot(true);
    untilEnd(30);
    EXPECT_TRUE(MainControl::END) << allLog();
    EXPECT_FALSE(MainControl::FAIL);
    EXPECT_GE(pilot().waits(), 1);
    EXPECT_TRUE(logged("course autopilot: waits for a turning arm"));
}

TEST_F(Courses, AFallOntoTheGroundPutsTheCarBackAndTheAutopilotGoesOn) {
    start("level1");
    autopilot(true);
    for (int i = 0; i < 60 * 30 && car()->resetCnt < 2; ++i)
        frames(1);
    ASSERT_EQ(car()->resetCnt, 2);
    // Well past the reset point, round the right angle after it and on, off the deck
    // onto the lawn just beside it: the ground's reset zone.
    simulate(4);
    tr::Object* rp = find("RP2");
    tr::Vec3 beside = carObject()->position() + carObject()->right() * 1.3f;
    placeCar({beside.x, 0.05f, beside.z}, carObject()->rotation());
    frames(3);
    EXPECT_LT(glm::length(carObject()->position() - rp->position()), 0.1f);
    EXPECT_FALSE(MainControl::FAIL);
    untilEnd(60);
    EXPECT_TRUE(MainControl::END) << allLog();
    EXPECT_EQ(pilot().falls(), 1);
    EXPECT_EQ(pilot().resets(), 0);
}

TEST_F(Courses, TheFreeCoursesCrashReplayOpensItsFreeRoamYard) {
    DATA* d = bootRecord();
    ASSERT_TRUE(d);
    start("level8");
    EXPECT_EQ(mc()->levelType, "free");
    play();
    MainControl::FAIL = true;
    frames(2);
    press("btn_replay");
    EXPECT_EQ(d->levelToLoad, "freeroam8");
    for (int i = 0; i < 10 && engine->sceneName() != "freeroam8"; ++i)
        frames(1);
    ASSERT_EQ(engine->sceneName(), "freeroam8") << allLog();
    frames(1);
    ASSERT_TRUE(mc());
    EXPECT_EQ(mc()->level, 8);
    EXPECT_EQ(mc()->levelType, "free");
    EXPECT_TRUE(find("Finish"));
    // No clock in free play: the start board has no time board.
    EXPECT_TRUE(drawn("label").empty());
}

} // namespace

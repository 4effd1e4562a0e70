// The swinging camera and its sensor on the test course: the low chase, the
// steps toward the sensor's aim, the climb after a crash, the reverse view.
#include <cmath>

#include "course/CameraSensor.h"
#include "course/CameraSwingman.h"
#include "course_fixture.h"
#include "engine/physics/BoxCollider.h"

namespace {

using coursetest::CourseTest;

class CameraTest : public CourseTest {
  protected:
    CameraSwingman* cam() const { return find("Main Camera")->get<CameraSwingman>(); }
    CameraSensor* sensor() const { return find("camCheck")->get<CameraSensor>(); }
    // Frames of exactly one physics step each (0.025 s at time scale 0.8).
    void steps(int n) { frames(n, 0.025); }
    int stepsUntil(const std::function<bool()>& done, int limit = 400) {
        for (int i = 1; i <= limit; ++i) {
            steps(1);
            if (done()) return i;
        }
        return -1;
    }
};

TEST_F(CameraTest, TheStartBoardShowsTheCarFromItsChasePlace) {
    start();
    tr::Vec3 carPos = carObject()->position();
    tr::Vec3 camPos = find("Main Camera")->position();
    EXPECT_NEAR(camPos.y - carPos.y, 0.3f, 1e-3f);
    EXPECT_NEAR(std::hypot(camPos.x - carPos.x, camPos.z - carPos.z), 1.0f, 1e-3f);
    EXPECT_LT(camPos.z, carPos.z); // behind: the car faces +Z
}

TEST_F(CameraTest, TheSensorCountsAllButResetPointsFinishesAndCrashZones) {
    struct Case {
        const char* tag;
        bool counts;
    };
    for (Case c : {Case{"resetPoint", false}, Case{"finish", false}, Case{"FAIL", false},
                   Case{"FAILF", true}, Case{"", true}, Case{"ball", true}, Case{"G1", true}})
        EXPECT_EQ(CameraSensor::counts(c.tag), c.counts) << c.tag;
    start();
    play();
    steps(5);
    // A wall where the lens is: the camera aims high and close.
    tr::Object* wall = engine->createObject("Wall");
    wall->setPosition(find("camCheck")->position());
    wall->add<tr::BoxCollider>()->size = tr::Vec3(0.6f);
    steps(2);
    EXPECT_FLOAT_EQ(sensor()->targetHeight, 1.2f);
    EXPECT_FLOAT_EQ(sensor()->targetDistance, 0.05f);
}

TEST_F(CameraTest, TheCameraStepsTowardTheSensorsAim) {
    start();
    play();
    sensor()->targetHeight = 1.2f;
    sensor()->targetDistance = 0.05f;
    int h = stepsUntil([&] { return cam()->height >= 1.2f - 1e-4f; });
    EXPECT_NEAR(h, 90, 1);
    int d = stepsUntil([&] { return cam()->distance <= 0.05f + 1e-4f; });
    EXPECT_NEAR(h + d, 95, 1);
    // It settles within a step of the aim.
    steps(20);
    EXPECT_NEAR(cam()->height, 1.2f, 0.011f);
    EXPECT_NEAR(cam()->distance, 0.05f, 0.011f);
}

TEST_F(CameraTest, AfterACrashTheCameraClimbsToTen) {
    start();
    play();
    steps(3);
    placeIn("FAIL", 1);
    steps(1);
    ASSERT_TRUE(MainControl::FAIL);
    float h0 = cam()->height, d0 = cam()->distance;
    steps(50);
    EXPECT_NEAR(cam()->height - h0, 50 * 0.04f, 0.01f);
    EXPECT_NEAR(cam()->distance, d0, 0.011f); // the two changes of 0.01 cancel
    steps(250);
    EXPECT_GE(cam()->height, 10 - 0.04f);
    EXPECT_LT(cam()->height, 10.05f);
    EXPECT_GT(find("Main Camera")->position().y - carObject()->position().y, 9.0f);
}

TEST_F(CameraTest, ReversingSwingsTheCameraToTheFront) {
    start();
    play();
    engine->input().setKey("down", true);
    for (int i = 0; i < 200 && car()->currentSpeed() > -6; ++i)
        frames(1);
    EXPECT_EQ(CameraSwingman::angleAdjust, 180);
    simulate(0.4);
    tr::Vec3 toCam = find("Main Camera")->position() - carObject()->position();
    EXPECT_GT(glm::dot(toCam, carObject()->forward()), 0.8f); // in front of the car
    engine->input().setKey("down", false);
    engine->input().setKey("up", true);
    for (int i = 0; i < 200 && car()->currentSpeed() < -5; ++i)
        frames(1);
    EXPECT_EQ(CameraSwingman::angleAdjust, 0);
}

TEST_F(CameraTest, WithNoTargetTheCameraStays) {
    start();
    cam()->target = tr::ObjectRef();
    tr::Vec3 p = find("Main Camera")->position();
    play();
    placeCar(tr::Vec3(5, 0, 20));
    simulate(0.5);
    EXPECT_EQ(find("Main Camera")->position(), p);
}

} // namespace

// How the course car handles on a wide flat floor: it follows its wheels at
// walking pace, slides wide at speed as its softening tyres intend, turns
// quickly, and never tips over however it is thrown about.
#include <cmath>

#include "course_fixture.h"

namespace {

using coursetest::CourseTest;

const char* kFlat = R"({"objects": [
  {"name": "Floor", "tag": "G1", "layer": "Ground", "position": [0, -0.5, 0],
   "components": [{"type": "BoxCollider", "size": [600, 1, 600]}]},
  {"name": "Start", "position": [0, 0, -250]},
  {"name": "CourseCar", "template": "Prefabs/CourseCar", "position": [0, 0, -250],
   "overrides": {"#Car": {"resetPoint": ["Start"]}}},
  {"name": "CourseRig", "template": "Prefabs/CourseRig",
   "overrides": {"GENERAL#MainControl": {"carScript": "CourseCar#Car"},
                 "Main Camera#CameraSwingman": {"target": "CourseCar"}}}]})";

class Handling : public CourseTest {
  protected:
    void SetUp() override {
        CourseTest::SetUp();
        ASSERT_TRUE(loadJson(kFlat)) << loadErrors.front();
        frames(1);
        play();
        simulate(0.5);
    }
    // Holds the speed near `kmh` with the forward key, steering with `steerKey`
    // ("" for none), for `seconds`; returns the smallest turning radius seen
    // over the second half and the lowest the car's up axis dipped.
    struct Run {
        float radius = 1e9f;
        float minUp = 1;
        float slip = 0;  // largest angle between heading and motion, degrees
        float speed = 0; // mean over the second half, m/s
    };
    Run hold(float kmh, const std::string& steerKey, double seconds) {
        Run r;
        if (!steerKey.empty()) engine->input().setKey(steerKey, true);
        int n = static_cast<int>(seconds * 60);
        for (int i = 0; i < n; ++i) {
            engine->input().setKey("up", car()->currentSpeed() < kmh);
            frames(1);
            tr::Vec3 v = body()->velocity();
            float w = std::fabs(body()->angularVelocity().y);
            float sp = std::hypot(v.x, v.z);
            if (i > n / 2 && w > 1e-3f) r.radius = std::min(r.radius, sp / w);
            if (i > n / 2) r.speed += sp / static_cast<float>(n - n / 2 - 1);
            if (sp > 0.5f)
                r.slip = std::max(r.slip, std::fabs(tr::deltaAngle(
                                              headingNow(), glm::degrees(std::atan2(v.x, v.z)))));
            r.minUp = std::min(r.minUp, carObject()->up().y);
        }
        engine->input().releaseAll();
        return r;
    }
    float headingNow() const { return tr::heading(carObject()->rotation()); }
};

TEST_F(Handling, AtWalkingPaceItFollowsItsWheels) {
    float geometric = 0.48f / std::tan(glm::radians(21.0f)); // wheelbase over full lock
    Run r = hold(3, "right", 4);
    std::printf("[ measure ] course car at full lock, 3 km/h: radius %.2f m (wheels give %.2f), "
                "slip %.1f deg\n",
                r.radius, geometric, r.slip);
    EXPECT_NEAR(r.radius, geometric, 0.3f * geometric);
    EXPECT_LT(r.slip, 15);
    EXPECT_GT(r.minUp, 0.95f);
}

TEST_F(Handling, AtSpeedItSlidesWide) {
    float geometric = 0.48f / std::tan(glm::radians(21.0f));
    hold(20, "", 2); // up to the top speed first
    Run r = hold(20, "left", 2);
    std::printf(
        "[ measure ] course car at full lock from the top speed: radius %.2f m at %.1f m/s, "
        "slip up to %.1f deg\n",
        r.radius, r.speed, r.slip);
    EXPECT_GT(r.radius, 1.5f * geometric);
    EXPECT_GT(r.slip, 10);
    EXPECT_GT(r.minUp, 0.9f);
}

TEST_F(Handling, ItTurnsAboutQuickly) {
    hold(12, "", 2);
    float h0 = headingNow();
    double t0 = engine->gameTime();
    engine->input().setKey("right", true);
    double t = -1;
    for (int i = 0; i < 300 && t < 0; ++i) {
        engine->input().setKey("up", car()->currentSpeed() < 12);
        frames(1);
        if (tr::deltaAngle(h0, headingNow()) >= 90) t = engine->gameTime() - t0;
    }
    std::printf("[ measure ] course car: a right angle at 12 km/h in %.2f s of game time\n", t);
    ASSERT_GT(t, 0);
    EXPECT_LT(t, 1.6);
}

TEST_F(Handling, ThrownAboutOnTheFlatItNeverTipsOver) {
    // Flat out, boosted, the wheel flung from lock to lock.
    car()->enableBoost();
    float minUp = 1;
    for (int k = 0; k < 12; ++k) {
        Run r = hold(30, k % 2 ? "left" : "right", 0.4 + 0.1 * (k % 3));
        minUp = std::min(minUp, r.minUp);
        if (k == 6) car()->enableBoost();
    }
    // Full lock from the top speed, then backward (the brake) mid-turn.
    hold(30, "right", 1);
    engine->input().setKey("right", true);
    engine->input().setKey("down", true);
    for (int i = 0; i < 90; ++i) {
        frames(1);
        minUp = std::min(minUp, carObject()->up().y);
    }
    std::printf("[ measure ] course car thrown about: lowest up axis %.3f\n", minUp);
    EXPECT_GT(minUp, 0.85f);
}

} // namespace

// The chase follower: placement behind the target, the lagging heading and
// height, the swing to the front, and the short way through north.
#include <cmath>

#include "engine/core/Object.h"
#include "stage/stage_fixture.h"
#include "truck/camFollow.h"

namespace {

using stagetest::StageTest;

class CamFollowTest : public StageTest {
  protected:
    void build(bool withTarget) {
        ASSERT_TRUE(loadJson(std::string(R"({"objects": [
            {"name": "Target", "position": [0, 1, 0]},
            {"name": "Cam", "position": [3, 7, -4],
             "components": [{"type": "camFollow", "distance": 6, "height": 2)") +
                             (withTarget ? R"(, "target": "Target")" : "") + R"(}]}]})"))
            << loadErrors.front();
        target = find("Target");
        cam = find("Cam");
        follow = cam->get<camFollow>();
    }
    // Heading of the follower as seen from the target (where it stands round it).
    float standingHeading() const {
        tr::Vec3 d = target->position() - cam->position();
        return tr::repeat(glm::degrees(std::atan2(d.x, d.z)), 360.0f);
    }
    tr::Object* target = nullptr;
    tr::Object* cam = nullptr;
    camFollow* follow = nullptr;
};

TEST_F(CamFollowTest, WithoutATargetTheObjectStaysWhereItIs) {
    build(false);
    simulate(1.0);
    EXPECT_EQ(cam->position(), tr::Vec3(3, 7, -4));
}

TEST_F(CamFollowTest, SettlesBehindTheTargetAtTheExactDistanceAndLooksAtIt) {
    build(true);
    target->setRotation(tr::angleAxis(90, tr::kUp)); // facing +X
    simulate(6.0);
    tr::Vec3 p = cam->position();
    EXPECT_NEAR(p.x, -6, 1e-3);
    EXPECT_NEAR(p.z, 0, 1e-3);
    EXPECT_NEAR(p.y, 3, 1e-3);
    tr::Vec3 look = cam->forward();
    tr::Vec3 want = glm::normalize(target->position() - p);
    EXPECT_NEAR(glm::dot(look, want), 1, 1e-4);
}

TEST_F(CamFollowTest, HorizontalDistanceIsKeptAtOnceWhileHeightLags) {
    build(true);
    for (int step = 1; step <= 3; ++step) {
        engine->frame(0.02);
        tr::Vec3 p = cam->position();
        EXPECT_NEAR(std::hypot(p.x, p.z), 6, 1e-3);
        // From 7 toward 1 + 2, each step heightDamping (2) x dt of the way left.
        EXPECT_NEAR(p.y, 3 + 4 * std::pow(1 - 2 * 0.02, step), 1e-4) << "step " << step;
    }
}

TEST_F(CamFollowTest, AdjustSwingsToTheFrontAtTheDampingRate) {
    build(true);
    simulate(6.0);
    EXPECT_NEAR(standingHeading(), 0, 0.5);
    follow->adjust = 180;
    engine->frame(0.02); // one step: the first swing is rotationDamping (3) x dt of the way
    float h = standingHeading();
    EXPECT_NEAR(std::min(h, 360 - h), 180 * 3 * 0.02, 0.05);
    simulate(6.0);
    tr::Vec3 p = cam->position();
    EXPECT_NEAR(p.z, 6, 1e-2); // in front of the target, looking back at it
    EXPECT_LT(cam->forward().z, 0);
}

TEST_F(CamFollowTest, TurningThroughNorthTakesTheShortWay) {
    build(true);
    target->setRotation(tr::angleAxis(350, tr::kUp));
    simulate(6.0);
    target->setRotation(tr::angleAxis(10, tr::kUp));
    float maxAway = 0;
    for (int i = 0; i < 120; ++i) {
        engine->frame(1.0 / 60.0);
        float h = standingHeading();
        float fromNorth = std::min(h, 360 - h);
        maxAway = std::max(maxAway, fromNorth);
    }
    EXPECT_LE(maxAway, 10.5f); // never swung back through 180
    EXPECT_NEAR(standingHeading(), 10, 0.5);
}

} // namespace

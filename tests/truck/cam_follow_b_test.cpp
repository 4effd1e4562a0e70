// The bumper follow camera: it rides on its target, keeps in front of a wall
// behind it, and faces the look point.
#include <cmath>

#include "engine/core/Object.h"
#include "stage/stage_fixture.h"
#include "truck/camFollowB.h"

namespace {

using stagetest::StageTest;

// `tow`: a part of the target (a tow bar on a child object) lies in the bumper ray's way.
std::string scene(bool wall, bool smooth, bool tow = false) {
    std::string s = R"({"objects": [
      {"name": "Target", "position": [0, 1, 0], "components": [{"type": "BoxCollider", "size": [1, 1, 2]}])" +
                    std::string(tow ? R"(, "children": [{"name": "Tow", "position": [0, 0, -1.5],
         "components": [{"type": "BoxCollider", "size": [0.3, 0.3, 0.4]}]}])"
                                    : "") +
                    R"(},
      {"name": "Cam", "position": [0, 2, -3], "components": [{"type": "camFollowB", "target": "Target",
         "distance": 3, "height": 1, "damping": 5, "bumperDistanceCheck": 2.5, "bumperCameraHeight": 1,
         "bumperRayOffset": [0, 0, -1.1], "targetLookAtOffset": [0, 0.5, 0], "smoothRotation": )" +
                    std::string(smooth ? "true" : "false") + "}]}";
    if (wall)
        s +=
            R"(, {"name": "Wall", "position": [0, 1, -2.1], "components": [{"type": "BoxCollider", "size": [6, 4, 0.2]}]})";
    return s + "]}";
}

class CamFollowBTest : public StageTest {};

TEST_F(CamFollowBTest, RidesOnItsTargetFromCreation) {
    ASSERT_TRUE(loadJson(scene(false, true))) << loadErrors.front();
    tr::Object* cam = find("Cam");
    EXPECT_EQ(cam->parent(), find("Target"));
    EXPECT_NEAR(cam->position().z, -3, 1e-5); // the world placement is kept
}

TEST_F(CamFollowBTest, SettlesBehindAndAboveWithNothingInTheWay) {
    ASSERT_TRUE(loadJson(scene(false, true))) << loadErrors.front();
    simulate(4.0);
    tr::Vec3 p = find("Cam")->position();
    EXPECT_NEAR(p.z, -3, 1e-2);
    EXPECT_NEAR(p.y, 2, 1e-2);
}

TEST_F(CamFollowBTest, ItsOwnTargetsPartsDoNotPullItIn) {
    ASSERT_TRUE(loadJson(scene(false, true, true))) << loadErrors.front();
    simulate(4.0);
    tr::Vec3 p = find("Cam")->position();
    EXPECT_NEAR(p.z, -3, 1e-2); // the ray met the tow bar at z = -1.3 and went on
    EXPECT_NEAR(p.y, 2, 1e-2);
}

TEST_F(CamFollowBTest, AWallBehindPullsItInAndItEasesToTheHitHeight) {
    ASSERT_TRUE(loadJson(scene(true, true))) << loadErrors.front();
    simulate(4.0);
    tr::Vec3 p = find("Cam")->position();
    // The bumper ray from z = -1.1 meets the wall's face at z = -2.0.
    EXPECT_NEAR(p.z, -2.0, 1e-2);
    // Height eases toward the hit (y = 1) plus bumperCameraHeight.
    EXPECT_NEAR(p.y, 2.0, 0.05);
}

TEST_F(CamFollowBTest, WithoutSmoothRotationItFacesTheLookPointEveryStep) {
    ASSERT_TRUE(loadJson(scene(false, false))) << loadErrors.front();
    for (int i = 0; i < 5; ++i) {
        engine->frame(0.02);
        tr::Object* cam = find("Cam");
        tr::Vec3 want = glm::normalize(tr::Vec3(0, 1.5, 0) - cam->position());
        EXPECT_NEAR(glm::dot(cam->forward(), want), 1, 1e-4);
    }
}

} // namespace

// Anti-roll bar and wheel visuals on a real physics body: spring travel, the
// speed gate of the bar, the mesh spin, steer and seat on the ground.
#include <cmath>

#include "engine/core/Object.h"
#include "engine/physics/RigidBody.h"
#include "engine/physics/TruckWheel.h"
#include "stage/stage_fixture.h"
#include "truck/AR_bar.h"
#include "truck/wheelAnimate.h"

namespace {

using stagetest::StageTest;

// A two-wheel axle body above a flat floor; `height` is the mount height,
// `kinematic` holds it there.
std::string axleScene(float height, bool kinematic, float floorTop = 0) {
    char buf[4096];
    std::snprintf(buf, sizeof buf, R"({"objects": [
      {"name": "Floor", "position": [0, %g, 0], "components": [{"type": "BoxCollider", "size": [60, 1, 60]}]},
      {"name": "Axle", "position": [0, %g, 0], "components": [
         {"type": "RigidBody", "mass": 20, "kinematic": %s, "angularDrag": 0.2},
         {"type": "BoxCollider", "size": [0.4, 0.1, 1.0], "center": [0, 0.1, 0]},
         {"type": "AR_bar", "WheelL": "Axle/L#TruckWheel", "WheelR": "Axle/R#TruckWheel"}],
       "children": [
         {"name": "L", "position": [-0.3, 0, 0.4], "components": [{"type": "TruckWheel", "tireRadius": 0.15, "springLength": 0.2, "spring": 1500, "damper": 80, "mass": 0.5}]},
         {"name": "R", "position": [0.3, 0, 0.4], "components": [{"type": "TruckWheel", "tireRadius": 0.15, "springLength": 0.2, "spring": 1500, "damper": 80, "mass": 0.5}]},
         {"name": "L2", "position": [-0.3, 0, -0.4], "components": [{"type": "TruckWheel", "tireRadius": 0.15, "springLength": 0.2, "spring": 1500, "damper": 80, "mass": 0.5}]},
         {"name": "R2", "position": [0.3, 0, -0.4], "components": [{"type": "TruckWheel", "tireRadius": 0.15, "springLength": 0.2, "spring": 1500, "damper": 80, "mass": 0.5}]},
         {"name": "MeshL", "components": [{"type": "wheelAnimate", "CCollider": "Axle/L#TruckWheel"}]}]}]})",
                  floorTop - 0.5, height, kinematic ? "true" : "false");
    return buf;
}

class WheelPartsTest : public StageTest {
  protected:
    tr::TruckWheel* wheel(const char* name) { return find(name)->get<tr::TruckWheel>(); }
};

TEST_F(WheelPartsTest, TravelIsTheSpringShareBelowTheMountOrOneInTheAir) {
    ASSERT_TRUE(loadJson(axleScene(0.3f, false))) << loadErrors.front();
    simulate(2.0); // settled on its springs
    bool grounded = false;
    tr::TruckWheel* l = wheel("L");
    float t = AR_bar::travel(*l, grounded);
    EXPECT_TRUE(grounded);
    // The contact lies one tyre radius below the wheel's centre.
    EXPECT_NEAR(t, l->extension() / 0.2f, 1e-3);
    EXPECT_GT(t, 0.2f);
    EXPECT_LT(t, 0.95f);
    find("Axle")->setPosition({0, 3, 0});
    frames(2);
    EXPECT_EQ(AR_bar::travel(*l, grounded), 1.0f);
    EXPECT_FALSE(grounded);
}

TEST_F(WheelPartsTest, BarWorksOnlyAboveFiveUnitsPerSecond) {
    ASSERT_TRUE(loadJson(axleScene(0.3f, false))) << loadErrors.front();
    AR_bar* bar = find("Axle")->get<AR_bar>();
    simulate(1.0);
    EXPECT_EQ(bar->AntiRoll, 0.0f); // at rest
    auto* body = find("Axle")->get<tr::RigidBody>();
    body->setVelocity({0, 0, 6});
    engine->frame(1.0 / 60.0);
    EXPECT_EQ(bar->AntiRoll, 50.0f);
    body->setVelocity({0, 0, 4.9f});
    engine->frame(1.0 / 60.0);
    EXPECT_EQ(bar->AntiRoll, 0.0f);
}

TEST_F(WheelPartsTest, MeshSpinWrapsAtAFullTurnEitherWay) {
    // 60 rpm is 360 degrees a second.
    EXPECT_FLOAT_EQ(wheelAnimate::spin(0, 60, 0.5f), 180);
    EXPECT_FLOAT_EQ(wheelAnimate::spin(300, 60, 0.25f), 30);    // 390 -> 30
    EXPECT_FLOAT_EQ(wheelAnimate::spin(-300, -60, 0.25f), -30); // -390 -> -30
    EXPECT_FLOAT_EQ(wheelAnimate::spin(350, 60, 0.0f), 350);
}

TEST_F(WheelPartsTest, MeshSitsOnTheGroundOrHangsAtFullExtension) {
    ASSERT_TRUE(loadJson(axleScene(0.3f, true))) << loadErrors.front();
    frames(3);
    tr::Object* mesh = find("MeshL");
    tr::Vec3 mount = find("L")->position();
    // Ground 0.3 below the mount: the mesh's centre one tyre radius above it.
    EXPECT_NEAR(mesh->position().y, 0.15f, 1e-3);
    EXPECT_NEAR(mesh->position().x, mount.x, 1e-4);
    find("Axle")->setPosition({0, 5, 0});
    frames(2);
    EXPECT_NEAR(mesh->position().y, 5 - 0.2f, 1e-3);
}

TEST_F(WheelPartsTest, MeshTurnsWithTheSteerAngleAndSpinsAboutTheAxle) {
    ASSERT_TRUE(loadJson(axleScene(0.3f, true))) << loadErrors.front();
    wheel("L")->setSteerAngle(20);
    frames(2);
    tr::Object* mesh = find("MeshL");
    // The axle (mesh x) stays level and is turned 20 degrees about the vertical.
    tr::Vec3 axle = mesh->right();
    EXPECT_NEAR(axle.y, 0, 1e-4);
    EXPECT_NEAR(glm::degrees(std::atan2(-axle.z, axle.x)), 20, 0.05);
}

} // namespace

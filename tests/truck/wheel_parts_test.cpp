// Anti-roll bar and wheel visuals on a real physics body: spring travel, the
// speed gate of the bar, the mesh spin, steer and seat on the ground.
#include <algorithm>
#include <cmath>

#include "engine/core/Object.h"
#include "engine/physics/RigidBody.h"
#include "engine/physics/TruckWheel.h"
#include "stage/stage_fixture.h"
#include "truck/AR_bar.h"
#include "truck/wheelAnimate.h"

namespace {

using stagetest::StageTest;

// A four-wheel body with a bar on its front axle above a flat floor; `height`
// is the mount height, `kinematic` holds it there, `extra` adds objects.
std::string axleScene(float height, bool kinematic, float floorTop = 0, const char* extra = "") {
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
         {"name": "MeshL", "components": [{"type": "wheelAnimate", "CCollider": "Axle/L#TruckWheel"}]}]}%s]})",
                  floorTop - 0.5, height, kinematic ? "true" : "false", extra);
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

// Above 5 units per second the bar pushes the body down at the wheel whose
// spring is more extended and up at the other.
TEST_F(WheelPartsTest, BarPushesTheMoreExtendedSideDownAndTheOtherUp) {
    auto rollAfterTwoSteps = [&](bool bar) {
        TearDown();
        SetUp();
        EXPECT_TRUE(loadJson(axleScene(0.3f, false))) << loadErrors.front();
        auto* body = find("Axle")->get<tr::RigidBody>();
        // The load sits to the right, as in a left turn: the right springs
        // are the more compressed.
        body->setCenterOfMass({0.12f, 0.1f, 0});
        find("Axle")->get<AR_bar>()->setEnabled(bar);
        simulate(2.0); // settled; at rest the bar does nothing
        bool gl = false, gr = false;
        float tl = AR_bar::travel(*wheel("L"), gl), tr = AR_bar::travel(*wheel("R"), gr);
        EXPECT_TRUE(gl && gr);
        EXPECT_GT(tl - tr, 0.05f) << "the left spring is the more extended";
        body->setVelocity({0, 0, 6});
        engine->frame(0.02); // the bar adds its forces after this step
        engine->frame(0.02); // and this step applies them
        return body->velocityAt(find("L")->position()).y -
               body->velocityAt(find("R")->position()).y;
    };
    float with = rollAfterTwoSteps(true);
    float without = rollAfterTwoSteps(false);
    EXPECT_LT(with - without, -0.01f) << "the bar must lower the left and lift the right";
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
    // Falling from high up, so the motor spins the wheel freely while it is steered.
    ASSERT_TRUE(loadJson(axleScene(60.0f, false))) << loadErrors.front();
    tr::TruckWheel* w = wheel("L");
    w->setSteerAngle(20);
    w->setMotorTorque(0.02f);
    tr::Object* mesh = find("MeshL");
    float turned = 0;
    for (int i = 0; i < 120 && turned < 30; ++i) {
        frames(1);
        turned = glm::degrees(std::acos(std::clamp(glm::dot(mesh->up(), tr::kUp), -1.0f, 1.0f)));
    }
    ASSERT_GT(std::fabs(w->rpm()), 1.0f);
    EXPECT_GT(turned, 30) << "the mesh does not spin";
    // Spun about its axle first, then steered: the axle (mesh x) stays level
    // and is turned 20 degrees about the vertical, whatever the spin.
    tr::Vec3 axle = mesh->right();
    EXPECT_NEAR(axle.y, 0, 1e-4);
    EXPECT_NEAR(axle.x, std::cos(glm::radians(20.0f)), 1e-4);
    EXPECT_NEAR(axle.z, -std::sin(glm::radians(20.0f)), 1e-4);
}

} // namespace

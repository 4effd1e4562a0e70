// The truck's timed passes: grip by ground tag, air control, the parking
// hold, the camera check, and its outputs: needles, engine sound, brake lights.
#include <cmath>
#include <tuple>

#include "engine/physics/TruckWheel.h"
#include "engine/ui/UiImage.h"
#include "stage/course_fixture.h"
#include "truck/camFollow.h"

namespace {

using stagetest::CourseSpec;
using stagetest::CourseTest;

TEST(SurfaceRules, ForwardCoefficientByGroundTag) {
    struct Case {
        const char* tag;
        float boost, bonus, want;
    } cases[] = {{"G1", 0, 0, 1.0f},    {"G2", 0, 0, 1.5f},      {"Ice", 0, 0, 1.5f},
                 {"", 0, 0, 1.0f},      {"Road", 0, 0.2f, 1.2f}, {"G2", 1, 0.1f, 2.6f},
                 {"G1", 0, -0.5f, 0.5f}};
    for (auto& c : cases)
        EXPECT_FLOAT_EQ(carDriver::forwardCoefficient(c.tag, c.boost, c.bonus), c.want) << c.tag;
}

TEST(OutputRules, EngineSoundAndBrakeLights) {
    struct Sound {
        float rpm, volume, pitch;
    } sounds[] = {{0, 0, -1},
                  {0.9f, 0, -1},
                  {-0.9f, 0, -1},
                  {1, 0.05f, 1 * 0.00073333f + 0.45f},
                  {750, 0.05f, 750 * 0.00073333f + 0.45f},
                  {751, 0.05f, 1},
                  {-800, 0.05f, 1},
                  {-300, 0.05f, 300 * 0.00073333f + 0.45f}};
    for (auto& s : sounds) {
        auto got = carDriver::engineSound(s.rpm);
        EXPECT_FLOAT_EQ(got.volume, s.volume) << s.rpm;
        EXPECT_FLOAT_EQ(got.pitch, s.pitch) << s.rpm;
    }
    struct Light {
        float rpm, y;
        bool on;
    } lights[] = {{100, 0, false},    {100, -0.5f, true}, {100, -0.1f, false}, {0.1f, -1, false},
                  {-100, 0.5f, true}, {-100, -1, false},  {-0.1f, 1, false},   {0, -1, false}};
    for (auto& l : lights)
        EXPECT_EQ(carDriver::brakeLightsOn(l.rpm, l.y), l.on) << l.rpm << " " << l.y;
}

class SurfaceTest : public CourseTest {
  protected:
    void onGround(const std::string& tag) {
        CourseSpec s;
        s.floorTag = tag;
        build(s);
        frames(30);
        startLevel();
    }
};

TEST_F(SurfaceTest, GripPresetsAndCoefficientsFollowTheGround) {
    struct Case {
        const char* tag;
        tr::FrictionPreset preset;
        float forward;
    } cases[] = {{"G1", tr::FrictionPreset::DryTarmac, 1.0f},
                 {"G2", tr::FrictionPreset::DryTarmac, 1.5f},
                 {"Ice", tr::FrictionPreset::Snow, 1.5f},
                 {"Sand", tr::FrictionPreset::DryTarmac, 1.0f}};
    for (auto& c : cases) {
        SCOPED_TRACE(c.tag);
        TearDown();
        SetUp();
        onGround(c.tag);
        simulate(1.2);
        for (auto& w : car()->wheels) {
            EXPECT_EQ(w.wc->forwardPreset(), c.preset);
            EXPECT_EQ(w.wc->sidePreset(), c.preset);
            EXPECT_FLOAT_EQ(w.wc->forwardCoefficient(), c.forward + car()->fwFrictionBonus);
            EXPECT_FLOAT_EQ(w.wc->sideCoefficient(), car()->swFrictionBonus + 1.5f);
        }
    }
}

TEST_F(SurfaceTest, ParkingHoldSetsAndReleases) {
    onGround("G1");
    simulate(1.3); // the first pass at 1 s
    EXPECT_EQ(body()->drag(), 5000.0f);
    hold("FW", 1);
    simulate(0.27);
    EXPECT_EQ(body()->drag(), 0.0f);
    hold("FW", 0);
    simulate(3.0);
    EXPECT_EQ(body()->drag(), 5000.0f);
    EXPECT_LT(glm::length(body()->velocity()), 0.25f);
}

TEST_F(SurfaceTest, ParkedTruckStandsStill) {
    onGround("G1");
    simulate(2.0);
    tr::Vec3 p = truck()->position();
    float h = tr::heading(truck()->rotation());
    simulate(10.0);
    EXPECT_LT(glm::length(truck()->position() - p), 0.01f);
    EXPECT_LT(std::fabs(tr::deltaAngle(h, tr::heading(truck()->rotation()))), 0.5f);
}

TEST_F(SurfaceTest, TwoGrippingWheelsDoNotHold) {
    onGround("G1");
    // The front wheels find no ground: the truck rests on their rims and its rear wheels.
    car()->wheels[0].wc->groundLayers = tr::LayerMask{0};
    car()->wheels[1].wc->groundLayers = tr::LayerMask{0};
    simulate(2.0);
    EXPECT_FALSE(car()->wheels[0].wc->isGrounded());
    EXPECT_FALSE(car()->wheels[1].wc->isGrounded());
    EXPECT_TRUE(car()->wheels[2].wc->isGrounded());
    EXPECT_TRUE(car()->wheels[3].wc->isGrounded());
    EXPECT_LT(glm::length(body()->velocity()), 0.25f);
    EXPECT_EQ(body()->drag(), 0.0f);
    // Entries 0 and 1 are examined before the first gripping wheel: two torques a pass.
    int before = car()->airTorqueCount();
    simulate(0.25);
    EXPECT_EQ(car()->airTorqueCount() - before, 2);
}

// In the air the throttle pitches the truck (-6 x torque about its x axis)
// and the steering rolls it (2 x torque about its z axis), once for every
// wheel examined before the first gripping one: four times a pass.
TEST_F(SurfaceTest, AllWheelsInTheAirAddTheAirTorqueFourTimesAPass) {
    struct Case {
        const char* what;
        float fw, right, left;
        int pitch, roll; // sign of the change of the body's x and z spin
    } cases[] = {{"throttle", 1, 0, 0, -1, 0},
                 {"steer right", 0, 1, 0, 0, 1},
                 {"steer left", 0, 0, 1, 0, -1}};
    for (auto& c : cases) {
        SCOPED_TRACE(c.what);
        TearDown();
        SetUp();
        onGround("G1");
        simulate(1.1);
        truck()->setPosition({0, 30, 0}); // a long fall: a few passes on the way down
        body()->setVelocity(tr::Vec3(0));
        body()->setAngularVelocity(tr::Vec3(0));
        hold("FW", c.fw);
        hold("R", c.right);
        hold("L", c.left);
        simulate(0.3);
        int before = car()->airTorqueCount();
        tr::Vec3 w0 = glm::inverse(truck()->rotation()) * body()->angularVelocity();
        simulate(0.25);
        EXPECT_EQ(car()->airTorqueCount() - before, 4);
        tr::Vec3 dw = glm::inverse(truck()->rotation()) * body()->angularVelocity() - w0;
        for (auto [got, sign, axis] :
             {std::tuple{dw.x, c.pitch, "pitch"}, std::tuple{dw.z, c.roll, "roll"}}) {
            if (sign == 0)
                EXPECT_NEAR(got, 0, 0.05f) << axis;
            else
                EXPECT_GT(got * sign, 0.1f) << axis;
        }
        EXPECT_NEAR(dw.y, 0, 0.05f);
    }
}

TEST_F(SurfaceTest, NegativeForwardBonusNeverGripsAndAddsAirTorqueOnTheGround) {
    CourseSpec s;
    build(s);
    car()->fwFrictionBonus = -0.5f;
    frames(30);
    startLevel();
    simulate(1.3);
    for (auto& w : car()->wheels) {
        EXPECT_TRUE(w.wc->isGrounded());
        EXPECT_FLOAT_EQ(w.wc->forwardCoefficient(), 0.5f);
    }
    int before = car()->airTorqueCount();
    simulate(0.25);
    EXPECT_EQ(car()->airTorqueCount() - before, 4);
    EXPECT_EQ(body()->drag(), 0.0f); // no gripping wheel, no hold
}

TEST_F(SurfaceTest, CameraRisesBehindAWallAndTurnsWhenReversing) {
    CourseSpec s;
    s.extra = nlohmann::json::array(
        {{{"name", "Wall"},
          {"position", {0, 1.1, -1.8}},
          {"components", {{{"type", "BoxCollider"}, {"size", {8, 2.2, 0.3}}}}}}});
    build(s);
    frames(30);
    camFollow* cam = gc()->camScript.get();
    camFollow* sen = gc()->senScript.get();
    simulate(1.2);
    EXPECT_EQ(cam->height, 4.0f); // the sensor behind the wall is out of sight
    EXPECT_EQ(cam->distance, 2.0f);
    startLevel();
    hold("FW", 1);
    simulate(1.5);
    hold("FW", 0);
    simulate(0.3);
    EXPECT_EQ(cam->height, 0.75f);
    EXPECT_EQ(cam->adjust, 0.0f);
    // Backing away: both followers swing to the front.
    simulate(2.0);
    hold("BW", 0.3f);
    for (int i = 0; i < 240 && car()->currentSpeed() > -0.2f; ++i)
        frames(1);
    ASSERT_LT(car()->currentSpeed(), -0.1f);
    simulate(0.15);
    EXPECT_EQ(cam->adjust, 180.0f);
    EXPECT_EQ(sen->adjust, 180.0f);
    hold("BW", 0);
    simulate(3.0); // standing again: the last turn is kept
    EXPECT_NEAR(car()->currentSpeed(), 0, 0.1f);
    EXPECT_EQ(cam->adjust, 180.0f);
}

TEST_F(SurfaceTest, HeightArrowAndTargetNeedle) {
    CourseSpec s;
    // A start, then a checkpoint off to the right at a height set below.
    s.gates = {{0, 0, 0}, {30, 0, 0}, {60, 0, 60, 0, true}};
    build(s);
    frames(60); // resting on the start
    // Held still at a height whose sums are exact, so a difference of 2 is 2.
    body()->setKinematic(true);
    truck()->setPosition({0, 0.5f, 0});
    frames(1);
    tr::Object* cp1 = find("CP1");
    tr::Object* arrow = find("Image_TargetH");
    tr::Object* needle = find("Image_Target");
    struct Case {
        float dy;
        bool shown;
        float turn;
    } cases[] = {{2.0f, true, 0},     {1.875f, false, 0}, {2.5f, true, 0}, {-2.0f, true, 180},
                 {-1.875f, false, 0}, {-4, true, 180},    {0, false, 0}};
    for (auto& c : cases) {
        cp1->setPosition({30, 0.5f + c.dy, 0});
        frames(2);
        ASSERT_EQ(cp1->position().y - truck()->position().y, c.dy);
        EXPECT_EQ(arrow->activeSelf(), c.shown) << c.dy;
        if (c.shown) {
            EXPECT_NEAR(tr::repeat(arrow->get<tr::UiImage>()->rotation(), 360), c.turn, 1e-3)
                << c.dy;
        }
    }
    // Dead right of the truck: the needle turns a quarter clockwise (270 counter-clockwise).
    float r = needle->get<tr::UiImage>()->rotation();
    EXPECT_NEAR(tr::repeat(r, 360), 270, 0.5);
}

// In a free level the needles are hidden, and in free and mission levels they
// are not turned, wherever the truck heads.
TEST_F(SurfaceTest, NeedlesHiddenAndStillInAFreeLevel) {
    for (int lvlType : {0, 2}) {
        SCOPED_TRACE("level type " + std::to_string(lvlType));
        TearDown();
        SetUp();
        CourseSpec s;
        s.lvlType = lvlType;
        s.gates = {{0, 0, 0}, {30, 6, 30}, {60, 0, 60, 0, true}};
        build(s);
        frames(2);
        EXPECT_EQ(shown("Image_Target"), lvlType != 0);
        EXPECT_EQ(shown("Image_Heading"), lvlType != 0);
        if (lvlType == 0) {
            EXPECT_FALSE(shown("Image_TargetH"));
        }
        auto turns = [&] {
            std::vector<float> r;
            for (const char* n : {"Image_Target", "Image_TargetH", "Image_Heading"})
                r.push_back(find(n)->get<tr::UiImage>()->rotation());
            return r;
        };
        std::vector<float> before = turns();
        bool arrow = find("Image_TargetH")->activeSelf();
        for (float heading : {45.0f, 160.0f, 300.0f}) {
            truck()->setRotation(tr::angleAxis(heading, tr::kUp));
            frames(3);
            EXPECT_EQ(turns(), before) << heading;
            EXPECT_EQ(find("Image_TargetH")->activeSelf(), arrow) << heading;
        }
    }
}

TEST_F(SurfaceTest, EngineSoundAndBrakeLightsOnTheTruck) {
    onGround("G1");
    simulate(0.5);
    EXPECT_EQ(car()->sndEngine->volume, 0.0f); // at rest
    EXPECT_FALSE(car()->tlHalo->activeSelf());
    hold("FW", 1);
    simulate(1.5);
    EXPECT_FLOAT_EQ(car()->sndEngine->volume, 0.05f);
    EXPECT_GT(car()->sndEngine->pitch, 0.45f);
    hold("FW", 0);
    frames(2); // rolling, throttle released: braking but no lights
    EXPECT_FALSE(car()->tlHalo->activeSelf());
    EXPECT_EQ(car()->taillights->material(), car()->mtlTLOff);
    hold("BW", 0.5f);
    frames(2);
    EXPECT_TRUE(car()->tlHalo->activeSelf());
    EXPECT_EQ(car()->taillights->material(), car()->mtlTLOn);
}

} // namespace

// The on-screen drive buttons: ramps at every rate, the steering options, and
// keys and gamepad pressing them through their hotkeys as a pointer would.
#include <cmath>

#include "engine/render/DrawList.h"
#include "engine/ui/UiSystem.h"
#include "stage/course_fixture.h"
#include "truck/UIButton.h"

namespace {

using stagetest::CourseTest;

// With debug set, options 1 and 3 both give 5 and 15, the pair that option 2 gives without it.
// Option 7 shares the pair of option 3.
TEST(DriveButtonRates, SteeringRatesByOption) {
    struct Case {
        bool debug;
        int option;
        float rise, fall;
    } cases[] = {{false, 1, 1, 5},   {false, 2, 5, 15}, {false, 3, 15, 20},
                 {false, 7, 15, 20}, {true, 1, 5, 15},  {true, 3, 5, 15}};
    for (auto& c : cases) {
        EXPECT_EQ(UIButton::riseRate(c.debug, c.option), c.rise);
        EXPECT_EQ(UIButton::fallRate(c.debug, c.option), c.fall);
    }
}

TEST(DriveButtonRates, RampRisesAndFallsAndStaysWithinZeroToOne) {
    for (float rise : {1.0f, 1.5f, 2.5f, 5.0f, 15.0f}) {
        float v = 0;
        int frames = 0;
        // The cap on frames ends the loop if the ramp never reaches 1, so a broken ramp fails the
        // check below instead of hanging the test.
        while (v < 1 && frames < 10000) {
            v = UIButton::ramp(v, true, 0.01f, rise, 1);
            ++frames;
        }
        // Steps are whole, so the time can overshoot by up to one step of 0.01: at rise 15 each
        // step adds 0.15, full comes after 7 steps, and 0.07 is compared with 0.0667.
        EXPECT_NEAR(frames * 0.01f, 1 / rise, 0.011f) << rise;
        EXPECT_EQ(UIButton::ramp(1, true, 0.5f, rise, 1), 1.0f);
    }
    for (float fall : {1.5f, 5.0f, 6.0f, 15.0f, 20.0f}) {
        // The time is chosen so that every rate drops by half: at fall 20 it is 0.025 s. A ramp
        // that used the rise rate of 1 here would drop by only 0.025.
        EXPECT_NEAR(UIButton::ramp(1, false, 0.5f / fall, 1, fall), 0.5f, 1e-5) << fall;
        EXPECT_EQ(UIButton::ramp(0.01f, false, 1, 1, fall), 0.0f);
    }
    EXPECT_EQ(UIButton::ramp(0.4f, true, 0, 5, 5), 0.4f); // paused: no time, no change
}

class DriveButtonTest : public CourseTest {
  protected:
    UIButton* button(const std::string& path) { return at(path)->get<UIButton>(); }
    // The record is filled before build(), so the options are in place when the stage is made. The
    // default side of 2 keeps pnlC1 in use, whose buttons most tests here read.
    void withOptions(int rate, int ret, int side = 2) {
        DATA* d = bootRecord();
        d->lvlType = 1;
        d->currLevel = 1;
        d->lvlCar = "RW1_1-5";
        d->optSteerRate = rate;
        d->optSteerReturn = ret;
        d->optSteerPos = side;
        build();
        frames(30);
        startLevel();
    }
};

TEST_F(DriveButtonTest, LowRateReachesHalfInHalfASecondAndFullInOne) {
    withOptions(1, 3);
    UIButton* left = button("pnlC1/btnL");
    // The two options act separately: rate 1 gives the rise of 1, return 3 the fall of 20.
    EXPECT_EQ(left->inputSensitivity, 1);
    EXPECT_EQ(left->returnSensitivity, 20);
    engine->input().setKey("left", true); // the hotkey presses it
    frames(1);                            // down this frame; the ramp starts with the next
    simulate(0.5);
    EXPECT_NEAR(left->inputValue, 0.5f, 0.02f);
    EXPECT_FLOAT_EQ(gc()->IL, left->inputValue);
    simulate(0.6);
    EXPECT_EQ(left->inputValue, 1.0f);
    engine->input().setKey("left", false);
    frames(1);
    simulate(0.05); // fast return: straight within a twentieth of a second
    EXPECT_EQ(left->inputValue, 0.0f);
    EXPECT_EQ(gc()->IL, 0.0f);
}

TEST_F(DriveButtonTest, PedalsKeepTheirSceneRatesWhateverTheOptions) {
    withOptions(3, 1);
    // Had the options reached this pedal, it would show 15 and 5, as btnR does below.
    UIButton* fw = button("pnlC1/btnFW");
    EXPECT_EQ(fw->inputSensitivity, 2.5f); // the rig's pedal rates
    EXPECT_EQ(fw->returnSensitivity, 6.0f);
    UIButton* right = button("pnlC1/btnR");
    EXPECT_EQ(right->inputSensitivity, 15);
    EXPECT_EQ(right->returnSensitivity, 5);
}

TEST_F(DriveButtonTest, WithoutARecordTheSteeringUsesFiveAndFifteen) {
    build();
    UIButton* r = button("pnlC1/btnR");
    EXPECT_EQ(r->inputSensitivity, 5);
    EXPECT_EQ(r->returnSensitivity, 15);
}

TEST_F(DriveButtonTest, BothSteeringButtonsHeldRunStraight) {
    build();
    frames(30);
    startLevel();
    engine->input().setKey("a", true);
    engine->input().setKey("d", true);
    simulate(1.0);
    // Each button still reports its full input; the two cancel only in xAxis.
    EXPECT_EQ(gc()->IL, 1.0f);
    EXPECT_EQ(gc()->IR, 1.0f);
    EXPECT_EQ(car()->xAxis, 0.0f);
}

TEST_F(DriveButtonTest, GamepadStickAndTriggersPressTheButtons) {
    build();
    frames(30);
    startLevel();
    engine->input().setGamepadAxis("righttrigger", 1);
    // The stick counts as a press, not as an amount: at -0.8 the left input still ramps to exactly
    // 1.
    engine->input().setGamepadAxis("leftx", -0.8f);
    simulate(1.0);
    EXPECT_EQ(gc()->IFW, 1.0f);
    EXPECT_EQ(gc()->IL, 1.0f);
    EXPECT_GT(car()->yAxis, 0.99f);
    engine->input().setGamepadAxis("righttrigger", 0);
    engine->input().setGamepadAxis("leftx", 0);
    engine->input().setGamepadAxis("lefttrigger", 1);
    simulate(1.0);
    EXPECT_EQ(gc()->IFW, 0.0f);
    EXPECT_EQ(gc()->IBW, 1.0f);
}

TEST_F(DriveButtonTest, KeysDriveTheTruckFromTheStartPanelToTheFinish) {
    stagetest::CourseSpec s;
    s.gates = {{0, 0, 0}, {0, 0, 20}, {8, 0, 40}, {8, 0, 55, 0, true}}; // a jog to the right
    build(s);
    frames(30);
    press("return"); // the start button's hotkey
    EXPECT_FALSE(gc()->START);
    engine->input().setKey("up", true);
    // Steer with the arrow keys toward the next gate, as a player would.
    for (int i = 0; i < 60 * 20 && !gc()->FINISH; ++i) {
        tr::Vec3 to = gc()->waypoints[gc()->activeWP]->object()->position() - truck()->position();
        // The angle is measured from +z toward +x, so a gate 8 to the right and 20 ahead bears
        // about 22 degrees. Subtracting the truck's heading leaves a positive value when the gate
        // lies to its right.
        float off =
            tr::deltaAngle(tr::heading(truck()->rotation()), glm::degrees(std::atan2(to.x, to.z)));
        // Both keys are set anew each frame, so at most one is held, and within 4 degrees of the
        // bearing neither is.
        engine->input().setKey("right", off > 4);
        engine->input().setKey("left", off < -4);
        frames(1);
    }
    EXPECT_TRUE(gc()->FINISH) << "stopped at checkpoint " << gc()->activeWP;
    EXPECT_TRUE(shown("pnlFinish"));
    EXPECT_GT(gc()->stageTime(), 2.0f);
}

// A desktop player sees what is held: a key or a gamepad presses a drive
// button with exactly the face a finger on it shows.
TEST_F(DriveButtonTest, AKeyPressShowsThePressedFaceAsATouchDoes) {
    tr::OverlayReader reading; // the test looks at what is drawn
    withOptions(2, 2);
    // Returns a copy, because the faces are compared after later frames have been drawn.
    auto face = [] {
        for (const tr::DrawQuad& q : tr::overlayDrawList().quads())
            if (q.texture == "ui/drive_forward.png") return q;
        // A fatal assertion cannot be used in a lambda that returns a value, so this records the
        // failure and an empty quad is returned.
        ADD_FAILURE() << "the forward button is not drawn";
        return tr::DrawQuad{};
    };
    auto same = [](const tr::DrawQuad& a, const tr::DrawQuad& b) {
        return a.texture == b.texture && a.color == b.color && a.pos == b.pos && a.size == b.size;
    };
    frames(1);
    tr::DrawQuad rest = face();

    engine->input().setKey("up", true);
    frames(1);
    tr::DrawQuad byKey = face();
    EXPECT_TRUE(button("pnlC1/btnFW")->buttonPressed);
    engine->input().setKey("up", false);
    frames(1);
    // The button must be back at rest here, or the touch below would not start from the same state
    // as the key did.
    EXPECT_TRUE(same(face(), rest));

    // Layout runs first so that the rectangle, whose center the pointer presses, is current.
    tr::UiSystem::current()->layout();
    const tr::GuiRect* r = tr::UiSystem::current()->screenRectOf(at("pnlC1/btnFW"));
    ASSERT_TRUE(r);
    tr::uiPointerEvent(r->center(), tr::PointerPhase::Down);
    frames(1);
    tr::DrawQuad byTouch = face();
    EXPECT_TRUE(button("pnlC1/btnFW")->buttonPressed);
    tr::uiPointerEvent(r->center(), tr::PointerPhase::Up);
    frames(1);
    EXPECT_TRUE(same(face(), rest));

    // Without this check, the comparison below would also pass if neither press changed the face.
    EXPECT_FALSE(same(byTouch, rest)) << "a finger on the button shows no pressed face";
    EXPECT_TRUE(same(byKey, byTouch)) << "a key press looks unlike a touch";
}

TEST_F(DriveButtonTest, AHiddenPanelsButtonsWriteNothing) {
    withOptions(2, 2, 1); // side 1: pnlC2 in use
    EXPECT_FALSE(at("pnlC1/btnFW")->activeInHierarchy());
    engine->input().setKey("w", true);
    simulate(0.5);
    EXPECT_GT(button("pnlC2/btnFW")->inputValue, 0.9f);
    EXPECT_EQ(button("pnlC1/btnFW")->inputValue, 0.0f);
    // Both forward buttons serve the same input, so a hidden one that still wrote its 0 could wipe
    // out the value from the panel in use.
    EXPECT_GT(gc()->IFW, 0.9f);
}

} // namespace

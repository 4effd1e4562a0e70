// The truck's input stage, wheel measurement and drive table, on the real
// truck of the stage controller and as the plain rule.
#include "engine/physics/TruckWheel.h"
#include "stage/course_fixture.h"

namespace {

using stagetest::CourseSpec;
using stagetest::CourseTest;
using Cmd = carDriver::WheelCommand;

TEST(DriveTable, PoweredWheelByThrottleRpmAndLimit) {
    const float T = 7, B = 3, L = 500;
    struct Case {
        float y, w, limit;
        Cmd want;
    } cases[] = {
        {1, 0, L, {true, T, 0}},     // at rest: drive off
        {1, -0.5f, L, {true, T, 0}}, // inside the +-1 band: still "forward"
        {1, -1, L, {true, T, 0}},
        {1, -1.5f, L, {true, 0, 2 * B}}, // rolling back: brake hard
        {1, 499, L, {true, T, 0}},
        {1, 500, L, {true, 0, 1}}, // at the limit: coast on a brake of 1
        {-1, 0.5f, L, {true, -T, 0}},
        {-1, 1, L, {true, -T, 0}},
        {-1, 1.5f, L, {true, 0, 2 * B}},
        {-1, -600, L, {true, 0, 1}},
        {0, 300, L, {true, 0, B}}, // no throttle: brake, whatever the spin
        {0, -800, L, {true, 0, B}},
        {1, 0, 0, {true, 0, 1}}, // power fraction 0: never any motor torque
        // Against the rolling direction above the limit: braked as below it.
        {-1, 700, L, {true, 0, 2 * B}},
        {1, -700, L, {true, 0, 2 * B}},
    };
    for (auto& c : cases) {
        float drive = T * (c.y > 0 ? 1 : -1);
        Cmd got = carDriver::poweredWheel(c.y, c.w, c.limit, drive, B);
        EXPECT_EQ(got.set, c.want.set);
        EXPECT_EQ(got.motor, c.want.motor) << "y " << c.y << " w " << c.w << " L " << c.limit;
        EXPECT_EQ(got.brake, c.want.brake) << "y " << c.y << " w " << c.w << " L " << c.limit;
    }
}

TEST(DriveTable, TiltSteering) {
    struct Case {
        float a;
        int rate;
        float x;
    } cases[] = {{0.1f, 2, 0},
                 {-0.1f, 2, 0},
                 {0.05f, 3, 0},
                 {0.2f, 2, 0.2f / 1.8f * 2},
                 {-0.2f, 2, -0.2f / 1.8f * 2},
                 {0.6f, 3, 1},
                 {0.9f, 3, 1},
                 {1.8f, 1, 1},
                 {-2.5f, 1, -1},
                 {0.9f, 1, 0.5f}};
    for (auto& c : cases)
        EXPECT_FLOAT_EQ(carDriver::tiltSteer(c.a, c.rate), c.x) << c.a << " " << c.rate;
}

class DriveTest : public CourseTest {
  protected:
    void SetUp() override { CourseTest::SetUp(); }
    void running() {
        build();
        frames(30);
        startLevel();
    }
};

TEST_F(DriveTest, StoppedStagesBrakeEveryWheelWhateverTheInput) {
    build();
    hold("FW", 1);
    hold("R", 1);
    frames(10);
    ASSERT_TRUE(gc()->START);
    for (auto& w : car()->wheels) {
        EXPECT_EQ(w.wc->steerAngle(), 0);
        EXPECT_EQ(w.wc->motorTorque(), 0);
        EXPECT_EQ(w.wc->brakeTorque(), car()->brakeTrq);
    }
}

TEST_F(DriveTest, ThrottleDrivesAndSteersWithTheButtonsInputs) {
    running();
    hold("FW", 1);
    hold("R", 0.5f);
    frames(2);
    EXPECT_EQ(car()->yAxis, 1);
    EXPECT_EQ(car()->xAxis, 0.5f);
    for (auto& w : car()->wheels) {
        if (w.power) {
            EXPECT_GT(w.wc->motorTorque(), 0);
        }
        EXPECT_FLOAT_EQ(w.wc->steerAngle(), w.steer ? 15 : 0);
    }
    hold("R", 0);
    simulate(2.0);
    EXPECT_GT(truck()->position().z, 3); // it drove off forward
    EXPECT_GT(car()->currentSpeed(), 3);
}

TEST_F(DriveTest, ReleasedThrottleBrakesEveryWheelWhileRolling) {
    running();
    hold("FW", 1);
    simulate(1.5);
    hold("FW", 0);
    frames(2);
    ASSERT_GT(car()->currentRPM(), 10);
    for (auto& w : car()->wheels) {
        EXPECT_EQ(w.wc->motorTorque(), 0);
        EXPECT_EQ(w.wc->brakeTorque(), car()->brakeTrq);
    }
}

TEST_F(DriveTest, PowerFractionZeroGivesNoMotorTorque) {
    running();
    gc()->sldIPW->setValue(0.3f);
    EXPECT_FLOAT_EQ(gc()->IPW, 0.3f); // the slider's change calls setPower
    gc()->IPW = 0;
    hold("FW", 1);
    simulate(1.0);
    for (auto& w : car()->wheels) {
        EXPECT_EQ(w.wc->motorTorque(), 0);
        if (w.power) {
            EXPECT_EQ(w.wc->brakeTorque(), 1);
        }
    }
    EXPECT_LT(std::fabs(truck()->position().z), 0.2);
}

TEST_F(DriveTest, TopSpeedFollowsThePowerFraction) {
    running();
    gc()->IPW = 0.5f;
    hold("FW", 1);
    simulate(6.0);
    float v = glm::length(body()->velocity());
    EXPECT_NEAR(v, car()->topSpeed * 0.5f, car()->topSpeed * 0.1f);
}

// The torque fall-off is read at the wheel's share of the top rpm, not of the
// power slider's cap: at half power and a third of the top rpm, full torque.
TEST_F(DriveTest, PowerCurveIsReadAgainstTheTopRpmNotTheCap) {
    running();
    // Full torque up to 40 % of the top rpm, none from 60 % on.
    car()->powerCurve = tr::Curve({{0, 0}, {0.4f, 0}, {0.6f, 1}, {1, 1}});
    gc()->IPW = 0.5f;
    hold("FW", 1);
    float top = car()->maxWheelRPM();
    int checked = 0;
    for (int i = 0; i < 600 && checked < 10; ++i) {
        // The step hands out torque for the rpm it reads, before the wheels move.
        std::vector<float> rpm;
        for (auto& w : car()->wheels)
            rpm.push_back(w.wc->rpm());
        engine->frame(tr::Engine::kPhysicsStep);
        for (size_t k = 0; k < rpm.size(); ++k) {
            float share = std::fabs(rpm[k]) / top;
            if (!car()->wheels[k].power || share < 0.3f || share > 0.38f) continue;
            EXPECT_FLOAT_EQ(car()->wheels[k].wc->motorTorque(), car()->torque) << share;
            ++checked;
        }
    }
    EXPECT_GE(checked, 10) << "the wheels never turned at a third of the top rpm";
}

// A boost adds 100 to the motor torque and 1 to the forward grip; it does
// not raise the rpm cap.
TEST_F(DriveTest, BoostAddsTorqueAndGrip) {
    running();
    car()->powerCurve =
        tr::Curve({{0, 0}, {1, 0}}); // no fall-off: the torque is what is handed out
    hold("FW", 1);
    simulate(1.3); // a surface pass has set the grip of the G1 floor
    float grip = 1.0f + car()->fwFrictionBonus;
    for (auto& w : car()->wheels)
        ASSERT_FLOAT_EQ(w.wc->forwardCoefficient(), grip);
    car()->enableBoost();
    frames(1);
    for (auto& w : car()->wheels)
        if (w.power) {
            EXPECT_FLOAT_EQ(w.wc->motorTorque(), car()->torque + 100);
        }
    simulate(0.3); // the next surface pass
    for (auto& w : car()->wheels)
        EXPECT_FLOAT_EQ(w.wc->forwardCoefficient(), grip + 1);
    simulate(2.0); // over: torque and grip as before
    for (auto& w : car()->wheels) {
        if (w.power && w.wc->motorTorque() != 0) {
            EXPECT_FLOAT_EQ(w.wc->motorTorque(), car()->torque);
        }
        EXPECT_FLOAT_EQ(w.wc->forwardCoefficient(), grip);
    }
}

TEST_F(DriveTest, RpmIsTheWheelSumTimesAQuarterWhateverTheWheelCount) {
    running();
    // A fifth wheel on the truck: the sum grows, the factor stays 0.25.
    tr::Object* extra = engine->createObject("WheelX", truck());
    extra->setLocalPosition({0, 0, 0});
    auto* wc = extra->add<tr::TruckWheel>();
    wc->setTireRadius(car()->wheels[3].wc->tireRadius());
    wc->setSpringLength(car()->wheels[3].wc->springLength());
    wc->spring = car()->wheels[3].wc->spring;
    wc->damper = car()->wheels[3].wc->damper;
    car()->wheels.push_back({tr::Ref<tr::TruckWheel>(wc), false, true});
    hold("FW", 1);
    simulate(1.5);
    // The step's measurement reads the spins the last step left.
    float sum = 0;
    for (auto& w : car()->wheels)
        sum += w.wc->rpm();
    engine->frame(tr::Engine::kPhysicsStep); // exactly one step
    EXPECT_EQ(car()->wheels.size(), 5u);
    EXPECT_FLOAT_EQ(car()->currentRPM(), sum * 0.25f);
    EXPECT_GT(car()->currentRPM(), sum / 5 + 1);
    float r = car()->wheels[3].wc->tireRadius();
    EXPECT_FLOAT_EQ(car()->currentSpeed(),
                    (car()->currentRPM() + car()->currentRPM()) * r * 3.14f / 60);
}

TEST_F(DriveTest, MaxRpmGivesTopSpeedWithTheDesignsPi) {
    build();
    float r = car()->wheels[3].wc->tireRadius();
    EXPECT_FLOAT_EQ(car()->maxWheelRPM(), car()->topSpeed * 60 / (r * 3.14f * 2));
}

class TiltTest : public CourseTest {};

TEST_F(TiltTest, TiltSteersAndTheButtonsStillGiveTheThrottle) {
    DATA* d = bootRecord();
    d->lvlType = 1;
    d->currLevel = 1;
    d->lvlCar = "RW1_1-5";
    d->optControlType = 1;
    d->optSteerRate = 2;
    build();
    frames(30);
    startLevel();
    hold("FW", 0.7f);
    hold("R", 1); // ignored: tilt steers
    engine->input().setTilt(0.2f);
    frames(2);
    EXPECT_NEAR(car()->xAxis, 0.2f / 1.8f * 2, 1e-5);
    EXPECT_FLOAT_EQ(car()->yAxis, 0.7f);
    engine->input().setTilt(0.1f);
    frames(2);
    EXPECT_EQ(car()->xAxis, 0);
}

class EditorDriveTest : public CourseTest {
  protected:
    int editor() const override { return 1; }
};

TEST_F(EditorDriveTest, InTheEditorTheNamedAxesDrive) {
    build();
    frames(30);
    startLevel();
    hold("FW", 0); // the buttons play no part
    engine->input().setKey("up", true);
    engine->input().setKey("left", true);
    simulate(0.5);
    EXPECT_GT(car()->yAxis, 0.9f);
    EXPECT_LT(car()->xAxis, -0.9f);
}

} // namespace

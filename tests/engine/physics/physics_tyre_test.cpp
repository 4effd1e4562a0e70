// Friction curves and the tyre solver on its own (no world): curve shape and
// scaling, presets, scene-data reading, and the wheel-spin rules.
#include <gtest/gtest.h>

#include <cmath>

#include "engine/physics/FrictionCurve.h"
#include "engine/physics/TyreSolver.h"

namespace {

using tr::FrictionCurve;
using tr::TyreSolver;
using tr::Vec3;

float numericSlope(const FrictionCurve& c, float s) {
    const float e = 1e-3f;
    return (c.evaluate(s + e) - c.evaluate(s - e)) / (2 * e);
}

TEST(FrictionCurveShape, KnotsFlatBeyondAndStiffness) {
    struct Case {
        FrictionCurve c;
    } cases[] = {
        {{1, 1000, 2, 500, 1}},        // the course car's
        {{0.15f, 1, 0.6f, 0.75f, 1}},  // a tyre-like one
        {{0.3f, 0.5f, 0.8f, 0.9f, 1}}, // asymptote above the extremum
    };
    for (auto& k : cases) {
        const FrictionCurve& c = k.c;
        EXPECT_FLOAT_EQ(c.evaluate(0), 0);
        EXPECT_NEAR(c.evaluate(c.extremumSlip), c.extremumValue,
                    1e-4f * std::fabs(c.extremumValue));
        EXPECT_NEAR(c.evaluate(c.asymptoteSlip), c.asymptoteValue,
                    1e-4f * std::fabs(c.asymptoteValue));
        float scale = std::fabs(c.extremumValue) / c.extremumSlip;
        // Zero slope arriving at and leaving both knots.
        EXPECT_NEAR(numericSlope(c, c.extremumSlip), 0, 0.01f * scale);
        EXPECT_NEAR(numericSlope(c, c.asymptoteSlip), 0, 0.01f * scale);
        EXPECT_NEAR(c.slope(c.extremumSlip), 0, 1e-4f * scale);
        // Rising from zero with slope 2 * value / slip, monotonic up to the extremum.
        EXPECT_NEAR(c.slope(0), 2 * c.extremumValue / c.extremumSlip, 1e-3f * scale);
        for (int i = 0; i < 20; ++i)
            EXPECT_LT(c.evaluate(c.extremumSlip * float(i) / 20),
                      c.evaluate(c.extremumSlip * float(i + 1) / 20));
        // Flat beyond, even in slip.
        EXPECT_FLOAT_EQ(c.evaluate(c.asymptoteSlip * 3), c.asymptoteValue);
        EXPECT_FLOAT_EQ(c.evaluate(-0.7f * c.extremumSlip), c.evaluate(0.7f * c.extremumSlip));
        // The analytic slope matches the curve.
        for (float s : {0.3f * c.extremumSlip, 0.5f * (c.extremumSlip + c.asymptoteSlip)})
            EXPECT_NEAR(c.slope(s), numericSlope(c, s), 0.01f * scale);
        // Stiffness scales every value.
        FrictionCurve soft = c;
        soft.stiffness = 0.24f;
        for (float s : {0.1f, 0.9f, 1.5f, 5.0f})
            EXPECT_NEAR(soft.evaluate(s * c.extremumSlip), 0.24f * c.evaluate(s * c.extremumSlip),
                        1e-4f * scale);
        EXPECT_NEAR(soft.peak(), 0.24f * c.peak(), 1e-5f * scale);
    }
}

TEST(FrictionCurveShape, DegenerateCurvesStayFinite) {
    FrictionCurve c{0, 1, 0, 0.5f, 1};
    for (float s : {0.0f, 1e-6f, 0.5f, 10.0f}) {
        EXPECT_TRUE(std::isfinite(c.evaluate(s)));
        EXPECT_TRUE(std::isfinite(c.slope(s)));
    }
}

TEST(FrictionPresets, SnowGripsLessThanDryTarmac) {
    using tr::FrictionPreset;
    EXPECT_LT(tr::presetForwardCurve(FrictionPreset::Snow).peak(),
              0.5f * tr::presetForwardCurve(FrictionPreset::DryTarmac).peak());
    EXPECT_LT(tr::presetSideCurve(FrictionPreset::Snow).peak(),
              0.5f * tr::presetSideCurve(FrictionPreset::DryTarmac).peak());
    EXPECT_FLOAT_EQ(tr::presetForwardCurve(FrictionPreset::DryTarmac).peak(), 1.0f);
}

TEST(FrictionCurveData, ReadFromJsonAndErrorsNamed) {
    tr::LoadContext ctx;
    ctx.field = "forwardFriction";
    FrictionCurve c;
    tr::Codec<FrictionCurve>::read(
        nlohmann::json::parse(
            R"({"extremumSlip": 0.5, "extremumValue": 2, "asymptoteSlip": 1, "asymptoteValue": 1, "stiffness": 0.7})"),
        c, ctx);
    EXPECT_TRUE(ctx.ok());
    EXPECT_EQ(c, (FrictionCurve{0.5f, 2, 1, 1, 0.7f}));
    tr::Codec<FrictionCurve>::read(nlohmann::json::parse(R"({"grip": 3})"), c, ctx);
    ASSERT_FALSE(ctx.ok());
    EXPECT_NE(ctx.errors()[0].find("forwardFriction.grip"), std::string::npos);
    tr::FrictionPreset p;
    tr::LoadContext ctx2;
    tr::Codec<tr::FrictionPreset>::read("dry tarmac", p, ctx2);
    EXPECT_EQ(p, tr::FrictionPreset::DryTarmac);
    tr::Codec<tr::FrictionPreset>::read("Snow", p, ctx2);
    EXPECT_EQ(p, tr::FrictionPreset::Snow);
    EXPECT_TRUE(ctx2.ok());
    tr::Codec<tr::FrictionPreset>::read("Ice", p, ctx2);
    EXPECT_FALSE(ctx2.ok());
}

// One wheel under a 400 kg body on static ground, standing still.
struct OneWheel {
    TyreSolver::Body body;
    TyreSolver::Wheel wheel;
    OneWheel(bool grounded) {
        body.invMass = 1.0f / 400;
        body.invInertia = glm::mat3(1.0f / 100);
        body.centerOfMass = Vec3(0, 0.6f, 0);
        wheel.grounded = grounded;
        wheel.point = Vec3(0);
        wheel.forcePoint = Vec3(0, 0.2f, 0);
        wheel.extension = 0.1f;
        wheel.restExtension = 0.2f;
        wheel.spring = 40000;
        wheel.damper = 3000;
        wheel.radius = 0.35f;
        wheel.inertia = 1.5f;
        wheel.forwardCurve = tr::presetForwardCurve(tr::FrictionPreset::DryTarmac);
        wheel.sideCurve = tr::presetSideCurve(tr::FrictionPreset::DryTarmac);
        body.velocity = Vec3(0, -9.81f * 0.02f, 0); // gravity of the step, as the world predicts it
    }
    void step() { TyreSolver::solve(&body, 1, &wheel, 1, 0.02f); }
};

TEST(TyreSolverRules, MotorSpinsAFreeWheelAndABrakeStopsItWithoutReversing) {
    OneWheel w(false);
    w.wheel.motorTorque = 30;
    w.step();
    // Torque over inertia, less the light air drag on a wheel off the ground.
    EXPECT_NEAR(w.wheel.spin, 30 * 0.02f / 1.5f / (1 + TyreSolver::Settings().airDamping * 0.02f),
                1e-5f);
    w.wheel.motorTorque = 0;
    w.wheel.brakeTorque = 3; // slows it by 0.04 rad/s a step
    float last = w.wheel.spin;
    for (int i = 0; i < 200; ++i) {
        w.step();
        EXPECT_GE(w.wheel.spin, 0.0f);
        EXPECT_LE(w.wheel.spin, last);
        last = w.wheel.spin;
    }
    EXPECT_EQ(w.wheel.spin, 0.0f);
}

TEST(TyreSolverRules, SuspensionNeverPullsAndLoadsTheWheel) {
    OneWheel w(true);
    w.step();
    EXPECT_GT(w.wheel.load, 0.0f);
    EXPECT_GT(w.body.velocity.y, -9.81f * 0.02f); // pushed up
    // Extended past its rest length, moving away: no pull.
    OneWheel away(true);
    away.wheel.extension = 0.25f;
    away.body.velocity = Vec3(0, 2, 0);
    away.step();
    EXPECT_EQ(away.wheel.load, 0.0f);
    EXPECT_FLOAT_EQ(away.body.velocity.y, 2.0f);
}

TEST(TyreSolverRules, StickyAtRestStopsTheContactSliding) {
    OneWheel w(true);
    w.wheel.brakeTorque = 2000;
    w.body.velocity += Vec3(0.05f, 0, 0.08f); // a slow slide, well within grip
    for (int i = 0; i < 3; ++i)
        w.step();
    Vec3 v = w.body.velocityAt(w.wheel.forcePoint);
    EXPECT_NEAR(v.x, 0.0f, 1e-4f);
    EXPECT_NEAR(v.z, 0.0f, 1e-4f);
    EXPECT_EQ(w.wheel.spin, 0.0f);
}

TEST(TyreSolverRules, NoDivisionByAStandingSpeed) {
    OneWheel w(true);
    w.wheel.motorTorque = 5000; // far more than grip: spins up at standstill
    for (int i = 0; i < 50; ++i) {
        w.step();
        ASSERT_TRUE(std::isfinite(w.wheel.forwardSlip));
        ASSERT_TRUE(std::isfinite(w.body.velocity.z));
    }
    EXPECT_GT(w.wheel.spin * w.wheel.radius, 5 * w.body.velocity.z); // it spins, the car lags
    EXPECT_LT(w.wheel.forwardForce, 1.05f * w.wheel.load * 1.0f); // force within the curve's peak
}

} // namespace

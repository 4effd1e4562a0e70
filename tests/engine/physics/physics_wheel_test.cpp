// The two wheels on our test vehicles: rest without jitter or creep (flat and a
// braked 15° slope), top speed set by torque and drag, brakes that stop without
// reversing, circles that tighten with the steer angle, pushes on bodies under
// a wheel, the truck's presets and coefficients, and what the wheels report.
#include <cmath>
#include <cstdio>

#include "engine/core/Object.h"
#include "physics_fixture.h"

namespace phystest {
namespace {

using tr::Vec3;

class Wheels : public PhysicsTest {
  protected:
    Vehicle make(bool isTruck, Vec3 at, tr::Quat rot = tr::Quat(1, 0, 0, 0)) {
        return isTruck ? truck(at, rot) : car(at, rot);
    }
    static float heightAbove(bool isTruck) { return isTruck ? 0.85f : 0.2f; }
    // Largest distance from the pose at the start over `seconds`.
    float drift(tr::Object* o, double seconds) {
        Vec3 start = o->position();
        float worst = 0;
        for (int i = 0; i < int(seconds * 60); ++i) {
            frames(1);
            worst = std::max(worst, glm::length(o->position() - start));
        }
        return worst;
    }
};

class EachVehicle : public Wheels, public ::testing::WithParamInterface<bool> {};

TEST_P(EachVehicle, RestsOnFlatGroundWithoutJitterOrCreep) {
    bool isTruck = GetParam();
    ground();
    Vehicle v = make(isTruck, Vec3(0, heightAbove(isTruck) + 0.1f, 0));
    simulate(3);
    for (auto* w : v.wheels)
        EXPECT_TRUE(w->isGrounded());
    float d = drift(v.root, 60);
    RecordProperty(isTruck ? "truck_flat_drift_mm" : "car_flat_drift_mm", std::to_string(d * 1000));
    std::printf("[ measure ] %s at rest on flat ground: moved %.4f mm in 60 s\n",
                isTruck ? "truck" : "car", d * 1000);
    EXPECT_LT(d, 0.001f);
    EXPECT_NEAR(glm::length(v.body->angularVelocity()), 0.0f, 1e-3f);
}

TEST_P(EachVehicle, BrakedOnAFifteenDegreeSlopeStaysPut) {
    bool isTruck = GetParam();
    ramp(15);
    // Facing downhill (+Z falls), then across the slope.
    for (float heading : {0.0f, 90.0f}) {
        tr::Quat rot = tr::angleAxis(heading, tr::kUp) * tr::angleAxis(15, tr::kRight);
        Vehicle v = make(isTruck, rot * Vec3(0, heightAbove(isTruck) + 0.1f, 0), rot);
        v.brake(isTruck ? 3000.0f : 200.0f);
        simulate(3);
        float d = drift(v.root, 60);
        std::printf("[ measure ] %s braked on 15 deg, heading %.0f: moved %.4f mm in 60 s\n",
                    isTruck ? "truck" : "car", heading, d * 1000);
        RecordProperty(std::string(isTruck ? "truck" : "car") + "_slope_drift_mm_h" +
                           std::to_string(int(heading)),
                       std::to_string(d * 1000));
        EXPECT_LT(d, 0.001f) << "heading " << heading;
        engine->destroy(v.root);
        frames(1);
    }
}

TEST_P(EachVehicle, FullThrottleReachesTheSpeedOfTorqueAgainstDragAndHoldsIt) {
    bool isTruck = GetParam();
    ground(2000);
    Vehicle v = make(isTruck, Vec3(0, heightAbove(isTruck) + 0.05f, -900));
    float torque = isTruck ? 600.0f : 12.0f;
    float drag = 0.5f;
    float radius = v.wheels[0]->wheelRadius();
    v.body->setDrag(drag);
    simulate(1);
    v.motor(torque);
    // At speed v the drag takes m * drag * v; four wheels push 4 T / r.
    float expected = 4 * torque / radius / (v.body->mass() * drag);
    simulate(15);
    float s1 = glm::length(v.body->velocity());
    simulate(5);
    float s2 = glm::length(v.body->velocity());
    std::printf("[ measure ] %s top speed: %.3f m/s then %.3f m/s, torque/drag predicts %.3f m/s\n",
                isTruck ? "truck" : "car", s1, s2, expected);
    RecordProperty(isTruck ? "truck_top_speed" : "car_top_speed", std::to_string(s2));
    EXPECT_NEAR(s2, expected, 0.03f * expected);
    EXPECT_NEAR(s1, s2, 0.01f * expected); // it holds
    // Wheels roll with the ground: rpm matches the speed.
    float rpm = v.wheels[2]->rpm();
    EXPECT_NEAR(rpm * 2 * 3.14159265f / 60 * radius, s2, 0.05f * s2);
}

TEST_P(EachVehicle, BrakeStopsTheWheelAndItNeverSpinsBackwards) {
    bool isTruck = GetParam();
    ground(2000);
    Vehicle v = make(isTruck, Vec3(0, heightAbove(isTruck) + 0.05f, -900));
    simulate(1);
    v.motor(isTruck ? 1500.0f : 20.0f);
    simulate(4);
    float speed = glm::length(v.body->velocity());
    ASSERT_GT(speed, 3.0f);
    v.motor(0);
    v.brake(isTruck ? 4000.0f : 100.0f);
    float minRpm = 1e9f;
    double t = 0;
    while (t < 10 && glm::length(v.body->velocity()) > 0.01f) {
        frames(1);
        t += 1.0 / 60;
        for (auto* w : v.wheels)
            minRpm = std::min(minRpm, w->rpm());
    }
    std::printf("[ measure ] %s braked from %.2f m/s: stopped in %.2f s, lowest rpm %.4f\n",
                isTruck ? "truck" : "car", speed, t, minRpm);
    EXPECT_LT(t, 10);
    EXPECT_GE(minRpm, 0.0f);
    simulate(2);
    for (auto* w : v.wheels)
        EXPECT_EQ(w->rpm(), 0.0f);
}

TEST_P(EachVehicle, SteeredCircleTightensAsTheSteerAngleGrows) {
    bool isTruck = GetParam();
    ground(2000);
    float last = 1e9f;
    for (float steerDeg : {8.0f, 16.0f, 24.0f}) {
        Vehicle v = make(isTruck, Vec3(0, heightAbove(isTruck) + 0.05f, 0));
        v.body->setDrag(isTruck ? 0.3f : 1.0f);
        simulate(0.5);
        v.motor(isTruck ? 150.0f : 4.0f);
        v.steer(steerDeg);
        simulate(12);
        // Radius from speed over yaw rate.
        float spd = glm::length(v.body->velocity());
        float yaw = std::fabs(v.body->angularVelocity().y);
        float r = spd / std::max(yaw, 1e-6f);
        std::printf("[ measure ] %s circle at steer %.0f deg: %.2f m/s, radius %.2f m\n",
                    isTruck ? "truck" : "car", steerDeg, spd, r);
        EXPECT_GT(spd, 0.5f);
        EXPECT_LT(r, last * 0.85f);
        EXPECT_GT(v.body->angularVelocity().y, 0.0f); // steering right turns clockwise
        last = r;
        engine->destroy(v.root);
        frames(1);
    }
}

TEST_F(Wheels, TheRoadReactionPushesABodyUnderTheWheel) {
    ground();
    // A loose 300 kg plank on ice, under the truck's wheels.
    tr::Object* plank = box("Plank", Vec3(0, 0.1f, 0), Vec3(4, 0.2f, 12), 300);
    plank->get<tr::Collider>()->setMaterial(
        {0, 0, 0, tr::CombineMode::Minimum, tr::CombineMode::Minimum});
    Vehicle v = truck(Vec3(0, 1.0f, 0));
    simulate(2);
    for (auto* w : v.wheels)
        ASSERT_EQ(w->contactCollider()->object(), plank);
    float plankZ = plank->position().z, truckZ = v.root->position().z;
    v.motor(800);
    simulate(0.4);                                  // all four wheels stay on the plank
    EXPECT_LT(plank->position().z, plankZ - 0.1f);  // pushed back
    EXPECT_GT(v.root->position().z, truckZ + 0.1f); // the truck goes forward
    // Momentum is shared: the plank's backward momentum matches the truck's forward one.
    float pPlank = 300 * plank->get<tr::RigidBody>()->velocity().z;
    float pTruck = 1500 * v.body->velocity().z;
    EXPECT_NEAR(pPlank + pTruck, 0.0f, 0.1f * std::fabs(pTruck));
}

TEST_F(Wheels, TruckPresetsAndCoefficientsSetTheGrip) {
    ground(2000);
    auto stopDistance = [&](tr::FrictionPreset p, float coefficient) {
        Vehicle v = truck(Vec3(0, 0.9f, -900));
        for (auto* w : v.wheels) {
            auto* tw = static_cast<tr::TruckWheel*>(w);
            tw->setForwardPreset(p);
            tw->setSidePreset(p);
            tw->setForwardCoefficient(coefficient);
        }
        simulate(1);
        v.body->setVelocity(Vec3(0, 0, 15));
        for (auto* w : v.wheels)
            w->solverWheel().spin = 15 / 0.4f;
        v.brake(20000); // locks the wheels: the sliding grip decides
        float z0 = v.root->position().z;
        simulate(8);
        float d = v.root->position().z - z0;
        engine->destroy(v.root);
        frames(1);
        return d;
    };
    float dry = stopDistance(tr::FrictionPreset::DryTarmac, 1);
    float snow = stopDistance(tr::FrictionPreset::Snow, 1);
    float dryHalf = stopDistance(tr::FrictionPreset::DryTarmac, 0.5f);
    std::printf("[ measure ] truck locked from 15 m/s: dry %.1f m, snow %.1f m, dry at coefficient "
                "0.5 %.1f m\n",
                dry, snow, dryHalf);
    // v^2 / (2 mu g): dry tarmac slides at 0.75, snow at 0.3.
    EXPECT_NEAR(dry, 15 * 15 / (2 * 0.75f * 9.81f), 0.15f * dry);
    EXPECT_NEAR(snow, 15 * 15 / (2 * 0.30f * 9.81f), 0.15f * snow);
    EXPECT_NEAR(dryHalf, 2 * dry, 0.15f * dryHalf);
}

TEST_F(Wheels, WhatTheWheelsReportForBarsAndVisuals) {
    ground();
    Vehicle t = truck(Vec3(0, 1.2f, 0));
    Vehicle c = car(Vec3(10, 0.4f, 0));
    // In the air: not grounded, no hit, the car's wheel hangs at full travel.
    steps(1);
    tr::WheelHit hit;
    hit.force = -1;
    EXPECT_FALSE(t.wheels[0]->isGrounded());
    EXPECT_FALSE(t.wheels[0]->groundHit(hit));
    EXPECT_EQ(hit.force, -1); // untouched
    EXPECT_EQ(t.wheels[0]->contactCollider(), nullptr);
    auto* cw = static_cast<tr::CarWheel*>(c.wheels[0]);
    Vec3 pos;
    tr::Quat rot;
    cw->worldPose(pos, rot);
    EXPECT_NEAR(glm::length(pos - (cw->object()->position() - Vec3(0, cw->suspensionDistance, 0))),
                0.0f, 1e-4f);
    simulate(3);
    for (auto* w : t.wheels) {
        auto* tw = static_cast<tr::TruckWheel*>(w);
        ASSERT_TRUE(tw->groundHit(hit));
        EXPECT_EQ(tw->contactCollider()->object()->tag(), "G1");
        EXPECT_EQ(hit.collider, tw->contactCollider());
        // The anti-roll bar reads travel as (-local y - tire radius) / spring length.
        float localY = tw->object()->toLocalPoint(hit.point).y;
        float travel = (-localY - tw->tireRadius()) / tw->springLength();
        EXPECT_NEAR(-localY - tw->tireRadius(), tw->extension(), 1e-4f);
        EXPECT_GT(travel, 0.3f);
        EXPECT_LT(travel, 0.9f);
        EXPECT_NEAR(hit.force, 1500 * 9.81f / 4, 1500 * 9.81f * 0.03f);
        EXPECT_GT(hit.normal.y, 0.999f);
    }
    cw->worldPose(pos, rot);
    EXPECT_NEAR(pos.y, cw->object()->position().y - cw->extension(), 1e-4f);
    EXPECT_NEAR(pos.y, cw->radius, 2e-3f); // the wheel centre one radius above the ground
    // Steering turns the visual about the wheel's up axis.
    cw->setSteerAngle(20);
    cw->worldPose(pos, rot);
    Vec3 fwd = rot * tr::kForward;
    EXPECT_NEAR(tr::deltaAngle(0, glm::degrees(std::atan2(fwd.x, fwd.z))), 20.0f, 0.5f);
}

TEST_F(Wheels, AWheelInTheAirSpinsUpUnderPowerAndAccumulatesItsAngle) {
    world().setGravity(Vec3(0));
    Vehicle t = truck(Vec3(0, 10, 0));
    auto* w = t.wheels[2];
    w->setMotorTorque(50);
    steps(25); // half a second
    float rpm = w->rpm();
    // Torque over the wheel's inertia (30 kg, r 0.4: 2.4 kg m^2), less a little air drag.
    float spin = 0;
    for (int i = 0; i < 25; ++i)
        spin = (spin + 50 / 2.4f * 0.02f) / (1 + tr::TyreSolver::Settings().airDamping * 0.02f);
    float expected = spin * 60 / (2 * 3.14159265f);
    EXPECT_NEAR(rpm, expected, 0.05f * expected);
    float a0 = w->spinAngle();
    steps(1);
    float turned = tr::repeat(w->spinAngle() - a0, 360);
    EXPECT_NEAR(turned, w->rpm() * 6 * 0.02f, 1.0f);
    w->setMotorTorque(0);
    w->setBrakeTorque(100);
    steps(50);
    EXPECT_EQ(w->rpm(), 0.0f);
}

TEST_F(Wheels, CourseCarGripsAtLowSpeedAndSlidesAtSpeed) {
    // The course car's own numbers: forward (1, 1000, 2, 500), stiffness
    // 1 - 0.10857 v down to 0.24 above 7 m/s, sideways the same / 1.5.
    ground(2000);
    auto run = [&](float speed, float steerDeg) {
        Vehicle v = car(Vec3(0, 0.25f, -900));
        simulate(0.5);
        v.body->setVelocity(Vec3(0, 0, speed));
        for (auto* w : v.wheels)
            w->solverWheel().spin = speed / 0.094f;
        v.steer(steerDeg);
        float minR = 1e9f;
        for (int i = 0; i < 120; ++i) {
            float sp = glm::length(v.body->velocity());
            float stiff = sp > 7 ? 0.24f : (sp > 1 ? 1 - 0.10857143f * sp : 1.0f);
            for (auto* w : v.wheels) {
                auto* cw = static_cast<tr::CarWheel*>(w);
                tr::FrictionCurve f = cw->forwardFriction(), s = cw->sidewaysFriction();
                f.stiffness = stiff;
                s.stiffness = stiff / 1.5f;
                cw->setForwardFriction(f);
                cw->setSidewaysFriction(s);
                // Hold the speed as the course car's motor would.
                w->setMotorTorque(sp < speed ? 8.0f : 0.0f);
            }
            frames(1);
            if (i > 60)
                minR = std::min(minR, sp / std::max(std::fabs(v.body->angularVelocity().y), 1e-6f));
        }
        engine->destroy(v.root);
        frames(1);
        return minR;
    };
    float geometric = 0.64f / std::tan(glm::radians(15.0f));
    float slow = run(1.5f, 15), fast = run(9, 15);
    std::printf("[ measure ] course car at 15 deg: radius %.2f m at 1.5 m/s, %.2f m at 9 m/s "
                "(wheelbase gives %.2f m)\n",
                slow, fast, geometric);
    EXPECT_NEAR(slow, geometric, 0.25f * geometric); // follows its wheels
    EXPECT_GT(fast, 3 * geometric);                  // washes out wide
}

TEST_F(Wheels, SceneDataVehicleDrivesFromTheInputAxes) {
    // The test-drive scene: every physics component filled from scene data.
    ASSERT_TRUE(engine->loadSceneNow("physics_drive"));
    simulate(1);
    tr::Object* t = engine->find("Truck");
    ASSERT_TRUE(t);
    Vec3 start = t->position();
    engine->input().setKey("up", true);
    simulate(2);
    EXPECT_GT(t->position().z - start.z, 5.0f);
    engine->input().setKey("up", false);
    simulate(4);
    EXPECT_LT(glm::length(t->get<tr::RigidBody>()->velocity()), 0.05f);
    // The crates and ball stand where the scene put them.
    EXPECT_NEAR(engine->find("Crate2")->position().y, 1.5f, 0.05f);
    EXPECT_NEAR(engine->find("Ball")->position().y, 0.8f, 0.02f);
}

INSTANTIATE_TEST_SUITE_P(Vehicles, EachVehicle, ::testing::Values(true, false),
                         [](const ::testing::TestParamInfo<bool>& i) {
                             return i.param ? "Truck" : "Car";
                         });

} // namespace
} // namespace phystest

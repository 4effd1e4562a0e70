// The two wheels on our test vehicles: rest without jitter or creep (flat and a
// braked 15° slope), top speed set by torque and drag, brakes that stop without
// reversing, circles that tighten with the steer angle, pushes on bodies under
// a wheel, the truck's presets and coefficients, and what the wheels report.
#include <cmath>
#include <cstdio>

#include "physics_fixture.h"
#include "platform/Object.h"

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
    for (auto* w : v.wheels) EXPECT_TRUE(w->isGrounded());
    float d = drift(v.root, 60);
    RecordProperty(isTruck ? "truck_flat_drift_mm" : "car_flat_drift_mm", std::to_string(d * 1000));
    std::printf("[ measure ] %s at rest on flat ground: moved %.4f mm in 60 s\n", isTruck ? "truck" : "car", d * 1000);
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
        std::printf("[ measure ] %s braked on 15 deg, heading %.0f: moved %.4f mm in 60 s\n", isTruck ? "truck" : "car",
                    heading, d * 1000);
        RecordProperty(std::string(isTruck ? "truck" : "car") + "_slope_drift_mm_h" + std::to_string(int(heading)),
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
        for (auto* w : v.wheels) minRpm = std::min(minRpm, w->rpm());
    }
    std::printf("[ measure ] %s braked from %.2f m/s: stopped in %.2f s, lowest rpm %.4f\n", isTruck ? "truck" : "car",
                speed, t, minRpm);
    EXPECT_LT(t, 10);
    EXPECT_GE(minRpm, 0.0f);
    simulate(2);
    for (auto* w : v.wheels) EXPECT_EQ(w->rpm(), 0.0f);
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
        std::printf("[ measure ] %s circle at steer %.0f deg: %.2f m/s, radius %.2f m\n", isTruck ? "truck" : "car",
                    steerDeg, spd, r);
        EXPECT_GT(spd, 0.5f);
        EXPECT_LT(r, last * 0.85f);
        EXPECT_GT(v.body->angularVelocity().y, 0.0f); // steering right turns clockwise
        last = r;
        engine->destroy(v.root);
        frames(1);
    }
}

INSTANTIATE_TEST_SUITE_P(Vehicles, EachVehicle, ::testing::Values(true, false),
                         [](const ::testing::TestParamInfo<bool>& i) { return i.param ? "Truck" : "Car"; });

} // namespace
} // namespace phystest

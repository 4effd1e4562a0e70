// Physics step cost, side by side in one run:
//   BareWorldStep      a bare Bullet world: 257 x 257 height field, 50 static
//                      boxes, one vehicle body on Bullet's raycast vehicle;
//   LayerStep          the same scene through our layer, the body on four of
//                      our truck wheels;
//   RaycastVehicle /   the wheel work alone, per step, on the same body and
//   OurWheels          ground: Bullet's raycast vehicle update against our
//                      ray casts and tyre solve.
// Both worlds drive the vehicle round a slow circle so contacts and rays keep
// changing. Both skip refreshing the bounds of static objects every step (our
// layer's setting, given to the bare world too so that only the layer differs).
// The last two lines print the ratios of the medians.
#include <benchmark/benchmark.h>
#include <btBulletDynamicsCommon.h>

#include <BulletCollision/CollisionShapes/btHeightfieldTerrainShape.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "engine/core/Engine.h"
#include "engine/core/HeightField.h"
#include "engine/core/Log.h"
#include "engine/core/Object.h"
#include "engine/physics/BoxCollider.h"
#include "engine/physics/PhysicsWorld.h"
#include "engine/physics/RigidBody.h"
#include "engine/physics/TerrainCollider.h"
#include "engine/physics/TruckWheel.h"

namespace {

constexpr int kGrid = 257;
constexpr float kSize = 512;  // metres across
constexpr float kHeight = 24; // metres of relief
constexpr float kDt = 0.02f;

// Rolling hills, flattened near the middle where the vehicle drives.
std::vector<float> hills01() {
    std::vector<float> h(size_t(kGrid) * kGrid);
    for (int j = 0; j < kGrid; ++j)
        for (int i = 0; i < kGrid; ++i) {
            float x = float(i) / (kGrid - 1) * kSize, z = float(j) / (kGrid - 1) * kSize;
            float r = std::hypot(x - kSize / 2, z - kSize / 2);
            float flat = std::min(1.0f, std::max(0.0f, (r - 40) / 60));
            float v = 0.5f + 0.25f * std::sin(x * 0.031f) * std::cos(z * 0.027f) +
                      0.15f * std::sin(x * 0.11f + z * 0.07f);
            h[size_t(j) * kGrid + i] = 0.5f + (v - 0.5f) * flat;
        }
    return h;
}

// Box centres on the ground around the middle.
std::vector<btVector3> boxSpots() {
    std::vector<btVector3> s;
    for (int k = 0; k < 50; ++k) {
        float a = float(k) * 0.7f, r = 45 + float(k % 10) * 10; // clear of the vehicle's circle
        s.emplace_back(r * std::cos(a), 0, r * std::sin(a));
    }
    return s;
}

// ---- (a) the bare world ----------------------------------------------------------------
struct BareWorld {
    btDefaultCollisionConfiguration config;
    btCollisionDispatcher dispatcher{&config};
    btDbvtBroadphase broadphase;
    btSequentialImpulseConstraintSolver solver;
    btDiscreteDynamicsWorld world{&dispatcher, &broadphase, &solver, &config};
    std::vector<float> heights;
    std::unique_ptr<btHeightfieldTerrainShape> terrain;
    std::unique_ptr<btRigidBody> ground;
    btBoxShape boxShape{btVector3(1, 1, 1)};
    std::vector<std::unique_ptr<btRigidBody>> boxes;
    btBoxShape shell{btVector3(1, 0.5f, 2)};
    btCompoundShape chassisShape;
    std::unique_ptr<btRigidBody> chassis;
    btDefaultVehicleRaycaster raycaster{&world};
    btRaycastVehicle::btVehicleTuning tuning;
    std::unique_ptr<btRaycastVehicle> vehicle;
    float groundY = 0;

    explicit BareWorld(bool vehicleAsAction) {
        world.setGravity(btVector3(0, -9.81f, 0));
        world.setForceUpdateAllAabbs(false);
        std::vector<float> h01 = hills01();
        heights.resize(h01.size());
        for (size_t k = 0; k < h01.size(); ++k)
            heights[k] = h01[k] * kHeight;
        terrain = std::make_unique<btHeightfieldTerrainShape>(kGrid, kGrid, heights.data(), 0.0f,
                                                              kHeight, 1, false);
        float spacing = kSize / (kGrid - 1);
        terrain->setLocalScaling(btVector3(spacing, 1, spacing));
        terrain->buildAccelerator();
        // Static rigid bodies, as Bullet's vehicle ray caster only reports those.
        ground = std::make_unique<btRigidBody>(
            btRigidBody::btRigidBodyConstructionInfo(0, nullptr, terrain.get()));
        ground->setWorldTransform(
            btTransform(btQuaternion::getIdentity(), btVector3(0, kHeight / 2, 0)));
        world.addRigidBody(ground.get());
        groundY = 0.5f * kHeight;
        for (btVector3 p : boxSpots()) {
            auto b = std::make_unique<btRigidBody>(
                btRigidBody::btRigidBodyConstructionInfo(0, nullptr, &boxShape));
            b->setWorldTransform(
                btTransform(btQuaternion::getIdentity(), p + btVector3(0, groundY + 1, 0)));
            world.addRigidBody(b.get());
            boxes.push_back(std::move(b));
        }
        // Chassis: the truck's shell with its centre of mass 0.3 m low.
        chassisShape.addChildShape(btTransform(btQuaternion::getIdentity(), btVector3(0, 0.3f, 0)),
                                   &shell);
        btVector3 inertia;
        shell.calculateLocalInertia(1500, inertia);
        btRigidBody::btRigidBodyConstructionInfo ci(1500, nullptr, &chassisShape, inertia);
        chassis = std::make_unique<btRigidBody>(ci);
        chassis->setWorldTransform(
            btTransform(btQuaternion::getIdentity(), btVector3(0, groundY + 0.6f, 0)));
        chassis->setActivationState(DISABLE_DEACTIVATION);
        chassis->setDamping(0.1f, 0.1f); // a top speed, so the circle stays on the flat
        world.addRigidBody(chassis.get());
        tuning.m_suspensionStiffness = 23;
        tuning.m_suspensionDamping = 2.3f;
        tuning.m_suspensionCompression = 2.0f;
        tuning.m_frictionSlip = 1.0f;
        tuning.m_maxSuspensionForce = 60000;
        vehicle = std::make_unique<btRaycastVehicle>(tuning, chassis.get(), &raycaster);
        vehicle->setCoordinateSystem(0, 1, 2);
        const btVector3 mounts[4] = {
            {-0.9f, 0.1f, 1.4f}, {0.9f, 0.1f, 1.4f}, {-0.9f, 0.1f, -1.4f}, {0.9f, 0.1f, -1.4f}};
        for (int k = 0; k < 4; ++k)
            vehicle->addWheel(mounts[k], btVector3(0, -1, 0), btVector3(-1, 0, 0), 0.3f, 0.4f,
                              tuning, k < 2);
        if (vehicleAsAction) world.addVehicle(vehicle.get());
        drive();
    }
    void drive() {
        vehicle->applyEngineForce(600, 2);
        vehicle->applyEngineForce(600, 3);
        vehicle->setSteeringValue(0.15f, 0);
        vehicle->setSteeringValue(0.15f, 1);
    }
    void settle() {
        for (int k = 0; k < 150; ++k)
            step();
    }
    void step() { world.stepSimulation(kDt, 0, kDt); }
};

// ---- (b) the same through our layer ----------------------------------------------------------
struct LayerWorld {
    std::unique_ptr<tr::Engine> engine;
    tr::PhysicsWorld* world = nullptr;
    tr::Object* truck = nullptr;

    LayerWorld() {
        tr::setLogSink([](const std::string&) {}, true);
        tr::EngineConfig cfg;
        cfg.seeded = true;
        cfg.dataDir = "/tmp/trailrig-bench";
        engine = std::make_unique<tr::Engine>(cfg);
        world = tr::PhysicsWorld::current();
        auto field = std::make_shared<tr::HeightField>(kGrid, kGrid,
                                                       tr::Vec3(kSize, kHeight, kSize), hills01());
        tr::Object* t = engine->createObject("Terrain");
        t->setPosition(tr::Vec3(-kSize / 2, 0, -kSize / 2));
        t->add<tr::TerrainCollider>()->setField(field);
        float groundY = field->heightAt(kSize / 2, kSize / 2);
        for (btVector3 p : boxSpots()) {
            tr::Object* b = engine->createObject("Box");
            b->setPosition(tr::Vec3(p.x(), groundY + 1, p.z()));
            b->add<tr::BoxCollider>()->size = tr::Vec3(2);
        }
        truck = engine->createObject("Truck");
        truck->setPosition(tr::Vec3(0, groundY + 0.9f, 0));
        truck->add<tr::BoxCollider>()->size = tr::Vec3(2, 1, 4);
        auto* rb = truck->add<tr::RigidBody>();
        rb->setMass(1500);
        rb->setCenterOfMass(tr::Vec3(0, -0.3f, 0));
        rb->setDrag(0.1f);
        rb->setAngularDrag(0.1f);
        const tr::Vec3 mounts[4] = {
            {-0.9f, -0.2f, 1.4f}, {0.9f, -0.2f, 1.4f}, {-0.9f, -0.2f, -1.4f}, {0.9f, -0.2f, -1.4f}};
        for (int k = 0; k < 4; ++k) {
            tr::Object* w = engine->createObject("Wheel", truck);
            w->setLocalPosition(mounts[k]);
            auto* tw = w->add<tr::TruckWheel>();
            tw->setTireRadius(0.4f);
            tw->setSpringLength(0.3f);
            if (k >= 2)
                tw->setMotorTorque(250);
            else
                tw->setSteerAngle(9);
        }
        world->flushPending();
    }
    ~LayerWorld() { tr::setLogSink(nullptr); }
    void settle() {
        for (int k = 0; k < 150; ++k)
            step();
    }
    void step() { world->physicsStep(kDt); }
};

// How far from the middle the vehicle ended, and how fast: both worlds must
// still be driving their circle on the flat when the clock stops.
void where(benchmark::State& state, btVector3 p, float speed) {
    state.counters["r_m"] = std::hypot(float(p.x()), float(p.z()));
    state.counters["v_mps"] = speed;
}

void BareWorldStep(benchmark::State& state) {
    BareWorld w(true);
    w.settle();
    for (auto _ : state)
        w.step();
    where(state, w.chassis->getWorldTransform().getOrigin(),
          float(w.chassis->getLinearVelocity().length()));
}

void LayerStep(benchmark::State& state) {
    LayerWorld w;
    w.settle();
    for (auto _ : state)
        w.step();
    tr::Vec3 p = w.truck->position();
    where(state, btVector3(p.x, p.y, p.z), glm::length(w.truck->get<tr::RigidBody>()->velocity()));
}

// The wheel work alone: the world steps as usual, the clock runs only around
// the vehicle update (Bullet's) or our wheel pass.
void RaycastVehicle(benchmark::State& state) {
    BareWorld w(false);
    w.settle();
    for (auto _ : state) {
        auto t0 = std::chrono::steady_clock::now();
        w.vehicle->updateVehicle(kDt);
        auto t1 = std::chrono::steady_clock::now();
        w.step();
        state.SetIterationTime(std::chrono::duration<double>(t1 - t0).count());
    }
}

void OurWheels(benchmark::State& state) {
    LayerWorld w;
    w.world->setTiming(true);
    w.settle();
    for (auto _ : state) {
        w.step();
        state.SetIterationTime(w.world->lastStepTimes().wheels);
    }
}

BENCHMARK(BareWorldStep)
    ->Repetitions(9)
    ->ReportAggregatesOnly(true)
    ->Unit(benchmark::kMicrosecond)
    ->MinTime(0.3);
BENCHMARK(LayerStep)
    ->Repetitions(9)
    ->ReportAggregatesOnly(true)
    ->Unit(benchmark::kMicrosecond)
    ->MinTime(0.3);
BENCHMARK(RaycastVehicle)
    ->Repetitions(9)
    ->ReportAggregatesOnly(true)
    ->UseManualTime()
    ->Unit(benchmark::kMicrosecond)
    ->MinTime(0.3);
BENCHMARK(OurWheels)
    ->Repetitions(9)
    ->ReportAggregatesOnly(true)
    ->UseManualTime()
    ->Unit(benchmark::kMicrosecond)
    ->MinTime(0.3);

// Keeps the medians for the closing lines.
class MedianReporter : public benchmark::ConsoleReporter {
  public:
    std::map<std::string, double> medians;
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& r : runs)
            if (r.run_type == Run::RT_Aggregate && r.aggregate_name == "median")
                medians[r.run_name.function_name] = r.GetAdjustedRealTime();
        ConsoleReporter::ReportRuns(runs);
    }
};

} // namespace

int main(int argc, char** argv) {
    // Repetitions of the four are interleaved so that a busy machine weighs on
    // all of them alike (the ratios are what matter).
    std::vector<char*> args(argv, argv + argc);
    std::string interleave = "--benchmark_enable_random_interleaving=true";
    args.insert(args.begin() + 1, interleave.data());
    int n = int(args.size());
    benchmark::Initialize(&n, args.data());
    MedianReporter rep;
    benchmark::RunSpecifiedBenchmarks(&rep);
    auto ratio = [&](const char* a, const char* b) {
        auto x = rep.medians.find(a), y = rep.medians.find(b);
        return x != rep.medians.end() && y != rep.medians.end() && y->second > 0
                   ? x->second / y->second
                   : 0.0;
    };
    if (rep.medians.count("LayerStep"))
        std::printf("truck scene step: %.1f us (median)\n", rep.medians["LayerStep"]);
    std::printf("layer/bare ratio: %.3f\n", ratio("LayerStep", "BareWorldStep"));
    std::printf("wheels/raycast-vehicle ratio: %.3f\n", ratio("OurWheels", "RaycastVehicle"));
    return 0;
}

// Physics step cost on the real locations, and how it grows with the world.
//
//   locations  stage 1 of each location, the autopilot driving the truck. Beside
//              every step of our layer runs one step of a bare Bullet world built
//              from copies of our world's own Bullet objects (the same shapes,
//              placements, bodies and activation states), with Bullet's raycast
//              vehicle on the truck's body fed the truck's inputs of that step.
//              Before each bare step its bodies are put where ours were when our
//              step began, so both worlds solve the same situation. The bare
//              world keeps Bullet's own filtering and callbacks (ours are left
//              out while it steps). Figures: our step (median, p99), the bare
//              step, their ratio; our wheel pass against the raycast vehicle.
//   sweep      made-up worlds (a height field, static boxes, loose boxes and the
//              truck) through our layer and as the same bare copy, one size grown
//              at a time: how the step grows with statics, bodies and terrain.
//
// Steps that other processes preempted are left out of medians and p99 (the
// count is printed). Use the release tree:
//   cmake --build build/release --target bench_physics && build/release/bench/bench_physics
#include <btBulletDynamicsCommon.h>

#include <BulletCollision/CollisionDispatch/btCompoundCollisionAlgorithm.h>
#include <BulletCollision/CollisionDispatch/btCompoundCompoundCollisionAlgorithm.h>
#include <BulletCollision/CollisionShapes/btHeightfieldTerrainShape.h>

#include <cmath>
#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "BenchUtil.h"
#include "Locations.h"
#include "detail/WorldData.h"
#include "engine/core/HeightField.h"
#include "engine/core/Object.h"
#include "engine/physics/BoxCollider.h"
#include "engine/physics/PhysicsWorld.h"
#include "engine/physics/RigidBody.h"
#include "engine/physics/TerrainCollider.h"
#include "engine/physics/TruckWheel.h"

namespace {

using tr::detail::BodyData;
using tr::detail::HostBody;
using tr::detail::HostStatic;
using tr::detail::HostTrigger;
constexpr float kDt = tr::Engine::kPhysicsStep;

btVector3 bt(tr::Vec3 v) { return btVector3(v.x, v.y, v.z); }

// ---- the bare copy -------------------------------------------------------------------------
// Bullet's own vehicle ray caster reports rigid bodies only; the ground here is
// static collision objects, as ours is. The closest solid object but the
// chassis, as a Bullet user would write it.
struct GroundRaycaster : btVehicleRaycaster {
    btCollisionWorld* world;
    const btCollisionObject* chassis = nullptr;
    explicit GroundRaycaster(btCollisionWorld* w) : world(w) {}
    struct NotChassis : btCollisionWorld::ClosestRayResultCallback {
        const btCollisionObject* self;
        NotChassis(const btVector3& a, const btVector3& b, const btCollisionObject* s)
            : ClosestRayResultCallback(a, b), self(s) {}
        bool needsCollision(btBroadphaseProxy* p) const override {
            auto* o = static_cast<const btCollisionObject*>(p->m_clientObject);
            return o != self && o->hasContactResponse() &&
                   ClosestRayResultCallback::needsCollision(p);
        }
    };
    void* castRay(const btVector3& from, const btVector3& to,
                  btVehicleRaycasterResult& result) override {
        NotChassis cb(from, to, chassis);
        world->rayTest(from, to, cb);
        if (!cb.hasHit()) return nullptr;
        result.m_hitPointInWorld = cb.m_hitPointWorld;
        result.m_hitNormalInWorld = cb.m_hitNormalWorld.normalized();
        result.m_distFraction = cb.m_closestHitFraction;
        return const_cast<btCollisionObject*>(cb.m_collisionObject);
    }
};

struct BareWorld {
    btDefaultCollisionConfiguration config;
    btCollisionDispatcher dispatcher{&config};
    btDbvtBroadphase broadphase;
    btSequentialImpulseConstraintSolver solver;
    btDiscreteDynamicsWorld world{&dispatcher, &broadphase, &solver, &config};
    std::vector<std::unique_ptr<btCollisionObject>> fixed; // static colliders and triggers
    struct Copy {
        const btCollisionObject* ours;
        btCollisionObject* bare;
    };
    std::vector<std::unique_ptr<btRigidBody>> bodies;
    std::vector<Copy> moving; // bodies and the triggers riding them, kept in step with ours
    GroundRaycaster raycaster{&world};
    std::unique_ptr<btRaycastVehicle> vehicle;
    std::vector<tr::TruckWheel*> wheels;
    int ourObjects = 0;

    BareWorld(tr::PhysicsWorld& ours, const std::vector<tr::TruckWheel*>& truckWheels) {
        world.setGravity(bt(ours.gravity()));
        // Our layer refreshes only the bounds of what moved; so does this one.
        world.setForceUpdateAllAabbs(false);
        btDiscreteDynamicsWorld& w = *ours.data().world;
        ourObjects = w.getNumCollisionObjects();
        std::map<const btCollisionObject*, btRigidBody*> bareOf;
        for (int i = 0; i < w.getNumCollisionObjects(); ++i) {
            btCollisionObject* o = w.getCollisionObjectArray()[i];
            int kind = o->getUserIndex();
            if (kind == HostBody) {
                btRigidBody* rb = btRigidBody::upcast(o);
                float invMass = float(rb->getInvMass());
                float mass = invMass > 0 ? 1.0f / invMass : 0.0f;
                btRigidBody::btRigidBodyConstructionInfo ci(mass, nullptr, rb->getCollisionShape(),
                                                            mass > 0 ? rb->getLocalInertia()
                                                                     : btVector3(0, 0, 0));
                auto b = std::make_unique<btRigidBody>(ci);
                b->setCollisionFlags(rb->getCollisionFlags() &
                                     ~btCollisionObject::CF_CUSTOM_MATERIAL_CALLBACK);
                b->setWorldTransform(rb->getWorldTransform());
                b->setLinearVelocity(rb->getLinearVelocity());
                b->setAngularVelocity(rb->getAngularVelocity());
                b->setCcdMotionThreshold(rb->getCcdMotionThreshold());
                b->setCcdSweptSphereRadius(rb->getCcdSweptSphereRadius());
                b->setSleepingThresholds(rb->getLinearSleepingThreshold(),
                                         rb->getAngularSleepingThreshold());
                bool dynamic = mass > 0 && !rb->isKinematicObject();
                world.addRigidBody(
                    b.get(),
                    dynamic ? btBroadphaseProxy::DefaultFilter : btBroadphaseProxy::StaticFilter,
                    dynamic ? btBroadphaseProxy::AllFilter
                            : btBroadphaseProxy::AllFilter ^ btBroadphaseProxy::StaticFilter);
                b->forceActivationState(rb->getActivationState());
                moving.push_back({rb, b.get()});
                bareOf[rb] = b.get();
                bodies.push_back(std::move(b));
            } else if (kind == HostStatic || kind == HostTrigger) {
                auto c = std::make_unique<btCollisionObject>();
                c->setCollisionShape(o->getCollisionShape());
                c->setCollisionFlags(o->getCollisionFlags() &
                                     ~btCollisionObject::CF_CUSTOM_MATERIAL_CALLBACK);
                c->setWorldTransform(o->getWorldTransform());
                bool trigger = kind == HostTrigger;
                bool rides = o->isKinematicObject();
                int group =
                    trigger ? btBroadphaseProxy::SensorTrigger : btBroadphaseProxy::StaticFilter;
                // A standing sensor only waits for things that move.
                int mask = trigger ? (rides ? btBroadphaseProxy::AllFilter
                                            : btBroadphaseProxy::AllFilter ^
                                                  btBroadphaseProxy::StaticFilter ^
                                                  btBroadphaseProxy::SensorTrigger)
                                   : btBroadphaseProxy::AllFilter ^ btBroadphaseProxy::StaticFilter;
                world.addCollisionObject(c.get(), group, mask);
                c->forceActivationState(o->getActivationState());
                if (rides) moving.push_back({o, c.get()});
                fixed.push_back(std::move(c));
            }
        }
        // Bullet's raycast vehicle on the truck's body, one wheel per truck wheel.
        if (truckWheels.empty()) return;
        BodyData* bd = truckWheels.front()->bodyData();
        btRigidBody* ourBody = bd ? bd->body.get() : nullptr;
        auto it = bareOf.find(ourBody);
        if (it == bareOf.end()) return;
        btRigidBody* chassis = it->second;
        raycaster.chassis = chassis;
        btRaycastVehicle::btVehicleTuning tuning;
        vehicle = std::make_unique<btRaycastVehicle>(tuning, chassis, &raycaster);
        vehicle->setCoordinateSystem(0, 1, 2);
        btTransform inv = ourBody->getWorldTransform().inverse();
        float mass = 1.0f / std::max(float(ourBody->getInvMass()), 1e-6f);
        for (tr::TruckWheel* tw : truckWheels) {
            tr::Object* wo = tw->object();
            btVector3 at = inv * bt(wo->position());
            btVector3 down = inv.getBasis() * bt(-wo->up());
            btVector3 axle = inv.getBasis() * bt(-wo->right());
            btWheelInfo& wi =
                vehicle->addWheel(at, down, axle, tw->springLength(), tw->tireRadius(), tuning,
                                  at.z() > 0); // front wheels steer
            // Bullet's spring and damper act per unit of chassis mass.
            wi.m_suspensionStiffness = tw->spring / mass;
            wi.m_wheelsDampingRelaxation = tw->damper / mass;
            wi.m_wheelsDampingCompression = tw->damper / mass;
            wi.m_maxSuspensionTravelCm = tw->springLength() * 100;
            wi.m_maxSuspensionForce = 1e6f;
            wi.m_frictionSlip = 1.2f;
            wi.m_rollInfluence = 0.1f;
            wheels.push_back(tw);
        }
    }

    ~BareWorld() {
        for (auto& b : bodies)
            world.removeRigidBody(b.get());
        for (auto& c : fixed)
            world.removeCollisionObject(c.get());
    }

    struct State {
        btTransform pose;
        btVector3 v, w;
        int activation;
    };
    // Where our bodies are now (call before our step).
    std::vector<State> snapshot() const {
        std::vector<State> s;
        s.reserve(moving.size());
        for (const Copy& c : moving) {
            const btRigidBody* rb = btRigidBody::upcast(c.ours);
            s.push_back({c.ours->getWorldTransform(), rb ? rb->getLinearVelocity() : btVector3(),
                         rb ? rb->getAngularVelocity() : btVector3(),
                         c.ours->getActivationState()});
        }
        return s;
    }
    // Puts the bare bodies where ours were and feeds the truck's inputs.
    void prepare(const std::vector<State>& s) {
        for (size_t i = 0; i < moving.size() && i < s.size(); ++i) {
            btCollisionObject* b = moving[i].bare;
            b->setWorldTransform(s[i].pose);
            b->setInterpolationWorldTransform(s[i].pose);
            if (btRigidBody* rb = btRigidBody::upcast(b)) {
                rb->setLinearVelocity(s[i].v);
                rb->setAngularVelocity(s[i].w);
            }
            b->forceActivationState(s[i].activation);
        }
        if (!vehicle) return;
        for (size_t k = 0; k < wheels.size(); ++k) {
            float r = std::max(wheels[k]->tireRadius(), 0.01f);
            vehicle->applyEngineForce(wheels[k]->motorTorque() / r, int(k));
            vehicle->setBrake(wheels[k]->brakeTorque() / r, int(k));
            vehicle->setSteeringValue(glm::radians(wheels[k]->steerAngle()), int(k));
        }
    }
    // One bare step with Bullet's default callbacks (ours are process-wide).
    // Returns (step, vehicle update) in microseconds.
    std::pair<double, double> step() {
        ContactAddedCallback added = gContactAddedCallback;
        auto child = gCompoundChildShapePairCallback;
        auto childChild = gCompoundCompoundChildShapePairCallback;
        gContactAddedCallback = nullptr;
        gCompoundChildShapePairCallback = nullptr;
        gCompoundCompoundChildShapePairCallback = nullptr;
        auto t0 = bench::Clock::now();
        if (vehicle) vehicle->updateVehicle(kDt);
        auto t1 = bench::Clock::now();
        world.stepSimulation(kDt, 0, kDt);
        auto t2 = bench::Clock::now();
        gContactAddedCallback = added;
        gCompoundChildShapePairCallback = child;
        gCompoundCompoundChildShapePairCallback = childChild;
        return {bench::usBetween(t0, t2), bench::usBetween(t0, t1)};
    }
};

std::vector<tr::TruckWheel*> truckWheels(tr::Engine& e) {
    std::vector<tr::TruckWheel*> out;
    for (auto& o : e.objects())
        if (o->activeInHierarchy() && !o->destroyed())
            if (auto* w = o->get<tr::TruckWheel>(); w && w->isLive()) out.push_back(w);
    return out;
}

// Samples of both worlds, side by side, step by step.
struct Samples {
    std::vector<double> layer, layerWheels, layerSync, layerWorld, layerEvents, bareStep,
        bareVehicle;
    int disturbed = 0, total = 0;

    // One step of the running engine (exactly one physics step), then the
    // bare copy from the same starting state. False when the world changed
    // shape (a body came or went) and the copy must be made again.
    bool take(tr::Engine& e, BareWorld& bare) {
        tr::PhysicsWorld& w = *e.module<tr::PhysicsWorld>();
        auto start = bare.snapshot();
        long s0 = bench::involuntarySwitches();
        e.frame(tr::Engine::kPhysicsStep);
        long s1 = bench::involuntarySwitches();
        if (w.data().world->getNumCollisionObjects() != bare.ourObjects) return false;
        bare.prepare(start);
        long s2 = bench::involuntarySwitches();
        auto [step, vehicle] = bare.step();
        long s3 = bench::involuntarySwitches();
        ++total;
        if (s1 != s0 || s3 != s2) {
            ++disturbed;
            return true;
        }
        const auto& t = w.lastStepTimes();
        layer.push_back(t.total * 1e6);
        layerWheels.push_back(t.wheels * 1e6);
        layerSync.push_back(t.sync * 1e6);
        layerWorld.push_back(t.world * 1e6);
        layerEvents.push_back(t.events * 1e6);
        bareStep.push_back(step);
        bareVehicle.push_back(vehicle);
        return true;
    }
    double ratio() const {
        double b = bench::median(bareStep);
        return b > 0 ? bench::median(layer) / b : 0;
    }
    double wheelRatio() const {
        double b = bench::median(bareVehicle);
        return b > 0 ? bench::median(layerWheels) / b : 0;
    }
};

// ---- the real locations ----------------------------------------------------------------------
// Stage 1 of location `loc`, a few times over; false when it cannot be measured.
bool benchLocation(int loc) {
    const bench::Location& l = bench::kLocations[loc];
    Samples s;
    constexpr int kRuns = 3, kSteps = 1500;
    for (int run = 0; run < kRuns; ++run) {
        tr::Engine e(bench::engineConfig(true, "physics"));
        if (!bench::bootRecord(e)) {
            std::printf("bench_physics: the game-state record does not load\n");
            return false;
        }
        bench::chooseStage(loc, 1);
        if (!e.loadSceneNow(l.scene)) {
            std::printf("bench_physics: %s does not load\n", l.scene);
            return false;
        }
        e.module<Autopilot>()->setOn(true);
        for (int i = 0; i < 90; ++i) // started and rolling
            e.frame(bench::kFrame);
        auto wheels = truckWheels(e);
        if (wheels.size() != 4) {
            std::printf("bench_physics: %s: no truck with four wheels\n", l.scene);
            return false;
        }
        e.module<tr::PhysicsWorld>()->setTiming(true);
        auto bare = std::make_unique<BareWorld>(*e.module<tr::PhysicsWorld>(), wheels);
        for (int k = 0; k < kSteps && !bench::stageFinished(); ++k)
            if (!s.take(e, *bare)) {
                wheels = truckWheels(e); // the truck may be a new one
                bare = std::make_unique<BareWorld>(*e.module<tr::PhysicsWorld>(), wheels);
            }
    }
    if (s.layer.size() < 100) {
        std::printf("bench_physics: %s: too few undisturbed steps (%zu)\n", l.scene,
                    s.layer.size());
        return false;
    }
    std::string n = l.name;
    bench::figure(n + ": layer step, median", bench::median(s.layer), "us");
    bench::goal(n + ": layer step, p99", bench::percentile(s.layer, 0.99), "us", "<=", 50);
    bench::figure(n + ": layer step: sync and forces, median", bench::median(s.layerSync), "us");
    bench::figure(n + ": layer step: Bullet step and write-back, median",
                  bench::median(s.layerWorld), "us");
    bench::figure(n + ": layer step: contacts and events, median", bench::median(s.layerEvents),
                  "us");
    bench::figure(n + ": bare Bullet step, median", bench::median(s.bareStep), "us");
    bench::goal(n + ": layer/bare step ratio", s.ratio(), "x", "<=", 1.2);
    bench::figure(n + ": our wheels, median", bench::median(s.layerWheels), "us");
    bench::figure(n + ": raycast vehicle, median", bench::median(s.bareVehicle), "us");
    bench::goal(n + ": wheels/raycast-vehicle ratio", s.wheelRatio(), "x", "<=", 1.5);
    bench::figure(n + ": steps left out (preempted)", s.disturbed, "steps");
    return true;
}

// ---- made-up worlds ----------------------------------------------------------------------------
struct Size {
    int statics = 50, bodies = 0, grid = 257;
};

// Rolling hills, flat in the middle where the truck drives its circle.
std::vector<float> hills01(int grid, float size) {
    std::vector<float> h(size_t(grid) * grid);
    for (int j = 0; j < grid; ++j)
        for (int i = 0; i < grid; ++i) {
            float x = float(i) / (grid - 1) * size, z = float(j) / (grid - 1) * size;
            float r = std::hypot(x - size / 2, z - size / 2);
            float flat = std::min(1.0f, std::max(0.0f, (r - 40) / 60));
            float v = 0.5f + 0.25f * std::sin(x * 0.031f) * std::cos(z * 0.027f) +
                      0.15f * std::sin(x * 0.11f + z * 0.07f);
            h[size_t(j) * grid + i] = 0.5f + (v - 0.5f) * flat;
        }
    return h;
}

// The made-up world through our layer: terrain 2 m per sample, static boxes
// on a spiral clear of the truck's circle, loose boxes dropped near it.
void buildSweepWorld(tr::Engine& e, Size sz) {
    float size = float(sz.grid - 1) * 2, height = 24;
    auto field = std::make_shared<tr::HeightField>(sz.grid, sz.grid, tr::Vec3(size, height, size),
                                                   hills01(sz.grid, size));
    tr::Object* t = e.createObject("Terrain");
    t->setPosition(tr::Vec3(-size / 2, 0, -size / 2));
    t->add<tr::TerrainCollider>()->setField(field);
    float groundY = field->heightAt(size / 2, size / 2);
    for (int k = 0; k < sz.statics; ++k) {
        float a = float(k) * 0.7f, r = 45 + float(k % 40) * 2.5f + float(k / 400);
        tr::Object* b = e.createObject("Box");
        b->setPosition(tr::Vec3(r * std::cos(a), groundY + 1 + float(k % 7), r * std::sin(a)));
        b->add<tr::BoxCollider>()->size = tr::Vec3(1.5f);
    }
    for (int k = 0; k < sz.bodies; ++k) {
        tr::Object* b = e.createObject("Loose");
        b->setPosition(
            tr::Vec3(-20 + float(k % 8) * 5, groundY + 2 + float(k / 8) * 1.5f, 20 + float(k % 3)));
        b->add<tr::BoxCollider>()->size = tr::Vec3(1);
        auto* rb = b->add<tr::RigidBody>();
        rb->setMass(20);
        rb->setNeverSleep(true);
    }
    tr::Object* truck = e.createObject("Truck");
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
        tr::Object* w = e.createObject("Wheel", truck);
        w->setLocalPosition(mounts[k]);
        auto* tw = w->add<tr::TruckWheel>();
        tw->setTireRadius(0.4f);
        tw->setSpringLength(0.3f);
        if (k >= 2)
            tw->setMotorTorque(250);
        else
            tw->setSteerAngle(9);
    }
    e.module<tr::PhysicsWorld>()->flushPending();
}

struct SweepPoint {
    Size size;
    double layer = 0, bare = 0, ratio = 0;
};

SweepPoint sweepPoint(Size sz) {
    tr::Engine e(bench::engineConfig(true, "physics-sweep"));
    buildSweepWorld(e, sz);
    auto* w = e.module<tr::PhysicsWorld>();
    for (int k = 0; k < 100; ++k) // settled on its springs and rolling
        e.frame(tr::Engine::kPhysicsStep);
    w->setTiming(true);
    auto wheels = truckWheels(e);
    auto bare = std::make_unique<BareWorld>(*w, wheels);
    Samples s;
    for (int k = 0; k < 400; ++k)
        if (!s.take(e, *bare)) {
            wheels = truckWheels(e);
            bare = std::make_unique<BareWorld>(*w, wheels);
        }
    return {sz, bench::median(s.layer), bench::median(s.bareStep), s.ratio()};
}

void printPoint(const SweepPoint& p, const char* what, int value) {
    std::string n = std::string("scaling: ") + std::to_string(value) + " " + what;
    bench::figure(n + ", layer step", p.layer, "us");
    bench::figure(n + ", bare step", p.bare, "us");
    bench::figure(n + ", layer/bare", p.ratio, "x");
}

void benchSweep() {
    double worst = 0;
    std::vector<SweepPoint> statics;
    for (int n : {50, 1000, 4000, 16000}) {
        statics.push_back(sweepPoint({n, 0, 257}));
        printPoint(statics.back(), "statics", n);
        worst = std::max(worst, statics.back().ratio);
    }
    bench::goal("scaling: worst layer/bare ratio, 50 to 16,000 statics", worst, "x", "<=", 1.2);
    // Cost per static beyond the smallest world, both sides.
    const SweepPoint &a = statics.front(), &b = statics.back();
    double per = double(b.size.statics - a.size.statics);
    bench::figure("scaling: layer step per static", (b.layer - a.layer) / per * 1000, "ns");
    bench::figure("scaling: bare step per static", (b.bare - a.bare) / per * 1000, "ns");
    for (int n : {10, 50})
        printPoint(sweepPoint({50, n, 257}), "loose bodies", n);
    for (int g : {129, 513})
        printPoint(sweepPoint({50, 0, g}), "terrain samples across", g);
}

} // namespace

// ---- what a cold load builds
// --------------------------------------------------------------------- The inner-edge data of each
// location's terrain (built on a worker during the load), from the grid file, in this process:
// median of five builds.
void benchEdges() {
    tr::Engine e(bench::engineConfig(true, "physics-edges"));
    for (const bench::Location& l : bench::kLocations) {
        std::string grid = std::string("terrain/") + l.name + ".json";
        std::string error;
        auto field = tr::HeightField::load(grid, error, tr::Vec3(0));
        if (!field) {
            std::printf("bench_physics: %s: %s\n", grid.c_str(), error.c_str());
            continue;
        }
        btVector3 scaling(field->spacingX(), 1, field->spacingZ());
        std::vector<double> ms;
        for (int k = 0; k < 5; ++k) {
            auto shape = tr::detail::makeTerrainShape(*field, scaling);
            btTriangleInfoMap map;
            auto t0 = bench::Clock::now();
            tr::detail::buildGridEdges(*shape, field->samplesX(), field->samplesZ(), map);
            ms.push_back(bench::msSince(t0));
        }
        bench::figure(std::string(l.name) + ": terrain edge data, build", bench::median(ms), "ms");
    }
}

// Leaving a world of many statics for an empty scene: every collider leaves
// the world, so the cost of one leaving must not grow with how many remain.
void benchLeave() {
    for (int n : {1000, 16000}) {
        std::vector<double> ms;
        for (int run = 0; run < 3; ++run) {
            tr::Engine e(bench::engineConfig(true, "physics-leave"));
            buildSweepWorld(e, {n, 0, 129});
            e.frame(tr::Engine::kPhysicsStep);
            auto t0 = bench::Clock::now();
            if (!e.loadSceneNow("core_probe")) {
                std::printf("bench_physics: the empty scene does not load\n");
                return;
            }
            ms.push_back(bench::msSince(t0));
        }
        bench::figure("leave a world of " + std::to_string(n) + " statics", bench::median(ms),
                      "ms");
    }
}

// Arguments pick the parts: "locations", "sweep", "edges", "leave" (all when none).
int main(int argc, char** argv) {
    bench::benchName() = "bench_physics";
    bench::Quiet quiet;
    std::vector<std::string> parts(argv + 1, argv + argc);
    auto wanted = [&](const char* p) {
        return parts.empty() || std::find(parts.begin(), parts.end(), p) != parts.end();
    };
    bool ok = true;
    if (wanted("locations"))
        for (int loc = 0; loc < 4; ++loc)
            ok = benchLocation(loc) && ok;
    if (wanted("sweep")) benchSweep();
    if (wanted("edges")) benchEdges();
    if (wanted("leave")) benchLeave();
    return ok && !bench::unmeasured() ? 0 : 1;
}

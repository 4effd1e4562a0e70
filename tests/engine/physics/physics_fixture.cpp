/*
 * Sets up a fresh seeded engine for each test and builds the pieces the tests ask for: ground,
 * ramps, boxes, balls and two four-wheeled vehicles. The engine owns what is built, so the
 * returned pointers are good only until an object is destroyed or the test ends. Tests place
 * pieces first, then move time on in whole engine frames and read the results. Log lines and
 * physics events are gathered as text along the way for tests to search.
 */
#include "physics_fixture.h"

#include <cmath>

#include "engine/core/Object.h"

namespace phystest {

TR_REGISTER(PhysicsEventLog) {}

// Matches the whole text, so "enter:Ball" counts neither other kinds nor other names.
int PhysicsEventLog::count(const std::string& e) const {
    int n = 0;
    for (auto& x : events)
        n += x == e ? 1 : 0;
    return n;
}

void PhysicsEventLog::note(const std::string& kind, tr::Collider* c) {
    // A missing collider or object is written as "?", so the event is still counted.
    std::string e = kind + ":" + (c && c->object() ? c->object()->name() : std::string("?"));
    events.push_back(e);
    // The event is stored before the callback runs, so the callback already finds it in the list.
    // An empty callback is skipped, since calling one would throw.
    if (react) react(kind, c);
}

void PhysicsTest::SetUp() {
    // Set before the engine is made, so that lines logged during its construction are caught too.
    tr::setLogSink([this](const std::string& l) { logLines.push_back(l); }, true);
    tr::EngineConfig cfg;
    cfg.seeded = true;
    cfg.dataDir = ::testing::TempDir() + "/trailrig-physics";
    engine = std::make_unique<tr::Engine>(cfg);
    // world() dereferences this pointer without a check, so a missing world has to stop the test
    // here.
    ASSERT_NE(tr::PhysicsWorld::current(), nullptr);
}

void PhysicsTest::TearDown() {
    // The engine goes first, while the sink can still take its last lines. The sink holds a
    // pointer to this fixture, so it must be cleared before the fixture dies.
    engine.reset();
    tr::setLogSink(nullptr);
}

void PhysicsTest::steps(int n) {
    uint64_t target = world().stepCount() + uint64_t(n);
    // At time scale 1 a frame is shorter than the 0.02 s step, so no frame adds two steps and the
    // count comes out exact. The guard allows 10n + 10 frames, 20 for n = 1, so a world that takes
    // no steps cannot hang the test.
    for (int guard = 0; world().stepCount() < target && guard < 10 * n + 10; ++guard)
        engine->frame(1.0 / 60.0);
}

tr::Object* PhysicsTest::ground(float size, tr::Quat rot, tr::Vec3 at) {
    tr::Object* g = engine->createObject("Ground");
    g->setTag("G1");
    g->setLayer(tr::LayerGround);
    g->setRotation(rot);
    // The box is 1 m thick, so its centre lies half a metre under the top face. Turning that
    // offset with the box keeps the top face passing through `at`: for a 20° ramp it is about (0,
    // -0.47, -0.17).
    g->setPosition(at + rot * tr::Vec3(0, -0.5f, 0));
    g->add<tr::BoxCollider>()->size = tr::Vec3(size, 1, size);
    return g;
}

tr::Object* PhysicsTest::ramp(float degrees, tr::Vec3 at, float size) {
    // A positive turn about +X tips +Z downward.
    return ground(size, tr::angleAxis(degrees, tr::kRight), at);
}

tr::Object* PhysicsTest::box(const std::string& name, tr::Vec3 pos, tr::Vec3 size, float mass,
                             bool trigger) {
    tr::Object* o = engine->createObject(name);
    o->setPosition(pos);
    auto* c = o->add<tr::BoxCollider>();
    c->size = size;
    c->isTrigger = trigger;
    // No mass means no body, which leaves a fixed obstacle.
    if (mass > 0) o->add<tr::RigidBody>()->setMass(mass);
    return o;
}

tr::Object* PhysicsTest::sphere(const std::string& name, tr::Vec3 pos, float radius, float mass,
                                bool trigger) {
    tr::Object* o = engine->createObject(name);
    o->setPosition(pos);
    auto* c = o->add<tr::SphereCollider>();
    c->radius = radius;
    c->isTrigger = trigger;
    if (mass > 0) o->add<tr::RigidBody>()->setMass(mass);
    return o;
}

Vehicle PhysicsTest::truck(tr::Vec3 pos, tr::Quat rot) {
    Vehicle v;
    v.root = engine->createObject("Truck");
    v.root->setTag("Player");
    v.root->setLayer(tr::LayerPlayer);
    v.root->setPosition(pos);
    v.root->setRotation(rot);
    auto* shell = v.root->add<tr::BoxCollider>();
    shell->size = tr::Vec3(2.0f, 1.0f, 4.0f);
    v.body = v.root->add<tr::RigidBody>();
    v.body->setMass(1500);
    v.body->setCenterOfMass(tr::Vec3(0, -0.3f, 0));
    // The order matters: Vehicle::steer turns the first two wheels, so the front pair, at +Z, has
    // to come first.
    const tr::Vec3 mounts[4] = {
        {-0.9f, -0.2f, 1.4f}, {0.9f, -0.2f, 1.4f}, {-0.9f, -0.2f, -1.4f}, {0.9f, -0.2f, -1.4f}};
    const char* names[4] = {"FL", "FR", "RL", "RR"};
    for (int i = 0; i < 4; ++i) {
        tr::Object* w = engine->createObject(names[i], v.root);
        w->setLayer(tr::LayerPlayer);
        w->setLocalPosition(mounts[i]);
        auto* tw = w->add<tr::TruckWheel>();
        tw->setTireRadius(0.4f);
        tw->setSpringLength(0.3f);
        tw->spring = 35000;
        tw->damper = 3500;
        v.wheels.push_back(tw);
    }
    return v;
}

Vehicle PhysicsTest::car(tr::Vec3 pos, tr::Quat rot) {
    Vehicle v;
    v.root = engine->createObject("Car");
    v.root->setTag("CAR");
    v.root->setLayer(tr::LayerPlayer);
    v.root->setPosition(pos);
    v.root->setRotation(rot);
    auto* shell = v.root->add<tr::BoxCollider>();
    shell->size = tr::Vec3(0.5f, 0.2f, 0.9f);
    v.body = v.root->add<tr::RigidBody>();
    v.body->setMass(120);
    v.body->setCenterOfMass(tr::Vec3(0, -0.05f, 0));
    const tr::Vec3 mounts[4] = {{-0.22f, -0.05f, 0.32f},
                                {0.22f, -0.05f, 0.32f},
                                {-0.22f, -0.05f, -0.32f},
                                {0.22f, -0.05f, -0.32f}};
    const char* names[4] = {"WFL", "WFR", "WRL", "WRR"};
    tr::FrictionCurve fwd{1, 1000, 2, 500, 1}, side{1, 1000, 2, 500, 0.7f};
    for (int i = 0; i < 4; ++i) {
        tr::Object* w = engine->createObject(names[i], v.root);
        w->setLayer(tr::LayerPlayer);
        w->setLocalPosition(mounts[i]);
        auto* cw = w->add<tr::CarWheel>();
        cw->radius = 0.094f;
        cw->mass = 2;
        cw->suspensionDistance = 0.1f;
        cw->spring = 12000;
        cw->damper = 800;
        cw->targetPosition = 0.5f;
        cw->forceAppPointDistance = 0.05f;
        cw->setForwardFriction(fwd);
        cw->setSidewaysFriction(side);
        v.wheels.push_back(cw);
    }
    return v;
}

} // namespace phystest

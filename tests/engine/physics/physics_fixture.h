#pragma once
// Fixture for the physics layer's tests: an engine, scene pieces built in
// memory (ground, ramp, boxes), two test vehicles of ours, and a component that
// records the physics events it hears.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/core/Engine.h"
#include "engine/core/Loader.h"
#include "engine/core/Log.h"
#include "engine/physics/BoxCollider.h"
#include "engine/physics/CapsuleCollider.h"
#include "engine/physics/CarWheel.h"
#include "engine/physics/Collider.h"
#include "engine/physics/PhysicsWorld.h"
#include "engine/physics/RigidBody.h"
#include "engine/physics/SphereCollider.h"
#include "engine/physics/TruckWheel.h"

namespace phystest {

// Records "enter:Other", "stay:Other", "leave:Other", "hit:Other" (the other
// collider's object name); `react` runs on every event.
class PhysicsEventLog : public tr::Component {
    TR_COMPONENT(PhysicsEventLog)
  public:
    std::vector<std::string> events;
    std::vector<tr::Collision> hits;
    std::function<void(const std::string& kind, tr::Collider* other)> react;

    void onTriggerEnter(tr::Collider* c) override { note("enter", c); }
    void onTriggerStay(tr::Collider* c) override { note("stay", c); }
    void onTriggerLeave(tr::Collider* c) override { note("leave", c); }
    void onCollision(const tr::Collision& c) override {
        hits.push_back(c);
        note("hit", c.otherCollider);
    }
    int count(const std::string& e) const;

  private:
    void note(const std::string& kind, tr::Collider* c);
};

struct Vehicle {
    tr::Object* root = nullptr;
    tr::RigidBody* body = nullptr;
    std::vector<tr::RayWheel*> wheels; // FL, FR, RL, RR
    void motor(float nm) const {
        for (auto* w : wheels)
            w->setMotorTorque(nm);
    }
    void brake(float nm) const {
        for (auto* w : wheels)
            w->setBrakeTorque(nm);
    }
    void steer(float deg) const {
        wheels[0]->setSteerAngle(deg);
        wheels[1]->setSteerAngle(deg);
    }
};

class PhysicsTest : public ::testing::Test {
  protected:
    void SetUp() override;
    void TearDown() override;

    tr::PhysicsWorld& world() { return *tr::PhysicsWorld::current(); }
    void frames(int n, double dt = 1.0 / 60.0) {
        for (int i = 0; i < n; ++i)
            engine->frame(dt);
    }
    void simulate(double seconds, double dt = 1.0 / 60.0) { frames(int(seconds / dt + 0.5), dt); }
    // Runs whole frames until the world has taken n more steps.
    void steps(int n);

    // A static box whose top face is at y = 0 (optionally turned).
    tr::Object* ground(float size = 400, tr::Quat rot = tr::Quat(1, 0, 0, 0),
                       tr::Vec3 at = tr::Vec3(0));
    // A plane sloping down toward +Z by `degrees`, passing through `at`.
    tr::Object* ramp(float degrees, tr::Vec3 at = tr::Vec3(0), float size = 200);
    tr::Object* box(const std::string& name, tr::Vec3 pos, tr::Vec3 size, float mass = 0,
                    bool trigger = false);
    tr::Object* sphere(const std::string& name, tr::Vec3 pos, float radius, float mass = 0,
                       bool trigger = false);

    // A 1500 kg truck of ours on four TruckWheels; its wheels' contacts sit
    // about 0.6 m below the body's centre line.
    Vehicle truck(tr::Vec3 pos, tr::Quat rot = tr::Quat(1, 0, 0, 0));
    // A 120 kg course car of ours on four CarWheels of 0.094 m radius, with the
    // course car's friction curves (stiffness 1).
    Vehicle car(tr::Vec3 pos, tr::Quat rot = tr::Quat(1, 0, 0, 0));

    std::unique_ptr<tr::Engine> engine;
    std::vector<std::string> logLines;
};

} // namespace phystest

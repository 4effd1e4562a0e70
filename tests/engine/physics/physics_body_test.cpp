// Rigid bodies: gravity and rest, drag, forces, centre of mass, kinematic
// following, teleports, sleep, continuous collision, interpolation.
#include <cmath>

#include "engine/core/Object.h"
#include "physics_fixture.h"

namespace phystest {
namespace {

using tr::Vec3;

class Body : public PhysicsTest {};

TEST_F(Body, BoxFallsLandsAndStaysWithinAMillimetre) {
    ground();
    tr::Object* b = box("Crate", Vec3(0, 3, 0), Vec3(1), 50);
    // Half a second at 9.8 m/s² drops it about 1.2 m, from 3 to roughly 1.8, still clear of the
    // ground.
    simulate(0.5);
    EXPECT_LT(b->position().y, 2.0f); // it falls
    simulate(2.5);
    // Drift is measured from where the crate settled, not from the ideal 0.5, so a slight sink
    // into the ground does not count as movement.
    Vec3 rest = b->position();
    EXPECT_NEAR(rest.y, 0.5f, 0.02f);
    float drift = 0;
    for (int i = 0; i < 60 * 60; ++i) {
        frames(1);
        // Keeping the largest distance catches a crate that wanders off and comes back, which a
        // single reading after the minute would miss.
        drift = std::max(drift, glm::length(b->position() - rest));
    }
    RecordProperty("crate_drift_60s_mm", std::to_string(drift * 1000));
    EXPECT_LT(drift, 0.001f);
}

TEST_F(Body, DragIsARateThatAHugeValueStopsWithinAStep) {
    // The expected speed is 10 / (1 + drag × 0.02): drag 1 divides by 1.02, drag 5000 by 101. A
    // plain 1 - drag × 0.02 would give -99 for the last case and throw the ball backwards.
    struct Case {
        float drag;
        float expectAfterOneStep; // of 10 m/s, no gravity
    } cases[] = {{0, 10}, {1, 10 / 1.02f}, {5000, 10 / 101.0f}};
    world().setGravity(Vec3(0));
    for (auto& c : cases) {
        tr::Object* o = sphere("Ball", Vec3(0, 10, 0), 0.5f, 1);
        auto* rb = o->get<tr::RigidBody>();
        rb->setDrag(c.drag);
        rb->setVelocity(Vec3(10, 0, 0));
        steps(1);
        EXPECT_NEAR(rb->velocity().x, c.expectAfterOneStep, 1e-3f) << "drag " << c.drag;
        // Each ball starts at the same point, so the old one must be gone before the next is made.
        engine->destroy(o);
        frames(1);
    }
}

TEST_F(Body, ForceActsForOneStepAndImpulseAtOnce) {
    world().setGravity(Vec3(0));
    tr::Object* o = sphere("Ball", Vec3(0, 10, 0), 0.5f, 2);
    auto* rb = o->get<tr::RigidBody>();
    steps(1);
    rb->addForce(Vec3(100, 0, 0)); // 100 N on 2 kg for 0.02 s: +1 m/s
    steps(1);
    EXPECT_NEAR(rb->velocity().x, 1.0f, 1e-4f);
    steps(3);
    EXPECT_NEAR(rb->velocity().x, 1.0f, 1e-4f); // gone after its step
    // 4 N·s on 2 kg is +2 m/s, and it is read back with no step in between.
    rb->addForce(Vec3(0, 0, 4), tr::ForceMode::Impulse);
    EXPECT_NEAR(rb->velocity().z, 2.0f, 1e-4f);
    // Relative force follows the body's axes.
    o->setRotation(tr::angleAxis(90, tr::kUp)); // forward now points along +X
    steps(1);
    // The body still carries the 1 m/s from the first push, so only the gain is compared.
    Vec3 before = rb->velocity();
    rb->addRelativeForce(Vec3(0, 0, 100));
    steps(1);
    EXPECT_NEAR(rb->velocity().x - before.x, 1.0f, 1e-3f);
}

TEST_F(Body, ForceAtAPointOffTheCentreSpinsTheBody) {
    world().setGravity(Vec3(0));
    tr::Object* o = box("Plank", Vec3(0, 10, 0), Vec3(2, 0.2f, 0.2f), 10);
    auto* rb = o->get<tr::RigidBody>();
    steps(1);
    rb->addForceAtPosition(Vec3(0, 0, 100), o->toWorldPoint(Vec3(1, 0, 0)));
    steps(1);
    // 100 N on 10 kg for 0.02 s gives 0.2 m/s: the centre moves as if it had been pushed there,
    // and the spin comes on top.
    EXPECT_NEAR(rb->velocity().z, 0.2f, 1e-3f);
    EXPECT_LT(rb->angularVelocity().y, -0.1f); // +Z pushed at +X turns toward -Y about up
    // The turning impulse has to outweigh the spin already there. For a uniform plank the push
    // left about -0.6 rad/s, and 50 N·m·s adds nearly +15.
    rb->addTorque(Vec3(0, 50, 0), tr::ForceMode::Impulse);
    EXPECT_GT(rb->angularVelocity().y, 0.0f);
}

TEST_F(Body, CentreOfMassSetInLocalSpace) {
    world().setGravity(Vec3(0));
    tr::Object* o = box("Block", Vec3(0, 5, 0), Vec3(1, 1, 1), 5);
    auto* rb = o->get<tr::RigidBody>();
    steps(1);
    EXPECT_NEAR(glm::length(rb->centerOfMass()), 0.0f, 1e-5f);
    rb->setCenterOfMass(Vec3(0, -0.4f, 0.1f));
    steps(1);
    EXPECT_NEAR(rb->centerOfMass().y, -0.4f, 1e-5f);
    // The local offset (0, -0.4, 0.1) is added to the object's place: 5 - 0.4 = 4.6 high and 0.1
    // along Z.
    EXPECT_NEAR(glm::length(rb->worldCenterOfMass() - Vec3(0, 4.6f, 0.1f)), 0.0f, 1e-4f);
    EXPECT_NEAR(glm::length(o->position() - Vec3(0, 5, 0)), 0.0f, 1e-4f); // the object stays put
    // A push at the centre of mass moves without turning.
    rb->addForceAtPosition(Vec3(50, 0, 0), rb->worldCenterOfMass());
    steps(1);
    EXPECT_NEAR(glm::length(rb->angularVelocity()), 0.0f, 1e-4f);
}

TEST_F(Body, KinematicFollowsItsObjectAndPushesOthers) {
    ground();
    tr::Object* pusher = box("Pusher", Vec3(-3, 0.5f, 0), Vec3(1), 100);
    auto* prb = pusher->get<tr::RigidBody>();
    prb->setKinematic(true);
    tr::Object* crate = box("Crate", Vec3(0, 0.5f, 0), Vec3(1), 5);
    simulate(0.5);
    // 120 moves of 0.03 m carry the pusher 3.6 m, from -3 to 0.6. Its front face ends at 1.1, so a
    // crate kept ahead of it has its centre near 1.6. The first 2 m only close the gap.
    for (int i = 0; i < 120; ++i) {
        pusher->setPosition(pusher->position() + Vec3(0.03f, 0, 0)); // 1.8 m/s at 60 frames/s
        frames(1);
    }
    EXPECT_GT(crate->position().x, 1.0f);
    EXPECT_NEAR(pusher->position().y, 0.5f, 1e-4f); // gravity does not touch it
    // No velocity was ever set on the pusher; the body gets it from how far its object was moved.
    EXPECT_GT(prb->velocity().x, 1.0f);
}

TEST_F(Body, PlacementSetByCodeTeleportsTheBody) {
    ground();
    tr::Object* b = box("Crate", Vec3(0, 0.5f, 0), Vec3(1), 5);
    auto* rb = b->get<tr::RigidBody>();
    // Interpolation writes eased positions to the object, so it is turned on here to show that a
    // placement by code wins over it instead of being eased in from the old spot.
    rb->setInterpolate(true);
    simulate(1);
    b->setPosition(Vec3(20, 4, 0));
    // Clearing the velocity leaves one step of gravity as the only motion, a few millimetres down
    // from 4.
    rb->setVelocity(Vec3(0));
    steps(1);
    EXPECT_NEAR(b->position().x, 20.0f, 1e-3f);
    EXPECT_LT(b->position().y, 4.0f);
    EXPECT_GT(b->position().y, 3.5f);
}

TEST_F(Body, RestingBodyFallsAsleepAndWakesWhenPushed) {
    ground();
    tr::Object* b = box("Crate", Vec3(0, 0.5f, 0), Vec3(1), 5);
    auto* rb = b->get<tr::RigidBody>();
    simulate(4);
    EXPECT_TRUE(rb->isSleeping());
    // 500 N on 5 kg for 0.02 s is +2 m/s before friction, which leaves plenty above the 0.5
    // checked below.
    rb->addForce(Vec3(500, 0, 0));
    steps(1);
    EXPECT_FALSE(rb->isSleeping());
    EXPECT_GT(rb->velocity().x, 0.5f);
}

TEST_F(Body, NeverSleepKeepsABodyAwake) {
    ground();
    // This plain crate is the control: it must fall asleep in the same time, or the other one
    // staying awake would prove nothing.
    tr::Object* b = box("Crate", Vec3(0, 0.5f, 0), Vec3(1), 5);
    auto* rb = b->get<tr::RigidBody>();
    // Through scene data, as templates give it.
    tr::LoadResult r = engine->loader().loadSceneJson(nlohmann::json::parse(R"({"objects": [
        {"name": "Awake", "position": [3, 0.5, 0], "components": [
            {"type": "BoxCollider", "size": [1, 1, 1]},
            {"type": "RigidBody", "mass": 5, "neverSleep": true, "centerOfMass": [0, -0.1, 0]}]}]})"),
                                                      "t.json");
    ASSERT_TRUE(r.ok()) << (r.errors.empty() ? "" : r.errors[0]);
    engine->adopt(r, nullptr);
    simulate(5);
    EXPECT_TRUE(rb->isSleeping());
    auto* awake = engine->find("Awake")->get<tr::RigidBody>();
    EXPECT_FALSE(awake->isSleeping());
    EXPECT_NEAR(awake->centerOfMass().y, -0.1f, 1e-5f);
}

TEST_F(Body, ContinuousCollisionStopsAFastSmallBallAtAThinWall) {
    world().setGravity(Vec3(0));
    // The wall spans x = 9.95 to 10.05. At 6 m a step the ball is at 6 and then at 12, so without
    // continuous collision no step ever finds the two touching.
    box("Wall", Vec3(10, 0, 0), Vec3(0.1f, 10, 10));
    auto shoot = [&](bool ccd) {
        tr::Object* o = sphere("Ball", Vec3(0, 0, 0), 0.05f, 0.1f);
        auto* rb = o->get<tr::RigidBody>();
        rb->setContinuousCollision(ccd);
        rb->setVelocity(Vec3(300, 0, 0)); // 6 m per step
        steps(5);
        float x = o->position().x;
        // The first ball is removed, and a frame run, so that the second shot starts from an empty
        // scene.
        engine->destroy(o);
        frames(1);
        return x;
    };
    EXPECT_GT(shoot(false), 10.0f); // tunnels without it
    EXPECT_LT(shoot(true), 10.0f);
}

TEST_F(Body, InterpolationGivesMonotonicPositionsAtSixtyFrames) {
    world().setGravity(Vec3(0));
    engine->setTimeScale(0.8f); // the courses' time scale: 40 steps per real second
    tr::Object* o = sphere("Ball", Vec3(0, 5, 0), 0.5f, 1);
    auto* rb = o->get<tr::RigidBody>();
    rb->setInterpolate(true);
    rb->setVelocity(Vec3(5, 0, 0));
    // Easing needs earlier poses to work from, so the first frames are kept out of the
    // measurement.
    frames(3);
    float last = o->position().x;
    float minStep = 1e9f, maxStep = 0;
    for (int i = 0; i < 240; ++i) {
        frames(1);
        float x = o->position().x;
        // Both extremes are kept because an average would hide a stutter: at 40 steps for 60
        // frames, raw positions would move 0 or 0.1 m a frame.
        minStep = std::min(minStep, x - last);
        maxStep = std::max(maxStep, x - last);
        last = x;
    }
    // 5 m/s × 0.8 / 60 = 0.0667 m a frame, every frame.
    RecordProperty("interp_step_min_mm", std::to_string(minStep * 1000));
    RecordProperty("interp_step_max_mm", std::to_string(maxStep * 1000));
    EXPECT_GT(minStep, 0.0f);
    EXPECT_NEAR(minStep, 5 * 0.8f / 60, 2e-3f);
    EXPECT_NEAR(maxStep, 5 * 0.8f / 60, 2e-3f);
}

TEST_F(Body, WithoutInterpolationPositionsMoveInStepsOnly) {
    world().setGravity(Vec3(0));
    engine->setTimeScale(0.8f);
    tr::Object* o = sphere("Ball", Vec3(0, 5, 0), 0.5f, 1);
    o->get<tr::RigidBody>()->setVelocity(Vec3(5, 0, 0));
    frames(3);
    int still = 0;
    float last = o->position().x;
    for (int i = 0; i < 60; ++i) {
        frames(1);
        // Exact comparison is meant here: in a frame without a step nothing moves the object, so
        // its position is the very same value.
        still += o->position().x == last ? 1 : 0;
        last = o->position().x;
    }
    EXPECT_GT(still, 10); // a third of the frames have no step
}

TEST_F(Body, PhysicsStepCodeSeesThePhysicsPose) {
    world().setGravity(Vec3(0));
    engine->setTimeScale(0.8f);
    tr::Object* o = sphere("Ball", Vec3(0, 5, 0), 0.5f, 1);
    auto* rb = o->get<tr::RigidBody>();
    rb->setInterpolate(true);
    rb->setVelocity(Vec3(5, 0, 0));
    // Five frames at 0.8 make 0.0667 s, which is three steps and a third, so the reading falls
    // between two steps.
    frames(5);
    // Between frames the object shows the eased pose, behind the physics pose.
    EXPECT_LE(o->position().x, rb->position().x + 1e-5f);
    // Called by hand, this does what happens ahead of a step: the object goes back onto the
    // physics pose, so step code does not work from the eased one.
    world().beforePhysics();
    EXPECT_NEAR(o->position().x, rb->position().x, 1e-5f);
}

TEST_F(Body, RemovingTheBodyLeavesItsCollidersBehindAsStatic) {
    ground();
    tr::Object* b = box("Crate", Vec3(0, 0.5f, 0), Vec3(1), 5);
    simulate(1);
    auto* rb = b->get<tr::RigidBody>();
    rb->setEnabled(false);
    EXPECT_EQ(b->get<tr::Collider>()->attachedBody(), nullptr);
    // Still solid where it stood: another crate lands on it.
    tr::Object* top = box("Top", Vec3(0, 3, 0), Vec3(1), 5);
    simulate(2);
    // The lower crate's top is at 1.0, and half of the upper crate adds 0.5.
    EXPECT_NEAR(top->position().y, 1.5f, 0.02f);
    tr::RayHit hit;
    // The ray runs level at y = 0.5, below the upper crate, so the lower one is the first thing in
    // its way.
    ASSERT_TRUE(world().rayCast(Vec3(3, 0.5f, 0), -tr::kRight, 10, hit));
    EXPECT_EQ(hit.object, b);
    // And moves again with its body back.
    rb->setEnabled(true);
    rb->setVelocity(Vec3(2, 0, 0));
    simulate(0.5);
    // The bar is low because the crate slides with the other one's weight still on it, and
    // friction slows it quickly.
    EXPECT_GT(b->position().x, 0.05f);
}

} // namespace
} // namespace phystest

// Physics materials: combine modes and their strength order, a "minimum" rim
// that slides on any ground, static against dynamic friction, bounce; and the
// material read inline from scene data.
#include "engine/core/Object.h"
#include "physics_fixture.h"

namespace phystest {
namespace {

using tr::CombineMode;
using tr::PhysicsMaterial;
using tr::Vec3;

TEST(Combine, ValuesAndTheStrongerMode) {
    EXPECT_FLOAT_EQ(tr::combineValues(0.2f, 0.8f, CombineMode::Average), 0.5f);
    EXPECT_FLOAT_EQ(tr::combineValues(0.2f, 0.8f, CombineMode::Minimum), 0.2f);
    EXPECT_FLOAT_EQ(tr::combineValues(0.2f, 0.8f, CombineMode::Multiply), 0.16f);
    EXPECT_FLOAT_EQ(tr::combineValues(0.2f, 0.8f, CombineMode::Maximum), 0.8f);
    // Both argument orders are tried, since the result must not depend on which collider comes
    // first.
    for (CombineMode other : {CombineMode::Average, CombineMode::Multiply, CombineMode::Maximum}) {
        EXPECT_EQ(tr::strongerCombine(CombineMode::Minimum, other), CombineMode::Minimum);
        EXPECT_EQ(tr::strongerCombine(other, CombineMode::Minimum), CombineMode::Minimum);
    }
    // With the checks above, this gives the order from weakest to strongest: Average, Multiply,
    // Maximum, Minimum.
    EXPECT_EQ(tr::strongerCombine(CombineMode::Average, CombineMode::Multiply),
              CombineMode::Multiply);
    EXPECT_EQ(tr::strongerCombine(CombineMode::Maximum, CombineMode::Multiply),
              CombineMode::Maximum);
}

class Materials : public PhysicsTest {};

TEST_F(Materials, MinimumCombineMakesARimFrictionlessOnAnyGround) {
    // Minimum outranks every mode the ground can have, so the pair's friction is min(0, 1) = 0. If
    // the ground's Average were used it would be 0.5, and the rim would drag.
    PhysicsMaterial rim{0, 0, 0, CombineMode::Minimum, CombineMode::Minimum};
    float x = 0;
    for (CombineMode groundMode : {CombineMode::Average, CombineMode::Minimum,
                                   CombineMode::Multiply, CombineMode::Maximum}) {
        // The grounds are 40 m wide and set 50 m apart, so they never overlap, and what earlier
        // rounds left behind stays out of the way.
        tr::Object* g = ground(40, tr::Quat(1, 0, 0, 0), Vec3(x, 0, 0));
        g->get<tr::Collider>()->setMaterial({1, 1, 0, groundMode, groundMode});
        // A capsule lying along its push direction slides, it cannot roll.
        tr::Object* o = engine->createObject("Rim");
        // The height equals the radius, so the capsule starts on the ground. From z = -10, two
        // seconds at 4 m/s take it to about -2, well inside the edge at 20.
        o->setPosition(Vec3(x, 0.3f, -10));
        auto* c = o->add<tr::CapsuleCollider>();
        c->radius = 0.3f;
        c->height = 1.2f;
        c->direction = 2;
        c->setMaterial(rim);
        auto* rb = o->add<tr::RigidBody>();
        rb->setMass(10);
        rb->setAngularDrag(0);
        // Any settling is over before the speed is set, so a landing cannot disturb the
        // measurement.
        simulate(0.5);
        rb->setVelocity(Vec3(0, 0, 4));
        simulate(2);
        EXPECT_NEAR(rb->velocity().z, 4.0f, 0.05f) << "ground combine " << int(groundMode);
        // The same capsule with an ordinary material stops within the two seconds.
        tr::Object* o2 = engine->createObject("Plain");
        // This one is the control, showing that these grounds do slow an ordinary capsule. Two
        // metres to the side is clear of the rim's path.
        o2->setPosition(Vec3(x + 2, 0.3f, -10));
        auto* c2 = o2->add<tr::CapsuleCollider>();
        c2->radius = 0.3f;
        c2->height = 1.2f;
        c2->direction = 2;
        auto* rb2 = o2->add<tr::RigidBody>();
        rb2->setMass(10);
        simulate(0.5);
        rb2->setVelocity(Vec3(0, 0, 4));
        simulate(2);
        EXPECT_LT(rb2->velocity().z, 0.1f) << "ground combine " << int(groundMode);
        x += 50;
    }
}

TEST_F(Materials, StaticFrictionHoldsWhereDynamicFrictionWouldSlide) {
    tr::Object* slope = ramp(20);
    // Dynamic friction comes first, then static. Minimum keeps the slope's own 0.1 and 0.6 against
    // the block's 1 and 1. Average would make the dynamic value 0.55, above the 0.36 slope, and
    // the block would stop again.
    slope->get<tr::Collider>()->setMaterial(
        {0.1f, 0.6f, 0, CombineMode::Minimum, CombineMode::Average});
    tr::Quat tilt = tr::angleAxis(20, tr::kRight);
    // The half-height offset is turned with the slope, so the block starts flat on it instead of
    // dropping onto an edge.
    tr::Object* b = box("Block", tilt * Vec3(0, 0.5f, 0), Vec3(1), 5);
    b->setRotation(tilt);
    b->get<tr::Collider>()->setMaterial({1, 1, 0, CombineMode::Average, CombineMode::Average});
    simulate(3);
    Vec3 held = b->position();
    simulate(2);
    EXPECT_LT(glm::length(b->position() - held), 0.01f); // tan 20° = 0.36 < 0.6
    // Set going, dynamic friction (0.1 < 0.36) cannot stop it.
    b->get<tr::RigidBody>()->setVelocity(tilt * Vec3(0, 0, 1.0f));
    simulate(2);
    // Gravity along the slope less friction, 9.8 × (0.342 - 0.094), is about 2.4 m/s², so two
    // seconds should bring it from 1 to nearly 6 m/s.
    EXPECT_GT(glm::length(b->get<tr::RigidBody>()->velocity()), 2.0f);
}

TEST_F(Materials, BouncinessAndItsCombine) {
    tr::Object* g = ground();
    // Maximum outranks the ball's Average, so the pair bounces with max(0, 0.9) = 0.9. Averaging
    // would give 0.45 and a top near 0.8, short of the 1.5 asked for below.
    g->get<tr::Collider>()->setMaterial(
        {0.6f, 0.6f, 0, CombineMode::Average, CombineMode::Maximum});
    tr::Object* bouncy = sphere("Bouncy", Vec3(0, 3, 0), 0.25f, 1);
    bouncy->get<tr::Collider>()->setMaterial(
        {0.6f, 0.6f, 0.9f, CombineMode::Average, CombineMode::Average});
    tr::Object* dull = sphere("Dull", Vec3(2, 3, 0), 0.25f, 1);
    float bouncyTop = 0, dullTop = 0;
    // The balls fall 2.75 m to touch down, about 0.75 s at 9.8 m/s². Watching from the start would
    // record the drop height of 3 as the top for both.
    simulate(0.9); // first landing
    for (int i = 0; i < 90; ++i) {
        frames(1);
        bouncyTop = std::max(bouncyTop, bouncy->position().y);
        dullTop = std::max(dullTop, dull->position().y);
    }
    EXPECT_GT(bouncyTop, 1.5f);
    // A ball at rest has its centre at 0.25, which leaves 0.1 for a small hop.
    EXPECT_LT(dullTop, 0.35f);
}

TEST_F(Materials, MaterialFromSceneDataInline) {
    // One mode is capitalised and the other is not; both spellings have to be read.
    tr::LoadResult r = engine->loader().loadSceneJson(nlohmann::json::parse(R"({"objects": [
        {"name": "Rim", "components": [{"type": "CapsuleCollider", "radius": 0.3, "height": 1, "direction": 0,
            "material": {"dynamicFriction": 0, "staticFriction": 0, "bounciness": 0,
                         "frictionCombine": "Minimum", "bounceCombine": "minimum"}}]}]})"),
                                                      "t.json");
    // The message is built only when the check fails, so an empty error list is not indexed.
    ASSERT_TRUE(r.ok()) << r.errors[0];
    engine->adopt(r, nullptr);
    auto* c = engine->find("Rim")->get<tr::CapsuleCollider>();
    EXPECT_EQ(c->material.frictionCombine, CombineMode::Minimum);
    EXPECT_EQ(c->material.bounceCombine, CombineMode::Minimum);
    EXPECT_EQ(c->direction, 0);
    tr::LoadResult bad = engine->loader().loadSceneJson(nlohmann::json::parse(R"({"objects": [
        {"name": "X", "components": [{"type": "BoxCollider", "material": {"frictionCombine": "Smallest"}}]}]})"),
                                                        "bad.json");
    // This has to stop the test, because the next lines read the first error. The message must
    // name both the field and the bad word, so that whoever wrote the data can find it.
    ASSERT_FALSE(bad.ok());
    EXPECT_NE(bad.errors[0].find("frictionCombine"), std::string::npos);
    EXPECT_NE(bad.errors[0].find("Smallest"), std::string::npos);
}

} // namespace
} // namespace phystest

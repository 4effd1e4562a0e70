// Trigger and collision events: sequences, receivers, order, switching off and
// destroying inside callbacks, tags, the need for a body, the layer matrix.
#include <algorithm>

#include "engine/core/Object.h"
#include "physics_fixture.h"

namespace phystest {
namespace {

using tr::Vec3;

class Events : public PhysicsTest {
  protected:
    void SetUp() override {
        PhysicsTest::SetUp();
        world().setGravity(Vec3(0));
    }
    // A trigger wall across +Z at z = 5 and a ball heading through it.
    PhysicsEventLog* zone(Vec3 at = Vec3(0, 0, 5), Vec3 size = Vec3(10, 10, 1)) {
        tr::Object* z = box("Zone", at, size, 0, true);
        z->setTag("finish");
        return z->add<PhysicsEventLog>();
    }
    tr::Object* ball(Vec3 at, Vec3 vel) {
        tr::Object* b = sphere("Ball", at, 0.25f, 1);
        b->setTag("ball");
        b->get<tr::RigidBody>()->setVelocity(vel);
        return b;
    }
    static std::vector<std::string> without(const std::vector<std::string>& ev,
                                            const std::string& kind) {
        std::vector<std::string> out;
        for (auto& e : ev)
            if (e.rfind(kind, 0) != 0) out.push_back(e);
        return out;
    }
};

TEST_F(Events, EnterStayEveryStepThenLeaveOnBothSides) {
    PhysicsEventLog* z = zone();
    tr::Object* b = ball(Vec3(0, 0, 0), Vec3(0, 0, 5)); // crosses the 1.5 m of overlap in 0.3 s
    auto* bl = b->add<PhysicsEventLog>();
    int insideSteps = 0;
    for (int i = 0; i < 120; ++i) {
        uint64_t before = world().stepCount();
        frames(1);
        float zc = b->position().z;
        if (zc > 4.25f && zc < 5.75f) insideSteps += int(world().stepCount() - before);
    }
    ASSERT_FALSE(z->events.empty());
    EXPECT_EQ(z->events.front(), "enter:Ball");
    EXPECT_EQ(z->events.back(), "leave:Ball");
    EXPECT_EQ(z->count("enter:Ball"), 1);
    EXPECT_EQ(z->count("leave:Ball"), 1);
    // A stay for every step of the overlap but the first (the enter's).
    EXPECT_NEAR(z->count("stay:Ball"), insideSteps - 1, 2);
    EXPECT_GE(z->count("stay:Ball"), 10);
    EXPECT_EQ(bl->events.front(), "enter:Zone");
    EXPECT_EQ(bl->count("leave:Zone"), 1);
    EXPECT_EQ(bl->count("stay:Zone"), z->count("stay:Ball"));
}

TEST_F(Events, TwoCollidersOfOneBodyEnterInTheSameStepOncePerPairInAStableOrder) {
    PhysicsEventLog* z = zone();
    tr::Object* cart = engine->createObject("Cart");
    cart->setPosition(Vec3(0, 0, 0));
    auto* owner = cart->add<PhysicsEventLog>();
    tr::Object* left = engine->createObject("Left", cart);
    left->setLocalPosition(Vec3(-1, 0, 0));
    left->add<tr::BoxCollider>()->size = Vec3(0.5f);
    auto* leftLog = left->add<PhysicsEventLog>();
    tr::Object* right = engine->createObject("Right", cart);
    right->setLocalPosition(Vec3(1, 0, 0));
    right->add<tr::BoxCollider>()->size = Vec3(0.5f);
    auto* rb = cart->add<tr::RigidBody>();
    rb->setMass(10);
    rb->setVelocity(Vec3(0, 0, 4));
    // Both reach the zone in the same step; the zone hears each collider once,
    // left first (made first), and so does the body's owner.
    std::vector<std::string> firstStep;
    for (int i = 0; i < 120 && z->events.empty(); ++i)
        frames(1);
    ASSERT_GE(z->events.size(), 2u);
    EXPECT_EQ(z->events[0], "enter:Left");
    EXPECT_EQ(z->events[1], "enter:Right");
    EXPECT_EQ(owner->events[0], "enter:Zone");
    EXPECT_EQ(owner->events[1], "enter:Zone");
    EXPECT_EQ(leftLog->events[0], "enter:Zone");
    EXPECT_EQ(leftLog->count("enter:Zone"), 1);
    simulate(2);
    EXPECT_EQ(z->count("enter:Left"), 1);
    EXPECT_EQ(z->count("enter:Right"), 1);
    EXPECT_EQ(z->count("leave:Left"), 1);
    EXPECT_EQ(z->count("leave:Right"), 1);
    EXPECT_EQ(owner->count("leave:Zone"), 2);
}

TEST_F(Events, DestroyedInsideACallbackLeavesOnceAndIsHeardNoMore) {
    PhysicsEventLog* z = zone();
    tr::Object* b = ball(Vec3(0, 0, 0), Vec3(0, 0, 5));
    tr::Object* b2 = ball(Vec3(3, 0, -0.2f), Vec3(0, 0, 5));
    b2->setName("Other");
    z->react = [&](const std::string& kind, tr::Collider* other) {
        if (kind == "enter" && other->object() == b) engine->destroy(b);
    };
    simulate(3);
    EXPECT_EQ(z->count("enter:Ball"), 1);
    EXPECT_EQ(z->count("leave:Ball"), 1); // when the destroy took effect
    EXPECT_EQ(z->count("enter:Other"), 1);
    EXPECT_EQ(z->count("leave:Other"), 1);
    EXPECT_EQ(engine->find("Ball"), nullptr);
    // After the leave, nothing more about the ball.
    auto& ev = z->events;
    auto leave = std::find(ev.begin(), ev.end(), "leave:Ball");
    EXPECT_EQ(std::count(leave, ev.end(), "stay:Ball"), 0);
}

TEST_F(Events, SwitchedOffInsideACallbackGetsItsLeaveAtOnce) {
    PhysicsEventLog* z = zone();
    tr::Object* b = ball(Vec3(0, 0, 0), Vec3(0, 0, 5));
    auto* bl = b->add<PhysicsEventLog>();
    z->react = [&](const std::string& kind, tr::Collider* other) {
        if (kind == "enter") other->object()->setActive(false);
    };
    simulate(2);
    EXPECT_EQ(z->events, (std::vector<std::string>{"enter:Ball", "leave:Ball"}));
    // The zone (made first) hears first; by the ball's turn it is off and hears nothing.
    EXPECT_TRUE(bl->events.empty());
    // Back on while still inside: a fresh enter.
    b->setActive(true);
    steps(2);
    EXPECT_EQ(z->events.size(), 4u);
    EXPECT_EQ(z->events[2], "enter:Ball");
}

TEST_F(Events, DisablingTheColliderAloneReportsTheLeaveToItsObjectToo) {
    PhysicsEventLog* z = zone(Vec3(0), Vec3(4));
    tr::Object* b = ball(Vec3(0), Vec3(0));
    auto* bl = b->add<PhysicsEventLog>();
    steps(3);
    ASSERT_EQ(z->count("enter:Ball"), 1);
    b->get<tr::Collider>()->setEnabled(false);
    EXPECT_EQ(z->events.back(), "leave:Ball");
    EXPECT_EQ(bl->events.back(), "leave:Zone");
    size_t heard = z->events.size();
    steps(3);
    EXPECT_EQ(z->events.size(), heard); // nothing more while it is off
    b->get<tr::Collider>()->setEnabled(true);
    steps(2);
    EXPECT_EQ(z->events.back(), "stay:Ball");
    EXPECT_EQ(z->count("enter:Ball"), 2);
}

TEST_F(Events, TriggerPairsNeedABodyOnOneSide) {
    PhysicsEventLog* z = zone(Vec3(0), Vec3(4));
    box("StaticWall", Vec3(0), Vec3(1));                         // solid, no body
    box("StaticZone", Vec3(0.5f, 0, 0), Vec3(1), 0, true);       // trigger, no body
    tr::Object* k = box("Platform", Vec3(-0.5f, 0, 0), Vec3(1)); // kinematic body
    k->add<tr::RigidBody>()->setKinematic(true);
    steps(3);
    EXPECT_EQ(z->events,
              (std::vector<std::string>{"enter:Platform", "stay:Platform", "stay:Platform"}));
}

TEST_F(Events, CollisionCarriesTheOtherObjectAndItsTagOncePerTouch) {
    world().setGravity(Vec3(0, -9.81f, 0));
    tr::Object* g = ground();
    auto* gl = g->add<PhysicsEventLog>();
    tr::Object* b = box("Crate", Vec3(0, 2, 0), Vec3(1), 5);
    auto* bl = b->add<PhysicsEventLog>();
    simulate(2);
    ASSERT_EQ(bl->hits.size(), 1u); // resting contact: no repeats
    const tr::Collision& c = bl->hits[0];
    EXPECT_EQ(c.other, g);
    EXPECT_EQ(c.other->tag(), "G1");
    EXPECT_EQ(c.otherCollider, g->get<tr::Collider>());
    EXPECT_NEAR(c.point.y, 0.0f, 0.05f);
    EXPECT_GT(c.normal.y, 0.99f);          // from the ground toward the crate
    EXPECT_GT(c.relativeVelocity.y, 4.0f); // ground minus crate, about 6 m/s of fall
    ASSERT_EQ(gl->hits.size(), 1u);
    EXPECT_EQ(gl->hits[0].other, b);
    EXPECT_LT(gl->hits[0].normal.y, -0.99f);
    // Lift it off and drop it again: a second touch.
    b->setPosition(Vec3(0, 1.5f, 0));
    simulate(2);
    EXPECT_EQ(bl->hits.size(), 2u);
}

TEST_F(Events, CallbackCanDestroyTheOtherOnCollision) {
    world().setGravity(Vec3(0, -9.81f, 0));
    tr::Object* g = ground();
    auto* gl = g->add<PhysicsEventLog>();
    tr::Object* b = box("Crate", Vec3(0, 1, 0), Vec3(1), 5);
    gl->react = [&](const std::string& kind, tr::Collider* other) {
        if (kind == "hit") engine->destroy(other->object());
    };
    simulate(2);
    EXPECT_EQ(gl->hits.size(), 1u);
    EXPECT_EQ(engine->find("Crate"), nullptr);
    (void)b;
}

TEST_F(Events, LayerMatrixDecidesWhoTouches) {
    world().setGravity(Vec3(0, -9.81f, 0));
    ground();
    tr::Object* p = box("Prop", Vec3(0, 2, 0), Vec3(1), 5);
    p->setLayer(tr::LayerProps);
    world().setLayersCollide(tr::LayerProps, tr::LayerGround, false);
    EXPECT_FALSE(world().layersCollide(tr::LayerGround, tr::LayerProps));
    PhysicsEventLog* z = zone(Vec3(0, 0.5f, 0), Vec3(4, 1, 4));
    z->object()->setLayer(tr::LayerTrigger);
    world().setLayersCollide(tr::LayerProps, tr::LayerTrigger, false);
    simulate(1.5);
    EXPECT_LT(p->position().y, -2.0f); // fell through the ground
    EXPECT_TRUE(z->events.empty());
    // Default layer still lands.
    tr::Object* d = box("Crate", Vec3(5, 2, 0), Vec3(1), 5);
    simulate(2);
    EXPECT_NEAR(d->position().y, 0.5f, 0.02f);
    // Changed while it rests there: it drops through at once.
    world().setLayersCollide(tr::LayerDefault, tr::LayerGround, false);
    simulate(1);
    EXPECT_LT(d->position().y, -1.0f);
}

} // namespace
} // namespace phystest

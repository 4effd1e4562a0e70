// Ray casts and line tests: closest hit and what it reports, layer masks, the
// default ray layers, triggers that never stop a ray, every shape kind, and
// children of one body answering for their own layers.
#include "engine/core/HeightField.h"
#include "engine/core/Object.h"
#include "engine/physics/MeshCollider.h"
#include "engine/physics/TerrainCollider.h"
#include "physics_fixture.h"

namespace phystest {
namespace {

using tr::Vec3;

// Puts colliders at known places in the fixture's world, queries them and compares each answer
// with a number worked out from the geometry. Queries turns gravity off so that bodies stay where
// a test puts them; the wheel test turns it back on for its truck. Most queries run with no
// simulation step between creating a collider and casting at it, so they also rely on the world
// seeing new objects at once. Surfaces leaves the fixture's gravity alone, because its sliding box
// needs weight on the ground.
class Queries : public PhysicsTest {
  protected:
    void SetUp() override {
        PhysicsTest::SetUp();
        world().setGravity(Vec3(0));
    }
};

TEST_F(Queries, RayReportsTheClosestHit) {
    tr::Object* near = box("Near", Vec3(0, 0, 5), Vec3(2));
    box("Far", Vec3(0, 0, 10), Vec3(2));
    tr::RayHit hit;
    // The box is centred at z = 5 and is 2 deep, so its near face lies at z = 4. With a direction
    // of length 3, a distance counted in direction lengths would come out as 4/3; the 4 expected
    // below shows that it is in world units.
    ASSERT_TRUE(world().rayCast(Vec3(0), Vec3(0, 0, 3), 100, hit)); // direction need not be unit
    EXPECT_EQ(hit.object, near);
    EXPECT_EQ(hit.collider, near->get<tr::Collider>());
    EXPECT_NEAR(hit.distance, 4.0f, 1e-4f);
    EXPECT_NEAR(glm::length(hit.point - Vec3(0, 0, 4)), 0.0f, 1e-4f);
    EXPECT_NEAR(glm::length(hit.normal - Vec3(0, 0, -1)), 0.0f, 1e-4f);
    EXPECT_FALSE(world().rayCast(Vec3(0), Vec3(0, 0, 1), 3.9f, hit)); // too short
    EXPECT_FALSE(world().rayCast(Vec3(0), Vec3(0, 1, 0), 100, hit));  // misses
    EXPECT_FALSE(world().rayCast(Vec3(0), Vec3(0), 100, hit));        // no direction
}

TEST_F(Queries, MasksAndTheDefaultRayLayers) {
    tr::Object* hidden = box("Hidden", Vec3(0, 0, 3), Vec3(2));
    hidden->setLayer(tr::LayerIgnoreRaycast);
    tr::Object* ground = box("Wall", Vec3(0, 0, 8), Vec3(2));
    ground->setLayer(tr::LayerGround);
    tr::Object* prop = box("Prop", Vec3(0, 0, 12), Vec3(2));
    prop->setLayer(tr::LayerProps);
    tr::RayHit hit;
    ASSERT_TRUE(world().rayCast(Vec3(0), tr::kForward, 100, hit));
    EXPECT_EQ(hit.object, ground); // the default layers skip ignore-raycast
    // An explicit mask has one bit per layer. With only the props bit set, the ray passes through
    // both nearer boxes to reach the third.
    ASSERT_TRUE(
        world().rayCast(Vec3(0), tr::kForward, 100, tr::LayerMask{1u << tr::LayerProps}, hit));
    EXPECT_EQ(hit.object, prop);
    // An explicit mask replaces the default layers instead of adding to them, so all bits set
    // brings the ignore-raycast box back as the closest hit.
    ASSERT_TRUE(world().rayCast(Vec3(0), tr::kForward, 100, tr::LayerMask{~0u}, hit));
    EXPECT_EQ(hit.object, hidden);
    EXPECT_FALSE(world().rayCast(Vec3(0), tr::kForward, 100, tr::LayerMask{0}, hit));
}

TEST_F(Queries, LineTestBetweenTwoPoints) {
    box("Wall", Vec3(0, 0, 5), Vec3(4, 4, 0.2f));
    tr::RayHit hit;
    // The wall is 0.2 thick around z = 5, so its front face is at 4.9. The hit argument is
    // optional, as the calls below show.
    EXPECT_TRUE(world().lineTest(Vec3(0), Vec3(0, 0, 10), &hit));
    EXPECT_NEAR(hit.point.z, 4.9f, 1e-4f);
    EXPECT_FALSE(world().lineTest(Vec3(0), Vec3(0, 0, 4.8f)));
    EXPECT_FALSE(world().lineTest(Vec3(0, 3, 0), Vec3(0, 3, 10))); // passes over
    // The line crosses the wall, but the wall was never put on the props layer, so the mask
    // filters it out.
    EXPECT_FALSE(world().lineTest(Vec3(0), Vec3(0, 0, 10), tr::LayerMask{1u << tr::LayerProps}));
}

TEST_F(Queries, TriggersNeverStopARayOrAWheel) {
    box("Zone", Vec3(0, 0, 3), Vec3(2), 0, true);
    tr::Object* wall = box("Wall", Vec3(0, 0, 8), Vec3(2));
    tr::RayHit hit;
    // With every layer in the mask, the zone can only be skipped for being a trigger, not for its
    // layer.
    ASSERT_TRUE(world().rayCast(Vec3(0), tr::kForward, 100, tr::LayerMask{~0u}, hit));
    EXPECT_EQ(hit.object, wall);

    world().setGravity(Vec3(0, -9.81f, 0));
    ground();
    Vehicle v = truck(Vec3(20, 0.9f, 0));
    // Lets the suspension settle first, so that the height taken next is a resting one.
    simulate(2);
    float restY = v.root->position().y;
    // A trigger volume right where the wheels touch the ground.
    tr::Object* pad = box("Pad", Vec3(20, 0.2f, 0), Vec3(4, 0.4f, 6), 0, true);
    auto* log = pad->add<PhysicsEventLog>();
    simulate(1);
    // The pad reaches up to y = 0.4. Wheels standing on it would lift the truck far more than this
    // 1 mm tolerance.
    EXPECT_NEAR(v.root->position().y, restY, 1e-3f);
    for (auto* w : v.wheels)
        EXPECT_EQ(w->contactCollider()->object()->name(), "Ground");
    EXPECT_GT(log->count("enter:Truck"), 0); // it does see the truck's shell
}

TEST_F(Queries, EveryShapeKindAnswers) {
    struct Case {
        std::string what;
        float expect;
    };
    sphere("Ball", Vec3(0, 0, 5), 1);
    tr::Object* cap = engine->createObject("Capsule");
    cap->setPosition(Vec3(5, 0, 5));
    auto* cc = cap->add<tr::CapsuleCollider>();
    cc->radius = 0.5f;
    // The height includes both round caps: 3 in all, with radius 0.5, leaves a cylinder from y =
    // -1 to 1. The ray at y = 0.8 therefore meets the straight side at z = 5 - 0.5.
    cc->height = 3;
    cc->direction = 1;
    tr::Object* mesh = engine->createObject("Ramp");
    mesh->setPosition(Vec3(10, 0, 0));
    // The ramp climbs from y = 0 at z = -2 to y = 2 at z = 2. The index order makes both triangles
    // face up, with a normal of about (0, 0.89, -0.45), which the last check relies on.
    mesh->add<tr::MeshCollider>()->setTriangles({{-2, 0, -2}, {2, 0, -2}, {2, 2, 2}, {-2, 2, 2}},
                                                {0, 2, 1, 0, 3, 2});
    tr::RayHit hit;
    ASSERT_TRUE(world().rayCast(Vec3(0), tr::kForward, 100, hit));
    EXPECT_NEAR(hit.distance, 4.0f, 1e-3f); // sphere
    ASSERT_TRUE(world().rayCast(Vec3(5, 0.8f, 0), tr::kForward, 100, hit));
    EXPECT_NEAR(hit.distance, 4.5f, 1e-3f); // capsule's cylinder
    ASSERT_TRUE(world().rayCast(Vec3(5, 10, 5), -tr::kUp, 100, hit));
    EXPECT_NEAR(hit.point.y, 1.5f, 1e-3f); // capsule's cap top: 3/2
    ASSERT_TRUE(world().rayCast(Vec3(10, 10, 0), -tr::kUp, 100, hit));
    EXPECT_NEAR(hit.point.y, 1.0f, 1e-3f); // mesh, halfway up the ramp
    EXPECT_EQ(hit.object, mesh);
    EXPECT_GT(hit.normal.y, 0.8f);
}

TEST_F(Queries, ChildrenOfOneBodyAnswerForTheirOwnLayers) {
    tr::Object* cart = engine->createObject("Cart");
    tr::Object* front = engine->createObject("Front", cart);
    front->setLocalPosition(Vec3(0, 0, 3));
    front->setLayer(tr::LayerIgnoreRaycast);
    front->add<tr::BoxCollider>();
    tr::Object* back = engine->createObject("Back", cart);
    back->setLocalPosition(Vec3(0, 0, 6));
    back->add<tr::BoxCollider>();
    // The body sits on the parent, which has no collider of its own; both child boxes attach to
    // it.
    cart->add<tr::RigidBody>()->setMass(10);
    tr::RayHit hit;
    // Front stands in the way but is on the ignored layer. Filtering by body instead of by child
    // would either return Front or lose Back as well.
    ASSERT_TRUE(world().rayCast(Vec3(0), tr::kForward, 100, hit));
    EXPECT_EQ(hit.object, back);
    EXPECT_EQ(hit.collider->attachedBody(), cart->get<tr::RigidBody>());
    ASSERT_TRUE(world().rayCast(Vec3(0), tr::kForward, 100, tr::LayerMask{~0u}, hit));
    EXPECT_EQ(hit.object, front);
}

TEST_F(Queries, TerrainHeightsMatchTheGrid) {
    // 5 x 4 samples over 40 x 30 m, up to 8 m high.
    std::vector<float> h01;
    // Samples go row by row, x fastest, and lie 10 m apart both ways. Sample (1, 1) is 0.1 + 0.05
    // = 0.15, which is 1.2 m at the 8 m scale.
    for (int j = 0; j < 4; ++j)
        for (int i = 0; i < 5; ++i)
            h01.push_back(0.1f * float(i) + 0.05f * float(j * j));
    auto field = std::make_shared<tr::HeightField>(5, 4, Vec3(40, 8, 30), h01);
    tr::Object* t = engine->createObject("Terrain");
    t->setPosition(Vec3(-10, 2, -5));
    auto* tc = t->add<tr::TerrainCollider>();
    tc->setField(field);
    tr::RayHit hit;
    // Grid corners, where triangles and bilinear height agree, hence the tight tolerance. The far
    // corner is pulled in by 1 cm to keep the ray on the terrain.
    for (Vec3 local : {Vec3(0, 0, 0), Vec3(10, 0, 10), Vec3(39.99f, 0, 29.99f), Vec3(30, 0, 20)}) {
        Vec3 at = Vec3(-10, 2, -5) + local;
        ASSERT_TRUE(world().rayCast(at + Vec3(0, 50, 0), -tr::kUp, 100, hit))
            << local.x << "," << local.z;
        EXPECT_NEAR(hit.point.y - 2, field->heightAt(local.x, local.z), 1e-3f)
            << local.x << "," << local.z;
        EXPECT_EQ(hit.object, t);
    }
    // Between samples the surface is the grid's triangles, close to the bilinear height.
    ASSERT_TRUE(world().rayCast(Vec3(-10 + 15, 60, -5 + 12), -tr::kUp, 100, hit));
    EXPECT_NEAR(hit.point.y - 2, field->heightAt(15, 12), 0.3f);
    EXPECT_NEAR(glm::dot(hit.normal, field->normalAt(15, 12)), 1.0f, 0.02f);
}

class Surfaces : public PhysicsTest {};

// A body sliding over a triangle grid must not catch on the edges between
// triangles (without edge smoothing this box hops at 1.6 m/s and tumbles).
TEST_F(Surfaces, BoxSlidesOverMeshAndTerrainWithoutCatchingOnInnerEdges) {
    std::vector<Vec3> v;
    std::vector<uint32_t> idx;
    const int n = 41;
    for (int j = 0; j < n; ++j)
        for (int i = 0; i < n; ++i)
            v.push_back(Vec3(float(i - 20), 0, float(j - 20)));
    for (int j = 0; j + 1 < n; ++j)
        for (int i = 0; i + 1 < n; ++i) {
            // Corners of one cell: b is one step along x from a, c one step along z, d both. The
            // orders a, c, b and b, c, d make both triangles face up.
            uint32_t a = uint32_t(j * n + i), b = a + 1, c = a + uint32_t(n), d = c + 1;
            idx.insert(idx.end(), {a, c, b, b, c, d});
        }
    engine->createObject("Grid")->add<tr::MeshCollider>()->setTriangles(v, idx);
    // Flat at 0.5 of 2 m, and lowered by 1 m below, so its surface is at y = 0 like the mesh. It
    // spans x = 80 to 120, clear of the mesh, which ends at x = 20.
    auto field = std::make_shared<tr::HeightField>(41, 41, Vec3(40, 2, 40),
                                                   std::vector<float>(41 * 41, 0.5f));
    tr::Object* t = engine->createObject("Terrain");
    t->setPosition(Vec3(80, -1, -20));
    t->add<tr::TerrainCollider>()->setField(field);
    for (float x0 : {0.0f, 100.0f}) {
        tr::Object* b = box("Slider", Vec3(x0 - 15, 0.5f, 0.3f), Vec3(1), 10);
        // Minimum keeps a grippier surface from raising the low friction, so the box loses little
        // speed by sliding alone.
        b->get<tr::Collider>()->setMaterial(
            {0.05f, 0.05f, 0, tr::CombineMode::Minimum, tr::CombineMode::Minimum});
        // Settles the box before the push, so that its landing is not counted as a hop.
        simulate(0.5);
        auto* rb = b->get<tr::RigidBody>();
        rb->setVelocity(Vec3(8, 0, 0));
        // Peaks over all frames, because a catch on an edge may last only a moment. Tumbling is
        // read about z, the axis across the slide.
        float hop = 0, tumble = 0;
        for (int i = 0; i < 120; ++i) {
            frames(1);
            hop = std::max(hop, std::fabs(rb->velocity().y));
            tumble = std::max(tumble, std::fabs(rb->angularVelocity().z));
        }
        EXPECT_LT(hop, 0.3f) << (x0 == 0 ? "mesh" : "terrain");
        EXPECT_LT(tumble, 1.0f) << (x0 == 0 ? "mesh" : "terrain");
        // From x0 - 15 to x0 - 5 is at least 10 m, so the box has crossed many of the 1 m cells.
        EXPECT_GT(b->position().x,
                  x0 - 5); // slid on (15 m of the 16 friction allows), not stopped short
    }
}

} // namespace
} // namespace phystest

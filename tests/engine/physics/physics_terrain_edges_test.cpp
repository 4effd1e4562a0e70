// The terrain's inner-edge data built from the grid: the same map as Bullet's
// generic builder makes, field by field, on bumpy grids; kept per grid and
// scale across rebuilds; and handed to the terrain shape the world uses.
#include <gtest/gtest.h>

#include <BulletCollision/CollisionDispatch/btInternalEdgeUtility.h>
#include <BulletCollision/CollisionShapes/btHeightfieldTerrainShape.h>

#include <cmath>
#include <memory>
#include <random>
#include <vector>

#include "detail/PhysicsInternal.h"
#include "engine/core/HeightField.h"
#include "engine/core/Object.h"
#include "engine/physics/TerrainCollider.h"
#include "physics_fixture.h"

namespace phystest {
namespace {

using tr::HeightField;
using tr::Vec3;

// A grid of nx × nz samples: random bumps, a flat patch (coplanar edges), a
// cliff (steep folds both ways) and a ridge line.
std::shared_ptr<const HeightField> bumpyField(int nx, int nz, Vec3 size, unsigned seed) {
    std::mt19937 rng(seed);
    std::uniform_real_distribution<float> u(0, 1);
    std::vector<float> h(size_t(nx) * size_t(nz));
    for (int j = 0; j < nz; ++j)
        for (int i = 0; i < nx; ++i) {
            float v = 0.3f + 0.2f * u(rng);
            if (i < nx / 3 && j < nz / 3) v = 0.4f;  // flat
            if (i == nx / 2) v = 0.95f;              // ridge
            if (j > 2 * nz / 3 && i > nx / 2) v = 0; // cliff foot
            h[size_t(j) * nx + i] = v;
        }
    return std::make_shared<const HeightField>(nx, nz, size, h);
}

// The terrain shape as the physics world makes it.
std::unique_ptr<btHeightfieldTerrainShape> shapeOf(const HeightField& f, Vec3 scale) {
    return tr::detail::makeTerrainShape(
        f, btVector3(f.spacingX() * scale.x, scale.y, f.spacingZ() * scale.z));
}

// Every entry of `want` is in `got` with the same flags and angles; no extra ones.
void expectSameMap(const btTriangleInfoMap& want, const btTriangleInfoMap& got) {
    ASSERT_EQ(got.size(), want.size());
    int checked = 0, sloped = 0;
    for (int k = 0; k < want.size(); ++k) {
        int key = want.getKeyAtIndex(k).getUid1();
        const btTriangleInfo& a = *want.getAtIndex(k);
        const btTriangleInfo* b = got.find(btHashInt(key));
        ASSERT_NE(b, nullptr) << "triangle key " << key;
        EXPECT_EQ(b->m_flags, a.m_flags) << "triangle key " << key;
        EXPECT_NEAR(b->m_edgeV0V1Angle, a.m_edgeV0V1Angle, 1e-5f) << "triangle key " << key;
        EXPECT_NEAR(b->m_edgeV1V2Angle, a.m_edgeV1V2Angle, 1e-5f) << "triangle key " << key;
        EXPECT_NEAR(b->m_edgeV2V0Angle, a.m_edgeV2V0Angle, 1e-5f) << "triangle key " << key;
        ++checked;
        for (btScalar x : {a.m_edgeV0V1Angle, a.m_edgeV1V2Angle, a.m_edgeV2V0Angle})
            sloped += x != 0 && std::abs(x) < SIMD_2_PI;
    }
    // The grid really has folds, not only flat or open edges.
    EXPECT_GT(sloped, checked / 2);
}

TEST(TerrainEdges, GridMapMatchesBulletsOwnFieldByField) {
    struct Case {
        int nx, nz;
        Vec3 size, scale;
    } cases[] = {
        {2, 2, Vec3(4, 1, 4), Vec3(1)},                 // one cell: the diagonal only
        {9, 5, Vec3(16, 3, 8), Vec3(1)},                // wider than deep
        {37, 29, Vec3(90, 12, 60), Vec3(1)},            // over several accelerator chunks
        {20, 24, Vec3(40, 8, 50), Vec3(2, 0.5f, 1.5f)}, // scaled unevenly
    };
    unsigned seed = 1;
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.nx << " x " << c.nz);
        auto field = bumpyField(c.nx, c.nz, c.size, seed++);
        auto bulletShape = shapeOf(*field, c.scale);
        btTriangleInfoMap want;
        btGenerateInternalEdgeInfo(bulletShape.get(), &want);
        auto gridShape = shapeOf(*field, c.scale);
        btTriangleInfoMap got;
        ASSERT_TRUE(tr::detail::buildGridEdges(*gridShape, c.nx, c.nz, got));
        EXPECT_EQ(want.size(), 2 * (c.nx - 1) * (c.nz - 1)); // every triangle has a neighbour
        expectSameMap(want, got);
    }
}

TEST(TerrainEdges, KeptPerGridAndScale) {
    auto field = bumpyField(12, 10, Vec3(30, 5, 25), 9);
    auto s1 = shapeOf(*field, Vec3(1));
    auto s3 = shapeOf(*field, Vec3(2, 1, 2));
    auto edges = [](std::shared_ptr<const HeightField> f, btHeightfieldTerrainShape& s) {
        return tr::detail::terrainEdges(f, s.getLocalScaling()).get();
    };
    auto a = edges(field, *s1);
    ASSERT_TRUE(a);
    EXPECT_EQ(edges(field, *shapeOf(*field, Vec3(1))), a); // built once
    auto b = edges(field, *s3);
    EXPECT_NE(b, a); // another scale: other angles
    btTriangleInfoMap want;
    btGenerateInternalEdgeInfo(s3.get(), &want);
    expectSameMap(want, *b);
    // Another grid with the same heights is its own entry.
    auto twin = std::make_shared<const HeightField>(*field);
    EXPECT_NE(edges(twin, *s1), a);
}

class TerrainEdgesInWorld : public PhysicsTest {};

// The world's terrain shape carries the map by its first contact (contacts
// are smoothed from the first one), and the map is kept across a rebuild of
// the collider.
TEST_F(TerrainEdgesInWorld, ShapeCarriesTheKeptMap) {
    auto field = bumpyField(17, 17, Vec3(64, 6, 64), 4);
    tr::Object* t = engine->createObject("Terrain");
    t->setPosition(Vec3(-32, -3, -32));
    auto* col = t->add<tr::TerrainCollider>();
    col->setField(field);
    box("Crate", Vec3(0, 5, 0), Vec3(1), 5);
    simulate(2); // landed
    auto* shape = static_cast<btHeightfieldTerrainShape*>(col->data()->shape.get());
    ASSERT_NE(shape, nullptr);
    const btTriangleInfoMap* map = shape->getTriangleInfoMap();
    ASSERT_NE(map, nullptr);
    EXPECT_EQ(map->size(), 2 * 16 * 16);
    col->refresh();
    simulate(0.5);
    auto* rebuilt = static_cast<btHeightfieldTerrainShape*>(col->data()->shape.get());
    EXPECT_EQ(rebuilt->getTriangleInfoMap(), map);
}

} // namespace
} // namespace phystest

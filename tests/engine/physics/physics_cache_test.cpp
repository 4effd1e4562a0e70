// What the world keeps between steps and between rays: statics that follow
// moves of their objects, rays that remember what lies near them, mesh files
// read straight, edge data that comes from workers.
#include <BulletCollision/CollisionShapes/btHeightfieldTerrainShape.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <thread>

#include "detail/WorldData.h"
#include "engine/core/HeightField.h"
#include "engine/physics/MeshCollider.h"
#include "engine/physics/TerrainCollider.h"
#include "physics_fixture.h"

namespace phystest {
namespace {

using tr::Object;
using tr::Vec3;

class Caches : public PhysicsTest {
  protected:
    void bumpyWorld(std::mt19937& rng);
};

bool hitAt(tr::PhysicsWorld& w, Vec3 from, tr::RayHit& hit) {
    return w.rayCast(from, Vec3(0, -1, 0), 20, hit);
}

// Static colliders follow their object when it, or any object above it, is
// moved by code; moving something unrelated leaves them where they are.
TEST_F(Caches, StaticsFollowMovesOfTheirObjectsAndAncestors) {
    Object* top = engine->createObject("Top");
    Object* mid = engine->createObject("Mid", top);
    Object* crate = box("Crate", Vec3(0, 1, 0), Vec3(1), 0);
    crate->setParent(mid);
    box("Other", Vec3(-20, 1, 0), Vec3(1), 0);
    steps(1);
    tr::RayHit hit;
    ASSERT_TRUE(hitAt(world(), Vec3(0, 5, 0), hit));
    EXPECT_EQ(hit.object, crate);
    top->setPosition(Vec3(10, 0, 0));
    steps(1);
    EXPECT_FALSE(hitAt(world(), Vec3(0, 5, 0), hit));
    ASSERT_TRUE(hitAt(world(), Vec3(10, 5, 0), hit));
    EXPECT_EQ(hit.object, crate);
    mid->setLocalRotation(tr::angleAxis(90, tr::kForward)); // a turn about z at the top's spot
    crate->setLocalPosition(Vec3(0, 0, 3));
    steps(1);
    ASSERT_TRUE(hitAt(world(), Vec3(10, 5, 3), hit));
    EXPECT_EQ(hit.object, crate);
    engine->find("Other")->setParent(top, false); // a new parent moves it too
    steps(1);
    ASSERT_TRUE(hitAt(world(), Vec3(-10, 5, 0), hit));
    EXPECT_EQ(hit.object->name(), "Other");
}

// A bumpy triangle mesh (fine and coarse triangles), a terrain, boxes.
void Caches::bumpyWorld(std::mt19937& rng) {
    tr::Engine& e = *engine;
    std::uniform_real_distribution<float> u(-0.4f, 0.4f);
    std::vector<Vec3> v;
    std::vector<uint32_t> idx;
    const int n = 24;
    for (int j = 0; j <= n; ++j)
        for (int i = 0; i <= n; ++i)
            v.emplace_back(float(i) * (i < n / 2 ? 0.5f : 1.5f), 2 + u(rng), float(j) * 0.8f);
    for (int j = 0; j < n; ++j)
        for (int i = 0; i < n; ++i) {
            uint32_t a = uint32_t(j * (n + 1) + i), b = a + 1, c = a + uint32_t(n + 1), d = c + 1;
            idx.insert(idx.end(), {a, c, b, b, c, d});
        }
    Object* mesh = e.createObject("Mesh");
    mesh->setPosition(Vec3(-5, 0, -5));
    mesh->add<tr::MeshCollider>()->setTriangles(v, idx);
    std::vector<float> h(17 * 17);
    for (float& x : h)
        x = 0.5f + 0.5f * u(rng);
    auto field = std::make_shared<tr::HeightField>(17, 17, Vec3(64, 3, 64), h);
    Object* terrain = e.createObject("Terrain");
    terrain->setPosition(Vec3(-32, 0, -32));
    terrain->add<tr::TerrainCollider>()->setField(field);
    box("BoxA", Vec3(3, 3, 3), Vec3(1, 0.5f, 1), 0);
    box("BoxB", Vec3(8, 2.5f, 9), Vec3(2, 1, 2), 0);
}

// Rays cast near one another: the world's full query, the same with a cache
// of the meshes' triangles near the last rays (every field the same, bit for
// bit), and a probe (the same distance and point).
TEST_F(Caches, RaysNearTheLastAnswerAsTheFullQuery) {
    std::mt19937 rng(11);
    bumpyWorld(rng);
    sphere("Ball", Vec3(4, 4, 12), 0.5f, 5); // a body: tested as it moves
    steps(1);
    auto& d = world().data();
    tr::detail::RayCacheData cache;
    tr::RayProbe probe;
    std::uniform_real_distribution<float> wobble(-0.05f, 0.05f);
    int hits = 0, cases = 0;
    // 400 rays along a path a few centimetres apart, forward or back.
    auto compare = [&](Vec3& at, float way) {
        for (int k = 0; k < 400; ++k, ++cases) {
            at += Vec3(0.09f + wobble(rng), wobble(rng), 0.07f + wobble(rng)) * way;
            Vec3 dir(wobble(rng), -5, wobble(rng));
            float len = glm::length(dir);
            Vec3 to = at + dir / len * len; // the segment as rayCast takes it
            tr::LayerMask mask{tr::kDefaultRayLayers};
            tr::RayHit full, cached, probed;
            bool f = world().rayCast(at, dir, len, mask, full);
            bool c = tr::detail::castRay(d, at, to, mask.bits, nullptr, cached, nullptr, &cache);
            bool p = probe.cast(at, dir, len, mask, probed);
            ASSERT_EQ(f, c);
            ASSERT_EQ(f, p);
            if (!f) continue;
            ++hits;
            EXPECT_EQ(std::memcmp(&full.point, &cached.point, sizeof full.point), 0);
            EXPECT_EQ(std::memcmp(&full.normal, &cached.normal, sizeof full.normal), 0);
            EXPECT_EQ(full.distance, cached.distance);
            EXPECT_EQ(full.collider, cached.collider);
            EXPECT_EQ(std::memcmp(&full.point, &probed.point, sizeof full.point), 0);
            EXPECT_EQ(full.distance, probed.distance);
        }
    };
    Vec3 at(-6 + wobble(rng), 6, -4);
    compare(at, 1);
    EXPECT_GT(hits, cases * 3 / 4);
    // Where the rays now are, a box comes and the mesh moves under them, a box
    // goes and the ball falls: nothing stale is answered.
    box("Late", at + Vec3(0, -3, 0), Vec3(2, 0.5f, 2), 0);
    engine->find("Mesh")->setPosition(Vec3(-5, 0.7f, -4));
    engine->destroy(engine->find("BoxA"));
    steps(20);
    hits = cases = 0;
    tr::RayHit late;
    ASSERT_TRUE(probe.cast(at, Vec3(0, -1, 0), 5, tr::LayerMask{tr::kDefaultRayLayers}, late));
    EXPECT_EQ(late.object, engine->find("Late"));
    compare(at, -1);
    EXPECT_GT(hits, cases * 3 / 4);
}

// ---- mesh files ---------------------------------------------------------------------------
void expectSame(const std::vector<Vec3>& a, const std::vector<Vec3>& b) {
    ASSERT_EQ(a.size(), b.size());
    if (!a.empty()) {
        EXPECT_EQ(std::memcmp(a.data(), b.data(), a.size() * sizeof(Vec3)), 0);
    }
}

// The locations' mesh files and odd but plain texts read straight give the
// JSON reader's numbers bit for bit; anything else is left to the JSON reader.
TEST(MeshFiles, PlainFilesReadAsTheJsonReaderReadsThem) {
    std::vector<std::string> texts;
    for (auto& e : std::filesystem::directory_iterator(TRAILRIG_ASSETS_DIR "/terrain"))
        if (e.path().string().find("_collision.json") != std::string::npos) {
            std::ifstream in(e.path(), std::ios::binary);
            texts.emplace_back(std::istreambuf_iterator<char>(in),
                               std::istreambuf_iterator<char>());
        }
    ASSERT_GE(texts.size(), 4u);
    texts.push_back(" {\n \"triangles\" : [0, 1, 2],\t\"vertices\": [1, -0, 0.1, 1e2, -2.5E-3, "
                    "3.4028234e38, 0.30000000000000004, -7, 123456789012, 0.0, -0.0, 1]}\n");
    texts.push_back(R"({"vertices":[],"triangles":[]})");
    for (const std::string& t : texts) {
        std::vector<Vec3> pv, jv;
        std::vector<uint32_t> pi, ji;
        std::string err;
        ASSERT_TRUE(tr::detail::readPlainMesh(t, pv, pi)) << t.substr(0, 80);
        ASSERT_TRUE(tr::detail::readJsonMeshText(t, "f", jv, ji, err)) << err;
        expectSame(pv, jv);
        EXPECT_EQ(pi, ji);
    }
    for (const char* odd : {R"({"vertices":[1,2],"triangles":[]})",          // not in triples
                            R"({"vertices":[1,2,3],"triangles":[-1]})",      // not an index
                            R"({"vertices":[1,2,3],"triangles":[0.5]})",     // not whole
                            R"({"vertices":[1,2,3],"triangles":[0],"x":1})", // another key
                            R"({"vertices":[1,2,3]})", R"({"vertices":[1e999,0,0],"triangles":[]})",
                            R"({"vertices":[01,2,3],"triangles":[]})", "[1,2,3]", ""}) {
        std::vector<Vec3> v;
        std::vector<uint32_t> i;
        EXPECT_FALSE(tr::detail::readPlainMesh(odd, v, i)) << odd;
    }
}

// ---- edge data from workers ---------------------------------------------------------------
// The first contact with a terrain or a mesh whose inner-edge data is still
// being built takes it, so contacts are smoothed from the first one.
TEST_F(Caches, FirstContactTakesTheEdgeDataStillComing) {
    std::mt19937 rng(5);
    bumpyWorld(rng);
    box("Falling", Vec3(20, 3, 20), Vec3(1), 10);  // onto the terrain
    box("OnMesh", Vec3(-2, 4.5f, 2), Vec3(1), 10); // onto the mesh
    steps(1);
    auto* t = engine->find("Terrain")->get<tr::TerrainCollider>();
    auto* m = engine->find("Mesh")->get<tr::MeshCollider>();
    simulate(2);
    ASSERT_TRUE(t->data()->shape && m->data()->desc.mesh);
    const auto* shape = static_cast<const btHeightfieldTerrainShape*>(t->data()->shape.get());
    ASSERT_NE(shape->getTriangleInfoMap(), nullptr);
    EXPECT_EQ(shape->getTriangleInfoMap()->size(), 2 * 16 * 16);
    EXPECT_NE(m->data()->desc.mesh->shape->getTriangleInfoMap(), nullptr);
    EXPECT_LT(engine->find("Falling")->position().y, 2.95f);
}

// A contact in the very first step, while the edge data of a big grid is still
// being built, already has it.
TEST_F(Caches, ContactInTheFirstStepWaitsForTheEdgeData) {
    const int n = 257;
    std::vector<float> h(size_t(n) * n, 0.5f);
    for (size_t k = 0; k < h.size(); ++k)
        h[k] += 0.01f * float(k % 7);
    auto field = std::make_shared<tr::HeightField>(n, n, Vec3(512, 2, 512), h);
    Object* terrain = engine->createObject("Terrain");
    terrain->setPosition(Vec3(-256, 0, -256));
    auto* col = terrain->add<tr::TerrainCollider>();
    col->setField(field);
    box("Resting", Vec3(0.3f, 1.5f, 0.2f), Vec3(1), 10); // its bottom sinks in at once
    steps(1);
    const auto* shape = static_cast<const btHeightfieldTerrainShape*>(col->data()->shape.get());
    ASSERT_NE(shape, nullptr);
    EXPECT_NE(shape->getTriangleInfoMap(), nullptr);
}

// Bands of rows gathered side by side give the map one pass over the grid
// gives: the same keys in the same order and the same values, bit for bit.
TEST(TerrainEdgesInBands, SameMapAsOneThread) {
    std::mt19937 rng(3);
    std::uniform_real_distribution<float> u(0, 1);
    const int nx = 131, nz = 97;
    std::vector<float> h(size_t(nx) * nz);
    for (float& x : h)
        x = u(rng);
    tr::HeightField field(nx, nz, Vec3(260, 9, 192), h);
    btVector3 scaling(field.spacingX(), 1, field.spacingZ());
    auto one = tr::detail::makeTerrainShape(field, scaling);
    auto many = tr::detail::makeTerrainShape(field, scaling);
    btTriangleInfoMap a, b;
    ASSERT_TRUE(tr::detail::buildGridEdges(*one, nx, nz, a, 1));
    ASSERT_TRUE(tr::detail::buildGridEdges(*many, nx, nz, b, 5));
    ASSERT_EQ(a.size(), b.size());
    ASSERT_EQ(a.size(), 2 * (nx - 1) * (nz - 1));
    for (int k = 0; k < a.size(); ++k) {
        ASSERT_EQ(a.getKeyAtIndex(k).getUid1(), b.getKeyAtIndex(k).getUid1());
        EXPECT_EQ(std::memcmp(a.getAtIndex(k), b.getAtIndex(k), sizeof(btTriangleInfo)), 0);
        EXPECT_EQ(b.find(b.getKeyAtIndex(k)), b.getAtIndex(k));
    }
    // Filled at once, a map finds what a map filled entry by entry finds.
    btTriangleInfoMap byOne;
    for (int k = 0; k < a.size(); ++k)
        byOne.insert(a.getKeyAtIndex(k), *a.getAtIndex(k));
    for (int k = 0; k < a.size(); ++k)
        EXPECT_EQ(byOne.findIndex(a.getKeyAtIndex(k)), a.findIndex(a.getKeyAtIndex(k)));
}

// Grids loaded at once from several threads (a scene read ahead on a worker
// while the main thread loads the same grid) are one grid.
TEST(HeightFieldLoads, AtOnceFromThreadsGiveOneGrid) {
    std::string dir = ::testing::TempDir() + "/trailrig-grid-threads";
    std::filesystem::create_directories(dir);
    std::string file = dir + "/g.json";
    std::ofstream(file)
        << R"({"samples": [3, 3], "size": [8, 2, 8], "heights": [0,1,0,1,0,1,0,1,0]})";
    std::vector<std::shared_ptr<const tr::HeightField>> got(6);
    std::vector<std::thread> ts;
    for (size_t k = 0; k < got.size(); ++k)
        ts.emplace_back([&, k] {
            std::string err;
            got[k] = tr::HeightField::loadFile(file, err, Vec3(0));
        });
    for (auto& t : ts)
        t.join();
    ASSERT_TRUE(got[0]);
    for (auto& g : got)
        EXPECT_EQ(g, got[0]);
}

} // namespace
} // namespace phystest

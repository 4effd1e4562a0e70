// Cargo: the loading point makes pieces of its first template while the truck
// stays in it, and pieces remove themselves 3 s after touching the ground or
// 1 s after entering a delivery zone (logging that one). Headless, over small
// JSON scenes with the game's own cargo templates and real physics.
#include <gtest/gtest.h>

#include <memory>
#include <set>
#include <string>
#include <vector>

#include "engine/core/Engine.h"
#include "engine/core/Loader.h"
#include "engine/core/Log.h"
#include "engine/core/Object.h"
#include "engine/physics/RigidBody.h"
#include "props/loadSpawn.h"
#include "props/tempCargo.h"

namespace {

// A loading point over a shelf without a ground tag (pieces stay where they
// land and can be counted), with its spawn point off to the side so pieces
// never fall into its own volume; `who` stands in the volume.
std::string bayScene(const std::string& whoTag) {
    return R"({"objects": [
        {"name": "Shelf", "layer": "Ground", "position": [6, -0.5, 0],
         "components": [{"type": "BoxCollider", "size": [6, 1, 6]}]},
        {"name": "Bay", "layer": "Trigger", "components": [
            {"type": "BoxCollider", "isTrigger": true, "size": [2, 1, 2], "center": [0, 0.5, 0]},
            {"type": "loadSpawn", "sp": "Bay/spawn",
             "load": ["Props/CargoCrate", "Props/CargoBarrel", "Props/CargoSack"]}],
         "children": [{"name": "spawn", "position": [6, 1.5, 0], "rotation": [0, 30, 0]}]},
        {"name": "Who", "tag": ")" +
           whoTag + R"(", "position": [0, 0.5, 0], "components": [
            {"type": "RigidBody", "kinematic": true},
            {"type": "BoxCollider", "size": [0.6, 0.3, 1.2]}]}
    ]})";
}

// A ground tagged "G1", a delivery zone in mid-air, two more that overlap,
// and a trigger volume of no particular kind.
const char* kGroundAndZone = R"({"objects": [
    {"name": "Floor", "tag": "G1", "layer": "Ground", "position": [0, -0.5, 0],
     "components": [{"type": "BoxCollider", "size": [4, 1, 4]}]},
    {"name": "Zone", "tag": "deliveryZone", "layer": "Trigger", "position": [20, 10, 0],
     "components": [{"type": "BoxCollider", "isTrigger": true, "size": [3, 3, 3]}]},
    {"name": "ZoneA", "tag": "deliveryZone", "layer": "Trigger", "position": [40, 10, 0],
     "components": [{"type": "BoxCollider", "isTrigger": true, "size": [3, 3, 3]}]},
    {"name": "ZoneB", "tag": "deliveryZone", "layer": "Trigger", "position": [41, 10, 0],
     "components": [{"type": "BoxCollider", "isTrigger": true, "size": [3, 3, 3]}]},
    {"name": "Plain", "layer": "Trigger", "position": [-20, 10, 0],
     "components": [{"type": "BoxCollider", "isTrigger": true, "size": [3, 3, 3]}]}
]})";

class CargoTest : public ::testing::Test {
  protected:
    void SetUp() override {
        tr::setLogSink([this](const std::string& l) { logLines.push_back(l); }, true);
        tr::EngineConfig cfg;
        cfg.seeded = true;
        cfg.seed = 3;
        cfg.dataDir = ::testing::TempDir() + "/trailrig-cargo";
        engine = std::make_unique<tr::Engine>(cfg);
    }
    void TearDown() override {
        engine.reset();
        tr::setLogSink(nullptr);
    }
    void load(const std::string& text) {
        tr::LoadResult r =
            engine->loader().loadSceneJson(nlohmann::json::parse(text), "cargo.json");
        ASSERT_TRUE(r.ok()) << (r.errors.empty() ? "" : r.errors[0]);
        engine->adopt(r, nullptr);
    }
    // One frame; pieces that appeared in it are recorded where they appeared
    // (made in the frame's physics step, they have not moved yet).
    void frame() {
        engine->frame(1.0 / 60.0);
        for (auto& o : engine->objects())
            if (o->get<tempCargo>() && seen.insert(key(o.get())).second)
                spawns.push_back({o->name(), o->position(), o->rotation(), engine->gameTime()});
    }
    void simulate(double seconds) {
        for (int i = 0, n = static_cast<int>(seconds * 60 + 0.5); i < n; ++i)
            frame();
    }
    std::vector<tr::Object*> pieces() const {
        std::vector<tr::Object*> out;
        for (auto& o : engine->objects())
            if (o->get<tempCargo>() && !o->destroyed()) out.push_back(o.get());
        return out;
    }
    int delivered() const {
        int n = 0;
        for (auto& l : logLines)
            n += l == "cargo delivered";
        return n;
    }
    static uint64_t key(const tr::Object* o) {
        return (uint64_t(o->handle().gen) << 32) | o->handle().index;
    }
    // A piece put down by the test (not one the loading point made).
    tr::Object* piece(tr::Vec3 at) {
        tr::Object* o = engine->instantiate("Props/CargoCrate", at, tr::Quat(1, 0, 0, 0));
        EXPECT_TRUE(o);
        if (o) seen.insert(key(o));
        return o;
    }
    // Moves a piece (at rest) somewhere else, as a carrying truck would.
    static void carry(tr::Object* o, tr::Vec3 to) {
        o->setPosition(to);
        o->get<tempCargo>()->rb->setVelocity(tr::Vec3(0));
    }
    // Runs until `o` is gone (or `limit` seconds pass); the game time it went.
    double goneAt(tr::Object* o, double limit) {
        tr::ObjectRef ref(o);
        for (int i = 0; i < limit * 60 && ref.get(); ++i)
            frame();
        return ref.get() ? -1 : engine->gameTime();
    }

    struct Spawn {
        std::string name;
        tr::Vec3 at;
        tr::Quat rotation;
        double time;
    };
    std::unique_ptr<tr::Engine> engine;
    std::vector<std::string> logLines;
    std::set<uint64_t> seen;
    std::vector<Spawn> spawns;
};

TEST_F(CargoTest, ATruckInTheLoadingPointGetsAPieceOfTheFirstTemplateEachSecond) {
    load(bayScene("Player"));
    simulate(3.5);
    ASSERT_EQ(spawns.size(), 4u); // at about 0, 1, 2 and 3 s
    tr::Object* sp = engine->find("spawn");
    std::set<float> xs;
    for (size_t i = 0; i < spawns.size(); ++i) {
        const Spawn& s = spawns[i];
        EXPECT_EQ(s.name, "CargoCrate") << "only the first template";
        EXPECT_EQ(s.at.y, sp->position().y) << "never moved in y";
        EXPECT_LE(std::abs(s.at.x - sp->position().x), 0.05f + 1e-5f);
        EXPECT_LE(std::abs(s.at.z - sp->position().z), 0.05f + 1e-5f);
        EXPECT_NEAR(tr::heading(s.rotation), 30, 1e-3) << "the spawn point's rotation";
        xs.insert(s.at.x);
        if (i > 0) {
            // The next physics step after the 1 s pause.
            EXPECT_GE(s.time - spawns[i - 1].time, 1.0 - 1e-6);
            EXPECT_LT(s.time - spawns[i - 1].time, 1.07);
        }
    }
    EXPECT_LT(spawns.front().time, 0.1); // from the first step in the volume
    EXPECT_EQ(xs.size(), spawns.size()) << "each spread is drawn afresh";
    EXPECT_EQ(pieces().size(), 4u); // none on the ground: none removed
}

TEST_F(CargoTest, OnlyTheTrucksCollidersStartTheLoading) {
    struct Case {
        const char* tag;
        size_t pieces;
    } cases[] = {{"Player", 2}, {"", 0}, {"G1", 0}, {"deliveryZone", 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string("tag '") + c.tag + "'");
        TearDown();
        SetUp();
        seen.clear();
        spawns.clear();
        load(bayScene(c.tag));
        simulate(1.5);
        EXPECT_EQ(spawns.size(), c.pieces);
    }
}

TEST_F(CargoTest, APieceOnTheGroundGoesInThreeSecondsAndOneInAZoneFloatsAndGoesInOne) {
    // Touch the ground, then reach the zone after `delay`: the delivery (1 s
    // later) wins while it ends before the 3 s removal, which wins otherwise.
    struct Case {
        const char* ground;
        double delay;
        bool delivered;
    } cases[] = {{"G1", 1.5, true}, {"G1", 2.5, false}, {"G2", 2.5, false}, {"G2", 1.5, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string("zone reached ") + std::to_string(c.delay) + " s after ground " +
                     c.ground);
        TearDown();
        SetUp();
        logLines.clear();
        std::string scene = kGroundAndZone;
        scene.replace(scene.find("\"G1\""), 4, std::string("\"") + c.ground + "\"");
        load(scene);
        tr::Object* o = piece({0, 0.12f, 0}); // resting on the ground: it touches in the first step
        double touched = engine->gameTime() + tr::Engine::kPhysicsStep;
        simulate(c.delay);
        ASSERT_FALSE(pieces().empty());
        carry(o, {20, 10, 0});
        double gone = goneAt(o, 3.0);
        ASSERT_GT(gone, 0) << "never removed";
        if (c.delivered) {
            EXPECT_NEAR(gone - touched, c.delay + 1.0, 0.06);
            EXPECT_EQ(delivered(), 1);
        } else {
            EXPECT_NEAR(gone - touched, 3.0, 0.06);
            simulate(1.5); // the delivery's wait ended with the piece
            EXPECT_EQ(delivered(), 0);
        }
    }
}

TEST_F(CargoTest, AFloatingPieceRisesSlowlyAndTwoZoneEntriesDeliverItOnce) {
    load(kGroundAndZone);
    tr::Object* o = piece({-20, 10, 0}); // in a volume that is no delivery zone
    tr::RigidBody* rb = o->get<tempCargo>()->rb.get();
    simulate(1.2);
    EXPECT_FALSE(o->destroyed());
    EXPECT_LT(rb->velocity().y, -5.0f) << "it falls";
    carry(o, {20, 10, 0}); // in the zone, at rest in mid-air
    simulate(0.5);
    // The lift, 10 x mass once per frame (60 a second against 50 physics
    // steps), beats gravity by a little: about 0.7 units/s up after half a
    // second. Added per physics step it would barely hold the piece (0.1).
    EXPECT_GT(rb->velocity().y, 0.45f);
    EXPECT_LT(rb->velocity().y, 1.0f);
    carry(o, {20, 20, 0}); // out of the zone...
    simulate(0.2);
    carry(o, {20, 10, 0}); // ...and in again: a second delivery starts
    double entered = engine->gameTime() - 0.7;
    double gone = goneAt(o, 2.0);
    EXPECT_NEAR(gone - entered, 1.0, 0.06); // the first one's second
    simulate(1.5);
    EXPECT_EQ(delivered(), 1);

    // Entering two overlapping zones at once: both waits end in one frame.
    tr::Object* both = piece({40.5f, 10, 0});
    EXPECT_GT(goneAt(both, 2.0), 0);
    simulate(0.5);
    EXPECT_EQ(delivered(), 2);
}

TEST_F(CargoTest, WaitsCountGameTimeAndStandStillAtTimeScaleZero) {
    load(bayScene("Player"));
    tr::Object* grounded = nullptr;
    {
        tr::LoadResult r =
            engine->loader().loadSceneJson(nlohmann::json::parse(kGroundAndZone), "more.json");
        ASSERT_TRUE(r.ok());
        engine->adopt(r, nullptr);
        grounded = piece({0, 0.12f, -1.5f}); // beside the loading point
    }
    tr::ObjectRef ref(grounded);
    simulate(1.5);
    size_t before = spawns.size();
    engine->setTimeScale(0); // a paused stage
    simulate(10.0);
    EXPECT_EQ(spawns.size(), before);
    EXPECT_TRUE(ref.get()) << "removed while paused";
    engine->setTimeScale(1);
    simulate(2.0);
    EXPECT_EQ(spawns.size(), 4u); // 3.5 s of game time in all
    EXPECT_FALSE(ref.get());
    EXPECT_EQ(delivered(), 0);
}

} // namespace

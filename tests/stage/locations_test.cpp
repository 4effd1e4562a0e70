// The four generated locations as the game plays them: free driving starts on
// the ground at the free group's start, with nothing of a stage switched on;
// each stage starts its truck upright in its own first checkpoint, and the
// flip button drops it back there.
#include "stage/course_fixture.h"
#include "state/levelObjHandler.h"

namespace {

struct Location {
    const char* scene;
    int stages;
};
const Location kLocations[] = {{"levelN1", 7}, {"levelNa1", 2}, {"levelN0", 7}, {"levelN01", 4}};
const char* kCars[] = {"RW1_1-5", "RW1B_1-5", "RW1C_1-5", "RW2_1-5", "RW3_1-5", "DEF"};

class Locations : public stagetest::CourseTest {
  protected:
    // The trucks take turns, so every one of them starts somewhere.
    void play(int location, int lvlType, int stage) {
        DATA* d = bootRecord();
        ASSERT_TRUE(d);
        d->lvlLocation = location;
        d->lvlType = lvlType;
        d->currLevel = stage;
        d->lvlCar = kCars[(location * 7 + stage + 6) % 6];
        d->levelToLoad = kLocations[location].scene;
        ASSERT_TRUE(loadScene(kLocations[location].scene));
        simulate(3.0); // dropped at the start, it settles
    }
    levelObjHandler* groups() const {
        for (auto& o : engine->objects())
            if (auto* h = o->get<levelObjHandler>()) return h;
        return nullptr;
    }
    // Standing still on its wheels.
    void expectSettled() const {
        EXPECT_GT(truck()->up().y, 0.95f);
        EXPECT_LT(glm::length(body()->velocity()), 0.1f);
        int grounded = 0;
        for (auto& w : car()->wheels)
            grounded += w.wc && w.wc->isGrounded();
        EXPECT_EQ(grounded, static_cast<int>(car()->wheels.size()));
    }
};

TEST_F(Locations, FreeDrivingStartsOnTheGroundAtTheFreeStart) {
    for (int loc = 0; loc < 4; ++loc) {
        SCOPED_TRACE(kLocations[loc].scene);
        TearDown();
        SetUp();
        play(loc, 0, 1);
        levelObjHandler* h = groups();
        ASSERT_TRUE(h);
        ASSERT_EQ(h->lvlObjects.size(), static_cast<size_t>(kLocations[loc].stages));
        for (auto& g : h->lvlObjects)
            EXPECT_FALSE(g->activeInHierarchy()) << g->name();
        ASSERT_TRUE(h->frObjects && h->frObjects->activeInHierarchy());
        ASSERT_FALSE(gc()->waypoints.empty());
        tr::Vec3 start = gc()->waypoints[0]->object()->position();
        tr::Vec3 p = truck()->position();
        EXPECT_LT(glm::length(glm::vec2(p.x - start.x, p.z - start.z)), 1.0f);
        expectSettled();
        EXPECT_FALSE(shown("objTimer"));
        // Throttle moves it: nothing holds it at the start.
        startLevel();
        hold("FW", 1);
        simulate(2.0);
        EXPECT_GT(glm::length(truck()->position() - p), 3.0f);
    }
}

TEST_F(Locations, EveryStageStartsInItsFirstCheckpoint) {
    for (int loc = 0; loc < 4; ++loc) {
        for (int stage = 1; stage <= kLocations[loc].stages; ++stage) {
            SCOPED_TRACE(std::string(kLocations[loc].scene) + " stage " + std::to_string(stage));
            TearDown();
            SetUp();
            play(loc, 1, stage);
            levelObjHandler* h = groups();
            ASSERT_TRUE(h);
            for (size_t i = 0; i < h->lvlObjects.size(); ++i)
                EXPECT_EQ(h->lvlObjects[i]->activeInHierarchy(), static_cast<int>(i) == stage - 1);
            EXPECT_FALSE(h->frObjects->activeInHierarchy());
            ASSERT_GE(gc()->waypoints.size(), 5u);
            EXPECT_EQ(gc()->activeWP, 1) << "the start checkpoint counts as passed";
            expectSettled();
            EXPECT_TRUE(gc()->START) << "waiting for the player's start";
            // The flip button lifts it and drops it back onto the same ground.
            tr::Vec3 before = truck()->position();
            car()->flipCar();
            simulate(3.0);
            expectSettled();
            EXPECT_NEAR(truck()->position().y, before.y, 0.1f) << "it fell through";
        }
    }
}

// A stage number outside the location's list (a menu call with 0, or one past
// the last stage) never starts a world without ground: stage 1 starts instead.
TEST_F(Locations, AStageOutsideTheListStartsStageOne) {
    for (int stage : {0, -3, 8}) {
        SCOPED_TRACE("stage " + std::to_string(stage));
        TearDown();
        SetUp();
        play(0, 1, stage);
        levelObjHandler* h = groups();
        ASSERT_TRUE(h);
        for (size_t i = 0; i < h->lvlObjects.size(); ++i)
            EXPECT_EQ(h->lvlObjects[i]->activeInHierarchy(), i == 0) << i;
        EXPECT_EQ(gc()->level, 1);
        EXPECT_EQ(DATA::gd->currLevel, 1);
        ASSERT_GE(gc()->waypoints.size(), 5u);
        expectSettled();
    }
}

} // namespace

// Scene props: fans, arrows, finish markers, rotated objects, facing objects and
// self-removing objects, run in a headless engine over small JSON scenes.
#include <gtest/gtest.h>

#include <memory>
#include <set>
#include <string>

#include "engine/core/Engine.h"
#include "engine/core/Loader.h"
#include "engine/core/Log.h"
#include "engine/core/Object.h"
#include "props/RotateObject.h"
#include "props/fan.h"

namespace {

// Runs each prop in a real engine that is stepped by hand, so rates can be checked as angles after
// a known number of frames. A test loads a JSON scene, simulates a span of game time, then looks
// objects up by name and compares their rotation with the expected turn. The engine is the only
// shared state; it is rebuilt with a fixed seed before each test, so random draws repeat from run
// to run. A scene has to be loaded before anything is simulated or looked up.
class PropsTest : public ::testing::Test {
  protected:
    void SetUp() override { start(1); }
    void start(uint64_t seed) {
        // The old engine is destroyed first; assigning the new one directly would construct it
        // while the old one was still alive.
        engine.reset();
        tr::EngineConfig cfg;
        cfg.seeded = true;
        cfg.seed = seed;
        cfg.dataDir = ::testing::TempDir() + "/trailrig-props";
        engine = std::make_unique<tr::Engine>(cfg);
    }
    void load(const std::string& text) {
        tr::LoadResult r =
            engine->loader().loadSceneJson(nlohmann::json::parse(text), "props.json");
        // A failed assertion leaves only this helper, so the calling test carries on and its
        // lookups may then return null.
        ASSERT_TRUE(r.ok()) << (r.errors.empty() ? "" : r.errors[0]);
        engine->adopt(r, nullptr);
    }
    void simulate(double seconds) {
        // Rounds to whole frames: 0.1 s gives 6, and 1/60 s gives 1.5, cut to exactly 1.
        int n = static_cast<int>(seconds * 60 + 0.5);
        for (int i = 0; i < n; ++i)
            engine->frame(1.0 / 60.0);
    }
    // Inactive objects are found too, so null means the object is gone, not merely switched off.
    tr::Object* find(const std::string& name) { return engine->findIncludingInactive(name); }
    // Angle in degrees between where a local axis points now and where it pointed at rest.
    static float turned(const tr::Quat& q, tr::Vec3 axis) {
        // Rounding can push the dot product just past 1, where acos returns NaN. The angle has no
        // sign: turns of 30 and -30 both give 30.
        float c = glm::clamp(glm::dot(q * axis, axis), -1.0f, 1.0f);
        return glm::degrees(std::acos(c));
    }

    std::unique_ptr<tr::Engine> engine;
};

TEST_F(PropsTest, ArrowFinishAndWorldRotatorTurnAtTheirRatesAndStopAtTimeScaleZero) {
    load(R"({"objects": [
        {"name": "arrow", "components": [{"type": "rotateArrow", "speed": 30}]},
        {"name": "back", "components": [{"type": "rotateArrow", "speed": -30}]},
        {"name": "idle", "components": [{"type": "rotateArrow"}]},
        {"name": "flag", "components": [{"type": "rotateFinish", "speed": 45}]},
        {"name": "spin", "components": [{"type": "RotateObject", "rot_speed_y": 90}]}
    ]})");
    simulate(1.0);
    // The arrow turns about z: its right axis moves, its forward axis stays.
    EXPECT_NEAR(turned(find("arrow")->rotation(), tr::kRight), 30, 1.0);
    EXPECT_NEAR(turned(find("arrow")->rotation(), tr::kForward), 0, 0.1);
    // The unsigned angle can't tell the two directions apart, so the heights of the right axes are
    // compared. At 30 degrees they are about 0.5 and -0.5; the 0.3 bound below keeps two
    // motionless arrows from passing.
    tr::Vec3 a = find("arrow")->rotation() * tr::kRight, b = find("back")->rotation() * tr::kRight;
    EXPECT_NEAR(a.y, -b.y, 1e-4); // the other way round
    EXPECT_GT(std::abs(a.y), 0.3);
    EXPECT_NEAR(turned(find("idle")->rotation(), tr::kRight), 0, 1e-3);
    EXPECT_NEAR(turned(find("flag")->rotation(), tr::kForward), 45, 1.0);
    EXPECT_NEAR(turned(find("flag")->rotation(), tr::kUp), 0, 0.1);
    // A quarter turn per second about the world's vertical axis: +Z goes to +X.
    tr::Vec3 f = find("spin")->rotation() * tr::kForward;
    // Near 90 degrees x barely changes while z changes fastest: one frame short (1.5 degrees)
    // gives x 0.9997 but z 0.026, hence the wider tolerance on z.
    EXPECT_NEAR(f.x, 1, 0.02);
    EXPECT_NEAR(f.z, 0, 0.05);

    tr::Quat before = find("arrow")->rotation(), spin = find("spin")->rotation();
    engine->setTimeScale(0);
    simulate(0.5);
    // Undoing the earlier rotation leaves only what was added since, which must be nothing
    // although frames still ran.
    EXPECT_NEAR(turned(glm::inverse(before) * find("arrow")->rotation(), tr::kRight), 0, 1e-3);
    EXPECT_NEAR(turned(glm::inverse(spin) * find("spin")->rotation(), tr::kForward), 0, 1e-3);
}

TEST_F(PropsTest, LocalRotatorSpinsAboutItsUpAxisInRadiansAndIgnoresTheOtherSpeeds) {
    load(R"({"objects": [
        {"name": "upright", "rotation": [0, 20, 0],
         "components": [{"type": "RotateObject", "local": true, "rot_speed_x": 1,
                         "rot_speed_y": 50, "rot_speed_z": -70}]}
    ]})");
    simulate(1.0);
    tr::Object* o = find("upright");
    EXPECT_NEAR(turned(o->rotation(), tr::kUp), 0, 0.1); // still upright
    float h = tr::heading(o->rotation());
    // 20 + 57.3 = 77.3 degrees. A rate read as degrees would end near 21. One frame is worth 0.95
    // degrees, just inside the tolerance.
    EXPECT_NEAR(h, 20 + glm::degrees(1.0f), 1.0); // one radian in one second
}

TEST_F(PropsTest, FansDrawTheirOwnRateFromFourToNineWhateverTheSceneSays) {
    std::set<int> seen;
    for (uint64_t seed = 1; seed <= 6; ++seed) {
        start(seed);
        load(R"({"objects": [
            {"name": "f1", "components": [{"type": "fan", "speed": 500}]},
            {"name": "f2", "components": [{"type": "fan"}]},
            {"name": "f3", "components": [{"type": "fan"}]}
        ]})");
        simulate(1.0);
        for (const char* n : {"f1", "f2", "f3"}) {
            // The 500 given to f1 must not survive. Rates are whole numbers, so the 0.5 tolerance
            // on the turn below still separates neighbouring ones.
            int s = find(n)->get<fan>()->speed;
            EXPECT_GE(s, 4);
            EXPECT_LE(s, 9);
            seen.insert(s);
            // It turned by its rate about z for (nearly) the whole second.
            EXPECT_NEAR(turned(find(n)->rotation(), tr::kRight), s, 0.5) << n;
        }
    }
    EXPECT_GE(seen.size(), 3u); // the rate is drawn, not fixed
}

TEST_F(PropsTest, SuspensionFacesItsTargetAndKeepsStillWithoutOne) {
    load(R"({"objects": [
        {"name": "target", "position": [10, 0, 0]},
        {"name": "looker", "components": [{"type": "suspension", "target": "target"}]},
        {"name": "loose", "rotation": [0, 30, 0], "components": [{"type": "suspension"}]}
    ]})");
    simulate(0.1);
    tr::Vec3 f = find("looker")->rotation() * tr::kForward;
    EXPECT_NEAR(f.x, 1, 1e-4);
    // Moving the target after the first turn shows that the facing is kept up to date, not set
    // once.
    find("target")->setPosition({0, 0, -5});
    simulate(0.1);
    f = find("looker")->rotation() * tr::kForward;
    EXPECT_NEAR(f.z, -1, 1e-4);
    EXPECT_NEAR(tr::heading(find("loose")->rotation()), 30, 1e-3);
}

TEST_F(PropsTest, InstantDestroyRemovesTheObjectAndItsChildrenBeforeTheSecondFrame) {
    load(R"({"objects": [
        {"name": "helper", "components": [{"type": "instantDestroy"}],
         "children": [{"name": "helperChild"}]},
        {"name": "stays"}
    ]})");
    simulate(1.0 / 60.0);
    EXPECT_EQ(find("helper"), nullptr);
    EXPECT_EQ(find("helperChild"), nullptr);
    EXPECT_NE(find("stays"), nullptr);
}

} // namespace

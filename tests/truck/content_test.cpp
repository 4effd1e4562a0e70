// The truck templates and the stage content: generated files are current,
// every car of the catalogue is a complete truck, and every one of them can
// drive the test stage to the finish and then stand still, climbs, brakes,
// runs straight and keeps its line after a steering tap.
#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>

#include "engine/audio/AudioSource.h"
#include "engine/physics/CapsuleCollider.h"
#include "engine/physics/Collider.h"
#include "engine/physics/MeshCollider.h"
#include "engine/physics/TruckWheel.h"
#include "engine/render/MeshRenderer.h"
#include "stage/course_fixture.h"
#include "truck/AR_bar.h"
#include "truck/Autopilot.h"
#include "truck/camFollow.h"
#include "truck/wheelAnimate.h"

namespace {

namespace fs = std::filesystem;

const std::string kRoot = fs::path(TRAILRIG_ASSETS_DIR).parent_path().string();
const char* kCars[] = {"RW1_1-5", "RW1B_1-5", "RW1C_1-5", "RW2_1-5", "RW3_1-5", "DEF"};

int run(const std::string& cmd, std::string& out) {
    FILE* p = popen((cmd + " 2>&1").c_str(), "r");
    std::array<char, 4096> buf;
    while (size_t k = fread(buf.data(), 1, buf.size(), p))
        out.append(buf.data(), k);
    return WEXITSTATUS(pclose(p));
}

TEST(StageContent, GeneratedFilesAreCurrent) {
    std::string out;
    EXPECT_EQ(run("python3 " + kRoot + "/tools/gen_stage.py --check", out), 0) << out;
}

TEST(StageContent, TheCheckNamesAFileThatDiffers) {
    fs::path tmp = fs::path(::testing::TempDir()) / "stage_content_check";
    fs::remove_all(tmp);
    std::string out;
    ASSERT_EQ(run("python3 " + kRoot + "/tools/gen_stage.py --assets " + tmp.string(), out), 0)
        << out;
    std::ofstream(tmp / "Cars" / "DEF.json", std::ios::app) << " ";
    out.clear();
    EXPECT_EQ(run("python3 " + kRoot + "/tools/gen_stage.py --check --assets " + tmp.string(), out),
              1);
    EXPECT_NE(out.find("Cars/DEF.json"), std::string::npos) << out;
    EXPECT_EQ(out.find("RW1_1-5"), std::string::npos) << out;
}

class TruckTemplates : public stagetest::StageTest {};

TEST_F(TruckTemplates, EveryCarOfTheCatalogueIsACompleteTruck) {
    std::set<float> torques, speeds;
    for (const char* id : kCars) {
        SCOPED_TRACE(id);
        tr::Object* root = engine->instantiate(std::string("Cars/") + id);
        ASSERT_TRUE(root);
        carDriver* c = root->get<carDriver>();
        ASSERT_TRUE(c);
        ASSERT_GE(c->wheels.size(), 4u);
        EXPECT_TRUE(c->RB && c->RB->object() == root);
        EXPECT_FALSE(c->powerCurve.empty());
        EXPECT_TRUE(c->sndEngine && c->sndEngine->clip.loaded());
        EXPECT_TRUE(c->taillights && c->mtlTLOn && c->mtlTLOff && c->mtlTLOn != c->mtlTLOff);
        EXPECT_TRUE(c->tlHalo);
        EXPECT_TRUE(c->indicator);
        EXPECT_GE(c->fwFrictionBonus, 0.0f) << "below 0 the truck never grips on G1";
        size_t steer = 0, power = 0;
        for (auto& w : c->wheels) {
            ASSERT_TRUE(w.wc);
            steer += w.steer;
            power += w.power;
            auto* rim = w.wc->object()->getInChildren<tr::CapsuleCollider>();
            ASSERT_TRUE(rim);
            EXPECT_TRUE(rim->object()->hasTag("Player"));
        }
        EXPECT_GE(steer, 2u);
        EXPECT_GE(power, 2u);
        EXPECT_EQ(root->getAll<AR_bar>().size(), c->wheels.size() / 2);
        int meshes = 0, playerColliders = 0;
        std::vector<tr::Object*> stack{root};
        while (!stack.empty()) {
            tr::Object* o = stack.back();
            stack.pop_back();
            if (o->get<wheelAnimate>()) ++meshes;
            for (tr::Collider* col : o->getAll<tr::Collider>()) {
                EXPECT_TRUE(o->hasTag("Player")) << o->path();
                ++playerColliders;
                (void)col;
            }
            for (tr::Object* ch : o->children())
                stack.push_back(ch);
        }
        EXPECT_EQ(meshes, static_cast<int>(c->wheels.size()));
        EXPECT_GT(playerColliders, static_cast<int>(c->wheels.size()));
        torques.insert(c->torque);
        speeds.insert(c->topSpeed);
        engine->destroy(root);
        frames(1);
    }
    EXPECT_GE(torques.size(), 4u);
    EXPECT_GE(speeds.size(), 4u);
}

// Each truck of the catalogue, driven by the autopilot through the boot flow.
class EveryTruckDrives : public stagetest::CourseTest,
                         public ::testing::WithParamInterface<const char*> {
  protected:
    // The record choosing stage 1 with this truck.
    DATA* record() {
        DATA* d = bootRecord();
        d->lvlType = 1;
        d->currLevel = 1;
        d->lvlCar = GetParam();
        return d;
    }
};

TEST_P(EveryTruckDrives, FinishesTheTestStageAndThenStandsStill) {
    record()->lvlLocation = 3;
    ASSERT_TRUE(loadScene("proving"));
    auto* ap = engine->module<Autopilot>();
    ap->setOn(true);
    int resetsBefore = ap->resets();
    for (int i = 0; i < 60 * 60 && !(gc() && gc()->FINISH); ++i)
        frames(1);
    ap->setOn(false);
    ASSERT_TRUE(gc()->FINISH) << "still at checkpoint " << gc()->activeWP;
    EXPECT_EQ(truck()->name(), GetParam());
    EXPECT_EQ(ap->resets(), resetsBefore) << "the autopilot needed the reset button";
    EXPECT_LT(gc()->stageTime(), 15.0f);
    EXPECT_GT(prefs().getFloat("lvlTimeN31"), 0.0f);
    // The finish brakes every wheel: it comes to rest and stays there.
    simulate(6.0);
    tr::Vec3 p = truck()->position();
    float h = tr::heading(truck()->rotation());
    simulate(5.0);
    EXPECT_LT(glm::length(truck()->position() - p), 0.02f);
    EXPECT_LT(std::fabs(tr::deltaAngle(h, tr::heading(truck()->rotation()))), 0.5f);
    EXPECT_GT(truck()->up().y, 0.95f);
}

TEST_P(EveryTruckDrives, ClimbsTheSteepestStageSlopeFromRestAndHoldsOnIt) {
    // The location generator allows ground up to a slope of 0.32 on a stage.
    const float deg = glm::degrees(std::atan(0.32f));
    record();
    stagetest::CourseSpec s;
    s.gates = {{0, 0, 0},
               {0, 60 * std::sin(glm::radians(deg)), 60 * std::cos(glm::radians(deg)), 0, true}};
    // A hill of that slope through the start, rising toward +z (top face through the origin).
    const float thick = 2, len = 120;
    s.extra = nlohmann::json::array(
        {{{"name", "Hill"},
          {"tag", "G1"},
          {"layer", "Ground"},
          {"position",
           {0, -thick / 2 * std::cos(glm::radians(deg)), thick / 2 * std::sin(glm::radians(deg))}},
          {"rotation", {-deg, 0, 0}},
          {"components", {{{"type", "BoxCollider"}, {"size", {12, thick, len}}}}}}});
    build(s);
    tr::Object* start = at("Course/CP0");
    start->setRotation(tr::angleAxis(-deg, tr::kRight)); // the start lies on the hill
    car()->resetCar(start);
    simulate(1.0);
    startLevel();
    simulate(2.0); // no throttle: the wheels brake and the parking hold takes it
    tr::Vec3 parked = truck()->position();
    simulate(3.0);
    EXPECT_LT(glm::length(truck()->position() - parked), 0.03f) << "it slid down the hill";
    hold("FW", 1);
    simulate(4.0);
    tr::Vec3 up = truck()->position() - parked;
    EXPECT_GT(up.z, 8.0f) << "it did not climb";
    EXPECT_GT(up.y, 2.5f);
    EXPECT_GT(truck()->up().y, 0.9f);
}

TEST_P(EveryTruckDrives, BrakesHardOnThePedalBackAndThenReverses) {
    record();
    stagetest::CourseSpec s;
    s.gates = {{0, 0, 0}, {60, 0, 200}, {-60, 0, 200, 0, true}}; // nothing in the way
    build(s);
    frames(30);
    startLevel();
    hold("FW", 1);
    simulate(3.0);
    float v0 = glm::dot(body()->velocity(), truck()->forward());
    ASSERT_GT(v0, 8.0f);
    hold("FW", 0);
    hold("BW", 1);
    float stopped = -1;
    for (int i = 0; i < 240 && stopped < 0; ++i) {
        frames(1);
        if (glm::dot(body()->velocity(), truck()->forward()) < 0.05f) stopped = (i + 1) / 60.0f;
    }
    ASSERT_GT(stopped, 0) << "still rolling forward after 4 s";
    EXPECT_LT(stopped, v0 / 4.0f) << "braking slower than 4 units/s^2"; // a firm stop
    // Shortest difference: a heading just left of north reads near 360.
    EXPECT_NEAR(tr::deltaAngle(0, tr::heading(truck()->rotation())), 0, 5)
        << "it swerved while braking";
    simulate(1.5);
    EXPECT_LT(glm::dot(body()->velocity(), truck()->forward()), -1.0f) << "it does not reverse";
}

TEST_P(EveryTruckDrives, RunsStraightAtTopSpeedOverARoadMesh) {
    record();
    stagetest::CourseSpec s;
    s.gates = {{0, 11.3f, -180}, {0, 1, 185}, {0, 1, 190, 0, true}};
    build(s);
    // A road deck as the location generator lays it: 2 m quads split on a
    // diagonal, wound clockwise seen from above, dipping gently as quays do.
    std::vector<tr::Vec3> v;
    std::vector<uint32_t> idx;
    // Slope: down 10 %, easing through a hollow to up 10 %, over a crest, flat.
    auto slope = [](float z) {
        if (z < -60) return -0.1f;
        if (z < 60) return 0.1f * z / 60;
        if (z < 100) return 0.1f;
        return std::max(0.1f * (160 - z) / 60, 0.0f);
    };
    float h = 12;
    for (int k = 0; k <= 190; ++k) {
        float z = -190 + 2.0f * k;
        v.push_back({-4, h, z});
        v.push_back({4, h, z});
        h += 2 * slope(z + 1);
    }
    for (uint32_t k = 0; k + 1 < v.size() / 2; ++k) {
        uint32_t a = 2 * k, b = a + 1, c = a + 2, e = a + 3;
        idx.insert(idx.end(), {a, c, b, b, c, e});
    }
    tr::Object* deck = engine->createObject("Deck");
    deck->setTag("G2");
    deck->setLayer(tr::LayerGround);
    deck->add<tr::MeshCollider>()->setTriangles(v, idx);
    frames(30);
    startLevel();
    hold("FW", 1);
    float maxRoll = 0;
    while (truck()->position().z < 180 && gc()->stageTime() < 45) {
        frames(1);
        float roll = std::asin(std::clamp(truck()->right().y, -1.0f, 1.0f));
        maxRoll = std::max(maxRoll, glm::degrees(std::fabs(roll)));
    }
    EXPECT_GT(truck()->position().z, 180) << "it did not get there";
    EXPECT_LT(maxRoll, 1.0f) << "the deck threw it";
    EXPECT_NEAR(truck()->position().x, 0, 1.0f) << "it veered";
}

// Handling: on dry flat ground a 0.25 s tap of full lock (and back) leaves
// every truck pointing where it goes, whether the throttle stays down or is
// lifted after it: its slip angle (between its heading and the way it
// travels) stays under kMaxSlip. Tapped at 14 units/s, while it still pulls
// hard, and at its top speed.
constexpr float kMaxSlip = 12.0f;

TEST_P(EveryTruckDrives, KeepsItsLineAfterAFullLockTap) {
    struct Case {
        const char* ground;
        bool top;       // at its top speed; else at 14 (or just under its top speed)
        float throttle; // after the tap
    };
    std::vector<Case> cases;
    for (const char* g : {"G1", "G2"})
        for (bool top : {false, true})
            for (float thr : {1.0f, 0.0f})
                cases.push_back({g, top, thr});
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.ground) + (c.top ? " at top speed" : " at 14") +
                     (c.throttle > 0 ? ", throttle on" : ", throttle off"));
        TearDown();
        SetUp();
        record();
        stagetest::CourseSpec s;
        s.floorTag = c.ground;
        s.gates = {{0, 0, -190}, {0, 0, 195}, {0, 0, 198, 0, true}};
        build(s);
        frames(30);
        startLevel();
        hold("FW", 1);
        float v = 0;
        if (c.top) {
            float before = -1;
            for (int i = 0; i < 48 && v - before > 0.002f; ++i) {
                before = v;
                simulate(0.25);
                v = glm::length(body()->velocity());
            }
            ASSERT_GT(v, car()->topSpeed * 0.85f) << "it never got near its top speed";
        } else {
            float want = std::min(14.0f, car()->topSpeed * 0.95f);
            for (int i = 0; i < 60 * 12 && v < want; ++i) {
                frames(1);
                v = glm::length(body()->velocity());
            }
            ASSERT_GE(v, want);
        }
        float heading0 = tr::heading(truck()->rotation());
        hold("R", 1);
        simulate(0.25);
        hold("R", 0);
        hold("FW", c.throttle);
        float maxSlip = 0;
        for (int i = 0; i < 60 * 3; ++i) {
            frames(1);
            tr::Vec3 vel = body()->velocity();
            tr::Vec3 fwd = truck()->forward();
            if (std::hypot(vel.x, vel.z) < 2) break;
            float travel = glm::degrees(std::atan2(vel.x, vel.z));
            float facing = glm::degrees(std::atan2(fwd.x, fwd.z));
            maxSlip = std::max(maxSlip, std::fabs(tr::deltaAngle(travel, facing)));
        }
        EXPECT_LT(maxSlip, kMaxSlip);
        EXPECT_GT(truck()->up().y, 0.9f) << "it rolled over";
        EXPECT_GT(tr::deltaAngle(heading0, tr::heading(truck()->rotation())), 3.0f)
            << "the tap did not turn it right";
    }
}

// The chase camera down a long steep stage road (a grade of 0.2) at 14
// units/s: its height follows the falling truck closely enough that it looks
// down at the truck at under kMaxDown degrees, with the road ahead in view,
// and it never reads the slope behind as a blocked view.
constexpr float kMaxDown = 35.0f;

TEST_P(EveryTruckDrives, TheChaseCameraKeepsTheRoadAheadOnASteepDescent) {
    const float grade = 0.2f, deg = glm::degrees(std::atan(grade));
    record();
    stagetest::CourseSpec s;
    // A slope falling toward +z from a start high above the floor.
    const float top = 90, thick = 2, len = 700;
    s.gates = {{0, top, 0}, {0, top - 300 * grade, 300, 0, true}};
    s.extra = nlohmann::json::array(
        {{{"name", "Slope"},
          {"tag", "G1"},
          {"layer", "Ground"},
          {"position",
           {0, top - thick / 2 * std::cos(glm::radians(deg)),
            -thick / 2 * std::sin(glm::radians(deg))}},
          {"rotation", {deg, 0, 0}},
          {"components", {{{"type", "BoxCollider"}, {"size", {14, thick, len}}}}}}});
    build(s);
    tr::Object* start = at("Course/CP0");
    start->setRotation(tr::angleAxis(deg, tr::kRight)); // the start lies on the slope
    car()->resetCar(start);
    simulate(1.0);
    startLevel();
    camFollow* cam = gc()->camScript.get();
    float worst = 0;
    for (int i = 0; i < 60 * 12 && truck()->position().z < 250; ++i) {
        // A driver holding 14 on the way down.
        float v = glm::length(body()->velocity());
        hold("FW", v < 14 ? 1.0f : 0.0f);
        hold("BW", v > 14.5f ? 0.3f : 0.0f);
        frames(1);
        if (truck()->position().z < 40) continue; // under way, the camera settled behind
        tr::Vec3 d = cam->object()->position() - truck()->position();
        worst = std::max(worst, glm::degrees(std::atan2(d.y, std::hypot(d.x, d.z))));
        ASSERT_EQ(cam->height, 0.75f) << "the slope behind read as a blocked view";
    }
    EXPECT_GT(truck()->position().z, 120) << "it did not get far";
    EXPECT_LT(worst, kMaxDown);
}

INSTANTIATE_TEST_SUITE_P(Catalogue, EveryTruckDrives, ::testing::ValuesIn(kCars),
                         [](const auto& info) {
                             std::string s = info.param;
                             for (char& ch : s)
                                 if (!isalnum(static_cast<unsigned char>(ch))) ch = '_';
                             return s;
                         });

} // namespace

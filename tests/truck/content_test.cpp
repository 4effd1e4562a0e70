// The truck templates and the stage content: generated files are current,
// every car of the catalogue is a complete truck, and every one of them can
// drive the test stage to the finish and then stand still.
#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>

#include "platform/AudioSource.h"
#include "platform/CapsuleCollider.h"
#include "platform/Collider.h"
#include "platform/MeshRenderer.h"
#include "platform/TruckWheel.h"
#include "stage/course_fixture.h"
#include "truck/AR_bar.h"
#include "truck/Autopilot.h"
#include "truck/wheelAnimate.h"

namespace {

namespace fs = std::filesystem;

const std::string kRoot = fs::path(TRAILRIG_ASSETS_DIR).parent_path().string();
const char* kCars[] = {"RW1_1-5", "RW1B_1-5", "RW1C_1-5", "RW2_1-5", "RW3_1-5", "DEF"};

int run(const std::string& cmd, std::string& out) {
    FILE* p = popen((cmd + " 2>&1").c_str(), "r");
    std::array<char, 4096> buf;
    while (size_t k = fread(buf.data(), 1, buf.size(), p)) out.append(buf.data(), k);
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
    ASSERT_EQ(run("python3 " + kRoot + "/tools/gen_stage.py --assets " + tmp.string(), out), 0) << out;
    std::ofstream(tmp / "Cars" / "DEF.json", std::ios::app) << " ";
    out.clear();
    EXPECT_EQ(run("python3 " + kRoot + "/tools/gen_stage.py --check --assets " + tmp.string(), out), 1);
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
            for (tr::Object* ch : o->children()) stack.push_back(ch);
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
class EveryTruckDrives : public stagetest::CourseTest, public ::testing::WithParamInterface<const char*> {};

TEST_P(EveryTruckDrives, FinishesTheTestStageAndThenStandsStill) {
    DATA* d = bootRecord();
    d->lvlType = 1;
    d->currLevel = 1;
    d->lvlLocation = 3;
    d->lvlCar = GetParam();
    ASSERT_TRUE(loadScene("proving"));
    auto* ap = engine->module<Autopilot>();
    ap->setOn(true);
    int resetsBefore = ap->resets();
    for (int i = 0; i < 60 * 60 && !(gc() && gc()->FINISH); ++i) frames(1);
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

INSTANTIATE_TEST_SUITE_P(Catalogue, EveryTruckDrives, ::testing::ValuesIn(kCars),
                         [](const auto& info) {
                             std::string s = info.param;
                             for (char& ch : s)
                                 if (!isalnum(static_cast<unsigned char>(ch))) ch = '_';
                             return s;
                         });

} // namespace

// Racing the best run in play: the test location's stage and the test course,
// with the game-state record, driven by the autopilot as a player would. A
// recorded run plays back at the clock, pauses with it and goes after its
// finish; splits and the finish difference say who is ahead; only a new best
// replaces the ghost; a ghost that cannot be read is put aside; and the ghost
// never changes the run it races.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "course/Car.h"
#include "course/MainControl.h"
#include "engine/physics/Collider.h"
#include "engine/physics/TruckWheel.h"
#include "engine/render/MeshRenderer.h"
#include "engine/ui/Gui.h"
#include "engine/ui/UiSystem.h"
#include "file_access.h"
#include "ghost/CourseGhost.h"
#include "ghost/GhostFile.h"
#include "ghost/GhostOption.h"
#include "ghost/StageGhost.h"
#include "stage/course_fixture.h"
#include "truck/Autopilot.h"

namespace {

namespace fs = std::filesystem;

std::string bytesAt(const std::string& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

class GhostStage : public stagetest::CourseTest {
  protected:
    DATA* d = nullptr;
    void SetUp() override {
        CourseTest::SetUp();
        d = stageRecord(1, {0, 0, 0, 0});
        ASSERT_TRUE(d);
    }
    StageGhost* ghost() const {
        tr::Object* o = find("Ghost");
        return o ? o->get<StageGhost>() : nullptr;
    }
    std::string file() const { return engine->dataDir() + "/ghosts/lvlTimeN01.ghost"; }
    Autopilot& autopilot() const { return *engine->module<Autopilot>(); }

    // Plays the test location's stage: the level starts, the truck waits
    // `idle` seconds and the autopilot drives to the finish. `each` runs after
    // every frame. Returns the finish time.
    float play(float idle, const std::function<void()>& each = {}) {
        autopilot().setOn(false);
        EXPECT_TRUE(loadScene("proving"));
        frames(20);
        EXPECT_TRUE(gc() && ghost());
        if (!gc() || !ghost()) return 0;
        gc()->startLevel();
        for (int i = 0; i < static_cast<int>(idle * 60); ++i) {
            frames(1);
            if (each) each();
        }
        autopilot().setOn(true);
        for (int i = 0; i < 60 * 120 && !gc()->FINISH; ++i) {
            frames(1);
            if (each) each();
        }
        EXPECT_TRUE(gc()->FINISH);
        frames(2);
        autopilot().setOn(false);
        return gc()->stageTime();
    }
};

TEST_F(GhostStage, ARecordedRunPlaysBackAtTheClockPausesWithItAndGoesAfterItsFinish) {
    struct Seen {
        float clock;
        tr::Vec3 pos;
        tr::Quat rot;
        tr::Vec3 wheel; // a front wheel mesh, in the truck's frame
    };
    std::vector<Seen> seen;
    float best = play(0.5f, [&] {
        if (gc()->START || gc()->FINISH) return;
        tr::Object* t = truck();
        tr::Object* w = t->findChild("MeshFL");
        seen.push_back(
            {gc()->stageTime(), t->position(), t->rotation(), t->toLocalPoint(w->position())});
    });
    ASSERT_TRUE(fs::exists(file()));
    EXPECT_FALSE(ghost()->racing()); // the first run has nothing to race
    EXPECT_TRUE(ghost()->finishText().empty());

    // The second run stands still at the start: the ghost drives away from it.
    ASSERT_TRUE(loadScene("proving"));
    frames(20);
    ASSERT_TRUE(ghost()->racing());
    tr::Object* g = ghost()->ghostCar().root();
    ASSERT_TRUE(g);
    EXPECT_FLOAT_EQ(ghost()->ghost().runTime, best);
    gc()->startLevel();
    size_t at = 0;
    float worst = 0, worstAngle = 0, worstWheel = 0;
    bool paused = false;
    while (gc()->stageTime() < best + 1) {
        frames(1);
        float t = gc()->stageTime();
        if (!paused && t > best / 2) {
            // A pause holds the ghost where it is.
            paused = true;
            gc()->pause();
            tr::Vec3 held = g->position();
            frames(40);
            EXPECT_EQ(g->position(), held);
            EXPECT_EQ(gc()->stageTime(), t);
            gc()->pause();
            continue;
        }
        if (t > best + 0.05f) {
            EXPECT_FALSE(g->activeInHierarchy()) << "still shown at " << t;
            continue;
        }
        while (at + 1 < seen.size() && seen[at + 1].clock <= t)
            ++at;
        if (at + 1 >= seen.size() || seen[at].clock > t) continue;
        // The truck between the two frames around the clock.
        const Seen &a = seen[at], &b = seen[at + 1];
        float f = (t - a.clock) / (b.clock - a.clock);
        tr::Vec3 p = glm::mix(a.pos, b.pos, f);
        tr::Quat r = glm::slerp(a.rot, b.rot, f);
        worst = std::max(worst, glm::length(g->position() - p));
        worstAngle = std::max(
            worstAngle,
            glm::degrees(2 * std::acos(std::min(1.0f, std::fabs(glm::dot(r, g->rotation()))))));
        tr::Object* wheel = g->findChild("Wheel0");
        worstWheel = std::max(worstWheel, glm::length(g->toLocalPoint(wheel->position()) -
                                                      glm::mix(a.wheel, b.wheel, f)));
        EXPECT_TRUE(g->activeInHierarchy());
        // Fainter only while it overlaps the truck standing at the start.
        float apart = glm::length(g->position() - truck()->position());
        if (apart < 0.5f) {
            EXPECT_TRUE(ghost()->ghostCar().faint()) << t;
        } else if (apart > 3) {
            EXPECT_FALSE(ghost()->ghostCar().faint()) << t;
        }
    }
    EXPECT_TRUE(paused);
    // Within what 25 samples a second and the file's steps leave (a truck on
    // rough ground, against its own frames 60 a second); one sample off would be 0.6.
    EXPECT_LT(worst, 0.05f);
    EXPECT_LT(worstAngle, 3.0f);
    EXPECT_LT(worstWheel, 0.04f);
    EXPECT_FALSE(gc()->FINISH);
}

TEST_F(GhostStage, BeatingTheGhostShowsNegativeSplitsAndOnlyANewBestReplacesIt) {
    // Splits as they appear at the checkpoints, with the finish difference.
    auto splits = [&](float idle) {
        std::vector<std::string> shown;
        std::string last;
        play(idle, [&] {
            const std::string& s = ghost()->splitText();
            if (!s.empty() && s != last) shown.push_back(s);
            last = s;
        });
        shown.push_back(ghost()->finishText());
        return shown;
    };
    std::vector<std::string> first = splits(2.0f);
    EXPECT_EQ(first, std::vector<std::string>{""}); // nothing to race the first time
    float slow = prefs().getFloat("lvlTimeN01");
    std::string slowGhost = bytesAt(file());
    ASSERT_FALSE(slowGhost.empty());

    std::vector<std::string> faster = splits(0);
    ASSERT_GE(faster.size(), 2u); // the middle checkpoint and the finish
    for (auto& s : faster)
        EXPECT_EQ(s.rfind("\xE2\x88\x92", 0), 0u) << s; // "−1.9": ahead
    float fast = prefs().getFloat("lvlTimeN01");
    EXPECT_LT(fast, slow - 1);
    EXPECT_TRUE(ghost()->keptThisRun());
    std::string fastGhost = bytesAt(file());
    EXPECT_NE(fastGhost, slowGhost);
    GhostRun kept;
    std::string error;
    ASSERT_TRUE(GhostFile::decode(fastGhost, GhostRun::Kind::Stage, kept, error)) << error;
    EXPECT_FLOAT_EQ(kept.runTime, fast);
    EXPECT_EQ(kept.carId, "RW1_1-5");

    // Slower than the best: behind at every split, and the ghost stays.
    std::vector<std::string> slower = splits(1.0f);
    for (auto& s : slower)
        EXPECT_EQ(s[0], '+') << s;
    EXPECT_FALSE(ghost()->keptThisRun());
    EXPECT_EQ(bytesAt(file()), fastGhost);
}

TEST_F(GhostStage, TheGhostDoesNotChangeTheRunItRaces) {
    float alone = play(0);
    std::string ghostBytes = bytesAt(file());
    ASSERT_FALSE(ghostBytes.empty());
    // The same run again from a fresh start, now against its own ghost, and
    // with the option off.
    for (bool on : {true, false}) {
        SCOPED_TRACE(on);
        TearDown();
        SetUp();
        fs::create_directories(fs::path(file()).parent_path());
        std::ofstream(file(), std::ios::binary) << ghostBytes;
        prefs().setFloat("lvlTimeN01", alone);
        if (!on) prefs().setInt(GhostOption::kKey, 1);
        float raced = play(0);
        EXPECT_EQ(ghost()->racing(), on);
        EXPECT_EQ(raced, alone);
        EXPECT_EQ(ghost()->finishText(), on ? "0.0" : "");
    }
}

TEST_F(GhostStage, TheGhostIsASeeThroughCarOfFiveMeshesAndNothingElse) {
    play(0);
    ASSERT_TRUE(loadScene("proving"));
    frames(20);
    tr::Object* g = ghost()->ghostCar().root();
    ASSERT_TRUE(g);
    std::vector<tr::Object*> parts{g};
    for (tr::Object* c : g->children())
        parts.push_back(c);
    EXPECT_EQ(parts.size(), 5u); // body and four wheels: five draw calls
    const tr::Material* shared = nullptr;
    for (tr::Object* o : parts) {
        SCOPED_TRACE(o->name());
        ASSERT_EQ(o->components().size(), 1u); // no collider, body, sound or script
        auto* mr = o->get<tr::MeshRenderer>();
        ASSERT_TRUE(mr);
        EXPECT_FALSE(mr->castShadow());
        EXPECT_TRUE(mr->drawMaterial().transparent);
        EXPECT_LT(mr->drawMaterial().color.a, 0.5f);
        EXPECT_GT(mr->meshData()->triangleCount(), 10u);
        if (shared) {
            EXPECT_EQ(&mr->drawMaterial(), shared);
        }
        shared = &mr->drawMaterial();
        EXPECT_TRUE(o->children().empty() || o == g);
    }
}

TEST_F(GhostStage, ADamagedGhostIsPutAsideAndTheNextBestIsKept) {
    fs::create_directories(fs::path(file()).parent_path());
    std::ofstream(file(), std::ios::binary) << "TRGH but not really";
    float t = play(0);
    EXPECT_FALSE(ghost()->racing());
    EXPECT_TRUE(logged("kept as " + file() + ".bad"));
    EXPECT_EQ(bytesAt(file() + ".bad"), "TRGH but not really");
    GhostRun kept;
    std::string error;
    ASSERT_TRUE(GhostFile::decode(bytesAt(file()), GhostRun::Kind::Stage, kept, error)) << error;
    EXPECT_FLOAT_EQ(kept.runTime, t);
}

TEST_F(GhostStage, AGhostThatCannotBeReadIsLeftAloneAndNotWrittenOver) {
    // A folder in its place, and a file without permissions (as a player, not root).
    for (bool folder : {true, false}) {
        SCOPED_TRACE(folder ? "a folder" : "no permission");
        TearDown();
        SetUp();
        filetest::WithoutFileOverride asPlayer;
        if (!folder && !asPlayer.ok()) continue;
        fs::create_directories(fs::path(file()).parent_path());
        if (folder) {
            fs::create_directories(file());
        } else {
            std::ofstream(file(), std::ios::binary) << "a ghost out of reach";
            fs::permissions(file(), fs::perms::none);
        }
        play(0);
        EXPECT_TRUE(logged(folder ? "is not a regular file" : "Permission denied")) << allLog();
        EXPECT_FALSE(ghost()->keptThisRun());
        EXPECT_FALSE(fs::exists(file() + ".bad"));
        fs::permissions(file(), fs::perms::owner_all, fs::perm_options::add);
        if (folder)
            EXPECT_TRUE(fs::is_directory(file()));
        else
            EXPECT_EQ(bytesAt(file()), "a ghost out of reach");
    }
}

// At a low frame rate a driven wheel turns more than half a turn between two
// frames; its own speed says which way, so the ghost's wheel does not turn back.
TEST_F(GhostStage, AFastWheelIsRecordedTurningTheWayItTurns) {
    ASSERT_TRUE(loadScene("proving"));
    frames(20);
    gc()->startLevel();
    hold("FW", 1);
    const double dt = 1.0 / 12;
    frames(24, dt); // up to speed
    GhostRecorder rec;
    rec.start(truck(), GhostRun::Kind::Stage, "RW1_1-5");
    auto* wheel = truck()->findChild("WheelRL")->get<tr::TruckWheel>();
    float turned = 0, fastest = 0;
    for (int i = 0; i < 36 && !gc()->FINISH; ++i) {
        frames(1, dt);
        rec.frame(gc()->stageTime(), static_cast<float>(dt));
        if (i > 0) turned += wheel->rpm() * 6 * static_cast<float>(dt);
        fastest = std::max(fastest, std::fabs(wheel->rpm()) * 6 * static_cast<float>(dt));
    }
    ASSERT_GT(fastest, 200); // degrees a frame: past what the angle alone can tell
    const GhostRun& run = rec.run();
    ASSERT_GT(run.sampleCount(), 10u);
    GhostPose first, last;
    run.sample(0, first);
    run.sample(run.sampleCount() - 1, last);
    size_t rl = 2; // the wheel visuals in template order: FL, FR, RL, RR
    EXPECT_NEAR(last.wheels[rl].spin - first.wheels[rl].spin, turned, std::fabs(turned) * 0.15f);
}

TEST_F(GhostStage, OffInTheOptionsThereIsNoGhostButTheBestRunIsStillKept) {
    play(1);
    prefs().setInt(GhostOption::kKey, 1);
    std::vector<std::string> shown;
    play(0, [&] {
        if (!ghost()->splitText().empty()) shown.push_back(ghost()->splitText());
        tr::Gui* gui = tr::Gui::current();
        for (auto& r : gui ? gui->lastPass() : std::vector<tr::GuiRecord>{})
            EXPECT_EQ(r.text.find("\xE2\x88\x92"), std::string::npos);
    });
    EXPECT_TRUE(shown.empty());
    EXPECT_FALSE(ghost()->racing());
    EXPECT_FALSE(ghost()->ghostCar().made());
    EXPECT_TRUE(ghost()->finishText().empty());
    EXPECT_TRUE(ghost()->keptThisRun()); // faster: kept for when it is on again
}

TEST_F(GhostStage, ASceneStartedOnItsOwnOrFreeDrivingHasNoGhost) {
    d->lvlType = 0; // free driving
    ASSERT_TRUE(loadScene("proving"));
    frames(20);
    gc()->startLevel();
    simulate(2);
    EXPECT_FALSE(ghost()->racing());
    EXPECT_FALSE(fs::exists(fs::path(file()).parent_path()));
}

TEST_F(GhostStage, TheSplitIsDrawnUnderTheTimerForTwoSeconds) {
    play(1);
    tr::GuiRect timer, label;
    std::string split;
    float shownFor = 0;
    play(0, [&] {
        const std::string& s = ghost()->splitText();
        if (s.empty()) return;
        shownFor += 1.0f / 60;
        if (!split.empty()) return;
        split = s;
        for (const tr::GuiRecord& r : tr::Gui::current()->lastPass())
            if (r.kind == "label" && r.text == s) label = r.rect;
        timer = *tr::UiSystem::current()->screenRectOf(gc()->objTimer.get());
    });
    ASSERT_FALSE(split.empty());
    EXPECT_GE(label.y, timer.y + timer.h);
    EXPECT_LT(label.y, timer.y + 2 * timer.h);
    EXPECT_NEAR(label.center().x, timer.center().x, 4);
    EXPECT_NEAR(shownFor, GhostRace::kSplitSeconds, 0.05);

    struct Case {
        float seconds;
        const char* text;
        int sign; // -1 green, 1 red, 0 white
    } cases[] = {{-1.3f,
                  "\xE2\x88\x92"
                  "1.3",
                  -1},
                 {0.8f, "+0.8", 1},
                 {0.04f, "0.0", 0},
                 {-0.04f, "0.0", 0},
                 {-0.06f,
                  "\xE2\x88\x92"
                  "0.1",
                  -1},
                 {75.25f, "+75.3", 1}};
    for (auto& c : cases) {
        EXPECT_EQ(GhostRace::differenceText(c.seconds), c.text);
        EXPECT_EQ(GhostRace::differenceSign(c.seconds), c.sign);
    }
}

// ---- the option ---------------------------------------------------------------------------

TEST_F(GhostStage, TheOptionRowShowsAndStoresTheSettingUnderItsOwnKey) {
    ASSERT_TRUE(loadScene("menu"));
    frames(5);
    tr::Object* row = find("rowGhost");
    ASSERT_TRUE(row);
    auto* opt = row->get<GhostOption>();
    ASSERT_TRUE(opt);
    engine->findIncludingInactive("pnlOptions")->setActive(true);
    frames(2);
    EXPECT_EQ(opt->txtGhost->text(), "ON");
    EXPECT_FALSE(prefs().has(GhostOption::kKey)); // nothing written until changed
    opt->setGhost();
    EXPECT_EQ(opt->txtGhost->text(), "OFF");
    EXPECT_EQ(prefs().getInt(GhostOption::kKey), 1);
    opt->setGhost();
    EXPECT_EQ(opt->txtGhost->text(), "ON");
    EXPECT_EQ(prefs().getInt(GhostOption::kKey), 0);
}

// ---- courses --------------------------------------------------------------------------------

class GhostCourse : public stagetest::StageTest {
  protected:
    void SetUp() override {
        StageTest::SetUp();
        ASSERT_TRUE(loadJson(stagetest::kRecordScene));
        frames(1);
        ASSERT_TRUE(DATA::gd);
    }
    CourseGhost* ghost() const { return find("Ghost")->get<CourseGhost>(); }
    float play(float idle, std::vector<std::string>* splits = nullptr) {
        auto& ap = *engine->module<Autopilot>();
        ap.setOn(false);
        EXPECT_TRUE(loadScene("level1"));
        frames(5);
        MainControl* mc = MainControl::mc.get();
        EXPECT_TRUE(mc && ghost());
        if (!mc || !ghost()) return 0;
        std::string err;
        EXPECT_TRUE(tr::Gui::current()->pressButton("btn_play", err)) << err;
        frames(2);
        EXPECT_FALSE(MainControl::START);
        simulate(idle);
        ap.setOn(true);
        std::string last;
        for (int i = 0; i < 60 * 90 && !MainControl::END; ++i) {
            frames(1);
            const std::string& s = ghost()->splitText();
            if (splits && !s.empty() && s != last) splits->push_back(s);
            last = s;
        }
        EXPECT_TRUE(MainControl::END);
        frames(2);
        ap.setOn(false);
        return mc->gameTime;
    }
};

TEST_F(GhostCourse, TheCourseCarRacesItsBestRunWithSplitsAtTheResetPoints) {
    float slow = play(1.5f);
    std::string path = engine->dataDir() + "/ghosts/timeL1.ghost";
    ASSERT_TRUE(fs::exists(path));
    std::vector<std::string> splits;
    float fast = play(0, &splits);
    EXPECT_LT(fast, slow);
    ASSERT_FALSE(splits.empty());
    for (auto& s : splits)
        EXPECT_EQ(s.rfind("\xE2\x88\x92", 0), 0u) << s;
    EXPECT_EQ(ghost()->finishText().rfind("\xE2\x88\x92", 0), 0u) << ghost()->finishText();
    EXPECT_TRUE(ghost()->racing());
    tr::Object* g = ghost()->ghostCar().root();
    ASSERT_TRUE(g);
    EXPECT_EQ(g->children().size(), 4u);
    EXPECT_EQ(ghost()->ghost().carId, "CourseCar");
    GhostRun kept;
    std::string error;
    ASSERT_TRUE(GhostFile::decode(bytesAt(path), GhostRun::Kind::Course, kept, error)) << error;
    EXPECT_FLOAT_EQ(kept.runTime, fast);
}

} // namespace

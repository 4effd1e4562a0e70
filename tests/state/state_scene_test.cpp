// Scene flow: boot to menu, the loading scene, the stage groups of a location
// scene, and the catalogue as the menu and the location scenes see it.
#include "state_fixture.h"

#include <cstdlib>

#include "engine/core/Loader.h"
#include "engine/core/Object.h"
#include "engine/ui/Gui.h"
#include "state/gameData.h"

namespace {

namespace fs = std::filesystem;
using statetest::StateTest;

// A location scene: four stage groups and a free group, all stored switched
// off; each group holds an object that an unhideStuff of the group switches on.
const char* kLocation = R"({"objects": [
  {"name": "Handler", "components": [{"type": "levelObjHandler",
     "lvlObjects": ["S1", "S2", "S3", "S4"], "frObjects": "FR"}]},
  {"name": "S1", "active": false},
  {"name": "S2", "active": false},
  {"name": "S3", "active": false, "components": [{"type": "unhideStuff", "stuff": ["S3/Checkpoints"]}],
   "children": [{"name": "Checkpoints", "active": false}]},
  {"name": "S4", "active": false},
  {"name": "FR", "active": false}
]})";

// Adds one location scene to the state fixture and two ways to watch it: playUntil records which
// scenes run, activeGroups records which groups are switched on.
class SceneFlow : public StateTest {
  protected:
    void SetUp() override {
        StateTest::SetUp();
        addScene("levelTest", kLocation);
    }
    // Plays frames until `scene` runs; the names of the scenes seen on the way.
    std::vector<std::string> playUntil(const std::string& scene) {
        // The scene running at the call comes first in the list. engine->loadScene only takes
        // effect in a later frame, so a caller that has just asked for a load still sees the old
        // scene here: "menu", "levelload", "levelTest".
        std::vector<std::string> seen{engine->sceneName()};
        // Ten frames at most, so a scene that never comes ends the loop instead of hanging the
        // test; callers check the list or the scene name afterwards. If the scene already runs, no
        // frame is played.
        for (int i = 0; i < 10 && engine->sceneName() != scene; ++i) {
            frame();
            if (seen.back() != engine->sceneName()) seen.push_back(engine->sceneName());
        }
        return seen;
    }
    std::vector<std::string> activeGroups() const {
        std::vector<std::string> on;
        // The groups are stored switched off, so the lookup has to include inactive objects. The
        // result keeps this fixed order, which lets tests compare it with a plain list; a group
        // that is absent is left out.
        for (const char* g : {"S1", "S2", "S3", "S4", "FR"})
            if (tr::Object* o = engine->findIncludingInactive(g); o && o->activeSelf())
                on.push_back(g);
        return on;
    }
};

TEST_F(SceneFlow, BootHandsOverToTheMenuKeepingOnlyTheRecord) {
    useRealMenu();
    restart();
    ASSERT_TRUE(engine->loadSceneNow("boot"));
    EXPECT_EQ(playUntil("menu"), (std::vector<std::string>{"boot", "menu"}));
    EXPECT_NE(engine->find("DATA"), nullptr);
    EXPECT_NE(engine->find("gameData"), nullptr); // the catalogue lives on the record's object
    // The lookup includes inactive objects, so a leftover that was merely switched off would fail
    // the test too.
    EXPECT_EQ(engine->findIncludingInactive("gameload"), nullptr);
    ASSERT_TRUE(DATA::gd);
    ASSERT_TRUE(gameData::gd);
    EXPECT_EQ(DATA::gd->lastLvlN.size(), 4u);
}

TEST_F(SceneFlow, TheLoadingSceneRestoresNormalTimeAndLoadsTheNamedScene) {
    boot();
    DATA::gd->levelToLoad = "levelTest";
    DATA::gd->lvlType = 1;
    DATA::gd->currLevel = 1;
    engine->loadScene("levelload");
    EXPECT_EQ(playUntil("levelTest"), (std::vector<std::string>{"menu", "levelload", "levelTest"}));

    // With game time stopped, the loading scene must still get through: playUntil counts frames,
    // not game seconds.
    engine->setTimeScale(0); // the stage is paused, then left for the menu
    DATA::gd->levelToLoad = "menu";
    engine->loadScene("levelload");
    EXPECT_EQ(playUntil("menu"), (std::vector<std::string>{"levelTest", "levelload", "menu"}));
    EXPECT_EQ(engine->timeScale(), 1.0f);
    double before = engine->gameTime();
    // A time scale of 1 alone would not show that the clock runs, so one frame has to move game
    // time forward.
    frame();
    EXPECT_GT(engine->gameTime(), before);
}

// A scene that fails to load never strands the player on the loading screen:
// the reason is logged once, a notice shows, and the game goes back to the
// menu, or to the boot scene when the menu itself failed.
TEST_F(SceneFlow, AFailedLoadShowsANoticeAndGoesBack) {
    addScene("broken", "{not json");
    // `reason` is a part of the log line expected for `scene`, and `back` is the scene the game
    // must return to.
    struct Case {
        std::string scene, reason, back;
    };
    // In order: a scene with no file, a file that does not parse, the loading scene asked to load
    // itself, and a menu whose file is removed, which leaves boot as the way back.
    std::vector<Case> cases{{"level99", "scenes/level99.json", "menu"},
                            {"broken", "scenes/broken.json", "menu"},
                            {"levelload", "cannot load itself", "menu"},
                            {"menu", "scenes/menu.json", "boot"}};
    for (auto& c : cases) {
        SCOPED_TRACE(c.scene);
        boot();
        if (c.scene == "menu") {
            fs::remove(assets / "scenes" / "menu.json");
            // The menu has just run in boot(), so a cached copy could be served and hide that its
            // file is gone.
            engine->loader().clearCache();
        }
        DATA::gd->levelToLoad = c.scene;
        // A value unlike the default, so that the check for {0, 2, 0, 0} after the return to boot
        // tells kept progress from a fresh record.
        DATA::gd->lastLvlN[1] = 2; // progress of this run
        // Emptied after boot(), so the count of reasons below covers this load alone.
        logLines.clear();
        engine->loadScene("levelload");
        frames(3);
        ASSERT_EQ(engine->sceneName(), "levelload");
        // Looks through the labels of the last GUI pass and gives the text of the first one that
        // reports a failed load, or an empty string when there is none.
        auto notice = [&] {
            for (const tr::GuiRecord& r : tr::Gui::current()->lastPass())
                if (r.kind == "label" && r.text.find("Could not load") != std::string::npos)
                    return r.text;
            return std::string();
        };
        EXPECT_NE(notice(), "");
        std::vector<std::string> seen{engine->sceneName()};
        // The notice stays up for a while, so this waits up to 300 frames, far more than
        // playUntil's ten.
        for (int i = 0; i < 60 * 5 && seen.back() != c.back; ++i) {
            frame();
            if (seen.back() != engine->sceneName()) seen.push_back(engine->sceneName());
        }
        EXPECT_EQ(seen, (std::vector<std::string>{"levelload", c.back}));
        // Each line that contains the reason adds one, so a failure logged again on every frame
        // would show up as a higher count.
        int reasons = 0;
        for (auto& l : logLines)
            reasons += l.find(c.reason) != std::string::npos;
        EXPECT_EQ(reasons, 1) << "the reason is logged once";
        if (c.back == "boot") {
            // The run starts again from a single record, with the progress it had.
            frame();
            // Destroyed objects can still be in the engine's list and are skipped. A second live
            // record would mean that the old one and the one of the new boot scene both stayed.
            int records = 0;
            for (auto& o : engine->objects())
                records += !o->destroyed() && o->get<DATA>() != nullptr;
            EXPECT_EQ(records, 1);
            EXPECT_EQ(DATA::gd->lastLvlN, (std::vector<int32_t>{0, 2, 0, 0}));
        }
        // Puts a menu back in place of the removed file, so a case added after this one could boot
        // again.
        if (c.scene == "menu") addScene("menu", R"({"objects": [{"name": "MenuStandIn"}]})");
    }
}

TEST_F(SceneFlow, TheLocationSceneSwitchesOnTheChosenGroupOnly) {
    struct Case {
        int32_t type, stage;
        std::vector<std::string> on;
    };
    // Type 0 gives the free group whatever the stage is: {0, 3} switches on FR, not S3. Types 1
    // and 2 both pick by stage number.
    std::vector<Case> cases{
        {0, 3, {"FR"}}, {1, 3, {"S3"}}, {2, 3, {"S3"}}, {1, 1, {"S1"}},
        {1, 4, {"S4"}}, {1, 5, {"S1"}}, {1, 0, {"S1"}}, // outside the list: stage 1
    };
    boot();
    for (auto& c : cases) {
        SCOPED_TRACE("lvlType " + std::to_string(c.type) + ", currLevel " +
                     std::to_string(c.stage));
        DATA::gd->lvlType = c.type;
        DATA::gd->currLevel = c.stage;
        DATA::gd->levelToLoad = "levelTest";
        logLines.clear();
        engine->loadScene("levelload");
        playUntil("levelTest");
        ASSERT_EQ(engine->sceneName(), "levelTest");
        EXPECT_EQ(activeGroups(), c.on);
        // The log names the number that was asked for, while the record is corrected to 1: stage 5
        // logs "stage 5", switches on S1 and leaves currLevel at 1.
        if (c.stage > 4 || c.stage < 1) {
            EXPECT_TRUE(loggedPart("no object group for stage " + std::to_string(c.stage)));
            EXPECT_EQ(DATA::gd->currLevel, 1);
        }
        // The chosen group's own creation work ran when it was switched on.
        tr::Object* cps = engine->findIncludingInactive("Checkpoints");
        ASSERT_NE(cps, nullptr);
        // Checkpoints is stored switched off below S3 and its own switch is read, so it is on only
        // if S3's unhideStuff ran. In the other cases it must stay off, as the component of an
        // inactive group does no work.
        EXPECT_EQ(cps->activeSelf(), c.on == std::vector<std::string>{"S3"});
        // Leaves the location scene before the next case. Otherwise playUntil("levelTest") would
        // find the old scene still running and return at once, before the new choice was loaded.
        engine->loadScene("menu");
        frame();
    }
}

TEST_F(SceneFlow, ALocationSceneStartedAloneIsDrivenFreely) {
    // No boot here, so no record exists to choose a group, and the free group is the fallback.
    restart();
    ASSERT_TRUE(engine->loadSceneNow("levelTest"));
    EXPECT_EQ(activeGroups(), (std::vector<std::string>{"FR"}));
    EXPECT_TRUE(loggedPart("no game-state record"));
}

TEST_F(SceneFlow, UnhideStuffWithNothingToShowDoesNothing) {
    // The component has no `stuff` list at all, and Hidden is there to show that nothing unrelated
    // gets switched on.
    addScene("empty", R"({"objects": [{"name": "U", "components": [{"type": "unhideStuff"}]},
                                       {"name": "Hidden", "active": false}]})");
    restart();
    ASSERT_TRUE(engine->loadSceneNow("empty"));
    frames(2);
    EXPECT_FALSE(engine->findIncludingInactive("Hidden")->activeSelf());
}

TEST_F(SceneFlow, TheCatalogueIsReadableInTheMenuAndInTheLocationScene) {
    boot();
    // Kept as a plain pointer to compare after the scene changes below, which shows that the same
    // catalogue object lived through them.
    gameData* gd = gameData::gd.get();
    ASSERT_NE(gd, nullptr);
    ASSERT_EQ(gd->carClassA.size(), 6u);
    EXPECT_EQ(gd->carClassA.front(), "RW1_1-5");
    EXPECT_EQ(gd->carClassA.back(), "DEF");
    ASSERT_EQ(gd->cars.size(), 3u);
    EXPECT_EQ(gd->cars[1].id, "RW1B_1-5");
    EXPECT_EQ(gd->cars[1].displayName(), "Truck 1B");
    // Reads through gameData::gd on each call, so after a scene load it reports the catalogue that
    // is current then.
    auto scenes = [&] {
        std::vector<std::string> s;
        for (auto& l : gameData::gd->levelsM1)
            s.push_back(l.sceneName);
        return s;
    };
    // Before any choice: location 0.
    EXPECT_EQ(scenes(), std::vector<std::string>(7, "levelN1"));

    struct Case {
        int32_t location;
        std::vector<std::string> expect;
    };
    // The order matters: 7 and -1 follow location 3 and so must still show its four entries.
    // Choosing 3 again must also give four, not eight, as the list is replaced and not added to.
    std::vector<Case> cases{{1, std::vector<std::string>(2, "levelNa1")},
                            {2, std::vector<std::string>(7, "levelN0")},
                            {3, std::vector<std::string>(4, "levelN01")},
                            {7, std::vector<std::string>(4, "levelN01")}, // unknown: the list stays
                            {-1, std::vector<std::string>(4, "levelN01")},
                            {3, std::vector<std::string>(4, "levelN01")}};
    for (auto& c : cases) {
        SCOPED_TRACE("location " + std::to_string(c.location));
        DATA::gd->lvlLocation = c.location;
        gd->genLevelData();
        EXPECT_EQ(scenes(), c.expect);
    }

    // The menu chose location 1 and its stage 2; the location scene still reads the list.
    DATA::gd->lvlLocation = 1;
    // The list still holds location 3's four entries; setting lvlLocation does not rebuild it,
    // this call does.
    gd->genLevelData();
    DATA::gd->lvlType = 1;
    DATA::gd->currLevel = 2;
    DATA::gd->levelToLoad = "levelTest";
    engine->loadScene("levelload");
    playUntil("levelTest");
    ASSERT_EQ(engine->sceneName(), "levelTest");
    ASSERT_TRUE(gameData::gd);
    EXPECT_EQ(gameData::gd.get(), gd);
    EXPECT_EQ(scenes(), std::vector<std::string>(2, "levelNa1"));
    // Stages count from 1 and the list from 0, so currLevel 2 reads entry 1, the last of the two.
    EXPECT_EQ(gameData::gd->levelsM1.at(static_cast<size_t>(DATA::gd->currLevel) - 1).sceneName,
              "levelNa1");
}

TEST_F(SceneFlow, TheGameRunsHeadlessFromACleanFolderAndReportsItsState) {
    fs::path report = root / "report.json";
    // The driver settings let the run do without a sound device. Both output streams go to
    // out.txt, whose text is shown if the run fails.
    std::string cmd = std::string("ALSOFT_DRIVERS=null SDL_AUDIODRIVER=dummy ") + TRAILRIG_BINARY +
                      " --headless --seconds 0.5 --data-dir " + dataDir.string() + " --report " +
                      report.string() + " > " + (root / "out.txt").string() + " 2>&1";
    ASSERT_EQ(std::system(cmd.c_str()), 0) << readFile(root / "out.txt");
    // With no save to load, the run itself must have written one, with four zeros.
    EXPECT_EQ(savedProgress(), (std::vector<int32_t>{0, 0, 0, 0}));
    nlohmann::json r = nlohmann::json::parse(readFile(report));
    EXPECT_EQ(r["scene"], "menu");
    EXPECT_EQ(r["data"]["lastLvlN"], (nlohmann::json{0, 0, 0, 0}));
    EXPECT_EQ(r["prefs"]["optSteerRate"], (nlohmann::json{{"type", "int"}, {"value", 2}}));
    EXPECT_EQ(r["prefs"]["optSteerReturn"]["value"], 2);
    EXPECT_EQ(r["prefs"]["optControlType"]["value"], 0);

    // A save file of another build in the folder is loaded.
    statetest::Bytes other;
    other.header(5).library(9,
                            "Game.Scripts, Version=0.0.0.0, Culture=neutral, PublicKeyToken=null");
    // The array holds two values, fewer than the game's four entries; loading must fill up the
    // rest, so {3, 2} becomes {3, 2, 0, 0}.
    other.saveClass(5, 9).u8(9).i32(6).intArray(6, {3, 2}).u8(11);
    writeSave(other.s);
    // The same command uses the same data folder, so this run finds the file just written and
    // replaces the first run's report.
    ASSERT_EQ(std::system(cmd.c_str()), 0) << readFile(root / "out.txt");
    r = nlohmann::json::parse(readFile(report));
    EXPECT_EQ(r["data"]["lastLvlN"], (nlohmann::json{3, 2, 0, 0}));
    // The progress on disk must also have all four entries after the run.
    EXPECT_EQ(savedProgress(), (std::vector<int32_t>{3, 2, 0, 0}));
}

} // namespace

// Placement watches, the loader's early reading of scenes, and what asset
// caches keep from one scene to the next.
#include <algorithm>
#include <filesystem>
#include <fstream>

#include "core_fixture.h"
#include "engine/core/Object.h"
#include "engine/core/PlacementWatch.h"
#include "engine/core/Registry.h"
#include "engine/core/SceneUse.h"
#include "scratch.h"

namespace coretest {
namespace {

using tr::Object;
using tr::PlacementWatch;
using tr::Vec3;

class Watch : public EngineTest {};

std::vector<std::string> names(const PlacementWatch& w) {
    std::vector<std::string> out;
    for (Object* o : w.moved())
        out.push_back(o->name());
    return out;
}

// A watched object counts as moved once however often its placement or an
// ancestor's changes; what nothing watched holds never shows.
TEST_F(Watch, NotesMovesOfWatchedObjectsAndTheirAncestorsOnce) {
    Object* root = engine->createObject("Root");
    Object* mid = engine->createObject("Mid", root);
    Object* leaf = engine->createObject("Leaf", mid);
    Object* other = engine->createObject("Other", root);
    Object* stranger = engine->createObject("Stranger");
    PlacementWatch w;
    ASSERT_FALSE(w.everything());
    w.watch(leaf);
    w.watch(other);
    stranger->setPosition({1, 0, 0});
    EXPECT_TRUE(w.moved().empty());
    leaf->setPosition({0, 1, 0});
    leaf->setRotation(tr::angleAxis(30, tr::kUp));
    EXPECT_EQ(names(w), std::vector<std::string>{"Leaf"});
    root->setLocalScale({2, 2, 2}); // both lie below it
    EXPECT_EQ(names(w), (std::vector<std::string>{"Leaf", "Other"}));
    w.clear();
    EXPECT_TRUE(w.moved().empty());
    mid->setPosition({0, 0, 3});
    EXPECT_EQ(names(w), std::vector<std::string>{"Leaf"});
    w.clear();
    // A new parent moves it; moves of the old parent no longer do.
    other->setParent(stranger);
    EXPECT_EQ(names(w), std::vector<std::string>{"Other"});
    w.clear();
    root->setPosition({5, 0, 0});
    EXPECT_EQ(names(w), std::vector<std::string>{"Leaf"});
    w.clear();
    stranger->setPosition({9, 0, 0});
    EXPECT_EQ(names(w), std::vector<std::string>{"Other"});
}

TEST_F(Watch, CountedUnwatchedAndDestroyedObjectsLeaveTheList) {
    Object* a = engine->createObject("A");
    Object* b = engine->createObject("B");
    PlacementWatch w;
    w.watch(a);
    w.watch(a);
    w.unwatch(a);
    a->setPosition({1, 0, 0}); // still watched once
    EXPECT_EQ(names(w), std::vector<std::string>{"A"});
    w.unwatch(a);
    EXPECT_TRUE(w.moved().empty());
    a->setPosition({2, 0, 0});
    EXPECT_TRUE(w.moved().empty());
    w.watch(b);
    b->setPosition({1, 0, 0});
    engine->destroy(b);
    engine->frame(1.0 / 60);
    EXPECT_TRUE(w.moved().empty());
    EXPECT_FALSE(w.watching(b));
}

// Two watches hear the same moves; one made while every slot is taken cannot
// tell moves apart and says so.
TEST_F(Watch, SeveralWatchersAndAFullTable) {
    Object* a = engine->createObject("A");
    std::vector<std::unique_ptr<PlacementWatch>> ws;
    for (int i = 0; i < PlacementWatch::kSlots; ++i)
        ws.push_back(std::make_unique<PlacementWatch>());
    int usable = 0;
    for (auto& w : ws)
        if (!w->everything()) {
            w->watch(a);
            ++usable;
        }
    ASSERT_GE(usable, 2); // slots other live watchers of the process may hold aside
    PlacementWatch extra;
    EXPECT_TRUE(extra.everything());
    a->setPosition({0, 3, 0});
    for (auto& w : ws)
        if (!w->everything()) {
            EXPECT_EQ(names(*w), std::vector<std::string>{"A"});
        }
    ws.clear(); // a freed slot serves the next watch
    PlacementWatch again;
    EXPECT_FALSE(again.everything());
}

// ---- the loader reads a requested scene ahead -------------------------------------------------
// Counts the preloads of its type with the world scale they were given.
struct Preloaded {
    std::vector<std::pair<std::string, Vec3>> calls;
};
Preloaded& preloaded() {
    static Preloaded p;
    return p;
}

class PreloadProbe : public tr::Component {
    TR_COMPONENT(PreloadProbe)
  public:
    std::string file;
};

TR_REGISTER(PreloadProbe) {
    t.field("file", &PreloadProbe::file);
    t.preload([](const nlohmann::json& j, Vec3 scale) {
        preloaded().calls.push_back({j.value("file", ""), scale});
    });
}

class EarlyReading : public EngineTest {
  protected:
    std::string assetsDir() const override { return dir; }
    void SetUp() override {
        dir = testutil::freshScratchDir("trailrig-early-").string();
        std::filesystem::create_directories(dir + "/scenes");
        std::ofstream(dir + "/scenes/ahead.json") << R"({"objects": [
            {"name": "Shown", "scale": [2, 1, 3], "components": [{"type": "PreloadProbe", "file": "a"}],
             "children": [{"name": "Below", "scale": [0.5, 2, 1],
                           "components": [{"type": "PreloadProbe", "file": "b"}]}]},
            {"name": "Hidden", "active": false,
             "components": [{"type": "PreloadProbe", "file": "c"}]}]})";
        preloaded().calls.clear();
        EngineTest::SetUp();
    }
    std::string dir;
};

TEST_F(EarlyReading, ARequestedSceneIsReadAheadAndItsShownComponentsPreloaded) {
    engine->loadScene("ahead"); // read on a worker from here
    engine->frame(1.0 / 60);    // applied at the end of the frame
    ASSERT_EQ(engine->sceneName(), "ahead");
    ASSERT_NE(engine->find("Below"), nullptr);
    // Both times the scene was read (ahead, then built): only the shown objects,
    // each with the scale it will have in the world.
    auto& calls = preloaded().calls;
    ASSERT_FALSE(calls.empty());
    for (auto& [file, scale] : calls) {
        EXPECT_NE(file, "c");
        if (file == "a") {
            EXPECT_EQ(scale, Vec3(2, 1, 3));
        }
        if (file == "b") {
            EXPECT_EQ(scale, Vec3(1, 2, 3));
        }
    }
    EXPECT_TRUE(std::any_of(calls.begin(), calls.end(), [](auto& c) { return c.first == "b"; }));
}

TEST_F(EarlyReading, AMissingSceneReadAheadFailsAsItDoesWithout) {
    logLines.clear();
    engine->loadScene("nowhere");
    engine->frame(1.0 / 60);
    auto ahead = logLines;
    logLines.clear();
    EXPECT_FALSE(engine->loadSceneNow("nowhere")); // read again, directly
    EXPECT_EQ(ahead, logLines);
    EXPECT_FALSE(logLines.empty());
    // A file served from memory after the request wins over the read ahead.
    engine->loadScene("ahead");
    engine->loader().provideFile("scenes/ahead.json",
                                 nlohmann::json::parse(R"({"objects": [{"name": "Served"}]})"));
    engine->frame(1.0 / 60);
    EXPECT_NE(engine->find("Served"), nullptr);
    EXPECT_EQ(engine->find("Shown"), nullptr);
}

// Caches keep what the last two scenes that used them asked for; a scene that
// asks for nothing (a loading screen) pushes nothing out.
TEST(SceneUse, KeepsWhatTheLastTwoScenesThatUsedTheCacheAskedFor) {
    struct Case {
        const char* name;
        std::vector<std::string> scenes; // what each scene asks for: "a", "b" or nothing
        bool keepsA;
    };
    const Case cases[] = {
        {"asked by the running scene", {"a"}, true},
        {"asked by the scene before", {"a", "b"}, true},
        {"asked two scenes ago", {"a", "b", "b"}, false},
        {"a loading screen in between", {"a", "", "b"}, true},
        {"asked again", {"a", "b", "b", "a"}, true},
        {"never asked", {"b"}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        tr::SceneUse use;
        tr::SceneUse::Stamp a = 0, b = 0;
        for (const std::string& s : c.scenes) {
            tr::nextSceneSerial();
            if (s == "a") use.mark(a);
            if (s == "b") use.mark(b);
        }
        EXPECT_EQ(use.keeps(a), c.keepsA);
    }
}

} // namespace
} // namespace coretest

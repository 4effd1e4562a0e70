// A course scene must hold what the car and its crash look up by name, and a
// reset entry for every reset point: a faulty one is refused when it loads,
// by a line naming the scene and what is missing, in play and by
// --check-assets alike.
#include <filesystem>
#include <fstream>

#include "course_fixture.h"
#include "engine/core/Loader.h"
#include "game_run.h"

namespace {

using coursetest::CourseTest;
using nlohmann::json;

// The smallest course the check accepts.
json minimalCourse() {
    // The cases below change this scene by index: 0 GENERAL, 2 camCheck, 3 Car, 5 RP1. In the
    // car's list the position is the reset point's number, so entry 0 (Start) serves a reset
    // before the first point and entry 1 belongs to the point with num 1.
    return json::parse(R"({"objects": [
        {"name": "GENERAL", "components": [{"type": "MainControl"}]},
        {"name": "Main Camera", "components": [{"type": "CameraSwingman"}]},
        {"name": "camCheck", "components": [{"type": "CameraSensor"}]},
        {"name": "Car", "components": [{"type": "Car", "resetPoint": ["Start", "RP1"]}],
         "children": [{"name": "cshadow"}, {"name": "taillights"}]},
        {"name": "Start"},
        {"name": "RP1", "tag": "resetPoint", "components": [{"type": "resetPoint", "num": 1}]}
    ]})");
}

// Works on its own copy, since the scene is taken by value. It removes the first object of that
// name, looking at the top level and then one level down among children.
json without(json scene, const std::string& name) {
    auto& objs = scene["objects"];
    for (auto it = objs.begin(); it != objs.end(); ++it)
        if ((*it)["name"] == name) {
            // erase() invalidates the loop's iterators, hence the return straight after it.
            objs.erase(it);
            return scene;
        }
    for (auto& o : objs)
        if (o.contains("children")) {
            auto& kids = o["children"];
            for (auto it = kids.begin(); it != kids.end(); ++it)
                if ((*it)["name"] == name) {
                    kids.erase(it);
                    return scene;
                }
        }
    // An unknown name gives the scene back unchanged; a case built from it would then load and
    // fail its check.
    return scene;
}

TEST_F(CourseTest, ACourseSceneMissingWhatItNeedsIsRefusedByName) {
    // The untouched scene has to load first; this shows that each refusal below comes from the one
    // thing its case changes.
    ASSERT_TRUE(loadJson(minimalCourse().dump())) << loadErrors.front();
    // A fresh engine drops the objects of the accepted scene, so the count of 0 below speaks for
    // the refused loads.
    TearDown();
    SetUp();
    struct Case {
        json scene;
        std::string want;
    };
    json noMc = minimalCourse();
    // GENERAL stays but loses its component, while another object holds MainControl. The check
    // must therefore look at the named object itself, and its message says "it has no MainControl"
    // instead of "there is none".
    noMc["objects"][0]["components"] = json::array();
    noMc["objects"].push_back({{"name", "Holder"}, {"components", {{{"type", "MainControl"}}}}});
    json hidden = minimalCourse();
    // An inactive object counts as absent, although its name and component are right.
    hidden["objects"][2]["active"] = false;
    json rp2 = minimalCourse();
    // The car's list has two entries, numbered 0 and 1, so number 2 has none. The "holds 2" in the
    // expected message is the list's length, not an entry. The extra braces around the component
    // make an array holding one object.
    rp2["objects"].push_back({{"name", "RP2"},
                              {"tag", "resetPoint"},
                              {"components", {{{"type", "resetPoint"}, {"num", 2}}}}});
    json noZero = minimalCourse();
    // The null keeps its place, so RP1 is still entry 1 and just entry 0 is faulty.
    noZero["objects"][3]["components"][0]["resetPoint"] = {nullptr, "RP1"};
    json bare = minimalCourse();
    // The tag alone marks RP1 as a reset point; without the component it carries no number to
    // match with the car's list.
    bare["objects"][5]["components"] = json::array();
    // Each text is a part of the error line. The first also pins the scene's name at its start,
    // the others just the wording that tells their fault apart.
    const Case cases[] = {
        {without(minimalCourse(), "GENERAL"),
         "test.json: an obstacle course needs a shown object named 'GENERAL' with MainControl; "
         "there is none"},
        {noMc, "named 'GENERAL' with MainControl; it has no MainControl"},
        {without(minimalCourse(), "Main Camera"), "named 'Main Camera' with CameraSwingman"},
        {hidden, "named 'camCheck' with CameraSensor; there is none"},
        {without(minimalCourse(), "cshadow"), "named 'cshadow'; there is none"},
        {without(minimalCourse(), "taillights"), "named 'taillights'; there is none"},
        {rp2, "car 'Car': reset point 2 (a reset point of the scene carries that number) has no "
              "entry in 'resetPoint', which holds 2"},
        {noZero, "reset point 0 (where a reset before the first reset point goes)"},
        {bare, "object 'RP1' is tagged \"resetPoint\" but has no resetPoint component"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.want);
        EXPECT_FALSE(loadJson(c.scene.dump()));
        bool found = false;
        // One change may raise several errors, so the wanted text may be in any of them.
        for (auto& e : loadErrors)
            found = found || e.find(c.want) != std::string::npos;
        EXPECT_TRUE(found) << (loadErrors.empty() ? "(no error)" : loadErrors.front());
        EXPECT_EQ(engine->objects().size(), 0u); // nothing half-built
    }
}

TEST(CourseSceneCheck, TheAssetCheckReportsAFaultyCourse) {
    namespace fs = std::filesystem;
    fs::path dir = fs::path(::testing::TempDir()) / "course_check_assets";
    // Clears what an interrupted earlier run may have left, so that level7 is the one scene
    // checked.
    fs::remove_all(dir);
    fs::create_directories(dir / "scenes");
    // The stream is a temporary, closed at the end of this statement, so the file is complete on
    // disk before the command reads it.
    std::ofstream(dir / "scenes" / "level7.json") << without(minimalCourse(), "camCheck").dump();
    gamerun::Result r = gamerun::runCommand(std::string(TRAILRIG_BINARY) +
                                            " --check-assets --assets " + dir.string());
    const std::string& out = r.out;
    EXPECT_EQ(r.code, 1) << out;
    EXPECT_NE(out.find("scenes/level7.json: an obstacle course needs a shown object named "
                       "'camCheck' with CameraSensor; there is none"),
              std::string::npos)
        << out;
    fs::remove_all(dir);
}

TEST_F(CourseTest, EveryCourseOfTheAssetsPassesTheCheckAndIsItsNumberAndKind) {
    // The scenes are read by a loader alone and never started in the engine, so the values
    // compared are those stored in the files.
    tr::Loader loader(TRAILRIG_ASSETS_DIR);
    // Courses 6 and 13 are ball courses and 8 is the free one; the rest have an empty kind.
    auto kind = [](int n) { return n == 6 || n == 13 ? "soccer" : n == 8 ? "free" : ""; };
    std::vector<std::pair<std::string, int>> scenes{{"course_proving", 1}, {"freeroam8", 8}};
    for (int n = 1; n <= 15; ++n)
        scenes.emplace_back("level" + std::to_string(n), n);
    for (auto& [s, n] : scenes) {
        tr::LoadResult r = loader.loadScene(s);
        // A scene that fails to load ends the whole test here, while a wrong number or kind below
        // lets the remaining scenes be checked too.
        ASSERT_TRUE(r.ok()) << s << ": " << (r.errors.empty() ? "" : r.errors.front());
        const MainControl* m = nullptr;
        for (auto& o : r.objects)
            if (!m) m = o->get<MainControl>();
        // The pointer leads into the objects of this pass's load result, so it must not be kept
        // beyond the pass.
        ASSERT_TRUE(m) << s;
        EXPECT_EQ(m->level, n) << s;
        EXPECT_EQ(m->levelType, s == "freeroam8"        ? "free"
                                : s == "course_proving" ? ""
                                                        : kind(n))
            << s;
    }
}

} // namespace

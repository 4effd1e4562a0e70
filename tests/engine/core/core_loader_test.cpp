/*
 * Checks how scene and template JSON becomes live objects, and that bad input ends in error lines
 * instead of a partly built scene. Tests on the engine fixtures load through a running engine
 * where they need to read typed fields, follow references or see which callbacks ran. Others call
 * tr::Loader directly on a folder and read the errors it returns. The last test writes its own
 * asset folder, feeds the loader one bad case after another, and finally runs the whole-folder
 * check over what has gathered there.
 */
#include <cmath>
#include <filesystem>
#include <fstream>

#include "core_components.h"
#include "engine/core/Layers.h"
#include "engine/core/Script.h"

using coretest::events;

namespace {

class Loading : public coretest::EngineTest {};

TEST_F(Loading, FillsEveryKindOfField) {
    // The part of a reference before "#" is an object path and the part after it names a component
    // on that object. Wheel is declared after the Holder that refers to it, so references can be
    // resolved only once the whole tree is known.
    ASSERT_TRUE(loadJson(R"({"objects": [
        {"name": "Car", "tag": "Player", "layer": "Player", "position": [1, 2, 3], "rotation": [0, 90, 0],
         "components": [{"type": "Holder", "count": 7, "ratio": 0.5, "flag": true, "text": "hi",
            "offset": [1, 0, -1], "turn": [0, 180, 0], "curve": [[0, 0], [1, 1]], "mask": ["Default", "Ground"],
            "target": "Car/Wheel", "peer": "Car/Wheel#Recorder", "many": ["Car", "Car/Wheel"],
            "wheels": [{"radius": 0.4, "driven": true, "hub": "Car/Wheel"}],
            "onPress": {"target": "Car/Wheel#Recorder", "op": "ping", "arg": 3}}],
         "children": [{"name": "Wheel", "position": [0, 0, 1], "components": [{"type": "Recorder", "label": "w"}]}]}]})"))
        << (loadErrors.empty() ? "" : loadErrors[0]);
    tr::Object* car = engine->find("Car");
    auto* h = car->get<Holder>();
    EXPECT_EQ(h->count, 7);
    EXPECT_FLOAT_EQ(h->ratio, 0.5f);
    EXPECT_TRUE(h->flag);
    EXPECT_EQ(h->text, "hi");
    EXPECT_EQ(h->offset, tr::Vec3(1, 0, -1));
    // Compared with a tolerance because the angle goes from degrees to a rotation and back.
    EXPECT_NEAR(tr::heading(h->turn), 180, 1e-3);
    // The keys (0, 0) and (1, 1) are joined by a straight line: a smoothstep between them would
    // give about 0.156 at 0.25.
    EXPECT_FLOAT_EQ(h->curve.evaluate(0.25f), 0.25f);
    EXPECT_FLOAT_EQ(h->curve.evaluate(std::nanf("")), 0.0f); // no position: the first key's value
    // Each layer name in the list sets the bit whose position is that layer's number.
    EXPECT_EQ(h->mask.bits, (1u << tr::LayerDefault) | (1u << tr::LayerGround));
    EXPECT_EQ(h->target.get(), engine->find("Wheel"));
    EXPECT_EQ(h->peer.get(), engine->find("Wheel")->get<Recorder>());
    ASSERT_EQ(h->many.size(), 2u);
    EXPECT_EQ(h->many[0].get(), car);
    ASSERT_EQ(h->wheels.size(), 1u);
    EXPECT_TRUE(h->wheels[0].driven);
    EXPECT_EQ(h->wheels[0].hub.get(), engine->find("Wheel"));
    EXPECT_EQ(car->tag(), "Player");
    EXPECT_EQ(car->layer(), tr::LayerPlayer);
    // The wheel's world position follows the parent's turn: local +Z becomes +X.
    tr::Vec3 wp = engine->find("Wheel")->position();
    // Car's 90 degree turn takes the local offset (0, 0, 1) to (1, 0, 0), and adding Car's
    // position (1, 2, 3) gives (2, 2, 3).
    EXPECT_NEAR(wp.x, 2, 1e-5);
    EXPECT_NEAR(wp.z, 3, 1e-5);
    // Drops the creation entries, so the last entry read below can only come from the binding.
    events().clear();
    EXPECT_TRUE(h->onPress.invoke());
    EXPECT_EQ(events().back(), "w:ping3");
}

TEST_F(Loading, ReportsEveryErrorWithFileObjectComponentAndFieldAndStartsNothing) {
    // Holds six separate mistakes over two objects, next to one valid Recorder. The loader has to
    // carry on after each mistake, and the valid component must still not be created.
    EXPECT_FALSE(loadJson(R"({"objects": [
        {"name": "A", "components": [{"type": "Recorder", "label": "a"},
                                     {"type": "Holder", "count": "seven", "nosuch": 1, "target": "Missing",
                                      "onPress": {"target": "A#Recorder", "op": "pong"}},
                                     {"type": "NoSuchType"}]},
        {"name": "B", "components": [{"type": "Holder", "hidden": 3}]}]})"));
    auto has = [&](const std::string& s) {
        for (auto& e : loadErrors)
            if (e.find(s) != std::string::npos) return true;
        return false;
    };
    EXPECT_TRUE(
        has("test.json: object 'A', component 'Holder', field 'count': expected an integer"));
    EXPECT_TRUE(has("object 'A', component 'Holder', field 'nosuch': unknown field"));
    EXPECT_TRUE(has("field 'target': unresolved reference to object 'Missing'"));
    EXPECT_TRUE(has("field 'onPress': component 'Recorder' has no operation 'pong'"));
    EXPECT_TRUE(has("object 'A', component 'NoSuchType': unknown component type"));
    EXPECT_TRUE(has("object 'B', component 'Holder', field 'hidden': field is set by code"));
    // The exact count shows that no mistake is reported twice or sets off follow-up errors.
    EXPECT_EQ(loadErrors.size(), 6u);
    EXPECT_TRUE(events().empty()); // nothing half-started
    EXPECT_EQ(engine->findIncludingInactive("A"), nullptr);
}

TEST_F(Loading, BrokenSceneLeavesTheRunningSceneInPlace) {
    ASSERT_TRUE(engine->loadSceneNow("core_probe"));
    // The failed load must leave both the scene name and the objects of core_probe as they were.
    EXPECT_FALSE(engine->loadSceneNow("no_such_scene"));
    EXPECT_TRUE(logged("scenes/no_such_scene.json: cannot open file"));
    EXPECT_EQ(engine->sceneName(), "core_probe");
    EXPECT_NE(engine->find("Probe"), nullptr);
}

TEST_F(Loading, MalformedJsonIsOneClearLine) {
    tr::Loader l(TRAILRIG_TEST_DATA "/broken_assets");
    auto r = l.loadScene("not_json");
    // Guards the read of the first error. The next check compares the whole line, so any extra
    // parser detail in it would fail.
    ASSERT_EQ(r.errors.size(), 1u);
    EXPECT_EQ(r.errors[0], "scenes/not_json.json: not valid JSON");
}

// Points the engine at the test data folder, which is where the template paths below are looked
// up.
class TestAssets : public coretest::EngineTest {
    std::string assetsDir() const override { return TRAILRIG_TEST_DATA "/assets"; }
};

TEST_F(TestAssets, TemplatesInstantiateAtAPlacementWithTheirOwnReferences) {
    tr::Object* a =
        engine->instantiate("Test/holder_template", {5, 0, 0}, tr::fromEuler({0, 90, 0}));
    ASSERT_NE(a, nullptr);
    // Two instances of one template are alive together, so a reference resolved by name across the
    // whole scene could land in the wrong one. Comparing roots catches that.
    tr::Object* b = engine->instantiate("Test/holder_template", {-5, 0, 0}, tr::Quat(1, 0, 0, 0));
    auto* ha = a->get<Holder>();
    auto* hb = b->get<Holder>();
    // Each instance's references point into that instance.
    EXPECT_EQ(ha->target->root(), a);
    EXPECT_EQ(hb->target->root(), b);
    EXPECT_NEAR(ha->target->position().x, 6, 1e-5); // child at local +Z, turned to +X
    // A template that cannot be loaded gives a null object and a log line, not a stop.
    EXPECT_EQ(engine->instantiate("Test/no_such_template"), nullptr);
    EXPECT_TRUE(logged("template 'Test/no_such_template' failed to load"));
}

TEST_F(Loading, AssetCheckFindsEveryProblemOfAFolder) {
    tr::Loader l(TRAILRIG_TEST_DATA "/broken_assets");
    int files = 0;
    // Returns the errors of the whole folder and writes the number of files it looked at through
    // the pointer.
    auto errors = l.checkAll(&files);
    EXPECT_EQ(files, 3);
    auto has = [&](const std::string& s) {
        for (auto& e : errors)
            if (e.find(s) != std::string::npos) return true;
        return false;
    };
    EXPECT_TRUE(has("scenes/broken_ref.json: object 'Root', component 'Holder', field 'peer': "
                    "unresolved reference"));
    EXPECT_TRUE(has("scenes/not_json.json: not valid JSON"));
    EXPECT_TRUE(
        has("Cars/bad.json: object 'Bad', component 'Holder', field 'ratio': expected a number"));
}

} // namespace

// Bad data that once aborted, hung or crashed the loader: each is an error
// naming where it is, and nothing is built.
TEST(LoaderBounds, WrongTypesRunawayTemplatesAndDeepNestingAreErrors) {
    namespace fs = std::filesystem;
    fs::path dir = fs::path(::testing::TempDir()) / "trailrig-loader-bounds";
    // The folder has a fixed name, so files left by an interrupted run would otherwise be picked
    // up by the check at the end.
    fs::remove_all(dir);
    // Creates the parent folders first, because a file stream does not. The temporary stream
    // closes at the end of its statement, so the text is on disk before a loader opens it.
    auto put = [&](const std::string& rel, const std::string& text) {
        fs::create_directories((dir / rel).parent_path());
        std::ofstream(dir / rel) << text;
    };
    // Wraps the given fields in a Holder on object A, which is why the binding case can name
    // "A#Holder" as its target.
    auto scene = [](const std::string& components) {
        return R"({"objects": [{"name": "A", "components": [{"type": "Holder", )" + components +
               "}]}]}";
    };
    // Builds from the inside out, adding one object and one children array per level. With the
    // scene's own brackets, 100 levels make about 203 levels of JSON, below the 256 limit, so the
    // limit of 64 objects is the one that trips. 10000 levels trip the JSON limit instead.
    auto nested = [](int levels, const std::string& inner) {
        std::string s = inner;
        for (int i = 0; i < levels; ++i)
            s = R"({"name": "n", "children": [)" + s + "]}";
        return s;
    };
    // t0 holds t1 three times, t1 holds t2 three times ...: 3^12 objects from 13 small files.
    for (int i = 0; i < 13; ++i) {
        std::string next = R"({"template": "F/t)" + std::to_string(i + 1) + R"("})";
        put("F/t" + std::to_string(i) + ".json", i == 12
                                                     ? R"({"root": {"name": "leaf"}})"
                                                     : R"({"root": {"name": "t", "children": [)" +
                                                           next + "," + next + "," + next + "]}}");
    }
    // Each template here includes the next just once, giving 21 objects in all, so only the depth
    // limit can stop this chain.
    for (int i = 0; i < 20; ++i)
        put("F/d" + std::to_string(i) + ".json",
            R"({"root": {"name": "d", "children": [{"template": "F/d)" + std::to_string(i + 1) +
                R"("}]}})");
    put("F/d20.json", R"({"root": {"name": "end"}})");
    // The cycle is entered three times from one file, which tests that the errors stay few instead
    // of multiplying.
    put("F/self.json", R"({"root": {"name": "S", "children": [{"template": "F/self"},
                           {"template": "F/self"}, {"template": "F/self"}]}})");
    put("F/a.json", R"({"root": {"name": "A", "children": [{"template": "F/b"}]}})");
    put("F/b.json", R"({"root": {"name": "B", "children": [{"template": "F/a"}]}})");
    put("F/named.json", R"({"root": {"name": 5}})");

    // A case fills either the scene text or the template path, and the loop below chooses the
    // loader call by whether the scene text is empty.
    struct Case {
        const char* what;
        std::string scene; // a scene's text, or empty to load `templ`
        const char* templ; // a template's path
        const char* error; // the error holds this
    };
    // Numbers such as 2^40 are whole but do not fit in 32 bits. Cut down to 32 bits, 2^40 would
    // become a harmless-looking 0, so they have to be refused before any conversion.
    const Case cases[] = {
        {"a number for a name", R"({"objects": [{"name": 5}]})", "",
         "scenes/s.json: object 'Object': 'name' must be a string, got number"},
        {"a number for a template's name", "", "F/named",
         "F/named.json: object 'Object': 'name' must be a string"},
        {"an integer of 1e300", scene(R"("count": 1e300)"), "",
         "field 'count': the number 1e+300 is not a whole number"},
        {"an integer of 2^40", scene(R"("count": 1099511627776)"), "",
         "field 'count': the number 1099511627776 is not a whole number"},
        {"an integer of -2^40", scene(R"("count": -1099511627776)"), "",
         "field 'count': the number -1099511627776 is not a whole number"},
        {"a float of 1e300", scene(R"("ratio": -1e300)"), "",
         "field 'ratio': the number -1e+300 is out of the range of a float"},
        {"a vector of 1e300", scene(R"("offset": [0, 1e300, 0])"), "",
         "field 'offset': expected an array of 3 numbers within the float range"},
        {"a layer of 2^40", R"({"objects": [{"name": "A", "layer": 1099511627776}]})", "",
         "object 'A': unknown layer 1099511627776"},
        {"a binding argument of 2^40",
         scene(R"("onPress": {"target": "A#Holder", "op": "x", "arg": 1099511627776})"), "",
         "field 'onPress': a binding's argument 1099511627776 is out of range"},
        {"a template that includes itself three times", "", "F/self",
         "template 'F/self' includes itself (F/self > F/self)"},
        {"two templates that include each other", "", "F/a",
         "template 'F/a' includes itself (F/a > F/b > F/a)"},
        {"templates that multiply", "", "F/t0",
         "more than 50000 objects in one load (templates F/t0 > F/t1 > "},
        {"templates nested 21 deep", "", "F/d0",
         "templates nest deeper than 16 levels (F/d0 > F/d1 > "},
        {"children nested 100 deep", R"({"objects": [)" + nested(100, "{}") + "]}", "",
         "objects nest deeper than 64 levels"},
        {"children nested 10000 deep", R"({"objects": [)" + nested(10000, "{}") + "]}", "",
         "scenes/s.json: nested deeper than 256 levels"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Scene cases overwrite the same s.json, and the new loader made for each case brings
        // nothing over from the previous text.
        if (!c.scene.empty()) put("scenes/s.json", c.scene);
        tr::Loader loader(dir.string());
        tr::LoadResult r = c.scene.empty() ? loader.loadTemplate(c.templ) : loader.loadScene("s");
        // Ends the test on the first case that loads, since the checks below only make sense for a
        // failed load.
        ASSERT_FALSE(r.ok());
        bool found = false;
        for (auto& e : r.errors)
            found = found || e.find(c.error) != std::string::npos;
        EXPECT_TRUE(found) << r.errors.front();
        EXPECT_TRUE(r.objects.empty());
        EXPECT_LE(r.errors.size(), 10u); // a runaway template is reported once per inclusion
    }
    // --check-assets meets the same files and ends.
    tr::Loader loader(dir.string());
    // s.json still holds the 10000 levels of the last case, so this check meets it together with
    // all the runaway templates.
    EXPECT_FALSE(loader.checkAll().empty());
    fs::remove_all(dir);
}

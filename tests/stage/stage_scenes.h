#pragma once
// Scenes for stage and truck tests: a floor, the stage rig (HUD, controls,
// cameras, stage controller) and a course of checkpoints, built as JSON so a
// test shows what it stands on. The truck is the controller's own, from its
// car template.
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

namespace stagetest {

struct Gate {
    float x = 0, y = 0, z = 0;
    float yaw = 0;
    bool finish = false;
};

struct CourseSpec {
    int lvlType = 1;
    int level = 1;
    std::string floorTag = "G1";
    std::vector<Gate> gates{{0, 0, 0}, {0, 0, 20}, {0, 0, 40, 0, true}};
    nlohmann::json extra = nlohmann::json::array(); // more objects
};

inline nlohmann::json gateObject(const std::string& name, const Gate& g, int num) {
    using nlohmann::json;
    std::string p = "Course/" + name;
    return {{"name", name},
            {"position", {g.x, g.y, g.z}},
            {"rotation", {0, g.yaw, 0}},
            {"layer", "Trigger"},
            {"components",
             {{{"type", "BoxCollider"},
               {"isTrigger", true},
               {"size", {6, 3, 1}},
               {"center", {0, 1.5, 0}}},
              {{"type", "wayPoint"},
               {"num", num},
               {"finish", g.finish},
               {"start", num == 0},
               {"visual", p + "/Gate"},
               {"flag", p + "/Flag"},
               {"pointer", p + "/Pointer"}}}},
            {"children", {{{"name", "Gate"}}, {{"name", "Flag"}}, {{"name", "Pointer"}}}}};
}

// Floor, the stage rig with the level choice, and the course.
inline std::string courseScene(const CourseSpec& s) {
    using nlohmann::json;
    json objects = json::array();
    objects.push_back({{"name", "Floor"},
                       {"tag", s.floorTag},
                       {"layer", "Ground"},
                       {"position", {0, -0.5, 0}},
                       {"components", {{{"type", "BoxCollider"}, {"size", {400, 1, 400}}}}}});
    objects.push_back(
        {{"name", "StageRig"},
         {"template", "Prefabs/StageRig"},
         {"overrides", {{"#GameControl", {{"lvlType", s.lvlType}, {"level", s.level}}}}}});
    json gates = json::array(), refs = json::array();
    for (size_t i = 0; i < s.gates.size(); ++i) {
        std::string name = "CP" + std::to_string(i);
        gates.push_back(gateObject(name, s.gates[i], static_cast<int>(i)));
        refs.push_back("Course/" + name + "#wayPoint");
    }
    objects.push_back({{"name", "Course"},
                       {"components", {{{"type", "wpBlock"}, {"WP", refs}}}},
                       {"children", gates}});
    for (auto& e : s.extra)
        objects.push_back(e);
    return json{{"objects", objects}}.dump();
}

// The game-state record, the catalogue and the advert keeper, as the boot
// scene holds them (no advert is loaded: tests say when one is ready).
inline const char* kRecordScene = R"({"objects": [{"name": "DATA", "components": [{"type": "DATA"}],
    "children": [{"name": "gameData", "components": [{"type": "gameData"}]}]},
    {"name": "Adverts", "components": [{"type": "MyAds"}]}]})";

} // namespace stagetest

// The real window, renderer and capture under a display (CI: Xvfb with
// Mesa's llvmpipe). Skipped, with the reason, when no display opens. Each test
// loads a small scene, renders it and checks pixels of its screenshot.
#include <SDL2/SDL.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>

#include "engine/app/Backend.h"
#include "engine/core/Input.h"
#include "engine/core/Loader.h"
#include "engine/core/Object.h"
#include "engine/core/Screen.h"
#include "engine/render/Camera.h"
#include "engine/render/Capture.h"
#include "engine/render/DrawList.h"
#include "engine/render/Material.h"
#include "engine/render/MeshRenderer.h"
#include "engine/render/Renderer.h"
#include "engine/ui/UiSystem.h"
#include "render_fixture.h"

using namespace tr;
namespace fs = std::filesystem;

// Adds the quads of `quads` to the overlay in the GUI pass, and counts
// background notices.
class OverlayPainter : public Component {
    TR_COMPONENT(OverlayPainter)
  public:
    // Scenes create the component from JSON, so a test hands over its quads through this shared
    // list instead of through an instance. A function-local static is built on first use.
    static std::vector<DrawQuad>& quads() {
        static std::vector<DrawQuad> q;
        return q;
    }
    // Counts over the whole process and is not reset between tests, so compare it with a value
    // taken beforehand.
    static int& backgrounds() {
        static int n = 0;
        return n;
    }
    // Adds the whole list again in each GUI pass; quads stay on screen from frame to frame until
    // the list changes or SetUp clears it.
    void onGui() override {
        for (auto& q : quads())
            overlayDrawList().add(q);
    }
    void onBackground() override { ++backgrounds(); }
    void hit() { ++hits; }
    // Kept per instance, unlike the two statics, so a freshly loaded painter starts at 0.
    int hits = 0;
};
// The scene texts rely on these names: "OverlayPainter" as the component type and "hit" as the op
// of a button's onClick.
TR_REGISTER(OverlayPainter) { t.op("hit", &OverlayPainter::hit); }

namespace {

// A screenshot read back as rows of four bytes per pixel, top row first. The fourth byte is
// dropped by at().
struct Shot {
    int w = 0, h = 0;
    std::vector<uint8_t> px;
    Vec3 at(int x, int y) const {
        // Pixel (2, 1) of a 1280 wide image starts at (1 * 1280 + 2) * 4 = 5128. The point has to
        // lie inside the image. Widening y first keeps the product out of int range limits on
        // large captures.
        const uint8_t* p = &px[(static_cast<size_t>(y) * w + x) * 4];
        return Vec3(p[0], p[1], p[2]);
    }
    Vec3 at(Vec3 screen) const {
        // Cuts off the fraction and ignores z. Screen positions match image pixels at capture
        // scale 1 only; at scale 2 they would have to be doubled.
        return at(static_cast<int>(screen.x), static_cast<int>(screen.y));
    }
};

bool near(Vec3 a, Vec3 b, float tol = 3) {
    // Each channel must be within tol, in steps of 0 to 255. Negative checks pass a wide tol such
    // as 60, so that even a similar colour counts as still being there.
    return glm::all(glm::lessThanEqual(glm::abs(a - b), Vec3(tol)));
}

std::string str(Vec3 c) {
    char b[64];
    std::snprintf(b, sizeof b, "(%.0f, %.0f, %.0f)", c.r, c.g, c.b);
    return b;
}

// An unrotated camera looks along +Z, so from z = -10 it sees objects around the origin, and their
// front faces are the ones towards -Z.
const char* kCamera = R"({"name": "Main Camera", "position": [0, 0, -10],
    "components": [{"type": "Camera", "fieldOfView": 60}]})";
const char* kSky = R"({"name": "Environment", "components": [{"type": "SkySettings",
    "fogStart": 100, "fogEnd": 400, "top": [0.2, 0.4, 0.8], "horizon": [0.8, 0.85, 0.9]}]})";
const char* kPainter = R"({"name": "Painter", "components": [{"type": "OverlayPainter"}]})";

} // namespace

class RenderWindow : public ::testing::Test {
  protected:
    // One window and one engine serve the whole suite, and each test replaces the scene. No test
    // is running yet, so the scratch folders get "suite" in their names.
    static void SetUpTestSuite() {
        assets = rendertest::scratchDir("window-assets");
        data = rendertest::scratchDir("window-data");
        // Written before the engine exists, so that the bindings are in place whenever it reads
        // them. EventsBecomeInput depends on the names "Gas" and "TrigR".
        rendertest::writeFile(assets + "/input.json",
                              R"({"axes": [{"name": "Gas", "padAxis": "righttrigger",
            "sensitivity": 1000, "gravity": 1000, "dead": 0.1}], "buttons": [{"name": "TrigR", "pad": ["righttriggerbutton"]}]})");
        // The sink captures no fixture object: it outlives each test's instance and writes to a
        // static list.
        tr::setLogSink([](const std::string& l) { lines().push_back(l); }, true);
        EngineConfig cfg;
        cfg.headless = false;
        cfg.assetsDir = assets;
        cfg.dataDir = data;
        cfg.seeded = true;
        // Ownership passes to the raw static pointer; it is deleted either in the failure branch
        // below or in TearDownTestSuite.
        backend = makeWindowBackend().release();
        engine = new Engine(cfg);
        std::string err;
        if (!backend || !backend->open(*engine, err)) {
            skipReason = "no display: " + err;
            // A null engine is the sign SetUp looks for. The engine goes before the backend here
            // as well, and the nulls make the later deletes in TearDownTestSuite harmless.
            delete engine;
            engine = nullptr;
            delete backend;
            backend = nullptr;
        }
    }
    static void TearDownTestSuite() {
        delete engine; // first: the renderer frees its GL objects while the context lives
        delete backend;
        engine = nullptr;
        backend = nullptr;
        tr::setLogSink(nullptr);
    }
    void SetUp() override {
        // Skipping in SetUp keeps the test body from running, so the bodies may use engine and
        // backend without a check.
        if (!engine) GTEST_SKIP() << skipReason;
        OverlayPainter::quads().clear();
        // Log counts such as "logged once" refer to the current test because of this.
        lines().clear();
    }
    static std::vector<std::string>& lines() {
        static std::vector<std::string> l;
        return l;
    }
    static int logged(const std::string& needle) {
        int n = 0;
        for (auto& l : lines())
            n += l.find(needle) != std::string::npos;
        return n;
    }
    // Loads a scene of these objects (JSON texts) and renders a few frames.
    void scene(std::vector<std::string> objects) {
        // Counts across the suite, giving s1, s2 and so on, so that no scene file is written twice
        // under the same name.
        static int n = 0;
        std::string name = "s" + std::to_string(++n), text = "{\"objects\": [";
        for (size_t i = 0; i < objects.size(); ++i)
            text += (i ? ",\n" : "") + objects[i];
        rendertest::writeFile(assets + "/scenes/" + name + ".json", text + "]}");
        // A failed ASSERT leaves this helper alone; the calling test carries on after it.
        ASSERT_TRUE(engine->loadSceneNow(name)) << text;
        frames(3);
    }
    void frames(int n) {
        for (int i = 0; i < n; ++i) {
            // The same order in each round: events first so the frame sees them, then the frame,
            // then its presentation.
            backend->pollEvents(*engine);
            engine->frame(1.0 / 60);
            backend->present(*engine);
        }
    }
    // Takes the picture through the file: the engine writes it under the data folder and this
    // reads it back, so the encoder is tested along with the pixels. It runs no frame itself;
    // after a change, call frames() first. The checks are EXPECTs because ASSERT cannot be used in
    // a function that returns a value.
    Shot shot(const std::string& name = "t.png", int scale = 1) {
        Shot s;
        std::string err;
        EXPECT_TRUE(engine->captureScreen(name, scale));
        EXPECT_TRUE(readImageFile(data + "/screenshots/" + name, s.w, s.h, s.px, err)) << err;
        return s;
    }
    Renderer& renderer() { return *engine->module<Renderer>(); }
    // Uses the main camera as it is at the time of the call, so ask only after the scene is loaded
    // and the camera is in place.
    Vec3 onScreen(Vec3 world) { return Camera::main()->worldToScreen(world); }

    static inline std::string assets, data, skipReason;
    static inline Backend* backend = nullptr;
    static inline Engine* engine = nullptr;
};

TEST_F(RenderWindow, DrawsLitUnlitFoggedAndSkyThroughTheMainCamera) {
    // The light is pitched 45 degrees down and forward, so it reaches faces towards -Z, the ones
    // the camera sees. The far box's front face is at z = 600 - 40 = 560, a depth of 570 from the
    // camera and well past the fog's end at 400.
    scene(
        {kCamera, kSky,
         R"({"name": "Sun", "rotation": [45, 0, 0], "components": [{"type": "Light"}]})",
         R"({"name": "Blue", "scale": [2, 2, 2], "components": [{"type": "MeshRenderer",
                "material": {"color": [0, 0, 1], "unlit": true}}]})",
         R"({"name": "Red", "position": [-4, 0, 0], "scale": [2, 2, 2], "components": [{"type": "MeshRenderer",
                "material": {"color": [0.9, 0.1, 0.1]}}]})",
         R"({"name": "Far", "position": [200, 0, 600], "scale": [80, 80, 80], "components": [{"type": "MeshRenderer",
                "material": {"color": [1, 1, 1]}}]})"});
    EXPECT_EQ(Screen::width(), 1280);
    EXPECT_EQ(Screen::height(), 720);
    Shot s = shot();
    // Later lookups index the pixels by screen position, so a size mismatch has to end the test.
    ASSERT_EQ(s.w, Screen::width());
    ASSERT_EQ(s.h, Screen::height());
    EXPECT_TRUE(near(s.at(onScreen({0, 0, 0})), {0, 0, 255})) << str(s.at(onScreen({0, 0, 0})));
    Vec3 red = s.at(onScreen({-4, 0, -1})); // its lit front face
    EXPECT_GT(red.r, 90);
    // Lighting changes brightness, so the hue is tested instead: the material's green is 0.1 /
    // 0.9, about 0.11 of its red, and 0.4 leaves room for ambient light.
    EXPECT_LT(red.g, red.r * 0.4f);
    EXPECT_LT(red.b, red.r * 0.4f);
    Vec3 sky = s.at(640, 5);
    EXPECT_GT(sky.b, sky.r + 20) << str(sky);
    // The gradient toward the top colour, not the camera's clear colour (158, 189, 219).
    EXPECT_LT(sky.r, 135) << str(sky);
    // Beyond the fog's end a white box takes the fog's colour (the horizon).
    EXPECT_TRUE(near(s.at(onScreen({200, 0, 560})), Vec3(0.8f, 0.85f, 0.9f) * 255.0f, 4))
        << str(s.at(onScreen({200, 0, 560})));
    nlohmann::json rep = engine->report();
    ASSERT_TRUE(rep.contains("renderer"));
    EXPECT_GT(rep["renderer"]["drawCalls"].get<int>(), 0);
    EXPECT_GE(rep["renderer"]["screenshots"].get<int>(), 1);
}

TEST_F(RenderWindow, StaticAndRepeatedObjectsCostOneDrawPerMaterial) {
    // Makes n static boxes and n moving spheres, each kind with one material description, and
    // returns a copy of the frame's figures, which the next build does not overwrite.
    auto build = [&](int n) {
        std::vector<std::string> objs = {kCamera};
        for (int i = 0; i < n; ++i) {
            char b[400];
            // Lays the objects out in rows of ten: i = 37 goes to x = 7 - 5 = 2, z = 3. The 80 of
            // the larger scene fill x from -5 to 4 and z from 0 to 7.
            std::snprintf(
                b, sizeof b,
                R"({"name": "S%d", "position": [%d, -2, %d], "scale": [0.5, 0.5, 0.5], "components": [{"type": "MeshRenderer", "static": true, "material": {"color": [0.5, 0.4, 0.3]}}]})",
                i, i % 10 - 5, i / 10);
            objs.push_back(b);
            std::snprintf(
                b, sizeof b,
                R"({"name": "D%d", "position": [%d, 2, %d], "scale": [0.5, 0.5, 0.5], "components": [{"type": "MeshRenderer", "mesh": "sphere", "material": {"color": [0.3, 0.4, 0.5]}}]})",
                i, i % 10 - 5, i / 10);
            objs.push_back(b);
        }
        scene(objs);
        return renderer().lastFrame();
    };
    Renderer::Stats one = build(1);
    Renderer::Stats many = build(80);
    // Eighty times the objects must not add a single draw call; the two counts below tell which
    // mechanism took care of which kind.
    EXPECT_EQ(many.drawCalls, one.drawCalls);
    EXPECT_EQ(many.staticBatches, 1);
    EXPECT_EQ(many.instanceGroups, 1);
    // Asks for half of the 80-fold growth, which leaves room for triangles that do not increase
    // with n.
    EXPECT_GT(many.triangles, one.triangles * 40);
    EXPECT_LE(many.drawCalls, 4); // batch, instances, sky (and nothing else)
}

// A new scene's batches are built on a worker while the scene starts, from
// meshes that may still be read: a static object moved before the first frame
// is drawn where it now is, and so is one moved once GL alone holds its batch.
TEST_F(RenderWindow, StaticBatchesFollowMovesBeforeAndAfterTheirFirstFrame) {
    rendertest::writeFile(assets + "/terrain/flat4.json",
                          R"({"samples": [4, 4], "size": [30, 1, 30], "heights": [)"
                          "0,0,0,0, 0,0,0,0, 0,0,0,0, 0,0,0,0]}");
    // Written and loaded by hand because scene() renders three frames, and the changes below have
    // to happen before the first.
    rendertest::writeFile(assets + "/scenes/late.json", std::string(R"({"objects": [)") + kCamera +
                                                            R"(,
        {"name": "Ground", "position": [-15, -3, -5], "components": [{"type": "TerrainRenderer",
            "heightField": "terrain/flat4.json", "material": {"color": [0, 1, 0], "unlit": true}}]},
        {"name": "Box", "position": [-3, 0, 0], "scale": [2, 2, 2], "components": [{"type": "MeshRenderer",
            "static": true, "material": {"color": [1, 0, 0], "unlit": true}}]},
        {"name": "Hidden", "position": [0, -1.5, 0], "components": [{"type": "MeshRenderer",
            "static": true, "material": {"color": [1, 0, 1], "unlit": true}}]},
        {"name": "Repainted", "position": [-3, 2, 0], "components": [{"type": "MeshRenderer",
            "static": true, "material": {"color": [1, 1, 0], "unlit": true}}]},
        {"name": "Mate", "position": [-6, 0, 0], "components": [{"type": "MeshRenderer",
            "static": true, "material": {"color": [0, 1, 1], "unlit": true}}]},
        {"name": "Late", "active": false, "position": [-6, -2, 0], "components": [{"type": "MeshRenderer",
            "static": true, "material": {"color": [0, 1, 1], "unlit": true}}]}]})");
    ASSERT_TRUE(engine->loadSceneNow("late"));
    // Before the first frame, as a starting component may do.
    Object* box = engine->find("Box");
    // Five changes follow, each against a plan made at load: a move, a hide, a new material, and a
    // material plus activation for Late.
    box->setPosition({3, 0, 0});
    engine->find("Hidden")->setActive(false);
    Material blue;
    blue.color = Vec4(0, 0, 1, 1);
    blue.unlit = true;
    engine->find("Repainted")->get<MeshRenderer>()->setMaterial(MaterialLibrary::make(blue));
    // The object starts inactive, hence this lookup instead of find(). It takes over Mate's
    // material reference itself, and only then is switched on.
    Object* late = engine->findIncludingInactive("Late"); // joins Mate's batch
    late->get<MeshRenderer>()->setMaterial(engine->find("Mate")->get<MeshRenderer>()->material());
    late->setActive(true);
    frames(1); // the first frame shows them so

    Vec3 red(255, 0, 0), green(0, 255, 0);
    Shot s = shot();
    EXPECT_TRUE(near(s.at(onScreen({3, 0, 0})), red)) << str(s.at(onScreen({3, 0, 0})));
    // The old place is checked as well as the new one, since a batch built from the planned
    // position would leave the box there.
    EXPECT_FALSE(near(s.at(onScreen({-3, 0, 0})), red, 60)) << "drawn where it was planned";
    EXPECT_FALSE(near(s.at(onScreen({0, -1.5f, 0})), {255, 0, 255}, 60)) << "hidden, yet drawn";
    EXPECT_TRUE(near(s.at(onScreen({-3, 2, 0})), {0, 0, 255})) << str(s.at(onScreen({-3, 2, 0})));
    EXPECT_TRUE(near(s.at(onScreen({-6, 0, 0})), {0, 255, 255}));
    EXPECT_TRUE(near(s.at(onScreen({-6, -2, 0})), {0, 255, 255})) << "switched on, not drawn";
    // The four are the green ground, the red box, the blue Repainted, and Mate with Late in cyan.
    // Nothing remains for Hidden's magenta or the old yellow. The scene has no sky, so the draw
    // calls come to four as well.
    EXPECT_EQ(renderer().lastFrame().staticBatches, 4); // none left of the old paint
    EXPECT_EQ(renderer().lastFrame().drawCalls, 4) << "Late drawn apart from Mate's batch";
    EXPECT_TRUE(near(s.at(onScreen({0, -3, 8})), green)) << str(s.at(onScreen({0, -3, 8})));
    // The second half of the test: by now the box has been drawn from its batch, so the move has
    // to change geometry already handed to GL.
    box->setPosition({0, 1.5f, 0});
    frames(1);
    s = shot();
    EXPECT_TRUE(near(s.at(onScreen({0, 1.5f, 0})), red)) << str(s.at(onScreen({0, 1.5f, 0})));
    EXPECT_FALSE(near(s.at(onScreen({3, 0, 0})), red, 60));
    EXPECT_TRUE(near(s.at(onScreen({0, -3, 8})), green)); // its batch mate, built again
    EXPECT_EQ(logged("drawn as a box"), 0);
}

// Repainted before the first frame into the paint of a batch the worker already
// planned: the object joins that batch as if it had that paint from the start.
TEST_F(RenderWindow, AStaticObjectRepaintedBeforeTheFirstFrameJoinsAPlannedBatch) {
    auto object = [](const char* name, int x, const char* color) {
        return std::string(R"({"name": ")") + name + R"(", "position": [)" + std::to_string(x) +
               R"(, 0, 0], "components": [{"type": "MeshRenderer", "static": true,
               "material": {"color": )" +
               color + R"(, "unlit": true}}]})";
    };
    scene({kCamera, object("Plain", -2, "[0, 1, 0]"), object("Recoloured", 2, "[0, 1, 0]")});
    // The reference figure comes from a scene where both boxes have the same paint from the start;
    // the repainted scene has to cost exactly as many draw calls.
    int together = renderer().lastFrame().drawCalls;
    rendertest::writeFile(assets + "/scenes/repaint.json",
                          std::string(R"({"objects": [)") + kCamera + "," +
                              object("Plain", -2, "[0, 1, 0]") + "," +
                              object("Recoloured", 2, "[1, 1, 1]") + "]}");
    ASSERT_TRUE(engine->loadSceneNow("repaint"));
    // Passes on Plain's own material reference, before any frame has run, so the two objects share
    // one material and not merely equal colours.
    engine->find("Recoloured")
        ->get<MeshRenderer>()
        ->setMaterial(engine->find("Plain")->get<MeshRenderer>()->material());
    frames(1);
    Shot s = shot();
    EXPECT_TRUE(near(s.at(onScreen({2, 0, 0})), {0, 255, 0})) << str(s.at(onScreen({2, 0, 0})));
    EXPECT_EQ(renderer().lastFrame().staticBatches, 1);
    EXPECT_EQ(renderer().lastFrame().drawCalls, together) << "drawn apart from its batch";
}

TEST_F(RenderWindow, HeavyStaticBatchesAreDrawnInTilesAndWhatIsBehindIsSkipped) {
    // 129 x 129 samples over 512 m: 32768 triangles, more than one batch should draw at once.
    std::string heights;
    // 129 * 129 samples enclose 128 * 128 cells of two triangles each, which gives the 32768.
    for (int i = 0; i < 129 * 129; ++i)
        heights += i ? ",0" : "0";
    rendertest::writeFile(assets + "/terrain/flat.json",
                          R"({"samples": [129, 129], "size": [512, 10, 512], "heights": [)" +
                              heights + "]}");
    // The camera stands over the middle of the ground, looking along +Z and 30 degrees down, so
    // about half of the terrain lies behind it.
    scene(
        {R"({"name": "Main Camera", "position": [256, 20, 256], "rotation": [30, 0, 0], "components": [{"type": "Camera"}]})",
         R"({"name": "Ground", "components": [{"type": "TerrainRenderer", "heightField": "terrain/flat.json",
                "material": {"color": [0.2, 0.6, 0.2], "unlit": true}}]})"});
    // A copy, because the frame after the move replaces the renderer's figures.
    Renderer::Stats ahead = renderer().lastFrame();
    EXPECT_LT(ahead.triangles, 32768 * 3 / 4); // the half behind the camera is skipped
    EXPECT_GT(ahead.drawCalls, 2);             // in tiles
    // Near the bottom edge a camera tilted down sees ground, so the tiles in view must really be
    // drawn and not just counted.
    EXPECT_TRUE(near(shot().at(640, 700), Vec3(0.2f, 0.6f, 0.2f) * 255.0f));
    engine->find("Main Camera")
        ->setPosition({256, 20, -100}); // off the edge, looking over all of it
    frames(1);
    EXPECT_GT(renderer().lastFrame().triangles, ahead.triangles);
}

TEST_F(RenderWindow, SwitchingMaterialsAndHidingObjectsShowInTheNextFrame) {
    scene(
        {kCamera,
         R"({"name": "Box", "scale": [2, 2, 2], "components": [{"type": "MeshRenderer", "static": true,
                "material": {"color": [0, 0, 1], "unlit": true}}]})"});
    Object* box = engine->find("Box");
    auto* mr = box->get<MeshRenderer>();
    // Computed once; the camera stays put throughout this test.
    Vec3 centre = onScreen({0, 0, 0});
    EXPECT_TRUE(near(shot().at(centre), {0, 0, 255}));
    Material green;
    green.color = Vec4(0, 1, 0, 1);
    green.unlit = true;
    // The object is static, so its batch has to follow the new material within one frame.
    mr->setMaterial(MaterialLibrary::make(green));
    frames(1);
    EXPECT_TRUE(near(shot().at(centre), {0, 255, 0})) << str(shot().at(centre));
    EXPECT_EQ(mr->material()->color.g, 1);
    box->setActive(false);
    frames(1);
    Vec3 hidden = shot().at(centre);
    EXPECT_TRUE(near(hidden, Vec3(0.62f, 0.74f, 0.86f) * 255.0f))
        << str(hidden); // no sky: the clear colour
    // Swaps one switch for the other: the object is active again but its renderer is off, so the
    // box has to stay hidden through the component's own flag.
    box->setActive(true);
    mr->setEnabled(false);
    frames(1);
    EXPECT_FALSE(near(shot().at(centre), {0, 255, 0}, 60));
    mr->setEnabled(true);
    frames(1);
    EXPECT_TRUE(near(shot().at(centre), {0, 255, 0}));
}

TEST_F(RenderWindow, TexturesFromFilesAndAMissingOneInMagenta) {
    // Four by four pixels of four bytes each, 64 in all.
    std::vector<uint8_t> orange(4 * 4 * 4);
    for (size_t i = 0; i < orange.size(); i += 4)
        orange[i] = 255, orange[i + 1] = 128, orange[i + 2] = 0, orange[i + 3] = 255;
    std::string err;
    // Has to come before writePng so that the target folder exists.
    fs::create_directories(assets + "/textures");
    ASSERT_TRUE(writePng(assets + "/textures/orange.png", 4, 4, orange, false, err)) << err;
    scene(
        {kCamera,
         R"({"name": "Tex", "position": [-2, 0, 0], "scale": [2, 2, 2], "components": [{"type": "MeshRenderer", "mesh": "quad",
                "material": {"texture": "textures/orange.png", "unlit": true}}]})",
         R"({"name": "Gone", "position": [2, 0, 0], "scale": [2, 2, 2], "components": [{"type": "MeshRenderer", "mesh": "quad",
                "material": {"texture": "textures/gone.png", "unlit": true}}]})"});
    frames(3);
    Shot s = shot();
    EXPECT_TRUE(near(s.at(onScreen({-2, 0, 0})), {255, 128, 0})) << str(s.at(onScreen({-2, 0, 0})));
    Vec3 m = s.at(onScreen({2.25f, 0.25f, 0}));
    EXPECT_TRUE(near(m, {255, 0, 255}) || near(m, {40, 0, 40})) << str(m);
    // The quad has been drawn in several frames by now, yet the missing file is reported once.
    EXPECT_EQ(logged("texture textures/gone.png missing"), 1);
}

TEST_F(RenderWindow, OverlayQuadsWithImagesClipsAndRotation) {
    scene({kCamera, kPainter});
    auto img = std::make_shared<Image>();
    img->width = img->height = 2;
    // 2 * 2 pixels of four bytes, all transparent black; the loop then sets red and alpha to 255.
    img->rgba.assign(16, 0);
    for (int i = 0; i < 4; ++i)
        img->rgba[i * 4] = 255, img->rgba[i * 4 + 3] = 255; // red
    // The quad refers to the picture by this key alone, so publishing has to precede the frame
    // that draws it.
    ImageRegistry::publish("test/atlas", img);
    DrawQuad solid;
    solid.pos = {100, 100};
    solid.size = {50, 50};
    solid.color = {1, 1, 0, 1};
    DrawQuad image;
    image.pos = {200, 100};
    image.size = {50, 50};
    image.texture = "test/atlas";
    DrawQuad clipped = solid;
    clipped.pos = {300, 100};
    clipped.size = {100, 100};
    clipped.color = {0, 1, 1, 1};
    // The clip covers x from 300 to 350 and the quad runs to 400: x = 320 is painted, x = 380 is
    // cut off.
    clipped.clip = {300, 100, 50, 100};
    // After the turn about its centre the bar covers x 690 to 710 and y 200 to 400. So (700, 220)
    // is new ground for it, and (620, 300), inside the unturned bar, must now be free.
    DrawQuad bar = solid; // 200 x 20 centred on (700, 300), turned upright
    bar.pos = {600, 290};
    bar.size = {200, 20};
    bar.color = {1, 0, 1, 1};
    bar.rotation = 90;
    // Takes effect at the next GUI pass, when the painter in the scene reads the list.
    OverlayPainter::quads() = {solid, image, clipped, bar};
    frames(2);
    Shot s = shot();
    EXPECT_TRUE(near(s.at(125, 125), {255, 255, 0}));
    EXPECT_TRUE(near(s.at(225, 125), {255, 0, 0})) << str(s.at(225, 125));
    EXPECT_TRUE(near(s.at(320, 150), {0, 255, 255}));
    EXPECT_FALSE(near(s.at(380, 150), {0, 255, 255}, 30)); // clipped away
    EXPECT_TRUE(near(s.at(700, 220), {255, 0, 255}));      // the bar now stands upright
    EXPECT_FALSE(near(s.at(620, 300), {255, 0, 255}, 30));
    // New pixels under the same key: uploaded again.
    auto blue = std::make_shared<Image>(*img);
    for (int i = 0; i < 4; ++i)
        blue->rgba[i * 4] = 0, blue->rgba[i * 4 + 2] = 255;
    // The key stays the same, so the higher version marks the pixels as new. They live in a
    // separate image, which leaves the published one untouched.
    blue->version = img->version + 1;
    ImageRegistry::publish("test/atlas", blue);
    frames(1);
    EXPECT_TRUE(near(shot().at(225, 125), {0, 0, 255})) << str(shot().at(225, 125));
}

TEST_F(RenderWindow, CapturesAtWholeMultiplesIntoNewFolders) {
    scene({kCamera, R"({"name": "Blue", "scale": [2, 2, 2], "components": [{"type": "MeshRenderer",
                "material": {"color": [0, 0, 1], "unlit": true}}]})"});
    // Removes the subfolder so that the capture has to create it.
    fs::remove_all(data + "/screenshots/ss");
    Shot s = shot("ss/Screenshot0.png", 2);
    EXPECT_EQ(s.w, 2 * Screen::width());
    EXPECT_EQ(s.h, 2 * Screen::height());
    // In the doubled picture the centre is at (1280, 720), which equals the plain screen size.
    EXPECT_TRUE(near(s.at(Screen::width(), Screen::height()), {0, 0, 255}));
    EXPECT_EQ(logged("screenshot " + data + "/screenshots/ss/Screenshot0.png (2560x1440)"), 1);
    // A factor of 100 would mean 128000 x 72000 pixels. The request has to fail with false and a
    // log line.
    EXPECT_FALSE(engine->captureScreen("too-big.png", 100)); // beyond what GL can draw
    EXPECT_EQ(logged("screenshot too-big.png: size"), 1);
}

TEST_F(RenderWindow, BlobShadowsDarkenTheGroundBelow) {
    scene(
        {R"({"name": "Main Camera", "position": [0, 8, -8], "rotation": [45, 0, 0], "components": [{"type": "Camera"}]})",
         R"({"name": "Sun", "rotation": [90, 0, 0], "components": [{"type": "Light"}]})",
         R"({"name": "Ground", "scale": [50, 1, 50], "components": [{"type": "MeshRenderer", "mesh": "plane", "static": true,
                "material": {"color": [0.6, 0.6, 0.6]}}]})",
         R"({"name": "Ball", "position": [0, 1.2, 0], "scale": [0.5, 0.5, 0.5], "components": [{"type": "MeshRenderer", "mesh": "sphere"},
                {"type": "BlobShadow", "size": [2, 2], "opacity": 0.6}]})"});
    Shot s = shot();
    // The shadow is 2 wide, reaching 1 from the ball's centre: z = -0.6 is inside it and x = 3
    // outside. Both points lie on the same evenly lit plane, so the shadow is what sets them
    // apart.
    Vec3 under = s.at(onScreen({0, 0, -0.6f})), away = s.at(onScreen({3, 0, -0.6f}));
    EXPECT_LT(under.g, away.g * 0.85f) << str(under) << " vs " << str(away);
    // Lifted beyond its height limit the shadow is gone.
    engine->find("Ball")->setPosition({0, 9, 0});
    frames(1);
    Shot t = shot();
    // Compared with the unshadowed ground of the first picture, since the plane has the same shade
    // throughout under a light from straight above.
    EXPECT_TRUE(near(t.at(onScreen({0, 0, -0.6f})), away, 4));
}

TEST_F(RenderWindow, EventsBecomeInput) {
    scene({kCamera, kPainter,
           R"({"name": "Canvas", "components": [{"type": "UiCanvas", "referenceSize": [1280, 720]}],
        "children": [{"name": "btnGo", "components": [{"type": "UiRect", "size": [200, 100]},
            {"type": "UiImage"}, {"type": "UiButton", "onClick": {"target": "Painter#OverlayPainter", "op": "hit"}}]}]})"});
    Input& in = engine->input();
    // Takes the event by value, and SDL copies it into its queue, so the tests can go on changing
    // and reusing one struct.
    auto push = [](SDL_Event e) { SDL_PushEvent(&e); };
    SDL_Event k{};
    k.type = SDL_KEYDOWN;
    k.key.state = SDL_PRESSED;
    k.key.keysym.sym = SDLK_a;
    push(k);
    k.key.keysym.sym = SDLK_F3;
    push(k);
    // The result is true as long as no quit has arrived. One poll handles both queued keys: "a"
    // becomes input and F3 switches the developer overlay on.
    ASSERT_TRUE(backend->pollEvents(*engine));
    EXPECT_TRUE(in.key("a"));
    EXPECT_TRUE(renderer().developerOverlay());
    k.type = SDL_KEYUP;
    k.key.state = SDL_RELEASED;
    k.key.keysym.sym = SDLK_a;
    push(k);
    backend->pollEvents(*engine);
    EXPECT_FALSE(in.key("a"));
    frames(1);
    // Measured with the overlay still on; the frame after switching it off has to need fewer draw
    // calls.
    int withText = renderer().lastFrame().drawCalls;
    renderer().setDeveloperOverlay(false);
    frames(1);
    EXPECT_GT(withText, renderer().lastFrame().drawCalls); // the overlay's text

    SDL_Event m{};
    m.type = SDL_MOUSEBUTTONDOWN;
    m.button.button = SDL_BUTTON_LEFT;
    m.button.state = SDL_PRESSED;
    m.button.x = 100;
    m.button.y = 50;
    push(m);
    backend->pollEvents(*engine);
    EXPECT_TRUE(in.pointerHeld());
    EXPECT_EQ(in.pointerPosition(), Vec2(100, 50));
    m.type = SDL_MOUSEBUTTONUP;
    m.button.state = SDL_RELEASED;
    push(m);
    backend->pollEvents(*engine);
    EXPECT_FALSE(in.pointerHeld());

    // A click on a UI button reaches it through the UI module's routing.
    auto* painter = engine->find("Painter")->get<OverlayPainter>();
    // The button's place is asked for, not assumed, so the click follows the layout. A null
    // rectangle ends the test before it is dereferenced.
    const GuiRect* r = UiSystem::current()->screenRectOf(engine->find("btnGo"));
    ASSERT_TRUE(r);
    m.button.x = static_cast<int>(r->center().x);
    m.button.y = static_cast<int>(r->center().y);
    m.type = SDL_MOUSEBUTTONDOWN;
    m.button.state = SDL_PRESSED;
    // Press and release are queued together and handled by a single poll, so a click shorter than
    // a frame must still count, and count exactly once.
    push(m);
    m.type = SDL_MOUSEBUTTONUP;
    m.button.state = SDL_RELEASED;
    push(m);
    backend->pollEvents(*engine);
    frames(1);
    EXPECT_EQ(painter->hits, 1);

    SDL_Event t{};
    t.type = SDL_FINGERDOWN;
    t.tfinger.fingerId = 7;
    // SDL gives touch positions as fractions of the window: 0.5 * 1280 = 640 and 0.25 * 720 = 180.
    // The finger acts as the same pointer as the mouse.
    t.tfinger.x = 0.5f;
    t.tfinger.y = 0.25f;
    push(t);
    backend->pollEvents(*engine);
    EXPECT_TRUE(in.pointerHeld());
    EXPECT_EQ(in.pointerPosition(), Vec2(640, 180));
    t.type = SDL_FINGERUP;
    push(t);
    backend->pollEvents(*engine);
    EXPECT_FALSE(in.pointerHeld());

    SDL_Event a{};
    a.type = SDL_CONTROLLERAXISMOTION;
    a.caxis.axis = SDL_CONTROLLER_AXIS_TRIGGERRIGHT;
    // Stick and trigger values go up to 32767, so this is about 0.92: enough to press the
    // trigger's button and to bring "Gas" above 0.8. The later 8000 is about 0.24 and has to
    // release the button.
    a.caxis.value = 30000;
    push(a);
    backend->pollEvents(*engine);
    // The axis is read after a frame has run, while the release below is visible straight after
    // polling.
    engine->frame(1.0 / 60);
    EXPECT_TRUE(in.button("TrigR"));
    EXPECT_GT(in.axis("Gas"), 0.8f);
    a.caxis.value = 8000;
    push(a);
    backend->pollEvents(*engine);
    EXPECT_FALSE(in.button("TrigR"));

    // Earlier tests may have raised the shared counter, so only the difference is checked. The
    // notice arrives during the poll itself; no frame runs in between.
    int before = OverlayPainter::backgrounds();
    SDL_Event bg{};
    bg.type = SDL_APP_WILLENTERBACKGROUND;
    push(bg);
    backend->pollEvents(*engine);
    EXPECT_EQ(OverlayPainter::backgrounds(), before + 1);

    SDL_Event q{};
    q.type = SDL_QUIT;
    push(q);
    // A quit request is reported through the return value, which is why this event comes last.
    EXPECT_FALSE(backend->pollEvents(*engine));
}

TEST(RenderNoDisplay, TheWindowedGameExplainsAndSuggestsHeadless) {
    // Stands outside the window fixture, so it runs without a display too. The env options hide
    // any display from the child process, the null audio driver keeps it off sound hardware, and
    // 2>&1 is needed because popen reads standard output alone.
    std::string cmd =
        std::string("env -u DISPLAY -u WAYLAND_DISPLAY -u SDL_VIDEODRIVER ALSOFT_DRIVERS=null ") +
        TRAILRIG_BINARY + " --data-dir " + ::testing::TempDir() + "/trailrig-render-nodisplay 2>&1";
    FILE* p = popen(cmd.c_str(), "r");
    ASSERT_TRUE(p);
    std::string out;
    char buf[512];
    // Lines longer than the buffer arrive in pieces and are joined again. Reading to the end
    // before pclose keeps the child from failing on a closed pipe.
    while (fgets(buf, sizeof buf, p))
        out += buf;
    int status = pclose(p);
    // This is a wait status and not the plain exit code; a crash is nonzero too, so the message
    // checks below are what prove an orderly refusal.
    EXPECT_NE(status, 0);
    EXPECT_NE(out.find("cannot open a window"), std::string::npos) << out;
    EXPECT_NE(out.find("--headless"), std::string::npos) << out;
}

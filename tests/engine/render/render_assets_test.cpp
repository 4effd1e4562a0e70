// Materials, screenshot files, input mappings, the ground under
// blob shadows and particles: everything of the renderer that runs headless.
#include <SDL2/SDL.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <random>

#include "detail/RendererGround.h"
#include "engine/app/Window.h"
#include "engine/core/HeightField.h"
#include "engine/core/Loader.h"
#include "engine/core/Object.h"
#include "engine/render/BlobShadow.h"
#include "engine/render/Capture.h"
#include "engine/render/Material.h"
#include "engine/render/MeshRenderer.h"
#include "engine/render/MeshTerrain.h"
#include "engine/render/Particles.h"
#include "engine/render/Renderer.h"
#include "render_fixture.h"

using namespace tr;
namespace fs = std::filesystem;

using RenderAssets = rendertest::AssetsTest;

namespace {
// Reads one renderer's material field the way scene data does.
MaterialRef readMaterial(const json& j, std::string& error) {
    // A new context for each call keeps the errors of one read out of the next. Only the first
    // error is handed back, and a read without errors empties the string, so one variable can
    // serve many reads.
    LoadContext ctx;
    MaterialRef m;
    Codec<MaterialRef>::read(j, m, ctx);
    error = ctx.errors().empty() ? "" : ctx.errors().front();
    return m;
}
} // namespace

TEST_F(RenderAssets, MaterialFieldsReadPathsAndInlineObjects) {
    asset("materials/lamp.json",
          R"({"color": [1, 0.5, 0.25], "emissive": [1, 1, 0.5], "unlit": false})");
    std::string error;
    MaterialRef a = readMaterial("lamp", error);
    ASSERT_TRUE(a) << error;
    EXPECT_FLOAT_EQ(a->color.g, 0.5f);
    // The file gives three colour numbers, so alpha has to come out as 1.
    EXPECT_FLOAT_EQ(a->color.a, 1);
    EXPECT_FLOAT_EQ(a->emissive.b, 0.5f);
    // Every spelling of the path is the one shared material.
    EXPECT_EQ(readMaterial("materials/lamp", error), a);
    EXPECT_EQ(readMaterial("materials/lamp.json", error), a);
    // The material was read as the bare name "lamp", yet it is written with its folder and
    // extension, so saved data has one spelling whichever was loaded.
    EXPECT_EQ(Codec<MaterialRef>::write(a), "materials/lamp.json");

    MaterialRef halo = readMaterial(
        json::parse(R"({"color": [1, 1, 1, 0.3], "transparent": true, "texture": "t/x.png"})"),
        error);
    ASSERT_TRUE(halo) << error;
    EXPECT_TRUE(halo->transparent);
    EXPECT_EQ(halo->texture, "t/x.png");
    // Same look inline: one instance, so such renderers batch together.
    EXPECT_EQ(
        readMaterial(
            json::parse(R"({"texture": "t/x.png", "transparent": true, "color": [1, 1, 1, 0.3]})"),
            error),
        halo);
    // Only alpha differs, 0.4 against 0.3, and that is enough to need a separate material. Sharing
    // one here would draw one of the two with the wrong look.
    EXPECT_NE(
        readMaterial(
            json::parse(R"({"color": [1, 1, 1, 0.4], "transparent": true, "texture": "t/x.png"})"),
            error),
        halo);
    // An inline material has no path to refer to, so it is written back as an object with its
    // fields.
    json w = Codec<MaterialRef>::write(halo);
    EXPECT_EQ(w["texture"], "t/x.png");
    EXPECT_EQ(w["transparent"], true);
    // A JSON null reads as no material at all.
    EXPECT_EQ(readMaterial(nullptr, error), nullptr);
}

TEST_F(RenderAssets, BadMaterialsAreLoadErrorsNamingTheProblem) {
    // The first file exists but cannot be parsed; the second parses but holds an unknown key. The
    // "absent" cases need a file that is not there, so none may be added under that name.
    asset("materials/broken.json", "{ nope");
    asset("materials/oddkey.json", R"({"colour": [1, 0, 0]})");
    struct Case {
        json value;
        const char* says;
    } cases[] = {
        {"materials/absent", "materials/absent.json not found"},
        {"broken", "not valid JSON"},
        {"oddkey", "unknown material key 'colour'"},
        {json::parse(R"({"color": [1, 0]})"), "bad value for material key 'color'"},
        {json::parse(R"({"unlit": 1})"), "bad value for material key 'unlit'"},
        {json::parse("[1, 2]"), "expected a material"},
    };
    for (auto& c : cases) {
        std::string error;
        EXPECT_FALSE(readMaterial(c.value, error)) << c.value;
        // The expected text is matched as a part of the message, so the wording around it may
        // change.
        EXPECT_NE(error.find(c.says), std::string::npos) << error;
    }
    // In a scene, the loader names the object, component and field.
    LoadResult r = engine->loader().loadSceneJson(
        json::parse(
            R"({"objects": [{"name": "Lamp", "components": [{"type": "MeshRenderer", "material": "absent"}]}]})"),
        "lamps.json");
    // This has to be an ASSERT: errors[0] is read next, and with an empty list that would be out
    // of bounds.
    ASSERT_FALSE(r.ok());
    EXPECT_NE(r.errors[0].find("lamps.json"), std::string::npos);
    EXPECT_NE(r.errors[0].find("Lamp"), std::string::npos);
    EXPECT_NE(r.errors[0].find("field 'material'"), std::string::npos);
}

TEST_F(RenderAssets, ScreenshotPathsLandUnderTheDataFolder) {
    std::string error;
    std::string rel = screenshotPath("ss/Screenshot0.png", data, error);
    EXPECT_EQ(rel, (fs::path(data) / "screenshots" / "ss" / "Screenshot0.png").string());
    EXPECT_TRUE(fs::is_directory(fs::path(data) / "screenshots" / "ss"));
    // The path is already absolute, so it comes back unchanged and the data folder passed with it
    // plays no part. Its parent folder is still created.
    std::string abs = screenshotPath(data + "/elsewhere/shot.png", "/nonexistent", error);
    EXPECT_EQ(abs, data + "/elsewhere/shot.png");
    EXPECT_TRUE(fs::is_directory(data + "/elsewhere"));
    // A plain file already holds the name the folder would need, so the folder cannot be made. The
    // failure shows as an empty path with the reason in the error string.
    rendertest::writeFile(data + "/blocker", "a file where a folder should go");
    EXPECT_EQ(screenshotPath(data + "/blocker/shot.png", data, error), "");
    EXPECT_NE(error.find("cannot create folder"), std::string::npos);
}

TEST_F(RenderAssets, PngsRoundTripWithGlRowOrderFlipped) {
    // 2 x 2, rows bottom-up as GL reads them: bottom red, green; top blue, white.
    std::vector<uint8_t> px = {255, 0, 0, 255, 0, 255, 0, 255, 0, 0, 255, 255, 255, 255, 255, 255};
    std::string error, file = data + "/t.png";
    ASSERT_TRUE(writePng(file, 2, 2, px, true, error)) << error;
    int w = 0, h = 0;
    std::vector<uint8_t> back;
    ASSERT_TRUE(readImageFile(file, w, h, back, error)) << error;
    ASSERT_EQ(w, 2);
    ASSERT_EQ(h, 2);
    // With four bytes a pixel, byte 2 is the blue of the first pixel and byte 8 the red of the
    // first pixel in the second row. Both would read 0 if the rows had kept their GL order, so
    // either check catches a lost flip.
    EXPECT_EQ(back[2], 255); // top-left is blue
    EXPECT_EQ(back[8], 255); // bottom-left is red
    // The writer does not create folders; screenshotPath does that beforehand.
    EXPECT_FALSE(writePng(data + "/no/such/dir/t.png", 2, 2, px, true, error));
    // 4 x 4 pixels need 64 bytes and the buffer holds 16, so the size has to be checked before any
    // row is read.
    EXPECT_FALSE(writePng(file, 4, 4, px, true, error)); // too few pixels
}

TEST_F(RenderAssets, HeadlessRunsNeverStartTheDisplayAndCaptureNothing) {
    // The scene has a camera and a shadow-casting box, so zero draw calls below cannot be put down
    // to having nothing to draw.
    asset("scenes/s.json", R"({"objects": [
        {"name": "Main Camera", "components": [{"type": "Camera"}]},
        {"name": "Box", "position": [0, 0, 5], "components": [{"type": "MeshRenderer", "castShadow": true}]}]})");
    ASSERT_TRUE(engine->loadSceneNow("s"));
    for (int i = 0; i < 5; ++i)
        engine->frame(1.0 / 60);
    // SDL keeps this state for the whole process, so a test in the same binary that left video
    // running would make this check fail too.
    EXPECT_EQ(SDL_WasInit(SDL_INIT_VIDEO), 0u);
    auto* r = engine->module<Renderer>();
    ASSERT_TRUE(r);
    EXPECT_FALSE(r->hasContext());
    EXPECT_EQ(r->lastFrame().drawCalls, 0);
    EXPECT_FALSE(engine->captureScreen("x.png"));
    EXPECT_FALSE(fs::exists(fs::path(data) / "screenshots" / "x.png"));
    EXPECT_FALSE(engine->report().contains("renderer"));
}

TEST(WindowMappings, KeyNamesAndTilt) {
    struct Key {
        const char* sdl;
        const char* ours;
    } keys[] = {{"A", "a"},     {"Escape", "escape"},   {"Left", "left"},     {"Space", "space"},
                {"F11", "f11"}, {"AC Back", "ac back"}, {"Return", "return"}, {"7", "7"}};
    for (auto& k : keys)
        EXPECT_EQ(keyNameFromSdl(k.sdl), k.ours);

    // SDL reports acceleration in m/s², so the readings below are written as multiples of g.
    const float g = static_cast<float>(SDL_STANDARD_GRAVITY);
    // Held upright and level the sensor reads +g up the screen: no tilt.
    EXPECT_NEAR(tiltFromAccelerometer({0, g, 0}, ScreenTurn::Portrait), 0, 1e-6);
    // Portrait, right edge down: the push reads towards the left edge, the pull is to the right.
    EXPECT_NEAR(tiltFromAccelerometer({-g, 0, 0}, ScreenTurn::Portrait), 1, 1e-6);
    EXPECT_NEAR(tiltFromAccelerometer({-g, 0, 0}, ScreenTurn::PortraitFlipped), -1, 1e-6);
    // Landscape (the device's right edge up): the screen's right is the device's -y.
    EXPECT_NEAR(tiltFromAccelerometer({0, g * 0.5f, 0}, ScreenTurn::Landscape), 0.5f, 1e-6);
    // Half of g has to give 0.5: tilt is a fraction of gravity, not an angle, which would be about
    // 0.52 radians. Turning the screen round negates it.
    EXPECT_NEAR(tiltFromAccelerometer({0, g * 0.5f, 0}, ScreenTurn::LandscapeFlipped), -0.5f, 1e-6);
}

TEST(GroundIndex, FindsTheHighestFloorBelowAndSkipsWallsAndIgnoredOwners) {
    MeshData m;
    // Each triangle gets three vertices of its own, so the order of the calls is the triangle
    // number that the add ranges below refer to.
    auto addTri = [&](Vec3 a, Vec3 b, Vec3 c) {
        uint32_t base = static_cast<uint32_t>(m.vertices.size());
        for (Vec3 p : {a, b, c})
            m.vertices.push_back({p});
        m.indices.insert(m.indices.end(), {base, base + 1, base + 2});
    };
    // The corner order sets which way a face looks: here (b - a) x (c - a) is (0, 400, 0),
    // straight up. The shelf and the huge triangle are wound the same way.
    addTri({-10, 0, -10}, {-10, 0, 10}, {10, 0, -10});       // floor at 0 (covers x + z < 0)
    addTri({-10, 2, -10}, {-10, 2, 10}, {10, 2, -10});       // shelf at 2
    addTri({0, 0, 0}, {0, 5, 0}, {0, 0, -5});                // a wall
    addTri({-500, 1, -500}, {-500, 1, 500}, {500, 1, -500}); // one huge triangle at 1
    detail::GroundIndex g(4);
    // Owners are told apart by address alone; the values of these integers are never used.
    int floorOwner = 0, shelfOwner = 0;
    // The range is first triangle and end, with the end left out: 0, 1 is just the floor.
    g.add(m, 0, 1, &floorOwner);
    g.add(m, 1, 2, &shelfOwner);
    g.add(m, 2, 3, nullptr);
    g.add(m, 3, 4, nullptr);
    EXPECT_EQ(g.triangles(), 3u); // the wall is left out
    Vec3 p, n;
    ASSERT_TRUE(g.below({-1, 5, -1}, 10, nullptr, p, n));
    EXPECT_FLOAT_EQ(p.y, 2);
    EXPECT_GT(n.y, 0.99f);
    ASSERT_TRUE(g.below({-1, 1.5f, -1}, 10, nullptr, p, n)); // below the shelf
    EXPECT_FLOAT_EQ(p.y, 1);                                 // the huge one, above the floor
    ASSERT_TRUE(g.below({-1, 5, -1}, 10, &shelfOwner, p, n));
    EXPECT_FLOAT_EQ(p.y, 1);
    // From y = 5 a reach of 2.5 ends at y = 2.5, while the highest surface left, at 1, is 4 down.
    EXPECT_FALSE(g.below({-1, 5, -1}, 2.5f, &shelfOwner, p, n)); // too far down
    EXPECT_FALSE(g.below({600, 5, 600}, 100, nullptr, p, n));    // nothing out there
}

// A terrain placed square in the world is kept as its grid of corners; it must
// answer every query as its triangles would, and a placement that is not square
// (turned about Y) must fall back to the triangles.
TEST(GroundIndex, TerrainGridsAnswerAsTheirTriangles) {
    // The fixed seed repeats the same heights and query points from run to run, so a failure can
    // be reproduced.
    std::mt19937 rng(5);
    std::uniform_real_distribution<float> u(0, 1);
    std::vector<float> h(9 * 7);
    for (float& v : h)
        v = u(rng);
    // 9 x 7 samples make 8 x 6 cells, so each cell is 32 / 8 = 4 by 18 / 6 = 3 units. Unequal
    // sides and counts expose a mix-up of X and Z.
    HeightField f(9, 7, Vec3(32, 6, 18), h);
    MeshData terrain;
    buildTerrainMesh(f, terrain);
    struct Case {
        const char* name;
        Mat4 place;
    };
    // The first three placements keep the cell edges along X and Z, with a negative and an uneven
    // scale among them; only the last one turns them.
    const Case cases[] = {
        {"moved", glm::translate(Mat4(1), Vec3(-7, 2, 11))},
        {"mirrored", glm::scale(glm::translate(Mat4(1), Vec3(40, 0, 3)), Vec3(-1, 1, 1))},
        {"stretched", glm::scale(Mat4(1), Vec3(0.5f, 2, 3))},
        {"turned", glm::rotate(Mat4(1), glm::radians(30.0f), Vec3(0, 1, 0))},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        MeshData world; // as a batch holds it: after some other mesh
        world.append(*MeshLibrary::get("box"), Mat4(1));
        // The box puts the terrain's first triangle above zero, so code that took the range to
        // start at 0 would answer from the wrong triangles.
        size_t first = world.triangleCount();
        world.append(terrain, c.place);
        world.computeBounds();
        detail::GroundIndex grid, tris;
        int owner = 0;
        // Passing the source terrain mesh as well is what lets this index keep a grid. The second
        // index gets the same range without it and serves as the reference.
        grid.add(world, first, world.triangleCount(), &owner, &terrain);
        tris.add(world, first, world.triangleCount(), &owner);
        EXPECT_EQ(grid.triangles(), tris.triangles());
        // Random points, and the corners and cell edges themselves.
        std::vector<Vec3> at;
        // The points reach 2 units past the bounds on each side, so misses are compared as well as
        // hits. Height 20 lies above the tallest case, 6 * 2 = 12 when stretched, and a reach of
        // 40 passes below them all.
        for (int k = 0; k < 400; ++k)
            at.push_back({glm::mix(world.boundsMin.x - 2, world.boundsMax.x + 2, u(rng)), 20,
                          glm::mix(world.boundsMin.z - 2, world.boundsMax.z + 2, u(rng))});
        for (size_t v = 0; v < terrain.vertices.size(); v += 5) {
            Vec3 p = c.place * Vec4(terrain.vertices[v].position, 1);
            at.push_back({p.x, 20, p.z});
        }
        int hits = 0;
        for (Vec3 q : at) {
            Vec3 p1, n1, p2, n2;
            bool a = grid.below(q, 40, nullptr, p1, n1), b = tris.below(q, 40, nullptr, p2, n2);
            ASSERT_EQ(a, b) << q.x << ", " << q.z;
            if (!a) continue;
            ++hits;
            // Hit points must be exactly equal, not just close, so a change to the arithmetic of
            // one path has to be made in the other. Only normals have a tolerance.
            EXPECT_EQ(p1, p2) << q.x << ", " << q.z;
            EXPECT_NEAR(glm::distance(n1, n2), 0, 1e-6f) << q.x << ", " << q.z;
            // Just the terrain's triangles were added, all under this owner, so ignoring it leaves
            // nothing to hit.
            EXPECT_FALSE(grid.below(q, 40, &owner, p1, n1));
        }
        // If both indexes missed everywhere they would still agree, so a fair number of real hits
        // is required.
        EXPECT_GT(hits, 100);
    }
}

TEST_F(RenderAssets, StaticGroundFollowsItsRenderersAsTheyMoveSwitchAndHide) {
    asset("scenes/g.json", R"({"objects": [
        {"name": "Floor", "scale": [20, 1, 20], "components": [{"type": "MeshRenderer", "mesh": "plane", "static": true}]},
        {"name": "Crate", "position": [0, 0.5, 0], "components": [{"type": "MeshRenderer", "static": true, "material": {"color": [1, 0, 0]}}]}]})");
    ASSERT_TRUE(engine->loadSceneNow("g"));
    auto* r = engine->module<Renderer>();
    Vec3 p, n;
    ASSERT_TRUE(r->groundBelow({0, 5, 0}, 10, p, n));
    EXPECT_NEAR(p.y, 1, 1e-4); // the crate's top
    Object* crate = engine->find("Crate");
    crate->setPosition({5, 0.5f, 0});
    // No frame runs between the move and this query, so the ground has to catch up when asked. The
    // same holds for the material and active changes below.
    ASSERT_TRUE(r->groundBelow({0, 5, 0}, 10, p, n));
    EXPECT_NEAR(p.y, 0, 1e-4); // it moved away: the floor
    ASSERT_TRUE(r->groundBelow({5, 5, 0}, 10, p, n));
    EXPECT_NEAR(p.y, 1, 1e-4);
    crate->get<MeshRenderer>()->setMaterial(MaterialLibrary::make(Material{}));
    ASSERT_TRUE(r->groundBelow({5, 5, 0}, 10, p, n));
    EXPECT_NEAR(p.y, 1, 1e-4); // switched to another batch, still there
    crate->setActive(false);
    ASSERT_TRUE(r->groundBelow({5, 5, 0}, 10, p, n));
    EXPECT_NEAR(p.y, 0, 1e-4);
    crate->setActive(true);
    engine->destroy(engine->find("Floor"));
    // Unlike the changes above, the destroyed floor is given a frame before the query.
    engine->frame(1.0 / 60);
    EXPECT_FALSE(r->groundBelow({0, 5, 0}, 10, p, n));
    ASSERT_TRUE(r->groundBelow({5, 5, 0}, 10, p, n));
}

TEST_F(RenderAssets, TerrainRendererLiesWhereTheGridIs) {
    // The nine heights are fractions of the size's 4 units and start at the object's position. The
    // middle one gives 1 + 1 * 4 = 5 and the last 1 + 0.5 * 4 = 3.
    asset("terrain/bump.json",
          R"({"samples": [3, 3], "size": [8, 4, 8], "heights": [0, 0, 0, 0, 1, 0, 0, 0, 0.5]})");
    asset("scenes/t.json",
          R"({"objects": [{"name": "Ground", "position": [10, 1, 20], "components": [
        {"type": "TerrainRenderer", "heightField": "terrain/bump.json", "material": {"color": [0.4, 0.6, 0.3]}}]}]})");
    ASSERT_TRUE(engine->loadSceneNow("t"));
    auto* t = engine->find("Ground")->get<MeshRenderer>();
    ASSERT_TRUE(t);
    // The scene does not ask for this; a terrain renderer is static by itself, which puts it into
    // the ground queries below.
    EXPECT_TRUE(t->isStatic());
    EXPECT_EQ(t->mesh(), "terrain:terrain/bump.json");
    // These bounds are the mesh's own, so the object's height of 1 is not in them.
    EXPECT_FLOAT_EQ(t->meshData()->boundsMax.y, 4);
    Vec3 p, n;
    auto* r = engine->module<Renderer>();
    ASSERT_TRUE(r->groundBelow({14, 20, 24}, 50, p, n)); // the middle sample
    EXPECT_NEAR(p.y, 5, 1e-4);
    ASSERT_TRUE(r->groundBelow({18, 20, 28}, 50, p, n)); // the far corner
    EXPECT_NEAR(p.y, 3, 1e-4);
    EXPECT_FALSE(r->groundBelow({9, 20, 24}, 50, p, n)); // just off the grid
    EXPECT_EQ(logged("drawn as a box"), 0);
}

TEST_F(RenderAssets, ParticlesBurstAgeOutAndFreezeWithTheGame) {
    asset("scenes/p.json", R"({"objects": [
        {"name": "Fx", "position": [0, 2, 0], "components": [{"type": "Particles", "count": 10, "lifetime": 0.5,
          "speed": 2, "spread": 30, "gravity": 0, "drag": 0, "maxParticles": 25}]}]})");
    ASSERT_TRUE(engine->loadSceneNow("p"));
    auto* fx = engine->find("Fx")->get<Particles>();
    engine->frame(1.0 / 60);
    // Loading and running a frame emits nothing; particles come from burst calls.
    EXPECT_EQ(fx->liveCount(), 0);
    // Three bursts of the scene's count of 10 ask for 30, and maxParticles stops them at 25.
    fx->burst(0);
    fx->burst(0);
    fx->burst(0); // capped
    EXPECT_EQ(fx->liveCount(), 25);
    for (auto& q : fx->particles()) {
        Vec3 d = glm::normalize(q.velocity);
        EXPECT_GT(d.y, std::cos(glm::radians(30.0f)) - 1e-3f); // within the cone about up
    }
    // Sixty frames are a full second, twice the lifetime of 0.5, so the particles survive only if
    // they age by scaled game time.
    engine->setTimeScale(0);
    for (int i = 0; i < 60; ++i)
        engine->frame(1.0 / 60);
    EXPECT_EQ(fx->liveCount(), 25);
    Vec3 before = fx->particles()[0].position;
    engine->setTimeScale(1);
    engine->frame(0.1);
    EXPECT_GT(fx->particles()[0].position.y, before.y);
    // 40 / 60 is about 0.67 s, past the 0.5 s lifetime even without the 0.1 s step before it.
    for (int i = 0; i < 40; ++i)
        engine->frame(1.0 / 60);
    EXPECT_EQ(fx->liveCount(), 0);
}
